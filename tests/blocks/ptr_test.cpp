// Block 5, current-limiting reactors: the spread by fill factor and number of reactors, the
// maximum current and the overload warning that lets the calculation go on, the checks that stop
// it, the 3-decimal bounds and totals in main and dw_u, the archive with the current as inom,
// the report and sheet 5 of the period workbook read back by xlrd.
#include "blocks/substation/ptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/archive_viewer.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// Checks the reactor loss in stages: the spread and the overload test as plain functions, then
// single rows, totals and levels, and last the archive, reports and sheet. Rows are built from the
// Reactor struct and computed for May 2015 unless a test sets another period. Precision differs by
// place and explains most of the expected numbers: dw is stored with four decimals, row bounds and
// the summands of the total have three, and archived levels and the sheet's totals have two. An
// overload only warns, a zero or negative input stops the run at its row, and a value too big for
// its field throws.
TEST(PtrSpread, FillFactorAndNumberOfReactors) {
  const struct {
    double kz, nf;
    double dn1, dn2;
  } cases[] = {
      {0.6, 1, 13, 9 / 2.2},
      {0.84, 1, 8.2, 9 / 2.68},
      {0.85, 1, 7.995, 9 / 2.7},  // from 0.85 on the second branch: 53.3 × 0.15
      {1, 1, 0, 3},
      {0.6, 4, 13, 9 / 2.2},
  };
  // Below 0.85 the cases follow dn1 = 25 − 20 kz, so 0.84 gives 8.2; from 0.85 on it is 53.3 × (1
  // − kz), which reaches 0 at kz 1. dn2 is 9 / (1 + 2 kz) on both branches. The two combine as a
  // root of squares divided by √nf: for kz 0.6, 13.63 with one reactor and 6.81 with four.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kz) + " × " + std::to_string(c.nf));
    const PtrSpread s = ptrSpread(c.kz, c.nf);
    EXPECT_NEAR(s.dn1, c.dn1, 1e-12);
    EXPECT_NEAR(s.dn2, c.dn2, 1e-12);
    EXPECT_NEAR(s.d, std::sqrt(c.dn1 * c.dn1 + c.dn2 * c.dn2) / std::sqrt(c.nf), 1e-12);
  }
}

// A plain comparison with 1.101 would call the sum 1.1 + 0.001 an overload, so the limit needs a
// tiny allowance, yet one small enough that 1.102 is still over.
TEST(PtrOverload, AboveOnePointOneZeroOneWithTheFactorToOneDecimal) {
  EXPECT_FALSE(ptrOverloaded(1.101));
  EXPECT_FALSE(ptrOverloaded(1.1 + 0.001));  // 1.101 as a sum lies a hair above it
  EXPECT_TRUE(ptrOverloaded(1.102));
  EXPECT_FALSE(ptrOverloaded(0));

  const struct {
    double btp;
    const char* shown;
  } cases[] = {{1.102, "1.1"}, {1.25, "1.3"}, {12.34, "12.3"}, {99.94, "99.9"}, {123.4, "123"}};
  // The factor is shown with one decimal while there is room: 1.25 becomes 1.3 and 99.94 becomes
  // 99.9, but 123.4 shows as 123. One just over the limit therefore reads 1.1. The name is trimmed
  // on both sides.
  for (const auto& c : cases)
    EXPECT_EQ(ptrOverloadMessage(c.btp, 7, "  ПС Южная "),
              std::string("Коэф.макс. загрузки реактора = ") + c.shown +
                  "\n\rв строkе 7  ПС Южная\n\rПроверьте исходную информацию.")
        << c.btp;
}

class PtrTest : public test::SingleBlockFixture {
 protected:
  PtrTest() : SingleBlockFixture(ptrBlock()) {}

