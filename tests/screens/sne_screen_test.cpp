// Block 4 on the screen: the substation group of the main window with its buttons, the input
// screen f_sne typed into as a user does, and the sum screen f_sumsne.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTableView>
#include <QTimer>

#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "desktop/blocks/sne_screen.h"
#include "desktop/framework/archive_viewer_window.h"
#include "screens/block_screen_driver.h"
#include "session_fixture.h"

namespace velt {
namespace {

using test::FakeUi;

// Works on enterprise 2 in May 2015, the period the base fixture sets. The screens are not told
// which record to show: they read it from k_res in the session state, so the tests set or check
// k_res around each opening.
class SneScreenTest : public test::SessionFixture {
 protected:
  // A failed ASSERT in the base SetUp returns only from that function, so the outer macro is
  // needed to stop here too. The calls are cleared last, so the tests count messages from zero.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    s.state().k_pes = 2;
    prov_sne(s);
    ui.calls.clear();
  }

  // k_res is set before the screen is built, because the constructor receives only the session.
  // The window is then activated, since Qt gives the keyboard focus only inside an active window
  // and typeInto depends on it.
  std::unique_ptr<SneScreen> openInput(int nom1) {
    s.state().k_res = nom1;
    auto w = std::make_unique<SneScreen>(s);
    w->show();
    w->activateWindow();
    QApplication::processEvents();
    return w;
  }

  // Types into a box and leaves it with Tab, as a user does.
  static void typeInto(QLineEdit* e, const QString& text) {
    // A failed assertion here ends the helper, not the test that called it.
    ASSERT_NE(e, nullptr);
    e->setFocus();
    // With the old text selected, the typed text replaces it instead of being added to it.
    e->selectAll();
    test::typeText(e, text);
    QTest::keyClick(e, Qt::Key_Tab);
    QApplication::processEvents();
  }

  static void press(QWidget& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }

