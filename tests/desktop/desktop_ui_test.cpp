/*
 * Checks DesktopUi against real Qt widgets with nobody at the screen. The fixture's hook takes the
 * place of a person at each message box: it copies the box into `seen` and returns the next entry
 * of `answers`, so a test fills `answers`, makes its call and then reads `seen`. Notices are real
 * widgets reached through noticeWindow(), and the waiting ones are ended by input that a timer
 * sends while the call blocks. The print dialogs are replaced by hooks too, and sessions sharing
 * one folder show the start-up error box.
 */
#include "desktop/desktop_ui_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_window.h"
#include "desktop/report/report_preview.h"
#include "app/error_handler.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "test_support.h"

namespace velt {
namespace {

// What a box looked like when the hook saw it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton def = QMessageBox::NoButton;
  QMessageBox::StandardButton escape = QMessageBox::NoButton;
};

class DesktopUiTest : public ::testing::Test {
 protected:
  // Every box is recorded and answered with the next of `answers` (nothing left: shown for
  // real, which a test must never reach).
  void SetUp() override {
    ui.setBoxHook([this](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
      SeenBox s;
      s.title = box.windowTitle();
      s.text = box.text();
      s.icon = box.icon();
      s.buttons = box.standardButtons();
      // A box with no default or escape button set gives a null pointer here, which is recorded as
      // NoButton.
      s.def = box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton;
      s.escape = box.escapeButton() ? box.standardButton(box.escapeButton()) : QMessageBox::NoButton;
      seen.push_back(s);
      // This has to be EXPECT: ASSERT returns without a value, which a lambda returning an
      // optional cannot do. The Cancel below then keeps front() from being called on an empty
      // vector.
      EXPECT_FALSE(answers.empty()) << "unexpected box: " << s.text.toStdString();
      if (answers.empty()) return QMessageBox::Cancel;
      const auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
  }

  DesktopUi ui;
  std::vector<SeenBox> seen;
  // Used up from the front, one per box, so the entries stand in the order in which the boxes will
  // come.
  std::vector<QMessageBox::StandardButton> answers;
};

TEST_F(DesktopUiTest, QuestionsShowTheirButtonsDefaultIconAndTitle) {
  // The first three fields are passed to ask(), `press` is what the hook returns for the box, and
  // the `want` fields are compared with the recorded box and the result.
  struct Case {
    Buttons buttons;
    Icon icon;
    Answer def;
    QMessageBox::StandardButton press;
    QMessageBox::StandardButtons wantButtons;
    QMessageBox::StandardButton wantDefault;
    QMessageBox::StandardButton wantEscape;
    QMessageBox::Icon wantIcon;
    Answer wantAnswer;
  };
  // Where a box has two buttons, the pressed one differs from the default. In the first row the
  // default is Cancel and Ok is pressed, so an ask() that merely gave back its default would fail.
  const Case cases[] = {
      {Buttons::OkCancel, Icon::Question, Answer::Cancel, QMessageBox::Ok,
       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Cancel,
       QMessageBox::Question, Answer::Ok},
      {Buttons::OkCancel, Icon::Warning, Answer::Ok, QMessageBox::Cancel,
       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel,
       QMessageBox::Warning, Answer::Cancel},
      {Buttons::YesNo, Icon::Question, Answer::No, QMessageBox::Yes,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No,
       QMessageBox::Question, Answer::Yes},
      {Buttons::YesNo, Icon::Stop, Answer::Yes, QMessageBox::No,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No,
       QMessageBox::Critical, Answer::No},
      {Buttons::Ok, Icon::Information, Answer::Ok, QMessageBox::Ok, QMessageBox::Ok,
       QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information, Answer::Ok},
      // Closed from the title bar: the answer Escape gives.
      {Buttons::YesNo, Icon::None, Answer::Yes, QMessageBox::NoButton,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No,
       QMessageBox::NoIcon, Answer::No},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.wantButtons));
    // Both lists are reset for each row, so seen[0] below is this row's box and not the first
    // row's.
    seen.clear();
    answers = {c.press};
    const Answer a = ui.ask("Удалить строку?", "Предупреждение", c.buttons, c.icon, c.def);
    EXPECT_EQ(a, c.wantAnswer);
    // ASSERT, because seen[0] must not be read when no box came up.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Предупреждение"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Удалить строку?"));
    EXPECT_EQ(seen[0].buttons, c.wantButtons);
    EXPECT_EQ(seen[0].def, c.wantDefault);
    EXPECT_EQ(seen[0].escape, c.wantEscape);
    EXPECT_EQ(seen[0].icon, c.wantIcon);
  }
}

TEST_F(DesktopUiTest, MessagesShowOnlyOkAndTheirLineBreaks) {
  answers = {QMessageBox::Ok};
  ui.tell("Первая строка\n\rвторая строка", "Ошибка", Icon::Stop);
  ASSERT_EQ(seen.size(), 1u);
  // The pair "\n\r" has to arrive as a single "\n", with no stray carriage return in the text.
  EXPECT_EQ(seen[0].text, QStringLiteral("Первая строка\nвторая строка"));
  EXPECT_EQ(seen[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
}

TEST_F(DesktopUiTest, EndHandlerRunsOnlyWhenTheUserEndsTheProgram) {
  int ended = 0;
  ui.setEndHandler([&] { ++ended; });
  // Three questions, three answers: No to the end question leaves the count at 0, Yes to another
  // question leaves it at 0, and Yes to the end question makes it 1.
  answers = {QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes};
  EXPECT_EQ(ui.ask(kEndQuestion, kErrorTitle, Buttons::YesNo, Icon::Question, Answer::No),
            Answer::No);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(ui.ask("Заменить?", "Предупреждение", Buttons::YesNo, Icon::Question, Answer::No),
            Answer::Yes);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(ui.ask(kEndQuestion, kErrorTitle, Buttons::YesNo, Icon::Question, Answer::No),
            Answer::Yes);
  EXPECT_EQ(ended, 1);
}

QString noticeText(QWidget* notice) {
  // Looks the label up by object name. A notice without such a label gives an empty string, so
  // comparisons with the expected text fail instead of crashing.
  auto* label = notice->findChild<QLabel*>(QStringLiteral("noticeText"));
  return label ? label->text() : QString();
}

TEST_F(DesktopUiTest, NoticeWithoutWaitStaysUntilTheNextOneOrABox) {
  ui.notice("Идет упаковка таблицы pbc", 0);
  // QPointer turns null when the widget is destroyed, so the later checks on `first` and `second`
  // show that the old notice is gone and not merely hidden.
  QPointer<QWidget> first = ui.noticeWindow();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(noticeText(first), QStringLiteral("Идет упаковка таблицы pbc"));
  EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));

  ui.notice("Идет упаковка таблицы pit", 0);
  QPointer<QWidget> second = ui.noticeWindow();
  EXPECT_FALSE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(noticeText(second), QStringLiteral("Идет упаковка таблицы pit"));

  answers = {QMessageBox::Ok};
  ui.tell("Готово", "Сообщение", Icon::Information);
  EXPECT_FALSE(second);
}

TEST_F(DesktopUiTest, WaitingNoticeEndsOnAKeyThatGoesNoFurther) {
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  bool sawNotice = false;
  // Must be queued before notice() is called: that call blocks, and the timer fires from the event
  // loop running inside it. If notice() returned without waiting, sawNotice would still be false.
  QTimer::singleShot(0, [&] {
    QWidget* notice = ui.noticeWindow();
    sawNotice = notice && notice->isVisible() &&
                noticeText(notice) == QStringLiteral("Ошибка чтения таблицы pbc");
    // The key is sent to the edit field, not to the notice. Unless it is caught on the way, the
    // field ends up holding a letter.
    QTest::keyClick(&edit, Qt::Key_X);
  });
  ui.notice("Ошибка чтения таблицы pbc", kNoticeUntilKey);
  EXPECT_TRUE(sawNotice);
  EXPECT_EQ(ui.noticeWindow(), nullptr);
  // The key only dismissed the notice.
  EXPECT_TRUE(edit.text().isEmpty());
}

TEST_F(DesktopUiTest, WaitingNoticeEndsOnAClick) {
  QTimer::singleShot(0, [&] {
    // The click goes to the notice itself. Nothing else ends this wait, so notice() returning at
    // all is part of what is tested.
    if (QWidget* notice = ui.noticeWindow()) QTest::mouseClick(notice, Qt::LeftButton);
  });
  ui.notice("Ошибка", kNoticeUntilKey);
  EXPECT_EQ(ui.noticeWindow(), nullptr);
}

TEST_F(DesktopUiTest, ShortNoticeEndsByItself) {
  // A small positive wait, unlike 0, which leaves the notice standing: no input is sent, and the
  // notice must be gone when the call returns.
  ui.notice("Таблица с названиями ПЭС повреждена - обратитесь к разработчикам", 0.05);
  EXPECT_EQ(ui.noticeWindow(), nullptr);
}

TEST_F(DesktopUiTest, ReportsGoToThePrintPreviewAndThenThePrinterPrompt) {
  std::vector<std::string> steps;
  report::PreviewHooks hooks;
  hooks.runPreview = [&](QPrintPreviewDialog& d) {
    steps.push_back("preview " + d.windowTitle().toStdString());
    return int(QDialog::Rejected);
  };
  // The prompt is expected even though the preview before it was rejected.
  hooks.runPrintPrompt = [&](QPrintDialog&) {
    steps.push_back("printer");
    return int(QDialog::Rejected);
  };
  report::setPreviewHooks(hooks);
  // A standing notice is put up first, so that the last check can show that the preview removes
  // it.
  ui.notice("Идет упаковка таблицы pbc", 0);
  ui.preview({"rep_pshr", "Потери в шунтирующих реакторах", "<p>Итого 12,5</p>"});
  // The hooks refer to the local `steps`, so they are taken out before it goes out of scope.
  report::setPreviewHooks({});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_NE(steps[0].find("Потери в шунтирующих реакторах"), std::string::npos) << steps[0];
  EXPECT_EQ(steps[1], "printer");
  EXPECT_EQ(ui.noticeWindow(), nullptr);
}

// A second copy on a held folder: the start-up reports it in a box and the copy that holds the
// folder goes on working.
TEST_F(DesktopUiTest, SecondCopyIsToldTheTablesAreInUse) {
  test::TempDir dir;
  // The holder gets a separate fake, so only the boxes of the later copies reach `seen`.
  test::FakeUi first;
  Session holder(dir.path(), first);
  ASSERT_EQ(holder.startup(), StartResult::Ready);
  const std::string mainBefore = test::readFile(holder.db().file("main"));

  answers = {QMessageBox::Ok};
  Session second(dir.path(), ui);
  EXPECT_EQ(second.startup(), StartResult::FolderBusy);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].text.contains(QStringLiteral("используются другой копией программы")))
      << seen[0].text.toStdString();
  EXPECT_EQ(seen[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // Cleaning up the refused session must leave the holder alone: it still runs, its table still
  // reads, and the file has the same bytes as before.
  second.cleanup();

  EXPECT_TRUE(holder.running());
  EXPECT_EQ(holder.db().table("main").text(1, "nob"), "ПЭС №2");
  EXPECT_EQ(test::readFile(holder.db().file("main")), mainBefore);

  // The desktop program ends with a failure code after the box.
  answers = {QMessageBox::Ok};
  // The earlier answer has been used up, hence the new one above. `seen` is not cleared, so this
  // box brings it to 2.
  Session third(dir.path(), ui);
  EXPECT_EQ(runDesktop(third, ui, {}), kDesktopExitStopped);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(holder.running());
}

}  // namespace
}  // namespace velt
