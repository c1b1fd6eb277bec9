// The charts of the totals reports, made from the reports' own values so that every bar is a
// figure of the table beside it: sump shows the conditionally constant losses by voltage level
// and by block, sumps the losses of each month of the range.
#pragma once

#include "platform/report/report.h"

namespace velt {

inline constexpr std::string_view kChartValueTitle = "Потери, тыс. кВт·ч";
inline constexpr std::string_view kLevelsChart = "levels";
inline constexpr std::string_view kBlocksChart = "blocks";
inline constexpr std::string_view kMonthsChart = "months";

// sump: "levels" (srsum04 .. srsum500 with their bounds) and "blocks" (the ten blocks of the
// conditionally constant losses, in the order of the report's table, srsum with its bounds in the
// title).
report::Charts summationCharts(const report::Values& values);

// sumps: "months", one bar per record of the list sum_per (ssr1 between mn1 and mx1, labelled by
// mes), the range total sumu1 with its bounds in the title.
report::Charts totalsCharts(const report::ReportData& data);

}  // namespace velt
