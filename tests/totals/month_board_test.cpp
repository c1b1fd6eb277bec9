// The month board over the real blocks on the offscreen platform: what it lists before a run,
// a run that computes and archives every block with rows (the console's month-end action), the
// outcome in each block's line, a stopped block opened at its row, and a cancelled run undone.
#include "desktop/totals/month_board_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "blocks/auxiliaries/sne.h"
#include "blocks/block_fixture.h"
#include "framework/block_actions.h"

namespace velt {
namespace {

class MonthBoardTest : public test::BlockFixture {
 protected:
  // Two computable rows of block 2 and one of block 5 that its calculation stops at.
  void rows() {
    append("pbc", {{"nom", 2.0}, {"names", std::string("ПС 1")}, {"tip", std::string("БСК")}, {"sn", 10.0},
                   {"t", 300.0}, {"unom2", std::string("110")}});
    append("pbc", {{"nom", 2.0}, {"names", std::string("ПС 2")}, {"tip", std::string("СТК")}, {"sn", 5.0},
                   {"t", 200.0}, {"unom2", std::string("35")}});
    append("ptr", {{"nom", 2.0}, {"names", std::string("Р-1")}});
  }

  QString line(MonthBoard& b, int block, int column) {
    const auto& lines = b.lines();
    const int row = static_cast<int>(std::find(lines.begin(), lines.end(), block) - lines.begin());
    const QTableWidgetItem* item = b.table()->item(row, column);
    return item ? item->text() : QString();
  }

  MonthBoard::Openers openers() {
    MonthBoard::Openers o;
    o.block = [this](QWidget*, int block, int row) { opened.push_back({block, row}); };
    o.summation = [this](QWidget*, bool sum) { summed += sum ? 1 : 0; };
    return o;
  }

  std::vector<std::pair<int, int>> opened;
  int summed = 0;
};

TEST_F(MonthBoardTest, ComputesAndArchivesEveryBlockWithRowsAndOpensTheStoppedOneAtItsRow) {
  rows();
  MonthBoard board(s, openers());
  // Before the run: rows counted, nothing computed or archived for May 2015.
  EXPECT_EQ(line(board, 2, 1), "2");
  EXPECT_EQ(line(board, 2, 2), "нет");
  EXPECT_EQ(line(board, 2, 3), "нет");
  EXPECT_EQ(line(board, 5, 1), "1");
  EXPECT_EQ(line(board, 6, 1), "0");

  ui.calls.clear();
  board.findChild<QPushButton*>("archiveAll")->click();
  // Block 2 computed and archived, its loss with bounds as the summation counts it; block 5
  // stopped at its row with the Part's message; blocks without rows had nothing to do.
  EXPECT_EQ(line(board, 2, 2), "да");
  EXPECT_EQ(line(board, 2, 3), "да");
  EXPECT_EQ(line(board, 2, 7), "рассчитано, записано в архив");
  EXPECT_NE(line(board, 2, 4), "—");
  EXPECT_TRUE(line(board, 2, 4).contains(QLatin1Char(',')));
  EXPECT_TRUE(line(board, 5, 7).startsWith("остановлен в строке 1")) << line(board, 5, 7).toStdString();
  EXPECT_EQ(line(board, 6, 7), "нечего считать");
  auto* progress = board.findChild<QProgressBar*>("progress");
  EXPECT_EQ(progress->value(), progress->maximum());
  EXPECT_TRUE(board.findChild<QLabel*>("status")->text().startsWith("Закрытие месяца выполнено: май 2015"));
  // A stopped block: the board does not go on to the summation, it waits on that block's line.
  EXPECT_EQ(summed, 0);
  EXPECT_EQ(board.table()->currentRow(), static_cast<int>(std::find(board.lines().begin(), board.lines().end(), 5) -
                                                          board.lines().begin()));
  board.findChild<QPushButton*>("openBlock")->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::make_pair(5, 1));
}

TEST_F(MonthBoardTest, ALossOfZeroIsAFigureAndTheBoardReadsWholeWithoutGrowing) {
  rows();
  // A bank that did not work in the month: computed, its loss 0.
  append("pbc", {{"nom", 2.0}, {"names", std::string("ПС 3")}, {"tip", std::string("БСК")}, {"sn", 10.0},
                 {"t", 0.0}, {"unom2", std::string("110")}});
  for (std::size_t rec : rowsOf("pbc", 2))
    if (table("pbc").number(rec, "t") != 0) table("pbc").markDeleted(rec);
  MonthBoard board(s, openers());
  board.show();
  QApplication::processEvents();
  const QSize before = board.size();
  EXPECT_EQ(line(board, 2, 4), "—");  // nothing computed yet
  board.findChild<QPushButton*>("computeAll")->click();
  QApplication::processEvents();
  EXPECT_EQ(line(board, 2, 2), "да");
  for (int column : {4, 5, 6}) EXPECT_EQ(line(board, 2, column), "0,000") << column;
  EXPECT_EQ(line(board, 6, 4), "—");  // no rows, no figure

  // The stopped block's whole message, however long, is there to read: in the line's tooltip
  // and, with the line current, under the table; the board keeps the size it had.
  const QString whole = line(board, 5, 7);
  ASSERT_TRUE(whole.startsWith("остановлен в строке 1")) << whole.toStdString();
  const int row5 = static_cast<int>(std::find(board.lines().begin(), board.lines().end(), 5) - board.lines().begin());
  EXPECT_EQ(board.table()->item(row5, 7)->toolTip(), whole);
  board.table()->setCurrentCell(row5, 0);
  auto* detail = board.findChild<QLabel*>("detail");
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->text().endsWith(whole)) << detail->text().toStdString();
  EXPECT_TRUE(detail->wordWrap());
  EXPECT_EQ(board.size(), before);
  board.table()->setCurrentCell(0, 0);
  EXPECT_TRUE(detail->text().endsWith(line(board, 2, 7))) << detail->text().toStdString();
}

