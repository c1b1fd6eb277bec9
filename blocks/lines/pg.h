// Block 14: the consumption of electric power for melting ice on the enterprise's overhead
// lines. A row is a set of lines of one conductor arrangement and design ice wall; its
// consumption is the length times the annual specific consumption of that arrangement and wall
// times the period's share of the ice-melting distribution. A consumption W given for the row
// is taken as it stands, with no spread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/block.h"

namespace velt {

// The annual specific consumption in thousand kWh per km for the arrangement (the trimmed unom,
// "4x600" .. "1x35") and the wall (tip, "5" .. "более 35", trailing blanks not counted, leading
// ones counted); nothing when either is not one of the table's texts.
std::optional<double> iceSpecificConsumption(std::string_view unom, std::string_view tip);

// Whether tip is one of the eight wall texts.
bool iceWallKnown(std::string_view tip);

// "Задайте стенку гололеда в " + the row's position right-aligned in ten characters + " строке".
std::string missingWallMessage(int position);

// The note beside the grid, one text per line.
inline constexpr std::string_view kIceNote[] = {"При задании расхода W, тыс.кВтч",
                                                "параметры, выделенные  красным,",
                                                "могут не задаваться "};

const BlockDefinition& pgBlock();

}  // namespace velt
