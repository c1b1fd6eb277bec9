// The desktop program as a whole: runDesktop() in this process, and the real binary as a child.
#include "desktop/desktop_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/desktop_ui_window.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

MainWindow* findMainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) return m;
  return nullptr;
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".dbf") files[e.path().filename().string()] = test::readFile(e.path());
  return files;
}

TEST(DesktopRunTest, OpensThePeriodWindowAndTheMainWindowAndEndsWithTheExitPad) {
  test::TempDir dir;
  DesktopUi ui;
  ui.setBoxHook([](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
    ADD_FAILURE() << "unexpected box: " << box.text().toStdString();
    return QMessageBox::Ok;
  });
  auto owned = std::make_unique<Session>(dir.path(), ui);
  Session& session = *owned;
  bool sawPeriod = false;
  bool sawMain = false;
  QTimer::singleShot(0, [&] {
    MainWindow* main = findMainWindow();
    ASSERT_NE(main, nullptr);
    sawMain = main->windowTitle() == QStringLiteral("ВЕЛТ-ст");
    sawPeriod = main->periodWindow() && main->periodWindow()->isVisible() &&
                !main->periodAction()->isEnabled();
    main->exitAction()->trigger();
  });
  EXPECT_EQ(runDesktop(session, ui, {}), kDesktopExitDone);
  EXPECT_TRUE(sawMain);
  EXPECT_TRUE(sawPeriod);
  EXPECT_FALSE(session.db().isOpen("main"));
  EXPECT_EQ(findMainWindow(), nullptr);
  // The folder is free again for the next run.
  owned.reset();
  test::FakeUi next;
  Session again(dir.path(), next);
  EXPECT_EQ(again.startup(), StartResult::Ready);
}

// Yes to the error question ends the run from wherever the error happened.
TEST(DesktopRunTest, YesInTheErrorQuestionEndsTheRun) {
  test::TempDir dir;
  DesktopUi ui;
  int questions = 0;
  ui.setBoxHook([&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
    ++questions;
    EXPECT_EQ(box.text(), QStringLiteral("Закончить работу программы?"));
    return QMessageBox::Yes;
  });
  Session session(dir.path(), ui);
  QTimer::singleShot(0, [&] {
    // The notice of the error waits for a key; the key comes once the notice is up.
    QTimer::singleShot(0, [&] {
      if (QWidget* n = ui.noticeWindow()) QTest::keyClick(n, Qt::Key_Space);
    });
    session.errors().guard("DO FORM f_pshr",
                           [] { throw std::runtime_error("Файл pshr.dbf не найден"); });
  });
  EXPECT_EQ(runDesktop(session, ui, {}), kDesktopExitStopped);
  EXPECT_EQ(questions, 1);
  EXPECT_FALSE(session.db().isOpen("main"));
  EXPECT_EQ(findMainWindow(), nullptr);
}

#ifdef VELT_DESKTOP
TEST(DesktopProgramTest, HelpAndRefusedCommandLines) {
  const auto help = test::run(std::string(VELT_DESKTOP) + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--workdir"), std::string::npos);

  test::TempDir dir;
  const auto missing = test::run("QT_QPA_PLATFORM=offscreen " + std::string(VELT_DESKTOP) +
                                 " --workdir " + test::quote(dir / "нет такой"));
  EXPECT_EQ(missing.exitCode, kDesktopExitUsage) << missing.out;
  const auto unknown = test::run("QT_QPA_PLATFORM=offscreen " + std::string(VELT_DESKTOP) +
                                 " --frobnicate");
  EXPECT_EQ(unknown.exitCode, kDesktopExitUsage) << unknown.out;
}

// The second copy shows its box and waits for the user; nobody can press OK on the offscreen
// platform, so the test ends it after a while. Until then it must not have touched the folder,
// and the copy that holds it keeps it.
TEST(DesktopProgramTest, SecondCopyLeavesTheFolderOfTheFirstAlone) {
  test::TempDir dir;
  test::FakeUi ui;
  Session holder(dir.path(), ui);
  ASSERT_EQ(holder.startup(), StartResult::Ready);
  holder.db().table("pbc");  // one more table held open, as a block screen would
  const auto before = snapshot(dir.path());

  const auto r = test::run("QT_QPA_PLATFORM=offscreen timeout -s TERM 3 " +
                           std::string(VELT_DESKTOP) + " --workdir " + test::quote(dir.path()));
  EXPECT_EQ(r.exitCode, 124) << "the second copy ended by itself: " << r.out;
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_TRUE(holder.running());
  EXPECT_EQ(holder.db().table("main").text(0, "nob"), "ПЭС №1");

  test::FakeUi thirdUi;
  Session third(dir.path(), thirdUi);
  EXPECT_EQ(third.startup(), StartResult::FolderBusy);
}
#endif

}  // namespace
}  // namespace velt
