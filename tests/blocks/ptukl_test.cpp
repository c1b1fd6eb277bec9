// Block 11, cable insulation: the catalogue matched over whole texts, the loss over a 365-day
// year, the row checks and the catalogue's missing cables, four levels, the laying date carried
// through the archive, the report and sheet 10.
#include "blocks/lines/ptukl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// The texts are compared whole once the blanks around them are dropped: " 240 " with " 35 " finds
// 7.12, while "5" does not match the start of "50" or "55", "1200" is not taken for "120", and a
// voltage typed with its unit matches nothing.
TEST(CableSpecificLoss, CatalogueMatchedOverWholeTexts) {
  const struct {
    const char *f, *unom;
    // 0 and nullopt are different answers. 0 means that section and voltage are both in the lists
    // but no such cable is made for the pair, as 300 at 6 kV; nullopt means that one of the texts
    // is in no list. The calculation turns the first into the missing-cable message and the second
    // into the row check text.
    std::optional<double> dp;
  } cases[] = {
      {"120", "10", 1.08},  {"500", "110", 44.4}, {"50", "110", 0},     {"50", "10", 0.75},
      {"800", "220", 120},  {"10", "6", 0.14},    {"300", "6", 0},      {" 240 ", " 35 ", 7.12},
      {"25", "20", 1.18},   {"16", "20", 0},
      {"55", "10", std::nullopt},  {"120", "15", std::nullopt}, {"", "10", std::nullopt},
      {"120", "", std::nullopt},   {"120", "10кВ", std::nullopt}, {"5", "10", std::nullopt},
      {"1200", "110", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " / " + c.unom);
    // Compares two optionals, so an empty result does not pass for 0 and a 0 does not pass for an
    // empty one.
    EXPECT_EQ(cableSpecificLoss(c.f, c.unom), c.dp);
  }
  EXPECT_EQ(missingCableMessage(12), "Кабель строки 12 в справочнике отсутствует.");
}

class PtuklTest : public test::SingleBlockFixture {
 protected:
  PtuklTest() : SingleBlockFixture(ptuklBlock()) {}

  // Rows belong to enterprise 2 unless told otherwise, the one whose results the tests read back.
  // Here l is the length, f the cross-section and otkl the days of outage.
  std::size_t cables(const std::string& names, const std::string& unom, const std::string& f,
                     double l, double otkl = 0, double t = 0, int nom = 2) {
    return append("ptukl", {{"nom", double(nom)}, {"names", names}, {"unom", unom}, {"f", f},
                            {"l", l}, {"otkl", otkl}, {"t", t}});
  }
  store::Table& ptukl() { return input(); }
};

