// The common block screen with its real widgets on the offscreen platform; the scripted Ui
// answers the questions and records the messages.
#include "desktop/framework/block_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "framework/block_actions.h"
#include "desktop/framework/block_model_screen.h"
#include "framework/sample_block.h"
#include "screens/block_screen_driver.h"
#include "session_fixture.h"
#include "test_support.h"

namespace velt {
namespace {

using test::FakeUi;
using Kind = FakeUi::Kind;

QString qs(const std::string& s) { return QString::fromStdString(s); }

using test::buttonOf;
using test::click;
using test::columnOf;
using test::editorOf;
using test::type;
using test::typeText;

// Five rows of two enterprises share one table, interleaved, so a screen that picks or numbers
// rows without regard to the enterprise shows up at once. Tests adjust def where they need to,
// call open for an enterprise, then drive widgets by object name and compare three views: the
// grid's text, the stored records and the calls recorded by the scripted Ui.
class BlockScreenTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    // Without the assertion a failed base set-up would return here quietly, and the rows below
    // would be added to a session that is not ready.
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    addRow(1, "Е1-а", 1, 10);
    addRow(2, "Е2-а", 10, 744);
    addRow(1, "Е1-б", 2, 20);
    addRow(2, "Е2-б", 5, 500);
    addRow(2, "Е2-в", 2, 100);
  }

  store::Table& pbc() { return table("pbc"); }

  // Leaves npp unset, so it reads as 0 until a screen numbers the row. That is how the tests tell
  // numbered rows from untouched ones.
  std::size_t addRow(int nom, const std::string& names, double sn, double t) {
    return append("pbc", {{"nom", double(nom)}, {"names", names}, {"sn", sn}, {"t", t},
                          {"unom2", std::string("110")}});
  }

  // The enterprise is put into the session state first, because the screen chooses its rows and
  // captions by it while opening.
  std::unique_ptr<BlockScreen> open(int k_pes) {
    s.state().k_pes = k_pes;
    return test::openScreen(s, def);
  }

  // Reads the text the grid shows, after the model's formatting. Checks of what is really stored
  // go to pbc() instead, so a display fault and a storage fault fail separately.
  static QString cell(BlockScreen& w, int row, int column) {
    return w.model()->data(w.model()->index(row, column), Qt::DisplayRole).toString();
  }

  // Gives npp in table order, not sorted, so a wrong sequence fails as well as a wrong set. Rows
  // marked deleted do not appear in it.
  std::vector<double> numbers(int nom) {
    std::vector<double> out;
    for (std::size_t rec : rowsOf("pbc", nom)) out.push_back(pbc().number(rec, "npp"));
    return out;
  }

  // Each test gets a new fixture and so its own definition; changes such as a throwing calculate
  // or sheet = 0 do not reach the other tests.
  BlockDefinition def = test::sampleBlock();
};

