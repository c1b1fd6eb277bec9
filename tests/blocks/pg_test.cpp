// Block 14, ice melting: the table of arrangements and walls (its "20" column as approved), a
// given W taken with no spread, the share of the period, the wall check and the row checks, the
// archive, the report and sheet 9.
#include "blocks/lines/pg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// Both keys must match a table entry. A known arrangement with wall "40" gives no value, nor does
// the known wall "20" with arrangement "1x400", and no neighbouring figure is substituted. The
// figures of one arrangement need not rise with the wall: 1x70 has 0.034, 0.064 and 0.045 for
// walls 15, 20 and 25.
TEST(IceSpecificConsumption, ArrangementAndWallMatchedAsTyped) {
  const struct {
    const char *unom, *tip;
    // An empty value means that the lookup must find nothing, which is kept apart from a
    // consumption of zero.
    std::optional<double> dp;
  } cases[] = {
      {"4x600", "20", 0.36},      {"8x300", "более 35", 0.882}, {"1x35", "5", 0.016},
      // The "20" column of three small arrangements repeats larger ones: kept as approved.
      {"1x70", "20", 0.064},      {"1x50", "20", 0.054},       {"1x35", "20", 0.044},
      {"1x70", "15", 0.034},      {"1x70", "25", 0.045},
      {" 3x500 ", "35      ", 0.364},  // the arrangement trimmed, the wall's padding not counted
      {"3x500", " 35", std::nullopt},  // a leading blank is part of the wall
      {"4x600", "40", std::nullopt},    {"4x600", "", std::nullopt},
      {"1x400", "20", std::nullopt},    {"4х600", "20", std::nullopt},  // a Cyrillic х
      {"", "20", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.unom) + " / '" + c.tip + "'");
    // Exact comparison works because the figure is expected back as tabulated, with no arithmetic
    // on it. An empty optional equals only another empty one.
    EXPECT_EQ(iceSpecificConsumption(c.unom, c.tip), c.dp);
  }
  EXPECT_TRUE(iceWallKnown("более 35"));
  EXPECT_FALSE(iceWallKnown("более35"));
  // The run of blanks before the row number belongs to the message, so the text has to match blank
  // for blank.
  EXPECT_EQ(missingWallMessage(3), "Задайте стенку гололеда в          3 строке");
}

class PgTest : public test::SingleBlockFixture {
 protected:
  PgTest() : SingleBlockFixture(pgBlock()) {}

  // Appends one row and returns its record index, which the tests use to read results back.
  // Leaving w at 0 makes the calculation use the table, so unom, k and tip must then be filled. An
  // empty unom2 ends up on the 110 kV level.
  std::size_t lines(const std::string& names, const std::string& unom, double k,
                    const std::string& tip, double w = 0, const std::string& unom2 = "",
                    int nom = 2) {
    return append("pg", {{"nom", double(nom)}, {"names", names}, {"unom", unom}, {"k", k},
                         {"tip", tip}, {"w", w}, {"unom2", unom2}});
  }
  // The share is a percentage held in the column named after the period number: share(5, 8) sets
  // p5, and the calculation for May then takes 0.08 of the annual figure.
  void share(int month, double p) { table("popr1").set(0, "p" + std::to_string(month), p); }
  store::Table& pg() { return input(); }
};

