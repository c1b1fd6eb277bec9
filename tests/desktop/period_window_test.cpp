/*
 * Drives a real PeriodWindow over a started session in a temporary folder. After each action the
 * tests compare what the widgets show with the period record in rasper, and with the day counts
 * derived into the session's state. Changes come in two ways: through the list and the year box,
 * or straight into the table, followed by an activation that makes the window read it again. The
 * last tests cover an unreadable record, closing, and a store that fails for want of disk space.
 */
#include "desktop/period_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <cmath>

#include "app/error_handler.h"
#include "app/period.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "fault_injection.h"
#include "test_support.h"

namespace velt {
namespace {

// The members are built in the order they are declared, and the session takes the folder and the
// ui, so it has to stay last; it is then also destroyed before them.
class PeriodWindowTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may take a started session
  // for granted.
  void SetUp() override { ASSERT_EQ(session.startup(), StartResult::Ready); }

  store::Table& rasper() { return session.db().table("rasper"); }
  // The table gives numbers as doubles, so the value is rounded before tests compare it with whole
  // months and years. The record is looked up at each call.
  int stored(const char* field) {
    return static_cast<int>(std::lround(rasper().number(periodRecord(rasper()), field)));
  }
  std::string storedText(const char* field) { return rasper().text(periodRecord(rasper()), field); }
  // Writes past the window: its widgets and the session's state keep the old period until an
  // activation or a new window reads the table.
  void storeDirectly(int tper, int y) {
    const std::size_t rec = periodRecord(rasper());
    rasper().set(rec, "tper", store::Value{double(tper)});
    rasper().set(rec, "y", store::Value{double(y)});
  }
  // sendEvent delivers the event before it returns, so the result can be checked at once and no
  // real change of focus is needed.
  static void activate(QWidget& w) {
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &e);
  }
  // Types into the year box as a user does: the old text selected, the digits, then Enter.
  static void typeYear(QSpinBox* box, const QString& digits) {
    box->setFocus();
    // Without the selection the digits would be typed into the old text instead of replacing it.
    box->selectAll();
    QTest::keyClicks(box, digits);
    QTest::keyClick(box, Qt::Key_Return);
  }

  test::TempDir dir;
  test::FakeUi ui;
  Session session{dir.path(), ui};
};

TEST_F(PeriodWindowTest, ShowsItsCaptionsAndTheThirteenPeriods) {
  PeriodWindow w(session);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Информация о расчетном периоде"));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(w.isModal());
  QStringList labels;
  for (QLabel* l : w.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("Расчет за: ")));
  EXPECT_TRUE(labels.contains(QStringLiteral("года")));
  // The order matters as much as the names: index i stands for the stored period i + 1, so the
  // last, index 12, is the year, stored as 13.
  const QStringList want{"январь", "февраль", "март",     "апрель",  "май",
                         "июнь",   "июль",    "август",   "сентябрь", "октябрь",
                         "ноябрь", "декабрь", "год"};
  QStringList items;
  for (int i = 0; i < w.periodList()->count(); ++i) items << w.periodList()->itemText(i);
  EXPECT_EQ(items, want);
  EXPECT_EQ(w.yearBox()->minimum(), 2000);
  EXPECT_EQ(w.yearBox()->maximum(), 2099);
}

TEST_F(PeriodWindowTest, ChoosingMonthAndYearStoresAndDerivesAtOnce) {
  PeriodWindow w(session);
  w.yearBox()->setValue(2016);
  // Index 1 is February, stored as 2. 2016 is a leap year, hence 29 days in the month and 366 in
  // the year; tmec counts from 0, so February is tmec[1].
  w.periodList()->setCurrentIndex(1);
  EXPECT_EQ(stored("tper"), 2);
  EXPECT_EQ(stored("y"), 2016);
  EXPECT_EQ(session.state().kol_day, 29);
  EXPECT_EQ(session.state().kol_dayg, 366);
  EXPECT_EQ(session.state().tmec[1], 29);
  EXPECT_EQ(storedText("mes_s"), "февраль");
  EXPECT_EQ(storedText("mes_po"), "февраль");

  // One step up with the arrow key.
  w.yearBox()->setFocus();
  QTest::keyClick(w.yearBox(), Qt::Key_Up);
  EXPECT_EQ(stored("y"), 2017);
  EXPECT_EQ(session.state().kol_day, 28);
  EXPECT_EQ(session.state().kol_dayg, 365);

  struct Case {
    int y;
    int kol_day;
  };
  // For the whole year kol_day holds the days of the year, as kol_dayg does. 2000 and 2096 are
  // leap years, 2018 is not.
  w.periodList()->setCurrentIndex(12);
  for (const Case c : {Case{2000, 366}, Case{2018, 365}, Case{2096, 366}}) {
    typeYear(w.yearBox(), QString::number(c.y));
    EXPECT_EQ(stored("y"), c.y);
    EXPECT_EQ(stored("tper"), 13);
    EXPECT_EQ(session.state().kol_day, c.kol_day) << c.y;
    EXPECT_EQ(session.state().kol_dayg, c.kol_day) << c.y;
    EXPECT_EQ(storedText("mes_s"), "год");
    EXPECT_EQ(storedText("mes_po"), "год");
  }

  // Going from the year back to a month must bring back the month's own days: September has 30,
  // not the 366 left from 2096.
  w.periodList()->setCurrentIndex(8);
  EXPECT_EQ(stored("tper"), 9);
  EXPECT_EQ(session.state().kol_day, 30);
  EXPECT_EQ(storedText("mes_s"), "сентябрь");
}

