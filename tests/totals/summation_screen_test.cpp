// The summation screen f_sum: its captions, the first button running the summation with the
// state of its check box, and the main window's button 13 opening the screen.
#include "desktop/totals/summation_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "blocks/block_fixture.h"
#include "desktop/totals/totals_viewer_window.h"
#include <QComboBox>
#include <QPointer>
#include <QTableWidget>

namespace velt {
namespace {

// Drives the summation screen with simulated clicks over a real session. Input rows go into the
// store first, then a screen is built on the same session, and the outcome is read from the
// widgets, from the reports collected in ui.reports and from the workbooks in dir. Reports
// accumulate within a test, so each count includes the earlier clicks. The last test goes through
// the main window instead, with a callback standing in for the screen.
class SummationScreenTest : public test::BlockFixture {
 protected:
  // Leaves enterprise 2 as if block 2 had been calculated for May 2015: a table row, its bounds in
  // main and its level in dw_u. The row's nmec and ngod make it count for the period; the bounds
  // alone would not. The main record must already exist, since the lookup is dereferenced
  // unchecked.
  void computedBlock2() {
    append("pbc", {{"nom", 2.0}, {"dw", 30.0}, {"nmec", 5.0}, {"ngod", 2015.0}});
    store::Table& main = table("main");
    main.set(*mainRecord(main, 2), "pbcmn", 27.0);
    main.set(*mainRecord(main, 2), "pbcmx", 33.0);
    store::Table& dw = table("dw_u");
    // Only the central 110 kV value is stored, without pbc110mn and pbc110mx, so the tests look at
    // the middle column of that level's line.
    const std::size_t rec = dw.appendBlank();
    dw.set(rec, {{dw.fieldIndex("nom"), 2.0}, {dw.fieldIndex("nmes"), 5.0}, {dw.fieldIndex("ngod"), 2015.0},
                 {dw.fieldIndex("pbc110"), 30.0}});
  }
};

TEST_F(SummationScreenTest, TheFirstButtonSumsAndWritesTheSheetWhenTicked) {
  computedBlock2();
  SummationScreen screen(s);
  screen.show();
  EXPECT_EQ(screen.windowTitle(), QStringLiteral("ВЕЛТ-ст — Потери в оборудовании сетей и подстанций — ПЭС №2"));
  EXPECT_EQ(screen.findChild<QLabel*>("heading")->text(), QStringLiteral("Потери в оборудовании сетей и подстанций"));
  EXPECT_EQ(screen.findChild<QLabel*>("enterprise")->text(), QStringLiteral("ПЭС №2"));
  EXPECT_EQ(screen.sumButton()->text(), QStringLiteral("&Суммирование результатов расчетов по блокам"));
  EXPECT_EQ(screen.sumWorkbook()->text(), QStringLiteral("Запись расчета в файл \"Velt-sostav_мес.год .xls\""));
  EXPECT_EQ(screen.viewButton()->text(), QStringLiteral("&Просмотр архива суммарных потерь"));
  EXPECT_EQ(screen.totalsWorkbook()->text(), QStringLiteral("Запись из архива в файл \"Velt.xls\""));
  EXPECT_FALSE(screen.sumWorkbook()->isChecked());
  EXPECT_FALSE(screen.totalsWorkbook()->isChecked());

  QTest::mouseClick(screen.sumButton(), Qt::LeftButton);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "sump");
  EXPECT_FALSE(std::filesystem::exists(dir / "Velt-sostav_5.2015.xls"));

  EXPECT_EQ(screen.findChild<QLabel*>("period")->text(), QStringLiteral("май 2015 г."));
  EXPECT_EQ(screen.findChild<QLabel*>("status")->text().toStdString(), "Просуммировано: май 2015 г.");

