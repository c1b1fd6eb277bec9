// The summation of the blocks' stored results: which rows count, the zero rules, the totals
// with their spreads, the level totals, the message for a period not computed, the stored
// results left alone, sheet 11 read back with python3-xlrd and the report sump.
#include "totals/summation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "blocks/block_fixture.h"
#include "framework/workbook_export.h"
#include "platform/report/report.h"

namespace velt {
namespace {

constexpr int kNom = 2;

class SummationTest : public test::BlockFixture {
 protected:
  // A row of a block's table as the block's calculation left it for the period.
  void row(const std::string& block, double dw, int tper = 5, test::Fields extra = {}) {
    extra.push_back({"nom", double(kNom)});
    extra.push_back({"dw", dw});
    extra.push_back({"nmec", double(tper)});
    extra.push_back({"ngod", 2015.0});
    append(block, extra);
  }
  void bounds(const std::string& mnField, double mn, const std::string& mxField, double mx) {
    store::Table& main = table("main");
    main.set(*mainRecord(main, kNom), mnField, mn);
    main.set(*mainRecord(main, kNom), mxField, mx);
  }
  void bounds(const std::string& block, double mn, double mx) { bounds(block + "mn", mn, block + "mx", mx); }
  // The enterprise's dw_u record of a period, with these fields.
  void levels(int tper, const std::vector<std::pair<std::string, double>>& values) {
    store::Table& dw = table("dw_u");
    auto rec = dw.locate(enterpriseRows(kNom));
    if (!rec) rec = dw.appendBlank();
    dw.set(*rec, "nom", double(kNom));
    dw.set(*rec, "nmes", double(tper));
    dw.set(*rec, "ngod", 2015.0);
    for (const auto& [f, v] : values) dw.set(*rec, f, v);
  }
  // Level L of block b: lower bound, central value, upper bound.
  static std::vector<std::pair<std::string, double>> level(const std::string& base, double mn, double sr, double mx) {
    return {{base + "mn", mn}, {base, sr}, {base + "mx", mx}};
  }
  SummationFigures figures() { return sumFigures(s); }
};

void expectBounds(const TotalBounds& b, double mn, double sr, double mx, const std::string& what) {
  EXPECT_NEAR(b.mn, mn, 1e-9) << what;
  EXPECT_NEAR(b.sr, sr, 1e-9) << what;
  EXPECT_NEAR(b.mx, mx, 1e-9) << what;
}

// The spread of a total over parts of these widths, as the summation combines them.
TotalBounds spread(double sr, std::initializer_list<double> widths) {
  double q = 0;
  for (double w : widths) q += w * w;
  const double d = std::sqrt(q) / (4 * sr);
  return {sr * (1 - 2 * d), sr, sr * (1 + 2 * d)};
}

TEST_F(SummationTest, OnlyBlock2ComputedGivesItsFiguresAndCountsTheOthersAsZero) {
  row("pbc", 10);
  row("pbc", 20);
  row("pbc", 99, 4);  // another period's row
  append("pbc", {{"nom", 1.0}, {"dw", 500.0}, {"nmec", 5.0}, {"ngod", 2015.0}});  // another enterprise
  bounds("pbc", 27, 33);
  // What blocks 6 and 9 stored for an earlier period.
  bounds("pshr", 5, 7);
  bounds("pk", 1, 2);
  auto lv = level("pbc110", 18, 20, 22);
  for (auto& v : level("pbc35", 9, 10, 11)) lv.push_back(v);
  for (auto& v : level("pshr110", 45, 50, 55)) lv.push_back(v);
  levels(5, lv);
  const auto before = storedResults();

  const SummationFigures f = figures();
  expectBounds(f.block("pbc").total, 27, 30, 33, "block 2");
  for (const SummedBlock& b : f.blocks)
    if (b.name != "pbc") expectBounds(b.total, 0, 0, 0, b.name);
  // srsum = srpbc1; its spread is block 2's: √(6²) / (4·30) = 0.05.
  expectBounds(f.sum, 27, 30, 33, "srsum");
  expectBounds(f.levels[L110], 18, 20, 22, "110 kV");
  expectBounds(f.levels[L35], 9, 10, 11, "35 kV");
  expectBounds(f.levels[L6], 0, 0, 0, "6-20 kV");
  EXPECT_EQ(f.level("pshr110"), 0) << "block 6 has no rows for the period";
  expectBounds(f.sumpr, 0, 0, 0, "srsumpr");

  ASSERT_EQ(runSummation(s, false), SumOutcome::Done);
  // The stored results of the blocks without rows stay as they were.
  EXPECT_EQ(storedResults(), before);
  EXPECT_EQ(mainValue(kNom, "pshrmn"), 5);
  EXPECT_EQ(dwu(kNom, "pshr110"), 50);

  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "sump");
  const auto rows = test::htmlTableRows(ui.reports[0].html);
  const auto has = [&](const std::string& r) {
    for (const auto& x : rows)
      if (x == r) return true;
    return false;
  };
  EXPECT_TRUE(has("Потери в БСК и СТК|27,00|30,00|33,00"));
  EXPECT_TRUE(has("Потери в шунтирующих реакторах|0,00|0,00|0,00"));
  EXPECT_TRUE(has("Итого условно-постоянные потери|27,00|30,00|33,00"));
  EXPECT_TRUE(has("110 кВ|18,00|20,00|22,00"));
  EXPECT_TRUE(has("Всего потери на корону|0,00|0,00|0,00"));

