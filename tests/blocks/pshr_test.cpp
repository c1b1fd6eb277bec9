// Block 6, shunt reactors: the specific loss by nominal voltage, the calculation with its checks
// and bounds that narrow with the number of groups, the results in main and dw_u, the archive,
// the report and sheet 4 of the period workbook.
#include "blocks/substation/pshr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// Checks the shunt reactor loss from the plain voltage lookup up to the files that the block
// leaves behind. The fixture tests append rows to the input table, run compute() and read the
// results back from the rows, main, dw_u and the run state; the later ones pass that same state on
// to the archive, the report or the workbook. Unless a test calls period(), the month is May 2015
// with its 744 hours. The order is fixed: rows first, then activateBlock where rows need numbers,
// then compute(), and only then writeArchive(). The figures of threeGroups() recur in the totals,
// archive, report and sheet tests, so changing one group changes them all.
const std::string kNbsp = "\u00a0";

// The lookup compares beginnings and keeps the last hit, so the order of the list decides between
// several matches. "3" fits 35 with 6 and 330 with 4 and gives 4; "1" fits 110 with 5.4 and 1150
// with 3 and gives 3. Reordering the list would change these results although no loss value was
// touched. A voltage that fits nothing gives 0, not an error.
TEST(PshrSpecificLoss, TheLastEntryThatBeginsWithTheTypedVoltage) {
  const struct {
    const char* unom;
    double dp;
  } cases[] = {
      {"6-10(1ф)", 18}, {"6-10(3ф)", 10.5}, {"35", 6}, {"110", 5.4}, {"220", 4.7}, {"330", 4},
      {"500", 3.4},     {"750", 3.2},       {"1150", 3},
      {"6-10", 10.5},      // both 6-10 kV entries begin so: the last counts
      {"6", 10.5},
      {"3", 4},            // 35 and 330
      {"33", 4},
      {"1", 3},            // 110 and 1150
      {"11", 3},
      {"  35  ", 6},       // blanks on either side do not count
      {"6-10(1ф) ", 18},
      {"10", 0},           // nothing begins so
      {"6-10(1Ф)", 0},     // letters are compared as they are
      {"1150 кВ", 0},      // longer than every entry
      {"500 ", 3.4},
  };
  // The quotes in the failure text make the leading and trailing blanks of a case visible.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(pshrSpecificLoss(c.unom), c.dp) << "'" << c.unom << "'";
}

// Binds the shared fixture to pshrBlock(), so that def, input() and compute() in the tests below
// work on this block's definition and its pshr table.
class PshrTest : public test::SingleBlockFixture {
 protected:
  PshrTest() : SingleBlockFixture(pshrBlock()) {}

  // Appends one row and returns its record number, by which the tests read the results back. The
  // defaults make a row of enterprise 2 reported at 110 kV. npp stays 0 unless given, so a test
  // that expects a row number in a message has to pass it.
  std::size_t group(const std::string& names, const std::string& unom, double sn, double nr,
                    double tr, const std::string& unom2 = "110", int nom = 2, double npp = 0) {
    return append("pshr", {{"nom", double(nom)}, {"npp", npp}, {"names", names}, {"unom", unom},
                           {"sn", sn}, {"nr", nr}, {"tr", tr}, {"unom2", unom2}});
  }
  // Three groups at 500, 110 and 6-20 kV.
  void threeGroups() {
    group("ПС Восточная", "500", 200, 3, 744, "500");
    // The row of enterprise 1 stands between the others, so a selection that ignored nom would
    // show up in the sums, in the 35 kV level and in the numbers of the rows after it.
    group("ПС Чужая", "35", 99, 1, 99, "35", 1);
    group("ПС Лесная", "110", 50, 4, 700, "110");
    // The full text 6-10(1ф) is needed to reach 18 kW/MVA; a bare 6-10 would take the three-phase
    // 10.5. The two leading blanks of the name matter to the archive, report and sheet tests.
    group("  ПС Озерная", "6-10(1ф)", 10, 1, 744, "6-20");
    // Comes after the rows because they were appended with npp 0, while the archive and the report
    // expect enterprise 2's rows to be numbered 1, 2 and 3.
    activateBlock(s, def);
  }
  store::Table& pshr() { return input(); }
};