  // The box is read at the click, not when the screen is built: the same screen now writes the
  // sheet too, and the status adds its path.
  screen.sumWorkbook()->setChecked(true);
  QTest::mouseClick(screen.sumButton(), Qt::LeftButton);
  EXPECT_EQ(ui.reports.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir / "Velt-sostav_5.2015.xls"));
  // What the summation wrote, and where.
  EXPECT_EQ(screen.findChild<QLabel*>("status")->text().toStdString(),
            "Просуммировано: май 2015 г. Лист 11 записан в " + (dir / "Velt-sostav_5.2015.xls").string());
}

TEST_F(SummationScreenTest, TheFiguresAndChartsOfTheReportStandBesideTheButtons) {
  computedBlock2();
  SummationScreen screen(s);
  screen.show();
  ASSERT_NE(screen.levelFigures(), nullptr);
  EXPECT_EQ(screen.levelsChart()->chart(), nullptr) << "nothing summed yet";
  QTest::mouseClick(screen.sumButton(), Qt::LeftButton);
  ASSERT_EQ(ui.reports.size(), 1u);
  for (const auto& [view, name] : {std::pair{screen.levelsChart(), "levels"}, std::pair{screen.blocksChart(), "blocks"}}) {
    SCOPED_TRACE(name);
    ASSERT_NE(view->chart(), nullptr);
    const report::Chart& printed = ui.reports[0].charts.at(name);
    EXPECT_EQ(view->chart()->title, printed.title);
    // Fatal on a mismatch, because the loop below indexes the screen's bars by the report's count.
    ASSERT_EQ(view->chart()->bars.size(), printed.bars.size());
    for (std::size_t i = 0; i < printed.bars.size(); ++i) {
      EXPECT_EQ(view->chart()->bars[i].label, printed.bars[i].label);
      EXPECT_EQ(view->chart()->bars[i].value, printed.bars[i].value);
      EXPECT_EQ(view->chart()->bars[i].high, printed.bars[i].high);
    }
    // Grabbing renders the widget, so the chart's painting runs as well as its data being
    // compared.
    EXPECT_FALSE(view->grab().isNull());
  }
  // Block 2 alone, 30 at 110 kV: the 110 kV line and the total.
  QTableWidget* t = screen.levelFigures();
  EXPECT_EQ(t->verticalHeaderItem(3)->text(), QStringLiteral("110 кВ"));
  EXPECT_EQ(t->item(3, 1)->text(), QStringLiteral("30,00"));
  EXPECT_EQ(t->item(0, 1)->text(), QStringLiteral("0,00"));
  // Row 6 is the total. Its bounds come from block 2's width of 6: √(6²) / (4·30) = 0.05, so 30·(1
  // ∓ 2·0.05) gives 27 and 33.
  EXPECT_EQ(t->item(6, 0)->text(), QStringLiteral("27,00"));
  EXPECT_EQ(t->item(6, 1)->text(), QStringLiteral("30,00"));
  EXPECT_EQ(t->item(6, 2)->text(), QStringLiteral("33,00"));

  // A period not computed prints nothing and leaves no figures of the earlier summation.
  period(4, 2015);
  // The row is for May, so April has nothing to sum. The report count stays at 1, while the charts
  // and the cells of the same table widget are emptied.
  QTest::mouseClick(screen.sumButton(), Qt::LeftButton);
  EXPECT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(screen.levelsChart()->chart(), nullptr);
  EXPECT_EQ(screen.blocksChart()->chart(), nullptr);
  EXPECT_EQ(t->item(6, 1)->text(), QString());
}

