// Block 3, instrument transformers, meters, arresters, HF devices and busbars: the loss table
// by kind and voltage, the calculation with its rewritten codes, rounded squared widths and the
// totals by kind, by level (0.4 kV included) and by kind and level, the checks that stop it,
// the results in main and dw_u, the archive, the report and sheet 7 of the period workbook.
#include "blocks/substation/pit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/archive_viewer.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"

namespace velt {
namespace {

// The lookup has two stages: pitKind turns the typed code into one of the ten codes or nullopt,
// and pitAnnualLoss then takes that kind with the voltage as typed. A code is accepted with blanks
// around it (" ТТ ") but not in lower case, and a voltage must match the table once its blanks are
// settled, so "06" and "0,4" fail.
TEST(PitLossTable, KindsVoltagesOlderCodesAndMeters) {
  const struct {
    const char* tip;
    const char* unom;
    // An engaged 0 and nullopt are different outcomes. ТН at 0.4 is in the table with a loss of 0
    // and can be calculated; nullopt means that no loss exists for the pair, which for a row of
    // the block stops the calculation.
    std::optional<double> q;
  } cases[] = {
      {"ТТ", "0.4", 0.05},    {"ТТ", "110", 1.1},     {"ТТ", "750", 7.5},   {"ТН", "  6", 1.54},
      {"ТН", "6", 1.54},      // typed without the leading blanks
      {"ТН", " 6 ", 1.54},    {"ОПН", "154", 0.40},   {"РВ", "330", 3.32},  {"УПВЧ", " 20", 0.02},
      {"СППС", " 60", 6.0},   {"СППС", "60", 6.0},    {"ТН", "0.4", 0},     // listed as no loss
      {"ПС", " 35", 3.0},     // the older codes
      {"ВЧ", " 35", 0.02},    {" ТТ ", "110", 1.1},
      // Meters whatever the voltage, even one the table does not hold.
      {"СОИ", "0.4", 0.0184}, {"СОЭ", "500", 0.0219}, {"СТИ", "1150", 0.0920}, {"СТЭ", "x", 0.0736},
      // No loss: a voltage outside the table, a kind outside the ten codes.
      {"ТТ", "1150", std::nullopt}, {"ТТ", "6.3", std::nullopt}, {"ТТ", "06", std::nullopt},
      {"ТТ", "0,4", std::nullopt},  {"тт", "110", std::nullopt},  {"ТТХ", "110", std::nullopt},
      {"СЧ", "110", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tip) + " at '" + c.unom + "'");
    const auto kind = pitKind(c.tip);
    // An unknown kind and an unknown voltage both end as nullopt here. The kind has to be tested
    // first because it is dereferenced for the second lookup.
    const auto q = kind ? pitAnnualLoss(*kind, c.unom) : std::nullopt;
    // This has to be an ASSERT: once both sides agree on has_value, testing q alone is enough to
    // dereference c.q as well.
    ASSERT_EQ(q.has_value(), c.q.has_value());
    if (q) {
      EXPECT_DOUBLE_EQ(*q, *c.q);
    }
  }
  // Both functions return the stored form, not merely a yes or no. Older codes become the current
  // ones, and voltages are set right-aligned in three characters, so "6" gains two blanks, "35"
  // gains one, and " 0.4" loses the blank that would make it four long. "1150" has no such form
  // and gives nullopt.
  EXPECT_EQ(pitKind("ПС"), "СППС");
  EXPECT_EQ(pitKind("ВЧ "), "УПВЧ");
  EXPECT_EQ(pitVoltage("6"), "  6");
  EXPECT_EQ(pitVoltage("35"), " 35");
  EXPECT_EQ(pitVoltage(" 0.4"), "0.4");
  EXPECT_EQ(pitVoltage("750"), "750");
  EXPECT_EQ(pitVoltage("154"), "154");
  EXPECT_EQ(pitVoltage("1150"), std::nullopt);
}

// Fixture for this block alone. The tests add input rows with unit, run compute from the base
// fixture, and then read the rows, the run state and the result tables.
class PitTest : public test::SingleBlockFixture {
 protected:
  PitTest() : SingleBlockFixture(pitBlock()) {}

