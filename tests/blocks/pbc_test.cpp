// Block 2, capacitor banks and static compensators: the calculation over the enterprise's rows,
// its checks and where it stops, the results in main and dw_u, the archive, the sheet content
// and the report.
#include "blocks/substation/pbc.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "block_fixture.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {
namespace {

// Separates the thousands in the report: 1008 is expected as 1, this character and 008,00. An
// ordinary space looks the same in a failure message but does not compare equal.
const std::string kNbsp = "\u00a0";
// Middle part of the dw_u field names: pbc, the code, then mn, nothing or mx for lower bound, loss
// and upper bound. Code 6 covers 6-20 kV, 220 also takes 330 kV and 500 also takes 750 kV.
const char* const kLevelCodes[] = {"6", "35", "110", "220", "500"};

class PbcTest : public test::SingleBlockFixture {
 protected:
  PbcTest() : SingleBlockFixture(pbcBlock()) {}

  // Appends one input row and returns its record number. npp stays 0 unless given; tests that
  // expect row numbers without giving them call activateBlock() first.
  std::size_t bank(const std::string& names, const std::string& tip, double sn, double t,
                   const std::string& unom2 = "110", int nom = 2, double npp = 0) {
    return append("pbc", {{"nom", double(nom)}, {"npp", npp}, {"names", names}, {"tip", tip},
                          {"sn", sn}, {"t", t}, {"unom2", unom2}});
  }
  store::Table& pbc() { return input(); }
};

TEST_F(PbcTest, BankAndCompensatorAt110kVGiveTheWorkedTotals) {
  const std::size_t other = bank("ПС Чужая", "БСК", 7, 100, "35", 1);
  // A copy of the table before the calculation. Comparing the whole record later reveals a write
  // to any field of the other enterprise's row, not just to dw.
  const auto otherBefore = test::imageOf(pbc());
  const std::size_t a = bank("ПС Южная", "БСК", 10, 744);
  const std::size_t b = bank("ПС Северная", "СТК", 5, 500);

  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_TRUE(ui.calls.empty());

  EXPECT_NEAR(pbc().number(a, "dw"), 22.32, 1e-9);
  EXPECT_DOUBLE_EQ(pbc().number(a, "dwmn"), 19.64);
  EXPECT_DOUBLE_EQ(pbc().number(a, "dwmx"), 25.00);
  EXPECT_NEAR(pbc().number(b, "dw"), 15.00, 1e-9);
  EXPECT_DOUBLE_EQ(pbc().number(b, "dwmn"), 13.20);
  EXPECT_DOUBLE_EQ(pbc().number(b, "dwmx"), 16.80);
  for (std::size_t rec : {a, b}) {
    EXPECT_EQ(pbc().number(rec, "nmec"), 5);
    EXPECT_EQ(pbc().number(rec, "ngod"), 2015);
  }
  EXPECT_EQ(pbc().number(other, "dw"), 0);
  EXPECT_EQ(test::imageOf(pbc())[other], otherBefore[other]);

  // Bounds of the total: S = 37.32, Q = 5.36² + 3.60², stored with the four decimals of main.
  EXPECT_DOUBLE_EQ(mainValue(2, "pbcmn"), 34.0916);
  // The row widths are 25.00 − 19.64 = 5.36 and 16.80 − 13.20 = 3.60. The root of 28.7296 + 12.96
  // is 6.4567 and half of it 3.2284, so 37.32 gives 34.0916 and 40.5484. Adding up the row bounds
  // would give the wider 32.84 and 41.80.
  EXPECT_DOUBLE_EQ(mainValue(2, "pbcmx"), 40.5484);
  EXPECT_EQ(mainValue(1, "pbcmn"), 0);
  // Both rows count at 110 kV, so this level repeats the block's total and the other levels must
  // be 0.
  EXPECT_DOUBLE_EQ(dwu(2, "pbc110mn"), 34.0916);
  EXPECT_DOUBLE_EQ(dwu(2, "pbc110"), 37.32);
  EXPECT_DOUBLE_EQ(dwu(2, "pbc110mx"), 40.5484);
  for (const char* code : {"6", "35", "220", "500"})
    for (const char* part : {"mn", "", "mx"})
      EXPECT_EQ(dwu(2, std::string("pbc") + code + part), 0) << code << part;
  EXPECT_EQ(dwu(2, "nmes"), 5);
  EXPECT_EQ(dwu(2, "ngod"), 2015);

  const RunState& st = s.state();
  EXPECT_NEAR(st.sdw, 37.32, 1e-9);
  // The bounds as stored in main and dw_u (4 decimals of 34.0916257…, 40.5483742…).
  EXPECT_DOUBLE_EQ(st.sdwmn, 34.0916);
  EXPECT_DOUBLE_EQ(st.sdwmx, 40.5484);
  EXPECT_NEAR(st.sdw_level[L110], 37.32, 1e-9);
  EXPECT_DOUBLE_EQ(st.sdwmn_level[L110], 34.0916);
  EXPECT_EQ(st.sdw_level[L35], 0);
  // ssn adds up the power of the rows: 10 + 5.
  EXPECT_DOUBLE_EQ(st.ssn, 15);
  // at() throws on a missing key, so the entry is checked first. k1 counts the rows at the 500-750
  // kV level, and there are none here.
  ASSERT_EQ(st.block_values.count("k1"), 1u);
  EXPECT_EQ(st.block_values.at("k1"), 0);
}

// Each case computes a single row, 0.003 × 10 × 100 = 3 or 0.006 × 10 × 100 = 6. With one row the
// total's bounds equal the row's: the width 3.36 − 2.64 = 0.72 gives 3 ∓ 0.36.
TEST_F(PbcTest, KindOfDeviceAndReportingVoltageOfOneRow) {
  const struct {
    const char* tip;
    const char* unom2;
    double dw, dwmn, dwmx;  // 10 Mvar for 100 hours
    const char* level;      // code of the level it counts at; "" none
    double k1;
  } cases[] = {
      {"БСК", "110", 3, 2.64, 3.36, "110", 0},
      {"СТК", "110", 6, 5.28, 6.72, "110", 0},
      {"", "110", 6, 5.28, 6.72, "110", 0},     // an empty kind takes the compensator's loss
      {"бск", "110", 6, 5.28, 6.72, "110", 0},  // so does any typed text
      {"БСК", "6-20", 3, 2.64, 3.36, "6", 0},
      {"БСК", "35", 3, 2.64, 3.36, "35", 0},
      {"БСК", "", 3, 2.64, 3.36, "110", 0},  // an empty voltage counts at 110 kV
      {"БСК", "220", 3, 2.64, 3.36, "220", 0},
      {"БСК", "330", 3, 2.64, 3.36, "220", 0},
      {"БСК", "500", 3, 2.64, 3.36, "500", 1},
      {"СТК", "750", 6, 5.28, 6.72, "500", 1},
      {"БСК", "1150", 3, 2.64, 3.36, "", 0},  // the block total only
      {"БСК", " 35", 3, 2.64, 3.36, "", 0},   // the whole field is compared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tip) + " / '" + c.unom2 + "'");
    // The cases share one session, so a row left from the case before would add to this one's
    // total.
    clearRows();
    const std::size_t rec = bank("ПС 1", c.tip, 10, 100, c.unom2);
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_NEAR(pbc().number(rec, "dw"), c.dw, 1e-9);
    EXPECT_DOUBLE_EQ(pbc().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(pbc().number(rec, "dwmx"), c.dwmx);
    EXPECT_NEAR(s.state().sdw, c.dw, 1e-9);
    for (const char* code : kLevelCodes) {
      // For 1150 and for 35 with a leading blank no code matches, so every level has to be 0 while
      // the block total still holds the loss. The zeros also show that a level filled by an
      // earlier case is overwritten.
      const bool here = std::string(code) == c.level;
      EXPECT_DOUBLE_EQ(dwu(2, std::string("pbc") + code), here ? c.dw : 0) << code;
      EXPECT_DOUBLE_EQ(dwu(2, std::string("pbc") + code + "mx"), here ? c.dwmx : 0) << code;
    }
    EXPECT_EQ(s.state().block_values.at("k1"), c.k1);
    EXPECT_DOUBLE_EQ(mainValue(2, "pbcmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(mainValue(2, "pbcmx"), c.dwmx);
  }
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(PbcTest, OperatingHoursAtAndOverThePeriod) {
  // The message names the row by its number npp (4 here, not renumbered) and its trimmed name;
  // the "k" of "строkе" is a Latin letter.
  const std::string refused =
      "Время работы устройства больше расчетного периода\n\r в строkе 4  ПС Лесная\n\r "
      "Исправьте исходную информацию.";
  // Guards the expected text itself: with the word retyped wholly in Cyrillic the message would
  // look the same here but no longer match.
  ASSERT_NE(refused.find("стро" "k" "е"), std::string::npos);
  // tper 1 to 12 is a month and 13 the whole year. The limit itself is still allowed: 744 passes
  // and 744.01 does not.
  const struct {
    int tper, y;
    double t;
    bool accepted;
  } cases[] = {
      {2, 2015, 744, true},    // February like every month: 744 hours
      {2, 2016, 744, true},
      {2, 2015, 745, false},
      {5, 2015, 744.01, false},
      {12, 2015, 745, false},
      {13, 2015, 8784, true},  // the year: 8784 hours, leap or not
      {13, 2015, 8785, false},
      {13, 2016, 745, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tper) + "/" + std::to_string(c.y) + " t=" + std::to_string(c.t));
    clearRows();
    period(c.tper, c.y);
    // This is the only row in the enterprise, so a message that counted positions would print 1
    // instead of the stored 4. The blanks around the name must not reach the message.
    const std::size_t rec = bank("  ПС Лесная ", "БСК", 1, c.t, "110", 2, 4);
    ui.calls.clear();
    const CalcOutcome out = compute();
    if (c.accepted) {
      EXPECT_EQ(out, CalcOutcome::Done);
      EXPECT_TRUE(ui.calls.empty());
      // The loss keeps its third decimal in the table: 8784 hours at 1 Mvar give 26.352. Only the
      // bounds and the totals work with two-decimal values.
      EXPECT_NEAR(pbc().number(rec, "dw"), 0.003 * c.t, 1e-9);
      EXPECT_EQ(pbc().number(rec, "nmec"), c.tper);
    } else {
      EXPECT_EQ(out, CalcOutcome::Stopped);
      ASSERT_NO_FATAL_FAILURE(expectOnlyTheMessage(refused));
      // A refused row is left as it was, with neither a loss nor a period written to it.
      EXPECT_EQ(pbc().number(rec, "dw"), 0);
      EXPECT_EQ(pbc().number(rec, "nmec"), 0);
    }
  }
}

// Rows are checked and written one after another, so a stop at a row leaves the ones before it
// with new results. The stored totals in main and dw_u are not touched by a stopped run.
TEST_F(PbcTest, AFailingRowStopsWithTheRowsBeforeItWrittenAndNothingElse) {
  // Set once for all the cases: each of them has to leave main and dw_u alone, so the values must
  // last to the end of the loop.
  presetResults("pbc");
  const struct {
    const char* what;
    // Power of the third row and hours of the second. Each case spoils one of the two and keeps
    // the other valid, which decides the row that stops the calculation.
    double sn3, t2;
    std::string message;
    int written;  // rows of the enterprise computed before the stop
  } cases[] = {
      {"no power in row 3", 0, 500, test::rowCheckText(3), 2},
      {"negative power in row 3", -5, 500, test::rowCheckText(3), 2},
      {"negative hours in row 2", 4, -10, test::rowCheckText(2), 1},
      {"row 2 over the month", 4, 800,
       "Время работы устройства больше расчетного периода\n\r в строkе 2  ПС Северная\n\r "
       "Исправьте исходную информацию.",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    const std::vector<std::size_t> rows{bank("ПС Южная", "БСК", 10, 744, "110", 2, 1),
                                        bank("ПС Северная", "СТК", 5, c.t2, "500", 2, 2)};
    // Its zero power is the very thing that stops the first case, and it lies ahead of the third
    // row in the table. Were it taken in, the message would name the wrong row.
    bank("ПС Чужая", "БСК", 0, 10, "110", 1, 3);  // another enterprise's row is not looked at
    const std::size_t third = bank("ПС Заречная", "БСК", c.sn3, 100, "35", 2, 3);
    const auto pbcBefore = test::imageOf(pbc());
    const auto resultsBefore = storedResults();

    // A fatal check inside the helper only leaves the helper, so the wrapper is needed to end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));
    EXPECT_EQ(s.state().chk5, 1);

    EXPECT_NEAR(pbc().number(rows[0], "dw"), 22.32, 1e-9);
    EXPECT_EQ(pbc().number(rows[0], "nmec"), 5);
    const auto after = test::imageOf(pbc());
    // Holds in every case: the third row is either the one refused or never reached.
    EXPECT_EQ(after[third], pbcBefore[third]);
    if (c.written == 2) {
      EXPECT_NEAR(pbc().number(rows[1], "dw"), 15, 1e-9);
      EXPECT_DOUBLE_EQ(pbc().number(rows[1], "dwmx"), 16.8);
      EXPECT_EQ(pbc().number(rows[1], "ngod"), 2015);
      // The totals hold the partial sums of the rows computed.
      EXPECT_NEAR(s.state().sdw, 37.32, 1e-9);
      EXPECT_DOUBLE_EQ(s.state().ssn, 15);
      // The second row stands at 500 kV, so it was counted before the third row stopped the run.
      EXPECT_EQ(s.state().block_values.at("k1"), 1);
    } else {
      EXPECT_EQ(after[rows[1]], pbcBefore[rows[1]]);
      // Just the first row has been added by then: 22.32 of loss and 10 Mvar.
      EXPECT_NEAR(s.state().sdw, 22.32, 1e-9);
      EXPECT_DOUBLE_EQ(s.state().ssn, 10);
    }
    EXPECT_EQ(storedResults(), resultsBefore);
    EXPECT_EQ(mainValue(2, "pbcmn"), 111);
  }
}

TEST_F(PbcTest, ArchiveTakesTheRowsUnroundedLossesAndPowerButNoCount) {
  // 0.003 × 3.333 × 100 = 0.9999: the archived total adds the losses as stored, not rounded.
  bank("ПС А", "БСК", 3.333, 100, "110");
  bank("ПС Б", "БСК", 3.333, 100, "35");
  bank("ПС Чужая", "БСК", 50, 100, "35", 1);
  // An earlier total of the period with a count that block 2 does not write.
  append("arx_sum", {{"mes_god", std::string(" 5/2015")}, {"nomz", 2.0}, {"nom", 2.0},
                     {"kol", 7.0}, {"sn", 99.0}});
  // The rows were appended without npp, yet the archive is expected to number the second one 2.
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  EXPECT_TRUE(ui.calls.empty());

  store::Table& sum = table("arx_sum");
  // The earlier total for the same period, block and enterprise is updated in place, not joined by
  // a second record. Its sn of 99 gives way to 6.666, while kol keeps its 7.
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 2);
  EXPECT_EQ(sum.number(0, "nom"), 2);
  EXPECT_EQ(sum.number(0, "nmes"), 5);
  EXPECT_EQ(sum.number(0, "ngod"), 2015);
  // 0.9999 + 0.9999. Adding the rows after rounding would give 2.00.
  EXPECT_DOUBLE_EQ(sum.number(0, "sr"), 1.9998);
  EXPECT_DOUBLE_EQ(sum.number(0, "sn"), 6.666);
  EXPECT_EQ(sum.number(0, "kol"), 7);
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), mainValue(2, "pbcmn"));
  EXPECT_DOUBLE_EQ(sum.number(0, "mx"), mainValue(2, "pbcmx"));
  // The levels, unlike sr, take each row's loss rounded to two decimals, so 0.9999 is stored as
  // 1.00.
  EXPECT_DOUBLE_EQ(sum.number(0, "u110"), 1.0);
  EXPECT_DOUBLE_EQ(sum.number(0, "u35"), 1.0);
  EXPECT_DOUBLE_EQ(sum.number(0, "u35mx"), 1.12);
  EXPECT_EQ(sum.number(0, "u500"), 0);

  store::Table& arx = table("arx_pbc");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(arx.text(archived[1], "names"), "ПС Б");
  EXPECT_EQ(arx.text(archived[1], "tip"), "БСК");
  EXPECT_EQ(arx.text(archived[1], "unom2"), "35");
  EXPECT_EQ(arx.number(archived[1], "npp"), 2);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "sn"), 3.333);
  EXPECT_EQ(arx.number(archived[1], "t"), 100);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "dw"), 0.9999);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "dwmn"), 0.88);
  EXPECT_DOUBLE_EQ(arx.number(archived[1], "dwmx"), 1.12);
  EXPECT_EQ(arx.number(archived[1], "nmec"), 5);
  EXPECT_EQ(arx.number(archived[1], "ngod"), 2015);

  // Loaded back in June: the inputs return, the losses stay empty, the period is June's.
  period(6, 2015);
  for (std::size_t rec : rowsOf("pbc", 2)) pbc().markDeleted(rec);
  // Loading has to replace this row: two rows are expected afterwards, not three.
  bank("ПС Новая", "СТК", 1, 1);
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("pbc", 2);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(pbc().text(loaded[1], "names"), "ПС Б");
  EXPECT_EQ(pbc().text(loaded[1], "tip"), "БСК");
  EXPECT_EQ(pbc().text(loaded[1], "unom2"), "35");
  EXPECT_DOUBLE_EQ(pbc().number(loaded[1], "sn"), 3.333);
  EXPECT_EQ(pbc().number(loaded[1], "t"), 100);
  EXPECT_EQ(pbc().number(loaded[1], "npp"), 2);
  EXPECT_EQ(pbc().number(loaded[1], "dw"), 0);
  EXPECT_EQ(pbc().number(loaded[1], "dwmx"), 0);
  EXPECT_EQ(pbc().number(loaded[1], "nmec"), 6);
}

