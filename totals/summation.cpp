/*
 * Adds up the losses already stored for the selected enterprise and period, and puts them on sheet
 * 11 and in the report sump. sumFigures gathers everything into one SummationFigures: central
 * values from the blocks' rows, bounds from main, level values from a copy of the dw_u record.
 * fillSummationSheet and reportValues lay that object out, so a rule about what counts belongs in
 * sumFigures. runSummation fixes the order: the figures, then block 4's bounds in main, then the
 * sheet and the report, the last three under one transaction.
 */
#include "totals/summation.h"

#include <cmath>
#include <stdexcept>

#include "app/common.h"
#include "app/startup.h"
#include "blocks/auxiliaries/ptsne.h"
#include "framework/block_actions.h"
#include "framework/report_data.h"
#include "framework/workbook_export.h"
#include "platform/report/report.h"
#include "store/codepage.h"
#include "store/database.h"
#include "store/journal.h"
#include "totals/totals_charts.h"

namespace velt {

namespace {

// The blocks in the order the summation reads them.
constexpr std::array<std::pair<int, const char*>, 11> kSummedBlocks{{{7, "pirm"},
                                                                   {3, "pit"},
                                                                   {6, "pshr"},
                                                                   {5, "ptr"},
                                                                   {2, "pbc"},
                                                                   {8, "ptsne"},
                                                                   {10, "ptuvl"},
                                                                   {11, "ptukl"},
                                                                   {12, "ptdgr"},
                                                                   {14, "pg"},
                                                                   {9, "pk"}}};

// The conditionally constant losses: every block but corona.
constexpr std::array<const char*, 10> kConstantLosses{"pirm", "pbc", "pshr", "ptr",   "pit",
                                                      "ptsne", "ptuvl", "ptukl", "ptdgr", "pg"};

// Block 3's instrument transformers and meters, told by the beginning of the type.
bool isTransformerOrMeter(std::string_view tip) {
  // Blanks go first because the test looks only at the beginning of the type: "ТТ-110" matches,
  // "РВ-110" does not.
  const std::string_view t = store::trimBlanks(tip);
  for (std::string_view p : {"ТТ", "ТН", "СОИ", "СОЭ", "СТИ", "СТЭ"})
    if (t.starts_with(p)) return true;
  return false;
}

double sq(double x) { return x * x; }

// A total from its central value and the sum of its parts' squared widths.
TotalBounds spreadTotal(double sr, double q) {
  // The bounds lie half the combined width either side of sr. Parts with widths 6 and 8 and sr 50
  // give q = 100, d = 10 / 200 = 0.05 and bounds 45 and 55. With sr 0 the division is skipped and
  // all three figures are 0.
  const double d = sr == 0 ? 0.0 : std::sqrt(q) / (4 * sr);
  return {sr * (1 - 2 * d), sr, sr * (1 + 2 * d)};
}

// The zero rules: no central value, no bounds; no lower bound, no central value.
TotalBounds counted(double sr, double mn, double mx) {
  if (sr == 0) mn = mx = 0;
  if (mn == 0) sr = 0;
  return {mn, sr, mx};
}

// Squares the full width from lower to upper bound, which the divisor 4 in spreadTotal counts on:
// bounds 45 and 55 around 50 give 100, and alone they come back as 45 and 55.
double width2(const TotalBounds& b) { return sq(b.mx - b.mn); }

// Sums of dw for one table. For pit each row goes to either tt or pr as well as to all; for the
// other tables both stay 0.
struct PeriodRows {
  double all = 0;
  double tt = 0;  // block 3 only
  double pr = 0;  // block 3 only
};

// The second lambda picks the rows by enterprise, month and year, the first adds them up. The
// month is nmec in these tables but nmes in dw_u. No matching row leaves zeros, which counted()
// then turns into a block that counts as 0.
PeriodRows sumPeriodRows(Session& session, const std::string& name, int nom, const CurrentPeriod& p) {
  store::TableUse use(session.db(), name);
  const store::Table& t = use.table();
  PeriodRows s;
  t.scan(
      [&](const store::Row& r) {
        // A ptsne row whose st meteredLowSide does not accept stays out of the total even though
        // it belongs to the period.
        if (name == "ptsne" && !meteredLowSide(r.text("st"))) return;
        const double dw = r.number("dw");
        s.all += dw;
        if (name == "pit") (isTransformerOrMeter(r.text("tip")) ? s.tt : s.pr) += dw;
      },
      [&](const store::Row& r) {
        return r.number("nom") == static_cast<double>(nom) &&
               r.number("nmec") == static_cast<double>(p.tper) &&
               r.number("ngod") == static_cast<double>(p.y);
      });
  return s;
}

// Turns an absent rule into an exception, so a name in kConstantLosses without one stops the level
// totals instead of silently dropping out of them.
const BlockBoundsRule& rule(const std::string& name) {
  const BlockBoundsRule* r = findBlockBoundsRule(name);
  if (!r) throw std::logic_error("no level rule for block " + name);
  return *r;
}

}  // namespace

// The reference points into blocks, so it must not outlive the figures or a change to that vector.
const SummedBlock& SummationFigures::block(std::string_view name) const {
  for (const SummedBlock& b : blocks)
    if (b.name == name) return b;
  throw std::out_of_range("no summed block " + std::string(name));
}

// Before dw_u has been read the map is empty and every field reads 0. A misspelt name reads 0 too,
// without an error, so take care with names built from stems.
double SummationFigures::level(std::string_view field) const {
  const auto it = dwu.find(field);
  return it == dwu.end() ? 0.0 : it->second;
}

// Works in two halves: the blocks' tables and main give the totals, then the dw_u record gives
// ras_cn and the levels. An enterprise without a record in main throws before anything is summed.
SummationFigures sumFigures(Session& session) {
  const int nom = session.state().k_pes;
  const CurrentPeriod p = currentPeriod(session);
  store::Table& main = session.db().table("main");
  const auto mrec = mainRecord(main, nom);
  if (!mrec) throw std::runtime_error("В таблице main нет записи ПЭС с номером " + std::to_string(nom));
  const auto m = [&](const std::string& field) { return main.number(*mrec, field); };

  SummationFigures f;
  for (const auto& [number, cname] : kSummedBlocks) {
    const std::string name(cname);
    const PeriodRows rows = sumPeriodRows(session, name, nom, p);
    SummedBlock b;
    b.number = number;
    b.name = name;
    b.total = counted(rows.all, m(name + "mn"), m(name + "mx"));
    // Judged after the zero rules: rows adding up to 10 with a stored lower bound of 0 give a
    // central value of 0, so the block is not counted.
    b.counted = b.total.sr != 0;
    f.blocks.push_back(b);
    // Each part of block 3 has its own bounds in main and passes the zero rules by itself, so one
    // part can be 0 while the other counts.
    if (name == "pit") {
      f.pittt = counted(rows.tt, m("pitmntt"), m("pitmxtt"));
      f.pitpr = counted(rows.pr, m("pitmnpr"), m("pitmxpr"));
    }
  }
  f.sne = counted(m("snesr"), m("snemn"), m("snemx"));
  // Block 4's central value is its own stored figure: a lower bound of 0 does not remove it.
  f.sne.sr = m("snesr");

  // Central values add directly, widths as squares. This has to follow the loop above, since
  // block() throws for a name not yet in blocks.
  double sr = 0, q = 0;
  for (const char* name : kConstantLosses) {
    sr += f.block(name).total.sr;
    q += width2(f.block(name).total);
  }
  f.sum = spreadTotal(sr, q);

  // Of block 3 only the pr part enters this narrower total; pirm, pbc, pshr, ptr and ptsne stay
  // out.
  double srpr = f.pitpr.sr, qpr = width2(f.pitpr);
  for (const char* name : {"ptuvl", "ptukl", "ptdgr", "pg"}) {
    srpr += f.block(name).total.sr;
    qpr += width2(f.block(name).total);
  }
  f.sumpr = spreadTotal(srpr, qpr);

  store::Table& dwu = session.db().table("dw_u");
  const auto drec = dwu.locate(enterpriseRows(nom));
  // A record left from another month or year fails the comparison, and a missing one gives false
  // before it is dereferenced.
  f.periodComputed = drec && dwu.number(*drec, "nmes") == static_cast<double>(p.tper) &&
                     dwu.number(*drec, "ngod") == static_cast<double>(p.y);
  // From here the block totals, sum and sumpr are filled, but dwu is empty and ras_cn and levels
  // are 0; callers must look at periodComputed before printing.
  if (!f.periodComputed) return f;

  for (const store::Field& field : dwu.fields())
    if (field.type == 'N' || field.type == 'F') f.dwu[field.name] = dwu.number(*drec, field.name);
  // Zeroes the copy, not the table. For stem pbc and level code 110 the fields are pbc110mn,
  // pbc110 and pbc110mx.
  for (const SummedBlock& b : f.blocks) {
    if (b.counted) continue;
    for (Level l : rule(b.name).levels) {
      const std::string base = b.name + std::string(levelCode(l));
      for (const char* suffix : {"mn", "", "mx"}) f.dwu[base + suffix] = 0;
    }
  }

  f.ras_cn = f.level("pt110nmn");
  // Only pit contributes at 0.4 kV, so its stored bounds are taken as they are; spreadTotal would
  // make them symmetric about the central value.
  f.levels[L04] = {f.level("pit04mn"), f.level("pit04"), f.level("pit04mx")};
  for (Level l : {L6, L35, L110, L220, L500}) {
    double s = 0, ql = 0;
    for (const char* name : kConstantLosses) {
      if (!rule(name).hasLevel(l)) continue;
      const std::string base = std::string(name) + std::string(levelCode(l));
      s += f.level(base);
      ql += sq(f.level(base + "mx") - f.level(base + "mn"));
    }
    f.levels[l] = spreadTotal(s, ql);
  }
  return f;
}

namespace {

// Rounding happens at the cell, so the figures passed on to the report keep their full precision.
void putBounds(xls::Sheet& sheet, int row, const TotalBounds& b) {
  sheet.setNumber(row, 3, store::round(b.mn, 2));
  sheet.setNumber(row, 4, store::round(b.sr, 2));
  sheet.setNumber(row, 5, store::round(b.mx, 2));
}

// An empty or text cell counts as 0, so the sum in row 65 is written even when nothing was typed
// in.
double cellNumber(const xls::Sheet& sheet, int row, int col) {
  const xls::CellValue v = sheet.value(row, col);
  if (const double* d = std::get_if<double>(&v)) return *d;
  return 0;
}

// The structure by level: columns 3..7 are 500, 220, 110, 35 and 6 kV, 8 is 0.4 kV, 9 the row.
void putStructure(xls::Sheet& sheet, const SummationFigures& f) {
  // The position sets the column and the text sets the field name: index 0 is column 3 and reads
  // the 500 fields.
  constexpr std::array<const char*, 5> cols{"500", "220", "110", "35", "6"};
  const auto r2 = [&](const std::string& field) { return store::round(f.level(field), 2); };
  std::array<double, 10> columnSum{};  // by column; index 9 the row totals
  // Writes a line and adds it to the column sums in one go, so row 54 follows the rows above it.
  // The 0.4 kV figure reaches column 9 only through rowTotal.
  const auto putRow = [&](int row, const std::array<double, 5>& v, std::optional<double> at04,
                          double rowTotal) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      const int col = 3 + static_cast<int>(i);
      // Cable lines have no 500 kV field here, so that cell keeps what the workbook holds; the
      // skipped value is 0 and the column sum loses nothing.
      if (row == 53 && col == 3) continue;
      sheet.setNumber(row, col, v[i]);
      columnSum[static_cast<std::size_t>(col)] += v[i];
    }
    if (at04) sheet.setNumber(row, 8, *at04);
    sheet.setNumber(row, 9, store::round(rowTotal, 2));
    columnSum[9] += rowTotal;
  };
  // For stem pit and kind tt this reads pit500tt, pit220tt and so on, each already rounded, so the
  // sums add the figures as printed.
  const auto five = [&](const std::string& stem, const std::string& kind = {}) {
    std::array<double, 5> v{};
    for (std::size_t i = 0; i < cols.size(); ++i) v[i] = r2(stem + cols[i] + kind);
    return v;
  };
  const auto total = [](const std::array<double, 5>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
  };