  // Appends one input row and returns its record number, which the tests use to read the row back
  // after the calculation. unom picks the loss from the table, while unom2 is the reporting
  // voltage that picks the level the loss is added to. By default the row belongs to enterprise 2,
  // reports at 110 kV and has no row number.
  std::size_t unit(const std::string& names, const std::string& tip, double k, const std::string& unom,
                   const std::string& unom2 = "110", int nom = 2, double npp = 0) {
    return append("pit", {{"nom", double(nom)}, {"npp", npp}, {"names", names}, {"tip", tip},
                          {"k", k}, {"unom", unom}, {"unom2", unom2}});
  }
  // Six rows of enterprise 2 over five kinds and five levels, and one of enterprise 1.
  void sixRows() {
    // The enterprise 1 row is put second on purpose for the checks: its 99 units would show up in
    // the totals, the count and the report if the enterprise filter failed, and it makes record
    // numbers differ from positions among the rows of enterprise 2. The older code ПС and the
    // unpadded "6" are there to be rewritten, and the empty reporting voltage of СТЭ to fall to
    // 110 kV.
    unit("ПС Южная", "ТТ", 40, "0.4", "0.4");
    unit("ПС Чужая", "ТТ", 99, "110", "110", 1);
    unit("ПС Южная", "ПС", 3, "220", "220");
    unit("ПС Северная", "ОПН", 12, "500", "500");
    unit("ПС Северная", "СТЭ", 7, "110", "");
    unit("ПС Лесная", "ТТ", 10, "6", "6-20");
    unit("ПС Лесная", "ТТ", 1, "750", "750");
    activateBlock(s, def);
  }
  store::Table& pit() { return input(); }
  double value(const std::string& name) { return s.state().block_values.at(name); }
};

// Each expected loss is annual loss × days × k / 365, and the bounds are loss × (1 ∓ 2d / 100)
// with d = 20 / √k, rounded to 2 decimals. For one transformer at 750 kV in May: 7.5 × 31 / 365 =
// 0.6370, d = 20, so 0.6370 × 0.6 = 0.38 and 0.6370 × 1.4 = 0.89. With no units √k is 0, and the
// row must still give plain zeros.
TEST_F(PitTest, OneRowLossBoundsAndRewrittenCodes) {
  const struct {
    const char* what;
    int tper, y;
    const char* tip;
    double k;
    const char* unom;
    double dw, dwmn, dwmx;
    const char* tipAfter;
    const char* unomAfter;
  } cases[] = {
      // 1.1 × 30 × 10 / 365; d = 20 / √10.
      {"current transformers in June", 6, 2015, "ТТ", 10, "110", 0.9041095890410958, 0.79, 1.02, "ТТ", "110"},
      {"older code ВЧ", 5, 2015, "ВЧ", 5, " 35", 0.008493150684931507, 0.01, 0.01, "УПВЧ", " 35"},
      {"older code ПС", 5, 2015, "ПС", 2, " 60", 1.0191780821917809, 0.73, 1.31, "СППС", " 60"},
      {"750 kV", 5, 2015, "ТТ", 1, "750", 0.636986301369863, 0.38, 0.89, "ТТ", "750"},
      {"a meter", 5, 2015, "СОИ", 100, "220", 0.15627397260273973, 0.15, 0.16, "СОИ", "220"},
      {"a meter at no voltage of the table", 5, 2015, "СОИ", 100, "6.3", 0.15627397260273973, 0.15,
       0.16, "СОИ", "6.3"},
      {"a voltage typed without its blanks", 5, 2015, "ТН", 3, "6", 0.3923835616438356, 0.30, 0.48, "ТН",
       "  6"},
      {"no units", 5, 2015, "ТТ", 0, "110", 0, 0, 0, "ТТ", "110"},
      // The divisor stays 365: the leap year gives 366/365 of the annual loss.
      {"a whole leap year", 13, 2016, "ТТ", 1, "110", 1.103013698630137, 0.66, 1.54, "ТТ", "110"},
      {"February of a leap year", 2, 2016, "ТТ", 365, "110", 1.1 * 29, 31.23, 32.57, "ТТ", "110"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows of the previous case go first, so that each case calculates a single row in its own
    // period.
    clearRows();
    period(c.tper, c.y);
    const std::size_t rec = unit("ПС 1", c.tip, c.k, c.unom);
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_NEAR(pit().number(rec, "dw"), c.dw, 5e-5);  // stored to the field's 4 decimals
    EXPECT_DOUBLE_EQ(pit().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(pit().number(rec, "dwmx"), c.dwmx);
    // The calculation writes the stored form of the code and voltage back into the input row. A
    // meter's voltage that is not in the table stays as typed, since a meter's loss does not
    // depend on it.
    EXPECT_EQ(pit().text(rec, "tip"), c.tipAfter);
    EXPECT_EQ(pit().text(rec, "unom"), c.unomAfter);
    // The row also keeps the period it was calculated for; a whole year is stored as month 13.
    EXPECT_EQ(pit().number(rec, "nmec"), c.tper);
    EXPECT_EQ(pit().number(rec, "ngod"), c.y);
  }
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(PitTest, TheSquaredWidthIsRoundedBeforeItIsSummed) {
  // 10 current transformers in June: bounds 0.79 and 1.02, (1.02 − 0.79)² = 0.0529 counted as
  // 0.05, so the total of the one row is 0.90 ∓ √0.05 / 2, not the row's own bounds.
  period(6, 2015);
  unit("ПС 1", "ТТ", 10, "110");
  ASSERT_EQ(compute(), CalcOutcome::Done);
  // The total adds losses already rounded to 2 decimals: the row's 0.9041 counts as 0.90.
  EXPECT_NEAR(s.state().sdw, 0.90, 1e-12);
  // √0.05 / 2 = 0.1118, giving 0.7882 and 1.0118. The block total in main and the level total in
  // dw_u both keep 4 decimals, and agree here because the single row reports at 110 kV.
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmn"), 0.7882);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmx"), 1.0118);
  EXPECT_DOUBLE_EQ(dwu(2, "pit110mn"), 0.7882);
  EXPECT_DOUBLE_EQ(dwu(2, "pit110mx"), 1.0118);
  // The kind's fields hold only 2 decimals, so the same bounds are cut to 0.79 and 1.01. The upper
  // one differs from the row's own 1.02, which shows that it comes from the summed squares.
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmntt"), 0.79);  // N 8.2
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmxtt"), 1.01);
  // 100 meters in June: 0.1512…, bounds 0.15 and 0.16; a width of 0.01 squares to 0.0001, which
  // counts as nothing: the total has no spread.
  clearRows();
  const std::size_t meters = unit("ПС 1", "СОИ", 100, "220");
  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_DOUBLE_EQ(pit().number(meters, "dwmn"), 0.15);
  EXPECT_DOUBLE_EQ(pit().number(meters, "dwmx"), 0.16);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmn"), 0.15);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmx"), 0.15);
}

