/*
 * Adds up archived block losses of one enterprise over a range of months and hands the result to a
 * work table, a report and, on request, a workbook. The path starts at printTotalsOf, which
 * rebuilds the period list and picks an entry, and goes on through printTotals to sumTotals, whose
 * TotalsRange then feeds the sheet and the report without reading sum_per back. Within a month the
 * spreads of blocks and levels are combined as a root of summed squares; over the range the bounds
 * are simply added. Reads of arx_sum share a cache of record numbers kept for the life of the
 * process. The transactions open under one action name, the inner ones nested in the outer.
 */
#include "totals/totals_archive.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "store/file_io.h"
#include "app/common.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "framework/report_data.h"
#include "framework/workbook_export.h"
#include "platform/report/report.h"
#include "store/database.h"
#include "framework/workbook_export.h"
#include "store/journal.h"
#include "totals/totals_charts.h"
#include "store/utf8_path.h"

namespace velt {

namespace fs = std::filesystem;

namespace {

// The blocks the totals take, by nomz, with their names in the totals.
constexpr std::array<std::pair<int, const char*>, 10> kTotalsBlocks{{{2, "pbc"},
                                                                    {3, "pit"},
                                                                    {5, "ptr"},
                                                                    {6, "pshr"},
                                                                    {7, "pirm"},
                                                                    {8, "ptsne"},
                                                                    {10, "ptuvl"},
                                                                    {11, "ptukl"},
                                                                    {12, "ptdgr"},
                                                                    {14, "pg"}}};

// A null result means the block takes no part in the sums, and sumTotals skips its record. The
// names double as keys of TotalsRange::block and as endings of report fields, so renaming one here
// also touches the row list in fillTotalsSheet.
const char* totalsBlockName(int nomz) {
  for (const auto& [n, name] : kTotalsBlocks)
    if (n == nomz) return name;
  return nullptr;
}

// The levels summed over the blocks. L04 is absent because sumTotals takes it from block 3 alone,
// with the bounds archived there.
constexpr std::array<Level, 5> kLevelsFrom6{L6, L35, L110, L220, L500};

// Turns the selected k_pes into the number that arx_sum records carry in nom. A missing main
// record throws, so no sum is made for an unknown enterprise.
int enterpriseNom(Session& session) {
  store::Table& main = session.db().table("main");
  const auto rec = mainRecord(main, session.state().k_pes);
  if (!rec)
    throw std::runtime_error("В таблице main нет записи ПЭС с номером " + std::to_string(session.state().k_pes));
  return static_cast<int>(std::lround(main.number(*rec, "nom")));
}

// Closes the table if the session has it open, since the caller is about to rewrite the file at
// the returned path.
fs::path workTable(Session& session, std::string_view name) {
  if (session.db().isOpen(name)) session.db().close(name);
  return session.db().file(name);
}

// 0.5·√Q / S either side of S (0 when S = 0).
TotalBounds halfSpread(double s, double q) {
  // The distance from s to either bound works out at 0.5·√q: s = 100 and q = 400 give d = 0.1 and
  // bounds 90 and 110. The full span is therefore √q, and squaring it later gives q back. The test
  // for zero avoids the division, and all three figures are then 0.
  const double d = s == 0 ? 0.0 : 0.5 * std::sqrt(q) / s;
  return {s * (1 - d), s, s * (1 + d)};
}

double sq(double x) { return x * x; }

void add(TotalBounds& to, const TotalBounds& b) {
  to.mn += b.mn;
  to.sr += b.sr;
  to.mx += b.mx;
}

TotalBounds rounded(const TotalBounds& b) {
  return {store::round(b.mn, 2), store::round(b.sr, 2), store::round(b.mx, 2)};
}

// The visible arx_sum records of an enterprise and year, as a pass over arx_sum last found them
// in this process: the list of the viewer and the sums printed from it read arx_sum once. Taken
// again only while arx_sum's file is exactly as it was then and was not changed in the tick of
// the file system's clock that pass was made in (which its stamp could not show).
struct YearRecords {
  int nom = 0, year = 0;
  platform::FileStamp stamp;
  std::int64_t takenAt = 0;
  std::vector<std::size_t> records;
};


// Keeps one entry per path of arx_sum, so asking for another enterprise or year replaces the
// previous list. The returned reference points into that entry and its contents change with such a
// call; copy the list if it has to outlast one.
const std::vector<std::size_t>& yearRecords(const store::Table& sum, int nom, int year) {
  static std::map<fs::path, YearRecords> known;
  // The stamp is read before the pass, so that a change made while the records are being read
  // shows as a difference when the stamp is read again at the end.
  const auto now = platform::fileStamp(sum.path());
  YearRecords& k = known[sum.path()];
  if (now && k.nom == nom && k.year == year && *now == k.stamp && platform::latestChange(k.stamp) < k.takenAt) return k.records;
  // The columns are looked up once: the condition is asked of every record of arx_sum.
  const int nomField = fieldPosition(sum, "nom"), yearField = fieldPosition(sum, "ngod");
  k = YearRecords{nom, year, now.value_or(platform::FileStamp{}), now ? platform::fileClockNow() : 0, {}};
  k.records = sum.select([&](const store::Row& r) {
    return r.table().number(r.recno(), nomField) == static_cast<double>(nom) &&
           r.table().number(r.recno(), yearField) == static_cast<double>(year);
  });
  // A file changed meanwhile (or without a stamp) is never taken again.
  if (!now || platform::fileStamp(sum.path()) != now) k.takenAt = 0;
  return k.records;
}

// The distinct arx_sum records of the enterprise for each period of the range of the current
// year, by period.
std::map<int, std::vector<std::size_t>> rangeRecords(const store::Table& sum, int nom, int year, int first,
                                                     int last) {
  std::map<int, std::vector<std::size_t>> byMonth;
  // Whole rows already met, by month. A record equal to an earlier one in all its fields is
  // dropped, so a block archived twice with the same figures counts once; a difference in a single
  // field keeps both.
  std::map<int, std::vector<std::vector<store::Value>>> seen;
  const int monthField = fieldPosition(sum, "nmes");
  for (std::size_t rec : yearRecords(sum, nom, year)) {
    const double m = sum.number(rec, monthField);
    // A month that is not whole is passed over, not truncated: 3.5 would otherwise be counted as
    // month 3 by the cast below.
    if (m < first || m > last || m != std::floor(m)) continue;
    const int month = static_cast<int>(sum.number(rec, monthField));
    std::vector<store::Value> v;
    for (std::size_t f = 0; f < sum.fields().size(); ++f) v.push_back(sum.value(rec, static_cast<int>(f)));
    auto& monthSeen = seen[month];
    if (std::find(monthSeen.begin(), monthSeen.end(), v) != monthSeen.end()) continue;
    monthSeen.push_back(std::move(v));
    byMonth[month].push_back(rec);
  }
  return byMonth;
}

// The field names are built from the level's code: code 110 reads u110mn, u110 and u110mx.
TotalBounds levelOf(const store::Table& t, std::size_t rec, Level l) {
  const std::string base = "u" + std::string(levelCode(l));
  return {t.number(rec, base + "mn"), t.number(rec, base), t.number(rec, base + "mx")};
}

// Replaces the contents of sum_per with one record per month of the range. An empty TotalsRange
// just empties the table, which sumTotals uses for a wrong period.
void writeSumPer(Session& session, const TotalsRange& r) {
  store::Table& sp = session.db().table("sum_per");
  // The records are prepared and their values checked before the transaction opens, so an
  // exception from a check comes before the table is emptied.
  std::vector<std::vector<std::pair<int, store::Value>>> records;
  for (const TotalsMonth& m : r.months) {
    std::vector<std::pair<int, store::Value>> v;
    const auto put = [&](const char* f, double x) {
      checkFieldValue(sp, f, x);
      v.emplace_back(sp.fieldIndex(f), x);
    };
    const auto put3 = [&](const std::string& sr, const std::string& mn, const std::string& mx, const TotalBounds& b) {
      put(sr.c_str(), b.sr);
      put(mn.c_str(), b.mn);
      put(mx.c_str(), b.mx);
    };
    put("mes", m.mes);
    put("god", r.year);
    put3("ssr1", "mn1", "mx1", m.blocks);
    put3("ssr", "mn", "mx", m.levels);
    for (Level l : {L04, L6, L35, L110, L220, L500}) {
      const std::string code(levelCode(l));
      put3("ssr" + code, "mn" + code, "mx" + code, m.level[l]);
    }
    records.push_back(std::move(v));
  }
  // Emptying and refilling are one transaction, so sum_per is not left half filled. Under
  // printTotals this one lies inside the outer transaction of the same action.
  store::Transaction tx(session.db(), std::string(kTotalsAction));
  sp.zap();
  for (const auto& v : records) sp.append(v);
  tx.commit();
}

report::ReportData totalsReportData(Session& session, const TotalsRange& r) {
  report::ReportData data;
  data.add(headingValues(session));
  const auto num = [](double x) { return report::Number{x, 2, true}; };
  const auto put3 = [&](report::Values& v, const std::string& mn, const std::string& sr, const std::string& mx,
                        const TotalBounds& b) {
    v[mn] = num(b.mn);
    v[sr] = num(b.sr);
    v[mx] = num(b.mx);
  };
  report::Values v;
  for (const auto& [n, name] : kTotalsBlocks) {
    // A block without records in the range has no entry in the map; it is printed with zeros, so
    // the report's fields are always supplied.
    const auto it = r.block.find(name);
    put3(v, std::string("mn") + name, std::string("sr") + name, std::string("mx") + name,
         it == r.block.end() ? TotalBounds{} : it->second);
  }
  v["sptsne"] = num(r.sptsne);
  put3(v, "sumumn1", "sumu1", "sumumx1", r.sumu1);
  put3(v, "sumumn", "sumu", "sumumx", r.sumu);
  for (Level l : {L04, L6, L35, L110, L220, L500}) {
    const std::string code(levelCode(l));
    put3(v, "sum" + code + "mn", "sum" + code, "sum" + code + "mx", r.sum[l]);
  }
  v["period"] = archivePeriodText(session.state(), r.m_beg, r.m_end, r.year);
  data.add(v);
  report::Rows rows;
  const RunState& st = session.state();
  for (const TotalsMonth& m : r.months) {
    report::Values row;
    // Month numbers count from 1 and the names from 0, so month 3 reads n_mec[2]. The clamp keeps
    // the index within 0 to 12.
    row["mes"] = st.n_mec[static_cast<std::size_t>(std::clamp(m.mes, 1, 13) - 1)];
    put3(row, "mn1", "ssr1", "mx1", m.blocks);
    put3(row, "mn", "ssr", "mx", m.levels);
    for (Level l : {L04, L6, L35, L110, L220, L500}) {
      const std::string code(levelCode(l));
      put3(row, "mn" + code, "ssr" + code, "mx" + code, m.level[l]);
    }
    rows.push_back(std::move(row));
  }
  data.lists["sum_per"] = std::move(rows);
  // Comes last because the charts are made from the values and the sum_per rows already placed in
  // data.
  data.charts = totalsCharts(data);
  return data;
}

}  // namespace

// Works through the file tmp: the distinct periods are written there, then read back and sorted.
// The use of arx_sum ends with the inner block, before tmp is opened.
std::vector<ArchiveEntry> openTotalsList(Session& session) {
  const int nom = enterpriseNom(session);
  const int year = currentPeriod(session).y;
  const fs::path tmpFile = workTable(session, "tmp");
  {
    store::TableUse sum(session.db(), "arx_sum");
    const store::Table& t = sum.table();
    const int blockField = fieldPosition(t, "nomz");
    // A copy, so the list passed to the selection does not depend on the shared cache entry.
    const std::vector<std::size_t> records = yearRecords(t, nom, year);
    // The block number is not among the distinct fields, so the several block records of one month
    // collapse into a single entry.
    sum.table().selectDistinctInto(
        tmpFile, {"mes_god", "nom", "nmes", "ngod"},
        [=](const store::Row& r) {
          const double nomz = r.table().number(r.recno(), blockField);
          // A period archived only for blocks 4 and 9 gets no entry. The sums choose their blocks
          // through kTotalsBlocks instead, so a change in which blocks count has to be made in
          // both places.
          return nomz != 4 && nomz != 9;
        },
        &records);
  }
  store::Table tmp = store::Table::open(tmpFile);
  std::vector<ArchiveEntry> entries;
  for (std::size_t rec : tmp.select())
    entries.push_back({tmp.text(rec, "mes_god"), static_cast<int>(std::lround(tmp.number(rec, "nmes"))),
                       static_cast<int>(std::lround(tmp.number(rec, "ngod")))});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.nmes < b.nmes; });
  return entries;
}

