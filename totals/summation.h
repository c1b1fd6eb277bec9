// The summation of the blocks' stored results for the selected enterprise and the current
// period: each block's central value from its rows of the period, the bounds from main, the
// level values from dw_u, brought together into the structure of the enterprise's losses
// (report sump, sheet 11 of the period workbook). Nothing is recomputed.
//
// A block with no rows for the period, or with a stored lower bound of 0, counts as 0 in every
// figure of the summation; what the block stored in main and dw_u is left as it is, so that
// summing the wrong period once never spoils a later summation of the right one.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "framework/bounds.h"
#include "platform/report/report.h"
#include "platform/xls/workbook.h"

namespace velt {

class Session;

inline constexpr int kSummationBlock = 13;
inline constexpr int kSummationSheet = 11;
inline constexpr std::string_view kSummationNotComputed = "Расчет за период не проводился";
inline constexpr std::string_view kSummationReport = "sump";

// One block as the summation counts it.
struct SummedBlock {
  int number = 0;
  std::string name;  // pbc, pit, ...: its input table and the stem of its fields
  TotalBounds total;  // the bounds from main, the central value from the rows of the period
  bool counted = false;  // false: the block counts as 0 everywhere
};

struct SummationFigures {
  // In the order 7, 3, 6, 5, 2, 8, 10, 11, 12, 14, 9.
  std::vector<SummedBlock> blocks;
  TotalBounds pittt;  // block 3: instrument transformers and meters
  TotalBounds pitpr;  // block 3: everything else (wires and busbars, arresters, ...)
  TotalBounds sne;    // block 4: snemn, snesr, snemx
  TotalBounds sum;    // srsum, mnsum, mxsum
  TotalBounds sumpr;  // srsumpr, mnsumpr, mxsumpr
  std::array<TotalBounds, kLevelSlots> levels{};  // srsum04 .. srsum500 by Level
  double ras_cn = 0;
  // Whether the enterprise's dw_u record belongs to the current period; without it there are no
  // level totals, no sheet and no report.
  bool periodComputed = false;
  // Every numeric field of the enterprise's dw_u record as the summation counts it: the level
  // fields of a block that counts as 0 read 0.
  std::map<std::string, double, std::less<>> dwu;

  const SummedBlock& block(std::string_view name) const;
  double level(std::string_view field) const;  // dwu, 0 when absent
};

// The figures of the summation for the selected enterprise and the period of rasper; writes
// nothing.
SummationFigures sumFigures(Session& session);

enum class SumOutcome {
  Done,         // figures shown in sump (and sheet 11 when asked)
  NotComputed,  // dw_u holds no record of the period: the message was shown, nothing printed
};

// The summation as its screen's first button runs it: the figures, a block 4 without its
// central value given zero bounds in main, the message when dw_u is of another period, else
// sheet 11 when `workbook` is set and the report sump previewed. `shown`, when given, receives
// the values and charts the report was made of (left empty when no report was made).
SumOutcome runSummation(Session& session, bool workbook, report::ReportData* shown = nullptr);

// Sheet 11 on an open period workbook, without saving (the writer and the tests share it).
void fillSummationSheet(Session& session, xls::Sheet& sheet, const SummationFigures& f);

}  // namespace velt