TEST_F(BlockScreenTest, OpensOnTheSelectedEnterprisesRows) {
  auto w = open(2);
  EXPECT_EQ(w->windowTitle(), "ВЕЛТ-ст — " + qs(def.heading) + " — ПЭС №2");
  EXPECT_TRUE(w->isModal());
  EXPECT_EQ(w->findChild<QLabel*>("heading")->text(), qs(def.heading));
  EXPECT_EQ(w->findChild<QLabel*>("enterprise")->text(), "ПЭС №2");

  BlockTableModel& m = *w->model();
  ASSERT_EQ(m.rowCount(), 3);
  ASSERT_EQ(m.columnCount(), 6);  // the block's columns only, no deletion marks
  for (int c = 0; c < m.columnCount(); ++c)
    EXPECT_EQ(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              qs(def.columns[static_cast<std::size_t>(c)].header));
  // The six leading spaces are part of the heading and must survive the way through the model.
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "      Подстанция");
  EXPECT_EQ(cell(*w, 0, columnOf(def, "names")), "Е2-а");
  EXPECT_EQ(cell(*w, 2, columnOf(def, "names")), "Е2-в");
  EXPECT_EQ(cell(*w, 1, columnOf(def, "t")), "500");  // no zeros the user did not need
  EXPECT_EQ(numbers(2), (std::vector<double>{1, 2, 3}));  // renumbered when the screen opened
  EXPECT_EQ(numbers(1), (std::vector<double>{0, 0}));     // the other enterprise's are not
  EXPECT_EQ(w->grid()->currentIndex().row(), 0);

  // In tip, nullptr means the tool tip is not checked, while an empty string requires that there
  // is none. The status text is compared for every button.
  const struct {
    const char* name;
    const char* text;
    const char* tip;
    const char* status;
  } buttons[] = {
      {"addRow", "Добавить строку", "Добавить запись", ""},
      {"deleteRow", "Удалить", "Удалить запись", "Удалить фидер"},
      {"copyRow", "Копировать", "Копировать запись", ""},
      {"calculate", "Расчет", "Расчет", ""},
      {"writeArchive", "Запись в архив ", "", "Потери по месяцам"},
      {"viewArchive", "Просмотр архива ", nullptr,
       "Просмотр и печать структуры потерь электроэнергии из архива"},
      {"showLoading", "Вызвать данные из архива", "", ""},
      {"replace", "Заменить ", "", ""},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    QPushButton* p = buttonOf(*w, b.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QString(p->text()).remove(QLatin1Char('&')), b.text);  // an accelerator only underlines
    if (b.tip) {
      EXPECT_EQ(p->toolTip(), b.tip);
    }
    EXPECT_EQ(p->statusTip(), b.status);
  }
  // The archive viewer opens from its button (tests/screens/archive_viewer_window_test.cpp).
  EXPECT_TRUE(buttonOf(*w, "viewArchive")->isEnabled());

  // Stands in for the mouse resting on the button. sendEvent delivers at once, so the message can
  // be read on the next line without running the event loop.
  QStatusTipEvent hint(buttonOf(*w, "deleteRow")->statusTip());
  QApplication::sendEvent(buttonOf(*w, "deleteRow"), &hint);
  EXPECT_EQ(w->findChild<QStatusBar*>("status")->currentMessage(), "Удалить фидер");

  auto* workbook = w->findChild<QCheckBox*>("workbook");
  ASSERT_NE(workbook, nullptr);
  EXPECT_EQ(workbook->text(), "Запись расчета в файл \"Velt-sostav_мес.год .xls\"");
  EXPECT_FALSE(workbook->isChecked());

  EXPECT_FALSE(w->findChild<QWidget*>("loading")->isVisible());
  auto* period = w->findChild<QComboBox*>("loadPeriod");
  // Twelve months and then the whole year: a month's index is its number less one, so May is 4,
  // and index 12 is the year.
  ASSERT_EQ(period->count(), 13);
  EXPECT_EQ(period->itemText(0), "январь");
  EXPECT_EQ(period->itemText(11), "декабрь");
  EXPECT_EQ(period->itemText(12), "год");
  EXPECT_EQ(period->currentIndex(), 4);  // May, the current period
  EXPECT_EQ(w->findChild<QSpinBox*>("loadYear")->value(), 2015);
  w.reset();

  auto w1 = open(1);
  EXPECT_EQ(w1->model()->rowCount(), 2);
  EXPECT_EQ(cell(*w1, 1, columnOf(def, "names")), "Е1-б");
  EXPECT_EQ(w1->findChild<QLabel*>("enterprise")->text(), "ПЭС №1");
  w1.reset();

  // Must be set before open, since the check box is made or left out when the screen is built.
  def.sheet = 0;  // a block without a sheet has no check box
  auto w2 = open(1);
  EXPECT_EQ(w2->findChild<QCheckBox*>("workbook"), nullptr);
}