// Works in two stages: each period's records are combined into a TotalsMonth, then the months are
// added into the range totals. A period without records still gets a month of zeros, and so a row
// in sum_per.
std::optional<TotalsRange> sumTotals(Session& session, const ArchiveEntry& selected, int firstMonth) {
  TotalsRange r;
  // The key carries the month in its first two characters and the year in four characters from
  // position 3.
  r.year = periodKeyNumber(selected.mes_god, 3, 4);
  r.m_end = periodKeyNumber(selected.mes_god, 0, 2);
  r.m_beg = firstMonth;
  // The state receives the first month as it was asked for, before the checks below and before the
  // year's entry replaces r.m_beg.
  session.state().m_beg = r.m_beg;
  session.state().m_end = r.m_end;
  if (r.m_end < r.m_beg) {
    // sum_per is emptied first of all: a wrong period leaves no range of an earlier run in it.
    writeSumPer(session, TotalsRange{});
    return std::nullopt;
  }
  // The year's entry stands alone: the loop then runs once, over the year's own records, and the
  // months are not added on top of them.
  if (r.m_end == kYearPeriod) r.m_beg = kYearPeriod;

  const int nom = enterpriseNom(session);
  const int year = currentPeriod(session).y;
  store::TableUse use(session.db(), "arx_sum");
  const store::Table& sum = use.table();
  const std::map<int, std::vector<std::size_t>> records = rangeRecords(sum, nom, year, r.m_beg, r.m_end);
  for (int i = r.m_beg; i <= r.m_end; ++i) {
    TotalsMonth m;
    m.mes = i;
    // q1 and q gather squared spans (mx - mn), over the blocks and for each level over the blocks.
    // Until halfSpread is applied after the loop, only the sr of the month's sums is meaningful.
    double q1 = 0;
    std::array<double, kLevelSlots> q{};
    const auto month = records.find(i);
    for (std::size_t rec : month == records.end() ? std::vector<std::size_t>{} : month->second) {
      const int nomz = static_cast<int>(std::lround(sum.number(rec, "nomz")));
      const char* name = totalsBlockName(nomz);
      if (!name) continue;  // blocks 4 and 9
      const TotalBounds b{sum.number(rec, "mn"), sum.number(rec, "sr"), sum.number(rec, "mx")};
      add(r.block[name], b);
      if (nomz == 8) r.sptsne += sum.number(rec, "pt110nmn");
      // Assigned, not added: the 0.4 level comes from block 3 with its archived bounds, and a
      // second, differing record of that block in the month would replace the first.
      if (nomz == 3) m.level[L04] = levelOf(sum, rec, L04);
      m.blocks.sr += b.sr;
      // Spans of 3 and 4 around 100 and 50 give q1 = 9 + 16 = 25, hence 150 with bounds 147.5 and
      // 152.5. Adding the bounds directly would give 146.5 and 153.5.
      q1 += sq(b.mx - b.mn);
      for (Level l : kLevelsFrom6) {
        const TotalBounds lv = levelOf(sum, rec, l);
        m.level[l].sr += lv.sr;
        q[l] += sq(lv.mx - lv.mn);
      }
    }
    m.blocks = halfSpread(m.blocks.sr, q1);
    for (Level l : kLevelsFrom6) m.level[l] = halfSpread(m.level[l].sr, q[l]);
    // The same combination once more, now across the levels. It has to follow the loop above,
    // which gives the levels from 6 up the bounds whose spans are squared here.
    double s = 0, qs = 0;
    for (Level l : {L04, L6, L35, L110, L220, L500}) {
      s += m.level[l].sr;
      qs += sq(m.level[l].mx - m.level[l].mn);
    }
    m.levels = halfSpread(s, qs);
    r.months.push_back(m);
  }

  // Over the range the bounds are added as they stand, not combined.
  for (const TotalsMonth& m : r.months) {
    // Rounding comes before adding, so the total agrees with the monthly figures at two decimals:
    // 1.004 twice gives 2.00, where the unrounded sum 2.008 would show as 2.01. The level sums
    // below are added unrounded.
    add(r.sumu1, rounded(m.blocks));
    add(r.sumu, rounded(m.levels));
    for (Level l : {L04, L6, L35, L110, L220, L500}) add(r.sum[l], m.level[l]);
  }
  writeSumPer(session, r);
  return r;
}