TEST_F(PeriodWindowTest, AYearOutsideTheRangeIsRefusedAndTheStoredYearStays) {
  PeriodWindow w(session);
  w.periodList()->setCurrentIndex(4);
  w.yearBox()->setValue(2015);
  // One past each end of the range 2000 to 2099, and one far outside; May 2015 keeps its 31 days
  // each time.
  for (const char* typed : {"2100", "1999", "3000"}) {
    typeYear(w.yearBox(), QString::fromLatin1(typed));
    EXPECT_EQ(stored("y"), 2015) << typed;
    EXPECT_EQ(w.yearBox()->value(), 2015) << typed;
    EXPECT_EQ(session.state().kol_day, 31);
  }
  w.yearBox()->setValue(2099);
  // At the upper end a step up has nowhere to go: it must neither wrap to 2000 nor store 2100.
  QTest::keyClick(w.yearBox(), Qt::Key_Up);
  EXPECT_EQ(stored("y"), 2099);
  typeYear(w.yearBox(), QStringLiteral("2099"));
  EXPECT_EQ(stored("y"), 2099);
}

TEST_F(PeriodWindowTest, EveryActivationDerivesAgainFromTheTable) {
  PeriodWindow w(session);
  // Period 0 is no month. The activation takes it as January and writes 1 back, so the table is
  // mended as well as the display.
  storeDirectly(0, 2016);
  activate(w);
  EXPECT_EQ(w.periodList()->currentIndex(), 0);
  EXPECT_EQ(w.periodList()->currentText(), QStringLiteral("январь"));
  EXPECT_EQ(stored("tper"), 1);
  EXPECT_EQ(storedText("mes_s"), "январь");
  EXPECT_EQ(session.state().kol_day, 31);
  EXPECT_EQ(session.state().kol_dayg, 366);

  storeDirectly(13, 2017);
  activate(w);
  EXPECT_EQ(w.periodList()->currentText(), QStringLiteral("год"));
  EXPECT_EQ(w.yearBox()->value(), 2017);
  EXPECT_EQ(session.state().kol_day, 365);
  EXPECT_EQ(storedText("mes_po"), "год");
}

TEST_F(PeriodWindowTest, AStoredPeriodBelowOneOpensAsJanuary) {
  storeDirectly(0, 2015);
  PeriodWindow w(session);
  EXPECT_EQ(w.periodList()->currentText(), QStringLiteral("январь"));
  // The constructor mends the record itself; no activation is sent here.
  EXPECT_EQ(stored("tper"), 1);
  EXPECT_EQ(w.yearBox()->value(), 2015);
}

// Each error box gives the activation back to the window: an unreadable period must be reported
// once, not in an endless row of boxes.
TEST_F(PeriodWindowTest, AnUnreadablePeriodIsReportedOnceNotAtEveryActivation) {
  rasper().markDeleted(periodRecord(rasper()));
  // Error notices are told from others by their duration, kNoticeUntilKey, and compared as a
  // difference, so earlier ones do not count.
  const auto errorNotices = [this] {
    std::size_t n = 0;
    for (const auto& c : ui.of(test::FakeUi::Kind::Notice))
      if (c.seconds == kNoticeUntilKey) ++n;
    return n;
  };
  const std::size_t before = errorNotices();
  PeriodWindow w(session);
  const std::size_t afterOpen = errorNotices();
  EXPECT_EQ(afterOpen, before + 1);
  activate(w);
  activate(w);
  EXPECT_EQ(errorNotices(), afterOpen);
  EXPECT_TRUE(session.running());
}

TEST_F(PeriodWindowTest, ClosingKeepsThePeriodAndSaysSo) {
  // Made with new because the window deletes itself when closed.
  auto* w = new PeriodWindow(session);
  QSignalSpy closed(w, &PeriodWindow::closed);
  w->show();
  w->periodList()->setCurrentIndex(6);
  w->close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(stored("tper"), 7);
  EXPECT_EQ(session.state().kol_day, 31);
  QPointer<PeriodWindow> gone(w);
  // Closing only queues the deletion. Asking for DeferredDelete by name carries it out here, and
  // the QPointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(gone);
}

TEST_F(PeriodWindowTest, WhatAFailedStoreSaysIsWhollyInsideTheWindow) {
  PeriodWindow w(session);
  // This window lives on the stack, so it must not delete itself.
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.show();
  QApplication::processEvents();
  const QSize before = w.size();
  // Questions asked during the failure get No instead of their default answer.
  ui.answers.assign(10, Answer::No);
  namespace io = store::io;
  // Every changing file call fails from the first one on, as on a disk that stays full.
  io::FaultInjection::arm({1, io::kChangingOps, io::Fault::NoSpace, true});
  w.periodList()->setCurrentIndex(3);
  QApplication::processEvents();
  const bool fired = io::FaultInjection::fired();
  // Disarmed before the assertions: a failing ASSERT returns at once and would leave the fault
  // armed for later tests.
  io::FaultInjection::disarm();
  ASSERT_TRUE(fired);
  auto* outcome = w.findChild<QLabel*>("outcome");
  ASSERT_TRUE(outcome && outcome->isVisible());
  ASSERT_FALSE(outcome->text().isEmpty());
  QApplication::processEvents();
  // The message's every line is inside the window, below the period's row.
  EXPECT_GE(outcome->height(), outcome->heightForWidth(outcome->width())) << outcome->text().toStdString();
  EXPECT_LE(outcome->geometry().bottom(), w.contentsRect().bottom());
  EXPECT_GT(w.height(), before.height());
  // A period stored: the message goes and the window is one row high again.
  w.periodList()->setCurrentIndex(4);
  QApplication::processEvents();
  EXPECT_FALSE(outcome->isVisible());
  EXPECT_EQ(w.height(), before.height());
}

}  // namespace
}  // namespace velt
