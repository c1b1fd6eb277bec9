// The screens of blocks 10, 11 and 14 with their real definitions and widgets on the offscreen
// platform: headings, columns, lists and captions; the outage warning that keeps the typed
// value; "Вставить во все строки"; the note and the marked columns of the ice-melting screen;
// leakage rows typed into the grid and computed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "blocks/block_common.h"
#include "blocks/lines/pg.h"
#include "blocks/lines/ptukl.h"
#include "blocks/lines/ptuvl.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"

namespace velt {
namespace {

using test::FakeUi;
using Kind = FakeUi::Kind;

using test::click;
using test::columnOf;
using test::type;

// Enterprise 2 is already selected by BlockFixture, so the rows a test appends with nom 2 are the
// ones its screen shows. The caller owns the screen that open() returns.
class LinesScreenTest : public test::BlockFixture {
 protected:
  std::unique_ptr<BlockScreen> open(const BlockDefinition& def) { return test::openScreen(s, def); }
};

TEST_F(LinesScreenTest, EachBlockShowsItsHeadingColumnsListsAndCaptions) {
  const std::vector<const char*> levels{"6-20", "35", "110", "220", "330", "500", "750"};
  const struct {
    const BlockDefinition& def;
    const char* heading;
    std::vector<const char*> headers;
    std::vector<std::vector<const char*>> lists;  // of the drop-down columns, in order
    std::vector<int> marked;                      // columns with red headings
    const char *archive, *view, *replace;
    bool fillAll;
    const char* note;
    const char* distribution;  // the button to the block's monthly shares
  } blocks[] = {
      {ptuvlBlock(),
       "Потери электроэнергии от токов утечки по изоляторам ВЛ",
       {"№ п/п", "Наименование объекта", "U ном, кВ", "Длина линий, км", "Влажн. осадки", "Туман",
        "Откл. дней"},
       {{"6", "10", "15", "20", "35", "60", "110", "154", "220", "330", "500", "750"}},
       {},
       "Запись в архив ", "Просмотр архива", "Заменить ", true, nullptr,
       "Расределение по месяцам годовых значений"},
      {ptuklBlock(),
       "Потери электроэнергии в изоляции КЛ",
       {"№п/п", " Наименование объекта", "Uном, кВ", "Сечение,мм2", "Сумм. длина,км", "Откл. дней "},
       {{"6", "10", "20", "35", "110", "220"},
        {"10", "16", "25", "35", "50", "70", "95", "120", "150", "185", "240", "300", "400", "500",
         "625", "800"}},
       {},
       "Запись в архив", "Просмотр архива", "Заменить", false, nullptr, nullptr},
      {pgBlock(),
       "Расход электроэнергии на плавку гололеда",
       {"№ п/п", " Наименование ", "Число пров. и сечение", " Длина линий,км", "Стенка,мм ", " Uном ",
        " W, тыс.кВтч"},
       {{"4x600", "8x300", "3x500", "5x240", "3x400", "2x400", "2x300", "1x330", "1x300", "1x240",
         "1x185", "1x150", "1x120", "1x95", "1x70", "1x50", "1x35"},
        {"5", "10", "15", "20", "25", "30", "35", "более 35"},
        levels},
       {2, 3, 4},
       "Запись в архив ", "Просмотр архива", "Заменить ", false,
       "При задании расхода W, тыс.кВтч\nпараметры, выделенные  красным,\nмогут не задаваться ",
       "Расределение по месяцам годовых значений"},
  };
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.def.name);
    EXPECT_EQ(findBlock(b.def.number), &b.def);
    append(b.def.name, {{"nom", 2.0}, {"names", std::string("Линия 1")}});
    auto w = open(b.def);
    EXPECT_EQ(w->windowTitle(), QString("ВЕЛТ-ст — ") + b.heading + " — ПЭС №2");
    EXPECT_EQ(w->findChild<QLabel*>("heading")->text(), b.heading);
    EXPECT_EQ(w->findChild<QLabel*>("enterprise")->text(), "ПЭС №2");
    BlockTableModel& m = *w->model();
    ASSERT_EQ(m.columnCount(), static_cast<int>(b.headers.size()));
    std::vector<int> marked;
    for (int c = 0; c < m.columnCount(); ++c) {
      EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), b.headers[c]);
      const QVariant colour = m.headerData(c, Qt::Horizontal, Qt::ForegroundRole);
      if (colour.isValid() && colour.value<QBrush>().color() == Qt::red) marked.push_back(c);
    }
    EXPECT_EQ(marked, b.marked);

    std::size_t list = 0;
    for (int c = 0; c < m.columnCount(); ++c) {
      if (m.column(c).control == Control::Text) continue;
      ASSERT_LT(list, b.lists.size());
      EXPECT_TRUE(m.column(c).control == Control::Combo) << c;  // a typed value is taken too
      EXPECT_EQ(test::listOf(*w, 0, c),
                std::vector<std::string>(b.lists[list].begin(), b.lists[list].end()))
          << c;
      ++list;
    }
    EXPECT_EQ(list, b.lists.size());

    EXPECT_EQ(test::caption(w->findChild<QPushButton*>("writeArchive")), b.archive);
    EXPECT_EQ(test::caption(w->findChild<QPushButton*>("viewArchive")), b.view);
    EXPECT_EQ(test::caption(w->findChild<QPushButton*>("replace")), b.replace);
    auto* workbook = w->findChild<QCheckBox*>("workbook");
    ASSERT_NE(workbook, nullptr);
    EXPECT_FALSE(workbook->isChecked());
    EXPECT_EQ(w->findChild<QPushButton*>("fillAll") != nullptr, b.fillAll);
    auto* shares = w->findChild<QPushButton*>("distribution");
    EXPECT_EQ(shares != nullptr, b.distribution != nullptr);
    if (shares && b.distribution) {
      EXPECT_EQ(test::caption(shares), b.distribution);
    }
    auto* note = w->findChild<QLabel*>("note");
    EXPECT_EQ(note != nullptr, b.note != nullptr);
    if (note && b.note) {
      EXPECT_EQ(note->text(), b.note);
    }
  }
}