TEST_F(BlockScreenTest, NumericCellsStoreNumbersAndRefuseTheRest) {
  def.checkEdit = [](const std::string& field, const store::Value& v) -> std::optional<std::string> {
    // The field is compared first, so std::get<double> is not reached for a text field, where it
    // would throw. The limit itself passes: 744 is accepted, 745 refused.
    if (field == "t" && std::get<double>(v) > 744) return std::string("Больше 744 часов");
    return std::nullopt;
  };
  auto w = open(2);
  const int sn = columnOf(def, "sn");
  // A grid row is not a table record: the first row appended belongs to enterprise 1, so row 0
  // here is a later record. The record is fixed once and used for all the checks.
  const std::size_t rec = *w->model()->recordAt(0);

  type(*w, 0, sn, "12,5");
  EXPECT_DOUBLE_EQ(pbc().number(rec, "sn"), 12.5);
  EXPECT_EQ(cell(*w, 0, sn), "12,5");  // the decimal comma of the program's locale
  EXPECT_EQ(ui.count(Kind::Tell), 0u);

  const struct {
    int column;
    const char* typed;
    const char* inMessage;
  } refused[] = {
      {sn, "abc", "abc"},
      {sn, "12345678.9", "12345678.9"},  // N 10.3 holds at most 999999.999
      {columnOf(def, "t"), "745", "Больше 744 часов"},
  };
  // The stored value and the shown text are taken before typing and the recorded calls cleared, so
  // the single message belongs to this case and both values can be shown to be unchanged.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    const auto before = pbc().value(rec, def.columns[static_cast<std::size_t>(c.column)].field);
    const QString shown = cell(*w, 0, c.column);
    ui.calls.clear();
    type(*w, 0, c.column, QString::fromUtf8(c.typed));
    ASSERT_EQ(ui.count(Kind::Tell), 1u);
    const auto message = ui.of(Kind::Tell)[0];
    EXPECT_EQ(message.title, "Ошибка");
    EXPECT_NE(message.text.find(c.inMessage), std::string::npos) << message.text;
    EXPECT_EQ(pbc().value(rec, def.columns[static_cast<std::size_t>(c.column)].field), before);
    EXPECT_EQ(cell(*w, 0, c.column), shown);
  }
  // Refused in the user's words: the column's heading and the room it has, not a field code.
  type(*w, 0, sn, "12345678.9");
  // The message counts the digits before the comma: of the 10 places the point takes one and the
  // decimals three, leaving 6, while the typed number has 8. The last call is read because the
  // loop's final refusal is still recorded.
  EXPECT_EQ(ui.of(Kind::Tell).back().text,
            "«Мощность КУ, Мвар»: «12345678.9» не помещается: не более 6 цифр до запятой");
  // A text cell takes no more characters than its field holds.
  type(*w, 0, columnOf(def, "names"), "Подстанция Северная-2");
  // Ten letters, the space and four more letters make 15. The count is in characters; in UTF-8
  // bytes the Cyrillic text would be cut about half way.
  EXPECT_EQ(pbc().text(rec, "names"), "Подстанция Севе");  // C 15

  type(*w, 0, columnOf(def, "t"), "744");
  EXPECT_EQ(pbc().number(rec, "t"), 744);
  type(*w, 0, columnOf(def, "names"), "ПС Новая");
  EXPECT_EQ(pbc().text(rec, "names"), "ПС Новая");
}