TEST_F(PitTest, TotalsOfTheBlockTheKindsTheLevelsAndTheKindsByLevel) {
  sixRows();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_TRUE(ui.calls.empty());

  // Position 1 is the СППС row although it was the third one appended: the row of enterprise 1 is
  // not in this list.
  const auto rows = rowsOf("pit", 2);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(pit().text(rows[1], "tip"), "СППС");
  EXPECT_EQ(pit().text(rows[4], "unom"), "  6");

  // S = 0.17 + 7.92 + 4.02 + 0.04 + 0.05 + 0.64, Q = 0 + 13.4 + 0.86 + 0 + 0 + 0.26.
  const RunState& st = s.state();
  // Q adds the squared widths after rounding each to 2 decimals. For СППС the width is 9.75 − 6.09
  // = 3.66, its square 13.3956 counts as 13.40. In all Q = 14.52 and √14.52 / 2 = 1.9053, which
  // puts the bounds below at 12.84 ∓ 1.9053.
  EXPECT_NEAR(st.sdw, 12.84, 1e-9);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmn"), 10.9347);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmx"), 14.7453);
  // Current transformers: S = 0.86, Q = 0.26; wires and busbars: the one row.
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmntt"), 0.61);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmxtt"), 1.11);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmnpr"), 6.09);
  EXPECT_DOUBLE_EQ(mainValue(2, "pitmxpr"), 9.75);
  // The block values hold the kind sums before they are cut to the width of the fields in main:
  // 0.86 − √0.26 / 2 = 0.60505 here, against 0.61 stored above.
  EXPECT_NEAR(value("sdwtt"), 0.86, 1e-9);
  EXPECT_NEAR(value("sdwmntt"), 0.6050490243203608, 1e-9);
  EXPECT_NEAR(value("sdwmxpn"), 4.483680924774784, 1e-9);
  EXPECT_NEAR(value("sdwch"), 0.04, 1e-9);
  EXPECT_NEAR(value("sdwmxch"), 0.04, 1e-9);  // its square counts as 0
  EXPECT_EQ(value("sdwth"), 0);
  EXPECT_EQ(value("sdwrv"), 0);
  EXPECT_NEAR(value("sdw6tt"), 0.64, 1e-9);  // ТТ at 500-750 kV, sdw6 being that level
  EXPECT_NEAR(value("sdwmn6tt"), 0.38504902432036076, 1e-9);
  EXPECT_EQ(value("k3"), 3);  // the arresters at 500 kV twice, the transformers at 750 once

  // Each level has its own sum of losses and of squared widths. Two rows meet at 500-750 kV: 4.02
  // + 0.64 = 4.66 and 0.86 + 0.26 = 1.12, so the bounds are 4.66 ∓ √1.12 / 2, that is 4.1308 and
  // 5.1892. Adding up the bounds of the two rows would give a wider range.
  const struct {
    const char* code;
    double mn, sr, mx;
  } levels[] = {
      {"04", 0.17, 0.17, 0.17},        {"6", 0.05, 0.05, 0.05},           {"35", 0, 0, 0},
      {"110", 0.04, 0.04, 0.04},       // the empty reporting voltage
      {"220", 6.0897, 7.92, 9.7503},   {"500", 4.1308, 4.66, 5.1892},
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.code);
    EXPECT_DOUBLE_EQ(dwu(2, std::string("pit") + l.code + "mn"), l.mn);
    EXPECT_NEAR(dwu(2, std::string("pit") + l.code), l.sr, 1e-9);
    EXPECT_DOUBLE_EQ(dwu(2, std::string("pit") + l.code + "mx"), l.mx);
  }
  EXPECT_NEAR(st.sdw_level[L04], 0.17, 1e-9);

  // The 42 sums by kind and level: those of the rows, 0 elsewhere.
  const std::map<std::string, double> byKindAndLevel = {
      {"pit04tt", 0.17}, {"pit6tt", 0.05}, {"pit500tt", 0.64}, {"pit220pr", 7.92},
      {"pit500pn", 4.02}, {"pit110ch", 0.04}};
  // Walks all six levels by seven kinds, so that a loss added to a wrong pair fails twice: once
  // where it is missing and once where a 0 is expected.
  for (const char* level : {"04", "6", "35", "110", "220", "500"})
    for (const char* kind : {"tt", "th", "ch", "bh", "pn", "rv", "pr"}) {
      const std::string f = std::string("pit") + level + kind;
      const auto it = byKindAndLevel.find(f);
      EXPECT_NEAR(dwu(2, f), it == byKindAndLevel.end() ? 0 : it->second, 1e-9) << f;
    }
}

