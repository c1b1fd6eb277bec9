// Block 10, leakage over insulators: the voltages matched over their whole text, the two
// formulas (the monthly share of the annual loss, or the weather shares), the row checks, the
// results in main and dw_u, "Вставить во все строки", the archive, the report and sheet 8.
#include "blocks/lines/ptuvl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "blocks/block_common.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// Voltages that begin alike must not be mixed up: "6", "60" and "600" give 0.31, 1.34 and no
// voltage. Other spellings of a number, such as "06" or "6,0", are refused too, since texts are
// compared and not values; blanks around the text are ignored.
TEST(LeakageVoltage, MatchedOverTheWholeText) {
  const struct {
    const char* unom;
    const char* line;  // nullptr: no voltage
    double zone4;
  } cases[] = {
      {"6", "6", 0.31},     {"60", "60", 1.34},  {"15", "15", 0.75},  {"154", "154", 1.93},
      {" 60 ", "60", 1.34}, {"750", "750", 7.13}, {"10", "10", 0.51},
      {"600", nullptr, 0},  {"1150", nullptr, 0}, {"", nullptr, 0},    {"6 кВ", nullptr, 0},
      {"6,0", nullptr, 0},  {"06", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.unom + "'");
    const LeakageVoltage* v = leakageVoltage(c.unom);
    if (!c.line) {
      EXPECT_EQ(v, nullptr);
      // A refused text gives a null pointer, so there are no fields to check and the case ends
      // here.
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->unom, c.line);
    // Zones are numbered from 1 and the array from 0, hence the − 1. The calculation uses this
    // zone and writes its number, 4, to tip.
    EXPECT_DOUBLE_EQ(v->zones[kLeakageZone - 1], c.zone4);
  }
  // A voltage with no level of its own is booked to the next lower one: 60 kV to 35, 154 to 110,
  // 330 to 220.
  EXPECT_EQ(leakageVoltage("60")->level, L35);
  EXPECT_EQ(leakageVoltage("154")->level, L110);
  EXPECT_EQ(leakageVoltage("330")->level, L220);
  EXPECT_DOUBLE_EQ(leakageVoltage("60")->fair, 0.044);
}

class PtuvlTest : public test::SingleBlockFixture {
 protected:
  PtuvlTest() : SingleBlockFixture(ptuvlBlock()) {}

  // k is the length, td and ts are the percentages of wet weather and fog, and otkl is the days of
  // outage. Leaving td and ts at 0 selects the formula by monthly share.
  std::size_t lines(const std::string& names, const std::string& unom, double k, double td = 0,
                    double ts = 0, double otkl = 0, int nom = 2) {
    return append("ptuvl", {{"nom", double(nom)}, {"names", names}, {"unom", unom}, {"k", k},
                            {"td", td}, {"ts", ts}, {"otkl", otkl}});
  }
  // Sets one month's percentage of the annual loss in the first record of popr. p13, which the
  // year uses, is left as it is.
  void share(int month, double p) { table("popr").set(0, "p" + std::to_string(month), p); }
  store::Table& ptuvl() { return input(); }
};

