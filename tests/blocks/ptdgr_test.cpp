// Block 12, transformers of arc-suppression reactors: the no-load loss of each group over its
// days in service, the checks against the catalogue, the outage warning, the results in main
// and dw_u, the archive with the count of transformers, the report and sheet 6.
#include "blocks/auxiliaries/ptdgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blocks/auxiliaries/kat_tran.h"
#include "block_fixture.h"
#include "framework/block_finish.h"
#include "desktop/framework/block_model_screen.h"
#include "store/catalogue.h"

namespace velt {
namespace {

// Checks a loss that depends on a catalogue: a row names a voltage group and a type, and the type
// supplies the no-load losses that are multiplied by count and days in service. SetUp replaces the
// catalogue with three known types and sets June 2015, so 30 days lie behind the expected numbers
// wherever a test does not set another period. Tests add rows with group(), activate the block and
// call compute(), after which the same rows go on to the archive, the report and the sheet. The
// checks come in two kinds, those that stop the calculation and the outage warning that lets it go
// on.
class PtdgrTest : public test::SingleBlockFixture {
 protected:
  PtdgrTest() : SingleBlockFixture(ptdgrBlock()) {}

  void SetUp() override {
    // A fatal assertion only leaves the function it stands in. Without this wrapper SetUp would go
    // on to edit the catalogue after the base fixture had failed.
    ASSERT_NO_FATAL_FAILURE(SingleBlockFixture::SetUp());
    store::Table& kat = table("kat_tran");
    // Emptied first, so that a lookup can find only the types added by the tests; a record already
    // there under the same name could supply another px.
    for (std::size_t rec : kat.select()) kat.markDeleted(rec);
    type("ТМ-1.5", 1.5, 1);
    type("ТМ-35", 0.465, 4);
    type("ТМ-10", 0.33, 2);
    period(6, 2015);  // 30 days
  }
  // priz counts voltage groups from 1 and indexes kGroupVoltage as priz - 1, so 0 must not be
  // passed. The default power is positive because a type without power stops the calculation.
  std::size_t type(const std::string& name, double px, int priz, double power = 100, double r = 20) {
    return append("kat_tran", {{"name", name}, {"px", px}, {"priz", double(priz)}, {"s_tr", power},
                               {"r_t", r}, {"u", store::kGroupVoltage[priz - 1]}});
  }
  // priz goes into the row unchecked, which lets the failing cases store 0 or 5. The default unom2
  // reports the row at 6-20 kV.
  std::size_t group(const std::string& name, double priz, const std::string& tip, double k,
                    double otkl = 0, const std::string& unom2 = "6-20", int nom = 2) {
    return append("ptdgr", {{"nom", double(nom)}, {"name", name}, {"priz", priz}, {"tip", tip},
                            {"k", k}, {"otkl", otkl}, {"unom2", unom2}});
  }
  store::Table& ptdgr() { return input(); }
};

// The loss is px × k × 24 × (days − otkl) / 1000 with bounds 3 % either side. Ten days off in June
// give 1.5 × 2 × 24 × 20 / 1000 = 1.44, and 1.3968 and 1.4832 are stored as 1.40 and 1.48. Unlike
// the reactor blocks, the spread does not narrow as k grows.
TEST_F(PtdgrTest, NoLoadLossOverTheDaysInService) {
  const struct {
    const char* what;
    int tper, y;
    double k, otkl;
    double dw, dwmn, dwmx;
  } cases[] = {
      // 1.5 × 2 × 24 × 30 / 1000 = 2.16, ROUND(2.16 × 0.97, 2) and ROUND(2.16 × 1.03, 2).
      {"June", 6, 2015, 2, 0, 2.16, 2.10, 2.22},
      {"leap year: 366 days", 13, 2016, 1, 0, 13.176, 12.78, 13.57},
      {"a common year: 365 days", 13, 2015, 1, 0, 13.14, 12.75, 13.53},
      {"February of a leap year", 2, 2016, 1, 0, 1.044, 1.01, 1.08},
      {"10 days off", 6, 2015, 2, 10, 1.44, 1.40, 1.48},
      {"off the whole period", 6, 2015, 2, 30, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    period(c.tper, c.y);
    const std::size_t rec = group("ПС Лесная", 1, "ТМ-1.5", c.k, c.otkl);
    ui.calls.clear();
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_NEAR(ptdgr().number(rec, "dw"), c.dw, 1e-9);
    EXPECT_DOUBLE_EQ(ptdgr().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(ptdgr().number(rec, "dwmx"), c.dwmx);
    // The calculation fills unom from the group: priz 1 gives 6.
    EXPECT_EQ(ptdgr().number(rec, "unom"), 6);
    EXPECT_EQ(ptdgr().number(rec, "nmec"), c.tper);
    EXPECT_EQ(ptdgr().number(rec, "ngod"), c.y);
    // The block's bounds: ROUND(dw, 2) ∓ (dwmx − dwmn) / 2.
    const double S = store::round(c.dw, 2);
    // The total starts from the rounded loss, so the bound need not equal the row's. For the year
    // 2016, 13.176 enters as 13.18, and taking off half of the width 0.79 gives 12.785 before
    // rounding, against the row's 12.78.
    EXPECT_NEAR(mainValue(2, "ptdgrmn"), store::round(S - (c.dwmx - c.dwmn) / 2, 2), 1e-9);
    EXPECT_NEAR(mainValue(2, "ptdgrmx"), store::round(S + (c.dwmx - c.dwmn) / 2, 2), 1e-9);
    EXPECT_NEAR(dwu(2, "ptdgr6"), S, 1e-9);
    EXPECT_TRUE(ui.calls.empty());  // otkl = kol_day: no message
  }
}

// 31 days off in June would leave −1 day in service and a loss of 1.5 × 2 × 24 × (−1) / 1000 =
// −0.072. The row counts as zero days instead, the warning quotes its number, and the run still
// ends as Done.
TEST_F(PtdgrTest, OutageBeyondThePeriodWarnsAndCountsNoDays) {
  const std::size_t over = group("ПС 1", 1, "ТМ-1.5", 2, 31);
  const std::size_t next = group("ПС 2", 1, "ТМ-1.5", 2, 0);
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, outageBeyondPeriodMessage(1));
  EXPECT_EQ(ui.calls[0].icon, Icon::Warning);
  EXPECT_EQ(ptdgr().number(over, "dw"), 0);  // never a negative loss
  EXPECT_EQ(ptdgr().number(over, "dwmn"), 0);
  EXPECT_NEAR(ptdgr().number(next, "dw"), 2.16, 1e-9);  // the calculation went on
  // Only the second row adds to the total: 2.16 + 0.12 / 2 = 2.22.
  EXPECT_DOUBLE_EQ(mainValue(2, "ptdgrmx"), 2.22);
}

// Losses are rounded to two decimals before they are summed, 2.16 + 0.33 + 0.71 = 3.20. Summing
// first would give 3.2076 and so 3.21.
TEST_F(PtdgrTest, TotalsLevelsAndTheOtherGroupsOfTheCatalogue) {
  group("ПС 1", 1, "ТМ-1.5", 2, 0, "6-20");
  group("ПС 2", 4, "ТМ-35", 1, 0, "35");
  group("ПС 3", 2, " ТМ-10 ", 3, 0, "");  // empty unom2: 110 kV; the type trimmed
  group("ПС чужая", 1, "ТМ-1.5", 5, 0, "35", 1);
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  // 2.16; 0.465 × 24 × 30 / 1000 = 0.3348; 0.33 × 3 × 720 / 1000 = 0.7128.
  EXPECT_NEAR(dwu(2, "ptdgr6"), 2.16, 1e-9);
  EXPECT_NEAR(dwu(2, "ptdgr35"), 0.33, 1e-9);
  EXPECT_NEAR(dwu(2, "ptdgr110"), 0.71, 1e-9);
  EXPECT_NEAR(s.state().sdw, 3.20, 1e-9);
  // skk adds up k, 2 + 1 + 3, so it counts transformers and not rows; the five of enterprise 1
  // stay out.
  EXPECT_EQ(s.state().block_values.at("skk"), 6);
  const auto rows = rowsOf("ptdgr", 2);
  EXPECT_EQ(ptdgr().number(rows[1], "unom"), 35);
  // This row is reported at 110 kV, but its own voltage is 10 from group 2: unom comes from priz
  // and has no bearing on the level.
  EXPECT_EQ(ptdgr().number(rows[2], "unom"), 10);
}

// A type is looked up only inside the group of its row. ТМ-10 exists in group 2, so a row of group
// 1 is refused and the message names that row's 6 кВ.
TEST_F(PtdgrTest, RowsTheCalculationStopsAt) {
  const std::string e = "Задайте Uном и тип тр-ра в";
  const struct {
    const char* what;
    double priz;
    const char* tip;
    double k, otkl;
    std::string message;
  } cases[] = {
      {"no group", 0, "ТМ-1.5", 1, 0, e + "         2 строке"},
      {"group 5 is not the block's", 5, "ТМ-1.5", 1, 0, e + "         2 строке"},
      {"no type", 1, "  ", 1, 0, e + "         2 строке"},
      {"a type only in another group", 1, "ТМ-10", 1, 0,
       "Тип тр-ра ТМ-10 отсутствует в справочнике трансформаторов (6кВ)\n\r в         2 строке"},
      {"a type gone from the catalogue", 2, "ТМ-100", 1, 0,
       "Тип тр-ра ТМ-100 отсутствует в справочнике трансформаторов (10кВ)\n\r в         2 строке"},
      {"a negative count", 1, "ТМ-1.5", -1, 0, "Проверьте исходные данные в          2 строке"},
      {"negative outage days", 1, "ТМ-1.5", 1, -3, "Проверьте исходные данные в          2 строке"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    const std::size_t first = group("ПС 1", 1, "ТМ-1.5", 2);
    group("ПС 2", c.priz, c.tip, c.k, c.otkl);
    activateBlock(s, def);
    presetResults("ptdgr");
    const auto before = storedResults();
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));
    EXPECT_EQ(storedResults(), before);
    EXPECT_NEAR(ptdgr().number(first, "dw"), 2.16, 1e-9);  // the row before keeps its result
    // presetResults runs again in the next pass, so the dw_u records of this one are removed
    // first.
    for (std::size_t rec : table("dw_u").select()) table("dw_u").markDeleted(rec);
  }
}

// Both types stand in the catalogue under the group the row names, so the lookup succeeds and the
// stop comes from their parameters. The message has to name the type, because the value to correct
// is in the catalogue and not in the row.
TEST_F(PtdgrTest, ACatalogueTypeWithoutUsableParametersStops) {
  type("Пустой", 0.5, 1, 0);     // no power
  type("Минус", -0.5, 3, 100);   // negative losses
  for (const auto& [priz, tip] : {std::pair{1.0, "Пустой"}, std::pair{3.0, "Минус"}}) {
    SCOPED_TRACE(tip);
    clearRows();
    group("ПС 1", priz, tip, 1);
    activateBlock(s, def);
    ui.calls.clear();
    EXPECT_EQ(compute(), CalcOutcome::Stopped);
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_NE(ui.calls[0].text.find(std::string("у типа ") + tip), std::string::npos) << ui.calls[0].text;
  }
}

// Grid columns are addressed by position: 2 is the group, 3 the type, 5 the outage days, so a
// column inserted before them breaks this test. A new group has to clear the type, since the old
// one would fail the lookup there: ТМ-10 is not in group 4.
TEST_F(PtdgrTest, TheGridOffersEachRowTheTypesOfItsOwnGroupAndANewGroupEmptiesTheType) {
  const std::size_t a = group("ПС 1", 1, "ТМ-1.5", 1);
  const std::size_t b = group("ПС 2", 2, "ТМ-10", 1);
  activateBlock(s, def);
  const GridColumn& tipColumn = def.columns[3];
  ASSERT_TRUE(tipColumn.rowItems);
  EXPECT_EQ(tipColumn.rowItems(s, a), std::vector<std::string>{"ТМ-1.5"});
  EXPECT_EQ(tipColumn.rowItems(s, b), std::vector<std::string>{"ТМ-10"});

  BlockTableModel model(s, def);
  model.reload();
  // The edit passes the text the user sees, "35 кВ", and the table receives group number 4.
  // rowOf() translates the record number into the row of the grid.
  ASSERT_TRUE(model.setData(model.index(model.rowOf(b), 2), QStringLiteral("35 кВ"), Qt::EditRole));
  EXPECT_EQ(ptdgr().number(b, "priz"), 4);
  EXPECT_EQ(ptdgr().text(b, "tip"), "");
  EXPECT_EQ(tipColumn.rowItems(s, b), std::vector<std::string>{"ТМ-35"});
  EXPECT_EQ(ptdgr().text(a, "tip"), "ТМ-1.5");  // the other row keeps its type

  // Outage days beyond the period: a warning, the value stays.
  ui.calls.clear();
  // Since 40 stays in the field although June has 30 days, compute() meets the excess again and
  // must deal with it itself.
  ASSERT_TRUE(model.setData(model.index(model.rowOf(a), 5), QStringLiteral("40"), Qt::EditRole));
  EXPECT_EQ(ptdgr().number(a, "otkl"), 40);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].icon, Icon::Warning);
}