TEST_F(PgTest, OneRowFromTheTableOrFromAGivenW) {
  const struct {
    const char* what;
    int tper;
    const char *unom, *tip;
    double k, w;
    const char* unom2;
    // For a table row the bounds are dw × (1 ∓ 2d / 100), rounded to two decimals. With k = 20, d
    // ≈ 13.94 and dw = 0.576, this gives 0.576 × 0.721 ≈ 0.42 and 0.576 × 1.279 ≈ 0.74. A longer
    // line narrows the range: k = 100 gives d = 9.
    double dw, dwmn, dwmx;
    const char* level;
  } cases[] = {
      {"W alone", 5, "", "", 0, 50, "", 50, 50, 50, "110"},
      // W keeps three decimals.
      {"W with the rest", 5, "4x600", "20", 20, 12.3456, "500", 12.346, 12.35, 12.35, "500"},
      // 0.36 × 20 × 8 × 0.01; d = 5 + 40 / √20 ≈ 13.94.
      {"table", 5, "4x600", "20", 20, 0, "", 0.576, 0.42, 0.74, "110"},
      {"the 20 column", 5, "1x70", "20", 10, 0, "6-20", 0.064 * 10 * 0.08, 0.03, 0.07, "6"},
      {"over 35", 5, "8x300", "более 35", 100, 0, "220", 0.882 * 100 * 0.08, 5.79, 8.33, "220"},
      // The year takes p13: the annual figure in full.
      {"year", 13, "4x600", "20", 20, 0, "35", 7.2, 5.19, 9.21, "35"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows of the previous case must go first, because the level results and the length total
    // checked below are sums over the rows.
    clearRows();
    period(c.tper, 2015);
    // Only p5 is set, even for the annual case, so a result of 7.2 there also shows that the May
    // share was not applied.
    share(5, 8);
    const std::size_t rec = lines("ВЛ 1", c.unom, c.k, c.tip, c.w, c.unom2);
    // Emptied just before the run so that the check below sees only what the calculation itself
    // shows the user.
    ui.calls.clear();
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_NEAR(pg().number(rec, "dw"), c.dw, 5e-5);
    EXPECT_DOUBLE_EQ(pg().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(pg().number(rec, "dwmx"), c.dwmx);
    EXPECT_EQ(pg().number(rec, "nmec"), c.tper);
    // The whole loss must land on one level and leave the others at zero. The level holds it to
    // two decimals, so a row loss of 0.576 appears as 0.58.
    for (const char* code : {"6", "35", "110", "220", "500"})
      EXPECT_NEAR(dwu(2, std::string("pg") + code), std::string(code) == c.level ? store::round(c.dw, 2) : 0,
                  1e-9)
          << code;
    EXPECT_DOUBLE_EQ(s.state().block_values.at("sk"), c.k);
  }
}

// Two rows are needed to show that summing adds no spread either: 50 + 20.5 = 70.5 is at once the
// lower and the upper bound, in the block total and on the 110 kV level.
TEST_F(PgTest, AGivenWHasNoSpread) {
  lines("ВЛ 1", "", 0, "", 50);
  lines("ВЛ 2", "", 0, "", 20.5);
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_DOUBLE_EQ(mainValue(2, "pgmn"), 70.5);
  EXPECT_DOUBLE_EQ(mainValue(2, "pgmx"), 70.5);
  EXPECT_DOUBLE_EQ(dwu(2, "pg110mn"), 70.5);
  EXPECT_DOUBLE_EQ(dwu(2, "pg110mx"), 70.5);
}

// Which message appears depends on what is wrong. An unknown or empty wall has its own text, while
// a missing or unknown arrangement and a bad length or W give the general row check. A negative
// length is refused even when W makes the length unnecessary for the loss.
TEST_F(PgTest, AFailingRowStopsTheCalculationThere) {
  presetResults("pg");
  const std::string wall = "Задайте стенку гололеда в          2 строке";
  const struct {
    const char* what;
    const char *unom, *tip;
    double k, w;
    std::string message;
  } cases[] = {
      {"no arrangement", "", "20", 10, 0, test::rowCheckText(2)},
      {"no length", "4x600", "20", 0, 0, test::rowCheckText(2)},
      {"wall typed 40", "4x600", "40", 10, 0, wall},
      {"no wall", "4x600", "", 10, 0, wall},
      {"wall after a blank", "4x600", " 20", 10, 0, wall},
      // An arrangement outside the table has no figure of its own.
      {"arrangement outside the table", "1x400", "20", 10, 0, test::rowCheckText(2)},
      {"negative length", "4x600", "20", -10, 0, test::rowCheckText(2)},
      {"negative W", "", "", 0, -5, test::rowCheckText(2)},
      {"negative length with W", "", "", -10, 5, test::rowCheckText(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    // A valid row comes first so that the test can tell a stop at row 2 from a calculation that
    // never began.
    const std::size_t first = lines("ВЛ 1", "", 0, "", 50);
    const std::size_t failing = lines("ВЛ 2", c.unom, c.k, c.tip, c.w);
    activateBlock(s, def);
    // Both snapshots are taken after activation, so a difference found later can come only from
    // the calculation.
    const auto before = test::imageOf(pg());
    const auto resultsBefore = storedResults();

    // A fatal failure inside the helper returns only from the helper, so this wrapper is needed to
    // end the test as well.
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));

    // Rows handled before the stop keep their new values; there is no rollback. The failing row
    // and the stored results stay as they were.
    EXPECT_EQ(pg().number(first, "nmec"), 5);
    EXPECT_EQ(test::imageOf(pg())[failing], before[failing]);
    EXPECT_EQ(storedResults(), resultsBefore);
  }
}

TEST_F(PgTest, ArchiveCarriesWAndTheReportingVoltage) {
  share(5, 8);
  lines("ВЛ 1", "4x600", 20, "20", 0, "220");
  lines("ВЛ 2", "", 3.5, "", 50, "35");
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);

  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 14);
  EXPECT_DOUBLE_EQ(sum.number(0, "kol"), 23.5);
  EXPECT_EQ(sum.number(0, "sn"), 0);
  // The archive total adds the row losses before rounding to two decimals, 0.576 + 50, whereas the
  // 220 kV column holds the rounded 0.58.
  EXPECT_NEAR(sum.number(0, "sr"), 50.576, 5e-5);
  EXPECT_DOUBLE_EQ(sum.number(0, "u35"), 50);
  EXPECT_DOUBLE_EQ(sum.number(0, "u220"), 0.58);

  store::Table& arx = table("arx_pg");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(arx.text(archived[0], "tip"), "20");
  EXPECT_EQ(arx.text(archived[0], "unom"), "4x600");
  EXPECT_EQ(arx.text(archived[0], "unom2"), "220");
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "w"), 50);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "k"), 3.5);

  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("pg", 2);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(pg().text(loaded[0], "tip"), "20");
  EXPECT_EQ(pg().text(loaded[0], "unom"), "4x600");
  EXPECT_EQ(pg().text(loaded[0], "unom2"), "220");
  EXPECT_DOUBLE_EQ(pg().number(loaded[1], "w"), 50);
  // Loading restores the inputs but not the loss, so the block has to be calculated again
  // afterwards.
  EXPECT_EQ(pg().number(loaded[1], "dw"), 0);
}