  // Filled by position in braces, so the order of the members matters and two swapped numbers
  // would still compile. im holds the voltage and in the rated current, as the cases "no voltage"
  // and "no current" below show; nf is the number of reactors, kz the fill factor and w the
  // energy. unom2 comes last with a default, so a case may leave it out.
  struct Reactor {
    std::string names;
    double im, in, dp, nf, kz, tgf, w;
    std::string unom2 = "110";
  };
  // tip and x get the same value in each row: they are carried through to the archive and the
  // report, and the expected losses do not depend on them.
  std::size_t reactor(const Reactor& r, int nom = 2, double npp = 0) {
    return append("ptr", {{"nom", double(nom)}, {"npp", npp}, {"names", r.names},
                          {"tip", std::string("РБНГ")}, {"im", r.im}, {"in", r.in}, {"dp", r.dp},
                          {"x", 0.35}, {"nf", r.nf}, {"kz", r.kz}, {"tgf", r.tgf}, {"w", r.w},
                          {"unom2", r.unom2}});
  }
  // Three sets at 6-20, 110 and 500 kV and one of another enterprise.
  void threeSets() {
    reactor({"ПС Северная", 10, 1000, 10, 2, 0.6, 0.5, 5000, "6-20"});
    // Second in the table, so that enterprise 2's rows would get wrong numbers and a 35 kV level
    // if nom were ignored.
    reactor({"ПС Чужая", 10, 1000, 10, 2, 0.6, 0.5, 5000, "35"}, 1);
    reactor({" ПС Южная", 10, 600, 12.5, 1, 0.85, 0.4, 3000, "110"});
    reactor({"ПС Западная", 35, 1000, 20, 3, 1, 0.3, 20000, "500"});
    activateBlock(s, def);
  }
  store::Table& ptr() { return input(); }
};

// A new row needs a usable kz from the start, because the row check refuses 0; the user then only
// has to type what differs from the usual.
TEST_F(PtrTest, ANewRowHasTheUsualFillFactorTanAndLevel) {
  const std::size_t rec = addBlockRow(s, def);
  EXPECT_DOUBLE_EQ(ptr().number(rec, "kz"), 0.6);
  EXPECT_DOUBLE_EQ(ptr().number(rec, "tgf"), 0.5);
  EXPECT_EQ(ptr().text(rec, "unom2"), "110");
  EXPECT_EQ(ptr().number(rec, "nom"), 2);
}