TEST_F(SummationScreenTest, TheSecondButtonOpensTheTotalsViewerWhichPrintsAndCloses) {
  append("arx_sum", {{"mes_god", std::string(" 5/2015")}, {"nomz", 2.0}, {"nom", 2.0}, {"nmes", 5.0},
                     {"ngod", 2015.0}, {"mn", 9.0}, {"sr", 10.0}, {"mx", 11.0}});
  SummationScreen screen(s, openTotalsViewer(s));
  screen.show();
  screen.totalsWorkbook()->setChecked(true);
  QTest::mouseClick(screen.viewButton(), Qt::LeftButton);
  auto* viewer = screen.findChild<TotalsViewerWindow*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Архив суммарных потерь эл.энергии"));
  // Being non-modal, the viewer lets the click return, so the test can go on to find and operate
  // it.
  EXPECT_FALSE(viewer->isModal());
  ASSERT_EQ(viewer->list()->rowCount(), 1);
  EXPECT_EQ(viewer->list()->item(0, 0)->text(), QStringLiteral(" 5/2015"));
  EXPECT_EQ(viewer->firstMonth()->itemText(0), QStringLiteral("января"));
  // Index 0 is January, so 4 is May, the month of the archive row.
  viewer->firstMonth()->setCurrentIndex(4);
  // Becomes null if the viewer is deleted, so it can be checked after the close, when the raw
  // pointer may dangle.
  QPointer<TotalsViewerWindow> guard(viewer);
  auto* print = viewer->findChild<QPushButton*>("printPeriod");
  EXPECT_EQ(print->shortcut(), QKeySequence(QStringLiteral("Alt+П")));
  QTest::mouseClick(print, Qt::LeftButton);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "sumps");
  // Deferred deletions wait for an event loop, which the test does not run, so they are delivered
  // by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << "the viewer closes after the print";
  const test::XlsCells c = test::readWorkbook(dir / "Velt.xls");
  // The central value, sr; mn is 9 and mx is 11, so a shifted column would show.
  EXPECT_EQ(test::xlsValue(c, 1, 9, 4), "number 10");
}

TEST_F(SummationScreenTest, AfterAFailedVeltXlsAndNoTheReportFollowsAndTheViewerCloses) {
  append("arx_sum", {{"mes_god", std::string(" 5/2015")}, {"nomz", 2.0}, {"nom", 2.0}, {"nmes", 5.0},
                     {"ngod", 2015.0}, {"mn", 9.0}, {"sr", 10.0}, {"mx", 11.0}});
  // With no Velt.xls in the directory, the ticked export fails, which is the case under test.
  std::filesystem::remove(dir / "Velt.xls");
  SummationScreen screen(s, openTotalsViewer(s));
  screen.show();
  screen.totalsWorkbook()->setChecked(true);
  QTest::mouseClick(screen.viewButton(), Qt::LeftButton);
  QPointer<TotalsViewerWindow> viewer = screen.findChild<TotalsViewerWindow*>();
  ASSERT_NE(viewer, nullptr);
  viewer->firstMonth()->setCurrentIndex(4);
  // No keeps the program running, so after the one recorded failure control goes on to the report
  // and the close.
  ui.answers = {Answer::No};  // "Закончить работу программы?"
  QTest::mouseClick(viewer->findChild<QPushButton*>("printPeriod"), Qt::LeftButton);
  EXPECT_EQ(s.errors().failures(), 1);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "sumps");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(viewer.isNull() || !viewer->isVisible()) << "the viewer closes after the report";
}

TEST_F(SummationScreenTest, MainWindowButton13OpensTheScreen) {
  // The lookup returns no definition for any block, so button 13 can be enabled only by
  // setSummationScreen.
  MainWindow w(s, {}, [](int) -> const BlockDefinition* { return nullptr; });
  QPushButton* b = w.blockButton(13);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->isEnabled()) << "nothing to open yet";
  int opened = 0;
  w.setSummationScreen([&](QWidget* parent) {
    ++opened;
    EXPECT_EQ(parent, &w);
  });
  EXPECT_TRUE(b->isEnabled());
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(s.state().NOM_Z, 13);
  // The window is never shown, so isVisible() would be false in any case; isHidden() tells that
  // the controls were hidden explicitly.
  EXPECT_TRUE(w.substationControls()->isHidden());
}

}  // namespace
}  // namespace velt
