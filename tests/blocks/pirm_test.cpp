// Block 7, synchronous compensators: the rated-load losses interpolated by rated power, the type
// factor, the loss with km and kz, the checks that stop the calculation (the row check, the rated
// power outside the table, the type, the period and the energy), the results in main and dw_u,
// the archive, the report and sheet 2 of the period workbook read back by xlrd.
#include "blocks/substation/pirm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/archive_viewer.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// Between two table points the loss is linear in rated power: 200 lies 40 of the 160 MVA between
// 160 and 320, so it gives 1.75 + 2.05 × 40 / 160 = 2.2625. Both ends belong to the table, and
// beyond them there is no extrapolation.
TEST(PirmRatedLoss, TheTableItsInterpolationAndItsEnds) {
  const struct {
    double sn;
    double p;
  } cases[] = {
      {5, 0.15},    {7.5, 0.2}, {10, 0.25},   {15, 0.36},   {16, 0.37},  {30, 0.58},
      {50, 0.8},    {100, 1.35}, {160, 1.75}, {320, 3.8},
      {20, 0.43},   // 0.37 + 0.21 × 4 / 14
      {6.25, 0.175}, {200, 2.2625}, {319, 3.8 - 2.05 / 160},
  };
  for (const auto& c : cases) {
    const auto p = pirmRatedLoss(c.sn);
    // The optional is dereferenced on the next line, so a missing value must end the test here.
    ASSERT_TRUE(p.has_value()) << c.sn;
    EXPECT_NEAR(*p, c.p, 1e-12) << c.sn;
  }
  // The optional is tested for presence, not for a loss of zero.
  for (double outside : {0.0, 4.99, 320.001, 1000.0, -16.0}) EXPECT_FALSE(pirmRatedLoss(outside)) << outside;
}

// The match is by prefix, so text after a complete code is ignored, but a shortened code, a
// leading blank or lower case finds nothing.
TEST(PirmTypeFactor, TheSixCodesComparedOverTheirLength) {
  const struct {
    const char* tip;
    double a;  // 0: none
  } cases[] = {
      {"СК", 1},   {"ТБТ", 1.8}, {"ТВП", 3.9}, {"ТТХ", 6.8}, {"ГЗА", 2.8}, {"ГТХ", 10.7},
      {"СК ", 1},  // as stored, with the field's blank
      {"СКЗ", 1},  // the code's length only is compared
      {"", 0},     {"С", 0},     {" СК", 0},   {"ск", 0},    {"СТК", 0},   {"ТБ", 0},
  };
  for (const auto& c : cases) {
    const auto a = pirmTypeFactor(c.tip);
    // A missing factor is mapped to 0, which cannot be confused with a real one because the
    // smallest factor in the cases is 1.
    EXPECT_EQ(a.value_or(0), c.a) << "'" << c.tip << "'";
  }
}

TEST(PirmMessages, TheEnergyAndTheRangeOfTheTable) {
  // Both figures are printed as whole numbers, 812.5 as 813 and 700.4 as 700. The name is trimmed
  // on both sides, and the two blanks before it belong to the message.
  EXPECT_EQ(pirmEnergyMessage(812.5, 700.4, 3, "  ПС Лесная "),
            "Энергия/Макс.мощность= 813  больше Траб= 700\n\r в строkе 3  ПС Лесная\n\r "
            "Исправьте исходную информацию.");
  // The power is printed without padding zeros, and the usual row check text follows on a new
  // line.
  EXPECT_EQ(pirmPowerRangeMessage(2, 4.5),
            "Номинальная мощность 4.5 МВА вне таблицы потерь (5-320 МВА)\n\r" + test::rowCheckText(2));
}

class PirmTest : public test::SingleBlockFixture {
 protected:
  PirmTest() : SingleBlockFixture(pirmBlock()) {}