// The loss is 13.9 × dp × w² × (1 + tgf²) × (1 + 2 kz) / (nf × im² × in² × kz × days), and the
// bounds lie 2d % either side, rounded to three decimals. In May d = 13.63 / √2 = 9.64, so 19.27 %
// of 2.5689 gives 2.074 and 3.064. The current is 0.027 × w × 1000 / (nf × im × kz × days): 135000
// / 372 = 362.9, stored as 363.
TEST_F(PtrTest, OneSetGivesItsCurrentLossAndBoundsOfThreeDecimals) {
  const struct {
    const char* what;
    Reactor r;
    int tper, y;
    double imax, dw, dwmn, dwmx;
  } cases[] = {
      // 13.9 × 10 × 5000² × 1.25 × 2.2 / (2 × 10² × 1000² × 0.6 × 31), d = √(13² + 4.0909²) / √2.
      {"May", {"ПС 1", 10, 1000, 10, 2, 0.6, 0.5, 5000}, 5, 2015, 363, 2.5688844086021505, 2.074, 3.064},
      {"kz 0.85", {"ПС 1", 10, 600, 12.5, 1, 0.85, 0.4, 3000}, 5, 2015, 307, 5.163045540796965, 4.269, 6.057},
      {"kz 1", {"ПС 1", 35, 1000, 20, 3, 1, 0.3, 20000}, 5, 2015, 166, 3.1917840684660965, 3.081, 3.302},
      {"leap February", {"ПС 1", 10, 1000, 10, 2, 0.6, 0.5, 5000}, 2, 2016, 388, 2.7460488505747125, 2.217, 3.275},
      {"the year", {"ПС 1", 10, 1000, 10, 2, 0.6, 0.5, 5000}, 13, 2015, 31, 0.21817922374429224, 0.176, 0.26},
      {"a leap year", {"ПС 1", 10, 1000, 10, 2, 0.6, 0.5, 5000}, 13, 2016, 31, 0.21758310564663025, 0.176, 0.26},
      {"no energy", {"ПС 1", 10, 1000, 10, 1, 0.6, 0, 0}, 5, 2015, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    period(c.tper, c.y);
    const std::size_t rec = reactor(c.r);
    // Cleared before the run so that the check for no messages judges this case alone.
    ui.calls.clear();
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_EQ(ptr().number(rec, "imax"), c.imax);
    EXPECT_NEAR(ptr().number(rec, "dw"), c.dw, 1e-4);  // stored with the field's four decimals
    EXPECT_DOUBLE_EQ(ptr().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(ptr().number(rec, "dwmx"), c.dwmx);
    EXPECT_EQ(ptr().number(rec, "nmec"), c.tper);
    EXPECT_EQ(ptr().number(rec, "ngod"), c.y);
    // One row: the block's total is its loss rounded to 3 decimals, its bounds lie half the
    // row's width either side of it (3.192 ∓ 0.1105 for kz 1, not the row's 3.081 and 3.302).
    const double S = store::round(c.dw, 3);
    EXPECT_NEAR(s.state().sdw, S, 1e-12);
    EXPECT_NEAR(mainValue(2, "ptrmn"), S - (c.dwmx - c.dwmn) / 2, 1e-9);
    EXPECT_NEAR(mainValue(2, "ptrmx"), S + (c.dwmx - c.dwmn) / 2, 1e-9);
  }
}

// Q is 0.990² + 1.788² + 0.221² = 4.225885, and half its root is 1.02785, so 10.924 ∓ 1.02785 is
// stored as 9.8962 and 11.9518. The widths come from the row bounds already rounded to three
// decimals; unrounded ones could change the last digit.
TEST_F(PtrTest, ThreeSetsGiveTheTotalsOfThreeDecimalsTheLevelsAndTheCounts) {
  threeSets();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  const RunState& st = s.state();
  // ROUND(dw, 3): 2.569 + 5.163 + 3.192; Q of the 3-decimal widths 0.990, 1.788, 0.221.
  EXPECT_NEAR(st.sdw, 10.924, 1e-12);
  EXPECT_DOUBLE_EQ(st.sdwmn, 9.8962);
  EXPECT_DOUBLE_EQ(st.sdwmx, 11.9518);
  // snf adds the reactors, 2 + 1 + 3, and k6 counts the rows reported at 500-750 kV.
  EXPECT_EQ(st.block_values.at("snf"), 6);
  EXPECT_EQ(st.block_values.at("k6"), 1);
  EXPECT_DOUBLE_EQ(mainValue(2, "ptrmn"), 9.8962);
  EXPECT_DOUBLE_EQ(mainValue(2, "ptrmx"), 11.9518);
  const struct {
    const char* code;
    double mn, sr, mx;
  } levels[] = {
      {"6", 2.074, 2.569, 3.064},
      {"35", 0, 0, 0},  // the other enterprise's row does not count
      {"110", 4.269, 5.163, 6.057},
      {"220", 0, 0, 0},
      {"500", 3.0815, 3.192, 3.3025},  // 3.192 ∓ 0.221 / 2
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.code);
    EXPECT_NEAR(dwu(2, std::string("ptr") + l.code + "mn"), l.mn, 1e-4);
    EXPECT_NEAR(dwu(2, std::string("ptr") + l.code), l.sr, 1e-12);
    EXPECT_NEAR(dwu(2, std::string("ptr") + l.code + "mx"), l.mx, 1e-4);
  }
  // Enterprise 1's row is not merely left out of the sums, it is not computed at all: its dw is
  // still 0.
  EXPECT_EQ(ptr().number(rowsOf("ptr", 1)[0], "dw"), 0);
}

// The warning must not cut the run short: the overloaded row, and the one after it, are computed
// and enter the total. The energies 8512 and 8521 lie close on either side of the limit, so a
// slightly different factor would change the number of messages.
TEST_F(PtrTest, AnOverloadedReactorIsWarnedOfAndComputed) {
  // btp = w / (10 × 1000 × 0.6 × 24 × 31 × √3 / 1000): 1.1009 for 8512, 1.1021 for 8521.
  const std::size_t below = reactor({"ПС Лесная", 10, 1000, 10, 1, 0.6, 0, 8512}, 2, 1);
  const std::size_t above = reactor({"  ПС Озерная ", 10, 1000, 10, 1, 0.6, 0, 8521}, 2, 2);
  const std::size_t after = reactor({"ПС 3", 10, 1000, 10, 1, 0.6, 0, 100}, 2, 3);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_NO_FATAL_FAILURE(expectOnlyTheMessage(
      "Коэф.макс. загрузки реактора = 1.1\n\rв строkе 2  ПС Озерная\n\rПроверьте исходную информацию."));
  for (std::size_t rec : {below, above, after}) EXPECT_EQ(ptr().number(rec, "nmec"), 5);
  // The overload factor is not imax / in: 1237 against 1000 would be 1.24, while the message says
  // 1.1.
  EXPECT_EQ(ptr().number(above, "imax"), 1237);
  EXPECT_NEAR(ptr().number(above, "dw"), 11.9373, 1e-9);
  // One reactor at kz 0.6 has d = 13.63, so the upper bound is 11.9373 × 1.2726 = 15.191.
  EXPECT_DOUBLE_EQ(ptr().number(above, "dwmx"), 15.191);
  EXPECT_NE(mainValue(2, "ptrmx"), 0);
}

// Each case spoils one input of an otherwise valid row, so the stop can be traced to that input.
// Energy differs from the others in that 0 is accepted, as the "no energy" case above shows, and
// only a negative value is refused.
TEST_F(PtrTest, ARowWithAZeroOrANegativeInputStopsTheCalculationThere) {
  presetResults("ptr");
  const Reactor good{"ПС Северная", 10, 1000, 10, 2, 0.6, 0.5, 5000, "6-20"};
  const struct {
    const char* what;
    Reactor r;
  } cases[] = {
      {"no current", {"ПС 3", 10, 0, 10, 2, 0.6, 0.5, 5000}},
      {"no voltage", {"ПС 3", 0, 1000, 10, 2, 0.6, 0.5, 5000}},
      {"no reactors", {"ПС 3", 10, 1000, 10, 0, 0.6, 0.5, 5000}},
      {"no fill factor", {"ПС 3", 10, 1000, 10, 2, 0, 0.5, 5000}},
      {"no rated losses", {"ПС 3", 10, 1000, 0, 2, 0.6, 0.5, 5000}},
      {"negative current", {"ПС 3", 10, -1000, 10, 2, 0.6, 0.5, 5000}},
      {"negative voltage", {"ПС 3", -10, 1000, 10, 2, 0.6, 0.5, 5000}},
      {"negative count", {"ПС 3", 10, 1000, 10, -2, 0.6, 0.5, 5000}},
      {"negative fill factor", {"ПС 3", 10, 1000, 10, 2, -0.6, 0.5, 5000}},
      {"negative rated losses", {"ПС 3", 10, 1000, -5, 2, 0.6, 0.5, 5000}},
      {"negative energy", {"ПС 3", 10, 1000, 10, 2, 0.6, 0.5, -5000}},
      // (tgf, N 4.2, holds no negative value with its two decimals.)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    // Two good rows stand before the failing one and one after it, which shows that the run keeps
    // what it has computed and goes no further.
    const std::size_t first = reactor(good, 2, 1);
    const std::size_t second = reactor(good, 2, 2);
    const std::size_t failing = reactor(c.r, 2, 3);
    const std::size_t fourth = reactor(good, 2, 4);
    const auto before = test::imageOf(ptr());
    const auto resultsBefore = storedResults();

    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(test::rowCheckText(3)));

    for (std::size_t rec : {first, second}) {
      EXPECT_EQ(ptr().number(rec, "imax"), 363);
      EXPECT_DOUBLE_EQ(ptr().number(rec, "dwmx"), 3.064);
      EXPECT_EQ(ptr().number(rec, "nmec"), 5);
    }
    const auto after = test::imageOf(ptr());
    // The failing row is compared as a whole: it must not get even the period or the current
    // before its check has passed.
    EXPECT_EQ(after[failing], before[failing]);
    EXPECT_EQ(after[fourth], before[fourth]);
    EXPECT_EQ(storedResults(), resultsBefore);
    EXPECT_NEAR(s.state().sdw, 2 * 2.569, 1e-12);  // the partial sums of the rows computed
    EXPECT_EQ(s.state().block_values.at("snf"), 4);
  }
}

