// What the desktop adds for daily work around the screens: the main window's status line, the
// organisation name from the menu, window places kept in the folder's file, report file names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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

TEST(RestoredClient, TheClientComesBackToItsPixelWithItsFrameOnScreen) {
  const QRect area(0, 0, 1366, 768);
  const QMargins openbox(1, 20, 1, 1);  // a title bar of 20 px and a border of 1 px
  const struct {
    QRect client;
    QMargins frame;
    QRect expected;
  } cases[] = {
      // Inside the screen: exactly where it was saved, whatever the frame; saved and restored
      // as the client, so opening it again and again never walks it up or left.
      {{300, 200, 520, 540}, openbox, {300, 200, 520, 540}},
      {{696, 70, 600, 400}, openbox, {696, 70, 600, 400}},
      {{300, 200, 520, 540}, {}, {300, 200, 520, 540}},
      // The title bar above the top of the screen: down just far enough to show it.
      {{100, 5, 400, 300}, openbox, {100, 20, 400, 300}},
      // Over the right and lower edges: back in, the border included.
      {{1200, 600, 400, 300}, openbox, {965, 467, 400, 300}},
      // Saved on a larger screen: shrunk so that client and frame fit.
      {{0, 0, 1600, 1000}, openbox, {1, 20, 1364, 747}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(restoredClient(c.client, c.frame, area), c.expected) << c.client.x() << "," << c.client.y();
  // Saved, restored and saved again five times: not one pixel of drift.
  QRect client(696, 70, 600, 400);
  for (int i = 0; i < 5; ++i) client = restoredClient(client, openbox, area);
  EXPECT_EQ(client, QRect(696, 70, 600, 400));
}

TEST(WindowPlaces, AWindowComesBackWhereItWasAndFullyOnScreen) {
  test::TempDir dir;
  QRect saved;
  {
    WindowPlaces places(dir.path());
    QWidget w;
    w.setObjectName("f_pbc");
    w.resize(420, 260);
    w.show();
    w.move(60, 80);
    QApplication::processEvents();
    saved = w.geometry();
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
  EXPECT_EQ(again.geometry(), saved);
  again.hide();

  // Stored on a larger screen: placed inside this one.
  file.setValue("f_pbc/client", QRect(30000, 30000, 420, 260));
  file.sync();
  QWidget third;
  third.setObjectName("f_pbc");
  third.show();
  QApplication::processEvents();
  const QRect area = third.screen()->availableGeometry();
  const QRect f = third.frameGeometry();
  EXPECT_TRUE(area.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " in " << area.width() << "x" << area.height();
}

TEST(WindowPlaces, MessageBoxesAndNoticesAreNotKeptButCentredOnTheirWindow) {
  test::TempDir dir;
  WindowPlaces places(dir.path());
  QWidget owner;
  owner.setObjectName("f_ptukl");
  owner.setGeometry(200, 150, 700, 500);
  owner.show();
  QApplication::processEvents();
  QMessageBox box(QMessageBox::Critical, "Ошибка", "Кабель строки 3", QMessageBox::Ok, &owner);
  box.setObjectName("message");
  box.show();
  QApplication::processEvents();
  EXPECT_TRUE(owner.frameGeometry().contains(box.frameGeometry()));
  EXPECT_LE(std::abs(box.frameGeometry().center().x() - owner.frameGeometry().center().x()), 2);
  box.hide();
  EXPECT_FALSE(places.has("message"));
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
