// The blocks' own screens that the block screen opens by name (BlockDefinition::ownScreens).
#include <stdexcept>
#include <string>

#include "blocks/lines/distribution.h"
#include "desktop/blocks/distribution_screen.h"
#include "desktop/framework/block_screen.h"

namespace velt {

// The only own screens are the shares of a monthly distribution table, named after the table.
void openOwnScreen(Session& session, const BlockDefinition& def, const OwnScreen& screen,
                   QWidget* parent) {
  (void)def;
  const DistributionTable* table = findDistribution(screen.screen);
  if (!table) throw std::runtime_error("Нет таблицы распределения " + screen.screen);
  openDistributionScreen(session, *table, parent);
}

}  // namespace velt
