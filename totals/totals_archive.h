// The totals archive viewer read_arxs: the archived periods of the selected enterprise in the
// current year, and the sum of the archived block totals (arx_sum) over a range of months of
// that year, month by month into sum_per and over the whole range, printed in sumps and, when
// asked, written into the active sheet of "Velt.xls". Corona (block 9) and the normative
// auxiliaries (block 4) take no part.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/archive_viewer.h"
#include "framework/bounds.h"
#include "platform/xls/workbook.h"

namespace velt {

class Session;

inline constexpr std::string_view kTotalsViewerTitle = "Архив суммарных потерь эл.энергии";
inline constexpr std::string_view kTotalsWorkbook = "Velt.xls";
inline constexpr std::string_view kTotalsReport = "sumps";
// The action of "За период", as the start-up names it should it be cut.
inline constexpr std::string_view kTotalsAction = "сумма архива за период, блок 13";

// The list of the viewer: tmp rebuilt from the distinct (mes_god, nom, nmes, ngod) of the
// enterprise's arx_sum rows of the current year, blocks 4 and 9 left out; in period order.
std::vector<ArchiveEntry> openTotalsList(Session& session);

// One month of the range as sum_per holds it.
struct TotalsMonth {
  int mes = 0;
  TotalBounds blocks;  // ssr1, mn1, mx1: over the blocks
  TotalBounds levels;  // ssr, mn, mx: over the voltage levels
  std::array<TotalBounds, kLevelSlots> level{};  // ssr04 .. ssr500 by Level
};

struct TotalsRange {
  int m_beg = 0;
  int m_end = 0;
  int year = 0;
  std::vector<TotalsMonth> months;
  // Range totals of each block by name (pbc, pit, ...): the plain sums of the archived mn, sr, mx.
  std::map<std::string, TotalBounds, std::less<>> block;
  double sptsne = 0;  // block 8's actual auxiliaries consumption
  TotalBounds sumu1;  // over blocks: sums of the rounded monthly figures
  TotalBounds sumu;   // over levels: the same
  std::array<TotalBounds, kLevelSlots> sum{};  // each level: plain sums
};

// The sums of the range firstMonth..the selected period (the year alone when the year's entry
// is selected), with sum_per rebuilt; nothing when the first month lies after the selected
// period (the caller gives the notice).
std::optional<TotalsRange> sumTotals(Session& session, const ArchiveEntry& selected, int firstMonth);

// "За период": the sums, "Velt.xls" when `workbook` is set, the report sumps previewed; the
// notice "НЕВЕРНЫЙ ПЕРИОД" for a first month after the selected period.
ArchivePrint printTotals(Session& session, const ArchiveEntry& selected, int firstMonth, bool workbook);

// The list rebuilt and "За период" on its entry of `period` of `year` (an entry the list lacks
// is refused as a wrong period), as one action: tmp, sum_per and "Velt.xls" take effect
// together. The console's totals-report, and the viewer's button on its selected line.
ArchivePrint printTotalsOf(Session& session, int period, int year, int firstMonth, bool workbook);

// The cell map of "Velt.xls" on a sheet (the writer and the tests share it).
void fillTotalsSheet(Session& session, xls::Sheet& sheet, const TotalsRange& r);

}  // namespace velt
