// The monthly distribution tables: the sum compared in decimal at the fields' precision, p13
// kept up to date, the edit screen's close control and message, and the console's shares.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <array>

#include "blocks/lines/distribution.h"
#include "desktop/blocks/distribution_screen.h"
#include "session_fixture.h"

namespace velt {
namespace {

using test::FakeUi;

std::array<double, 12> filled(double each, double last) {
  std::array<double, 12> p{};
  p.fill(each);
  p[11] = last;
  return p;
}

TEST(DistributionSum, ComparedInDecimalAtTheFieldsPrecision) {
  // A row gives the precision to add at and the whole number to reach: 2 decimals and 100 for
  // leakage, 4 decimals and 1 for corona.
  struct Case {
    const char* what;
    std::array<double, 12> p;
    int decimals;
    int target;
    bool match;
  };
  // The near misses are one hundredth of the corona target away on the scale of the field: 0.9163
  // + 0.0827 = 0.999 and 0.9163 + 0.0847 = 1.001. A comparison with a loose tolerance would let
  // them pass.
  const Case cases[] = {
      // 8.33 × 11 + 8.37 adds up to 99.99999999999999 in binary doubles.
      {"leakage 8.33 x 11 + 8.37", filled(8.33, 8.37), 2, 100, true},
      {"leakage 8.33 x 12", filled(8.33, 8.33), 2, 100, false},
      {"corona 0.0833 x 11 + 0.0837", filled(0.0833, 0.0837), 4, 1, true},
      {"corona summing to 0.999", filled(0.0833, 0.0827), 4, 1, false},
      {"corona summing to 1.001", filled(0.0833, 0.0847), 4, 1, false},
      {"corona 0.1 x 10 + 0 + 0", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0, 0}, 4, 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(sharesMatch(c.p, c.decimals, c.target), c.match) << c.what;
}

class DistributionTest : public test::SessionFixture {
 protected:
  store::Table& popr(const DistributionTable& d) { return table(std::string(d.table)); }
  // Writes the fields directly, past the checks of setShare and storeShares, so a test can leave
  // p13 at odds with its months. The array counts from 0 and the fields from 1, hence p[m - 1] for
  // "p" + m.
  void storeRaw(const DistributionTable& d, const std::array<double, 12>& p, double p13) {
    store::Table& t = popr(d);
    const std::size_t rec = sharesRecord(t);
    for (int m = 1; m <= 12; ++m) t.set(rec, "p" + std::to_string(m), p[static_cast<std::size_t>(m - 1)]);
    t.set(rec, "p13", p13);
  }
  // Reads the table itself and not the Shares a call returned, so the checks prove that a value
  // was written and not just computed.
  double stored(const DistributionTable& d, const char* field) {
    store::Table& t = popr(d);
    return t.number(sharesRecord(t), field);
  }
};

// The expected sum comes from each table's own target, 1 for corona and 100 for ice. The lookups
// below accept a short name ("ice") as well as a table name ("popr_k"), and an unknown name gives
// a null pointer.
TEST_F(DistributionTest, TheThreeTablesStartValidAndKeepTheirOwnTexts) {
  for (const DistributionTable& d : distributionTables()) {
    const Shares sh = refreshShares(popr(d), d);
    EXPECT_TRUE(sh.valid) << d.table;
    EXPECT_DOUBLE_EQ(sh.p13, d.target) << d.table;
  }
  EXPECT_EQ(coronaShares().table, "popr_k");
  EXPECT_EQ(coronaShares().message, "Сумма поправок за год не равна 1");
  EXPECT_EQ(leakageShares().table, "popr");
  EXPECT_EQ(leakageShares().title, "Потери от токов утечки ");
  EXPECT_EQ(iceShares().table, "popr1");
  EXPECT_EQ(iceShares().message, "Сумма поправок за год не равна 100");
  EXPECT_EQ(findDistribution("ice"), &iceShares());
  EXPECT_EQ(findDistribution("popr_k"), &coronaShares());
  EXPECT_EQ(findDistribution("pk"), nullptr);
}

TEST_F(DistributionTest, SumRecomputedAndStoredOnRefreshAndAfterEveryMonth) {
  const DistributionTable& d = leakageShares();
  storeRaw(d, filled(8.33, 8.33), 100);  // a sum that no longer matches its months
  // Twelve times 8.33 is 99.96, so the refresh has to replace the stored 100 and report the table
  // as not valid.
  Shares sh = refreshShares(popr(d), d);
  EXPECT_DOUBLE_EQ(stored(d, "p13"), 99.96);
  EXPECT_FALSE(sh.valid);

  // Changing December alone brings the sum to 91.63 + 8.37 = 100. One call has to update both p12
  // and p13.
  sh = setShare(popr(d), d, 12, 8.37);
  EXPECT_DOUBLE_EQ(stored(d, "p12"), 8.37);
  EXPECT_DOUBLE_EQ(stored(d, "p13"), 100);
  EXPECT_TRUE(sh.valid);
}

TEST_F(DistributionTest, RefusedSharesStoreNothing) {
  const DistributionTable& d = coronaShares();
  // Accepted although the sum is now far from 1: setShare does not require the target, because a
  // table edited month by month passes through wrong sums. Only storeShares insists on it.
  setShare(popr(d), d, 1, 99.0);
  const auto before = test::imageOf(popr(d));
  // A negative share would give its month negative losses; 1000 does not fit N 7.4; a second
  // 99 fits its field but makes the sum too wide for p13.
  for (const auto& [m, v] : {std::pair{3, -0.01}, std::pair{3, 1000.0}, std::pair{2, 99.0}})
    EXPECT_THROW(setShare(popr(d), d, m, v), store::StoreError) << v;
  // One comparison covers all three refusals. For the second 99 the month itself fits, so the
  // width of the new sum must be checked before p2 is written, or the image would differ here.
  EXPECT_EQ(test::imageOf(popr(d)), before);
}

// Storing all twelve is all or nothing: a sum of 0.999 returns false and leaves the table as it
// was, while a sum of 1 writes the months and p13 together.
TEST_F(DistributionTest, StoreSharesOnlyWhenTheSumIsTheTarget) {
  const DistributionTable& d = coronaShares();
  const auto before = test::imageOf(popr(d));
  EXPECT_FALSE(storeShares(popr(d), d, filled(0.0833, 0.0827)));
  EXPECT_EQ(test::imageOf(popr(d)), before);
  EXPECT_TRUE(storeShares(popr(d), d, filled(0.0833, 0.0837)));
  EXPECT_DOUBLE_EQ(stored(d, "p12"), 0.0837);
  EXPECT_DOUBLE_EQ(stored(d, "p13"), 1);
  EXPECT_DOUBLE_EQ(periodShare(popr(d), 12), 0.0837);
  // Period 13 comes after the twelve months and takes the whole year's share, here 1.
  EXPECT_DOUBLE_EQ(periodShare(popr(d), 13), 1);
}

// With no record to read, the refresh adds one. Its zero shares sum to 0, not 100, so the table
// exists but is not valid until it is filled in.
TEST_F(DistributionTest, AnEmptyTableGetsOneRecordOfZeroShares) {
  const DistributionTable& d = iceShares();
  popr(d).zap();
  const Shares sh = refreshShares(popr(d), d);
  EXPECT_EQ(popr(d).count(), 1u);
  EXPECT_DOUBLE_EQ(sh.p13, 0);
  EXPECT_FALSE(sh.valid);
}

// ---- the screen

class DistributionScreenTest : public DistributionTest {
 protected:
  // Month fields are found by object name, p1 to p12, so renaming them in the screen breaks these
  // tests.
  QLineEdit* month(DistributionScreen& w, int m) {
    return w.findChild<QLineEdit*>(QString("p%1").arg(m));
  }
  // The old text is selected first so that the keys replace it and are not added to it.
  void type(DistributionScreen& w, int m, const QString& text) {
    QLineEdit* e = month(w, m);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Tab);  // leaving the field stores it
  }
  // The window handle is null until the native window exists, so it is tested before its flags are
  // read; call this after the window is shown.
  bool closeControlShown(DistributionScreen& w) {
    return w.windowHandle() && w.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint);
  }
};

TEST_F(DistributionScreenTest, CloseControlFollowsTheStoredSum) {
  const DistributionTable& d = coronaShares();
  storeShares(popr(d), d, filled(0.0833, 0.0837));
  // The wrong sum has to be made in two steps, since storeShares would refuse 0.999 outright:
  // first a right table, then one month changed through setShare.
  setShare(popr(d), d, 12, 0.0827);  // 0.999
  DistributionScreen w(s, d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), "Распределение по месяцам");
  EXPECT_EQ(w.findChild<QLabel*>("title")->text(), "Доля потерь на корону");
  EXPECT_EQ(w.findChild<QLabel*>("note")->text(), "должна быть равна 1");
  EXPECT_EQ(w.findChild<QLineEdit*>("p13")->text(), "0,9990");
  EXPECT_FALSE(w.closeAllowed());
  EXPECT_FALSE(closeControlShown(w));