  std::array<double, 5> compensators = five("pirm");
  const std::array<double, 5> banks = five("pbc");
  for (std::size_t i = 0; i < 5; ++i) compensators[i] += banks[i];
  putRow(40, compensators, std::nullopt, total(compensators));
  // The order of the lists fixes the rows: 41 to 43 for the first three stems, 44 to 50 for the
  // kinds of pit, 51 and 52 for ptuvl and pg. Inserting a name shifts all that follow, up to the
  // fixed row 53.
  int row = 41;
  for (const char* stem : {"pshr", "ptr", "ptdgr"}) {
    const auto v = five(stem);
    putRow(row++, v, std::nullopt, total(v));
  }
  for (const char* kind : {"tt", "th", "ch", "bh", "pn", "rv", "pr"}) {
    const auto v = five("pit", kind);
    const std::string k(kind);
    if (k == "tt") {
      const double at04 = r2("pit04tt");
      putRow(row++, v, at04, total(v) + at04);
    } else if (k == "ch") {
      const double at04 = r2("pit04ch");
      putRow(row++, v, at04, at04);
    } else {
      putRow(row++, v, std::nullopt, total(v));
    }
  }
  for (const char* stem : {"ptuvl", "pg"}) {
    const auto v = five(stem);
    putRow(row++, v, std::nullopt, total(v));
  }
  std::array<double, 5> cable{0, r2("ptukl220"), r2("ptukl110"), r2("ptukl35"), r2("ptukl6")};
  putRow(53, cable, std::nullopt, total(cable));
  // Sums of rounded values, rounded again so that no binary residue reaches the sheet.
  for (int col = 3; col <= 7; ++col) sheet.setNumber(54, col, store::round(columnSum[static_cast<std::size_t>(col)], 2));
  sheet.setNumber(54, 9, store::round(columnSum[9], 2));
}

