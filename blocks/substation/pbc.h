// Block 2: the losses in the capacitor banks (БСК) and static var compensators (СТК) of the
// enterprise's substations. A row's loss is its rated reactive power times its operating hours
// times the specific loss of its kind of device.
#pragma once

#include <string_view>

#include "framework/block.h"

namespace velt {

// Specific loss in thousand kWh per Mvar and hour: 0.003 for "БСК"; 0.006 for "СТК" and for
// anything else, an empty kind included.
double pbcSpecificLoss(std::string_view tip);

const BlockDefinition& pbcBlock();

}  // namespace velt