// The reporting voltage is matched as exact text, without the trimming that unom gets: " 35" and
// "0,4" belong to no level. Empty counts as 110, 330 goes to the 220 level and 750 to the 500
// level.
TEST_F(PitTest, ReportingVoltageOfARow) {
  const struct {
    const char* unom2;
    const char* level;  // "" the block and kind totals only
    double k3;
  } cases[] = {
      {"0.4", "04", 0}, {"6-20", "6", 0}, {"35", "35", 0}, {"", "110", 0}, {"110", "110", 0},
      {"220", "220", 0}, {"330", "220", 0}, {"500", "500", 2}, {"750", "500", 2}, {"1150", "", 0},
      {"0,4", "", 0},  {" 35", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.unom2 + "'");
    clearRows();
    // unom stays at 110 in each case, so the loss is the same 5.10 and only the level it lands in
    // changes.
    unit("ПС 1", "РВ", 100, "110", c.unom2);  // 0.60 × 31 × 100 / 365 = 5.095…
    ASSERT_EQ(compute(), CalcOutcome::Done);
    for (const char* code : {"04", "6", "35", "110", "220", "500"}) {
      const double expected = std::string(code) == c.level ? 5.10 : 0;
      EXPECT_NEAR(dwu(2, std::string("pit") + code), expected, 1e-9) << code;
      EXPECT_NEAR(dwu(2, std::string("pit") + code + "rv"), expected, 1e-9) << code;
    }
    // The block and kind totals take the loss even when no level does, so the levels may add up to
    // less than the block.
    EXPECT_NEAR(s.state().sdw, 5.10, 1e-9);
    EXPECT_NEAR(value("sdwrv"), 5.10, 1e-9);
    // An arrester row adds 2 to k3 when it reports at 500 or 750 kV, and nothing at the other
    // voltages.
    EXPECT_EQ(value("k3"), c.k3);
  }
}