// runSummation hands this map to both the report and summationCharts, so renaming a key affects
// both.
report::Values reportValues(const SummationFigures& f) {
  report::Values v;
  const auto put = [&](const std::string& name, double x) { v[name] = report::Number{x, 2, true}; };
  const auto bounds = [&](const std::string& mn, const std::string& sr, const std::string& mx,
                          const TotalBounds& b) {
    put(mn, b.mn);
    put(sr, b.sr);
    put(mx, b.mx);
  };
  // The central value's key has its own pattern: pbc gives pbcmn, srpbc1 and pbcmx.
  for (const SummedBlock& b : f.blocks) bounds(b.name + "mn", "sr" + b.name + "1", b.name + "mx", b.total);
  bounds("pitmntt", "srpittt", "pitmxtt", f.pittt);
  bounds("pitmnpr", "srpitpr", "pitmxpr", f.pitpr);
  bounds("snemn", "snesr", "snemx", f.sne);
  bounds("mnsum", "srsum", "mxsum", f.sum);
  bounds("mnsumpr", "srsumpr", "mxsumpr", f.sumpr);
  for (Level l : {L04, L6, L35, L110, L220, L500}) {
    const std::string code(levelCode(l));
    bounds("mnsum" + code, "srsum" + code, "mxsum" + code, f.levels[l]);
  }
  for (const char* code : {"110", "220", "500"}) {
    const std::string base = std::string("pk") + code;
    put(base + "mn", f.level(base + "mn"));
    put(base, f.level(base));
    put(base + "mx", f.level(base + "mx"));
  }
  put("ras_cn", f.ras_cn);
  return v;
}

}  // namespace

