/*
 * Checks the arithmetic that turns losses and their percent errors into lower and upper bounds,
 * and the code that stores those bounds. A row gives rounded bounds, an accumulator adds the
 * rounded losses and the squared widths, and the total bounds are derived from those two sums. The
 * block tests then pass input rows through a calculation: adding a row writes that row and the
 * running totals, and finishing writes the enterprise's figures to main and to its record in dw_u.
 * The fixture builds those tables in a temporary folder, and one test repeats the path through a
 * started session.
 */
#include "framework/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "fake_ui.h"
#include "platform/data_dirs.h"
#include "store/catalogue.h"
#include "store/database.h"
#include "test_support.h"

namespace velt {
namespace {

// S·(1 − 2·ds) in floating point lands just below a half cent (99.30499999999999) where the
// bound is exactly 99.305: the printed and the stored figure must not differ by a cent.
TEST(TotalBounds, ABoundOnAHalfCentRoundsAsTheDecimalItIs) {
  // The second argument is a sum of squared widths, so its root 1.39 is the full width of the
  // interval and half of it, 0.695, goes to either side: 99.305 and 100.695. Both are exact half
  // cents, which makes the rounding direction visible.
  const TotalBounds t = totalBounds(100.0, 1.39 * 1.39);
  EXPECT_EQ(store::round(t.mn, 2), 99.31);
  EXPECT_EQ(store::round(t.mx, 2), 100.70);
  // A zero sum wins over a non-zero square sum. The relative error divides by the sum, so this
  // case has to give 0 and not 0 plus half of the root of 4.
  EXPECT_EQ(totalBounds(0, 4).mx, 0) << "no rows of a level: bounds 0";
}

TEST(RowBoundsTest, RoundsBoundsWithTheBlockDecimals) {
  // The percent error is doubled for the bounds: 12 % of 22.32 is 2.6784, giving 19.6416 and
  // 24.9984, which round to 19.64 and 25.00.
  const RowBounds a = rowBounds(22.32, 6);
  EXPECT_DOUBLE_EQ(a.dwmn, 19.64);
  EXPECT_DOUBLE_EQ(a.dw, 22.32);
  EXPECT_DOUBLE_EQ(a.dwmx, 25.00);
  const RowBounds b = rowBounds(15.0, 6);
  EXPECT_DOUBLE_EQ(b.dwmn, 13.20);
  EXPECT_DOUBLE_EQ(b.dwmx, 16.80);

  // 1.0025 lies just below the half in binary; the decimal value rounds away from zero.
  EXPECT_DOUBLE_EQ(rowBounds(1.0, 0.125, 3).dwmx, 1.003);
  EXPECT_DOUBLE_EQ(rowBounds(1.0, 0.125, 3).dwmn, 0.998);  // 0.9975
  // The bounds are the loss times 0.8 and 1.2, not a sorted pair, so for a negative loss mx is the
  // smaller number. Code that takes the width has to allow for mx - mn being negative; squaring
  // does.
  const RowBounds neg = rowBounds(-10.0, 10);
  EXPECT_DOUBLE_EQ(neg.dwmx, -12.0);
  EXPECT_DOUBLE_EQ(neg.dwmn, -8.0);
}

TEST(AccumulatorTest, TwoRowsCombineAsIndependentErrors) {
  Accumulator acc;
  acc.add(rowBounds(22.32, 6));
  acc.add(rowBounds(15.0, 6));
  EXPECT_NEAR(acc.S(), 37.32, 1e-12);
  // Q adds the squares of the rounded widths: 25.00 - 19.64 = 5.36 and 16.80 - 13.20 = 3.60, so
  // 28.7296 + 12.96 = 41.6896.
  EXPECT_NEAR(acc.Q(), 41.6896, 1e-9);
  const TotalBounds t = acc.bounds();
  // This is the relative error ds of the total. The bounds are S times 1 ∓ 2·ds, which equals S ∓
  // half the root of Q: 37.32 ∓ 3.2284. Adding the row bounds directly would give the wider 32.84
  // to 41.80.
  EXPECT_NEAR(std::sqrt(acc.Q()) / (4 * acc.S()), 0.043253, 1e-6);
  EXPECT_NEAR(t.mn, 34.0916, 1e-4);
  EXPECT_DOUBLE_EQ(t.sr, acc.S());
  EXPECT_NEAR(t.mx, 40.5484, 1e-4);
}

TEST(AccumulatorTest, SingleRowTotalEqualsTheRowBounds) {
  Accumulator acc;
  const RowBounds r = rowBounds(22.32, 6);
  acc.add(r);
  // With one row the root undoes the square: half of 5.36 is 2.68, and 22.32 ∓ 2.68 gives the
  // row's own bounds back.
  EXPECT_NEAR(acc.bounds().mn, 19.64, 1e-12);
  EXPECT_NEAR(acc.bounds().mx, 25.00, 1e-12);
}

TEST(AccumulatorTest, SumsRoundedLossesAndZeroTotalHasZeroBounds) {
  Accumulator acc;
  acc.add(rowBounds(1.004, 0));
  acc.add(rowBounds(1.004, 0));
  EXPECT_DOUBLE_EQ(acc.S(), 2.0);  // 1.00 + 1.00, not 2.008 rounded

  Accumulator three;
  // The second argument of add is the number of decimals the loss is rounded to before summing. It
  // has to match the decimals used for the row's bounds, here three, so 1.0004 counts as 1.000.
  three.add(rowBounds(1.0004, 0, 3), 3);
  EXPECT_DOUBLE_EQ(three.S(), 1.0);

  Accumulator zero;
  zero.add(rowBounds(0, 6));
  zero.add(rowBounds(0, 20));
  const TotalBounds z = zero.bounds();
  EXPECT_EQ(z.mn, 0);
  EXPECT_EQ(z.sr, 0);
  EXPECT_EQ(z.mx, 0);
  const TotalBounds none = Accumulator{}.bounds();
  EXPECT_EQ(none.mn, 0);
  EXPECT_EQ(none.mx, 0);

  // A block that rounds its squared widths: (25.00 - 19.64)² = 28.7296 -> 28.73.
  Accumulator squares;
  // The third argument rounds each squared width before it enters Q; without it, as in the tests
  // above, the square is added unrounded.
  squares.add(rowBounds(22.32, 6), 2, 2);
  EXPECT_DOUBLE_EQ(squares.Q(), 28.73);
}

TEST(LevelTest, ReportingVoltageGivesTheLevel) {
  struct Case {
    const char* unom2;
    std::optional<Level> level;
    std::optional<Level> with04;
  };
  // Trailing blanks are ignored but a leading one is not, and an empty or blank voltage counts as
  // 110. 330 is reported with 220, and 750 with 500. "0.4" has a level only when the caller asks
  // for it through the second argument; voltages outside the list have none.
  const Case cases[] = {
      {"6-20", L6, L6},       {"35", L35, L35},       {"35  ", L35, L35},
      {"110", L110, L110},    {"", L110, L110},       {"    ", L110, L110},
      {"220", L220, L220},    {"330", L220, L220},    {"500", L500, L500},
      {"750", L500, L500},    {"0.4", std::nullopt, L04}, {"1150", std::nullopt, std::nullopt},
      {" 35", std::nullopt, std::nullopt}, {"6", std::nullopt, std::nullopt},
      {"10", std::nullopt, std::nullopt},  {"6-20 ", L6, L6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.unom2 + "'");
    EXPECT_EQ(levelOf(c.unom2), c.level);
    EXPECT_EQ(levelOf(c.unom2, true), c.with04);
  }
  EXPECT_EQ(levelCode(L04), "04");
  EXPECT_EQ(levelCode(L500), "500");
}

TEST(BlockBoundsRuleTest, LevelsFollowTheFieldsOfDwU) {
  const auto* dwu = store::findLayout("dw_u");
  ASSERT_NE(dwu, nullptr);
  const auto* main = store::findLayout("main");
  ASSERT_NE(main, nullptr);
  // Compares names exactly, so the rule names must use the same letter case as the layouts.
  auto has = [](const store::TableLayout& l, const std::string& f) {
    for (const auto& x : l.fields)
      if (x.name == f) return true;
    return false;
  };
  for (const auto& rule : blockBoundsRules()) {
    SCOPED_TRACE(rule.name);
    EXPECT_TRUE(has(*main, rule.name + "mn"));
    EXPECT_TRUE(has(*main, rule.name + "mx"));
    for (Level l : {L04, L6, L35, L110, L220, L500}) {
      const std::string base = rule.name + std::string(levelCode(l));
      // The comparison works in both directions: a level named by a rule must have its three
      // fields in dw_u, and a level with all three fields must be named by the rule. Changing the
      // layout or the rule alone therefore fails here.
      EXPECT_EQ(has(*dwu, base) && has(*dwu, base + "mn") && has(*dwu, base + "mx"),
                rule.hasLevel(l))
          << base;
    }
  }
  EXPECT_EQ(findBlockBoundsRule("ptr")->decimals, 3);
  EXPECT_TRUE(findBlockBoundsRule("pit")->hasLevel(L04));
  EXPECT_FALSE(findBlockBoundsRule("ptukl")->hasLevel(L500));
  EXPECT_FALSE(findBlockBoundsRule("pk")->hasLevel(L6));
  EXPECT_EQ(findBlockBoundsRule("sne"), nullptr);
}

// The tables of a working folder, with rows of a block for several enterprises.
class BlockCalculationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::createMissingTables(db, 2015, 5, starterCatalogueFile());
    store::Table& main = db.table("main");
    for (int i = 1; i <= 3; ++i) {
      const auto rec = main.appendBlank();
      main.set(rec, "nom", store::Value{double(i)});
    }
  }