  type(w, 12, "0,0837");
  EXPECT_DOUBLE_EQ(stored(d, "p12"), 0.0837);
  EXPECT_DOUBLE_EQ(stored(d, "p13"), 1);
  EXPECT_EQ(w.findChild<QLineEdit*>("p13")->text(), "1,0000");
  EXPECT_TRUE(w.closeAllowed());
  EXPECT_TRUE(closeControlShown(w));
  EXPECT_TRUE(w.isVisible()) << "changing the close control must not close the window";

  // A dot is taken as well as a comma. The sum becomes 0.0834 + 10 × 0.0833 + 0.0837 = 1.0001, and
  // one unit of the last decimal is enough to forbid closing again.
  type(w, 1, "0.0834");
  EXPECT_FALSE(w.closeAllowed());
  EXPECT_TRUE(w.isVisible());
}

// Calling reject() directly reports the wrong sum but still closes the window, and the shares stay
// as typed. The Escape key behaves differently: see the next test.
TEST_F(DistributionScreenTest, ClosingWithAWrongSumTellsAndKeepsTheShares) {
  const DistributionTable& d = leakageShares();
  DistributionScreen w(s, d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.findChild<QLabel*>("note"), nullptr);
  // March at 8.34 makes the sum right, as the second half shows, so 9 takes it to 100.66.
  type(w, 3, "9");
  ui.calls.clear();
  w.reject();
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "Сумма поправок за год не равна 100");
  EXPECT_FALSE(w.isVisible());
  EXPECT_DOUBLE_EQ(stored(d, "p3"), 9);

  // With a right sum the window closes without a word.
  setShare(popr(d), d, 3, 8.34);
  DistributionScreen again(s, d);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  ui.calls.clear();
  again.reject();
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(DistributionScreenTest, EscapeStoresTheShareBeingTypedBeforeItJudgesTheSum) {
  const DistributionTable& d = coronaShares();
  DistributionScreen w(s, d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QLineEdit* e = month(w, 2);
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, "0.0833");  // February was 0.0834: the sum becomes 0.9999
  ui.calls.clear();
  // No Tab comes before Escape, so the typed share is still only in the field. It must be stored
  // first, or the sum would be judged on the old February and the window would close silently.
  QTest::keyClick(e, Qt::Key_Escape);
  EXPECT_DOUBLE_EQ(stored(d, "p2"), 0.0833);
  EXPECT_DOUBLE_EQ(stored(d, "p13"), 0.9999);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "Сумма поправок за год не равна 1");
  // Escape does not leave a wrong table: the window stays for the share to be mended.
  EXPECT_TRUE(w.isVisible());
  e->selectAll();
  QTest::keyClicks(e, "0,0834");
  ui.calls.clear();
  QTest::keyClick(e, Qt::Key_Escape);
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_FALSE(w.isVisible());
}

