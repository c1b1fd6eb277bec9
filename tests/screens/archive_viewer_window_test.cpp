// The archive viewer window with its real widgets on the offscreen platform, opened from the
// block screen's button; the scripted Ui answers the question and records notices and reports.
#include "desktop/framework/archive_viewer_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/period.h"
#include "app/startup.h"
#include "blocks/substation/pshr.h"
#include "fake_ui.h"
#include "framework/archive_sample.h"
#include "session_fixture.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"
#include "test_support.h"

namespace velt {
namespace {

using test::FakeUi;
using Kind = FakeUi::Kind;

// Opens the viewer by pressing the block screen's button, works it through its child widgets and
// checks the list, the session state, the archive table and what the scripted Ui recorded. The
// current line of the list gives the end of the period to print, the firstMonth box its start;
// deleting takes the current line. Answers go into ui.answers before the click that asks for them.
// The viewer is a child of the screen and is deleted by a deferred event after it closes, so tests
// hold it in a QPointer and send those events by hand before they expect null.
class ArchiveViewerWindowTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function; the macro stops here as
    // well, before the archive is filled in a session that was not set up.
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    test::fillShuntArchive(s.db());
  }

  // The block screen of block 6 and the viewer its button opened.
  ArchiveViewerWindow* openFromScreen() {
    // The definition and the state a test wants have to be set before this point. A second call
    // builds a new screen and then destroys the earlier one.
    screen = std::make_unique<BlockScreen>(s, shunt);
    screen->show();
    QApplication::processEvents();
    click(screen->findChild<QPushButton*>("viewArchive"));
    // Null when the button opened no viewer, so callers assert on the result before using it.
    auto* viewer = screen->findChild<ArchiveViewerWindow*>();
    if (viewer) QApplication::processEvents();
    return viewer;
  }

  // Sends the click straight to the button, past any blocking by a modal window; systemClick is
  // there for tests that care about it. The ASSERT leaves only this helper, not the test that
  // called it.
  static void click(QPushButton* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }

  static QStringList shown(ArchiveViewerWindow& v) {
    QStringList out;
    for (int r = 0; r < v.list()->rowCount(); ++r) out << v.list()->item(r, 0)->text();
    return out;
  }