  // Without a voltage the unom2 field is left untouched, which suits blocks whose level is passed
  // in by the caller. The returned record number is what addRow and addBounds take.
  std::size_t addInput(const std::string& table, int nom, std::optional<std::string> unom2) {
    store::Table& t = db.table(table);
    const auto rec = t.appendBlank();
    t.set(rec, "nom", store::Value{double(nom)});
    if (unom2) t.set(rec, "unom2", store::Value{*unom2});
    return rec;
  }

  // Every calculation of a test gets the same run state, so totals shows the figures of the one
  // constructed last.
  BlockCalculation calc(const std::string& block, int nom, int tper, int y) {
    return BlockCalculation(db.table(block), db.table("main"), db.table("dw_u"),
                            *findBlockBoundsRule(block), nom, tper, y, &totals);
  }

  // The located record is dereferenced unchecked, so nom must be one of the enterprises SetUp put
  // into main, 1 to 3.
  double mainValue(int nom, const std::string& field) {
    store::Table& main = db.table("main");
    return main.number(*main.locate([&](const store::Row& r) { return r.number("nom") == nom; }),
                       field);
  }

  std::optional<std::size_t> dwuRecord(int nom) {
    return db.table("dw_u").locate([&](const store::Row& r) { return r.number("nom") == nom; });
  }
  // Asking for an enterprise without a record throws from value() and fails the test; where
  // absence is the expected result, the tests use dwuRecord instead.
  double dwuValue(int nom, const std::string& field) {
    return db.table("dw_u").number(dwuRecord(nom).value(), field);
  }