// With td and ts both 0 the annual loss is multiplied by the month's percentage; otherwise fair
// weather gets the remaining 100 − td − ts percent, and the loss follows from the hours. Under
// either formula days of outage reduce it in proportion, as 21 / 31 for 10 days in May. The bounds
// lie at dw × (1 ∓ 2d / 100) with d = 5 + 40 / √k: for k = 100, d = 9 and 4.2483 gives 3.48 and
// 5.01.
TEST_F(PtuvlTest, OneRowByTheMonthlyShareOrByTheWeather) {
  const struct {
    const char* what;
    int tper, y;
    const char* unom;
    double k, td, ts, otkl;
    double dw, dwmn, dwmx;
    const char* level;
  } cases[] = {
      // 0.51 × 100 × 8.33 × 0.01; d = 5 + 40 / 10 = 9.
      {"share", 5, 2015, "10", 100, 0, 0, 0, 4.2483, 3.48, 5.01, "6"},
      // 0.01 × 100 × (0.017 × 85 + 0.153 × 10 + 0.255 × 5) × 31 × 24 / 1000.
      {"weather", 5, 2015, "10", 100, 10, 5, 0, 3.162, 2.59, 3.73, "6"},
      {"60 kV", 5, 2015, "60", 100, 0, 0, 0, 1.34 * 100 * 0.0833, 9.15, 13.17, "35"},
      {"154 kV", 5, 2015, "154", 100, 0, 0, 0, 1.93 * 100 * 0.0833, 13.18, 18.97, "110"},
      {"outage", 5, 2015, "10", 100, 0, 0, 10, 4.2483 * 21 / 31, 2.36, 3.40, "6"},
      {"outage all month", 5, 2015, "10", 100, 10, 5, 31, 0, 0, 0, "6"},
      // The year takes p13 (100 for a valid table) and, with weather, its 366 days.
      {"leap year share", 13, 2016, "10", 100, 0, 0, 0, 51, 41.82, 60.18, "6"},
      {"leap year weather", 13, 2016, "10", 100, 10, 5, 0, 4.25 * 366 * 24 / 1000, 30.61, 44.05, "6"},
      // d = 5 + 40 / 2 = 25: half the loss either side.
      {"short line", 5, 2015, "500", 4, 0, 0, 0, 4.75 * 4 * 0.0833, 0.79, 2.37, "500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    period(c.tper, c.y);
    // Of these cases, the May ones without weather depend on this value. The weather cases do not
    // read a share at all, and the yearly one takes p13, so its loss is the full 0.51 × 100 = 51.
    share(5, 8.33);
    const std::size_t rec = lines("ВЛ 1", c.unom, c.k, c.td, c.ts, c.otkl);
    // Emptied here so that the check below sees just the messages of the calculation.
    ui.calls.clear();
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_NEAR(ptuvl().number(rec, "dw"), c.dw, 5e-5);  // dw keeps four decimals
    EXPECT_DOUBLE_EQ(ptuvl().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(ptuvl().number(rec, "dwmx"), c.dwmx);
    // The calculation writes the zone to the row; the test does not enter it.
    EXPECT_EQ(ptuvl().number(rec, "tip"), 4);
    EXPECT_EQ(ptuvl().number(rec, "nmec"), c.tper);
    EXPECT_EQ(ptuvl().number(rec, "ngod"), c.y);
    // One row: ROUND(dw, 2) ∓ half the width of its bounds.
    const double half = (c.dwmx - c.dwmn) / 2;
    // The tolerance is half a unit of the second decimal, because a bound can fall exactly between
    // two stored values: 4.25 − 0.765 = 3.485 may be kept as 3.48 or 3.49. The 1e-9 absorbs the
    // binary rounding error.
    EXPECT_NEAR(mainValue(2, "ptuvlmn"), store::round(c.dw, 2) - half, 0.005 + 1e-9);
    EXPECT_NEAR(mainValue(2, "ptuvlmx"), store::round(c.dw, 2) + half, 0.005 + 1e-9);
    // The other four levels must be 0, so a loss booked to a wrong level as well as the right one
    // is caught.
    for (const char* code : {"6", "35", "110", "220", "500"})
      EXPECT_NEAR(dwu(2, std::string("ptuvl") + code), std::string(code) == c.level ? store::round(c.dw, 2) : 0,
                  1e-9)
          << code;
  }
}

// Rows are rounded to two decimals before they are added: 4.25 + 2.13 + 16.08 = 22.46, while the
// sum of the unrounded losses, 22.4539, would round to 22.45.
TEST_F(PtuvlTest, RowsOfSeveralLevelsGiveTheTotalsAndTheLength) {
  share(5, 8.33);
  lines("ВЛ 10 кВ", "10", 100);
  // A row of enterprise 1 placed between those of enterprise 2. Its 50 must be missing from the
  // length, 100 + 25.5 + 100 = 225.5, and its loss from level 110.
  lines("Чужая", "110", 50, 0, 0, 0, 1);
  lines("ВЛ 60 кВ", "60", 25.5, 10, 5);
  lines("ВЛ 154 кВ", "154", 100);
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  const RunState& st = s.state();
  // 4.2483 + ROUND(0.01 × 25.5 × (0.044 × 85 + 0.408 × 10 + 0.68 × 5) × 744 / 1000, 2) + 16.0769.
  const double w60 = 0.01 * 25.5 * (0.044 * 85 + 0.408 * 10 + 0.68 * 5) * 744 / 1000;
  EXPECT_NEAR(st.sdw, 4.25 + store::round(w60, 2) + 16.08, 1e-9);
  EXPECT_DOUBLE_EQ(st.block_values.at("sk"), 225.5);
  // The 60 kV row goes to level 35, as the voltage table says, and is the sole row there.
  EXPECT_NEAR(dwu(2, "ptuvl35"), store::round(w60, 2), 1e-9);
  EXPECT_NEAR(dwu(2, "ptuvl110"), 16.08, 1e-9);
  EXPECT_NEAR(dwu(2, "ptuvl6"), 4.25, 1e-9);
  const auto other = rowsOf("ptuvl", 1);
  EXPECT_EQ(ptuvl().number(other[0], "dw"), 0);  // the other enterprise's row is not computed
}

// The first bad row ends the run: rows 1 and 2 keep their results, row 3 is unchanged, and row 4,
// though valid, is not reached. The totals stored earlier remain, so they are not mixed with a sum
// over half the rows.
TEST_F(PtuvlTest, AFailingRowStopsTheCalculationThere) {
  presetResults("ptuvl");
  const struct {
    const char* what;
    const char* unom;
    double k, td, ts, otkl;
  } cases[] = {
      {"no voltage", "", 10, 0, 0, 0},
      {"blank voltage", "   ", 10, 0, 0, 0},
      {"no length", "110", 0, 0, 0, 0},
      // Inputs no period can have: refused in place of a negative or inflated loss.
      {"a voltage outside the list", "1150", 10, 0, 0, 0},
      {"a voltage with its unit", "6 кВ", 10, 0, 0, 0},
      {"negative length", "110", -10, 0, 0, 0},
      {"negative outage", "110", 10, 0, 0, -1},
      {"outage over the month", "110", 10, 0, 0, 32},
      {"negative wet share", "110", 10, -5, 10, 0},
      {"negative fog share", "110", 10, 10, -5, 0},
      {"shares over 100", "110", 10, 60, 50, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    const std::size_t first = lines("ВЛ 1", "10", 100);
    // Wet weather and fog make exactly 100 % and the outage is the whole of May, so this row fixes
    // the limits as permitted. Its loss is 0, and nmec shows that it was computed.
    const std::size_t second = lines("ВЛ 2", "35", 10, 50, 50, 31);  // at the limits: computed
    const std::size_t failing = lines("ВЛ 3", c.unom, c.k, c.td, c.ts, c.otkl);
    const std::size_t fourth = lines("ВЛ 4", "10", 100);
    activateBlock(s, def);
    // Taken after activateBlock, so that only changes made by the calculation show up in the
    // comparison.
    const auto before = test::imageOf(ptuvl());
    const auto resultsBefore = storedResults();

    // The wrapper ends the test if the helper fails fatally; without it the lines below would go
    // on to judge a run that had not stopped as expected.
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(test::rowCheckText(3)));

    EXPECT_EQ(ptuvl().number(first, "nmec"), 5);
    EXPECT_EQ(ptuvl().number(first, "tip"), 4);
    EXPECT_EQ(ptuvl().number(second, "nmec"), 5);
    const auto after = test::imageOf(ptuvl());
    EXPECT_EQ(after[failing], before[failing]);
    // A calculation that skipped the bad row and went on would have changed this one.
    EXPECT_EQ(after[fourth], before[fourth]);
    EXPECT_EQ(storedResults(), resultsBefore);
  }
}

TEST_F(PtuvlTest, InsertIntoAllRowsWritesTheWeatherOfTheEnterprise) {
  lines("ВЛ 1", "10", 100, 3, 4);
  lines("ВЛ 2", "35", 10);
  const std::size_t other = lines("Чужая", "110", 50, 0, 0, 0, 1);
  activateBlock(s, def);
  // The dialog starts from the values of the first row, 3 and 4, and not from those of the second,
  // which has 0 in both. The order is td, then ts, and fillAllRows takes its values in the same
  // order.
  const auto start = fillAllDefaults(s, def);
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0], store::Value{3.0});
  EXPECT_EQ(start[1], store::Value{4.0});

  fillAllRows(s, def, {store::Value{12.5}, store::Value{2.0}});
  for (std::size_t rec : rowsOf("ptuvl", 2)) {
    EXPECT_DOUBLE_EQ(ptuvl().number(rec, "td"), 12.5);
    EXPECT_DOUBLE_EQ(ptuvl().number(rec, "ts"), 2);
  }
  // Filling all rows stops at the current enterprise; the row of enterprise 1 keeps its 0.
  EXPECT_EQ(ptuvl().number(other, "td"), 0);

  // A value the field cannot hold changes no row.
  const auto before = test::imageOf(ptuvl());
  // 5.0 would fit td, and it is the second value that does not fit ts. The unchanged table shows
  // that td was not written first, so a refused fill leaves no row half changed.
  EXPECT_THROW(fillAllRows(s, def, {store::Value{5.0}, store::Value{123456.0}}), store::StoreError);
  EXPECT_EQ(test::imageOf(ptuvl()), before);
}

