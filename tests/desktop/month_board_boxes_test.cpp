// The month board over a desktop session: the message of a block that stops at a row goes to
// the block's line, not to a message box in the middle of the run; nor does block 4's word that
// its archive was written.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "app/period.h"
#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "desktop/desktop_ui_window.h"
#include "desktop/totals/month_board_window.h"
#include "session_fixture.h"
#include "test_support.h"

namespace velt {
namespace {

TEST(MonthBoardBoxes, AStoppedBlockSaysItInItsLineWithoutABox) {
  test::TempDir dir;
  DesktopUi ui;
  std::vector<QString> boxes;
  bool running = false;
  ui.setBoxHook([&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
    if (running) boxes.push_back(box.text());
    return box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::Ok;
  });
  ui.setReportsShown(false);  // no preview window to wait on
  Session s(dir.path(), ui);
  ASSERT_EQ(s.startup(), StartResult::Ready);
  setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
  s.state().k_pes = 2;
  auto append = [&](const std::string& name, const test::Fields& fields) {
    store::Table& t = s.db().table(name);
    std::vector<std::pair<int, store::Value>> values;
    for (const auto& [f, v] : fields) values.emplace_back(t.fieldIndex(f), v);
    t.append(values);
  };
  // A computable row of block 2 and a row of block 5 that its calculation stops at.
  append("pbc", {{"nom", 2.0}, {"names", std::string("ПС 1")}, {"tip", std::string("БСК")}, {"sn", 10.0},
                 {"t", 300.0}, {"unom2", std::string("110")}});
  append("ptr", {{"nom", 2.0}, {"names", std::string("Р-1")}});
  // Block 4 with a counter, so that its archive is written too.
  prov_sne(s);
  s.db().table("sne").set(*sneRecord(s, kEnterpriseRecord), "n35", 3.0);

  MonthBoard::Openers o;
  o.block = [](QWidget*, int, int) {};
  o.summation = [](QWidget*, bool) {};
  MonthBoard board(s, o);
  running = true;
  board.findChild<QPushButton*>("archiveAll")->click();
  running = false;

  const auto& lines = board.lines();
  const int line5 = static_cast<int>(std::find(lines.begin(), lines.end(), 5) - lines.begin());
  const QString outcome = board.table()->item(line5, 7)->text();
  EXPECT_TRUE(outcome.startsWith("остановлен в строке 1: Проверьте исходные данные в 1 строке"))
      << outcome.toStdString();
  for (const QString& text : boxes) EXPECT_FALSE(text.contains("Проверьте исходные данные")) << text.toStdString();
  // Nor does a box stop the run to say that block 4's archive was written: its line says so.
  const int line4 = static_cast<int>(std::find(lines.begin(), lines.end(), 4) - lines.begin());
  EXPECT_EQ(board.table()->item(line4, 7)->text(), "рассчитано, записано в архив");
  for (const QString& text : boxes) EXPECT_NE(text, "Информация в архив записана");
  // Once the run is over, a message is a box again.
  boxes.clear();
  running = true;
  ui.tell("Готово", "ВЕЛТ-ст", Icon::Information);
  running = false;
  EXPECT_EQ(boxes, std::vector<QString>{"Готово"});
}

}  // namespace
}  // namespace velt
