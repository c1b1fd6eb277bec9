// Block 11: the losses in the insulation of the enterprise's cable lines. A row is a set of
// cables of one nominal voltage and cross-section; its loss is the length times the annual
// specific loss of such a cable from the catalogue, prorated by its days in service over a
// 365-day year.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/block.h"

namespace velt {

// The catalogue's annual specific loss in thousand kWh per km for the cross-section and the
// nominal voltage, each matched over the whole trimmed text ("500" is not "50"): 0 where the
// catalogue holds no such cable, nothing when either text is not one of the catalogue's.
std::optional<double> cableSpecificLoss(std::string_view f, std::string_view unom);

// "Кабель строки " + the row's position + " в справочнике отсутствует."
std::string missingCableMessage(int position);

const BlockDefinition& ptuklBlock();

}  // namespace velt