void fillTotalsSheet(Session& session, xls::Sheet& sheet, const TotalsRange& r) {
  const RunState& st = session.state();
  const auto name = [&](int p) { return st.n_mec[static_cast<std::size_t>(std::clamp(p, 1, 13) - 1)]; };
  std::string nob;
  store::Table& main = session.db().table("main");
  // Without a main record the name stays empty and the sheet is still filled; unlike
  // enterpriseNom, nothing is thrown here.
  if (const auto rec = mainRecord(main, st.k_pes)) nob = main.text(*rec, "nob");
  sheet.setText(2, 2, nob);
  sheet.setText(2, 3, st.ao_energo);
  sheet.setText(3, 3, name(r.m_beg));
  // A range takes columns 3 to 5 for first month, last month and year. A single period moves the
  // year to column 4, and blanks overwrite column 5, where an earlier range may have left its
  // year.
  if (r.m_beg != r.m_end) {
    sheet.setText(3, 4, name(r.m_end));
    sheet.setNumber(3, 5, r.year);
  } else {
    sheet.setNumber(3, 4, r.year);
    sheet.setText(3, 5, "   ");
  }
  sheet.setNumber(4, 4, store::round(r.sptsne, 2));
  const auto put = [&](int row, const TotalBounds& b) {
    sheet.setNumber(row, 3, store::round(b.mn, 2));
    sheet.setNumber(row, 4, store::round(b.sr, 2));
    sheet.setNumber(row, 5, store::round(b.mx, 2));
  };
  // The ten blocks fill rows 7 to 16 in the sheet's own order, which differs from that of
  // kTotalsBlocks. Row 17 is fixed for their total, so an eleventh name here would be overwritten
  // by it.
  int row = 7;
  for (const char* block : {"ptsne", "pirm", "pbc", "pshr", "ptr", "pit", "ptuvl", "ptukl", "ptdgr", "pg"}) {
    const auto it = r.block.find(block);
    // Zeros are written for a block without records, so figures of an earlier run do not remain in
    // its row.
    put(row++, it == r.block.end() ? TotalBounds{} : it->second);
  }
  put(17, r.sumu1);
  row = 18;
  // The six levels take rows 18 to 23, just ahead of their total in row 24.
  for (Level l : {L04, L6, L35, L110, L220, L500}) put(row++, r.sum[l]);
  put(24, r.sumu);
}