  // The test rows are brace-initialised by position, so changing the field order would silently
  // swap their numbers. A row that omits unom2 is counted at 110 kV.
  struct Machine {
    std::string tx, tip;
    double sn, tr, wqg, wqp, qm;
    std::string unom2 = "110";
  };
  // npp is the row number that the messages print. It may stay 0 where activateBlock follows, as
  // in threeMachines; tests that skip activation and check a message pass it explicitly.
  std::size_t machine(const Machine& m, int nom = 2, double npp = 0) {
    return append("pirm", {{"nom", double(nom)}, {"npp", npp}, {"tx", m.tx}, {"tip", m.tip},
                           {"sn", m.sn}, {"tr", m.tr}, {"wqg", m.wqg}, {"wqp", m.wqp},
                           {"qm", m.qm}, {"unom2", m.unom2}});
  }
  // Three machines at 500, 110 and 6-20 kV, and one of another enterprise.
  void threeMachines() {
    machine({"ПС Восточная", "ТБТ", 16, 500, 5000, 3000, 16, "500"});
    // The foreign row sits between the others, so record positions and row numbers within
    // enterprise 2 differ. Its 50 MVA would also show in the sums if it were not filtered out.
    machine({"ПС Чужая", "СК", 50, 100, 10, 10, 5, "35"}, 1);
    machine({" ПС Лесная", "СК", 20, 700, 6000, 1000, 15, "110"});
    machine({"ПС Озерная", "ГТХ", 100, 300, 2000, 0, 40, "6-20"});
    activateBlock(s, def);
  }
  store::Table& pirm() { return input(); }
};