TEST_F(BlockScreenTest, DropDownCellsOfferTheirListsAndComboTakesATypedValue) {
  auto w = open(2);
  const std::size_t rec = *w->model()->recordAt(1);

  auto* tip = editorOf<QComboBox>(*w, 1, columnOf(def, "tip"));
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->isEditable());
  ASSERT_EQ(tip->count(), 2);
  EXPECT_EQ(tip->itemText(0), "БСК");
  EXPECT_EQ(tip->itemText(1), "СТК");
  // A typed beginning of an item stays as typed.
  tip->lineEdit()->selectAll();
  // This letter begins the item "СТК", so a completer that finishes the word would store "СТК"
  // instead of the single letter.
  typeText(tip->lineEdit(), "С");
  QTest::keyClick(tip->lineEdit(), Qt::Key_Return);
  // The commit on Return can be queued, so pending events are run before the table is read.
  QApplication::processEvents();
  EXPECT_EQ(pbc().text(rec, "tip"), "С");
  EXPECT_EQ(tip->count(), 2);  // nothing added to the list

  // Return closed the earlier editor, so a new one is opened on the same cell.
  tip = editorOf<QComboBox>(*w, 1, columnOf(def, "tip"));
  ASSERT_NE(tip, nullptr);
  tip->setCurrentIndex(0);
  QTest::keyClick(tip, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(pbc().text(rec, "tip"), "БСК");

  auto* unom2 = editorOf<QComboBox>(*w, 1, columnOf(def, "unom2"));
  ASSERT_NE(unom2, nullptr);
  ASSERT_EQ(unom2->count(), 7);
  EXPECT_EQ(unom2->currentText(), "110");
  // Found by its text, so the test does not depend on the order of the list. A missing "35" would
  // give index -1 and fail the check of the stored value.
  unom2->setCurrentIndex(unom2->findText("35"));
  QTest::keyClick(unom2, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(pbc().text(rec, "unom2"), "35");
}

TEST_F(BlockScreenTest, RowButtonsAddCopyAndDeleteAndRenumber) {
  // Every value of the other enterprise's rows, to show that they are not touched.
  const auto otherRows = [&] {
    std::vector<std::vector<store::Value>> out;
    for (std::size_t r : pbc().select(enterpriseRows(1))) {
      std::vector<store::Value> v;
      // Takes every field, npp included, so a renumbering that strays into the other enterprise is
      // caught too.
      for (std::size_t f = 0; f < pbc().fields().size(); ++f) v.push_back(pbc().value(r, static_cast<int>(f)));
      out.push_back(std::move(v));
    }
    return out;
  };
  // Taken before the screen opens, because opening already renumbers rows.
  const auto other = otherRows();
  auto w = open(2);
  BlockTableModel& m = *w->model();
  const int names = columnOf(def, "names");

  // After each action the new (or last) row is current and the grid has the focus.
  const auto focusElsewhere = [&] {
    w->findChild<QSpinBox*>("loadYear")->setFocus();
    buttonOf(*w, "calculate")->setFocus();
    // Without moving the focus away first, the later hasFocus checks would pass even if the button
    // did nothing about it. A failure here leaves only the lambda, not the whole test.
    ASSERT_FALSE(w->grid()->hasFocus());
  };
  focusElsewhere();
  click(*w, "addRow");
  ASSERT_EQ(m.rowCount(), 4);
  EXPECT_EQ(w->grid()->currentIndex().row(), 3);
  EXPECT_TRUE(w->grid()->hasFocus());
  EXPECT_EQ(numbers(2), (std::vector<double>{1, 2, 3, 4}));
  // The new row is not wholly blank: it gets its default voltage and the selected enterprise.
  // Without nom it would not belong to this screen's rows.
  EXPECT_EQ(pbc().text(*m.recordAt(3), "unom2"), "110");
  EXPECT_EQ(pbc().number(*m.recordAt(3), "nom"), 2);
  EXPECT_EQ(cell(*w, 3, names), "");

  // Copying works on the current row, and adding has just made the last one current. The copy goes
  // to the end with number 5 and not its source's 1.
  w->grid()->setCurrentIndex(m.index(0, names));
  focusElsewhere();
  click(*w, "copyRow");
  ASSERT_EQ(m.rowCount(), 5);
  EXPECT_EQ(w->grid()->currentIndex().row(), 4);
  EXPECT_TRUE(w->grid()->hasFocus());
  EXPECT_EQ(cell(*w, 4, names), "Е2-а");
  EXPECT_EQ(cell(*w, 4, columnOf(def, "npp")), "5");
  EXPECT_EQ(pbc().number(*m.recordAt(4), "sn"), 10);

  w->grid()->setCurrentIndex(m.index(1, names));
  // A refused confirmation must leave all five rows. The question is still recorded, which is why
  // two are counted at the end.
  ui.answers = {Answer::Cancel};
  click(*w, "deleteRow");
  EXPECT_EQ(m.rowCount(), 5);

  ui.answers = {Answer::Ok};
  // Must be read before the deletion: afterwards row 1 leads to another record, and the mark on
  // the deleted one could not be checked.
  const std::size_t second = *m.recordAt(1);
  w->grid()->setCurrentIndex(m.index(1, names));
  focusElsewhere();
  click(*w, "deleteRow");
  ASSERT_EQ(m.rowCount(), 4);
  EXPECT_TRUE(pbc().isDeleted(second));
  EXPECT_EQ(w->grid()->currentIndex().row(), 3);
  EXPECT_TRUE(w->grid()->hasFocus());
  // The gap is closed: the rows numbered 3, 4 and 5 become 2, 3 and 4, and "Е2-в" moves up from
  // row 2 to row 1.
  EXPECT_EQ(numbers(2), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(cell(*w, 1, names), "Е2-в");
  EXPECT_EQ(ui.count(Kind::Ask), 2u);

  EXPECT_EQ(otherRows(), other);
}

TEST_F(BlockScreenTest, LoadingControlsReplaceTheRowsWithAnArchivedPeriod) {
  // Both archived rows carry values that loading has to change: the same npp 8, a dw of 3 and
  // month 3, which differs from the current May.
  store::Table& arx = s.db().table("arx_pbc");
  for (const char* names : {"Архив-1", "Архив-2"})
    arx.append({{arx.fieldIndex("nom"), 2.0},
                {arx.fieldIndex("npp"), 8.0},
                {arx.fieldIndex("names"), std::string(names)},
                {arx.fieldIndex("sn"), 4.0},
                {arx.fieldIndex("dw"), 3.0},
                {arx.fieldIndex("nmec"), 3.0},
                {arx.fieldIndex("ngod"), 2014.0}});
  // Ends the test's own use of the archive before the screen reads it; arx must not be used after
  // this.
  s.db().close("arx_pbc");

  auto w = open(2);
  auto* loading = w->findChild<QWidget*>("loading");
  click(*w, "showLoading");
  EXPECT_TRUE(loading->isVisible());
  // Index 2 is month 3, which together with 2014 matches nmec and ngod of the archived rows.
  w->findChild<QComboBox*>("loadPeriod")->setCurrentIndex(2);  // "март"
  w->findChild<QSpinBox*>("loadYear")->setValue(2014);
  ui.answers = {Answer::Ok};
  click(*w, "replace");
  EXPECT_FALSE(loading->isVisible());
  ASSERT_EQ(w->model()->rowCount(), 2);
  EXPECT_EQ(cell(*w, 0, columnOf(def, "names")), "Архив-1");
  EXPECT_EQ(cell(*w, 1, columnOf(def, "names")), "Архив-2");
  // Loaded rows become rows of the current period: the archived result goes from 3 to 0 and the
  // month from 3 to 5.
  EXPECT_EQ(pbc().number(*w->model()->recordAt(1), "dw"), 0);
  EXPECT_EQ(pbc().number(*w->model()->recordAt(1), "nmec"), 5);
  EXPECT_EQ(w->grid()->currentIndex().row(), 0);

  // A period without an archive: told, the controls hidden again, the rows kept.
  click(*w, "showLoading");
  w->findChild<QComboBox*>("loadPeriod")->setCurrentIndex(12);  // "год"
  // Drops the calls of the successful load, so the one message counted below comes from the
  // missing period.
  ui.calls.clear();
  click(*w, "replace");
  EXPECT_FALSE(loading->isVisible());
  ASSERT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_EQ(ui.of(Kind::Tell)[0].text, "В архиве нет такой даты");
  EXPECT_EQ(w->model()->rowCount(), 2);
}

TEST_F(BlockScreenTest, YearBoxTakes1999To2099ByArrowsAndTyping) {
  auto w = open(2);
  click(*w, "showLoading");
  auto* year = w->findChild<QSpinBox*>("loadYear");
  // The spin box keeps its text in an inner line edit; keys sent there pass the same validation as
  // a user's typing.
  auto* edit = year->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  const auto typeYear = [&](const char* text) {
    // Selecting everything makes the typing replace the old year instead of adding digits to it.
    // Return then makes the box take the text as its value.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  typeYear("1999");
  EXPECT_EQ(year->value(), 1999);
  // At either end a step stays put and does not wrap round to the other end.
  year->stepDown();
  EXPECT_EQ(year->value(), 1999);
  typeYear("2099");
  EXPECT_EQ(year->value(), 2099);
  year->stepUp();
  EXPECT_EQ(year->value(), 2099);
  typeYear("2100");
  EXPECT_EQ(year->value(), 2099);
  typeYear("1998");
  // Only the range is required here: the box may go back to the previous year or to the nearest
  // permitted one.
  EXPECT_LE(year->value(), 2099);
  EXPECT_GE(year->value(), 1999);
  typeYear("2010");
  EXPECT_EQ(year->value(), 2010);
}

TEST_F(BlockScreenTest, CalculationAndArchiveButtons) {
  std::vector<std::string> finished;
  auto w = open(2);
  // The two callbacks only note that they ran, so the order, report before sheet, can be checked
  // without producing either. The check box is set before the click, and the calculation passes it
  // on as chk4.
  w->setCalculationFinish({[&](BlockContext&) { finished.push_back("report"); },
                           [&](BlockContext&) { finished.push_back("sheet"); }});
  w->findChild<QCheckBox*>("workbook")->setChecked(true);
  click(*w, "calculate");
  EXPECT_EQ(s.state().chk4, 1);
  EXPECT_EQ(finished, (std::vector<std::string>{"report", "sheet"}));
  EXPECT_EQ(cell(*w, 0, columnOf(def, "npp")), "1");
  // Compared with a tolerance, as 7.44 has no exact binary form.
  EXPECT_NEAR(pbc().number(*w->model()->recordAt(0), "dw"), 7.44, 1e-9);

  click(*w, "writeArchive");
  EXPECT_EQ(s.db().table("arx_pbc").select(enterpriseRows(2)).size(), 3u);
  store::Table& sum = s.db().table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  // The month is padded to two places, hence the leading space before 5.
  EXPECT_EQ(sum.text(0, "mes_god"), " 5/2015");
  // The reference sum ends with this close, so the checks after the second writing ask the
  // database for the tables again.
  s.db().close("arx_pbc");
  s.db().close("arx_sum");

  // The period is already archived, so the second writing asks first. Agreeing replaces the rows:
  // still three and one, where adding would give six and two.
  ui.answers = {Answer::Ok};
  click(*w, "writeArchive");
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  EXPECT_EQ(ui.of(Kind::Ask)[0].text, def.replaceQuestion);
  EXPECT_EQ(s.db().table("arx_pbc").select(enterpriseRows(2)).size(), 3u);
  EXPECT_EQ(s.db().table("arx_sum").count(), 1u);
}

TEST_F(BlockScreenTest, EndingTheProgramFromTheErrorQuestionClosesTheScreen) {
  // The exception must not escape from the click: it becomes a notice and a question whether to
  // end the program, and the answer decides the rest.
  def.calculate = [](BlockContext&) -> CalcOutcome { throw std::runtime_error("Сбой расчета"); };
  auto w = open(2);
  ui.answers = {Answer::No};
  click(*w, "calculate");
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(ui.notices().size(), 1u);
  // rfind with position 0 tests the beginning only, so the notice may go on after the error's own
  // text.
  EXPECT_EQ(ui.notices()[0].rfind("Сбой расчета", 0), 0u);
  EXPECT_FALSE(s.errors().endRequested());

  // Yes both records the request to end and closes the dialog. The object itself lives on in w, so
  // its result can still be read.
  ui.answers = {Answer::Yes};
  click(*w, "calculate");
  EXPECT_TRUE(s.errors().endRequested());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->result(), QDialog::Rejected);
}

TEST_F(BlockScreenTest, AFailedActivationIsReportedOnceNotEachTimeTheWindowComesBack) {
  def.name = "no_such_block";  // its table cannot be opened
  auto w = open(2);
  ASSERT_EQ(s.errors().failures(), 1);
  EXPECT_EQ(ui.count(Kind::Ask), 1u);
  EXPECT_EQ(ui.of(Kind::Ask)[0].text, "Закончить работу программы?");
  EXPECT_EQ(w->model()->rowCount(), 0);
  // The error's message boxes close and give the window back.
  for (int i = 0; i < 3; ++i) {
    // A message box that closes activates the window again. If each activation retried the failed
    // opening, every report would bring on the next one and the user could not get out.
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(w.get(), &back);
  }
  EXPECT_EQ(s.errors().failures(), 1);
  EXPECT_TRUE(w->isVisible());
}

}  // namespace
}  // namespace velt