  // The key is the whole text of the line, with the month padded to two places: " 6/2008" is
  // found, "6/2008" is not. The line becomes the current one, which the viewer's buttons then work
  // on.
  static void select(ArchiveViewerWindow& v, const QString& key) {
    const auto found = v.list()->findItems(key, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << key.toStdString();
    v.list()->setCurrentItem(found[0]);
  }

  static void chooseMonth(ArchiveViewerWindow& v, int month) {
    // Months count from 1 and the box from 0: month 7 is index 6, "июля".
    v.findChild<QComboBox*>("firstMonth")->setCurrentIndex(month - 1);
  }

  // Declared before the screen, so it is destroyed after it and outlives the screen built from it.
  BlockDefinition shunt = test::viewerShuntBlock();
  std::unique_ptr<BlockScreen> screen;
};

TEST_F(ArchiveViewerWindowTest, OpensOverTheBlockScreenWithTheListAndTheControls) {
  s.state().m_beg = 3;  // left by an earlier print
  QPointer<ArchiveViewerWindow> v = openFromScreen();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->parentWidget(), screen.get());
  EXPECT_EQ(v->windowModality(), Qt::NonModal);  // beside the screen, which stays usable
  EXPECT_EQ(v->windowTitle(), "Архив потерь эл.энергии");
  EXPECT_FALSE(v->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(v->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(v->windowFlags() & Qt::WindowCloseButtonHint);
  // Centres are whole pixels, so windows of odd and even sizes can differ slightly; two pixels in
  // all are allowed for that.
  const QPoint off = v->frameGeometry().center() - screen->frameGeometry().center();
  EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();

  EXPECT_EQ(v->list()->columnCount(), 1);
  EXPECT_EQ(v->list()->horizontalHeaderItem(0)->text(), "Архив за дату:");
  // Ordered by year and then by month as numbers: June 2007 comes before January 2008, and 13
  // stands after the months of its year.
  EXPECT_EQ(shown(*v), (QStringList{" 6/2007", " 1/2008", " 2/2008", " 4/2008", " 6/2008",
                                    " 7/2008", "13/2008"}));
  EXPECT_EQ(v->list()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(v->list()->currentRow(), 0);

  auto* month = v->findChild<QComboBox*>("firstMonth");
  ASSERT_NE(month, nullptr);
  QStringList months;
  for (int i = 0; i < month->count(); ++i) months << month->itemText(i);
  EXPECT_EQ(months, (QStringList{"января", "февраля", "марта", "апреля", "мая", "июня", "июля",
                                 "августа", "сентября", "октября", "ноября", "декабря"}));
  EXPECT_EQ(month->currentIndex(), 2);  // bound to m_beg
  // The choice reaches the state at once, without a button: index 8 is stored as month 9.
  month->setCurrentIndex(8);
  EXPECT_EQ(s.state().m_beg, 9);

  EXPECT_EQ(v->findChild<QLabel*>("fromLabel")->text(), "c: ");
  EXPECT_EQ(v->findChild<QLabel*>("toLabel")->text(), "по");
  EXPECT_EQ(v->findChild<QLabel*>("arrowLabel")->text(), "---> ");
  // The captions as they stand, each with its shortcut letter (Alt+У, Alt+П).
  auto* del = v->findChild<QPushButton*>("deleteEntry");
  EXPECT_EQ(QString(del->text()).remove(QLatin1Char('&')), "Удалить из архива");
  EXPECT_EQ(QKeySequence::mnemonic(del->text()), QKeySequence(Qt::ALT | Qt::Key(0x423)));
  auto* print = v->findChild<QPushButton*>("printPeriod");
  EXPECT_EQ(QString(print->text()).remove(QLatin1Char('&')), "За период");
  EXPECT_EQ(QKeySequence::mnemonic(print->text()), QKeySequence(Qt::ALT | Qt::Key(0x41F)));
  EXPECT_EQ(print->toolTip(), "нарастающим итогом с начала года");
  EXPECT_EQ(print->statusTip(), "нарастающим итогом с начала года");
  QStatusTipEvent hint(print->statusTip());
  // Stands in for the mouse resting on the button. Qt passes the event up through the parents
  // until one takes it, which is how it gets to the status bar.
  QApplication::sendEvent(print, &hint);
  EXPECT_EQ(v->findChild<QStatusBar*>("status")->currentMessage(), "нарастающим итогом с начала года");
  EXPECT_TRUE(ui.calls.empty());

  // Closed by the user: pr_999 is 0 again, the screen is back.
  s.state().pr_999 = 1;
  v->close();
  QApplication::processEvents();
  EXPECT_EQ(s.state().pr_999, 0);
  // processEvents leaves deferred deletions alone when no event loop runs, so without this line
  // the pointer would still be set.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(screen->isVisible());
}

// Clicks as the window system delivers them, so that a window blocked by a modal one does not
// get them.
void systemClick(QWidget* w) {
  QWidget* top = w->window();
  // The click goes to the native window, which exists only once the window has been shown, and its
  // position is therefore given in the top window's coordinates.
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
  QApplication::processEvents();
}

TEST_F(ArchiveViewerWindowTest, TheViewerIsNotModalAndTheScreenStaysUsableBesideIt) {
  // The grid and the loading of the real block 6.
  shunt.columns = pshrBlock().columns;
  shunt.fromArchive = pshrBlock().fromArchive;
  QPointer<ArchiveViewerWindow> v = openFromScreen();
  ASSERT_NE(v, nullptr);
  // A modal window blocks other windows but not its own children, so the viewer can take clicks
  // beside this screen because it is its child.
  ASSERT_TRUE(screen->isModal());
  EXPECT_FALSE(v->isModal());
  EXPECT_EQ(v->windowModality(), Qt::NonModal);
  // The screen's button does not open a second viewer while one is open.
  systemClick(screen->findChild<QPushButton*>("viewArchive"));
  EXPECT_EQ(screen->findChildren<ArchiveViewerWindow*>().size(), 1);
  // The viewer's own buttons work.
  select(*v, " 6/2008");
  // December as the first month with June as the last is refused, and the notice shows that the
  // click arrived.
  chooseMonth(*v, 12);
  systemClick(v->findChild<QPushButton*>("printPeriod"));
  EXPECT_EQ(ui.notices(), (std::vector<std::string>{"НЕВЕРНЫЙ ПЕРИОД"}));

  // With the viewer open the screen takes its clicks: June 2008 loaded, its rows shown.
  systemClick(screen->findChild<QPushButton*>("showLoading"));
  screen->findChild<QComboBox*>("loadPeriod")->setCurrentIndex(5);
  screen->findChild<QSpinBox*>("loadYear")->setValue(2008);
  ui.answers = {Answer::Ok};
  systemClick(screen->findChild<QPushButton*>("replace"));
  ASSERT_EQ(screen->model()->rowCount(), 2);
  EXPECT_EQ(screen->model()->displayText(0, test::columnOf(shunt, "names")), "ПС Северная");
  ASSERT_FALSE(v.isNull());
  EXPECT_TRUE(v->isVisible());
}

TEST_F(ArchiveViewerWindowTest, DeletingKeepsTheViewerOpenAndReadsTheListAgain) {
  QPointer<ArchiveViewerWindow> v = openFromScreen();
  ASSERT_NE(v, nullptr);
  select(*v, " 6/2008");

  // Cancel: nothing goes.
  click(v->findChild<QPushButton*>("deleteEntry"));
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  EXPECT_EQ(ui.of(Kind::Ask)[0].text, "Удалить запись?");
  EXPECT_EQ(v->list()->rowCount(), 7);

  ui.answers = {Answer::Ok};
  click(v->findChild<QPushButton*>("deleteEntry"));
  ASSERT_FALSE(v.isNull());
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(shown(*v), (QStringList{" 6/2007", " 1/2008", " 2/2008", " 4/2008", " 7/2008", "13/2008"}));
  // " 6/2008" was row 4; with it gone, row 4 holds " 7/2008".
  EXPECT_EQ(v->list()->currentItem()->text(), " 7/2008");  // the line that took its place
  EXPECT_EQ(QApplication::focusWidget(), v->list());
  store::Table& arx = s.db().table("arx_pshr");
  // Counted in the table itself, since a line missing from the list alone would not prove that the
  // record is gone.
  EXPECT_EQ(arx.count([](const store::Row& r) {
              return r.number("nom") == 1 && r.number("nmec") == 6 && r.number("ngod") == 2008;
            }),
            0u);
  s.db().close("arx_pshr");
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(ArchiveViewerWindowTest, PrintingClosesTheViewerAWrongPeriodDoesNot) {
  QPointer<ArchiveViewerWindow> v = openFromScreen();
  ASSERT_NE(v, nullptr);
  select(*v, " 6/2008");

  chooseMonth(*v, 7);  // "июля" after June
  click(v->findChild<QPushButton*>("printPeriod"));
  EXPECT_EQ(ui.notices(), (std::vector<std::string>{"НЕВЕРНЫЙ ПЕРИОД"}));
  EXPECT_EQ(ui.of(Kind::Notice)[0].seconds, 2);
  EXPECT_TRUE(ui.reports.empty());
  ASSERT_FALSE(v.isNull());
  EXPECT_TRUE(v->isVisible());

  // January to June spans several months, so the summing report reps_pshr is printed. Months 3 and
  // 5 have no entry and add nothing; July lies past the end and June 2007 in another year.
  chooseMonth(*v, 1);
  click(v->findChild<QPushButton*>("printPeriod"));
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "reps_pshr");
  EXPECT_NE(ui.reports[0].html.find("с января по июнь 2008"), std::string::npos);
  EXPECT_NE(ui.reports[0].html.find("568,96"), std::string::npos);  // Σ sr of months 1, 2, 4, 6
  EXPECT_EQ(s.state().m_beg, 1);
  EXPECT_EQ(s.state().m_end, 6);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(screen->isVisible());

  // Again, the listing of June.
  v = openFromScreen();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->findChild<QComboBox*>("firstMonth")->currentIndex(), 0);  // m_beg left at 1
  select(*v, " 6/2008");
  // The first month equals the last, 6 and 6, and a period of one month prints the listing
  // rep1_pshr instead of the sums.
  chooseMonth(*v, 6);
  click(v->findChild<QPushButton*>("printPeriod"));
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(ui.reports[1].name, "rep1_pshr");
  EXPECT_NE(ui.reports[1].html.find("ПС Северная"), std::string::npos);
  EXPECT_NE(ui.reports[1].html.find("440,64"), std::string::npos);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(v.isNull());
}

TEST_F(ArchiveViewerWindowTest, WithNothingArchivedPrintingIsAWrongPeriod) {
  // Set before the viewer opens, because the list is filled on opening.
  s.state().k_pes = 3;  // no archive at all
  QPointer<ArchiveViewerWindow> v = openFromScreen();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->list()->rowCount(), 0);
  // With no current line there is nothing to delete, so not even the question is asked.
  click(v->findChild<QPushButton*>("deleteEntry"));
  EXPECT_EQ(ui.count(Kind::Ask), 0u);
  click(v->findChild<QPushButton*>("printPeriod"));
  EXPECT_EQ(ui.notices(), (std::vector<std::string>{"НЕВЕРНЫЙ ПЕРИОД"}));
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_TRUE(v->isVisible());
}

TEST_F(ArchiveViewerWindowTest, AFailingPrintIsReportedAndTheViewerStays) {
  // The name matters only when printing: the viewer opens as usual and the failure comes with the
  // button.
  shunt.archiveReport = "no_such_report";
  QPointer<ArchiveViewerWindow> v = openFromScreen();
  ASSERT_NE(v, nullptr);
  select(*v, "13/2008");
  ui.answers = {Answer::No};  // go on after the error
  click(v->findChild<QPushButton*>("printPeriod"));
  EXPECT_TRUE(ui.reports.empty());
  // The failure is counted by the session's error handling and does not escape from the click, so
  // the test can go on and print again.
  EXPECT_EQ(s.errors().failures(), 1);
  ASSERT_FALSE(v.isNull());
  EXPECT_TRUE(v->isVisible());

  ui.answers = {Answer::Yes};  // end the program: the viewer and then the screen close
  click(v->findChild<QPushButton*>("printPeriod"));
  EXPECT_TRUE(s.errors().endRequested());
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(v.isNull());
}

}  // namespace
}  // namespace velt