void fillSummationSheet(Session& session, xls::Sheet& sheet, const SummationFigures& f) {
  writeSheetHeader(session, sheet, 1, 5);
  // Ten names fill rows 7 to 16. An eleventh would land on row 17, which the sum then overwrites.
  int row = 7;
  for (const char* name : {"ptsne", "pirm", "pbc", "pit", "pshr", "ptr", "ptdgr", "ptukl", "ptuvl", "pg"})
    putBounds(sheet, row++, f.block(name).total);
  putBounds(sheet, 17, f.sum);
  row = 18;
  for (Level l : {L04, L6, L35, L110, L220, L500}) putBounds(sheet, row++, f.levels[l]);
  sheet.setNumber(26, 4, store::round(f.ras_cn, 2));
  sheet.setNumber(28, 4, store::round(f.sne.sr, 2));
  putBounds(sheet, 32, f.block("pk").total);
  row = 33;
  for (const char* code : {"110", "220", "500"}) {
    const std::string base = std::string("pk") + code;
    putBounds(sheet, row++, {f.level(base + "mn"), f.level(base), f.level(base + "mx")});
  }
  putStructure(sheet, f);
  // The two 0.4 kV figures typed into the workbook by hand, added up.
  sheet.setNumber(65, 8, store::round(cellNumber(sheet, 55, 8) + cellNumber(sheet, 57, 8), 2));
}