// The loss is (days of the period − otkl) × l × specific loss / 365. The bounds lie at dw × (1 ∓
// 2d / 100) with d = 5 + 20 / √l, so d is applied twice over: for l = 4, d = 15 and 39.452 gives
// 27.62 and 51.29, which is 30 % either side.
TEST_F(PtuklTest, OneRowLossOverTheYearOfTheCatalogue) {
  const struct {
    const char* what;
    // tper is the month, or 13 for the whole year; the number of days follows from it and from y,
    // which is why February 2016 counts 29.
    int tper, y;
    const char *unom, *f;
    double l, otkl;
    double dw, dwmn, dwmx;
    const char* level;
  } cases[] = {
      // 31 × 10 × 1.08 / 365; d = 5 + 20 / √10.
      {"month", 5, 2015, "10", "120", 10, 0, 31 * 10 * 1.08 / 365, 0.71, 1.13, "6"},
      // A leap year is divided by 365 as well: 366/365 of the annual value; d = 25.
      {"leap year", 13, 2016, "10", "120", 1, 0, 366 * 1.08 / 365, 0.54, 1.62, "6"},
      {"500 mm²", 5, 2015, "110", "500", 1, 0, 31 * 44.4 / 365, 1.89, 5.66, "110"},
      {"220 kV", 6, 2015, "220", "800", 4, 0, 30 * 4 * 120.0 / 365, 27.62, 51.29, "220"},
      {"outage", 5, 2015, "35", "70", 4, 10, 21 * 4 * 4.04 / 365, 0.65, 1.21, "35"},
      {"outage all month", 5, 2015, "35", "70", 4, 31, 0, 0, 0, "35"},
      {"20 kV", 2, 2016, "20", "25", 4, 0, 29 * 4 * 1.18 / 365, 0.26, 0.49, "6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With a single row in the table the level totals must equal that row's loss, so both can be
    // checked against the same dw.
    clearRows();
    period(c.tper, c.y);
    const std::size_t rec = cables("КЛ 1", c.unom, c.f, c.l, c.otkl);
    // Emptied just before the calculation, so the check after it covers what compute itself shows
    // to the user.
    ui.calls.clear();
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_NEAR(ptukl().number(rec, "dw"), c.dw, 5e-5);  // dw keeps four decimals
    EXPECT_DOUBLE_EQ(ptukl().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(ptukl().number(rec, "dwmx"), c.dwmx);
    EXPECT_EQ(ptukl().number(rec, "nmec"), c.tper);
    // Checks the levels that must stay at 0 along with the one that gets the loss, so a row booked
    // twice or left over from the case before is noticed. The 20 kV row belongs to level 6.
    for (const char* code : {"6", "35", "110", "220"})
      EXPECT_NEAR(dwu(2, std::string("ptukl") + code), std::string(code) == c.level ? store::round(c.dw, 2) : 0,
                  1e-9)
          << code;
  }
}

// A bad row ends the run with a message naming its number. Rows before it keep what was written to
// them, the bad row stays as it was, and the stored totals are not replaced by a partial sum.
TEST_F(PtuklTest, AFailingRowStopsTheCalculationThere) {
  presetResults("ptukl");
  const struct {
    const char* what;
    const char *unom, *f;
    double l, otkl;
    std::string message;
  } cases[] = {
      {"no voltage", "", "120", 1, 0, test::rowCheckText(2)},
      {"no cross-section", "10", " ", 1, 0, test::rowCheckText(2)},
      {"no length", "10", "120", 0, 0, test::rowCheckText(2)},
      {"not in the catalogue", "6", "300", 1, 0, "Кабель строки 2 в справочнике отсутствует."},
      // Inputs the catalogue or the period cannot have: refused in place of a made-up loss.
      {"a voltage outside the list", "15", "120", 1, 0, test::rowCheckText(2)},
      {"a cross-section outside the list", "10", "55", 1, 0, test::rowCheckText(2)},
      {"negative length", "10", "120", -1, 0, test::rowCheckText(2)},
      {"negative outage", "10", "120", 1, -1, test::rowCheckText(2)},
      {"outage over the month", "10", "120", 1, 31.5, test::rowCheckText(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    // An outage of 31 days is the upper limit for May and still passes the check. The loss is then
    // 0, the same as in a row not computed, so nmec is the field that shows the row was processed.
    const std::size_t first = cables("КЛ 1", "10", "120", 10, 31);
    const std::size_t failing = cables("КЛ 2", c.unom, c.f, c.l, c.otkl);
    activateBlock(s, def);
    // Both snapshots are taken after activateBlock, so a difference found later comes from the
    // calculation.
    const auto before = test::imageOf(ptukl());
    const auto resultsBefore = storedResults();

    // A fatal assertion inside a helper returns from the helper alone; the wrapper ends this test
    // too, before it compares tables after a run that went wrong.
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));

    EXPECT_EQ(ptukl().number(first, "nmec"), 5);
    EXPECT_EQ(test::imageOf(ptukl())[failing], before[failing]);
    EXPECT_EQ(storedResults(), resultsBefore);
  }
}

// With the first row failing, nothing has been written yet, so the whole table can be compared and
// not just one row. The valid second row must stay untouched as well.
TEST_F(PtuklTest, AMissingCableInTheFirstRowWritesNothing) {
  presetResults("ptukl");
  const std::size_t rec = cables("КЛ 1", "6", "300", 1);
  cables("КЛ 2", "10", "120", 10);
  activateBlock(s, def);
  const auto before = test::imageOf(ptukl());
  const auto resultsBefore = storedResults();
  ASSERT_NO_FATAL_FAILURE(
      expectTheFullCalculationToStopWith("Кабель строки 1 в справочнике отсутствует."));
  EXPECT_EQ(test::imageOf(ptukl()), before);
  EXPECT_EQ(ptukl().number(rec, "nmec"), 0);
  EXPECT_EQ(storedResults(), resultsBefore);
}

TEST_F(PtuklTest, ArchiveCarriesTheLayingDateAndNoCountNorPower) {
  cables("КЛ 10 кВ", "10", "120", 10, 0, 5.98);
  cables("КЛ 110 кВ", "110", "500", 1, 2, 11.05);
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);

  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 11);
  EXPECT_EQ(sum.number(0, "sn"), 0);
  EXPECT_EQ(sum.number(0, "kol"), 0);
  EXPECT_EQ(sum.number(0, "u500"), 0);
  EXPECT_EQ(sum.number(0, "u500mx"), 0);
  const auto rows = rowsOf("ptukl", 2);
  // sr adds the row losses with their four decimals: 0.9173 + 3.5277 = 4.445, where adding them
  // rounded to two would give 4.45. The level field below is compared with dw_u, which holds
  // rounded values.
  EXPECT_NEAR(sum.number(0, "sr"), ptukl().number(rows[0], "dw") + ptukl().number(rows[1], "dw"), 1e-9);
  EXPECT_NEAR(sum.number(0, "u110"), dwu(2, "ptukl110"), 1e-9);

  store::Table& arx = table("arx_ptukl");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_DOUBLE_EQ(arx.number(archived[0], "t"), 5.98);
  EXPECT_EQ(arx.text(archived[1], "f"), "500");
  EXPECT_EQ(arx.text(archived[1], "unom"), "110");
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "otkl"), 2);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "l"), 1);

  // Moving to June before loading May tells the two periods apart: nmec must come out as 6, the
  // current period, and not as the archived 5.
  period(6, 2015);
  // The Ok is queued ahead, as there is nobody to press it during the load.
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("ptukl", 2);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_DOUBLE_EQ(ptukl().number(loaded[0], "t"), 5.98);
  EXPECT_DOUBLE_EQ(ptukl().number(loaded[1], "t"), 11.05);
  EXPECT_EQ(ptukl().text(loaded[1], "f"), "500");
  EXPECT_DOUBLE_EQ(ptukl().number(loaded[1], "otkl"), 2);
  EXPECT_EQ(ptukl().number(loaded[1], "nmec"), 6);
  // Loading brings back the inputs without the results; dw stays 0 until the next calculation.
  EXPECT_EQ(ptukl().number(loaded[1], "dw"), 0);
}