// The limit is the length of the period and belongs to the permitted values: 31 passes in May and
// is warned about in June, 366 passes in 2016 but not in 2015. Other fields give no warning,
// however large the number, as k = 500 shows.
TEST_F(PtuvlTest, OutageDaysOverThePeriodAreWarnedAbout) {
  // Fatal on purpose: the loop calls editWarning, which must be set for that.
  ASSERT_TRUE(def.editWarning);
  const struct {
    int tper, y;
    const char* field;
    double value;
    bool warned;
  } cases[] = {
      {5, 2015, "otkl", 31, false}, {5, 2015, "otkl", 31.5, true}, {6, 2015, "otkl", 31, true},
      {2, 2016, "otkl", 29, false}, {2, 2016, "otkl", 30, true},   {13, 2016, "otkl", 366, false},
      {13, 2015, "otkl", 366, true}, {5, 2015, "k", 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tper) + " " + c.field + "=" + std::to_string(c.value));
    period(c.tper, c.y);
    const auto w = def.editWarning(s, c.field, store::Value{c.value});
    EXPECT_EQ(w.has_value(), c.warned);
    // EXPECT_EQ above does not end the test, so an empty optional can still reach this point and
    // must not be dereferenced.
    if (w) {
      EXPECT_EQ(*w, std::string(kOutageWarning));
    }
  }
}

