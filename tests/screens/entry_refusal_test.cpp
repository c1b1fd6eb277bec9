// What the calculation would stop on is refused as it is typed, on the real block screens: the
// message names the column and says why, nothing is stored, and the cell keeps the typing so
// that the user mends it rather than types it again. A calculation that still stops names the
// column beside the row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <memory>
#include <string>

#include "blocks/block_fixture.h"
#include "blocks/lines/ptukl.h"
#include "blocks/lines/ptuvl.h"
#include "blocks/substation/pbc.h"
#include "blocks/substation/pirm.h"
#include "blocks/substation/pit.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"

namespace velt {
namespace {

using test::FakeUi;
using Kind = FakeUi::Kind;

class EntryRefusalTest : public test::BlockFixture {
 protected:
  // The text in the cell's editor, which stays open after a refusal.
  static QString openEditorText(BlockScreen& w) {
    for (QLineEdit* e : w.grid()->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e->text();
    return QStringLiteral("(no editor)");
  }
};

TEST_F(EntryRefusalTest, ARefusedValueIsNamedByItsColumnAndStaysTypedInTheCell) {
  const struct {
    const BlockDefinition& def;
    const char* field;
    const char* typed;
    const char* message;
  } cases[] = {
      {pitBlock(), "k", "1а2", "«Число»: «1а2» не число"},
      {pitBlock(), "k", "-3", "«Число»: «-3» меньше нуля"},
      {pitBlock(), "tip", "", "«Вид оборудования»: не заполнено"},
      {pbcBlock(), "sn", "0", "«Мощность КУ, Мвар»: «0» не больше нуля"},
      {pbcBlock(), "t", "-1", "«Т работы, час»: «-1» меньше нуля"},
      {ptuklBlock(), "unom", "15", "«Uном, кВ»: «15» нет в списке"},
      {ptuklBlock(), "unom", "", "«Uном, кВ»: не заполнено"},
      {ptuklBlock(), "l", "1,5км", "«Сумм. длина,км»: «1,5км» не число"},
      {pirmBlock(), "tip", "РБ-", "«Тип ИРМ»: «РБ-» не начинается с типа из списка (СК, ТБТ, ТВП, ТТХ, ГЗА, ГТХ)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.def.name) + "." + c.field + " = " + c.typed);
    for (std::size_t rec : rowsOf(c.def.name, 2)) table(c.def.name).markDeleted(rec);
    // A row the calculation takes, apart from what the case types.
    const std::string block = c.def.name;
    const std::size_t rec =
        block == "pit"   ? append(block, {{"nom", 2.0}, {"tip", std::string("ТТ")}, {"k", 4.0}, {"unom", std::string("110")}})
        : block == "pbc" ? append(block, {{"nom", 2.0}, {"sn", 10.0}, {"t", 100.0}})
        : block == "pirm" ? append(block, {{"nom", 2.0}, {"tip", std::string("СК")}, {"sn", 10.0}, {"qm", 5.0}, {"tr", 100.0}})
                         : append(block, {{"nom", 2.0}, {"unom", std::string("10")}, {"f", std::string("95")}, {"l", 2.0}});
    auto w = test::openScreen(s, c.def);
    const int column = test::columnOf(c.def, c.field);
    const store::Value before = table(c.def.name).value(rec, c.field);
    const QString shownBefore = w->model()->displayText(0, column);
    ui.calls.clear();
    test::type(*w, 0, column, QString::fromUtf8(c.typed));
    ASSERT_EQ(ui.count(Kind::Tell), 1u);
    EXPECT_EQ(ui.of(Kind::Tell)[0].text, c.message);
    EXPECT_EQ(ui.of(Kind::Tell)[0].title, "Ошибка");
    // Nothing stored: the table and the grid's value are as they were.
    EXPECT_EQ(table(c.def.name).value(rec, c.field), before);
    EXPECT_EQ(w->model()->displayText(0, column), shownBefore);
    // The cell is being edited again, the typing in it, and the status line says why.
    EXPECT_EQ(w->grid()->currentIndex(), w->model()->index(0, column));
    EXPECT_EQ(openEditorText(*w), QString::fromUtf8(c.typed));
    EXPECT_EQ(w->findChild<QStatusBar*>("status")->currentMessage(), QString::fromUtf8(c.message));
  }
}

TEST_F(EntryRefusalTest, AStoppedCalculationNamesTheColumnAndTheReason) {
  // A row stored before the checks at entry existed (or by the console): an empty voltage.
  for (std::size_t rec : rowsOf("ptukl", 2)) table("ptukl").markDeleted(rec);
  append("ptukl", {{"nom", 2.0}, {"unom", std::string("10")}, {"f", std::string("95")}, {"l", 2.0}});
  append("ptukl", {{"nom", 2.0}, {"unom", std::string("")}, {"f", std::string("95")}, {"l", 2.0}});
  auto w = test::openScreen(s, ptuklBlock());
  ui.calls.clear();
  test::click(*w, "calculate");
  ASSERT_GE(ui.count(Kind::Tell), 1u);
  EXPECT_EQ(ui.of(Kind::Tell)[0].text, "Проверьте исходные данные в          2 строке");
  EXPECT_EQ(w->grid()->currentIndex(), w->model()->index(1, test::columnOf(ptuklBlock(), "unom")));
  EXPECT_EQ(w->findChild<QStatusBar*>("status")->currentMessage(),
            "Расчет остановлен в строке 2: «Uном, кВ»: не заполнено");
}

}  // namespace
}  // namespace velt