TEST_F(PtuklTest, ReportAndSheetTen) {
  // One name has a leading blank and the other has none. The report shows both without it, and the
  // sheet shows both with exactly one, so the output does not depend on how the name was typed.
  cables(" КЛ Южная", "10", "120", 10);
  cables("КЛ Северная", "220", "800", 4, 1.5);
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk13, 1);
  // 29.5 × 4 × 120 / 365 = 38.7945; d = 15.
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_ptukl");
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  // The first four table rows are the heading, which is left out of the comparison.
  const std::vector<std::string> body(rows.begin() + 4, rows.end());
  // The total loss is the sum of the rounded rows, 0.92 + 38.79 = 39.71. Its bounds are not sums:
  // the widths 0.42 and 23.27 combine as √(0.42² + 23.27²) / 2 = 11.64, giving 28.07 and 51.35,
  // while adding the row bounds would give 27.87 and 51.56.
  const std::vector<std::string> expected = {
      "1|КЛ Южная|10|120|10,0|0,0|0,71|0,92|1,13",
      "2|КЛ Северная|220|800|4,0|1,5|27,16|38,79|50,43",
      "Итого|||||28,07|39,71|51,35",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|0,71|0,92|1,13",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|0,00|0,00|0,00",
      "|220-330 кВ|27,16|38,79|50,43",
  };
  EXPECT_EQ(body, expected) << ui.reports[0].html;

  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto v = [&](int row, int col) { return test::xlsValue(c, 10, row, col); };
  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  // Just the beginning is compared, because the calculation date that follows changes from run to
  // run.
  EXPECT_EQ(v(3, 7).rfind("text 'Дата расчета ", 0), 0u) << v(3, 7);
  EXPECT_EQ(v(3, 8), "");
  // The data start at row 6 of sheet 10, so two cables fill rows 6 and 7, the total falls on row 8
  // and the levels on rows 9 to 12. Adding a cable here shifts all the row numbers below.
  test::expectSheetRows(c, 10, 6,
                        {{"number 1", "text ' КЛ Южная'", "text '10'", "text '120'", "number 10",
                          "number 0", "number 0.71", "number 0.92", "number 1.13"},
                         {"number 2", "text ' КЛ Северная'", "text '220'", "text '800'", "number 4",
                          "number 1.5", "number 27.16", "number 38.79", "number 50.43"}});
  EXPECT_EQ(v(8, 2), "text 'Итого'");
  EXPECT_EQ(v(8, 8), "number 39.71");
  EXPECT_EQ(v(9, 1), "text 'В том числе потери, отнесенные к уровню:'");
  const char* labels[] = {"6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ"};
  // Unlike in the report, the first level shares row 9 with the heading of the level section: the
  // heading is in column 1 and the label in column 5.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v(9 + i, 5), std::string("text '") + labels[i] + "'");
    EXPECT_EQ(v(9 + i, 6), "");
  }
  EXPECT_EQ(v(12, 8), "number 38.79");
  // No 500-750 kV line.
  for (int col = 1; col <= 9; ++col) EXPECT_EQ(v(13, col), "") << col;
}

}  // namespace
}  // namespace velt