// The loss is specific loss × sn × tr × 0.001, and its bounds are dw × (1 ∓ 2d / 100) with d = 6 /
// √nr, rounded to two decimals. For 500 kV: 3.4 × 200 × 744 × 0.001 = 505.92 and d = 6 / √3 =
// 3.464, so 6.928 % either side gives 470.87 and 540.97. A single group has the widest spread, 12
// %: 133.92 × 0.88 = 117.85.
TEST_F(PshrTest, OneRowLossAndBoundsNarrowingWithTheGroups) {
  const struct {
    const char* unom;
    double sn, nr, tr;
    double dw, dwmn, dwmx;
  } cases[] = {
      {"6-10(1ф)", 10, 1, 744, 133.92, 117.85, 149.99},  // 18 × 10 × 744 × 0.001, d = 6
      {"110", 50, 4, 700, 189, 177.66, 200.34},          // d = 6 / √4 = 3: × 0.94 and × 1.06
      {"1150", 20, 2, 100, 6, 5.49, 6.51},               // typed, not in the list: 3 kW/MVA
      {"6-10", 20, 2, 100, 21, 19.22, 22.78},            // typed: the three-phase 10.5
      {"10", 20, 2, 100, 0, 0, 0},                       // no such voltage: no loss, no message
      {"500", 200, 3, 744, 505.92, 470.87, 540.97},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unom);
    // The row of the previous case has to go, because main holds the total of the block and a
    // leftover row would shift the bounds compared below.
    clearRows();
    const std::size_t rec = group("ПС 1", c.unom, c.sn, c.nr, c.tr);
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_NEAR(pshr().number(rec, "dw"), c.dw, 1e-9);
    EXPECT_DOUBLE_EQ(pshr().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(pshr().number(rec, "dwmx"), c.dwmx);
    EXPECT_EQ(pshr().number(rec, "nmec"), 5);
    EXPECT_EQ(pshr().number(rec, "ngod"), 2015);
    EXPECT_DOUBLE_EQ(mainValue(2, "pshrmn"), c.dwmn);  // one row: its own bounds
    EXPECT_DOUBLE_EQ(mainValue(2, "pshrmx"), c.dwmx);
  }
  // Stands after the loop and so covers all six cases, the unknown voltage 10 with its zero loss
  // included.
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(PshrTest, ThreeGroupsGiveTheTotalsTheLevelsAndTheSums) {
  threeGroups();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  const RunState& st = s.state();
  EXPECT_NEAR(st.sdw, 828.84, 1e-9);
  // The bounds as main stores them (4 decimals): 828.84 ∓ √Q / 2 = 788.64867…, 869.03132….
  EXPECT_DOUBLE_EQ(st.sdwmn, 788.6487);
  EXPECT_DOUBLE_EQ(st.sdwmx, 869.0313);
  EXPECT_DOUBLE_EQ(st.ssn, 260);
  // snr adds nr over the counted rows, 3 + 4 + 1. k4 counts the rows reported at 500-750 kV, a
  // number the report prints as well.
  EXPECT_EQ(st.block_values.at("snr"), 8);
  EXPECT_EQ(st.block_values.at("k4"), 1);

  EXPECT_DOUBLE_EQ(mainValue(2, "pshrmn"), 788.6487);
  EXPECT_DOUBLE_EQ(mainValue(2, "pshrmx"), 869.0313);
  const struct {
    const char* code;
    double mn, sr, mx;
  } levels[] = {
      {"6", 117.85, 133.92, 149.99},
      {"35", 0, 0, 0},  // the other enterprise's 35 kV row does not count
      {"110", 177.66, 189, 200.34},
      {"220", 0, 0, 0},
      {"500", 470.87, 505.92, 540.97},
  };
  // With one row on a level the root of squares falls back to that row's own width: for code 6,
  // √(32.14²) / 2 = 16.07, and 133.92 ∓ 16.07 gives 117.85 and 149.99.
  for (const auto& l : levels) {
    SCOPED_TRACE(l.code);
    EXPECT_NEAR(dwu(2, std::string("pshr") + l.code + "mn"), l.mn, 1e-4);
    EXPECT_NEAR(dwu(2, std::string("pshr") + l.code), l.sr, 1e-9);
    EXPECT_NEAR(dwu(2, std::string("pshr") + l.code + "mx"), l.mx, 1e-4);
  }
  // Block 2's fields of the same record are not touched.
  EXPECT_EQ(dwu(2, "pbc110"), 0);
}

// The level follows from unom2 alone; unom is 110 in each case. An empty unom2 counts as 110, 330
// joins 220 and 750 joins 500. 1150 belongs to no level, yet its 189 still enters the block total.
TEST_F(PshrTest, ReportingVoltageOfARow) {
  const struct {
    const char* unom2;
    const char* level;  // "" the block total only
    double k4;
  } cases[] = {
      {"", "110", 0}, {"110", "110", 0}, {"6-20", "6", 0}, {"330", "220", 0},
      {"750", "500", 1}, {"500", "500", 1}, {"1150", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.unom2 + "'");
    clearRows();
    group("ПС 1", "110", 50, 4, 700, c.unom2);
    ASSERT_EQ(compute(), CalcOutcome::Done);
    // Goes through all five levels, so a loss booked twice or on the wrong level fails just like a
    // missing one.
    for (const char* code : {"6", "35", "110", "220", "500"})
      EXPECT_NEAR(dwu(2, std::string("pshr") + code), std::string(code) == c.level ? 189 : 0, 1e-9) << code;
    EXPECT_NEAR(s.state().sdw, 189, 1e-9);
    EXPECT_EQ(s.state().block_values.at("k4"), c.k4);
  }
}

// Rows are computed and stored one after another, while the block's stored results are written
// only when the whole table has passed. A bad second row therefore leaves the first with its new
// dw, the second and third untouched and the earlier results in place.
TEST_F(PshrTest, AFailingRowStopsTheCalculationThere) {
  // Results have to exist beforehand, or "unchanged" could not be told from "never written".
  presetResults("pshr");
  const std::string overMonth =
      "Время работы устройства больше расчетного периода\n\r в строkе 2  ПС Лесная\n\r "
      "Исправьте исходную информацию.";
  const struct {
    const char* what;
    const char* unom;
    double sn, nr, tr;
    std::string message;
  } cases[] = {
      {"no voltage", "", 50, 4, 700, test::rowCheckText(2)},
      {"blank voltage", "   ", 50, 4, 700, test::rowCheckText(2)},
      {"no power", "110", 0, 4, 700, test::rowCheckText(2)},
      {"no groups", "110", 50, 0, 700, test::rowCheckText(2)},
      // A negative input would give a negative loss (or no spread at all): never computed.
      {"negative power", "110", -50, 4, 700, test::rowCheckText(2)},
      {"negative groups", "110", 50, -4, 700, test::rowCheckText(2)},
      {"negative hours", "110", 50, 4, -1, test::rowCheckText(2)},
      {"over the month", "110", 50, 4, 745, overMonth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    const std::size_t first = group("ПС Восточная", "500", 200, 3, 744, "500", 2, 1);
    const std::size_t failing = group(" ПС Лесная", c.unom, c.sn, c.nr, c.tr, "110", 2, 2);
    const std::size_t third = group("ПС Озерная", "35", 10, 1, 744, "35", 2, 3);
    // Images of whole rows are compared, since a check of single fields could miss a row that was
    // written in part.
    const auto before = test::imageOf(pshr());
    const auto resultsBefore = storedResults();

    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));

    EXPECT_NEAR(pshr().number(first, "dw"), 505.92, 1e-9);
    EXPECT_EQ(pshr().number(first, "nmec"), 5);
    const auto after = test::imageOf(pshr());
    EXPECT_EQ(after[failing], before[failing]);
    EXPECT_EQ(after[third], before[third]);
    EXPECT_EQ(storedResults(), resultsBefore);
    EXPECT_NEAR(s.state().sdw, 505.92, 1e-9);  // the partial sums of the first row
    EXPECT_EQ(s.state().block_values.at("k4"), 1);
  }
}