// Rows are calculated in order and each is checked when its turn comes. A valid row stands before
// the failing one and another after it, to show what has been done by the time of the stop and
// what has not.
TEST_F(PitTest, ARowWithoutALossStopsTheCalculationThereUntouched) {
  presetResults("pit");
  const struct {
    const char* what;
    const char* tip;
    double k;
    const char* unom;
  } cases[] = {
      {"no kind", "", 5, "110"},
      {"no voltage", "ТТ", 5, ""},
      {"no voltage for a meter either", "СОИ", 5, "  "},
      {"a kind outside the ten codes", "ТТХ", 5, "110"},
      {"a voltage outside the table", "ТТ", 5, "6.3"},
      {"an older code at a voltage outside the table", "ПС", 5, "  3"},
      {"a negative count", "ТТ", -5, "110"},
      {"a negative voltage of a meter", "СОИ", 5, "-6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    const std::size_t first = unit("ПС Южная", "ВЧ", 5, " 35", "35", 2, 1);
    const std::size_t failing = unit("ПС Северная", c.tip, c.k, c.unom, "110", 2, 2);
    // The third row carries the older code ПС, so even a mere rewriting of its code would show as
    // a change.
    const std::size_t third = unit("ПС Лесная", "ПС", 2, " 60", "35", 2, 3);
    // The images are taken after the rows are appended and before the run, so any difference found
    // later is the work of the calculation.
    const auto before = test::imageOf(pit());
    const auto resultsBefore = storedResults();

    // The helper's fatal checks would only return from the helper itself; the wrapper ends this
    // test too, so the checks below do not run on a calculation that failed to stop as expected.
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(test::rowCheckText(2)));

    // Work done before the stop is not rolled back: the first row keeps its loss, 0.02 × 31 × 5 /
    // 365 = 0.0085, and its rewritten code.
    EXPECT_NEAR(pit().number(first, "dw"), 0.0085, 1e-12);
    EXPECT_EQ(pit().text(first, "tip"), "УПВЧ");
    const auto after = test::imageOf(pit());
    EXPECT_EQ(after[failing], before[failing]);
    EXPECT_EQ(after[third], before[third]);
    // The stored results are written only after all rows have passed, so a stop leaves the earlier
    // ones in place, while the run state already holds partial sums.
    EXPECT_EQ(storedResults(), resultsBefore);
    EXPECT_NEAR(s.state().sdw, 0.01, 1e-12);  // the partial sums of the first row
    EXPECT_NEAR(value("sdwbh"), 0.01, 1e-12);
  }
}

TEST_F(PitTest, ASumTooWideForItsFieldStoresNoResult) {
  // 999999 busbar sets at 750 kV for a month: 62.6 million thousand kWh fit a row's loss but
  // not the N 8.2 field of the kind at 500-750 kV.
  presetResults("pit");
  unit("ПС 1", "СППС", 999999, "750", "750");
  const auto resultsBefore = storedResults();
  // An N 8.2 field is eight characters wide with its point, so 99999.99 is the most it holds. The
  // store throws on a larger value, and the comparison that follows requires that none of the
  // other totals were written either.
  EXPECT_THROW(compute(), store::StoreError);
  EXPECT_EQ(storedResults(), resultsBefore);
}

