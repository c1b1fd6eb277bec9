// What the desktop adds for daily work around the screens: the main window's status line, the
// organisation name from the menu, window places kept in the folder's file, report file names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "desktop/main_window.h"
#include "app/period.h"
#include "desktop/period_window.h"
#include "desktop/placement_window.h"
#include "app/settings.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "platform/report/report.h"
#include "test_support.h"

namespace velt {
namespace {

TEST(FitOnScreen, MovesAndShrinksAFrameIntoTheArea) {
  const QRect area(0, 0, 1024, 768);
  const struct {
    QRect frame;
    QRect expected;
  } cases[] = {
      {{100, 100, 400, 300}, {100, 100, 400, 300}},     // inside: left alone
      {{900, 700, 400, 300}, {624, 468, 400, 300}},     // over the right and lower edges
      {{-50, -20, 400, 300}, {0, 0, 400, 300}},         // above the top: title bar back in view
      {{1800, 1200, 1600, 1000}, {0, 0, 1024, 768}},    // from a larger screen: shrunk as well
  };
  for (const auto& c : cases) EXPECT_EQ(fitOnScreen(c.frame, area), c.expected) << c.frame.x();
}

TEST(WindowPlaces, AWindowComesBackWhereItWasAndFullyOnScreen) {
  test::TempDir dir;
  {
    WindowPlaces places(dir.path());
    QWidget w;
    w.setObjectName("f_pbc");
    w.resize(420, 260);
    w.show();
    w.move(60, 80);
    QApplication::processEvents();
    w.hide();  // closing stores the place
  }
  QSettings file(QString::fromStdString((dir.path() / kPlacesFile).string()), QSettings::IniFormat);
  EXPECT_EQ(file.value("f_pbc/size").toSize(), QSize(420, 260));

  WindowPlaces places(dir.path());
  QWidget again;
  again.setObjectName("f_pbc");
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.size(), QSize(420, 260));
  EXPECT_EQ(again.pos(), QPoint(60, 80));
  again.hide();

  // Stored on a larger screen: placed inside this one.
  file.setValue("f_pbc/pos", QPoint(30000, 30000));
  file.sync();
  QWidget third;
  third.setObjectName("f_pbc");
  third.show();
  QApplication::processEvents();
  const QRect area = third.screen()->availableGeometry();
  const QRect f = third.frameGeometry();
  EXPECT_TRUE(area.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " in " << area.width() << "x" << area.height();
}

TEST(ReportFileName, TellsReportEnterpriseAndPeriodWithoutForbiddenCharacters) {
  EXPECT_EQ(report::reportFileName("Потери электроэнергии в БСК и СТК", "ПЭС №2", "май 2015"),
            "Потери электроэнергии в БСК и СТК - ПЭС №2 - май 2015.pdf");
  EXPECT_EQ(report::reportFileName("Архив: потери \"А/Б\"?", "ПЭС*1", "2015 год"),
            "Архив потери А Б - ПЭС 1 - 2015 год.pdf");
  EXPECT_EQ(report::reportFileName("", "", ""), "report.pdf");
}

class DailyWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session.startup(), StartResult::Ready);
    setPeriod(session.db().table("rasper"), session.state(), 5, 2015);
  }
  test::TempDir dir;
  test::FakeUi ui;
  Session session{dir.path(), ui};
};

TEST_F(DailyWorkTest, StatusLineAndOrganisationNameFromTheMenu) {
  MainWindow w(session, {});
  w.show();
  QApplication::processEvents();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&w, &activate);
  auto* line = w.findChild<QLabel*>("statusLine");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().startsWith("Организация не задана   |   ПЭС №1   |   май 2015 г.\nПапка: "))
      << line->text().toStdString();

  // The dialog of the menu item stores the name where the console's set-org does.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue("АО «Энерго»");
    dialog->accept();
  });
  w.orgAction()->trigger();
  EXPECT_EQ(readOrgName(dir.path()), "АО «Энерго»");
  EXPECT_EQ(session.state().ao_energo, "АО «Энерго»");
  EXPECT_TRUE(line->text().startsWith("АО «Энерго»   |   ")) << line->text().toStdString();
}

}  // namespace
}  // namespace velt