// sr sums the stored losses without rounding them to two decimals, giving 2.997, while the levels
// hold two: 0.837 becomes 0.84. kol is the sum of k, 2 + 3.
TEST_F(PtdgrTest, ArchiveCountsTheTransformersAndLoadingBringsTheRowsBack) {
  group("ПС 1", 1, "ТМ-1.5", 2, 0, "6-20");
  group("ПС 2", 4, "ТМ-35", 3, 5, "35");
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 12);
  EXPECT_EQ(sum.number(0, "kol"), 5);
  // 2.16 + 0.465 × 3 × 24 × 25 / 1000 = 2.16 + 0.837.
  EXPECT_NEAR(sum.number(0, "sr"), 2.997, 1e-9);
  EXPECT_DOUBLE_EQ(sum.number(0, "u6"), 2.16);
  EXPECT_DOUBLE_EQ(sum.number(0, "u35"), 0.84);
  store::Table& arx = table("arx_ptdgr");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  // The field called name in the input table is names in the archive, so loading has to map it
  // back.
  EXPECT_EQ(arx.text(archived[1], "names"), "ПС 2");
  EXPECT_EQ(arx.text(archived[1], "tip"), "ТМ-35");
  EXPECT_EQ(arx.number(archived[1], "priz"), 4);
  EXPECT_EQ(arx.number(archived[1], "k"), 3);
  EXPECT_EQ(arx.number(archived[1], "otkl"), 5);
  EXPECT_EQ(arx.number(archived[1], "unom"), 35);

  // With July set, the loaded rows take nmec 7 and not the archived 6; their dw is 0 until they
  // are computed again.
  period(7, 2015);
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 6, 2015), LoadOutcome::Loaded);
  const auto back = rowsOf("ptdgr", 2);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(ptdgr().text(back[1], "name"), "ПС 2");
  EXPECT_EQ(ptdgr().text(back[1], "tip"), "ТМ-35");
  EXPECT_EQ(ptdgr().number(back[1], "priz"), 4);
  EXPECT_EQ(ptdgr().number(back[1], "otkl"), 5);
  EXPECT_EQ(ptdgr().number(back[1], "dw"), 0);
  EXPECT_EQ(ptdgr().number(back[1], "nmec"), 7);
}