// The loss is p × tr × a × (0.4 + 0.6 × km² × (kz + 2kz²) / 3), with km = qm / sn and kz = (wqg +
// wqp) / (qm × tr). In the interpolated case km = 15 / 20 and kz = 7000 / (15 × 700) = 2/3, so the
// bracket is 0.575 and the loss 0.43 × 700 × 0.575 = 173.075. The bounds are 0.8 and 1.2 of the
// loss. Zero hours have to be handled apart, since tr is a divisor in kz.
TEST_F(PirmTest, OneMachineGivesItsLossAndBoundsOfTwentyPerCent) {
  const struct {
    const char* what;
    Machine m;
    double dw, dwmn, dwmx;
  } cases[] = {
      // km = kz = 1: p × tr × a = 0.37 × 500 × 1.8.
      {"km = kz = 1", {"ПС 1", "ТБТ", 16, 500, 5000, 3000, 16}, 333, 266.4, 399.6},
      // km = 0.75, kz = 7000 / 10500: 0.43 × 700 × (0.4 + 0.6 × 0.5625 × (2/3 + 8/9) / 3).
      {"interpolated", {"ПС 1", "СК", 20, 700, 6000, 1000, 15}, 173.075, 138.46, 207.69},
      {"the table's start", {"ПС 1", "СК", 5, 100, 0, 0, 5}, 6, 4.8, 7.2},
      {"the table's end, no load", {"ПС 1", "ГЗА", 320, 100, 0, 0, 320}, 3.8 * 100 * 0.4 * 2.8, 340.48, 510.72},
      {"no hours: no loss, no energy check", {"ПС 1", "СК", 16, 0, 5000, 0, 16}, 0, 0, 0},
      {"744 hours in a month", {"ПС 1", "СК", 16, 744, 0, 744, 1}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    const std::size_t rec = machine(c.m);
    ui.calls.clear();
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_TRUE(ui.calls.empty());
    // The zeros in this case's table entry are placeholders. The energy check sits exactly at its
    // limit too: 744 / 1 equals the 744 hours and is accepted. The result, 110.7571875, has more
    // decimals than the others, hence the wider tolerance.
    if (std::string(c.what) == "744 hours in a month") {
      // 0.37 × 744 × (0.4 + 0.6 × 1/256 × (1 + 2) / 3): the check lets 744 through.
      EXPECT_NEAR(pirm().number(rec, "dw"), 0.37 * 744 * (0.4 + 0.6 / 256), 1e-4);
      continue;
    }
    EXPECT_NEAR(pirm().number(rec, "dw"), c.dw, 1e-9);
    EXPECT_DOUBLE_EQ(pirm().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(pirm().number(rec, "dwmx"), c.dwmx);
    EXPECT_EQ(pirm().number(rec, "nmec"), 5);
    EXPECT_EQ(pirm().number(rec, "ngod"), 2015);
  }
}

TEST_F(PirmTest, ThreeMachinesGiveTheTotalsTheLevelsAndTheSums) {
  threeMachines();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  const RunState& st = s.state();
  // Each loss is rounded to two decimals before it is added, so this total is not quite the sum of
  // the stored row values.
  EXPECT_NEAR(st.sdw, 2270.30, 1e-9);  // 333 + 173.08 + 1764.22
  // Independent spreads are combined as a root of squares, not added. The half-ranges 66.6, 34.615
  // and 352.845 give about 360.74, so the bounds are 2270.30 ∓ 360.74. Adding the lower bounds of
  // the rows would give 1816.23 instead.
  EXPECT_DOUBLE_EQ(st.sdwmn, 1909.56);
  EXPECT_DOUBLE_EQ(st.sdwmx, 2631.04);
  EXPECT_DOUBLE_EQ(st.ssn, 136);
  // 5000 + 6000 + 2000; the 10 of the other enterprise is left out.
  EXPECT_DOUBLE_EQ(st.block_values.at("swqg"), 13000);
  EXPECT_DOUBLE_EQ(st.block_values.at("swqp"), 4000);
  EXPECT_DOUBLE_EQ(st.block_values.at("sqm"), 71);
  EXPECT_EQ(st.block_values.at("k2"), 1);
  EXPECT_DOUBLE_EQ(mainValue(2, "pirmmn"), 1909.56);
  EXPECT_DOUBLE_EQ(mainValue(2, "pirmmx"), 2631.04);
  // A level is centred on the rounded loss, so its bounds can differ slightly from those of its
  // single row. At 110 kV it is 173.08 ∓ 34.615, giving 138.465 and 207.695, while the row itself
  // has 138.46 and 207.69.
  const struct {
    const char* code;
    double mn, sr, mx;
  } levels[] = {
      {"6", 1411.375, 1764.22, 2117.065}, {"35", 0, 0, 0}, {"110", 138.465, 173.08, 207.695},
      {"220", 0, 0, 0},                 {"500", 266.4, 333, 399.6},
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.code);
    EXPECT_NEAR(dwu(2, std::string("pirm") + l.code + "mn"), l.mn, 1e-9);
    EXPECT_NEAR(dwu(2, std::string("pirm") + l.code), l.sr, 1e-9);
    EXPECT_NEAR(dwu(2, std::string("pirm") + l.code + "mx"), l.mx, 1e-9);
  }
}

// The bad row stands third of four, which lets the test check both sides of the stop: two rows
// already calculated and one never reached.
TEST_F(PirmTest, AFailingThirdRowStopsTheCalculationWithItsMessage) {
  presetResults("pirm");
  // The limit applied here is that of a single month, 744 hours, so 745 is just over it.
  const std::string overMonth =
      "Время работы устройства больше расчетного периода\n\r в строkе 3  ПС Озерная\n\r "
      "Исправьте исходную информацию.";
  // The range of the table is reported with its own line ahead of the row check, but a rated power
  // that is zero or negative gets the row check alone. The energy check takes the larger of the
  // two energies, so either one can trigger it: 3600 / 5 = 720 exceeds 700 hours.
  const struct {
    const char* what;
    Machine m;
    std::string message;
  } cases[] = {
      {"no rated power", {"ПС Озерная", "СК", 0, 100, 10, 10, 5}, test::rowCheckText(3)},
      {"no maximum load", {"ПС Озерная", "СК", 50, 100, 10, 10, 0}, test::rowCheckText(3)},
      {"no type", {"ПС Озерная", "   ", 50, 100, 10, 10, 5}, test::rowCheckText(3)},
      {"a type of none of the six", {"ПС Озерная", "СТК", 50, 100, 10, 10, 5}, test::rowCheckText(3)},
      {"negative rated power", {"ПС Озерная", "СК", -50, 100, 10, 10, 5}, test::rowCheckText(3)},
      {"negative maximum load", {"ПС Озерная", "СК", 50, 100, 10, 10, -5}, test::rowCheckText(3)},
      {"negative hours", {"ПС Озерная", "СК", 50, -100, 10, 10, 5}, test::rowCheckText(3)},
      {"negative energy generated", {"ПС Озерная", "СК", 50, 100, -10, 10, 5}, test::rowCheckText(3)},
      {"negative energy consumed", {"ПС Озерная", "СК", 50, 100, 10, -10, 5}, test::rowCheckText(3)},
      {"below the table", {"ПС Озерная", "СК", 4.5, 100, 10, 10, 5},
       "Номинальная мощность 4.5 МВА вне таблицы потерь (5-320 МВА)\n\r" + test::rowCheckText(3)},
      {"above the table", {"ПС Озерная", "СК", 330, 100, 10, 10, 5},
       "Номинальная мощность 330 МВА вне таблицы потерь (5-320 МВА)\n\r" + test::rowCheckText(3)},
      {"745 hours", {"ПС Озерная", "СК", 50, 745, 10, 10, 5}, overMonth},
      // max(4001, 10) / 5 = 800.2 > 700.
      {"the energy", {"ПС Озерная", "СК", 50, 700, 4001, 10, 5},
       "Энергия/Макс.мощность= 800  больше Траб= 700\n\r в строkе 3  ПС Озерная\n\r "
       "Исправьте исходную информацию."},
      {"the consumed energy", {"ПС Озерная", "СК", 50, 700, 10, 3600, 5},
       "Энергия/Макс.мощность= 720  больше Траб= 700\n\r в строkе 3  ПС Озерная\n\r "
       "Исправьте исходную информацию."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    // These rows are numbered by hand because activation is not called in this test; the message
    // needs the 3 of the failing row.
    const std::size_t first = machine({"ПС Восточная", "ТБТ", 16, 500, 5000, 3000, 16, "500"}, 2, 1);
    const std::size_t second = machine({"ПС Лесная", "СК", 20, 700, 6000, 1000, 15}, 2, 2);
    const std::size_t failing = machine(c.m, 2, 3);
    // This row is valid by itself, so if it stays unchanged, the calculation did not carry on past
    // the failure.
    const std::size_t fourth = machine({"ПС 4", "СК", 16, 10, 1, 1, 1}, 2, 4);
    const auto before = test::imageOf(pirm());
    const auto resultsBefore = storedResults();

    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));

    EXPECT_NEAR(pirm().number(first, "dw"), 333, 1e-9);
    // The row keeps 173.075, although the running sum below takes it as 173.08: 333 + 173.08 =
    // 506.08.
    EXPECT_NEAR(pirm().number(second, "dw"), 173.075, 1e-9);
    EXPECT_EQ(pirm().number(second, "nmec"), 5);
    const auto after = test::imageOf(pirm());
    EXPECT_EQ(after[failing], before[failing]);
    EXPECT_EQ(after[fourth], before[fourth]);
    EXPECT_EQ(storedResults(), resultsBefore);
    EXPECT_NEAR(s.state().sdw, 506.08, 1e-9);  // the partial sums of rows 1 and 2
    EXPECT_DOUBLE_EQ(s.state().ssn, 36);
  }
}

