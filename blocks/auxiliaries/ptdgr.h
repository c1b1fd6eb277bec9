// Block 12: the no-load losses of the transformers feeding arc-suppression reactors. A row is a
// group of like transformers of one catalogue type; its loss is the type's no-load loss times
// the number of transformers times the hours in service.
#pragma once

#include <string>

#include "framework/block.h"

namespace velt {

// The warning of a row whose outage days are more than the period has.
std::string outageBeyondPeriodMessage(int position);

const BlockDefinition& ptdgrBlock();

}  // namespace velt
