// A writing action pressed on a screen while the disk is full: the error question is answered
// No, and the screen then says that the action failed and was undone, naming the cause, with
// the folder as it was. One case for each screen that runs such actions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "blocks/lines/distribution.h"
#include "blocks/block_fixture.h"
#include "blocks/substation/pbc.h"
#include "desktop/blocks/distribution_screen.h"
#include "desktop/blocks/kat_tran_window.h"
#include "desktop/blocks/sne_screen.h"
#include "desktop/framework/archive_viewer_window.h"
#include "desktop/framework/block_screen.h"
#include "desktop/framework/screen_action.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "desktop/totals/summation_screen.h"
#include "desktop/totals/totals_viewer_window.h"
#include "fault_injection.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

class UndoneOutcome : public test::BlockFixture {
 public:
  // A substation of the enterprise with a counter, computed for May 2015.
  void computedSubstation() {
    prov_sne(s);
    const int nom1 = addSubstation(s, std::string("ПС Лесная")).value();
    table("sne").set(requireSneRecord(s, nom1), "n35", 3.0);
    ASSERT_EQ(calculateSne(s, nom1), SneCalcOutcome::Done);
    s.state().k_res = nom1;  // the substation the input screen opens on
  }

  // Block 2 computed for May 2015 and its archive written, so that the totals have a line.
  void archivedBlock2() {
    append("pbc", {{"nom", 2.0}, {"npp", 1.0}, {"names", std::string("ПС Южная")}, {"tip", std::string("БСК")},
                   {"sn", 5.0}, {"t", 500.0}, {"unom2", std::string("110")}});
    ASSERT_EQ(runCalculation(s, pbcBlock(), false), CalcOutcome::Done);
    ASSERT_EQ(writeArchive(s, pbcBlock()), ArchiveOutcome::Written);
  }
};