TEST_F(PbcTest, SheetThreeHoldsTheRowsTheTotalAndTheLevels) {
  bank("  ПС Южная ", "БСК", 10.004, 744);
  bank("ПС Северная", "СТК", 5, 500.5, "");
  bank("ПС Заречная", "СТК", 250, 600, "500");
  activateBlock(s, def);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  // Built by hand after compute(), because the sheet shows the losses written to the rows and the
  // totals left in the run state.
  BlockContext ctx{s, def, pbc(), rowsOf("pbc", 2)};
  const BlockSheet sheet = def.sheetContent(ctx);

  EXPECT_EQ(sheet.sheet, 3);
  // Column 1 is the row number, 2 the name, 3 the kind, 4 the power, 5 the hours, 6 the voltage,
  // and 7 to 9 the lower bound, the loss and the upper bound. The label of the total therefore
  // stands under the names and those of the levels under the voltages.
  EXPECT_EQ(sheet.columns, 9);
  EXPECT_EQ(sheet.separatorsLeft, (std::vector<int>{1, 2, 7}));
  EXPECT_TRUE(sheet.separatorRight == 0 || sheet.separatorRight == 9);
  EXPECT_EQ(sheet.totalLabelColumn, 2);
  EXPECT_EQ(sheet.lossColumns, (std::array<int, 3>{7, 8, 9}));
  EXPECT_EQ(sheet.levelLabelColumn, 6);

  // Makes the two kinds of cell distinguishable: text is put in quotes, while a number is rounded
  // to four decimals and printed with six. The rounding keeps binary noise out of the comparison.
  const auto text = [](const SheetValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(store::round(*d, 4));
    return "'" + std::get<std::string>(v) + "'";
  };
  std::vector<std::string> lines;
  for (const auto& line : sheet.lines) {
    std::string l;
    for (const SheetCell& c : line) l += std::to_string(c.col) + "=" + text(c.value) + " ";
    lines.push_back(l);
  }
  // Left unrounded on purpose of the check: the first is 22.328928, and the loss column must show
  // it to four decimals, while its bounds are already cut to 19.65 and 25.01.
  const double dw1 = 0.003 * 10.004 * 744, dw2 = 0.006 * 5 * 500.5;
  const auto n = [](double v) { return std::to_string(store::round(v, 4)); };
  const std::vector<std::string> expected = {
      "1=1.000000 2=' ПС Южная' 3='БСК' 4=10.004000 5=744.000000 6='110 кВ' 7=" +
          n(store::round(dw1 * 0.88, 2)) + " 8=" + n(dw1) + " 9=" + n(store::round(dw1 * 1.12, 2)) + " ",
      "1=2.000000 2=' ПС Северная' 3='СТК' 4=5.000000 5=500.500000 6=' кВ' 7=" +
          n(store::round(dw2 * 0.88, 2)) + " 8=" + n(dw2) + " 9=" + n(store::round(dw2 * 1.12, 2)) + " ",
      "1=3.000000 2=' ПС Заречная' 3='СТК' 4=250.000000 5=600.000000 6='500 кВ' 7=792.000000 "
      "8=900.000000 9=1008.000000 ",
  };
  EXPECT_EQ(lines, expected);

  const RunState& st = s.state();
  EXPECT_DOUBLE_EQ(sheet.total.mn, st.sdwmn);
  EXPECT_DOUBLE_EQ(sheet.total.sr, st.sdw);
  EXPECT_DOUBLE_EQ(sheet.total.mx, st.sdwmx);
  // The total adds the rows as rounded to two decimals, so the first enters as 22.33 and not as
  // 22.328928.
  EXPECT_NEAR(sheet.total.sr, store::round(dw1, 2) + store::round(dw2, 2) + 900, 1e-9);
  // Levels in the order 6-20, 35, 110, 220-330, 500-750: the empty voltage counts at 110 kV.
  EXPECT_EQ(sheet.levels[0].sr, 0);
  EXPECT_EQ(sheet.levels[1].sr, 0);
  EXPECT_NEAR(sheet.levels[2].sr, store::round(dw1, 2) + store::round(dw2, 2), 1e-9);
  EXPECT_DOUBLE_EQ(sheet.levels[2].mn, st.sdwmn_level[L110]);
  EXPECT_EQ(sheet.levels[3].mx, 0);
  // One row alone makes up this level: 0.006 × 250 × 600 = 900, with 792 and 1008 as its bounds.
  EXPECT_NEAR(sheet.levels[4].mn, 792, 1e-9);
  EXPECT_NEAR(sheet.levels[4].sr, 900, 1e-9);
  EXPECT_NEAR(sheet.levels[4].mx, 1008, 1e-9);
}