// For a month the limit is 744 hours in February and July alike: February accepts 744 although it
// has 28 × 24 = 672, and July refuses 745. Period 13 is the year, whose limit in 2016 is 366 × 24
// = 8784. A value equal to the limit is still accepted.
TEST_F(PshrTest, OperatingHoursAtAndOverThePeriod) {
  const struct {
    int tper, y;
    double tr;
    bool accepted;
  } cases[] = {
      {2, 2015, 744, true}, {2, 2015, 745, false}, {7, 2015, 745, false},
      {13, 2016, 8784, true}, {13, 2016, 8785, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tper) + " tr=" + std::to_string(c.tr));
    clearRows();
    period(c.tper, c.y);
    // The only row in the table carries npp 9, so the 9 in the message proves that it quotes npp
    // and not the position of the row.
    const std::size_t rec = group("ПС Лесная", "110", 10, 1, c.tr, "110", 2, 9);
    ui.calls.clear();
    EXPECT_EQ(compute(), c.accepted ? CalcOutcome::Done : CalcOutcome::Stopped);
    if (c.accepted) {
      EXPECT_TRUE(ui.calls.empty());
      EXPECT_NEAR(pshr().number(rec, "dw"), 5.4 * 10 * c.tr * 0.001, 1e-9);
    } else {
      ASSERT_NO_FATAL_FAILURE(expectOnlyTheMessage(
          "Время работы устройства больше расчетного периода\n\r в строkе 9  ПС Лесная\n\r "
          "Исправьте исходную информацию."));
      // nmec is still 0 because the hours are checked before the row is marked with the period.
      EXPECT_EQ(pshr().number(rec, "nmec"), 0);
    }
  }
}

