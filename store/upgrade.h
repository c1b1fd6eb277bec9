// The schema upgrade run at every start: brings tables written by earlier editions to the
// current layout, step by step, in a fixed order.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/table.h"

namespace velt::store {

struct UpgradeStep {
  enum class Kind { Pack, Add, Set };
  Kind kind;
  Field field;  // unused for Pack
};

struct UpgradeGroup {
  int order;  // 1..29
  std::string table;
  std::vector<UpgradeStep> steps;
};

const std::vector<UpgradeGroup>& upgradeGroups();

// Human-readable text of a step, used as the "failed step" in error messages:
// "pbc: add names C 15".
std::string describe(const UpgradeGroup& g, const UpgradeStep& s);

// Called with the text of the failed step and the error. Returns false to stop the upgrade
// (the user chose to end the program), true to go on with the next step.
using UpgradeErrorSink = std::function<bool(const std::string& step, const std::exception& error)>;

// Runs the groups whose order lies in [firstOrder, lastOrder]. Tables must not be held open by
// the caller. A "set" whose column already has the form changes nothing on disk.
// Returns false when the sink asked to stop.
bool runUpgrade(Database& db, int firstOrder, int lastOrder, const UpgradeErrorSink& onError);

}  // namespace velt::store