// A month allows 744 hours whatever its real length, so February accepts them as well. The annual
// case of 8784 hours is a full leap year, 366 × 24.
TEST_F(PirmTest, OperatingHoursAtAndOverThePeriod) {
  const struct {
    int tper, y;
    double tr;
    bool accepted;
  } cases[] = {
      {2, 2015, 744, true}, {2, 2015, 745, false}, {13, 2016, 8784, true}, {13, 2015, 8785, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tper) + " tr=" + std::to_string(c.tr));
    clearRows();
    period(c.tper, c.y);
    // The row is the first in the table but is numbered 9, so the message shows that its number is
    // taken from npp and not from the position.
    const std::size_t rec = machine({"ПС Лесная", "СК", 16, c.tr, 0, 0, 16}, 2, 9);
    ui.calls.clear();
    EXPECT_EQ(compute(), c.accepted ? CalcOutcome::Done : CalcOutcome::Stopped);
    if (c.accepted) {
      // With no energy kz is 0 and just the constant 0.4 of the load factor remains.
      EXPECT_NEAR(pirm().number(rec, "dw"), 0.37 * c.tr * 0.4, 1e-9);
    } else {
      ASSERT_NO_FATAL_FAILURE(expectOnlyTheMessage(
          "Время работы устройства больше расчетного периода\n\r в строkе 9  ПС Лесная\n\r "
          "Исправьте исходную информацию."));
      // The row was added without a period, so 0 here means that the refused row was not stamped.
      EXPECT_EQ(pirm().number(rec, "nmec"), 0);
    }
  }
}

