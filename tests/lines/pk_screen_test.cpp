// The corona screen f_pk with its real definition and widgets on the offscreen platform: its
// caption and hints, the construction list storing the position, "Вставить во все строки", the
// button to the corona shares, and rows typed through the calculation with a skipped row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "blocks/block_fixture.h"
#include "desktop/blocks/distribution_screen.h"
#include "blocks/lines/pk.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"

namespace velt {
namespace {

using test::click;
using test::columnOf;
using test::editorOf;
using test::type;
using Kind = test::FakeUi::Kind;

class PkScreenTest : public test::BlockFixture {
 protected:
  const BlockDefinition& def = pkBlock();
  // The screen works on the session's own tables, so what is typed into it can be checked through
  // pk() and the fixture's helpers.
  std::unique_ptr<BlockScreen> open() { return test::openScreen(s, def); }
  store::Table& pk() { return table("pk"); }
};

TEST_F(PkScreenTest, CaptionHintsAndColumns) {
  auto w = open();
  EXPECT_TRUE(w->windowTitle().startsWith("Данные для расчета потерь на корону — ПЭС №")) << w->windowTitle().toStdString();
  EXPECT_EQ(w->findChild<QLabel*>("heading"), nullptr);
  // The name finds the button, and the other three texts must match exactly, including the
  // trailing space of "Запись в архив ". Empty strings mean that the button has no hint.
  const struct {
    const char *name, *caption, *tip, *status;
  } buttons[] = {
      {"addRow", "Добавить строку", "Добавить", "Добавить новую запись"},
      {"deleteRow", "Удалить", "Удалить", "Удалить текущую запись"},
      {"copyRow", "Копировать", "Копировать", "Копировать текущий участок"},
      {"calculate", "РАСЧЕТ", "Расчет", "Расчет"},
      {"fillAll", "Вставить во все строки", "", ""},
      {"distribution", "Распределение по месяцам годовых значений", "", ""},
      {"writeArchive", "Запись в архив ", "", "Потери по месяцам"},
  };
  for (const auto& b : buttons) {
    QPushButton* p = w->findChild<QPushButton*>(b.name);
    ASSERT_NE(p, nullptr) << b.name;
    EXPECT_EQ(test::caption(p).toStdString(), b.caption);
    EXPECT_EQ(p->toolTip().toStdString(), b.tip) << b.name;
    EXPECT_EQ(p->statusTip().toStdString(), b.status) << b.name;
  }
  EXPECT_EQ(w->findChild<QWidget*>("workbook"), nullptr);  // corona writes no sheet
  BlockTableModel& m = *w->model();
  // Fatal because the header of column 10, the last of the eleven, is read just below.
  ASSERT_EQ(m.columnCount(), 11);
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), " Название линии");
  EXPECT_EQ(m.headerData(10, Qt::Horizontal, Qt::DisplayRole).toString(), "Конструкция");
}