  test::TempDir dir;
  // The database is opened on the path of dir, so dir must be declared first. Members are
  // destroyed in reverse order, so the database goes before its folder does.
  store::Database db{dir.path()};
  RunState totals;
};

TEST_F(BlockCalculationTest, RowsLevelsMainAndDwU) {
  const auto a = addInput("pbc", 1, "110");
  const auto other = addInput("pbc", 2, "110");
  const auto b = addInput("pbc", 1, "35");
  const auto c = addInput("pbc", 1, "1150");
  totals.sdw = 999;  // a calculation starts from zero totals

  // The totals are cleared on construction, before any row is added. Starting a second calculation
  // on the same run state therefore discards the sums of the first.
  auto bc = calc("pbc", 1, 6, 2015);
  EXPECT_EQ(totals.sdw, 0);
  bc.addRow(a, 22.32, 6);
  bc.addRow(b, 15.0, 6);
  // The row keeps 10.004 in its own table, while the block total takes it as 10.00. Its zero error
  // adds nothing to Q, which stays at 41.6896.
  bc.addRow(c, 10.004, 0);
  bc.finish();

  store::Table& pbc = db.table("pbc");
  EXPECT_DOUBLE_EQ(pbc.number(a, "dwmn"), 19.64);
  EXPECT_DOUBLE_EQ(pbc.number(a, "dw"), 22.32);
  EXPECT_DOUBLE_EQ(pbc.number(a, "dwmx"), 25.00);
  EXPECT_EQ(pbc.number(a, "nmec"), 6);
  EXPECT_EQ(pbc.number(a, "ngod"), 2015);
  EXPECT_DOUBLE_EQ(pbc.number(c, "dw"), 10.004);  // stored as computed (to the field's 4 decimals)
  // A calculation touches just the rows handed to it: the row of enterprise 2 in the same table
  // gets neither a result nor a period stamp.
  EXPECT_EQ(pbc.number(other, "dw"), 0);
  EXPECT_EQ(pbc.number(other, "nmec"), 0);

  // Block total: 22.32 + 15.00 + 10.00; the "1150" row has zero width.
  EXPECT_NEAR(totals.sdw, 47.32, 1e-9);
  const TotalBounds t = totalBounds(47.32, 41.6896);
  EXPECT_NEAR(mainValue(1, "pbcmn"), t.mn, 1e-4);
  EXPECT_NEAR(mainValue(1, "pbcmx"), t.mx, 1e-4);
  // The run state holds what main holds (its 4 decimals), so reports print the stored figure.
  EXPECT_EQ(totals.sdwmn, mainValue(1, "pbcmn"));
  EXPECT_EQ(totals.sdwmn, store::round(t.mn, 4));
  EXPECT_EQ(mainValue(2, "pbcmn"), 0);
  EXPECT_EQ(mainValue(3, "pbcmx"), 0);

  // Levels: the 1150 kV row is in none of them.
  EXPECT_NEAR(dwuValue(1, "pbc110mn"), 19.64, 1e-4);
  EXPECT_NEAR(dwuValue(1, "pbc110"), 22.32, 1e-4);
  EXPECT_NEAR(dwuValue(1, "pbc110mx"), 25.00, 1e-4);
  EXPECT_NEAR(dwuValue(1, "pbc35mn"), 13.20, 1e-4);
  EXPECT_NEAR(dwuValue(1, "pbc35"), 15.00, 1e-4);
  EXPECT_NEAR(dwuValue(1, "pbc35mx"), 16.80, 1e-4);
  for (const char* f : {"pbc6mn", "pbc6", "pbc6mx", "pbc220", "pbc500mx"}) EXPECT_EQ(dwuValue(1, f), 0) << f;
  double levelSum = 0;
  for (Level l : {L6, L35, L110, L220, L500}) levelSum += totals.sdw_level[l];
  // 22.32 + 15.00: the levels need not add up to the block total of 47.32, because a row without a
  // level counts in the total alone.
  EXPECT_NEAR(levelSum, 37.32, 1e-9);
  EXPECT_NEAR(totals.sdw_level[L110], 22.32, 1e-12);
  EXPECT_NEAR(totals.sdwmx_level[L35], 16.80, 1e-12);
  EXPECT_EQ(dwuValue(1, "nmes"), 6);
  EXPECT_EQ(dwuValue(1, "ngod"), 2015);
  EXPECT_FALSE(dwuRecord(2).has_value());
}

