// The transformer catalogue: the starter set of a fresh installation, the screen's order, the
// lookup the blocks use, the screen's buttons and the menu item that opens it.
#include "blocks/auxiliaries/kat_tran.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "desktop/blocks/kat_tran_window.h"
#include "session_fixture.h"
#include "store/catalogue.h"

namespace velt {
namespace {

class KatTranTest : public test::SessionFixture {
 protected:
  store::Table& kat() { return table("kat_tran"); }
  void clearCatalogue() {
    for (std::size_t rec : kat().select()) kat().markDeleted(rec);
  }
  std::size_t type(const std::string& name, double power, int priz, double px = 1, double r = 2) {
    return append("kat_tran", {{"name", name}, {"s_tr", power}, {"px", px}, {"r_t", r},
                               {"priz", double(priz)}, {"u", store::kGroupVoltage[priz - 1]}});
  }
  std::vector<std::string> namesOf(const std::vector<std::size_t>& recs) {
    std::vector<std::string> out;
    for (std::size_t r : recs) out.push_back(kat().text(r, "name"));
    return out;
  }
  // The catalogue as the menu opens it, shown and active.
  static CatalogueWindow* openCatalogue(MainWindow& window) {
    window.catalogueAction()->trigger();
    auto* screen = qobject_cast<CatalogueWindow*>(window.catalogueWindow());
    if (screen) {
      screen->show();
      screen->activateWindow();
      QApplication::processEvents();
    }
    return screen;
  }
};

TEST_F(KatTranTest, AFreshCatalogueHoldsTheStarterTypesOfEveryGroup) {
  for (int g = 1; g <= 5; ++g) EXPECT_FALSE(catalogueRows(kat(), g).empty()) << g;
  // ТМ-100/10: Pк 1.97 kW at 10 kV and 100 kV·A gives R = 1.97 × 10² / 100² × 1000 = 19.7 Ω.
  const auto t = findTransformer(kat(), "ТМ-100/10", 2);
  // The optional is dereferenced in the lines below, so a missing type has to end the test here.
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->s_tr, 100);
  EXPECT_DOUBLE_EQ(t->px, 0.33);
  EXPECT_DOUBLE_EQ(t->r_t, 19.7);
  EXPECT_DOUBLE_EQ(t->u, 10);
  EXPECT_DOUBLE_EQ(kat().number(t->rec, "x_t"), 45);  // uк 4.5 % × 10² / 100 × 10
  EXPECT_DOUBLE_EQ(kat().number(t->rec, "qx"), 2.6);  // Iх 2.6 % of 100 kV·A
  // Every starter row carries its group's voltage.
  for (std::size_t rec : kat().select())
    EXPECT_EQ(kat().number(rec, "u"), store::kGroupVoltage[int(kat().number(rec, "priz")) - 1]);
}

TEST_F(KatTranTest, TheStarterSetGoesOnlyIntoACatalogueBeingCreated) {
  clearCatalogue();
  type("Свой", 40, 1);
  // Removes the marked starter rows for good, so the restart meets an existing table with a single
  // record and must not fill it up again.
  kat().pack();
  s.cleanup();
  ASSERT_EQ(s.startup(), StartResult::Ready);
  EXPECT_EQ(namesOf(kat().select()), std::vector<std::string>{"Свой"});
}

TEST_F(KatTranTest, TheScreenOrdersAGroupByPowerRoundedTiesInTableOrder) {
  clearCatalogue();
  type("Б", 160, 1);
  type("А", 63.4, 1);
  type("Чужой", 10, 2);
  type("В", 63.2, 1);  // rounds to 63 as А does: stays after it
  type("Г", 25, 1);
  type("Д", 62.6, 1);  // rounds to 63 too
  // The rounded powers are 25 for Г, 63 for А, В and Д, and 160 for Б. The three equal ones keep
  // the order in which they were appended; sorting the raw values would give Д, В, А instead.
  EXPECT_EQ(namesOf(catalogueRows(kat(), 1)), (std::vector<std::string>{"Г", "А", "В", "Д", "Б"}));
  EXPECT_EQ(namesOf(catalogueRows(kat(), 2)), std::vector<std::string>{"Чужой"});
  // The blocks' lists keep table order, each name once.
  type("Б", 250, 1);
  // The second Б adds no entry, and the name keeps the place of its first row.
  EXPECT_EQ(catalogueNames(kat(), 1), (std::vector<std::string>{"Б", "А", "В", "Г", "Д"}));
}

TEST_F(KatTranTest, TheLookupTakesTheFirstOfTheGroupByTrimmedName) {
  clearCatalogue();
  type("ТМ-40", 40, 2, 0.5);
  const std::size_t first = type("ТМ-63", 63, 1, 0.24);
  type("ТМ-63", 63, 1, 0.99);  // the same name again in the group: not used
  EXPECT_EQ(findTransformer(kat(), "  ТМ-63 ", 1)->rec, first);
  EXPECT_DOUBLE_EQ(findTransformer(kat(), "ТМ-63", 1)->px, 0.24);
  EXPECT_FALSE(findTransformer(kat(), "ТМ-40", 1));  // only in group 2
  EXPECT_TRUE(findTransformer(kat(), "ТМ-40", 2));
  EXPECT_FALSE(findTransformer(kat(), "ТМ-6", 1));  // no partial match
  kat().markDeleted(first);
  // With the first ТМ-63 deleted, the lookup passes over it and reaches the duplicate with 0.99.
  EXPECT_DOUBLE_EQ(findTransformer(kat(), "ТМ-63", 1)->px, 0.99);
}

TEST_F(KatTranTest, AddCopyAndDelete) {
  clearCatalogue();
  const std::size_t added = addCatalogueRow(s, 4);
  EXPECT_EQ(kat().number(added, "priz"), 4);
  // No voltage is passed in: the 35 follows from group 4.
  EXPECT_EQ(kat().number(added, "u"), 35);
  EXPECT_EQ(catalogueRows(kat(), 4), std::vector<std::size_t>{added});
  EXPECT_TRUE(catalogueRows(kat(), 1).empty());

  const std::size_t src = type("ТМ-160", 160, 2, 0.51, 10.35);
  const std::size_t copy = copyCatalogueRow(s, src);
  // describe() turns a value into a comparable form, so text and number fields can share one loop.
  for (const char* f : {"name", "s_tr", "px", "r_t", "priz", "u"})
    EXPECT_EQ(store::describe(kat().value(copy, f)), store::describe(kat().value(src, f))) << f;

  // The answers are used in order: Cancel must leave the row in place, Ok must delete it. Two
  // recorded calls then show that each attempt asked once.
  ui.answers = {Answer::Cancel, Answer::Ok};
  EXPECT_FALSE(deleteCatalogueRow(s, src));
  EXPECT_FALSE(kat().isDeleted(src));
  EXPECT_TRUE(deleteCatalogueRow(s, src));
  EXPECT_TRUE(kat().isDeleted(src));
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[0].text, "Удалить запись?");
  EXPECT_EQ(ui.calls[0].title, "Предупреждение");
  EXPECT_EQ(ui.calls[0].def, Answer::Cancel);
}

