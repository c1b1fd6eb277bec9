// Block 6: the losses in the shunt reactors of the enterprise's substations. A row is a group
// of reactors of one nominal voltage; its loss is the group's rated power times its operating
// hours times the specific loss of that voltage.
#pragma once

#include <string_view>

#include "framework/block.h"

namespace velt {

// Specific loss in kW per MVA for the nominal voltage as typed: the entries of the table whose
// text begins with the trimmed value match, and the last of them counts, so "6-10" takes the
// three-phase 10.5 and a complete text only its own entry. No match gives 0.
double pshrSpecificLoss(std::string_view unom);

const BlockDefinition& pshrBlock();

}  // namespace velt