TEST_F(BlockCalculationTest, NewPeriodRenewsOnlyThatEnterprisesRecord) {
  // Block 5 for May for enterprises 1 and 2.
  for (int nom : {1, 2}) {
    auto r = calc("ptr", nom, 5, 2015);
    r.addRow(addInput("ptr", nom, "6-20"), 3.3333, 5);
    r.finish();
  }
  EXPECT_NEAR(dwuValue(1, "ptr6"), 3.333, 1e-9);  // three decimals in this block
  // Kept to compare exactly later, since renewing the record of enterprise 1 must leave this one
  // unchanged.
  const double ptr2 = dwuValue(2, "ptr6mx");

  // Block 2 for June for enterprise 1: its May values of block 5 are gone.
  auto b = calc("pbc", 1, 6, 2015);
  b.addRow(addInput("pbc", 1, "220"), 22.32, 6);
  b.finish();

  store::Table& dwu = db.table("dw_u");
  // Renewal is per enterprise and clears the values of other blocks too, because a dw_u record
  // carries a single month and year for all its fields.
  EXPECT_EQ(dwu.size(), 2u);  // the old record was renewed in place, not left marked
  EXPECT_EQ(dwuValue(1, "nmes"), 6);
  EXPECT_NEAR(dwuValue(1, "pbc220"), 22.32, 1e-9);
  EXPECT_EQ(dwuValue(1, "ptr6"), 0);
  EXPECT_EQ(dwuValue(1, "ptr6mx"), 0);
  EXPECT_EQ(dwuValue(2, "nmes"), 5);
  EXPECT_EQ(dwuValue(2, "ptr6mx"), ptr2);
  EXPECT_NEAR(dwuValue(2, "ptr6"), 3.333, 1e-9);

  // Another year with the same month is another period as well.
  auto again = calc("pbc", 2, 5, 2016);
  again.addRow(addInput("pbc", 2, "35"), 1.0, 6);
  again.finish();
  EXPECT_EQ(dwuValue(2, "ngod"), 2016);
  EXPECT_EQ(dwuValue(2, "ptr6"), 0);
  EXPECT_NEAR(dwuValue(1, "pbc220"), 22.32, 1e-9);
}