// The row has to be written completely or not at all. If the loss were stored before the current
// was found too big, the row would hold a new dw beside an old imax.
TEST_F(PtrTest, AMaximumCurrentTheFieldCannotHoldIsRefusedWithNothingOfTheRowStored) {
  presetResults("ptr");
  // 0.027 × 999999 × 1000 / (1 × 0.01 × 0.001 × 31): far beyond the six digits of imax, while
  // the loss, 4.5·10⁷, fits its field.
  const std::size_t rec = reactor({"ПС 1", 0.01, 99999.99, 0.1, 1, 0.001, 0, 999999});
  const auto before = test::imageOf(ptr());
  const auto resultsBefore = storedResults();
  try {
    compute(true, standardFinish());
    // Reached only if compute() returned, so a missing exception fails the test instead of passing
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const store::StoreError& e) {
    // The error has to name the field, so that the reader can tell which value did not fit.
    EXPECT_NE(std::string(e.what()).find("imax"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::imageOf(ptr())[rec], before[rec]);
  EXPECT_EQ(storedResults(), resultsBefore);
  // The exception leaves compute() before the finishing step, although the call asked for both
  // report and workbook.
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "Velt-sostav_5.2015.xls"));
}

// Two fields change on the way: in is archived as inom, and imax is not archived at all, so after
// loading it is 0 until the next calculation.
TEST_F(PtrTest, ArchiveKeepsTheCurrentAsInomAndLoadsItBack) {
  threeSets();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  // A second write for the same period asks first. With no answer queued it ends as Cancelled, and
  // arx_sum must still hold one record.
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Cancelled);  // the replace question, kept
  ASSERT_EQ(ui.calls.back().text, "Архив за эту дату существует. Заменить?");

  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.text(0, "mes_god"), " 5/2015");
  EXPECT_EQ(sum.number(0, "nomz"), 5);
  EXPECT_EQ(sum.number(0, "nom"), 2);
  // Σ dw as stored (four decimals): 2.5689 + 5.1630 + 3.1918.
  EXPECT_NEAR(sum.number(0, "sr"), 10.9237, 1e-9);
  EXPECT_EQ(sum.number(0, "kol"), 6);
  EXPECT_EQ(sum.number(0, "sn"), 0);  // not written
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), 9.8962);
  EXPECT_DOUBLE_EQ(sum.number(0, "mx"), 11.9518);
  EXPECT_DOUBLE_EQ(sum.number(0, "u6mn"), 2.07);  // the archive's levels keep two decimals
  EXPECT_DOUBLE_EQ(sum.number(0, "u110"), 5.16);
  EXPECT_DOUBLE_EQ(sum.number(0, "u500mx"), 3.3);
  EXPECT_EQ(sum.number(0, "u35"), 0);

  store::Table& arx = table("arx_ptr");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 3u);
  // Index 1 among enterprise 2's rows is ПС Южная, the third record appended; its npp is 2 because
  // the row of enterprise 1 is not numbered along with them.
  const std::size_t south = archived[1];
  EXPECT_EQ(arx.fieldIndex("in"), -1);
  EXPECT_EQ(arx.fieldIndex("imax"), -1);
  EXPECT_EQ(arx.number(south, "inom"), 600);
  EXPECT_EQ(arx.text(south, "names"), " ПС Южная");
  EXPECT_EQ(arx.text(south, "tip"), "РБНГ");
  EXPECT_EQ(arx.number(south, "im"), 10);
  EXPECT_DOUBLE_EQ(arx.number(south, "dp"), 12.5);
  EXPECT_DOUBLE_EQ(arx.number(south, "x"), 0.35);
  EXPECT_EQ(arx.number(south, "nf"), 1);
  EXPECT_DOUBLE_EQ(arx.number(south, "kz"), 0.85);
  EXPECT_DOUBLE_EQ(arx.number(south, "tgf"), 0.4);
  EXPECT_EQ(arx.number(south, "w"), 3000);
  EXPECT_EQ(arx.text(south, "unom2"), "110");
  EXPECT_EQ(arx.number(south, "npp"), 2);
  EXPECT_DOUBLE_EQ(arx.number(south, "dwmn"), 4.269);
  EXPECT_DOUBLE_EQ(arx.number(south, "dwmx"), 6.057);
  EXPECT_EQ(arx.number(south, "nmec"), 5);

  // Moving to June before loading shows that the rows take the current period, 6, while their
  // inputs come from the archived May.
  period(6, 2015);
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("ptr", 2);
  ASSERT_EQ(loaded.size(), 3u);
  const std::size_t back = loaded[1];
  EXPECT_EQ(ptr().number(back, "in"), 600);
  EXPECT_EQ(ptr().number(back, "im"), 10);
  EXPECT_DOUBLE_EQ(ptr().number(back, "kz"), 0.85);
  EXPECT_DOUBLE_EQ(ptr().number(back, "tgf"), 0.4);
  EXPECT_DOUBLE_EQ(ptr().number(back, "dp"), 12.5);
  EXPECT_DOUBLE_EQ(ptr().number(back, "x"), 0.35);
  EXPECT_EQ(ptr().number(back, "w"), 3000);
  EXPECT_EQ(ptr().text(back, "tip"), "РБНГ");
  EXPECT_EQ(ptr().text(back, "names"), " ПС Южная");
  EXPECT_EQ(ptr().number(back, "imax"), 0);
  EXPECT_EQ(ptr().number(back, "dw"), 0);
  EXPECT_EQ(ptr().number(back, "nmec"), 6);
}