TEST_F(KatTranTest, TheScreenFromTheMenu) {
  MainWindow window(s, {});
  QAction* item = window.catalogueAction();
  ASSERT_TRUE(item->isEnabled());
  EXPECT_EQ(QString(item->text()).remove(QLatin1Char('&')), QStringLiteral("Трансформаторы 6-35 кВ"));
  item->trigger();
  auto* screen = qobject_cast<CatalogueWindow*>(window.catalogueWindow());
  ASSERT_TRUE(screen);
  EXPECT_FALSE(item->isEnabled());  // greyed while the screen is open
  EXPECT_EQ(screen->windowTitle(), QStringLiteral("Параметры трансформаторов 6 -110 кВ"));
  EXPECT_TRUE(screen->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(screen->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(screen->isModal());
  EXPECT_EQ(screen->groupList()->currentText(), QStringLiteral("6кВ"));
  EXPECT_EQ(screen->model()->rowCount(), int(catalogueRows(kat(), 1).size()));

  // "Добавить" in group 2 gives a blank type of that group.
  screen->groupList()->setCurrentIndex(1);
  emit screen->groupList()->activated(1);
  const int before = screen->model()->rowCount();
  screen->findChild<QPushButton*>("add")->click();
  EXPECT_EQ(screen->model()->rowCount(), before + 1);
  const auto added = screen->model()->recordAt(screen->grid()->currentIndex().row());
  ASSERT_TRUE(added);
  EXPECT_EQ(kat().number(*added, "priz"), 2);
  EXPECT_EQ(kat().number(*added, "u"), 10);
  // A typed name is stored at once.
  ASSERT_TRUE(screen->model()->setData(screen->model()->index(screen->model()->rowOf(*added), 0),
                                       QStringLiteral("ТСЗ-40"), Qt::EditRole));
  EXPECT_EQ(kat().text(*added, "name"), "ТСЗ-40");

  // Back to the screen from another window: group 1 again, whatever was chosen last.
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(screen, &deactivate);
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(screen, &activate);
  EXPECT_EQ(screen->groupList()->currentText(), QStringLiteral("6кВ"));
  EXPECT_EQ(screen->model()->group(), 1);
  EXPECT_EQ(screen->model()->rowCount(), int(catalogueRows(kat(), 1).size()));

  screen->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();  // open again: group 1 once more
  screen = qobject_cast<CatalogueWindow*>(window.catalogueWindow());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->groupList()->currentText(), QStringLiteral("6кВ"));
  EXPECT_EQ(screen->model()->group(), 1);
  screen->close();
}

TEST_F(KatTranTest, TheScreenWorksFromTheKeyboard) {
  MainWindow window(s, {});
  CatalogueWindow* screen = openCatalogue(window);
  ASSERT_TRUE(screen);
  // A new row starts in "Марка", whichever column was current.
  screen->grid()->setCurrentIndex(screen->model()->index(0, 5));
  screen->findChild<QPushButton*>("add")->click();
  EXPECT_EQ(screen->grid()->currentIndex().column(), 0);
  // Tab and Ctrl+Tab leave the grid for the buttons, Shift+Tab comes back.
  for (const auto mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    screen->grid()->setFocus();
    QTest::keyClick(screen->grid(), Qt::Key_Tab, mods);
    EXPECT_NE(QApplication::focusWidget(), screen->grid()) << int(mods);
  }
  // Numbers with a decimal comma; a refusal in the words of the column.
  ASSERT_TRUE(screen->model()->setData(screen->model()->index(screen->grid()->currentIndex().row(), 2),
                                       QStringLiteral("1,5"), Qt::EditRole));
  EXPECT_EQ(screen->model()->data(screen->model()->index(screen->grid()->currentIndex().row(), 2), Qt::DisplayRole)
                .toString()
                .contains(QLatin1Char(',')),
            true);
  ui.calls.clear();
  EXPECT_FALSE(screen->model()->setData(screen->model()->index(screen->grid()->currentIndex().row(), 1),
                                        QStringLiteral("сто"), Qt::EditRole));
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "«Мощность»: «сто» не число");
  // The buttons carry shortcut letters, and Escape closes the screen.
  for (const char* name : {"add", "copy", "delete", "close"})
    EXPECT_FALSE(QKeySequence::mnemonic(screen->findChild<QPushButton*>(name)->text()).isEmpty()) << name;
  QTest::keyClick(screen->findChild<QPushButton*>("add"), Qt::Key_Escape);
  EXPECT_FALSE(screen->isVisible());
}

