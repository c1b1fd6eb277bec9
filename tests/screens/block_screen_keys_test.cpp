// The block screen as a user works it from the keyboard and reads it: keys sent to the real
// widgets on the offscreen platform, the scripted Ui answering and recording the messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/period.h"
#include "app/startup.h"
#include "blocks/substation/pbc.h"
#include "fake_ui.h"
#include "framework/block_actions.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"
#include "session_fixture.h"

namespace velt {
namespace {

using test::FakeUi;
using test::columnOf;
using test::type;
using Kind = FakeUi::Kind;

class BlockScreenKeysTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    for (const char* name : {"ПС-1", "ПС-2"})
      append("pbc", {{"nom", 2.0}, {"names", std::string(name)}, {"tip", std::string("БСК")},
                     {"sn", 5.0}, {"t", 15.0}, {"unom2", std::string("110")}});
    s.state().k_pes = 2;
    w = test::openScreen(s, def);
    w->grid()->setFocus();
  }

  store::Table& pbc() { return table("pbc"); }
  std::vector<std::size_t> rows() { return rowsOf("pbc", 2); }
  QModelIndex current() const { return w->grid()->currentIndex(); }
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), m);
    QApplication::processEvents();
  }
  void at(int row, const std::string& field) {
    w->grid()->setCurrentIndex(w->model()->index(row, columnOf(def, field)));
    w->grid()->setFocus();
  }
  QString status() const { return w->findChild<QStatusBar*>("status")->currentMessage(); }

  const BlockDefinition& def = pbcBlock();
  std::unique_ptr<BlockScreen> w;
};

TEST_F(BlockScreenKeysTest, EnterAndDownGoDownAndDownOnTheLastRowAddsOne) {
  at(0, "sn");
  key(Qt::Key_Return);
  EXPECT_EQ(current().row(), 1);
  EXPECT_EQ(current().column(), columnOf(def, "sn"));
  key(Qt::Key_Return);  // the last row: Enter stays
  EXPECT_EQ(rows().size(), 2u);
  key(Qt::Key_Down);
  ASSERT_EQ(rows().size(), 3u);
  EXPECT_EQ(current().row(), 2);
  EXPECT_EQ(pbc().text(rows()[2], "unom2"), "110");  // a new row as "Добавить строку" makes it

  // A value confirmed with Enter takes the user to the next row.
  type(*w, 0, columnOf(def, "t"), "20");
  EXPECT_EQ(pbc().number(rows()[0], "t"), 20);
  EXPECT_EQ(current().row(), 1);
}

TEST_F(BlockScreenKeysTest, TabLeavesTheGridFromItsLastCellAndShiftTabComesBack) {
  at(1, "unom2");
  ASSERT_EQ(columnOf(def, "unom2"), w->model()->columnCount() - 1);
  key(Qt::Key_Tab);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, w->grid());
  EXPECT_TRUE(qobject_cast<QPushButton*>(focus)) << focus->metaObject()->className();
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), w->grid());
  // Nor does the grid keep the user at its first cell, or anywhere with Ctrl+Tab.
  w->grid()->setCurrentIndex(w->model()->index(0, 0));
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_NE(QApplication::focusWidget(), w->grid());
  at(0, "names");
  key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_NE(QApplication::focusWidget(), w->grid());
}

TEST_F(BlockScreenKeysTest, InsertCtrlDeleteDeleteAndF9) {
  at(0, "names");
  key(Qt::Key_Insert);
  EXPECT_EQ(rows().size(), 3u);
  ui.answers = {Answer::Ok};
  key(Qt::Key_Delete, Qt::ControlModifier);  // the screen's own question first
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  EXPECT_EQ(ui.of(Kind::Ask)[0].text, "Удалить запись?");
  EXPECT_EQ(rows().size(), 2u);

  at(1, "names");
  key(Qt::Key_Delete);  // empties a text cell
  EXPECT_EQ(pbc().text(rows()[1], "names"), "");

  key(Qt::Key_F9);
  EXPECT_EQ(ui.count(Kind::Preview), 1u);  // the calculation ran, its report shown
  EXPECT_TRUE(status().startsWith("Расчет выполнен: май 2015 г.")) << status().toStdString();
}

TEST_F(BlockScreenKeysTest, PasteOfABlockIsCheckedWholeAndAddsRows) {
  at(1, "tip");
  // Three rows of two columns from a spreadsheet; "бск" is the list's "БСК".
  QApplication::clipboard()->setText("бск\t1,5\nСТК\t2\nБСК\t3\n");
  key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(rows().size(), 4u);
  EXPECT_EQ(pbc().text(rows()[1], "tip"), "БСК");
  EXPECT_EQ(pbc().number(rows()[1], "sn"), 1.5);
  EXPECT_EQ(pbc().text(rows()[2], "tip"), "СТК");
  EXPECT_EQ(pbc().number(rows()[3], "sn"), 3);
  EXPECT_EQ(ui.count(Kind::Tell), 0u);

  // One value that cannot be stored refuses the whole paste, naming its cell.
  at(0, "tip");
  QApplication::clipboard()->setText("СТК\t7\nСТК\tabc\nСТК\t9\n");
  key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_NE(ui.of(Kind::Tell)[0].text.find("Строка 2, столбец 4 «Мощность КУ, Мвар»"), std::string::npos)
      << ui.of(Kind::Tell)[0].text;
  EXPECT_EQ(pbc().text(rows()[0], "tip"), "БСК");  // nothing of it stored
  EXPECT_EQ(pbc().number(rows()[0], "sn"), 5);
  EXPECT_EQ(rows().size(), 4u);

  // What is copied pastes back as it was.
  w->grid()->selectionModel()->select(
      QItemSelection(w->model()->index(1, columnOf(def, "tip")), w->model()->index(2, columnOf(def, "sn"))),
      QItemSelectionModel::ClearAndSelect);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "БСК\t1,5\nСТК\t2\n");
}