SumOutcome runSummation(Session& session, bool workbook, report::ReportData* shown) {
  const SummationFigures f = sumFigures(session);

  // One action: the bounds of block 4 in main and sheet 11 take effect together or not at all.
  store::Transaction tx(session.db(), blockActionName(kSummationBlock, "суммирование"));
  // Block 4 without a central value has no bounds either.
  store::Table& main = session.db().table("main");
  // sumFigures has already thrown if main has no record for this enterprise, so mrec is used
  // without a test.
  const auto mrec = mainRecord(main, session.state().k_pes);
  // Writes only when a bound is left to clear. The figures in f already show zeros, by the rules
  // of counted().
  if (f.sne.sr == 0 && (main.number(*mrec, "snemn") != 0 || main.number(*mrec, "snemx") != 0))
    main.set(*mrec, {{main.fieldIndex("snemn"), 0.0}, {main.fieldIndex("snemx"), 0.0}});

  if (!f.periodComputed) {
    // Committed before the message, so the cleared bounds are kept and no transaction stays open
    // while the user reads it.
    tx.commit();
    session.ui().tell(kSummationNotComputed, kProgramTitle, Icon::Information);
    return SumOutcome::NotComputed;
  }

  if (workbook && !session.errors().endRequested()) {
    session.errors().guard("Velt-sostav: лист " + std::to_string(kSummationSheet), [&] {
      xls::Workbook book = openPeriodWorkbook(session);
      xls::Sheet sheet = book.sheet(kSummationSheet);
      fillSummationSheet(session, sheet, f);
      // Must come before save, while the file on disk is still the one from before this step.
      keepWorkbookForAction(book.path());
      book.save();
    });
  }

  // The report is made only for a front end that shows it (the console without a report file
  // does not), or for the screen that shows its figures.
  const bool preview = session.ui().showsReports();
  // Asked again because the sheet step may itself have led to a request to end.
  if (!session.errors().endRequested() && (preview || shown != nullptr)) {
    session.errors().guard("REPORT FORM " + std::string(kSummationReport) + " PREVIEW", [&] {
      report::ReportData data;
      data.add(headingValues(session));
      data.add(reportValues(f));
      data.charts = summationCharts(data.values);
      // Handed over before the preview, so the caller has the figures even if rendering fails.
      if (shown != nullptr) *shown = data;
      if (preview) session.ui().preview(report::render(kSummationReport, data));
    });
  }
  tx.commit();
  return SumOutcome::Done;
}

}  // namespace velt