TEST_F(KatTranTest, ARefusedCellIsEditedAgainWithItsTypingAndNothingElseChanges) {
  MainWindow window(s, {});
  CatalogueWindow* screen = openCatalogue(window);
  ASSERT_TRUE(screen);
  const auto rec = screen->model()->recordAt(0);
  ASSERT_TRUE(rec);
  const auto before = test::imageOf(kat());
  const auto editorText = [&]() -> QString {
    for (QLineEdit* e : screen->grid()->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e->text();
    return QStringLiteral("(no editor)");
  };
  // "1о00" (a Cyrillic о) typed into the power and Tab pressed, as a hurried user does.
  const QModelIndex power = screen->model()->index(0, 1);
  screen->grid()->setCurrentIndex(power);
  screen->grid()->edit(power);
  QApplication::processEvents();
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(editor);
  editor->setText(QStringLiteral("1о00"));
  ui.calls.clear();
  QTest::keyClick(editor, Qt::Key_Tab);
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QTest::qWait(20);
  }
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "«Мощность»: «1о00» не число");
  // Back on the power of the same type, the typing in its editor; the catalogue unchanged.
  EXPECT_EQ(screen->model()->recordAt(screen->grid()->currentIndex().row()), rec);
  EXPECT_EQ(screen->grid()->currentIndex().column(), 1);
  EXPECT_EQ(editorText(), QStringLiteral("1о00"));
  EXPECT_EQ(test::imageOf(kat()), before);
  // Mended, it is stored.
  editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(editor);
  editor->setText(QStringLiteral("1000"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(kat().number(*rec, "s_tr"), 1000);
  screen->close();
}

}  // namespace
}  // namespace velt