TEST_F(PgTest, ReportAndSheetNine) {
  share(5, 8);
  lines(" ВЛ Горная", "4x600", 20, "20", 0, "220");
  lines("ВЛ Речная", "", 3.5, "", 50, "35");
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk6, 1);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_pg");
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  // The first four table rows are the heading; the data begin at the fifth.
  const std::vector<std::string> body(rows.begin() + 4, rows.end());
  const std::vector<std::string> expected = {
      "1|ВЛ Горная|4x600|20,0|20|220|0,000|0,42|0,58|0,74",
      "2|ВЛ Речная||3,5||35|50,000|50,00|50,00|50,00",
      "Итого||23,5||||50,42|50,58|50,74",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|0,00|0,00|0,00",
      "|35 кВ|50,00|50,00|50,00",
      "|110 кВ|0,00|0,00|0,00",
      "|220-330 кВ|0,42|0,58|0,74",
      "|500-750 кВ|0,00|0,00|0,00",
  };
  EXPECT_EQ(body, expected) << ui.reports[0].html;

  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto v = [&](int row, int col) { return test::xlsValue(c, 9, row, col); };
  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  // The rest of this cell depends on the day of the run, so only its beginning is compared.
  EXPECT_EQ(v(3, 8).rfind("text 'Дата расчета ", 0), 0u) << v(3, 8);
  // The sheet keeps the leading blank of the name that the report drops, and adds the unit to the
  // voltage.
  test::expectSheetRows(c, 9, 6,
                        {{"number 1", "text ' ВЛ Горная'", "text '4x600'", "number 20", "text '20'",
                          "text '220 кВ'", "number 0.42", "number 0.58", "number 0.74"},
                         {"number 2", "text ' ВЛ Речная'", "text ''", "number 3.5", "text ''",
                          "text '35 кВ'", "number 50", "number 50", "number 50"}});
  // W itself is not written; column J is emptied and set to regular type but not framed.
  EXPECT_EQ(v(6, 10), "blank ''");
  EXPECT_EQ(test::xlsBold(c, 9, 6, 10), "0");
  EXPECT_EQ(c.at({9, 6, 10}).format.at(2), "10");
  EXPECT_EQ(test::xlsEdge(c, 9, 6, 10, 4), "0");
  for (int row = 6; row <= 7; ++row) {
    EXPECT_EQ(test::xlsEdge(c, 9, row, 2, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 9, row, 7, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 9, row, 9, 4), "2") << row;
  }
  // The total follows directly after the two data rows, and the five levels follow it in fixed
  // order. Row 10 is therefore 35 kV and row 12 is 220-330 kV.
  EXPECT_EQ(v(8, 2), "text 'Итого'");
  EXPECT_EQ(v(8, 7), "number 50.42");
  EXPECT_EQ(v(8, 8), "number 50.58");
  EXPECT_EQ(v(8, 9), "number 50.74");
  const char* labels[] = {"6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ", "500-750 кВ"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v(9 + i, 6), std::string("text '") + labels[i] + "'");
  EXPECT_EQ(v(10, 8), "number 50");
  EXPECT_EQ(v(12, 8), "number 0.58");
}

}  // namespace
}  // namespace velt