TEST_F(BlockScreenKeysTest, TypedListValueTakesTheItemAndReplacesTheCellsText) {
  type(*w, 0, columnOf(def, "tip"), "стк");
  EXPECT_EQ(pbc().text(rows()[0], "tip"), "СТК");
  type(*w, 0, columnOf(def, "unom2"), " 35 ");
  EXPECT_EQ(pbc().text(rows()[0], "unom2"), "35");
}

TEST_F(BlockScreenKeysTest, AStoppedCalculationSelectsItsRow) {
  pbc().set(rows()[1], "sn", 0.0);
  at(0, "names");
  test::click(*w, "calculate");
  ASSERT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_EQ(ui.of(Kind::Tell)[0].text, "Проверьте исходные данные в          2 строке");
  // The row, and in it the cell the calculation stopped on, named with the reason.
  EXPECT_EQ(current().row(), 1);
  EXPECT_EQ(current().column(), columnOf(def, "sn"));
  EXPECT_TRUE(w->grid()->selectionModel()->isSelected(current()));
  EXPECT_EQ(status(), "Расчет остановлен в строке 2: «Мощность КУ, Мвар»: «0» не больше нуля");
  // The row goes: so does what the status line said of it.
  at(1, "names");
  ui.answers = {Answer::Ok};
  key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(status(), "");
}

TEST_F(BlockScreenKeysTest, WhatTheStatusLineSaidOfACellGoesWhenTheCellIsMended) {
  const QString stopped = "Расчет остановлен в строке 2: «Мощность КУ, Мвар»: «0» не больше нуля";
  const QString refused = "«Мощность КУ, Мвар»: «0» не больше нуля";
  const struct {
    const char* what;
    bool stop;             // the line comes from a stopped calculation, else from a refused typing
    const char* mending;   // typed into the row's power cell; nullptr: Escape gives the typing up
    QString after;
  } cases[] = {
      {"stop, then a good value", true, "7", ""},
      {"stop, then a value refused again", true, "abc", "«Мощность КУ, Мвар»: «abc» не число"},
      {"refusal, then a good value", false, "7", ""},
      {"refusal, then Escape", false, nullptr, ""},
  };
  const int sn = columnOf(def, "sn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pbc().set(rows()[1], "sn", c.stop ? 0.0 : 5.0);
    if (c.stop) {
      test::click(*w, "calculate");
      ASSERT_EQ(status(), stopped);
    } else {
      test::type(*w, 1, sn, "0");
      ASSERT_EQ(status(), refused);
    }
    auto* open = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_EQ(open != nullptr, !c.stop);  // a refused typing waits in its open editor
    if (!c.mending) {
      key(Qt::Key_Escape);
    } else if (open) {
      open->selectAll();
      test::typeText(open, QString::fromUtf8(c.mending));
      key(Qt::Key_Return);
      QApplication::processEvents();
    } else {
      test::type(*w, 1, sn, QString::fromUtf8(c.mending));
    }
    EXPECT_EQ(status(), c.after);
  }
}

TEST_F(BlockScreenKeysTest, PeriodLineFeedbackAndRowButtons) {
  auto* line = w->findChild<QLabel*>("period");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "май 2015 г.");
  period(13, 2016);
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(w.get(), &activate);
  EXPECT_EQ(line->text(), "2016 год");

  period(5, 2015);
  test::click(*w, "calculate");
  ui.answers = {Answer::Ok};
  test::click(*w, "writeArchive");
  EXPECT_EQ(status(), "Записано в архив: май 2015");

  // With no rows there is nothing to delete or copy, and the calculation says why it did nothing.
  ui.answers = {Answer::Ok, Answer::Ok};
  test::click(*w, "deleteRow");
  test::click(*w, "deleteRow");
  ASSERT_TRUE(rows().empty());
  EXPECT_FALSE(test::buttonOf(*w, "deleteRow")->isEnabled());
  EXPECT_FALSE(test::buttonOf(*w, "copyRow")->isEnabled());
  ui.calls.clear();
  test::click(*w, "calculate");
  ASSERT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_NE(ui.of(Kind::Tell)[0].text.find("У «ПЭС №2» нет строк"), std::string::npos);
}

TEST_F(BlockScreenKeysTest, ButtonsHaveAcceleratorsThatDoNotChangeTheirCaptions) {
  QString letters;
  for (const char* name : {"addRow", "deleteRow", "copyRow", "calculate", "writeArchive", "viewArchive"}) {
    QPushButton* b = test::buttonOf(*w, name);
    ASSERT_NE(b, nullptr) << name;
    const QKeySequence key = QKeySequence::mnemonic(b->text());
    EXPECT_FALSE(key.isEmpty()) << name;
    letters += key.toString();
  }
  EXPECT_EQ(QKeySequence::mnemonic(test::buttonOf(*w, "calculate")->text()), QKeySequence(Qt::ALT | Qt::Key(0x420)));  // Alt+Р
  // No two buttons share a letter.
  QStringList keys = letters.split(QStringLiteral("Alt+"), Qt::SkipEmptyParts);
  keys.removeDuplicates();
  EXPECT_EQ(keys.size(), 6);
}

}  // namespace
}  // namespace velt