TEST_F(PitTest, ArchiveRoundsTheLossesAndCountsTheUnitsWithTheZeroPointFourLevel) {
  sixRows();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  // An earlier power sum of the period, which this block sets to 0.
  append("arx_sum", {{"mes_god", std::string(" 5/2015")}, {"nomz", 3.0}, {"nom", 2.0}, {"sn", 99.0}});
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);

  store::Table& sum = table("arx_sum");
  // The existing record of this period, block and enterprise is updated in place; a second one
  // would make the sums over months count the period twice.
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 3);
  EXPECT_NEAR(sum.number(0, "sr"), 12.84, 1e-9);  // Σ ROUND(dw, 2)
  EXPECT_EQ(sum.number(0, "sn"), 0);
  // The count takes the units of every kind, meters included, and leaves out the 99 units of
  // enterprise 1.
  EXPECT_EQ(sum.number(0, "kol"), 40 + 3 + 12 + 7 + 10 + 1);
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), 10.9347);
  EXPECT_DOUBLE_EQ(sum.number(0, "mx"), 14.7453);
  EXPECT_DOUBLE_EQ(sum.number(0, "u04mn"), 0.17);
  EXPECT_DOUBLE_EQ(sum.number(0, "u04"), 0.17);
  EXPECT_DOUBLE_EQ(sum.number(0, "u04mx"), 0.17);
  EXPECT_DOUBLE_EQ(sum.number(0, "u220mn"), 6.09);  // N 8.2
  EXPECT_DOUBLE_EQ(sum.number(0, "u500"), 4.66);
  EXPECT_DOUBLE_EQ(sum.number(0, "u110"), 0.04);

  store::Table& arx = table("arx_pit");
  // The archive keeps rows in the order of the input and in their rewritten form: code СППС, a
  // padded voltage, and losses at 2 decimals where the input row has 4.
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 6u);
  const std::size_t busbars = archived[1];
  EXPECT_EQ(arx.text(busbars, "names"), "ПС Южная");
  EXPECT_EQ(arx.text(busbars, "tip"), "СППС");
  EXPECT_EQ(arx.number(busbars, "k"), 3);
  EXPECT_EQ(arx.text(busbars, "unom"), "220");
  EXPECT_EQ(arx.text(busbars, "unom2"), "220");
  EXPECT_EQ(arx.number(busbars, "npp"), 2);
  EXPECT_DOUBLE_EQ(arx.number(busbars, "dw"), 7.92);
  EXPECT_DOUBLE_EQ(arx.number(busbars, "dwmn"), 6.09);
  EXPECT_DOUBLE_EQ(arx.number(busbars, "dwmx"), 9.75);
  EXPECT_EQ(arx.number(busbars, "nmec"), 5);
  EXPECT_EQ(arx.text(archived[4], "unom"), "  6");

  // The viewer's sum over months carries the 0.4 kV level and the count.
  append("arx_sum", {{"mes_god", std::string(" 4/2015")}, {"nomz", 3.0}, {"nom", 2.0}, {"nmes", 4.0},
                     {"ngod", 2015.0}, {"sr", 1.0}, {"kol", 5.0}, {"u04", 0.5}, {"u04mx", 0.75}});
  s.db().close("arx_sum");
  const auto list = openArchiveList(s, def);
  ASSERT_EQ(list.size(), 2u);
  // Earlier reports are dropped so that the one checked below at index 0 is the archive's.
  ui.reports.clear();
  ASSERT_EQ(printArchivePeriod(s, def, list[1], 4), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "reps_pit");
  const auto rows = test::htmlTableRows(ui.reports[0].html);
  // April and May added: 73 + 5 = 78 units and 12.84 + 1.00 = 13.84. The April record has no
  // bounds for the total, so those stay at May's 10.93 and 14.75. At 0.4 kV the middle is 0.17 +
  // 0.50 = 0.67 and the upper bound 0.17 + 0.75 = 0.92.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Итого|78|10,93|13,84|14,75"), rows.end())
      << ui.reports[0].html;
  EXPECT_NE(std::find(rows.begin(), rows.end(), "0,4 кВ||0,17|0,67|0,92"), rows.end()) << ui.reports[0].html;

  // Loaded back in June: the inputs return, the losses stay empty, the period is June's.
  period(6, 2015);
  ui.answers = {Answer::Ok};
  // The period asked for is the source, May; the current period stays June and is the one the
  // loaded rows receive.
  ASSERT_EQ(loadFromArchive(s, def, 5, 2015), LoadOutcome::Loaded);
  const auto loaded = rowsOf("pit", 2);
  // Still six: the loaded rows replace those of the enterprise instead of being added to the six
  // already there.
  ASSERT_EQ(loaded.size(), 6u);
  EXPECT_EQ(pit().text(loaded[1], "tip"), "СППС");
  EXPECT_EQ(pit().number(loaded[1], "k"), 3);
  EXPECT_EQ(pit().text(loaded[1], "unom"), "220");
  EXPECT_EQ(pit().text(loaded[0], "unom2"), "0.4");
  EXPECT_EQ(pit().text(loaded[1], "names"), "ПС Южная");
  EXPECT_EQ(pit().number(loaded[1], "npp"), 2);
  EXPECT_EQ(pit().number(loaded[1], "dw"), 0);
  EXPECT_EQ(pit().number(loaded[1], "nmec"), 6);
}