TEST_F(BlockCalculationTest, TwoBlocksOfOnePeriodShareTheRecord) {
  auto r = calc("ptr", 1, 6, 2015);
  r.addRow(addInput("ptr", 1, "35"), 2.0, 5);
  r.finish();
  auto b = calc("pbc", 1, 6, 2015);
  b.addRow(addInput("pbc", 1, "35"), 5.0, 6);
  b.finish();
  EXPECT_EQ(db.table("dw_u").count(), 1u);
  EXPECT_NEAR(dwuValue(1, "ptr35"), 2.0, 1e-9);
  EXPECT_NEAR(dwuValue(1, "pbc35"), 5.0, 1e-9);
  // Main gets the bounds of each block in fields of its own: 2.0 plus 10 % is 2.2, and 5.0 plus 12
  // % is 5.6.
  EXPECT_NEAR(mainValue(1, "ptrmx"), 2.2, 1e-9);
  EXPECT_NEAR(mainValue(1, "pbcmx"), 5.6, 1e-9);

  // Computing a block again for the period replaces its own values only.
  auto b2 = calc("pbc", 1, 6, 2015);
  b2.addRow(addInput("pbc", 1, "110"), 1.0, 6);
  b2.finish();
  // The earlier 35 kV row is still in the pbc table but was not added to this run, so its level
  // falls back to 0. A repeated calculation must add every row that should count.
  EXPECT_EQ(dwuValue(1, "pbc35"), 0);
  EXPECT_NEAR(dwuValue(1, "pbc110"), 1.0, 1e-9);
  EXPECT_NEAR(dwuValue(1, "ptr35"), 2.0, 1e-9);
}

