// Block 5: the load losses in the current-limiting reactors of the enterprise's substations. A
// row is a set of like reactors that share the energy passed in the period; its loss follows
// from the rated losses per phase, the rated current and voltage, the energy, the reactive share
// of the load and the fill factor of the load curve. The block keeps 3 decimals in its bounds
// and totals, computes each reactor's maximum current and warns of an overloaded reactor.
#pragma once

#include <string>
#include <string_view>

#include "framework/block.h"

namespace velt {

// The relative spread of a row, per cent: dn1 from the fill factor (25 − 20·kz below 0.85,
// 53.3·(1 − kz) from there on), dn2 = 9 / (1 + 2·kz), and d = √(dn1² + dn2²) / √nf.
struct PtrSpread {
  double dn1 = 0;
  double dn2 = 0;
  double d = 0;
};
PtrSpread ptrSpread(double kz, double nf);

// Whether the maximum load factor btp warns: above 1.101 (1.101 itself does not).
bool ptrOverloaded(double btp);

// The warning of an overloaded reactor: btp with one decimal, the row's number and its trimmed
// name, over three lines.
std::string ptrOverloadMessage(double btp, double npp, std::string_view names);

const BlockDefinition& ptrBlock();

}  // namespace velt
