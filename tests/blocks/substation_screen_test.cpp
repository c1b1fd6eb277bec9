// The block screens of blocks 2, 3 and 6 with their real definitions and widgets on the offscreen
// platform: what the user sees, and block 2 from typing its rows through the calculation with
// its report and sheet to the archive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "blocks/substation/pbc.h"
#include "blocks/substation/pirm.h"
#include "blocks/substation/pit.h"
#include "blocks/substation/pshr.h"
#include "blocks/substation/ptr.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"

namespace velt {
namespace {

using test::FakeUi;
using Kind = FakeUi::Kind;

using test::click;
using test::columnOf;
using test::editorOf;
using test::type;

// Builds on the shared block fixture, whose session, recording user interface, data folder and
// table helpers the tests below use directly. The expectations rely on enterprise 2 and the period
// May 2015 already being set there.
class SubstationScreenTest : public test::BlockFixture {
 protected:
  // The caller owns the screen. As a local of the test body it is destroyed before the fixture's
  // session, to which it is bound.
  std::unique_ptr<BlockScreen> open(const BlockDefinition& def) { return test::openScreen(s, def); }
};

// One table of expectations drives the same checks over five block definitions, so a further block
// needs a new entry and no new code. The order of each entry's lists must follow the order of its
// drop-down columns on screen.
TEST_F(SubstationScreenTest, EachBlockShowsItsHeadingColumnsListsAndCaptions) {
  const struct {
    const BlockDefinition& def;
    const char* heading;
    std::vector<const char*> headers;
    int comboColumns;
    std::vector<std::vector<const char*>> lists;  // of the drop-down columns, in order
    const char* archive;
    const char* view;
    const char* replace;
    const char* nameField = "names";
  } blocks[] = {
      {pbcBlock(),
       "Потери электроэнергии в БСК и СТК",
       {"N п/п", "      Подстанция", "Тип КУ", "Мощность КУ, Мвар", "Т работы, час", "U отчет."},
       2,
       {{"БСК", "СТК"}, {"6-20", "35", "110", "220", "330", "500", "750"}},
       "Запись в архив ",
       "Просмотр архива ",
       "Заменить "},
      {pitBlock(),
       "Потери электроэнергии в ТТ, ТН, счетчиках 220-660 В,\n"
       "устройствах присоединения ВЧ-связи, ОПН, РВ, проводах и шинах ПС",
       {"№ п/п", "Наименование объекта", "Вид оборудования", "Число", "U ном.", "U отчет"},
       3,
       {{"ТТ", "ТН", "СОИ", "СОЭ", "СТИ", "СТЭ", "УПВЧ", "ОПН", "РВ", "СППС"},
        {"0.4", "  6", " 10", " 15", " 20", " 35", "110", "220", "330", "500", "750"},
        {"0.4", "6-20", "35", "110", "220", "330", "500", "750"}},
       "Запись в архив",
       "Просмотр архива ",
       "Заменить"},
      {pshrBlock(),
       "Потери электроэнергии в шунтирующих реакторах",
       {"№п/п", "Подстанция", "Число 3-ф групп", "Сумм.мощн.,МВА", "U ном., кВ", "Т раб, час",
        "U отчет"},
       2,
       {{"6-10(1ф)", "6-10(3ф)", "35", "110", "220", "330", "500"},
        {"6-20", "35", "110", "220", "330", "500", "750"}},
       "Запись в архив ",
       "Просмотр архива ",
       "Заменить"},
      {ptrBlock(),
       "Потери электроэнергии в токоограничивающих реакторах",
       {"№п/п", "Подстанция", "Тип реакт.", "U н.,кВ", "I ном, А", "dРн,кВт/ф", "Х, Ом", "Число",
        "Кз", "tg\"фи\"", "W, тыс.кВтч", "U отчет"},
       1,
       {{"6-20", "35", "110", "220", "330", "500", "750"}},
       "Запись в архив ",
       "Просмотр архива ",
       "Заменить? "},
      {pirmBlock(),
       "Потери электроэнергии в СК и генераторах в режиме СК",
       {"№п/п", "Подстанция", "Тип ИРМ", "Sн.,МВА", "Т раб, ч", "Ген.,тыс.квар.ч",
        "Потр.,тыс.кварч", "Qmax,Mвар", "U отчет"},
       2,
       {{"СК", "ТБТ", "ТВП", "ТТХ", "ГЗА", "ГТХ"}, {"6-20", "35", "110", "220", "330", "500", "750"}},
       "Запись в архив",
       "Просмотр архива",
       "Заменить",
       "tx"},
  };
  // The trace adds the block's table name to each failure, since every block runs through the same
  // lines.
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.def.name);
    // Compares addresses: the lookup by number must return the very definition object the entry
    // refers to, not an equal copy.
    EXPECT_EQ(findBlock(b.def.number), &b.def);
    // A record has to exist before the screen opens, because the drop-down checks below open
    // editors in grid row 0. The name goes into nameField because pirm keeps it in tx while the
    // other four use names.
    append(b.def.name, {{"nom", 2.0}, {b.nameField, std::string("ПС 1")}});
    auto w = open(b.def);
    // A heading may span two lines, as the one of pit does. The title joins them with a space,
    // while the label checked next keeps the line break.
    EXPECT_EQ(w->windowTitle(), "ВЕЛТ-ст — " + QString(b.heading).replace("\n", " ") + " — ПЭС №2");
    EXPECT_EQ(w->findChild<QLabel*>("heading")->text(), b.heading);
    EXPECT_EQ(w->findChild<QLabel*>("enterprise")->text(), "ПЭС №2");
    BlockTableModel& m = *w->model();
    // Fatal on purpose: the loop below indexes headers by column, and a model with more columns
    // than expected would read past the end of the vector.
    ASSERT_EQ(m.columnCount(), static_cast<int>(b.headers.size()));
    for (int c = 0; c < m.columnCount(); ++c)
      EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), b.headers[c]);

    // The drop-downs offer their lists and take a typed value too.
    std::size_t list = 0;
    // The counter list moves only on columns that are not plain text, so lists[list] belongs to
    // the nth drop-down and not to the nth column.
    for (int c = 0; c < m.columnCount(); ++c) {
      if (m.column(c).control == Control::Text) continue;
      // Stops the test before lists is indexed out of range when the screen has more drop-downs
      // than the entry describes.
      ASSERT_LT(list, b.lists.size());
      auto* box = editorOf<QComboBox>(*w, 0, c);
      ASSERT_NE(box, nullptr) << c;
      EXPECT_TRUE(box->isEditable()) << c;
      std::vector<std::string> items;
      for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
      EXPECT_EQ(items, std::vector<std::string>(b.lists[list].begin(), b.lists[list].end())) << c;
      // Closes the editor without committing, so that looking at a list leaves the record alone;
      // pending events are then handled before the next column's editor opens.
      emit w->grid()->itemDelegate()->closeEditor(box, QAbstractItemDelegate::RevertModelCache);
      QApplication::processEvents();
      ++list;
    }
    // Catches the opposite case, a screen with fewer drop-downs than expected, which the check
    // inside the loop cannot notice.
    EXPECT_EQ(static_cast<int>(list), b.comboColumns);

    EXPECT_EQ(test::caption(w->findChild<QPushButton*>("writeArchive")), b.archive);
    EXPECT_EQ(test::caption(w->findChild<QPushButton*>("viewArchive")), b.view);
    EXPECT_EQ(test::caption(w->findChild<QPushButton*>("replace")), b.replace);
    auto* workbook = w->findChild<QCheckBox*>("workbook");
    ASSERT_NE(workbook, nullptr);
    EXPECT_EQ(workbook->text(), "Запись расчета в файл \"Velt-sostav_мес.год .xls\"");

    click(*w, "addRow");
    // The new row is the last one in the grid. recordAt turns the grid row into a record number of
    // the table, which is what the table calls below take.
    const std::size_t added = *m.recordAt(m.rowCount() - 1);
    // A new record starts with 110 as its level, the current enterprise as its number and a blank
    // name; the blank shows that nothing was carried over from the row "ПС 1" above it.
    EXPECT_EQ(table(b.def.name).text(added, "unom2"), "110");
    EXPECT_EQ(table(b.def.name).number(added, "nom"), 2);
    EXPECT_EQ(table(b.def.name).text(added, b.nameField), "");
  }
}