TEST_F(BlockCalculationTest, AllZeroRowsStoreZeros) {
  auto b = calc("pbc", 1, 6, 2015);
  b.addRow(addInput("pbc", 1, "110"), 0, 6);
  b.addRow(addInput("pbc", 1, "35"), 0, 6);
  b.finish();
  EXPECT_EQ(mainValue(1, "pbcmn"), 0);
  EXPECT_EQ(mainValue(1, "pbcmx"), 0);
  EXPECT_EQ(dwuValue(1, "pbc110mx"), 0);
  EXPECT_EQ(totals.sdwmx, 0);
  // Rows that are all zero still count as a result, so the record is created, unlike a calculation
  // that had no rows at all.
  EXPECT_TRUE(dwuRecord(1).has_value());
}

TEST_F(BlockCalculationTest, StoppedCalculationLeavesMainAndDwU) {
  auto before = calc("pbc", 1, 5, 2015);
  before.addRow(addInput("pbc", 1, "110"), 4.0, 6);
  before.finish();
  const double mn = mainValue(1, "pbcmn");

  const auto rec = addInput("pbc", 1, "35");
  {
    // Opening a calculation for June does not yet renew the May record in dw_u. That happens in
    // finish, so leaving the scope without it keeps the stored period and figures.
    auto stopped = calc("pbc", 1, 6, 2015);  // another period, never finished
    stopped.addRow(rec, 7.0, 6);
  }
  EXPECT_DOUBLE_EQ(db.table("pbc").number(rec, "dw"), 7.0);  // the row keeps its result
  EXPECT_EQ(mainValue(1, "pbcmn"), mn);
  EXPECT_EQ(dwuValue(1, "nmes"), 5);
  EXPECT_NEAR(dwuValue(1, "pbc110"), 4.0, 1e-9);
  EXPECT_NEAR(totals.sdw, 7.0, 1e-12);  // partial sums stay for whoever looks
}

TEST_F(BlockCalculationTest, NoRowsStoresNothing) {
  auto b = calc("pbc", 1, 6, 2015);
  // Finishing without a row must not append a blank dw_u record, so the size stays 0.
  b.finish();
  EXPECT_FALSE(dwuRecord(1).has_value());
  EXPECT_EQ(db.table("dw_u").size(), 0u);
}

TEST_F(BlockCalculationTest, ResultThatDoesNotFitIsRefusedBeforeAnyWrite) {
  // ptsnemn is N 8.2 in main: 1e6 does not fit.
  auto b = calc("ptsne", 1, 6, 2015);
  // An 8.2 field holds at most 99999.99, while the lower bound here is 960000.00. Adding the row
  // is accepted; the check comes in finish, before main or dw_u is changed, so the two cannot end
  // up disagreeing.
  b.addRow(addInput("ptsne", 1, "110"), 1.0e6, 2);
  EXPECT_THROW(b.finish(), store::StoreError);
  EXPECT_EQ(mainValue(1, "ptsnemn"), 0);
  EXPECT_EQ(mainValue(1, "ptsnemx"), 0);
  EXPECT_FALSE(dwuRecord(1).has_value());
}

TEST_F(BlockCalculationTest, ZeroPointFourOnlyWhereTheBlockHasThatLevel) {
  auto p = calc("pit", 1, 6, 2015);
  p.addRow(addInput("pit", 1, "0.4"), 2.0, 6);
  p.finish();
  EXPECT_NEAR(dwuValue(1, "pit04"), 2.0, 1e-9);
  EXPECT_NEAR(totals.sdw_level[L04], 2.0, 1e-12);

  auto b = calc("pbc", 1, 6, 2015);
  b.addRow(addInput("pbc", 1, "0.4"), 3.0, 6);
  b.finish();
  // The 0.4 kV row has no level in this block but still counts in its total: 3.0 plus 12 % is
  // 3.36.
  EXPECT_NEAR(mainValue(1, "pbcmx"), 3.36, 1e-9);
  for (const char* f : {"pbc6", "pbc35", "pbc110", "pbc220", "pbc500"}) EXPECT_EQ(dwuValue(1, f), 0) << f;
}

