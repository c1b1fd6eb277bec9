// Block 7: the losses in the synchronous compensators and the generators working as compensators
// at the enterprise's substations. A row is one machine; its loss is its rated-load losses
// (interpolated by rated power) times its operating hours, times a term of its load and the
// factor of its type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/block.h"

namespace velt {

// The rated powers of the table of rated-load losses, MVA.
inline constexpr double kPirmLeastPower = 5;
inline constexpr double kPirmGreatestPower = 320;

// Rated-load losses in MW (thousand kWh an hour) for a rated power in MVA: the table's value,
// or linear interpolation between the powers on either side. Nothing outside 5..320 MVA.
std::optional<double> pirmRatedLoss(double sn);

// The factor of the machine's type, the stored type compared with each code over the code's
// length: "СК" 1, "ТБТ" 1.8, "ТВП" 3.9, "ТТХ" 6.8, "ГЗА" 2.8, "ГТХ" 10.7. Nothing for another type.
std::optional<double> pirmTypeFactor(std::string_view tip);

// The loss of one machine: p × tr × (0.4 + 0.6 × km² × (kz + 2·kz²) / 3) × a, with
// km = qm / sn and kz = (wqg + wqp) / (qm × tr), 0 when tr = 0.
double pirmLoss(double p, double a, double sn, double tr, double wqg, double wqp, double qm);

// The message of a row whose larger reactive energy over its maximum load exceeds its hours.
std::string pirmEnergyMessage(double ratio, double tr, double npp, std::string_view tx);

// The message of a row whose rated power lies outside the table: the power, the table's range
// and the row's position.
std::string pirmPowerRangeMessage(int position, double sn);

const BlockDefinition& pirmBlock();

}  // namespace velt