struct ScreenCase {
  const char* name;
  std::function<void(UndoneOutcome&)> prepare;
  // Opens the screen; returns it with what the user does on it.
  std::function<std::pair<std::shared_ptr<QWidget>, std::function<void()>>(Session&)> open;
  // The text where the screen tells the outcome of its last action.
  std::function<QString(QWidget&)> outcome;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

QString labelText(QWidget& w, const char* name) {
  auto* l = w.findChild<QLabel*>(name);
  return l ? l->text() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
}

QString statusText(QWidget& w) {
  auto* bar = w.findChild<QStatusBar*>();
  return bar ? bar->currentMessage() : QStringLiteral("(no status bar)");
}

using Opened = std::pair<std::shared_ptr<QWidget>, std::function<void()>>;

// The screen shown and active, and a click on its button.
Opened pressing(std::shared_ptr<QWidget> w, const char* button) {
  w->show();
  w->activateWindow();
  QApplication::processEvents();
  QPointer<QPushButton> b = w->findChild<QPushButton*>(button);
  return {w, [b, button] {
            ASSERT_FALSE(b.isNull()) << button;
            QTest::mouseClick(b, Qt::LeftButton);
          }};
}

// The shares screen shown, and a share typed into March and left with Tab (each time another).
Opened typingAShare(Session& s) {
  auto w = std::make_shared<DistributionScreen>(s, coronaShares());
  w->show();
  w->activateWindow();
  QApplication::processEvents();
  QPointer<QLineEdit> march = w->findChild<QLineEdit*>("p3");
  return {w, [march, n = 0]() mutable {
            ASSERT_FALSE(march.isNull());
            march->setFocus();
            march->selectAll();
            QTest::keyClicks(march, QStringLiteral("0.0%1").arg(++n));
            QTest::keyClick(march, Qt::Key_Tab);
          }};
}

// The main window with block 4's substation controls shown, and "Добавить ПС" pressed.
Opened addingASubstation(Session& s) {
  auto w = std::make_shared<MainWindow>(s, MainWindow::BlockOpener{}, [](int) -> const BlockDefinition* { return nullptr; });
  installSubstationScreens(*w, s);
  w->show();
  QApplication::processEvents();
  QTest::mouseClick(w->blockButton(4), Qt::LeftButton);
  QPointer<QPushButton> add = w->substationButton(QStringLiteral("cmdADD"));
  return {w, [add] {
            ASSERT_FALSE(add.isNull());
            QTest::mouseClick(add, Qt::LeftButton);
          }};
}

// The period window, and another month chosen (each time another).
Opened choosingAPeriod(Session& s) {
  auto w = std::make_shared<PeriodWindow>(s);
  w->setAttribute(Qt::WA_DeleteOnClose, false);  // the test owns it
  w->show();
  QApplication::processEvents();
  QPointer<QComboBox> months = w->periodList();
  return {w, [months, n = 0]() mutable { months->setCurrentIndex(++n); }};
}

std::vector<ScreenCase> cases() {
  return {
      {"block_screen_calculation", [](UndoneOutcome& f) { f.archivedBlock2(); },
       [](Session& s) { return pressing(std::make_shared<BlockScreen>(s, pbcBlock()), "calculate"); }, statusText},
      {"block_archive_viewer_delete", [](UndoneOutcome& f) { f.archivedBlock2(); },
       [](Session& s) { return pressing(std::make_shared<ArchiveViewerWindow>(s, pbcBlock()), "deleteEntry"); },
       statusText},
      {"substation_input_calculation", [](UndoneOutcome& f) { f.computedSubstation(); },
       [](Session& s) {
         s.state().k_res = kEnterpriseRecord;
         return pressing(std::make_shared<SneScreen>(s), "calculate");
       },
       [](QWidget& w) { return labelText(w, "outcome"); }},
      {"substation_rename", [](UndoneOutcome& f) { f.computedSubstation(); },
       [](Session& s) {
         auto w = std::make_shared<SneScreen>(s);
         w->show();
         w->activateWindow();
         QApplication::processEvents();
         QPointer<QLineEdit> name = w->nameBox();
         return Opened{w, [name, n = 0]() mutable {
                         ASSERT_FALSE(name.isNull());
                         name->setFocus();
                         name->selectAll();
                         QTest::keyClicks(name, QStringLiteral("PS %1").arg(++n));
                         QTest::keyClick(name, Qt::Key_Tab);
                       }};
       },
       [](QWidget& w) { return labelText(w, "outcome"); }},
      {"substation_sum", [](UndoneOutcome& f) { f.computedSubstation(); },
       [](Session& s) { return pressing(std::make_shared<SubstationSumScreen>(s), "sum"); },
       [](QWidget& w) { return labelText(w, "outcome"); }},
      {"summation", [](UndoneOutcome& f) { f.archivedBlock2(); },
       [](Session& s) { return pressing(std::make_shared<SummationScreen>(s), "sum"); },
       [](QWidget& w) { return labelText(w, "status"); }},
      {"totals_for_a_period", [](UndoneOutcome& f) { f.archivedBlock2(); },
       [](Session& s) { return pressing(std::make_shared<TotalsViewerWindow>(s, true), "printPeriod"); }, statusText},
      {"monthly_shares", [](UndoneOutcome&) {}, typingAShare, [](QWidget& w) { return labelText(w, "outcome"); }},
      {"main_window_substation_add", [](UndoneOutcome&) {}, addingASubstation, statusText},
      {"period_window", [](UndoneOutcome&) {}, choosingAPeriod, [](QWidget& w) { return labelText(w, "outcome"); }},
      {"transformer_catalogue_row_add", [](UndoneOutcome&) {},
       [](Session& s) {
         auto w = std::make_shared<CatalogueWindow>(s);
         w->setAttribute(Qt::WA_DeleteOnClose, false);  // the test owns it
         return pressing(w, "add");
       },
       [](QWidget& w) { return labelText(w, "outcome"); }},
  };
}

class UndoneOutcomeOnScreens : public UndoneOutcome, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(UndoneOutcomeOnScreens, AFullDiskAndNoTellTheActionUndoneWithItsCause) {
  const ScreenCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
  auto [screen, act] = c.open(s);
  const auto before = test::folderSnapshot(dir.path());
  ui.calls.clear();
  // Questions of the action answered OK; the error question ("Закончить работу программы?")
  // then takes OK as not Yes, that is No.
  ui.answers.assign(10, Answer::Ok);
  namespace io = store::io;
  io::FaultInjection::arm({1, io::kChangingOps, io::Fault::NoSpace, true});
  act();
  QApplication::processEvents();
  const bool fired = io::FaultInjection::fired();
  io::FaultInjection::disarm();
  ASSERT_TRUE(fired) << "the action wrote nothing";
  EXPECT_EQ(s.errors().failures(), 1);
  EXPECT_FALSE(s.errors().endRequested());
  const std::string text = c.outcome(*screen).toStdString();
  EXPECT_EQ(text.rfind(std::string(kUndoneOutcome), 0), 0u) << text;
  EXPECT_NE(text.find(io::FaultInjection::reason(io::Fault::NoSpace)), std::string::npos) << text;
  EXPECT_TRUE(screen->isVisible()) << "the screen stays for the user to go on";
  EXPECT_EQ(test::snapshotDifference(before, test::folderSnapshot(dir.path())), "");
  // The next action that works says nothing of the failed one.
  ui.answers.assign(10, Answer::Ok);
  act();
  QApplication::processEvents();
  EXPECT_EQ(s.errors().failures(), 1);
  EXPECT_EQ(c.outcome(*screen).toStdString().find(std::string(kUndoneOutcome)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, UndoneOutcomeOnScreens, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace velt