TEST_F(PtuvlTest, ArchiveCarriesTheWeatherAndTheLength) {
  share(5, 8.33);
  lines("ВЛ 10 кВ", "10", 100, 0, 0, 2);
  lines("ВЛ 60 кВ", "60", 25.5, 10, 5, 1.5);
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);

  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 10);
  // For this block kol holds the total length, 100 + 25.5, and not a number of lines.
  EXPECT_DOUBLE_EQ(sum.number(0, "kol"), 125.5);
  EXPECT_EQ(sum.number(0, "sn"), 0);
  const auto rows = rowsOf("ptuvl", 2);
  // The row losses are added with all their stored decimals, while mn is taken from main as it
  // stands there.
  EXPECT_NEAR(sum.number(0, "sr"), ptuvl().number(rows[0], "dw") + ptuvl().number(rows[1], "dw"), 1e-9);
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), mainValue(2, "ptuvlmn"));
  EXPECT_NEAR(sum.number(0, "u35"), dwu(2, "ptuvl35"), 1e-9);
  EXPECT_NEAR(sum.number(0, "u6mx"), dwu(2, "ptuvl6mx"), 0.005 + 1e-9);  // to arx_sum's 2 decimals

  store::Table& arx = table("arx_ptuvl");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(arx.text(archived[1], "unom"), "60");
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "k"), 25.5);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "td"), 10);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "ts"), 5);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "otkl"), 1.5);
  EXPECT_EQ(arx.number(archived[1], "tip"), 0);  // the zone stays with the rows
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "dw"), ptuvl().number(rows[1], "dw"));

  ui.answers = {Answer::Ok};
  // The period is the one already set, and still the results are not restored: inputs come back,
  // and dw is 0 until the rows are calculated again.
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("ptuvl", 2);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(ptuvl().text(loaded[1], "unom"), "60");
  EXPECT_DOUBLE_EQ(ptuvl().number(loaded[1], "td"), 10);
  EXPECT_DOUBLE_EQ(ptuvl().number(loaded[1], "ts"), 5);
  EXPECT_DOUBLE_EQ(ptuvl().number(loaded[1], "otkl"), 1.5);
  EXPECT_DOUBLE_EQ(ptuvl().number(loaded[1], "k"), 25.5);
  EXPECT_EQ(ptuvl().number(loaded[1], "dw"), 0);
}

