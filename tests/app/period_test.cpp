/*
 * Checks how a year and a period number become day counts and a name, first through derivePeriod
 * alone, then through applyPeriod and setPeriod, which also update the rasper record and the
 * RunState. Periods 1 to 12 are months, 13 is the whole year, lower numbers turn into January and
 * 14 is refused.
 */
#include "app/period.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "store/catalogue.h"
#include "test_support.h"

namespace velt {
namespace {

// y and tper are the input; the other fields are the expected results, with tper_out the period
// after correction.
struct PeriodCase {
  int y;
  int tper;
  int tper_out;
  int kol_day;
  int kol_dayg;
  int tmec2;
  const char* mes;
};

TEST(PeriodTest, DerivesDaysAndNames) {
  const PeriodCase cases[] = {
      {2016, 2, 2, 29, 366, 29, "февраль"},
      {2017, 2, 2, 28, 365, 28, "февраль"},
      {2000, 13, 13, 366, 366, 29, "год"},
      {2018, 13, 13, 365, 365, 28, "год"},
      {2015, 5, 5, 31, 365, 28, "май"},
      {2015, 9, 9, 30, 365, 28, "сентябрь"},
      {2015, 12, 12, 31, 365, 28, "декабрь"},
      {2016, 0, 1, 31, 366, 29, "январь"},
      {2016, -3, 1, 31, 366, 29, "январь"},
      // Only y mod 4 counts: the century rule does not apply.
      {2100, 2, 2, 29, 366, 29, "февраль"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "/" + std::to_string(c.tper));
    const PeriodInfo p = derivePeriod(c.y, c.tper);
    EXPECT_EQ(p.tper, c.tper_out);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.kol_day, c.kol_day);
    EXPECT_EQ(p.kol_dayg, c.kol_dayg);
    EXPECT_EQ(p.tmec2, c.tmec2);
    EXPECT_EQ(p.mes, c.mes);
  }
  EXPECT_THROW(derivePeriod(2016, 14), std::invalid_argument);
}

store::Table makeRasper(const std::filesystem::path& dir) {
  store::Table t = store::Table::create(dir / "rasper.dbf", store::findLayout("rasper")->fields);
  t.appendBlank();
  return t;
}

// Member order matters: dir must exist before makeRasper creates the file in it, and rasper is
// destroyed before dir.
class RasperTest : public ::testing::Test {
 protected:
  // Writes the raw fields without deriving anything, so a test can start from a period such as 0.
  // The method doesn't hide the namespace store, since lookup before :: ignores functions.
  void store(int y, int tper) {
    rasper.set(0, "y", store::Value{double(y)});
    rasper.set(0, "tper", store::Value{double(tper)});
  }
  test::TempDir dir;
  store::Table rasper = makeRasper(dir.path());
  RunState state;
};

TEST_F(RasperTest, ApplyStoresJanuaryForPeriodZeroAndSetsRunState) {
  store(2016, 0);
  applyPeriod(rasper, state);
  EXPECT_EQ(rasper.number(0, "tper"), 1);
  EXPECT_EQ(rasper.text(0, "mes_s"), "январь");
  EXPECT_EQ(rasper.text(0, "mes_po"), "январь");
  EXPECT_EQ(state.kol_day, 31);
  EXPECT_EQ(state.kol_dayg, 366);
  // tmec counts from 0, so index 1 is February.
  EXPECT_EQ(state.tmec[1], 29);

  // Reopened from disk: the values are in the file, not only in memory.
  rasper.close();
  rasper = store::Table::open(dir / "rasper.dbf");
  EXPECT_EQ(rasper.number(0, "tper"), 1);
  EXPECT_EQ(rasper.text(0, "mes_s"), "январь");
}

TEST_F(RasperTest, SetPeriodFollowsTheYearForFebruary) {
  store(2015, 5);
  // The period comes before the year here, the reverse of derivePeriod. 2016 divides by 4, so
  // February has 29 days; 2017 gives 28.
  setPeriod(rasper, state, 2, 2016);
  EXPECT_EQ(state.kol_day, 29);
  EXPECT_EQ(state.tmec[1], 29);
  setPeriod(rasper, state, 2, 2017);
  EXPECT_EQ(state.kol_day, 28);
  EXPECT_EQ(state.tmec[1], 28);
  EXPECT_EQ(state.kol_dayg, 365);
  EXPECT_EQ(rasper.number(0, "y"), 2017);
  EXPECT_EQ(rasper.text(0, "mes_s"), "февраль");

  setPeriod(rasper, state, 13, 2000);
  EXPECT_EQ(state.kol_day, 366);
  EXPECT_EQ(rasper.text(0, "mes_s"), "год");
  EXPECT_EQ(rasper.text(0, "mes_po"), "год");
}

TEST_F(RasperTest, RefusedPeriodLeavesTheRecord) {
  store(2015, 5);
  applyPeriod(rasper, state);
  // The refusal must come before any write, or the record would be left with period 14 or year
  // 2016.
  EXPECT_THROW(setPeriod(rasper, state, 14, 2016), std::invalid_argument);
  EXPECT_EQ(rasper.number(0, "tper"), 5);
  EXPECT_EQ(rasper.number(0, "y"), 2015);
  EXPECT_EQ(state.kol_day, 31);
}

TEST_F(RasperTest, NoRecordIsAnError) {
  // The record is still in the file, but one marked deleted doesn't count as a period record.
  rasper.markDeleted(0);
  EXPECT_THROW(applyPeriod(rasper, state), store::StoreError);
}

}  // namespace
}  // namespace velt