TEST_F(PitTest, ReportShowsTheRowsTheLevelsAndTheKinds) {
  sixRows();
  ASSERT_EQ(compute(false, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "rep_pit");
  EXPECT_NE(doc.html.find("Расчетный период: май 2015<"), std::string::npos);
  const std::vector<std::string> rows = test::htmlTableRows(doc.html);
  // The rows show their own bounds, while the totals are built from the rounded squares. That is
  // why ОПН has 3.55 here and 3.56 in the table by kind, though it is the only row of its kind.
  const std::vector<std::string> expected = {
      "1|ПС Южная|ТТ|40|0.4|0.4|0,16|0,17|0,18",
      "2|ПС Южная|СППС|3|220|220|6,09|7,92|9,75",
      "3|ПС Северная|ОПН|12|500|500|3,55|4,02|4,48",
      "4|ПС Северная|СТЭ|7|110||0,04|0,04|0,05",
      "5|ПС Лесная|ТТ|10|6|6-20|0,04|0,05|0,06",
      "6|ПС Лесная|ТТ|1|750|750|0,38|0,64|0,89",
      "Итого|10,93|12,84|14,75",
      "В том числе потери, отнесенные к уровню:",
      "|0,4 кВ|0,17|0,17|0,17",
      "|6-20 кВ|0,05|0,05|0,05",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|0,04|0,04|0,04",
      "|220-330 кВ|6,09|7,92|9,75",
      "|500-750 кВ|4,13|4,66|5,19",
  };
  // Four heading rows come before the data. The size has to be checked first, as the range below
  // would otherwise run past the end of the vector.
  ASSERT_GE(rows.size(), 4 + expected.size());
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.begin() + 4 + expected.size()), expected)
      << doc.html;
  const std::vector<std::string> kinds(rows.begin() + 4 + expected.size() + 2, rows.end());
  // After the name come the lower bound, the loss and the upper bound of the kind, then its loss
  // at each of the six levels from 0.4 to 500-750 kV. Each level column adds up to the figure in
  // the last line.
  const std::vector<std::string> expectedKinds = {
      "ТТ|0,61|0,86|1,11|0,17|0,05|0,00|0,00|0,00|0,64",
      "ТН|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00",
      "Счетчики прямого включения|0,04|0,04|0,04|0,00|0,00|0,00|0,04|0,00|0,00",
      "УПВЧ|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00",
      "ОПН|3,56|4,02|4,48|0,00|0,00|0,00|0,00|0,00|4,02",
      "РВ|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00",
      "Провода и шины ПС|6,09|7,92|9,75|0,00|0,00|0,00|0,00|7,92|0,00",
      "Суммарные потери|10,93|12,84|14,75|0,17|0,05|0,00|0,04|7,92|4,66",
  };
  EXPECT_EQ(kinds, expectedKinds) << doc.html;
  EXPECT_NE(doc.html.find("считаются дважды): 3<"), std::string::npos) << doc.html;
  EXPECT_EQ(doc.html.find("ПС Чужая"), std::string::npos);
}