// One run leaves a single arx_sum record with totals and levels, and one arx_pshr record for each
// row of enterprise 2. The month in mes_god is padded to two places, hence the blank at the start
// of " 5/2015".
TEST_F(PshrTest, ArchiveTakesTheSumsOfLossPowerAndGroups) {
  threeGroups();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);

  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.text(0, "mes_god"), " 5/2015");
  EXPECT_EQ(sum.number(0, "nomz"), 6);
  EXPECT_EQ(sum.number(0, "nom"), 2);
  // Σ dw as stored: 505.92 + 189 + 133.92.
  EXPECT_NEAR(sum.number(0, "sr"), 828.84, 1e-9);
  EXPECT_DOUBLE_EQ(sum.number(0, "sn"), 260);
  EXPECT_DOUBLE_EQ(sum.number(0, "kol"), 8);
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), 788.6487);
  EXPECT_DOUBLE_EQ(sum.number(0, "mx"), 869.0313);
  EXPECT_DOUBLE_EQ(sum.number(0, "u6"), 133.92);
  EXPECT_DOUBLE_EQ(sum.number(0, "u110mx"), 200.34);
  EXPECT_DOUBLE_EQ(sum.number(0, "u500mn"), 470.87);
  EXPECT_EQ(sum.number(0, "u35"), 0);

  store::Table& arx = table("arx_pshr");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 3u);
  const std::size_t last = archived[2];
  // The archive keeps the name with its leading blanks; the report and the sheet show it trimmed.
  EXPECT_EQ(arx.text(last, "names"), "  ПС Озерная");
  EXPECT_EQ(arx.text(last, "unom"), "6-10(1ф)");
  EXPECT_EQ(arx.text(last, "unom2"), "6-20");
  EXPECT_EQ(arx.number(last, "npp"), 3);
  EXPECT_EQ(arx.number(last, "sn"), 10);
  EXPECT_EQ(arx.number(last, "nr"), 1);
  EXPECT_EQ(arx.number(last, "tr"), 744);
  EXPECT_DOUBLE_EQ(arx.number(last, "dw"), 133.92);
  EXPECT_DOUBLE_EQ(arx.number(last, "dwmn"), 117.85);
  EXPECT_DOUBLE_EQ(arx.number(last, "dwmx"), 149.99);
  EXPECT_EQ(arx.number(last, "nmec"), 5);
  EXPECT_EQ(arx.number(last, "ngod"), 2015);

  // The period changes before loading to show which one the loaded rows take: nmec becomes the
  // current 13, not the archived 5. Inputs come back, while the results are 0 until the next
  // compute().
  period(13, 2015);
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("pshr", 2);
  ASSERT_EQ(loaded.size(), 3u);
  const std::size_t back = loaded[2];
  EXPECT_EQ(pshr().text(back, "unom"), "6-10(1ф)");
  EXPECT_EQ(pshr().text(back, "unom2"), "6-20");
  EXPECT_EQ(pshr().text(back, "names"), "  ПС Озерная");
  EXPECT_EQ(pshr().number(back, "nr"), 1);
  EXPECT_EQ(pshr().number(back, "sn"), 10);
  EXPECT_EQ(pshr().number(back, "tr"), 744);
  EXPECT_EQ(pshr().number(back, "npp"), 3);
  EXPECT_EQ(pshr().number(back, "dw"), 0);
  EXPECT_EQ(pshr().number(back, "dwmn"), 0);
  EXPECT_EQ(pshr().number(back, "nmec"), 13);
}

