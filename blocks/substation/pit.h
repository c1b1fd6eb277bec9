// Block 3: the losses in the small equipment of the enterprise's substations: current and
// voltage transformers, direct-connected meters 220-660 V, HF-coupling devices, surge and valve
// arresters, and the wires and busbars. A row is a count of like units of one kind at one
// nominal voltage; its loss is the annual loss per unit from the block's table, times the
// count, scaled to the days of the period. Besides the block and level totals the block keeps
// totals per kind of equipment and per kind and level, and it has the 0.4 kV level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/block.h"

namespace velt {

// The kind of equipment a row's tip stands for: the trimmed code, the two older codes
// rewritten ("ПС" is "СППС", "ВЧ" is "УПВЧ"). Nothing when it is none of the ten codes.
std::optional<std::string> pitKind(std::string_view tip);

// The entry of the voltage table that a typed nominal voltage is, as the table writes it:
// "6" and "  6" are both "  6", "0.4" is "0.4". Nothing when it is none of the 13 entries.
std::optional<std::string> pitVoltage(std::string_view unom);

// The annual loss per unit, thousand kWh per year, of a kind (as pitKind gives it) at a nominal
// voltage; meters have theirs whatever the voltage. Nothing when the kind has no loss there.
std::optional<double> pitAnnualLoss(std::string_view kind, std::string_view unom);

const BlockDefinition& pitBlock();

}  // namespace velt