TEST_F(PbcTest, ReportShowsTheRowsTheTotalsAndTheLevels) {
  bank("ПС Южная", "БСК", 10, 744);
  bank("ПС Чужая", "БСК", 99, 99, "35", 1);
  bank("ПС Северная", "СТК", 5, 500);
  bank("ПС Заречная", "СТК", 250, 600, "500");
  activateBlock(s, def);
  ASSERT_EQ(compute(false, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "rep_bc");
  EXPECT_EQ(doc.title, "Потери электроэнергии в БСК и СТК");
  EXPECT_NE(doc.html.find("Расчетный период: май 2015<"), std::string::npos);

  const std::string g = kNbsp;
  const std::vector<std::string> rows = test::htmlTableRows(doc.html);
  // The first four table rows come before the data and are skipped; with fewer than four,
  // rows.begin() + 4 would point past the end.
  ASSERT_GE(rows.size(), 4u);
  const std::vector<std::string> body(rows.begin() + 4, rows.end());
  // For the total the row widths are 5.36, 3.60 and 216. The root of their squares' sum is
  // 216.0965, half of it 108.05, and 937.32 then gives 829.27 and 1045.37. The power is 10 + 5 +
  // 250 = 265.
  const std::vector<std::string> expected = {
      "1|ПС Южная|БСК|10,00|744,00|110|19,64|22,32|25,00",
      "2|ПС Северная|СТК|5,00|500,00|110|13,20|15,00|16,80",
      "3|ПС Заречная|СТК|250,00|600,00|500|792,00|900,00|1" + g + "008,00",
      "Итого|265,00|||829,27|937,32|1" + g + "045,37",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|0,00|0,00|0,00",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|34,09|37,32|40,55",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|792,00|900,00|1" + g + "008,00",
  };
  EXPECT_EQ(body, expected) << doc.html;
  EXPECT_NE(doc.html.find("Число строк на уровне 500-750 кВ: 1"), std::string::npos) << doc.html;
  EXPECT_EQ(doc.html.find("ПС Чужая"), std::string::npos);
}

// A front end that shows no report (the console asked for no report file) gets none, and the
// calculation, its totals and the sheet are as they are with one.
TEST_F(PbcTest, WithoutAReportToShowNoneIsMadeAndTheSheetIsStillWritten) {
  bank("ПС Южная", "БСК", 10, 744);
  bank("ПС Заречная", "СТК", 250, 600, "500");
  activateBlock(s, def);
  // Must be set before compute(), since the finish step makes the report within that call.
  ui.showReports = false;
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.count(test::FakeUi::Kind::Preview), 0u);
  EXPECT_NEAR(s.state().sdw, 922.32, 1e-9);
  EXPECT_DOUBLE_EQ(s.state().block_values["k1"], 1);
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  // Sheet 3, row 6, column 8: the data begin in row 6, and column 8 holds the loss between its two
  // bounds.
  EXPECT_EQ(test::xlsValue(c, 3, 6, 8), "number 22.32");
  EXPECT_EQ(test::xlsValue(c, 3, 7, 8), "number 900");
}