// The report rounds to two decimals what main keeps with four, so 788.6487 appears as 788,65.
// Whole table rows are compared with their cells joined by a bar, which exposes an added, lost or
// moved column.
TEST_F(PshrTest, ReportShowsTheRowsTheSumsAndTheLevels) {
  threeGroups();
  ASSERT_EQ(compute(false, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "rep_pshr");
  EXPECT_EQ(doc.title, "Потери электроэнергии в шунтирующих реакторах");
  EXPECT_NE(doc.html.find("<b>Потери электроэнергии в шунтирующих реакторах</b>"), std::string::npos);
  EXPECT_NE(doc.html.find("Расчетный период: май 2015<"), std::string::npos);

  const std::vector<std::string> rows = test::htmlTableRows(doc.html);
  // The last ten characters, the calculation date, are copied from the row under test, so the date
  // itself is not compared.
  const std::vector<std::string> expected = {
      "АО &quot;Энерго-Юг&quot;|Дата расчета " + rows.at(0).substr(rows.at(0).size() - 10),
      "ПЭС №2|",
      "№ п/п|Подстанция|Число 3-ф групп|Сумм. мощн., МВА|U ном., кВ|Т раб, час|U отчет, кВ|"
      "Потери электроэнергии, тыс. кВт·ч",
      "нижняя граница|расчетная|верхняя граница",
      "1|ПС Восточная|3|200,00|500|744,00|500|470,87|505,92|540,97",
      "2|ПС Лесная|4|50,00|110|700,00|110|177,66|189,00|200,34",
      "3|ПС Озерная|1|10,00|6-10(1ф)|744,00|6-20|117,85|133,92|149,99",
      "Итого|8|260,00||||788,65|828,84|869,03",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|117,85|133,92|149,99",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|177,66|189,00|200,34",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|470,87|505,92|540,97",
  };
  EXPECT_EQ(rows, expected) << doc.html;
  EXPECT_NE(doc.html.find("Число строк на уровне 500-750 кВ: 1"), std::string::npos) << doc.html;
}

TEST_F(PshrTest, SheetFourOfThePeriodWorkbook) {
  threeGroups();
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk9, 1);
  const auto book = dir / "Velt-sostav_5.2015.xls";
  ASSERT_TRUE(std::filesystem::exists(book));
  const test::XlsCells c = test::readWorkbook(book);
  const auto v = [&](int row, int col) { return test::xlsValue(c, 4, row, col); };

  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(2, 3), "text 'АО \"Энерго-Юг\"'");
  EXPECT_EQ(v(3, 3), "text 'май'");
  EXPECT_EQ(v(3, 4), "number 2015");
  // rfind with position 0 only tests how the text begins, which leaves the date after it open.
  EXPECT_EQ(v(3, 8).rfind("text 'Дата расчета ", 0), 0u) << v(3, 8);

  const std::vector<std::vector<std::string>> lines = {
      {"number 1", "text ' ПС Восточная'", "number 3", "number 200", "text '500'", "number 744",
       "text '500 кВ'", "number 470.87", "number 505.92", "number 540.97"},
      {"number 2", "text ' ПС Лесная'", "number 4", "number 50", "text '110'", "number 700",
       "text '110 кВ'", "number 177.66", "number 189", "number 200.34"},
      {"number 3", "text ' ПС Озерная'", "number 1", "number 10", "text '6-10(1ф)'", "number 744",
       "text '6-20 кВ'", "number 117.85", "number 133.92", "number 149.99"},
  };
  // A name loses its own blanks and gets exactly one in front, so names typed with two blanks and
  // with none come out alike.
  test::expectSheetRows(c, 4, 6, lines);

  // Separators before B and H over the rows; B's neighbour keeps the thin frame.
  for (int row = 6; row <= 8; ++row) {
    EXPECT_EQ(test::xlsEdge(c, 4, row, 2, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 4, row, 8, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 4, row, 4, 3), "1") << row;
    EXPECT_EQ(test::xlsEdge(c, 4, row, 10, 4), "1") << "no heavier right edge: " << row;
  }
  EXPECT_EQ(test::xlsEdge(c, 4, 8, 5, 6), "1") << "no heavier line under the last row";
  for (int col = 1; col <= 10; ++col)
    for (int edge = 3; edge <= 6; ++edge)
      if (edge != 5) { EXPECT_EQ(test::xlsEdge(c, 4, 9, col, edge), "0") << "the Итого line is not framed: " << col; }

  EXPECT_EQ(v(9, 2), "text 'Итого'");
  EXPECT_EQ(test::xlsBold(c, 4, 9, 9), "1");
  EXPECT_EQ(v(9, 8), "number 788.65");
  EXPECT_EQ(v(9, 9), "number 828.84");
  EXPECT_EQ(v(9, 10), "number 869.03");
  EXPECT_EQ(v(10, 1), "text 'В том числе потери, отнесенные к уровню:'");
  const std::vector<std::vector<std::string>> levels = {
      {"text '6-20 кВ'", "number 117.85", "number 133.92", "number 149.99"},
      {"text '35 кВ'", "number 0", "number 0", "number 0"},
      {"text '110 кВ'", "number 177.66", "number 189", "number 200.34"},
      {"text '220-330 кВ'", "number 0", "number 0", "number 0"},
      {"text '500-750 кВ'", "number 470.87", "number 505.92", "number 540.97"},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v(10 + i, 6), levels[i][0]);
    EXPECT_EQ(v(10 + i, 8), levels[i][1]);
    EXPECT_EQ(v(10 + i, 9), levels[i][2]);
    EXPECT_EQ(v(10 + i, 10), levels[i][3]);
  }
  // Block 2's sheet is the template's: nothing of this block on it.
  EXPECT_EQ(test::xlsValue(c, 3, 6, 2), "");
}

}  // namespace
}  // namespace velt