TEST_F(PtuvlTest, ReportAndSheetEight) {
  share(5, 8.33);
  // The leading blank is deliberate. The report drops it and the sheet shows one blank before
  // either name, so both spellings look alike in the output.
  lines(" ВЛ Южная", "10", 100);
  lines("ВЛ Северная", "154", 100, 10, 5, 1);
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk14, 1);
  // 0.01 × 100 × (0.063 × 85 + 0.587 × 10 + 0.978 × 5) × 30 × 24 / 1000 = 11.6028.
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_ptuvl");
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  const std::vector<std::string> body(rows.begin() + 4, rows.end());
  // A level's bounds are worked out anew from its rounded loss and the width, not copied from the
  // row. For 10 kV the width 1.53 around 4.25 gives 3.485 and 5.015, printed as 3,49 and 5,02,
  // although the row itself says 3,48 and 5,01.
  const std::vector<std::string> expected = {
      "1|ВЛ Южная|10|100,0|0,0|0,0|0,0|3,48|4,25|5,01",
      "2|ВЛ Северная|154|100,0|10,0|5,0|1,0|9,51|11,60|13,69",
      "Итого||200,0||||13,62|15,85|18,08",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|3,49|4,25|5,02",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|9,51|11,60|13,69",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|0,00|0,00|0,00",
  };
  EXPECT_EQ(body, expected) << ui.reports[0].html;

  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto v = [&](int row, int col) { return test::xlsValue(c, 8, row, col); };
  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(3, 3), "text 'май'");
  // Compared by its beginning, since the date after it is that of the run.
  EXPECT_EQ(v(3, 8).rfind("text 'Дата расчета ", 0), 0u) << v(3, 8);
  // Rows 6 and 7 of sheet 8 hold the two lines, which puts the total on row 8 and the five levels
  // on rows 9 to 13.
  test::expectSheetRows(c, 8, 6,
                        {{"number 1", "text ' ВЛ Южная'", "text '10'", "number 100", "number 0", "number 0",
                          "number 0", "number 3.48", "number 4.25", "number 5.01"},
                         {"number 2", "text ' ВЛ Северная'", "text '154'", "number 100", "number 10",
                          "number 5", "number 1", "number 9.51", "number 11.6", "number 13.69"}});
  // Both data rows are looked at, because formatting that reached just the first one would
  // otherwise go unnoticed.
  for (int row = 6; row <= 7; ++row) {
    EXPECT_EQ(test::xlsEdge(c, 8, row, 2, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 8, row, 8, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 8, row, 10, 4), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 8, row, 5, 3), "1") << row;
  }
  EXPECT_EQ(v(8, 2), "text 'Итого'");
  EXPECT_EQ(test::xlsBold(c, 8, 8, 9), "1");
  // 15.85 ∓ √(1.53² + 4.18²) / 2, as main stores it.
  EXPECT_EQ(v(8, 8), "number 13.62");
  EXPECT_EQ(v(8, 9), "number 15.85");
  EXPECT_EQ(v(8, 10), "number 18.08");
  EXPECT_EQ(v(9, 1), "text 'В том числе потери, отнесенные к уровню:'");
  const char* labels[] = {"6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ", "500-750 кВ"};
  // The label of the first level is on row 9 together with the section heading, in column 6
  // instead of column 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v(9 + i, 6), std::string("text '") + labels[i] + "'");
  EXPECT_EQ(v(9, 9), "number 4.25");
  EXPECT_EQ(v(11, 8), "number 9.51");
  EXPECT_EQ(v(11, 10), "number 13.69");
  EXPECT_EQ(v(13, 9), "number 0");
}

}  // namespace
}  // namespace velt