// The order of steps matters: the rows must be calculated before they are archived, and the load
// then overwrites the working rows from which the earlier checks got their values.
TEST_F(PirmTest, ArchiveTakesTheRowsAndThePowerAndLoadsThemBack) {
  threeMachines();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  // The archive already holds this month and no answer has been queued for the question, so
  // nothing is replaced and the sum table still has one record.
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Cancelled);
  ASSERT_EQ(ui.calls.back().text, "Архив за эту дату существует. Заменить ?");

  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  // The month is padded to two characters with a blank.
  EXPECT_EQ(sum.text(0, "mes_god"), " 5/2015");
  EXPECT_EQ(sum.number(0, "nomz"), 7);
  EXPECT_NEAR(sum.number(0, "sr"), 333 + 173.075 + 1764.216, 1e-9);  // Σ dw as stored
  EXPECT_DOUBLE_EQ(sum.number(0, "sn"), 136);
  EXPECT_EQ(sum.number(0, "kol"), 0);  // not written
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), 1909.56);
  EXPECT_DOUBLE_EQ(sum.number(0, "u500"), 333);
  // The level's upper bound of 207.695 is archived to two decimals.
  EXPECT_DOUBLE_EQ(sum.number(0, "u110mx"), 207.7);
  EXPECT_DOUBLE_EQ(sum.number(0, "u6"), 1764.22);

  store::Table& arx = table("arx_pirm");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 3u);
  const std::size_t forest = archived[1];
  EXPECT_EQ(arx.text(forest, "tx"), " ПС Лесная");
  EXPECT_EQ(arx.text(forest, "tip"), "СК");
  EXPECT_EQ(arx.number(forest, "sn"), 20);
  EXPECT_EQ(arx.number(forest, "tr"), 700);
  EXPECT_EQ(arx.number(forest, "wqg"), 6000);
  EXPECT_EQ(arx.number(forest, "wqp"), 1000);
  EXPECT_EQ(arx.number(forest, "qm"), 15);
  EXPECT_EQ(arx.text(forest, "unom2"), "110");
  // Numbering runs within the enterprise: this machine was appended third but is the second row of
  // enterprise 2.
  EXPECT_EQ(arx.number(forest, "npp"), 2);
  EXPECT_DOUBLE_EQ(arx.number(forest, "dw"), 173.075);
  EXPECT_DOUBLE_EQ(arx.number(forest, "dwmx"), 207.69);
  EXPECT_EQ(arx.number(forest, "nmec"), 5);

  // The current period is moved to the year before May is loaded. The loaded rows must carry the
  // current period, 13, and not the archived 5, or this step would show no difference.
  period(13, 2015);
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("pirm", 2);
  ASSERT_EQ(loaded.size(), 3u);
  const std::size_t back = loaded[1];
  EXPECT_EQ(pirm().text(back, "tx"), " ПС Лесная");
  EXPECT_EQ(pirm().text(back, "tip"), "СК");
  EXPECT_EQ(pirm().number(back, "sn"), 20);
  EXPECT_EQ(pirm().number(back, "tr"), 700);
  EXPECT_EQ(pirm().number(back, "wqg"), 6000);
  EXPECT_EQ(pirm().number(back, "wqp"), 1000);
  EXPECT_EQ(pirm().number(back, "qm"), 15);
  EXPECT_EQ(pirm().text(back, "unom2"), "110");
  // The archived loss of 173.075 is not brought back; just the inputs are.
  EXPECT_EQ(pirm().number(back, "dw"), 0);
  EXPECT_EQ(pirm().number(back, "nmec"), 13);

  // The viewer lists the month with the power in its totals and prints both reports.
  const std::vector<ArchiveEntry> list = openArchiveList(s, def);
  ASSERT_EQ(list.size(), 1u);
  // The reports are counted and indexed from zero below, so earlier ones have to be removed.
  ui.reports.clear();
  ASSERT_EQ(printArchivePeriod(s, def, list[0], 5), ArchivePrint::Printed);
  ASSERT_EQ(printArchivePeriod(s, def, list[0], 1), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(ui.reports[0].name, "rep1_pirm");
  const std::vector<std::string> listing = test::htmlTableRows(ui.reports[0].html);
  ASSERT_GE(listing.size(), 8u);
  // Data rows start at index 4, so index 5 is the second machine. Thousands are separated by a
  // no-break space, which a plain blank would not match.
  EXPECT_EQ(listing[5], "2|ПС Лесная|СК|20,00|700,00|6" "\u00a0" "000,00|1" "\u00a0" "000,00|15,00|110|138,46|173,08|207,69");
  // sr adds the losses as stored: 333 + 173.075 + 1764.216.
  EXPECT_EQ(listing[7], "Итого|136,00||||||1" "\u00a0" "909,56|2" "\u00a0" "270,29|2" "\u00a0" "631,04");
  EXPECT_EQ(ui.reports[1].name, "reps_pirm");
  const std::vector<std::string> sum2 = test::htmlTableRows(ui.reports[1].html);
  ASSERT_GE(sum2.size(), 5u);
  EXPECT_EQ(sum2[4], "май|136,00|1" "\u00a0" "909,56|2" "\u00a0" "270,29|2" "\u00a0" "631,04");
}