// 0.003 × 5 × 15 is 0.22499999999999998 in binary and 0.003 × 9 × 15 is 0.40499999999999997: the
// rows read 0.225 and 0.405, round to 0.23 and 0.41, and every place that shows the total
// shows their sum 0.64.
TEST_F(PbcTest, RowsOnAHalfCentRoundUpAndAddUpEverywhere) {
  bank("ПС Южная", "БСК", 5, 15);
  bank("ПС Северная", "БСК", 9, 15);
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);

  // The total is 0.23 + 0.41. Adding the unrounded 0.225 and 0.405 would give 0.63 and disagree
  // with the rows shown above it.
  EXPECT_NEAR(s.state().sdw, 0.64, 1e-12);
  EXPECT_NEAR(dwu(2, "pbc110"), 0.64, 1e-12);
  // Row bounds 0.20..0.25 and 0.36..0.45: S ∓ √(0.05² + 0.09²) / 2, with main's 4 decimals.
  EXPECT_DOUBLE_EQ(mainValue(2, "pbcmn"), 0.5885);
  // The sum of squares is 0.0106, its root 0.10296 and half of that 0.05148, which is added to and
  // taken from 0.64.
  EXPECT_DOUBLE_EQ(mainValue(2, "pbcmx"), 0.6915);
  EXPECT_DOUBLE_EQ(dwu(2, "pbc110mn"), 0.5885);

  ASSERT_EQ(ui.reports.size(), 1u);
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  ASSERT_GE(rows.size(), 7u);
  // The bounds come from the unrounded loss: 0.225 × 1.12 = 0.252 gives 0.25, whereas 0.23 × 1.12
  // = 0.2576 would give 0.26.
  EXPECT_EQ(rows[4], "1|ПС Южная|БСК|5,00|15,00|110|0,20|0,23|0,25");
  EXPECT_EQ(rows[5], "2|ПС Северная|БСК|9,00|15,00|110|0,36|0,41|0,45");
  EXPECT_EQ(rows[6], "Итого|14,00|||0,59|0,64|0,69");

  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  EXPECT_EQ(test::xlsValue(c, 3, 6, 8), "number 0.23");
  EXPECT_EQ(test::xlsValue(c, 3, 7, 8), "number 0.41");
  EXPECT_EQ(test::xlsValue(c, 3, 8, 8), "number 0.64");
  // With two data rows in 6 and 7 the total falls in row 8, and the 110 kV line, third among the
  // levels, in row 11.
  EXPECT_EQ(test::xlsValue(c, 3, 11, 8), "number 0.64") << "the 110 kV line";
}

}  // namespace
}  // namespace velt