// The bounds of the total combine the row widths 0.12 and 0.02 as a root of squares: √0.0148 / 2 =
// 0.0608, and 2.49 ∓ 0.0608 gives 2.43 and 2.55. Plain sums of the row bounds would be 2.42 and
// 2.56.
TEST_F(PtdgrTest, ReportAndSheetSix) {
  group("ПС Лесная", 1, "ТМ-1.5", 2, 0, "6-20");
  group("ПС Озерная", 4, "ТМ-35", 1, 0, "35");
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  ASSERT_GE(rows.size(), 7u);
  // Four heading rows come first, so the data begins at index 4 and the total follows the last
  // transformer.
  EXPECT_EQ(rows[4], "1|ПС Лесная|ТМ-1.5|6|2|0,0|6-20|2,10|2,16|2,22");
  EXPECT_EQ(rows[5], "2|ПС Озерная|ТМ-35|35|1|0,0|35|0,32|0,33|0,34");
  EXPECT_EQ(rows[6], "Итого|||3|||2,43|2,49|2,55");

  EXPECT_EQ(s.state().chk10, 1);
  const auto book = dir / "Velt-sostav_6.2015.xls";
  ASSERT_TRUE(std::filesystem::exists(book));
  const test::XlsCells c = test::readWorkbook(book);
  const auto v = [&](int row, int col) { return test::xlsValue(c, 6, row, col); };
  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(3, 3), "text 'июнь'");
  test::expectSheetRows(c, 6, 6,
                        {{"number 1", "text ' ПС Лесная'", "text 'ТМ-1.5'", "number 6", "number 2",
                          "number 0", "text '6-20 кВ'", "number 2.1", "number 2.16", "number 2.22"},
                         {"number 2", "text ' ПС Озерная'", "text 'ТМ-35'", "number 35", "number 1",
                          "number 0", "text '35 кВ'", "number 0.32", "number 0.33", "number 0.34"}});
  EXPECT_EQ(v(8, 2), "text 'Итого'");
  EXPECT_EQ(test::xlsBold(c, 6, 8, 9), "1");
  EXPECT_EQ(v(8, 9), "number 2.49");
  EXPECT_EQ(v(9, 1), "text 'В том числе потери, отнесенные к уровню:'");
  EXPECT_EQ(v(9, 6), "text '6-20 кВ'");
  EXPECT_EQ(v(9, 9), "number 2.16");
  EXPECT_EQ(v(10, 9), "number 0.33");
}

}  // namespace
}  // namespace velt