TEST_F(BlockCalculationTest, BlockGivenLevelAndExtraFields) {
  // Blocks with their own level rule (corona classes by voltage) and fields of their own.
  auto k = calc("pk", 1, 6, 2015);
  k.addRowAt(addInput("pk", 1, std::nullopt), 5.0, 10, L220);
  // An empty level keeps the row out of the level fields but not out of the total, hence 6.0 below
  // against 5.0 in pk220.
  k.addRowAt(addInput("pk", 1, std::nullopt), 1.0, 10, std::nullopt);
  k.finish();
  EXPECT_NEAR(dwuValue(1, "pk220"), 5.0, 1e-9);
  EXPECT_EQ(dwuValue(1, "pk110"), 0);
  EXPECT_NEAR(totals.sdw, 6.0, 1e-12);

  auto p = calc("pit", 1, 6, 2015);
  // addBounds takes finished bounds in the order lower, loss, upper instead of deriving them from
  // a percent error. The width is 2, so Q is 4 and ds is 2 / 8 = 0.25, which gives a lower bound
  // of 2.0 · 0.5 = 1.0.
  p.addBounds(addInput("pit", 1, "35"), RowBounds{1.0, 2.0, 3.0}, L35);
  // The first list goes to main and the second to dw_u, alongside the figures the calculation
  // writes itself.
  p.finish({{"pitmntt", 1.5}}, {{"pit35tt", 2.0}});
  EXPECT_NEAR(dwuValue(1, "pit35mn"), 2.0 * (1 - 2 * std::sqrt(4.0) / 8), 1e-9);
  EXPECT_NEAR(mainValue(1, "pitmntt"), 1.5, 1e-9);
  EXPECT_NEAR(dwuValue(1, "pit35tt"), 2.0, 1e-9);
  EXPECT_NEAR(dwuValue(1, "pk220"), 5.0, 1e-9);
}

TEST(BlockCalculationSessionTest, UsesTheSelectedEnterpriseAndThePeriodOfRasper) {
  test::TempDir dir;
  test::FakeUi ui;
  Session s(dir.path(), ui);
  // The tables and the state used below rely on a completed startup, so a different result ends
  // the test here.
  ASSERT_EQ(s.startup(), StartResult::Ready);
  setPeriod(s.db().table("rasper"), s.state(), 3, 2014);
  // The session form of the calculation takes the enterprise from k_pes and the period from
  // rasper, so both are set before it is constructed.
  s.state().k_pes = 2;
  store::Table& pshr = s.db().table("pshr");
  const auto rec = pshr.appendBlank();
  pshr.set(rec, "nom", store::Value{2.0});
  pshr.set(rec, "unom2", store::Value{std::string("500")});

  BlockCalculation calc(s, *findBlockBoundsRule("pshr"));
  calc.addRow(rec, 10.0, 5);
  calc.finish();
  EXPECT_EQ(pshr.number(rec, "nmec"), 3);
  EXPECT_EQ(pshr.number(rec, "ngod"), 2014);
  EXPECT_NEAR(s.state().sdwmx, 11.0, 1e-12);
  EXPECT_NEAR(s.state().sdw_level[L500], 10.0, 1e-12);
  store::Table& main = s.db().table("main");
  // Record numbers start at 0, so record 1 of main is enterprise 2. Record 0 must stay 0, which
  // shows that the selected enterprise was used and not the first record.
  EXPECT_NEAR(main.number(1, "pshrmx"), 11.0, 1e-9);
  EXPECT_EQ(main.number(0, "pshrmx"), 0);
  store::Table& dwu = s.db().table("dw_u");
  ASSERT_EQ(dwu.count(), 1u);
  EXPECT_EQ(dwu.number(0, "nom"), 2);
  EXPECT_EQ(dwu.number(0, "nmes"), 3);
  EXPECT_EQ(dwu.number(0, "ngod"), 2014);
  EXPECT_NEAR(dwu.number(0, "pshr500mn"), 9.0, 1e-9);
}

}  // namespace
}  // namespace velt