// Follows one set of rows through every stage in the order a user would: typing, calculation with
// report and workbook, then the archive. Each stage uses what the previous one left, so the steps
// cannot be reordered.
TEST_F(SubstationScreenTest, BanksTypedIntoTheGridAreComputedReportedWrittenToTheSheetAndArchived) {
  const BlockDefinition& def = pbcBlock();
  auto w = open(def);
  BlockTableModel& m = *w->model();
  const struct {
    const char *names, *tip, *sn, *t, *unom2;
  } typed[] = {
      {"ПС Южная", "БСК", "10", "744", "110"},
      {"ПС Северная", "СТК", "5", "500", "110"},
      {"ПС Заречная", "СТК", "250,5", "600", "500"},
  };
  for (const auto& r : typed) {
    click(*w, "addRow");
    // Taken anew after each addRow, so the values go into the row just added.
    const int row = m.rowCount() - 1;
    type(*w, row, columnOf(def, "names"), QString::fromUtf8(r.names));
    type(*w, row, columnOf(def, "tip"), QString::fromUtf8(r.tip));
    type(*w, row, columnOf(def, "sn"), QString::fromUtf8(r.sn));
    type(*w, row, columnOf(def, "t"), QString::fromUtf8(r.t));
    type(*w, row, columnOf(def, "unom2"), QString::fromUtf8(r.unom2));
  }
  ASSERT_EQ(m.rowCount(), 3);
  const auto rows = rowsOf("pbc", 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(table("pbc").text(rows[2], "tip"), "СТК");
  // Typed as "250,5": the decimal comma is accepted and the number stored with its fraction.
  EXPECT_DOUBLE_EQ(table("pbc").number(rows[2], "sn"), 250.5);
  EXPECT_EQ(table("pbc").text(rows[2], "unom2"), "500");
  EXPECT_EQ(ui.count(Kind::Tell), 0u);

  // Must be ticked before the calculation, because the workbook read back below is written during
  // that click.
  w->findChild<QCheckBox*>("workbook")->setChecked(true);
  click(*w, "calculate");
  EXPECT_EQ(s.errors().failures(), 0);
  EXPECT_EQ(s.state().chk5, 1);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_bc");
  // The report groups thousands with a no-break space, so 1010.02 appears as 1, this character,
  // then 010,02. An ordinary space in the expected text would not match.
  const std::string g = "\u00a0";
  const auto html = test::htmlTableRows(ui.reports[0].html);
  // Searches for the whole row with its cells joined by "|", so a right value in a wrong column
  // fails too. The last three cells are the lower bound, the loss and the upper bound: 901.80 less
  // and plus 12 % gives 793.58 and 1010.02.
  EXPECT_NE(std::find(html.begin(), html.end(), "3|ПС Заречная|СТК|250,50|600,00|500|793,58|901,80|1" + g + "010,02"),
            html.end())
      << ui.reports[0].html;
  EXPECT_EQ(m.data(m.index(2, columnOf(def, "npp")), Qt::DisplayRole).toString(), "3");

  // Sheet 3 of the period workbook, read back by xlrd: the rows, the total and the levels.
  const auto book = dir / "Velt-sostav_5.2015.xls";
  ASSERT_TRUE(std::filesystem::exists(book));
  const test::XlsCells c = test::readWorkbook(book);
  const auto v = [&](int row, int col) { return test::xlsValue(c, 3, row, col); };
  const std::vector<std::vector<std::string>> lines = {
      {"number 1", "text ' ПС Южная'", "text 'БСК'", "number 10", "number 744", "text '110 кВ'",
       "number 19.64", "number 22.32", "number 25"},
      {"number 2", "text ' ПС Северная'", "text 'СТК'", "number 5", "number 500", "text '110 кВ'",
       "number 13.2", "number 15", "number 16.8"},
      {"number 3", "text ' ПС Заречная'", "text 'СТК'", "number 250.5", "number 600", "text '500 кВ'",
       "number 793.58", "number 901.8", "number 1010.02"},
  };
  // The rows start at sheet row 6, so the three banks fill rows 6 to 8 and the total lands in row
  // 9.
  test::expectSheetRows(c, 3, 6, lines);
  EXPECT_EQ(v(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(v(3, 3), "text 'май'");
  // Heavier separators left of A, B and G, right of I, and under the last row.
  for (int row = 6; row <= 8; ++row) {
    // The last argument picks the edge: 3 is the left one, 4 the right one and 6 the bottom one.
    // The result is the line style as text, "2" for the heavier separator.
    EXPECT_EQ(test::xlsEdge(c, 3, row, 1, 3), "2");
    EXPECT_EQ(test::xlsEdge(c, 3, row, 2, 3), "2");
    EXPECT_EQ(test::xlsEdge(c, 3, row, 7, 3), "2");
    EXPECT_EQ(test::xlsEdge(c, 3, row, 9, 4), "2");
    // An inner column for contrast: its left edge keeps the ordinary line, so the heavier style is
    // not simply applied everywhere.
    EXPECT_EQ(test::xlsEdge(c, 3, row, 4, 3), "1");
  }
  EXPECT_EQ(test::xlsEdge(c, 3, 8, 5, 6), "2");
  // S = 22.32 + 15 + 901.8 = 939.12; the 500-750 kV line is the third row alone.
  EXPECT_EQ(v(9, 2), "text 'Итого'");
  EXPECT_EQ(test::xlsBold(c, 3, 9, 2), "1");
  EXPECT_EQ(v(9, 8), "number 939.12");
  // The bounds of the total are narrower than the sums of the row bounds. The half-widths 2.68,
  // 1.8 and 108.22 combine as the root of their squares, 108.27, giving 939.12 - 108.27 = 830.85
  // and, below, 1047.39.
  EXPECT_EQ(v(9, 7), "number 830.85");
  EXPECT_EQ(v(9, 9), "number 1047.39");
  EXPECT_EQ(v(10, 1), "text 'В том числе потери, отнесенные к уровню:'");
  const char* labels[] = {"6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ", "500-750 кВ"};
  // The five levels take rows 10 to 14, so 110 kV is row 12 and 500-750 kV is row 14 in the checks
  // that follow.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v(10 + i, 6), std::string("text '") + labels[i] + "'");
  // Both 110 kV banks fall here: 22.32 + 15 = 37.32, with a half-width of 3.23 from the root of
  // 2.68 and 1.8 squared.
  EXPECT_EQ(v(12, 7), "number 34.09");
  EXPECT_EQ(v(12, 8), "number 37.32");
  EXPECT_EQ(v(12, 9), "number 40.55");
  EXPECT_EQ(v(14, 7), "number 793.58");
  EXPECT_EQ(v(14, 8), "number 901.8");
  EXPECT_EQ(v(14, 9), "number 1010.02");
  // A level without any bank shows a numeric zero, not an empty cell.
  EXPECT_EQ(v(10, 8), "number 0");

  click(*w, "writeArchive");
  EXPECT_EQ(ui.count(Kind::Tell), 0u);
  store::Table& arx = table("arx_pbc");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 3u);
  for (std::size_t rec : archived) {
    EXPECT_EQ(arx.number(rec, "nmec"), 5);
    EXPECT_EQ(arx.number(rec, "ngod"), 2015);
  }
  EXPECT_EQ(arx.text(archived[2], "names"), "ПС Заречная");
  store::Table& sum = table("arx_sum");
  // Three detail records are archived, but the whole calculation adds a single summary record.
  ASSERT_EQ(sum.count(), 1u);
  // The month is padded to two characters, hence the leading blank before 5.
  EXPECT_EQ(sum.text(0, "mes_god"), " 5/2015");
  EXPECT_EQ(sum.number(0, "nomz"), 2);
  EXPECT_EQ(sum.number(0, "nom"), 2);
  // A sum of fractions in floating point, so it is compared with a tolerance.
  EXPECT_NEAR(sum.number(0, "sr"), 939.12, 1e-9);
  // The summary also adds up the capacities: 10 + 5 + 250.5.
  EXPECT_DOUBLE_EQ(sum.number(0, "sn"), 265.5);
  EXPECT_DOUBLE_EQ(sum.number(0, "u500"), 901.8);
}

// Covers values whose typed form differs from the form the program keeps or shows: a voltage typed
// without the list's padding, and the older unit code ПС.
TEST_F(SubstationScreenTest, UnitsTypedIntoTheGridKeepTheListsFormsAndAreComputedWithTheirSheet) {
  const BlockDefinition& def = pitBlock();
  auto w = open(def);
  BlockTableModel& m = *w->model();
  const struct {
    const char *names, *tip, *k, *unom, *unom2;
    const char *unomStored;
  } typed[] = {
      {"ПС Южная", "ТТ", "40", "0.4", "0.4", "0.4"},
      {"ПС Южная", "ПС", "3", "220", "220", "220"},
      {"ПС Лесная", "ТН", "3", "6", "6-20", "  6"},  // typed without its blanks
      {"ПС Лесная", "ОПН", "12", " 35", "35", " 35"},
  };
  for (const auto& r : typed) {
    click(*w, "addRow");
    const int row = m.rowCount() - 1;
    type(*w, row, columnOf(def, "names"), QString::fromUtf8(r.names));
    type(*w, row, columnOf(def, "tip"), QString::fromUtf8(r.tip));
    type(*w, row, columnOf(def, "k"), QString::fromUtf8(r.k));
    type(*w, row, columnOf(def, "unom"), QString::fromUtf8(r.unom));
    type(*w, row, columnOf(def, "unom2"), QString::fromUtf8(r.unom2));
  }
  EXPECT_EQ(ui.count(Kind::Tell), 0u);
  const auto rows = rowsOf("pit", 2);
  ASSERT_EQ(rows.size(), 4u);
  // "6" must be stored as "  6", the padded form of the list entry, while values typed in list
  // form, such as " 35", stay as they are.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(table("pit").text(rows[i], "unom"), typed[i].unomStored) << i;
  // The drop-down opens on the stored item.
  auto* box = editorOf<QComboBox>(*w, 2, columnOf(def, "unom"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->currentText(), "  6");
  // The text alone would not prove a match, since an editable box can show text that is in no
  // list. Index 1 is the entry after "0.4".
  EXPECT_EQ(box->currentIndex(), 1);
  emit w->grid()->itemDelegate()->closeEditor(box, QAbstractItemDelegate::RevertModelCache);
  QApplication::processEvents();

  w->findChild<QCheckBox*>("workbook")->setChecked(true);
  click(*w, "calculate");
  EXPECT_EQ(s.errors().failures(), 0);
  EXPECT_EQ(s.state().chk8, 1);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_pit");
  // The older code reads in its current form in the grid.
  EXPECT_EQ(m.data(m.index(1, columnOf(def, "tip")), Qt::DisplayRole).toString(), "СППС");
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  // Units start at sheet row 6, so row 7 is the second one, typed as ПС and written under its
  // current code.
  EXPECT_EQ(test::xlsValue(c, 7, 7, 3), "text 'СППС'");
  // The padding belongs to the table and the list only; the sheet gets the bare "6".
  EXPECT_EQ(test::xlsValue(c, 7, 8, 5), "text '6'");
  EXPECT_EQ(test::xlsValue(c, 7, 10, 2), "text 'Итого в ТТ'");
  // The level label uses a decimal comma, although the table and the drop-down hold "0.4" with a
  // point.
  EXPECT_EQ(test::xlsValue(c, 7, 11, 6), "text '0,4 кВ'");
  EXPECT_EQ(test::xlsValue(c, 7, 11, 8), "number 0.17");
  EXPECT_EQ(test::xlsValue(c, 7, 59, 2), "text 'Суммарные потери'");
}

}  // namespace
}  // namespace velt

namespace velt {
namespace {

// Block 7 shows the generated energy with the picture 99999.99: two decimals in the cell, while
// the table and the cell's editor keep every decimal typed, so confirming the cell cuts nothing.
TEST_F(SubstationScreenTest, GeneratedEnergyShowsTwoDecimalsAndKeepsTheRest) {
  const BlockDefinition& def = pirmBlock();
  auto w = open(def);
  BlockTableModel& m = *w->model();
  click(*w, "addRow");
  const int col = test::columnOf(def, "wqg");
  // Four decimals are typed, more than the cell displays, so any rounding on the way into the
  // table would show in the checks below.
  type(*w, 0, col, QStringLiteral("1234,5678"));
  type(*w, 0, test::columnOf(def, "wqp"), QStringLiteral("12,3456"));
  const std::size_t rec = *m.recordAt(0);
  EXPECT_DOUBLE_EQ(table("pirm").number(rec, "wqg"), 1234.5678);
  EXPECT_EQ(m.data(m.index(0, col), Qt::DisplayRole).toString(), "1234,57");
  // The edit role feeds the cell's editor. If it returned the rounded 1234,57, opening and
  // confirming the cell would overwrite the stored 1234.5678.
  EXPECT_EQ(m.data(m.index(0, col), Qt::EditRole).toString(), "1234,5678");
  // The neighbouring energy column has no such picture and shows all four decimals, so the
  // rounding is a property of the column, not of numbers in general.
  EXPECT_EQ(m.data(m.index(0, test::columnOf(def, "wqp")), Qt::DisplayRole).toString(), "12,3456");
  EXPECT_EQ(ui.count(FakeUi::Kind::Tell), 0u);
}

}  // namespace
}  // namespace velt