// Both exports go to the same workbook, since its name is made from the period. The first has nine
// rows and the second six, so the groups of the second end three lines higher and the old tail
// must be cleared.
TEST_F(PitTest, SheetSevenHoldsTheRowsAndEightGroupsOfSevenLines) {
  // A longer earlier export of the period first: nothing of it may stay.
  for (int i = 0; i < 9; ++i) unit("ПС " + std::to_string(i), "РВ", 1, "110");
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  clearRows();
  sixRows();
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk8, 1);
  const auto book = dir / "Velt-sostav_5.2015.xls";
  const test::XlsCells c = test::readWorkbook(book);
  const auto v = [&](int row, int col) { return test::xlsValue(c, 7, row, col); };

  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(2, 3), "text 'АО \"Энерго-Юг\"'");
  EXPECT_EQ(v(3, 3), "text 'май'");
  EXPECT_EQ(v(3, 4), "number 2015");
  // rfind with position 0 tests only the start of the text, because the date that follows changes
  // from run to run.
  EXPECT_EQ(v(3, 8).rfind("text 'Дата расчета ", 0), 0u) << v(3, 8);

  const std::vector<std::vector<std::string>> lines = {
      {"number 1", "text ' ПС Южная'", "text 'ТТ'", "number 40", "text '0.4'", "text '0.4 кВ'",
       "number 0.16", "number 0.17", "number 0.18"},
      {"number 2", "text ' ПС Южная'", "text 'СППС'", "number 3", "text '220'", "text '220 кВ'",
       "number 6.09", "number 7.92", "number 9.75"},
      {"number 3", "text ' ПС Северная'", "text 'ОПН'", "number 12", "text '500'", "text '500 кВ'",
       "number 3.55", "number 4.02", "number 4.48"},
      {"number 4", "text ' ПС Северная'", "text 'СТЭ'", "number 7", "text '110'", "text ' кВ'",
       "number 0.04", "number 0.04", "number 0.05"},
      {"number 5", "text ' ПС Лесная'", "text 'ТТ'", "number 10", "text '6'", "text '6-20 кВ'",
       "number 0.04", "number 0.05", "number 0.06"},
      {"number 6", "text ' ПС Лесная'", "text 'ТТ'", "number 1", "text '750'", "text '750 кВ'",
       "number 0.38", "number 0.64", "number 0.89"},
  };
  test::expectSheetRows(c, 7, 6, lines);
  for (int row = 6; row <= 11; ++row) {
    EXPECT_EQ(test::xlsEdge(c, 7, row, 2, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 7, row, 7, 3), "2") << row;
    EXPECT_EQ(test::xlsEdge(c, 7, row, 4, 3), "1") << row;
  }

  const struct {
    int row;  // n + 6 + 7 × group
    const char* caption;
    std::vector<std::vector<double>> values;  // the group line, then 0.4 .. 500-750 kV
  } groups[] = {
      {12, "Итого в ТТ", {{0.61, 0.86, 1.11}, {0.17, 0.17, 0.17}, {0.05, 0.05, 0.05}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.39, 0.64, 0.89}}},
      {19, "Итого в ТН", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {26, "Итого в счетчиках прямого включения", {{0.04, 0.04, 0.04}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.04, 0.04, 0.04}, {0, 0, 0}, {0, 0, 0}}},
      {33, "Итого в УПВЧ", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {40, "Итого в ОПН", {{3.56, 4.02, 4.48}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3.56, 4.02, 4.48}}},
      {47, "Итого в РВ", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {54, "Итого в СППС", {{6.09, 7.92, 9.75}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {6.09, 7.92, 9.75}, {0, 0, 0}}},
      {61, "Суммарные потери", {{10.93, 12.84, 14.75}, {0.17, 0.17, 0.17}, {0.05, 0.05, 0.05}, {0, 0, 0}, {0.04, 0.04, 0.04}, {6.09, 7.92, 9.75}, {4.13, 4.66, 5.19}}},
  };
  const char* labels[] = {"0,4 кВ", "6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ", "500-750 кВ"};
  // %.10g writes 0 as "0" and 0.17 as "0.17", the form in which the reader gives cell values;
  // std::to_string would add trailing zeros and match nothing.
  const auto num = [](double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "number %.10g", x);
    return std::string(buf);
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.caption);
    EXPECT_EQ(v(g.row, 2), std::string("text '") + g.caption + "'");
    EXPECT_EQ(test::xlsBold(c, 7, g.row, 8), "1");
    // The heading of the breakdown shares its line with the 0.4 kV level, in column 1, so it takes
    // no line of its own from the seven.
    EXPECT_EQ(v(g.row + 1, 1), "text 'В том числе потери, отнесенные к уровню:'");
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        EXPECT_EQ(v(g.row + i, 6), std::string("text '") + labels[i - 1] + "'");
        EXPECT_EQ(test::xlsBold(c, 7, g.row + i, 8), "0");
      }
      for (int k = 0; k < 3; ++k) EXPECT_EQ(v(g.row + i, 7 + k), num(g.values[i][k])) << k;
    }
  }
  // Below the last group, down to n + 76, nothing of the longer export.
  for (int row = 68; row <= 82; ++row)
    for (int col = 1; col <= 9; ++col) {
      const std::string cell = v(row, col);
      EXPECT_TRUE(cell.empty() || cell == "blank ''") << row << "," << col << ": " << cell;
    }
}

}  // namespace
}  // namespace velt