  // Reads the table and not the box, so a test can tell what is kept from what is shown.
  double stored(int nom1, const char* f) { return table("sne").number(requireSneRecord(s, nom1), f); }
  double mainValueOf(int nom) { return mainValue(nom, "snesr"); }
};

TEST_F(SneScreenTest, TheInputScreenShowsItsLinesAndStoresWhatIsTyped) {
  auto w = openInput(kEnterpriseRecord);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Нормативный расход на собственные нужды подстанций"));
  EXPECT_EQ(w->findChild<QLabel*>("enterprise")->text(), QStringLiteral("ПЭС №2"));
  EXPECT_FALSE(w->nameBox()->isVisible());

  // Collects every label's text, so a missing caption fails the test but its place on the screen
  // does not matter.
  QStringList captions;
  for (QLabel* l : w->findChildren<QLabel*>()) captions << l->text();
  for (const SneLine& line : sneLines()) EXPECT_TRUE(captions.contains(QString::fromStdString(line.caption))) << line.caption;
  for (const char* h : {"Напряжение подстанции, кВ", "Напряжение оборудования, кВ", "110/35/6",
                        "Норма суммарного расхода,тыс.кВтч"})
    EXPECT_TRUE(captions.contains(QString::fromUtf8(h))) << h;
  // Line 3 has three read-only zeros, lines 4, 5 and 7 have 2, 3 and 2.
  const auto zeros = w->findChildren<QLineEdit*>("zero");
  EXPECT_EQ(zeros.size(), 10);
  for (QLineEdit* z : zeros) {
    EXPECT_TRUE(z->isReadOnly());
    EXPECT_EQ(z->text(), QStringLiteral("0"));
  }
  EXPECT_TRUE(w->box("nopu220")->isReadOnly());

  // nopu220 cannot be typed into; it follows n220 as soon as that box is left.
  typeInto(w->box("n220"), QStringLiteral("4"));
  EXPECT_EQ(stored(kEnterpriseRecord, "n220"), 4);
  EXPECT_EQ(w->box("nopu220")->text(), QStringLiteral("4"));
  // The decimal comma is accepted as typed, and the table holds the number 12.5.
  typeInto(w->box("std7"), QStringLiteral("12,5"));
  EXPECT_EQ(stored(kEnterpriseRecord, "std7"), 12.5);

  // A negative value and one the field cannot hold: the message, the old value back.
  typeInto(w->box("n35"), QStringLiteral("-2"));
  ASSERT_EQ(ui.count(FakeUi::Kind::Tell), 1u);
  EXPECT_NE(ui.of(FakeUi::Kind::Tell)[0].text.find("1. Общее число ПС: 35 кВ"), std::string::npos);
  EXPECT_EQ(w->box("n35")->text(), QStringLiteral("0"));
  // The calls are not cleared between the two refusals, so this message is the second one, at
  // index 1. The value that comes back is the 4 stored above, both in the box and in the table.
  typeInto(w->box("n220"), QStringLiteral("12345678"));
  ASSERT_EQ(ui.count(FakeUi::Kind::Tell), 2u);
  EXPECT_NE(ui.of(FakeUi::Kind::Tell)[1].text.find("n220"), std::string::npos);
  EXPECT_EQ(w->box("n220")->text(), QStringLiteral("4"));
  EXPECT_EQ(stored(kEnterpriseRecord, "n220"), 4);

  // The norm boxes live in rasper.
  QTest::mouseClick(w->coolingNorm(), Qt::LeftButton);
  EXPECT_TRUE(readNorms(s).chk1);
  EXPECT_FALSE(readNorms(s).chk2);

  // A box still being typed in is stored by the button pressed next.
  w->box("n35")->setFocus();
  w->box("n35")->setText(QStringLiteral("10"));
  // The period moves to January while the screen is open. The calculation must stamp nmec with 1
  // and not with the fixture's 5.
  period(1, 2015);
  ui.calls.clear();
  press(*w, "calculate");
  EXPECT_EQ(stored(kEnterpriseRecord, "n35"), 10);
  EXPECT_EQ(stored(kEnterpriseRecord, "nmec"), 1);
  EXPECT_GT(mainValueOf(2), 0);
  // Reports are kept apart from the calls and are not cleared above, so this is also the first
  // report of the whole test.
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_sne");
  press(*w, "dataReport");
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(ui.reports[1].name, "data_sne");
  press(*w, "writeArchive");
  EXPECT_EQ(ui.calls.back().text, "Информация в архив записана");
}

TEST_F(SneScreenTest, TheMainWindowsSubstationButtonsAddRenameAndDelete) {
  // The opener is empty and the lookup finds no block definition, so what happens on block 4 comes
  // from installSubstationScreens alone.
  MainWindow mw(s, {}, [](int) -> const BlockDefinition* { return nullptr; });
  installSubstationScreens(mw, s);
  mw.show();
  QApplication::processEvents();
  mw.enterpriseList()->setCurrentIndex(1);
  ASSERT_TRUE(mw.blockButton(4)->isEnabled());
  QTest::mouseClick(mw.blockButton(4), Qt::LeftButton);
  EXPECT_FALSE(mw.substationControls()->isHidden());
  EXPECT_EQ(mw.substationList()->count(), 0);

  // "Ввод данных по ПС" with an empty list opens nothing; "Удалить ПС" does nothing.
  QTest::mouseClick(mw.substationButton("cmdVVOD"), Qt::LeftButton);
  QTest::mouseClick(mw.substationButton("cmdDEL"), Qt::LeftButton);
  EXPECT_TRUE(ui.calls.empty());

  QTest::mouseClick(mw.substationButton("cmdADD"), Qt::LeftButton);
  QTest::mouseClick(mw.substationButton("cmdADD"), Qt::LeftButton);
  ASSERT_EQ(mw.substationList()->count(), 2);
  // New substations are numbered in their names, and the one just added becomes the current one.
  EXPECT_EQ(mw.substationList()->currentText(), QStringLiteral("Новый-2"));

  // The substation's screen shows its name box; a new name comes back into the list.
  mw.substationList()->setCurrentIndex(0);
  // The click on "cmdVVOD" returns only when the modal screen closes, so the user's part is queued
  // before it and runs inside the screen's own event loop. Closing the screen there lets the test
  // go on. The new name is typed without Tab, so closing must store it too.
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<SneScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->nameBox()->isVisible());
    EXPECT_EQ(w->nameBox()->text(), QStringLiteral("Новый-1"));
    w->nameBox()->setFocus();
    w->nameBox()->selectAll();
    test::typeText(w->nameBox(), QStringLiteral("ПС Северная"));
    w->close();
  });
  QTest::mouseClick(mw.substationButton("cmdVVOD"), Qt::LeftButton);
  EXPECT_EQ(s.state().k_res, 1);
  EXPECT_EQ(mw.substationList()->itemText(0), QStringLiteral("ПС Северная"));

  // One answer is scripted for the one question of each deletion.
  ui.answers = {Answer::Ok};
  mw.substationList()->setCurrentIndex(1);
  QTest::mouseClick(mw.substationButton("cmdDEL"), Qt::LeftButton);
  EXPECT_EQ(ui.calls.back().text, "Удалить ПС Новый-2?");
  ASSERT_EQ(mw.substationList()->count(), 1);
  // The deleted row was the last, so the selection falls back to row 0; once the list is empty it
  // becomes -1.
  EXPECT_EQ(mw.substationList()->currentIndex(), 0);
  ui.answers = {Answer::Ok};
  QTest::mouseClick(mw.substationButton("cmdDEL"), Qt::LeftButton);
  EXPECT_EQ(mw.substationList()->count(), 0);
  EXPECT_EQ(mw.substationList()->currentIndex(), -1);

  // "Ввод данных " opens the enterprise record, without the name box.
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<SneScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->nameBox()->isVisible());
    w->close();
  });
  QTest::mouseClick(mw.substationButton("CmdVix"), Qt::LeftButton);
  EXPECT_EQ(s.state().k_res, 0);

  // Any other block button hides the group again.
  mw.blockButton(13)->setEnabled(true);
  QTest::mouseClick(mw.blockButton(13), Qt::LeftButton);
  EXPECT_TRUE(mw.substationControls()->isHidden());
}