TEST_F(MonthBoardTest, Block4OpensOnItsEnterpriseRecordInAFreshFolder) {
  store::Table& sne = table("sne");
  for (std::size_t rec : sne.select()) sne.markDeleted(rec);
  bool hadRecord = false;
  MonthBoard::Openers o = openers();
  o.auxiliaries = [&](QWidget*) { hadRecord = sneRecord(s, kEnterpriseRecord).has_value(); };
  MonthBoard board(s, o);
  board.table()->setCurrentCell(static_cast<int>(std::find(board.lines().begin(), board.lines().end(), 4) -
                                                 board.lines().begin()),
                                0);
  ui.calls.clear();
  board.findChild<QPushButton*>("openBlock")->click();
  EXPECT_TRUE(hadRecord);
  EXPECT_EQ(ui.calls.size(), 0u);  // no error on the way
}

TEST_F(MonthBoardTest, AStopMendedOverTheBoardIsNoLongerCountedAsStopped) {
  const struct {
    const char* what;
    bool removeRow;  // what the user does in the block opened at its row
    const char* outcome;
  } cases[] = {
      {"nothing changed", false, "остановлен в строке 1"},
      {"the row deleted", true, "строки удалены после остановки"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t rec : rowsOf("pbc", 2)) table("pbc").markDeleted(rec);
    for (std::size_t rec : rowsOf("ptr", 2)) table("ptr").markDeleted(rec);
    rows();
    MonthBoard::Openers o = openers();
    o.block = [&](QWidget*, int, int) {
      if (c.removeRow)
        for (std::size_t rec : rowsOf("ptr", 2)) table("ptr").markDeleted(rec);
    };
    MonthBoard board(s, o);
    board.findChild<QPushButton*>("computeAll")->click();
    auto* status = board.findChild<QLabel*>("status");
    ASSERT_TRUE(status->text().contains("Остановлено блоков: 1")) << status->text().toStdString();
    board.findChild<QPushButton*>("openBlock")->click();  // the board waits on the stopped line
    EXPECT_TRUE(line(board, 5, 7).startsWith(QString::fromUtf8(c.outcome))) << line(board, 5, 7).toStdString();
    EXPECT_EQ(status->text().contains("Остановлено блоков"), !c.removeRow) << status->text().toStdString();
    EXPECT_TRUE(status->text().startsWith("Закрытие месяца выполнено: май 2015"));
  }
}

TEST_F(MonthBoardTest, ACancelledRunIsUndoneWhole) {
  rows();
  const auto before = test::imageOf(table("pbc"));
  const auto sumsBefore = test::imageOf(table("arx_sum"));
  MonthBoard board(s, openers());
  // "Прервать" pressed at once: the run is cancelled before its first step and undone.
  bool pressed = false;
  QObject::connect(board.findChild<QPushButton*>("cancel"), &QPushButton::clicked, [&] { pressed = true; });
  QMetaObject::invokeMethod(
      &board, [&] { board.findChild<QPushButton*>("cancel")->click(); }, Qt::QueuedConnection);
  board.findChild<QPushButton*>("archiveAll")->click();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(test::imageOf(table("pbc")), before);
  EXPECT_EQ(test::imageOf(table("arx_sum")), sumsBefore);
  EXPECT_TRUE(board.findChild<QLabel*>("status")->text().startsWith("Закрытие месяца не выполнено"));
  EXPECT_EQ(line(board, 2, 2), "нет");
  EXPECT_EQ(summed, 0);
}

}  // namespace
}  // namespace velt