TEST_F(DistributionScreenTest, ARefusedShareIsToldAndTheFieldShowsTheStoredOne) {
  const DistributionTable& d = iceShares();
  DistributionScreen w(s, d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const double before = stored(d, "p5");
  // One text is a number outside the allowed range and the other no number at all; both must end
  // in a single message and leave p5 unchanged.
  for (const QString typed : {"-1", "abc"}) {
    ui.calls.clear();
    type(w, 5, typed);
    ASSERT_EQ(ui.calls.size(), 1u) << typed.toStdString();
    EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Tell);
    EXPECT_DOUBLE_EQ(stored(d, "p5"), before);
    EXPECT_EQ(month(w, 5)->text().replace(',', '.').toDouble(), before);
  }
}

// ---- the console

class SharesCliTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, which the startup command prepares. If that fails, the fatal
  // assertion keeps the test body from running.
  void SetUp() override { ASSERT_EQ(cli("startup").exitCode, 0); }
  // Standard error is joined to standard output so that r.out holds the messages as well as the
  // printed shares.
  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + test::quote(dir.path()) + " " + args + " 2>&1");
  }
  test::TempDir dir;
};

TEST_F(SharesCliTest, PrintsAndStoresTwelveSharesOnlyWithTheRightSum) {
  auto r = cli("shares leakage 8.33 8.33 8.33 8.33 8.33 8.33 8.33 8.33 8.33 8.33 8.33 8.37");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = cli("shares leakage");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("p12=8.37\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("p13=100.00\n"), std::string::npos) << r.out;

  r = cli("shares corona 0.0833 0.0833 0.0833 0.0833 0.0833 0.0833 0.0833 0.0833 0.0833 0.0833 0.0833 0.0827");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Сумма поправок за год не равна 1"), std::string::npos) << r.out;
  // The refused sum has left the earlier table in place, so p13 still prints as 1.0000 and the
  // rejected December share appears nowhere.
  r = cli("shares corona");
  EXPECT_NE(r.out.find("p13=1.0000\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("0.0827"), std::string::npos) << "nothing stored: " << r.out;

  // Exit code 2 marks arguments that cannot be used: too few shares, a table name in place of
  // "ice", or a twelfth value that is no number. A well-formed list with a wrong sum gives 1, as
  // above.
  EXPECT_EQ(cli("shares ice 1 2 3").exitCode, 2);
  EXPECT_EQ(cli("shares popr1").exitCode, 2);
  EXPECT_EQ(cli("shares ice 8.34 8.34 8.34 8.34 8.33 8.33 8.33 8.33 8.33 8.33 8.33 x").exitCode, 2);
}

}  // namespace
}  // namespace velt