TEST_F(SneScreenTest, TheSumScreenSumsAndOpensTheArchiveOfTheSum) {
  const int a = addSubstation(s).value();
  // With a single substation the sum must equal its own value, so the 3 stored here is the 3
  // expected in kSubstationTotal.
  table("sne").set(requireSneRecord(s, a), "n35", 3.0);
  period(2, 2015);
  ASSERT_EQ(calculateSne(s, a), SneCalcOutcome::Done);
  ui.calls.clear();
  // Preparing the data may leave reports behind; without this the count of two after the sum would
  // not be the sum's own.
  ui.reports.clear();
  SubstationSumScreen w(s);
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("ВЕЛТ-ст"));
  EXPECT_EQ(w.findChild<QLabel*>("heading")->text(),
            QStringLiteral("Суммарный нормативный расход на СН по всем подстанциям ПЭС"));
  EXPECT_EQ(w.findChild<QLabel*>("enterprise")->text(), QStringLiteral("ПЭС №2"));
  press(w, "sum");
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(stored(kSubstationTotal, "n35"), 3);
  press(w, "viewArchive");
  // pr_999 is 1 just while the archive of the sum is open; rejecting the viewer sets it back to 0.
  EXPECT_EQ(s.state().pr_999, 1);
  auto* viewer = w.findChild<ArchiveViewerWindow*>();
  ASSERT_NE(viewer, nullptr);
  ASSERT_EQ(viewer->entries().size(), 1u);
  // The month is right-aligned in two places, so February 2015 has a leading blank and fills seven
  // characters.
  EXPECT_EQ(viewer->entries()[0].mes_god, " 2/2015");
  viewer->reject();
  EXPECT_EQ(s.state().pr_999, 0);
}

}  // namespace
}  // namespace velt
