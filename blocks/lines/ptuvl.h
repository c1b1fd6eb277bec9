// Block 10: the losses from leakage currents over the insulators of the enterprise's overhead
// lines. A row is a set of lines of one nominal voltage; its loss is the length times a specific
// loss of that voltage, weighted by the period's shares of wet precipitation and fog, or, when
// none are given, the annual specific loss times the period's share of the leakage distribution.
#pragma once

#include <array>
#include <string_view>

#include "app/run_state.h"
#include "framework/block.h"

namespace velt {

struct LeakageVoltage {
  std::string_view unom;  // the nominal voltage as the row holds it: "6" .. "750"
  double fair, wet, fog;  // kW per km in fair weather, in wet precipitation and in fog
  std::array<double, 7> zones;  // thousand kWh per km and year, by zone 1..7
  Level level;
};

// The zone of the annual specific losses the block uses; the rows carry it in tip.
inline constexpr int kLeakageZone = 4;

// The line of the nominal voltage, matched over the whole trimmed text ("60" is not "6");
// nullptr for a text outside the twelve voltages.
const LeakageVoltage* leakageVoltage(std::string_view unom);

const BlockDefinition& ptuvlBlock();

}  // namespace velt
