// The block archive viewer read_arx: the archived periods of the open block for the selected
// enterprise, deleting one period from the archive, and printing either one archived period
// (the listing of its archived rows) or several months of one year (the sum of their archived
// totals). Written once over the block definition; the desktop window and the console call
// these functions the same way.
//
// Work tables in the working folder, rebuilt on every use: tmp (the block's totals rows from
// arx_sum, one per archived period), tmp1 (the rows being printed), tmp2 (the totals row of the
// one period being listed).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/block.h"
#include "platform/report/report.h"
#include "store/table.h"

namespace velt {

class Session;

inline constexpr std::string_view kArchiveViewerTitle = "Архив потерь эл.энергии";
inline constexpr std::string_view kArchiveListHeader = "Архив за дату:";
inline constexpr std::string_view kWrongPeriod = "НЕВЕРНЫЙ ПЕРИОД";
inline constexpr double kWrongPeriodSeconds = 2;
inline constexpr std::string_view kCumulativeHint = "нарастающим итогом с начала года";

// The months in the genitive, as the first month of a printed range reads ("с января").
inline constexpr std::array<std::string_view, 12> kMonthsGenitive{
    "января", "февраля", "марта",    "апреля",  "мая",    "июня",
    "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

// One archived period of the block: its key in arx_sum (" 6/2008"), period (1..12, 13 the
// year) and year. An entry of period 0 stands for "no entry selected".
struct ArchiveEntry {
  std::string mes_god;
  int nmes = 0;
  int ngod = 0;
};

// What the viewer shows of one block's archive. A row-list block's view follows from its
// definition (archiveViewOf); a block whose archive has a further key (block 4's substation)
// narrows the rows with the two conditions.
struct ArchiveView {
  int number = 0;            // nomz of the block's rows in arx_sum
  std::string name;          // the block's name, for the messages and the failed step
  std::string archiveTable;  // the block's archive table
  std::vector<std::string> tmpFields;      // the columns of tmp, in order
  std::vector<std::string> listingFields;  // the columns of a period's listing (empty: all)
  std::string archiveReport;               // the listing of one period
  std::string sumReport;                   // the sum over several months
  int decimals = 2;                        // of the losses in the reports
  std::map<std::string, int, std::less<>> reportDecimals;  // of columns printed otherwise
  store::Condition listed;    // arx_sum rows of the block and enterprise that are listed
  store::Condition narrowed;  // rows of a period that a deletion or a listing takes
  report::Values reportValues;  // further values of the archive reports
};

// The view of a row-list block: every archived period of the enterprise.
ArchiveView archiveViewOf(const BlockDefinition& def);

// Opening the viewer: rebuilds tmp from the distinct arx_sum rows of the selected enterprise
// (main.nom of k_pes) and the block (nomz = def.number), with the common totals fields and the
// block's tmpExtras, and returns its entries ordered by year and, within a year, by period.
std::vector<ArchiveEntry> openArchiveList(Session& session, const BlockDefinition& def);
std::vector<ArchiveEntry> openArchiveList(Session& session, const ArchiveView& view);

// "Удалить из архива": asks "Удалить запись?"; on OK marks deleted the rows of the block's
// archive table of the entry's month and year (read from its mes_god) and the enterprise, and
// the rows of arx_sum and tmp with the entry's mes_god, the block's nomz and the enterprise's
// nom. Nothing is packed. Returns whether it deleted; an entry without a key asks nothing.
bool deleteArchiveEntry(Session& session, const BlockDefinition& def, const ArchiveEntry& entry);
bool deleteArchiveEntry(Session& session, const ArchiveView& view, const ArchiveEntry& entry);

enum class ArchivePrint {
  WrongPeriod,  // the first month lies after the selected period: noticed, nothing printed
  Printed,
};

// "За период": m_end = the selected entry's period, m_beg = firstMonth (1..12), both left set
// in the run state.
//  - m_end < m_beg: the notice "НЕВЕРНЫЙ ПЕРИОД" for 2 seconds.
//  - m_end = m_beg or m_end = 13: tmp2 = the period's row of tmp, tmp1 = the distinct archived
//    rows of the period with the block's listingFields; the report def.archiveReport.
//  - m_end > m_beg: tmp1 = the rows of tmp of months m_beg..m_end of the entry's year; their
//    sums (su04 .. su500 with bounds, the block-8 sums, su330, ssn, skk, sdw, sdwmn, sdwmx; the
//    bounds of several months are the plain sums of the monthly bounds) go to the report
//    def.sumReport, and sdw, sdwmn, sdwmx and ssn into the run state.
// tmp is rebuilt from arx_sum first, so the print always shows what the archive holds.
// The report is previewed and offered to the printer through the Ui.
ArchivePrint printArchivePeriod(Session& session, const BlockDefinition& def,
                                const ArchiveEntry& selected, int firstMonth);
ArchivePrint printArchivePeriod(Session& session, const ArchiveView& view,
                                const ArchiveEntry& selected, int firstMonth);

// The sums over several months of the totals rows `recs` of tmp, by name: su04 .. su500 and
// their mn and mx from u04 .. u500; su6pt .. su500pt and again su6n .. su500n from pt6n ..
// pt500n, su6nmn .. from pt6nmn .., su6nmx .. from pt6nmx ..; su330, su330mn, su330mx from pt,
// ptmn, ptmx; ssn from sn; skk from kol; sdw, sdwmn, sdwmx from sr, mn, mx. A field the table
// lacks (sn, kol of a block without them) adds 0.
std::map<std::string, double, std::less<>> archivedMonthSums(const store::Table& tmp,
                                                             const std::vector<std::size_t>& recs);

// VAL() of a piece of a period key (" 6/2008": from 0 length 2 the period, from 3 length 4 the
// year): leading blanks, then digits; anything else reads 0.
int periodKeyNumber(std::string_view key, std::size_t from, std::size_t length);

// The text of a printed period: "июнь 2008", "2008 год", or "с января по июнь 2008".
std::string archivePeriodText(const RunState& state, int m_beg, int m_end, int year);

}  // namespace velt
