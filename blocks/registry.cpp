// The registry of the row-list blocks: every block with a definition is listed here once.
#include <algorithm>

#include "blocks/auxiliaries/ptdgr.h"
#include "blocks/auxiliaries/ptsne.h"
#include "blocks/lines/pg.h"
#include "blocks/lines/pk.h"
#include "blocks/lines/ptukl.h"
#include "blocks/lines/ptuvl.h"
#include "blocks/substation/pbc.h"
#include "blocks/substation/pirm.h"
#include "blocks/substation/pit.h"
#include "blocks/substation/pshr.h"
#include "blocks/substation/ptr.h"
#include "framework/block.h"

namespace velt {

const std::vector<const BlockDefinition*>& blockDefinitions() {
  // One block a line, in the order of their numbers.
  static const std::vector<const BlockDefinition*> blocks{
      &pbcBlock(),
      &pitBlock(),
      &ptrBlock(),
      &pshrBlock(),
      &pirmBlock(),
      &ptsneBlock(),
      &pkBlock(),
      &ptuvlBlock(),
      &ptuklBlock(),
      &ptdgrBlock(),
      &pgBlock(),
  };
  return blocks;
}

const BlockDefinition* findBlock(int number) {
  const auto& all = blockDefinitions();
  const auto it = std::find_if(all.begin(), all.end(),
                               [number](const BlockDefinition* d) { return d->number == number; });
  return it == all.end() ? nullptr : *it;
}

}  // namespace velt
