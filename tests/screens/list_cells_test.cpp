// The drop-down cells of every block as a user types into them: each item typed in full from
// the grid (the key that opens the editor included) and the cell left with Tab is the item
// stored, even where it is the beginning of another ("220ст" and "220ст/2ц"); a text that no
// item of a list cell matches is refused with the column's name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "blocks/block_fixture.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"
#include "screens/block_screen_driver.h"

namespace velt {
namespace {

using Kind = test::FakeUi::Kind;

class ListCellsTest : public test::BlockFixture {
 protected:
  // Key presses into whatever has the focus, starting from the grid's current cell, as the
  // keyboard sends them; then Tab out of the cell.
  static void typeIntoCell(BlockScreen& w, int row, int column, const QString& text) {
    w.grid()->setCurrentIndex(w.model()->index(row, column));
    w.grid()->setFocus();
    QApplication::processEvents();
    for (const QChar c : text) {
      QWidget* to = QApplication::focusWidget();
      ASSERT_NE(to, nullptr);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(to, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(to, &release);
      QApplication::processEvents();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
  }
};

TEST_F(ListCellsTest, EveryItemTypedInFullIsTheItemStored) {
  int checked = 0;
  for (const BlockDefinition* def : blockDefinitions()) {
    SCOPED_TRACE(def->name);
    auto w = test::openScreen(s, *def);
    const std::size_t rec = addBlockRow(s, *def);
    w->model()->reload();
    const int row = w->model()->rowOf(rec);
    ASSERT_GE(row, 0);
    // A row of the 10 kV group, so that the catalogue's types of that group are offered.
    if (table(def->name).hasField("priz")) table(def->name).set(rec, "priz", 2.0);
    for (int c = 0; c < w->model()->columnCount(); ++c) {
      const GridColumn& col = w->model()->column(c);
      if (col.control == Control::Text) continue;
      if (col.rowItems) table(def->name).set(rec, "priz", 2.0);
      const std::vector<std::string> items = col.rowItems ? col.rowItems(s, rec) : col.items;
      ASSERT_FALSE(items.empty()) << col.field;
      for (const std::string& item : items) {
        SCOPED_TRACE(col.field + " = " + item);
        // A new group empties the type: the group goes back before each type is typed.
        if (col.rowItems) table(def->name).set(rec, "priz", 2.0);
        ui.calls.clear();
        typeIntoCell(*w, row, c, QString::fromStdString(item));
        EXPECT_TRUE(ui.of(Kind::Tell).empty()) << ui.of(Kind::Tell).front().text;
        EXPECT_EQ(w->model()->displayText(row, c).toStdString(), item);
        ++checked;
      }
      if (col.control == Control::List) {
        const std::string before = w->model()->displayText(row, c).toStdString();
        ui.calls.clear();
        typeIntoCell(*w, row, c, QStringLiteral("Ж"));
        ASSERT_EQ(ui.of(Kind::Tell).size(), 1u) << col.field;
        EXPECT_EQ(ui.of(Kind::Tell)[0].text,
                  "«" + trimmedHeading(col.header) + "»: «Ж» нет в списке");
        EXPECT_EQ(w->model()->displayText(row, c).toStdString(), before);
        // The refused text stays in its cell for the user to mend; Escape gives the cell back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QApplication::processEvents();
      }
    }
    w->close();
  }
  EXPECT_GT(checked, 60);  // the lists of blocks 2 to 14 were all typed
}

TEST_F(ListCellsTest, ACoronaConstructionTypedIsTheOneStoredWhateverItsLetterCase) {
  const BlockDefinition& def = *findBlock(9);
  auto w = test::openScreen(s, def);
  const std::size_t rec = addBlockRow(s, def);
  w->model()->reload();
  const int row = w->model()->rowOf(rec);
  const int konstr = test::columnOf(def, "konstr");
  const struct {
    const char* typed;
    double stored;
  } cases[] = {{"220ст", 7}, {"220ст/2ц", 8}, {"110ст", 1}, {"500-3пр", 13}, {" 220СТ ", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    typeIntoCell(*w, row, konstr, QString::fromUtf8(c.typed));
    EXPECT_EQ(table("pk").number(rec, "konstr"), c.stored);
  }
}

TEST_F(ListCellsTest, AVoltageTypedWithoutItsUnitIsTheItemOfThatVoltage) {
  const BlockDefinition& def = *findBlock(8);
  auto w = test::openScreen(s, def);
  const std::size_t rec = addBlockRow(s, def);
  w->model()->reload();
  const int row = w->model()->rowOf(rec);
  const int column = test::columnOf(def, "priz");
  ASSERT_GE(column, 0);
  const struct {
    const char* typed;
    const char* shown;  // nullptr: refused
  } cases[] = {{"10", "10 кВ"}, {" 6 ", "6 кВ"}, {"110", "110 кВ"}, {"10 кв", "10 кВ"}, {"1", nullptr}, {"15", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ui.calls.clear();
    typeIntoCell(*w, row, column, QString::fromUtf8(c.typed));
    if (c.shown) {
      EXPECT_TRUE(ui.of(Kind::Tell).empty()) << ui.of(Kind::Tell).front().text;
      EXPECT_EQ(w->model()->displayText(row, column).toStdString(), c.shown);
    } else {
      ASSERT_EQ(ui.of(Kind::Tell).size(), 1u);
      EXPECT_EQ(ui.of(Kind::Tell)[0].text, "«Uном.ТСН»: «" + std::string(c.typed) + "» нет в списке");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      QApplication::processEvents();
    }
  }
}

}  // namespace
}  // namespace velt