TEST_F(PirmTest, ReportShowsTheRowsTheSumsAndTheLevels) {
  threeMachines();
  ASSERT_EQ(compute(false, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "rep_pirm");
  EXPECT_EQ(doc.title, "Потери электроэнергии в СК и генераторах в режиме СК");
  // The closing "<" makes the match end right after the year, so trailing text would fail it.
  EXPECT_NE(doc.html.find("Расчетный период: май 2015<"), std::string::npos);
  const std::string g = "\u00a0";
  const std::vector<std::string> rows = test::htmlTableRows(doc.html);
  // Guards the iterator arithmetic on the next line, which needs at least four rows.
  ASSERT_GE(rows.size(), 4u);
  const std::vector<std::string> body(rows.begin() + 4, rows.end());
  const std::vector<std::string> expected = {
      "1|ПС Восточная|ТБТ|16,00|500,00|5" + g + "000,00|3" + g + "000,00|16,00|500|266,40|333,00|399,60",
      "2|ПС Лесная|СК|20,00|700,00|6" + g + "000,00|1" + g + "000,00|15,00|110|138,46|173,08|207,69",
      "3|ПС Озерная|ГТХ|100,00|300,00|2" + g + "000,00|0,00|40,00|6-20|1" + g + "411,37|1" + g +
          "764,22|2" + g + "117,06",
      "Итого|136,00||13" + g + "000,00|4" + g + "000,00|71,00||1" + g + "909,56|2" + g + "270,30|2" + g +
          "631,04",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|1" + g + "411,38|1" + g + "764,22|2" + g + "117,07",  // 1764.22 ∓ 705.69 / 2
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|138,47|173,08|207,70",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|266,40|333,00|399,60",
  };
  EXPECT_EQ(body, expected) << doc.html;
  EXPECT_NE(doc.html.find("Число строк на уровне 500-750 кВ: 1<"), std::string::npos);
  // The foreign machine must not appear anywhere in the document, not just be missing from the
  // totals.
  EXPECT_EQ(doc.html.find("ПС Чужая"), std::string::npos);
}

TEST_F(PirmTest, SheetTwoReadBackHoldsTheRowsTheTotalAndTheLevels) {
  threeMachines();
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk7, 1);
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto v = [&](int row, int col) { return test::xlsValue(c, 2, row, col); };

  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(2, 3), "text 'АО \"Энерго-Юг\"'");
  EXPECT_EQ(v(3, 3), "text 'май'");
  EXPECT_EQ(v(3, 4), "number 2015");
  EXPECT_EQ(v(3, 8).rfind("text 'Дата расчета ", 0), 0u) << v(3, 8);
  // The column order differs from the report: here the rated power comes before the type. The
  // losses are rounded to two decimals, so 173.075 is stored as 173.08.
  test::expectSheetRows(c, 2, 6, {
      {"number 1", "text ' ПС Восточная'", "number 16", "text 'ТБТ'", "number 500", "number 5000",
       "number 3000", "number 16", "text '500 кВ'", "number 266.4", "number 333", "number 399.6"},
      {"number 2", "text ' ПС Лесная'", "number 20", "text 'СК'", "number 700", "number 6000",
       "number 1000", "number 15", "text '110 кВ'", "number 138.46", "number 173.08", "number 207.69"},
      {"number 3", "text ' ПС Озерная'", "number 100", "text 'ГТХ'", "number 300", "number 2000",
       "number 0", "number 40", "text '6-20 кВ'", "number 1411.37", "number 1764.22", "number 2117.06"},
  });
  for (int row = 6; row <= 8; ++row) {
    EXPECT_EQ(test::xlsEdge(c, 2, row, 2, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 2, row, 10, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 2, row, 4, 3), "1") << row;
    EXPECT_EQ(test::xlsEdge(c, 2, row, 12, 4), "1") << "no heavier right edge: " << row;
  }
  for (int col = 1; col <= 12; ++col)
    for (int edge = 3; edge <= 6; ++edge)
      if (edge != 5) { EXPECT_EQ(test::xlsEdge(c, 2, 9, col, edge), "0") << "the Итого line is not framed: " << col; }
  EXPECT_EQ(v(9, 2), "text 'Итого'");
  EXPECT_EQ(test::xlsBold(c, 2, 9, 11), "1");
  // The total row carries the combined bounds of the block, so they are not the sums of the cells
  // above them.
  EXPECT_EQ(v(9, 10), "number 1909.56");
  EXPECT_EQ(v(9, 11), "number 2270.3");
  EXPECT_EQ(v(9, 12), "number 2631.04");
  // This heading shares row 10 with the first level: the text stands in column 1 and the level
  // name in column 6.
  EXPECT_EQ(v(10, 1), "text 'В том числе потери, отнесенные к уровню:'");
  // The level bounds are rounded on their own, so 1411.375 becomes 1411.38 here while the
  // machine's row above shows 1411.37.
  const std::vector<std::vector<std::string>> levels = {
      {"text '6-20 кВ'", "number 1411.38", "number 1764.22", "number 2117.07"},
      {"text '35 кВ'", "number 0", "number 0", "number 0"},
      {"text '110 кВ'", "number 138.47", "number 173.08", "number 207.7"},
      {"text '220-330 кВ'", "number 0", "number 0", "number 0"},
      {"text '500-750 кВ'", "number 266.4", "number 333", "number 399.6"},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v(10 + i, 6), levels[i][0]);
    EXPECT_EQ(v(10 + i, 10), levels[i][1]);
    EXPECT_EQ(v(10 + i, 11), levels[i][2]);
    EXPECT_EQ(v(10 + i, 12), levels[i][3]);
  }
}

}  // namespace
}  // namespace velt