  // The charts tell the very figures of the table's rows.
  const report::Charts& charts = ui.reports[0].charts;
  ASSERT_EQ(charts.count("levels"), 1u);
  ASSERT_EQ(charts.count("blocks"), 1u);
  const auto fmt = [](double v) { return report::formatNumber(v, 2); };
  const report::Chart& byLevel = charts.at("levels");
  ASSERT_EQ(byLevel.bars.size(), 6u);
  EXPECT_EQ(byLevel.valueTitle, "Потери, тыс. кВт·ч");
  for (const report::ChartBar& b : byLevel.bars)
    EXPECT_TRUE(has(b.label + " кВ|" + fmt(b.low) + "|" + fmt(b.value) + "|" + fmt(b.high))) << b.label;
  EXPECT_EQ(byLevel.bars[3].label, "110");
  EXPECT_DOUBLE_EQ(byLevel.bars[3].value, 20);
  const report::Chart& bl = charts.at("blocks");
  ASSERT_EQ(bl.bars.size(), 10u);
  for (const report::ChartBar& b : bl.bars) {
    SCOPED_TRACE(b.label);
    if (b.label == "БСК и СТК") {
      EXPECT_DOUBLE_EQ(b.low, 27);
      EXPECT_DOUBLE_EQ(b.value, 30);
      EXPECT_DOUBLE_EQ(b.high, 33);
    } else {
      EXPECT_EQ(b.value, 0);
      EXPECT_EQ(b.high, 0);
    }
  }
  EXPECT_NE(bl.title.find("итого 30,00 тыс. кВт·ч (от 27,00 до 33,00)"), std::string::npos) << bl.title;
}

TEST_F(SummationTest, ABlockComputedForMarchCountsInMarchOnlyAndKeepsItsBounds) {
  period(4, 2015);
  row("pbc", 30, 3);
  bounds("pbc", 27, 33);
  levels(3, level("pbc110", 27, 30, 33));

  const auto before = storedResults();
  ui.calls.clear();
  EXPECT_EQ(runSummation(s, true), SumOutcome::NotComputed);
  ASSERT_NO_FATAL_FAILURE(expectOnlyTheMessage("Расчет за период не проводился"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Velt-sostav_4.2015.xls"));
  // Summing April leaves March's results as block 2 stored them.
  EXPECT_EQ(storedResults(), before);

  period(3, 2015);
  ui.calls.clear();
  ASSERT_EQ(runSummation(s, false), SumOutcome::Done);
  expectBounds(figures().sum, 27, 30, 33, "March counts block 2");
  expectBounds(figures().levels[L110], 27, 30, 33, "March 110 kV");
}

// A front end that shows no report (the console asked for no file) gets none; the sheet, and the
// figures the screen asks for, are made all the same.
TEST_F(SummationTest, WithoutAReportToShowNoneIsMadeAndTheSheetAndFiguresStillAre) {
  row("pbc", 30);
  bounds("pbc", 27, 33);
  levels(5, level("pbc110", 27, 30, 33));
  ui.showReports = false;
  ui.calls.clear();
  ASSERT_EQ(runSummation(s, true), SumOutcome::Done);
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.count(test::FakeUi::Kind::Preview), 0u);
  EXPECT_EQ(test::xlsValue(test::readWorkbook(dir / "Velt-sostav_5.2015.xls"), 11, 17, 4), "number 30");
  report::ReportData shown;
  ASSERT_EQ(runSummation(s, false, &shown), SumOutcome::Done);
  EXPECT_FALSE(shown.values.empty());
  EXPECT_FALSE(shown.charts.empty());
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(SummationTest, ZeroBoundsRules) {
  // Block 6 has rows but a stored lower bound of 0: it counts as 0 everywhere.
  row("pshr", 40);
  bounds("pshr", 0, 44);
  // Block 5 has rows and bounds; block 2 has bounds but no rows.
  row("ptr", 10);
  bounds("ptr", 9, 11);
  bounds("pbc", 3, 4);
  // Block 4 without its central value loses its bounds.
  bounds("snemn", 1, "snemx", 2);
  auto lv = level("pshr110", 0, 40, 44);
  for (auto& v : level("ptr110", 9, 10, 11)) lv.push_back(v);
  for (auto& v : level("pbc110", 3, 3.5, 4)) lv.push_back(v);
  levels(5, lv);

  const SummationFigures f = figures();
  expectBounds(f.block("pshr").total, 0, 0, 44, "lower bound 0: no central value");
  expectBounds(f.block("pbc").total, 0, 0, 0, "no rows: no bounds");
  const TotalBounds ten = spread(10, {2, 44});
  expectBounds(f.sum, ten.mn, 10, ten.mx, "srsum without block 6, its width kept");
  expectBounds(f.levels[L110], 9, 10, 11, "110 kV without blocks 6 and 2");
  expectBounds(f.sne, 0, 0, 0, "block 4");

  ASSERT_EQ(runSummation(s, false), SumOutcome::Done);
  EXPECT_EQ(mainValue(kNom, "snemn"), 0);
  EXPECT_EQ(mainValue(kNom, "snemx"), 0);
  EXPECT_EQ(mainValue(kNom, "pbcmn"), 3) << "block 2's stored bounds stay";
  EXPECT_EQ(dwu(kNom, "pshr110"), 40) << "block 6's stored levels stay";
}

TEST_F(SummationTest, Block3SplitsTransformersAndMetersFromTheOtherRows) {
  row("pit", 1, 5, {{"tip", " ТТ"}});
  row("pit", 2, 5, {{"tip", "СОЭ"}});
  row("pit", 4, 5, {{"tip", "ОПН"}});
  row("pit", 8, 5, {{"tip", "СППС"}});
  bounds("pit", 14, 16);
  bounds("pitmntt", 2.5, "pitmxtt", 3.5);
  bounds("pitmnpr", 11, "pitmxpr", 13);
  row("ptuvl", 5);
  bounds("ptuvl", 4, 6);
  levels(5, level("pit04", 14, 15, 16));

  const SummationFigures f = figures();
  expectBounds(f.pittt, 2.5, 3, 3.5, "ТТ, ТН, счетчики");
  expectBounds(f.pitpr, 11, 12, 13, "the other rows");
  const TotalBounds pr = spread(17, {2, 2});
  expectBounds(f.sumpr, pr.mn, 17, pr.mx, "srsumpr = srpitpr + srptuvl1");
  expectBounds(f.levels[L04], 14, 15, 16, "0.4 kV from block 3");
  EXPECT_NEAR(f.sum.sr, 20, 1e-12);
}

// Corona only in rows 32-35, cable insulation at 220 kV, ras_cn without rows of block 8:
// sheet 11 as python3-xlrd reads it.
TEST_F(SummationTest, Sheet11HoldsTheCellMap) {
  row("pk", 100);
  bounds("pk", 90, 110);
  row("ptukl", 5);
  bounds("ptukl", 4, 6);
  row("pbc", 20);
  bounds("pbc", 18, 22);
  row("pirm", 1.111);
  bounds("pirm", 1, 1.2);
  row("pit", 3, 5, {{"tip", "ТТ"}});
  bounds("pit", 2, 4);
  bounds("pitmntt", 2, "pitmxtt", 4);
  table("main").set(*mainRecord(table("main"), kNom), "snesr", 12.345);
  bounds("snemn", 11, "snemx", 13);
  auto lv = level("pk110", 45, 50, 55);
  for (auto& v : level("pk220", 45, 50, 55)) lv.push_back(v);
  for (auto& v : level("ptukl220", 4, 5, 6)) lv.push_back(v);
  for (auto& v : level("pbc220", 18, 20, 22)) lv.push_back(v);
  for (auto& v : level("pit04", 2, 3, 4)) lv.push_back(v);
  lv.push_back({"pit04tt", 1.004});
  lv.push_back({"pit110tt", 2.0});
  lv.push_back({"pit04ch", 0.5});
  lv.push_back({"pit6ch", 0.25});
  for (auto& v : level("pirm220", 1, 1.111, 1.2)) lv.push_back(v);
  lv.push_back({"pt110nmn", 77.777});
  for (auto& v : level("pshr110", 6, 7, 8)) lv.push_back(v);
  levels(5, lv);
  // The two hand-typed 0.4 kV figures.
  {
    xls::Workbook book = openPeriodWorkbook(s);
    xls::Sheet sheet = book.sheet(11);
    sheet.setNumber(55, 8, 1.5);
    sheet.setNumber(57, 8, 2.25);
    book.save();
  }

  const SummationFigures f = figures();
  // Corona is in no total; cable insulation counts at 220 kV.
  EXPECT_NEAR(f.sum.sr, 29.111, 1e-12);
  const TotalBounds l220 = spread(26.111, {2, 4, 0.2});
  expectBounds(f.levels[L220], l220.mn, 26.111, l220.mx, "220 kV");
  EXPECT_NEAR(f.levels[L110].sr, 0, 1e-12) << "corona's 110 kV stays out";
  EXPECT_NEAR(f.ras_cn, 77.777, 1e-12);

  ASSERT_EQ(runSummation(s, true), SumOutcome::Done);
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto at = [&](int r, int col) { return test::xlsValue(c, 11, r, col); };
  const auto num = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "number %.10g", v);
    return std::string(buf);
  };
  EXPECT_EQ(at(1, 5).rfind("text 'Дата расчета ", 0), 0u) << at(1, 5);
  EXPECT_EQ(at(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(at(3, 3), "text 'май'");
  EXPECT_EQ(at(3, 4), "number 2015");
  EXPECT_EQ(at(9, 3), "number 18");  // block 2
  EXPECT_EQ(at(9, 4), "number 20");
  EXPECT_EQ(at(10, 4), "number 3");  // block 3
  EXPECT_EQ(at(14, 4), "number 5");  // block 11
  EXPECT_EQ(at(11, 4), "number 0");  // block 6: no rows
  EXPECT_EQ(at(17, 4), "number 29.11");
  EXPECT_EQ(at(8, 4), "number 1.11");  // block 7
  EXPECT_EQ(at(17, 3), num(store::round(f.sum.mn, 2)));
  EXPECT_EQ(at(18, 4), "number 3");  // 0.4 kV
  EXPECT_EQ(at(22, 4), "number 26.11");  // 220-330 kV
  EXPECT_EQ(at(22, 5), num(store::round(l220.mx, 2)));
  EXPECT_EQ(at(21, 4), "number 0");  // 110 kV: corona not in it
  EXPECT_EQ(at(26, 4), "number 77.78");
  EXPECT_EQ(at(28, 4), "number 12.35");
  EXPECT_EQ(at(32, 3), "number 90");
  EXPECT_EQ(at(32, 4), "number 100");
  EXPECT_EQ(at(32, 5), "number 110");
  EXPECT_EQ(at(33, 4), "number 50");
  EXPECT_EQ(at(34, 5), "number 55");
  EXPECT_EQ(at(35, 4), "number 0");
  // Structure: 220-330 kV is column 4.
  EXPECT_EQ(at(40, 4), "number 21.11");  // pirm220 + pbc220, each rounded
  EXPECT_EQ(at(40, 9), "number 21.11");
  // Block 6 has no rows: the 110 kV value it left in dw_u does not count.
  EXPECT_EQ(at(41, 5), "number 0");
  EXPECT_EQ(at(44, 5), "number 2");
  EXPECT_EQ(at(44, 8), "number 1");
  EXPECT_EQ(at(44, 9), "number 3");
  EXPECT_EQ(at(46, 7), "number 0.25");
  EXPECT_EQ(at(46, 8), "number 0.5");
  EXPECT_EQ(at(46, 9), "number 0.5");  // pit04ch alone
  EXPECT_EQ(at(53, 4), "number 5");
  EXPECT_EQ(at(53, 9), "number 5");
  EXPECT_EQ(at(53, 3), "blank ''") << "column 3 of the cable line stays empty";
  EXPECT_EQ(at(54, 4), "number 26.11");
  EXPECT_EQ(at(54, 5), "number 2");
  EXPECT_EQ(at(54, 7), "number 0.25");
  EXPECT_EQ(at(54, 9), "number 29.61");  // 21.11 + 3 + 0.5 + 5
  EXPECT_EQ(at(65, 8), "number 3.75");
  EXPECT_EQ(at(55, 8), "number 1.5") << "the hand-typed figure stays";
}

}  // namespace
}  // namespace velt