ArchivePrint printTotals(Session& session, const ArchiveEntry& selected, int firstMonth, bool workbook) {
  // One action: sum_per and "Velt.xls" take effect together or not at all (the list in tmp
  // joins it when the caller builds the list inside the same action).
  store::Transaction tx(session.db(), std::string(kTotalsAction));
  const std::optional<TotalsRange> r = sumTotals(session, selected, firstMonth);
  if (!r) {
    // Committed although nothing is printed: sumTotals has emptied sum_per, and that is meant to
    // last.
    tx.commit();
    session.ui().notice(kWrongPeriod, kWrongPeriodSeconds);
    return ArchivePrint::WrongPeriod;
  }
  // When an end has been requested, the workbook and the preview are both passed over, but the
  // commit at the bottom is still reached.
  if (workbook && !session.errors().endRequested()) {
    // The handler follows the message with the step: the path is in the message alone.
    session.errors().guard("запись итогов за период в книгу", [&] {
      const fs::path file = session.db().dir() / pathFromUtf8(kTotalsWorkbook);
      if (!store::io::exists(file)) throw xls::XlsError("Не найдена книга " + utf8FromPath(file) + ". ");
      // A workbook the spreadsheet program has open is not written behind its back.
      refuseWorkbookOpenElsewhere(file, "повторите \"За период\"");
      xls::Workbook book = xls::Workbook::open(file);
      xls::Sheet sheet = book.sheet(book.activeSheet());
      fillTotalsSheet(session, sheet, *r);
      // Has to come before the save, while the file on disk still holds its earlier contents, for
      // the workbook to be covered by the action.
      keepWorkbookForAction(book.path());
      book.save();
    });
  }
  // The console without a report file shows none: nothing is made for it.
  if (!session.errors().endRequested() && session.ui().showsReports())
    session.errors().guard("REPORT FORM " + std::string(kTotalsReport) + " PREVIEW", [&] {
      // The report is made from the range in memory, the same one the workbook was filled from.
      session.ui().preview(report::render(kTotalsReport, totalsReportData(session, *r)));
    });
  tx.commit();
  return ArchivePrint::Printed;
}

ArchivePrint printTotalsOf(Session& session, int period, int year, int firstMonth, bool workbook) {
  // Opened before the list is built, so that the rewriting of tmp falls under the same action as
  // the sums.
  store::Transaction tx(session.db(), std::string(kTotalsAction));
  // Stays blank when no entry matches, and sumTotals then turns it down as a wrong period. Should
  // several entries match, the last one is used.
  ArchiveEntry entry;
  for (const ArchiveEntry& e : openTotalsList(session))
    if (e.nmes == period && e.ngod == year) entry = e;
  const ArchivePrint printed = printTotals(session, entry, firstMonth, workbook);
  tx.commit();
  return printed;
}

}  // namespace velt