// The listing mixes two precisions because its sources do: rows and totals were archived with at
// least three decimals, the levels with two. So the level line shows 2,57 where the row of the
// same loss shows 2,569.
TEST_F(PtrTest, ArchiveReportsPrintTheLossesWithThreeDecimalsAndTheArchivedLevelsWithTwo) {
  threeSets();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  const std::vector<ArchiveEntry> list = openArchiveList(s, def);
  ASSERT_EQ(list.size(), 1u);
  ui.reports.clear();
  // The call with 5 gives the listing of rows, rep1_ptr, and the call with 1 the summary by month,
  // reps_ptr.
  ASSERT_EQ(printArchivePeriod(s, def, list[0], 5), ArchivePrint::Printed);
  ASSERT_EQ(printArchivePeriod(s, def, list[0], 1), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(ui.reports[0].name, "rep1_ptr");
  EXPECT_EQ(ui.reports[1].name, "reps_ptr");

  const std::vector<std::string> listing = test::htmlTableRows(ui.reports[0].html);
  ASSERT_GE(listing.size(), 14u);
  const std::vector<std::string> body(listing.begin() + 4, listing.end());
  // Rows have one cell fewer than in the report of a calculation, since the archive has no imax to
  // print. Thousands are separated by a no-break space, written here as an escape so that it
  // cannot be mistaken for an ordinary blank.
  const std::vector<std::string> expected = {
      "1|ПС Северная|РБНГ|10,00|1" "\u00a0" "000,00|10,0|0,350|2|0,600|0,50|5000|6-20|2,074|2,569|3,064",
      "2|ПС Южная|РБНГ|10,00|600,00|12,5|0,350|1|0,850|0,40|3000|110|4,269|5,163|6,057",
      "3|ПС Западная|РБНГ|35,00|1" "\u00a0" "000,00|20,0|0,350|3|1,000|0,30|20000|500|3,081|3,192|3,302",
      "Итого|6|||||9,896|10,924|11,952",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|2,07|2,57|3,06",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|4,27|5,16|6,06",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|3,08|3,19|3,30",
  };
  EXPECT_EQ(body, expected) << ui.reports[0].html;

  const std::vector<std::string> sum = test::htmlTableRows(ui.reports[1].html);
  ASSERT_GE(sum.size(), 5u);
  // The month line and the total agree because only one month has been archived.
  EXPECT_EQ(sum[4], "май|6|9,896|10,924|11,952") << ui.reports[1].html;
  EXPECT_EQ(sum[5], "Итого|6|9,896|10,924|11,952");
  EXPECT_EQ(sum.back(), "500-750 кВ||3,08|3,19|3,30");
}

// Levels are printed here from the fresh results with three decimals. For 500-750 kV they hold
// 3.0815 and 3.3025 and show as 3,082 and 3,303, while the row of the same reactor has its own
// rounded bounds 3,081 and 3,302. The two lines are meant to differ.
TEST_F(PtrTest, ReportShowsTheRowsWithThreeDecimalsTheCountsAndTheLevels) {
  threeSets();
  ASSERT_EQ(compute(false, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "rep_ptr");
  EXPECT_EQ(doc.title, "Потери электроэнергии в токоограничивающих реакторах");
  EXPECT_NE(doc.html.find("Расчетный период: май 2015<"), std::string::npos);
  const std::vector<std::string> rows = test::htmlTableRows(doc.html);
  ASSERT_GE(rows.size(), 4u);
  // Drops the four heading rows; the size check before it keeps the iterator within the vector.
  const std::vector<std::string> body(rows.begin() + 4, rows.end());
  const std::vector<std::string> expected = {
      "1|ПС Северная|РБНГ|10,00|1" "\u00a0" "000,00|363|10,0|0,350|2|0,600|0,50|5000|6-20|2,074|2,569|3,064",
      "2|ПС Южная|РБНГ|10,00|600,00|307|12,5|0,350|1|0,850|0,40|3000|110|4,269|5,163|6,057",
      "3|ПС Западная|РБНГ|35,00|1" "\u00a0" "000,00|166|20,0|0,350|3|1,000|0,30|20000|500|3,081|3,192|3,302",
      "Итого|6|||||9,896|10,924|11,952",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|2,074|2,569|3,064",
      "|35 кВ|0,000|0,000|0,000",
      "|110 кВ|4,269|5,163|6,057",
      "|220-330 кВ|0,000|0,000|0,000",
      "|500-750 кВ|3,082|3,192|3,303",
  };
  EXPECT_EQ(body, expected) << doc.html;
  EXPECT_NE(doc.html.find("Число строк на уровне 500-750 кВ: 1<"), std::string::npos);
  // Searches the whole document, so the other enterprise's row may not appear outside the table
  // either.
  EXPECT_EQ(doc.html.find("ПС Чужая"), std::string::npos);
}

TEST_F(PtrTest, ARowsFigureIsRoundedOnceFromTheComputedLossAsTheTotalIs) {
  // dw = 0.2104726 is stored as 0.2105; printed from that it would read 0.211 beside a total
  // of 0.210.
  const std::size_t rec = reactor({"ПС 1", 10, 1000, 10, 1, 0.6, 0.5, 1012, "35"});
  activateBlock(s, def);
  period(5, 2015);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_DOUBLE_EQ(ptr().number(rec, "dw"), 0.2105);
  ASSERT_EQ(ui.reports.size(), 1u);
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[4], "1|ПС 1|РБНГ|10,00|1" "\u00a0" "000,00|147|10,0|0,350|1|0,600|0,50|1012|35|0,153|0,210|0,268");
  EXPECT_EQ(rows[5], "Итого|1|||||0,153|0,210|0,268");
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  EXPECT_EQ(test::xlsValue(c, 5, 6, 14), "number 0.21");
  EXPECT_EQ(test::xlsValue(c, 5, 7, 14), "number 0.21");  // Итого, with 2 decimals
}

TEST_F(PtrTest, SheetFiveReadBackHoldsThreeDecimalRowsAndTwoDecimalTotals) {
  threeSets();
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk11, 1);
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto v = [&](int row, int col) { return test::xlsValue(c, 5, row, col); };

  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(2, 3), "text 'АО \"Энерго-Юг\"'");
  EXPECT_EQ(v(3, 3), "text 'май'");
  EXPECT_EQ(v(3, 4), "number 2015");
  EXPECT_EQ(v(3, 8).rfind("text 'Дата расчета ", 0), 0u) << v(3, 8);

  // Fifteen columns without x, which the report does print. The energy stands after the reporting
  // level here, in column 12, and the loss with its bounds fills 13 to 15.
  test::expectSheetRows(c, 5, 6, {
      {"number 1", "text ' ПС Северная'", "text 'РБНГ'", "number 10", "number 1000", "number 363",
       "number 10", "number 2", "number 0.6", "number 0.5", "text '6-20 кВ'", "number 5000",
       "number 2.074", "number 2.569", "number 3.064"},
      {"number 2", "text ' ПС Южная'", "text 'РБНГ'", "number 10", "number 600", "number 307",
       "number 12.5", "number 1", "number 0.85", "number 0.4", "text '110 кВ'", "number 3000",
       "number 4.269", "number 5.163", "number 6.057"},
      {"number 3", "text ' ПС Западная'", "text 'РБНГ'", "number 35", "number 1000", "number 166",
       "number 20", "number 3", "number 1", "number 0.3", "text '500 кВ'", "number 20000",
       "number 3.081", "number 3.192", "number 3.302"},
  });
  // The heavier separators stand on the left of column 2, the name, and of column 13, the first of
  // the three loss columns; column 5 stands for the ordinary thin frame.
  for (int row = 6; row <= 8; ++row) {
    EXPECT_EQ(test::xlsEdge(c, 5, row, 2, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 5, row, 13, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 5, row, 5, 3), "1") << row;
    EXPECT_EQ(test::xlsEdge(c, 5, row, 15, 4), "1") << "no heavier right edge: " << row;
  }
  EXPECT_EQ(test::xlsEdge(c, 5, 8, 5, 6), "1") << "no heavier line under the last row";
  for (int col = 1; col <= 15; ++col)
    for (int edge = 3; edge <= 6; ++edge)
      if (edge != 5) { EXPECT_EQ(test::xlsEdge(c, 5, 9, col, edge), "0") << "the Итого line is not framed: " << col; }
  EXPECT_EQ(v(9, 2), "text 'Итого'");
  EXPECT_EQ(test::xlsBold(c, 5, 9, 14), "1");
  EXPECT_EQ(v(9, 13), "number 9.9");
  EXPECT_EQ(v(9, 14), "number 10.92");
  EXPECT_EQ(v(9, 15), "number 11.95");
  EXPECT_EQ(v(10, 1), "text 'В том числе потери, отнесенные к уровню:'");
  const std::vector<std::vector<std::string>> levels = {
      {"text '6-20 кВ'", "number 2.07", "number 2.57", "number 3.06"},
      {"text '35 кВ'", "number 0", "number 0", "number 0"},
      {"text '110 кВ'", "number 4.27", "number 5.16", "number 6.06"},
      {"text '220-330 кВ'", "number 0", "number 0", "number 0"},
      {"text '500-750 кВ'", "number 3.08", "number 3.19", "number 3.3"},
  };
  // The level names are in column 6 but their values in 13 to 15, under the loss columns of the
  // rows.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v(10 + i, 6), levels[i][0]);
    EXPECT_EQ(v(10 + i, 13), levels[i][1]);
    EXPECT_EQ(v(10 + i, 14), levels[i][2]);
    EXPECT_EQ(v(10 + i, 15), levels[i][3]);
  }
}

}  // namespace
}  // namespace velt
