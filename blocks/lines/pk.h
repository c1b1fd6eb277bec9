// Block 9: corona losses of overhead lines of 110-750 kV. Each row is a group of lines of one
// construction and operating voltage; its loss comes from the construction's specific losses,
// scaled by the voltage, the cross-section and the days in service, with the weather of the
// period given as shares of humid weather, snow and hoarfrost or, without them, by the corona
// monthly share of the annual losses (popr_k). A row that cannot be computed is skipped with a
// message and the calculation goes on with the others.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/block.h"

namespace velt {

const BlockDefinition& pkBlock();

// The 16 construction names in the order of konstr (vid_prov).
const std::vector<std::string>& vid_prov();

// The nominal voltage class of an operating voltage: the U of 110, 154, 220, 330, 500, 750 with
// U / 1.18 < unom < U × 1.18, both strict; none between the bands and outside them.
std::optional<int> voltageClass(double unom);

// ku = 6.88 r² − 5.88 r with r = unom / U, never below 0.
double voltageFactor(double unom, int U);

// One row's inputs and what the calculation makes of them.
struct CoronaRow {
  double unom = 110, sf = 1, l = 1, nl = 1, td = 0, ts = 0, ti = 0, otkl = 0;
  std::optional<double> konstr = 1;  // null counts as 1, as do empty and 0
};
struct CoronaResult {
  std::optional<std::string> skipped;  // the message of a row left out
  std::optional<int> voltage;          // the class; none: zero losses, no level
  double dw = 0, dwmn = 0, dwmx = 0, d = 0;
};
// `days` of the period, `share` of the period in popr_k, `position` of the row for messages.
CoronaResult coronaRow(const CoronaRow& row, int days, double share, int position);

}  // namespace velt