// The session's month is May, so 31 days still fit and pass in silence, while 40 days bring up one
// message.
TEST_F(LinesScreenTest, OutageDaysOverTheMonthAreWarnedAboutAndKept) {
  for (const BlockDefinition* def : {&ptuvlBlock(), &ptuklBlock()}) {
    SCOPED_TRACE(def->name);
    append(def->name, {{"nom", 2.0}});
    auto w = open(*def);
    const int otkl = columnOf(*def, "otkl");
    // Drops whatever was recorded so far, so the counts below cover the typing alone.
    ui.calls.clear();
    type(*w, 0, otkl, "31");
    EXPECT_EQ(ui.count(Kind::Tell), 0u);
    type(*w, 0, otkl, "40");
    ASSERT_EQ(ui.count(Kind::Tell), 1u);
    EXPECT_EQ(ui.calls.back().text, std::string(kOutageWarning));
    EXPECT_EQ(ui.calls.back().title, "Предупреждение");
    // The typed 40 reaches the table all the same: the check warns but does not put the former
    // value back.
    EXPECT_DOUBLE_EQ(table(def->name).number(rowsOf(def->name, 2)[0], "otkl"), 40);
  }
}

TEST_F(LinesScreenTest, LeakageRowsTypedWithTheWeatherInsertedIntoAllRowsAndComputed) {
  const BlockDefinition& def = ptuvlBlock();
  append("ptuvl", {{"nom", 2.0}, {"names", std::string("ВЛ 1")}, {"unom", std::string("10")},
                   {"k", 100.0}, {"td", 3.0}, {"ts", 4.0}});
  auto w = open(def);
  auto* td = w->findChild<QLineEdit*>("fill_td");
  auto* ts = w->findChild<QLineEdit*>("fill_ts");
  ASSERT_NE(td, nullptr);
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(td->text(), "3,0");  // the first row's shares
  EXPECT_EQ(ts->text(), "4,0");

  BlockTableModel& m = *w->model();
  click(*w, "addRow");
  ASSERT_EQ(m.rowCount(), 2);
  type(*w, 1, columnOf(def, "names"), "ВЛ 60 кВ");
  type(*w, 1, columnOf(def, "unom"), "60");
  type(*w, 1, columnOf(def, "k"), "25,5");
  const auto rows = rowsOf("ptuvl", 2);
  EXPECT_EQ(table("ptuvl").text(rows[1], "unom"), "60");
  EXPECT_EQ(table("ptuvl").number(rows[1], "td"), 0);  // a new row starts without weather

  td->setText("10");
  ts->setText("5");
  click(*w, "fillAll");
  for (std::size_t rec : rows) {
    EXPECT_DOUBLE_EQ(table("ptuvl").number(rec, "td"), 10);
    EXPECT_DOUBLE_EQ(table("ptuvl").number(rec, "ts"), 5);
  }
  EXPECT_EQ(m.data(m.index(1, columnOf(def, "td")), Qt::DisplayRole).toString(), "10");  // shown as a person writes it

  // A share the field cannot hold is refused with its message; no row changes.
  ui.calls.clear();
  ts->setText("пять");
  click(*w, "fillAll");
  EXPECT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_DOUBLE_EQ(table("ptuvl").number(rows[1], "ts"), 5);

  ui.calls.clear();
  click(*w, "calculate");
  EXPECT_EQ(s.errors().failures(), 0);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_ptuvl");
  EXPECT_NEAR(table("ptuvl").number(rows[0], "dw"), 3.162, 5e-5);
  EXPECT_EQ(table("ptuvl").number(rows[1], "tip"), 4);
}

}  // namespace
}  // namespace velt