TEST_F(PkScreenTest, RowsTypedWithTheConstructionChosenAndFilledWeatherAreComputed) {
  auto w = open();
  BlockTableModel& m = *w->model();
  click(*w, "addRow");
  click(*w, "addRow");
  click(*w, "addRow");
  ASSERT_EQ(m.rowCount(), 3);
  // Record numbers are taken after the three rows are added; rows[0] to rows[2] match the screen
  // rows 0 to 2 used below.
  const auto rows = rowsOf("pk", 2);
  // A new row comes with defaults, 110 kV and construction 1. The field holds the number while the
  // screen shows the construction's text, "110ст".
  EXPECT_DOUBLE_EQ(pk().number(rows[0], "unom"), 110);
  EXPECT_DOUBLE_EQ(pk().number(rows[0], "konstr"), 1);
  EXPECT_EQ(m.data(m.index(0, 10), Qt::DisplayRole).toString(), "110ст");

  // Row 2: a 220 kV line of construction 7 chosen from the list.
  type(*w, 1, columnOf(def, "name"), "ВЛ 220");
  type(*w, 1, columnOf(def, "unom"), "220");
  type(*w, 1, columnOf(def, "sf"), "300");
  type(*w, 1, columnOf(def, "l"), "100");
  QComboBox* box = editorOf<QComboBox>(*w, 1, columnOf(def, "konstr"));
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 16);
  // The list counts from 0 and the field from 1, so index 6 must be stored as 7.
  box->setCurrentIndex(6);
  // Return commits the choice from the editor, and the pending events are then processed before
  // the table is read.
  QTest::keyClick(box, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(pk().number(rows[1], "konstr"), 7);
  EXPECT_EQ(m.data(m.index(1, 10), Qt::DisplayRole).toString(), "220ст");
  // Row 3 has no lines: skipped with its message.
  type(*w, 2, columnOf(def, "nl"), "0");

  // The three weather shares written into every row.
  auto* td = w->findChild<QLineEdit*>("fill_td");
  auto* ts = w->findChild<QLineEdit*>("fill_ts");
  auto* ti = w->findChild<QLineEdit*>("fill_ti");
  ASSERT_TRUE(td && ts && ti);
  td->setText("20");
  ts->setText("10");
  ti->setText("2");
  click(*w, "fillAll");
  for (std::size_t rec : rows) {
    EXPECT_DOUBLE_EQ(pk().number(rec, "td"), 20);
    EXPECT_DOUBLE_EQ(pk().number(rec, "ti"), 2);
  }
  EXPECT_EQ(m.data(m.index(0, columnOf(def, "ts")), Qt::DisplayRole).toString(), "10");  // shown as a person writes it

  // A value the field refuses changes no row.
  ui.calls.clear();
  // Only the first field is spoiled; the other two still hold 10 and 2. The refusal gives one
  // message for the whole fill, not one for each row.
  td->setText("abc");
  click(*w, "fillAll");
  EXPECT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_DOUBLE_EQ(pk().number(rows[0], "td"), 20);

  period(1, 2015);
  // Cleared so that the message about the refused fill is not counted with those of the
  // calculation.
  ui.calls.clear();
  click(*w, "calculate");
  EXPECT_EQ(s.errors().failures(), 0);
  // The row without lines is told once and passed over: no failure is recorded, the report still
  // appears and row 2 has its losses.
  ASSERT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_EQ(ui.calls[0].text, "Нулевое кол-во линий");
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_pk1");
  // The bounds lie 39.4 on either side of 131.2, about 30 percent: 131.2 - 39.4 = 91.8 and 131.2 +
  // 39.4 = 170.6.
  EXPECT_DOUBLE_EQ(pk().number(rows[1], "dw"), 131.2);
  EXPECT_DOUBLE_EQ(pk().number(rows[1], "dwmn"), 91.8);
  EXPECT_DOUBLE_EQ(pk().number(rows[1], "dwmx"), 170.6);
}

TEST_F(PkScreenTest, FillFieldsStartWithTheFirstRowAndTheSharesButtonOpensTheCoronaTable) {
  // The row must exist before the screen opens, because the fill fields take their starting values
  // from the first row. They show two decimals with a comma, so 5 reads "5,00".
  append("pk", {{"nom", 1.0}, {"td", 5.0}, {"ts", 6.0}, {"ti", 7.0}});
  auto w = open();
  EXPECT_EQ(w->findChild<QLineEdit*>("fill_td")->text(), "5,00");
  EXPECT_EQ(w->findChild<QLineEdit*>("fill_ti")->text(), "7,00");

  const DistributionTable* seen = nullptr;
  // Set before the click, because the shares screen has to be found and closed while the click is
  // still being handled; the result is checked right after it, with no further wait.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<DistributionScreen*>(top); d && d->isVisible()) {
        // The definition's address is taken before the screen closes and read afterwards, so it
        // must refer to a table definition that outlives the screen.
        seen = &d->table();
        d->reject();
      }
  });
  click(*w, "distribution");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->table, "popr_k");
}

}  // namespace
}  // namespace velt
