/*
 * Exercises the row and archive actions of a calculation block on real tables in a working folder,
 * with FakeUi giving the answers and recording the questions and messages. A typical test fills
 * pbc and arx_pbc through small helpers, numbers or computes the rows with activateBlock and
 * runCalculation, calls an action, then checks its outcome, the tables and what the user was
 * shown. The enterprise in k_pes and the current period are shared session state that decides
 * which rows an action takes, so several tests change them between calls. Refusals are proved by
 * comparing the table with an image or size taken before the action. Two long tests compare
 * archive files byte for byte between folders, and the remaining ones check period keys and cell
 * values on small tables of their own.
 */
#include "framework/block_actions.h"

#include "framework/archive_run.h"
#include "framework/archive_viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "framework/bounds.h"
#include "framework/sample_block.h"
#include "session_fixture.h"
#include "test_support.h"

namespace velt {
namespace {

using test::FakeUi;

using test::imageOf;
using test::TableImage;

// Values come in field order, so the result can be indexed with fieldIndex(), as the copy test
// does to set npp apart from the rest.
std::vector<store::Value> record(const store::Table& t, std::size_t rec) {
  std::vector<store::Value> v;
  for (std::size_t f = 0; f < t.fields().size(); ++f) v.push_back(t.value(rec, static_cast<int>(f)));
  return v;
}

// The working folder of SessionFixture with enterprise 2 selected.
class BlockActionsTest : public test::SessionFixture {
 protected:
  // A failed ASSERT in the base SetUp would only leave that function; the wrapper stops here too,
  // before the state of a session that did not start is used.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    s.state().k_pes = 2;
  }

  // The tables are asked from the database at each use instead of being kept as references,
  // because writeArchive and several tests close the archive tables in between.
  store::Table& pbc() { return s.db().table("pbc"); }
  store::Table& arx() { return s.db().table("arx_pbc"); }
  store::Table& arxSum() { return s.db().table("arx_sum"); }

  // With npp left at 0 the row counts as not yet numbered, and the numbers seen later come from
  // the actions themselves. The fields not given here, the losses and the period among them, stay
  // blank.
  std::size_t addRow(int nom, const std::string& names, double sn, double t, double npp = 0,
                     const std::string& unom2 = "110") {
    return append("pbc", {{"nom", double(nom)}, {"npp", npp}, {"names", names}, {"sn", sn},
                          {"t", t}, {"unom2", unom2}});
  }

  // The losses 9, 8 and 10, the type and the 35 kV level all differ from what a new row gets, so a
  // test can tell an archived value that was carried over from one that was not.
  std::size_t addArchived(int nom, int nmec, int ngod, const std::string& names, double sn,
                          double npp) {
    return append("arx_pbc", {{"nom", double(nom)}, {"npp", npp}, {"names", names},
                              {"tip", std::string("БСК")}, {"sn", sn}, {"t", 100.0},
                              {"unom2", std::string("35")}, {"dw", 9.0}, {"dwmn", 8.0},
                              {"dwmx", 10.0}, {"nmec", double(nmec)}, {"ngod", double(ngod)}});
  }

  // The rows of block 2's table, the one the sample block works on.
  using SessionFixture::rowsOf;
  std::vector<std::size_t> rowsOf(int nom) { return rowsOf("pbc", nom); }

  // The numbers are listed in the order rowsOf() returns the rows, so an expected {1, 2, 3} checks
  // the order as well as the values.
  std::vector<double> numbers(int nom) {
    std::vector<double> out;
    for (std::size_t rec : rowsOf(nom)) out.push_back(pbc().number(rec, "npp"));
    return out;
  }

  std::vector<std::size_t> sumRecords(int nom) {
    return arxSum().select([nom](const store::Row& r) { return r.number("nom") == nom; });
  }

  // ASSERT needs a void function and leaves only this one when it fails; a test that calls
  // compute() plainly goes on after the failure.
  void compute() {
    ASSERT_EQ(runCalculation(s, def, false), CalcOutcome::Done);
  }

  // Built anew for each test. Tests that need a different definition change a copy, so def keeps
  // describing the plain block.
  BlockDefinition def = test::sampleBlock();
};

using Kind = FakeUi::Kind;

// Foreign rows stand before and between the new ones, so the numbers 1, 2, 3 can only come out if
// the numbering follows the enterprise and not the position in the table.
TEST_F(BlockActionsTest, AddGivesTheDefaultsAndNumbersOnlyTheEnterprisesRows) {
  addRow(1, "Чужая-1", 5, 10, 7);
  addRow(1, "Чужая-2", 6, 10, 9);
  std::vector<std::vector<store::Value>> before1;
  for (std::size_t rec : rowsOf(1)) before1.push_back(record(pbc(), rec));

  const std::size_t a = addBlockRow(s, def);
  addRow(1, "Чужая-3", 7, 10, 11);  // another enterprise's row between ours
  const std::size_t b = addBlockRow(s, def);
  const std::size_t c = addBlockRow(s, def);

  EXPECT_EQ(rowsOf(2), (std::vector<std::size_t>{a, b, c}));
  EXPECT_EQ(numbers(2), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(pbc().number(c, "nom"), 2);
  EXPECT_EQ(pbc().text(c, "unom2"), "110");
  EXPECT_EQ(pbc().text(c, "names"), "");
  EXPECT_EQ(pbc().number(c, "sn"), 0);
  EXPECT_EQ(pbc().number(c, "nmec"), 0);
  // A blank field reads as 0 through number(), so only value() can tell an empty loss from a
  // computed zero.
  for (const char* loss : {"dw", "dwmn", "dwmx"})
    EXPECT_EQ(pbc().value(c, loss), store::Value{}) << loss << " of a new row is empty, not 0";

  // Enterprise 1 keeps its numbers 7, 9, 11 and every value.
  EXPECT_EQ(numbers(1), (std::vector<double>{7, 9, 11}));
  // before1 holds the two foreign rows that existed at the start. The third was appended later and
  // comes last in rowsOf(1), so the indexes still match.
  for (std::size_t i = 0; i < before1.size(); ++i) EXPECT_EQ(record(pbc(), rowsOf(1)[i]), before1[i]);
  EXPECT_TRUE(ui.calls.empty());
}

// Deletion is tried three ways: cancelled, confirmed and with no current row. After the confirmed
// one the third row moves from number 3 to 2, while the foreign row keeps its 5.
TEST_F(BlockActionsTest, DeleteAsksAndRenumbers) {
  addRow(2, "А", 1, 1);
  const std::size_t second = addRow(2, "Б", 2, 2);
  addRow(1, "Чужая", 3, 3, 5);
  addRow(2, "В", 3, 3);
  activateBlock(s, def);
  ASSERT_EQ(numbers(2), (std::vector<double>{1, 2, 3}));
  const TableImage start = imageOf(pbc());

  // The image is taken after activateBlock has numbered the rows, so a cancelled deletion must
  // leave even the numbers alone.
  ui.answers = {Answer::Cancel};
  EXPECT_FALSE(deleteBlockRow(s, def, second));
  EXPECT_EQ(imageOf(pbc()), start);
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  const auto q = ui.of(Kind::Ask).front();
  EXPECT_EQ(q.text, "Удалить запись?");
  EXPECT_EQ(q.title, "Предупреждение");
  EXPECT_EQ(q.buttons, Buttons::OkCancel);
  EXPECT_EQ(q.icon, Icon::Question);
  EXPECT_EQ(q.def, Answer::Cancel);

  ui.answers = {Answer::Ok};
  EXPECT_TRUE(deleteBlockRow(s, def, second));
  // The record is marked, not removed, so it can still be addressed by its old index and the
  // indexes of the records after it do not shift.
  EXPECT_TRUE(pbc().isDeleted(second));
  EXPECT_EQ(numbers(2), (std::vector<double>{1, 2}));
  EXPECT_EQ(pbc().text(rowsOf(2)[1], "names"), "В");
  EXPECT_EQ(numbers(1), (std::vector<double>{5}));

  // Nothing current: nothing asked, nothing marked.
  ui.calls.clear();
  const TableImage after = imageOf(pbc());
  EXPECT_FALSE(deleteBlockRow(s, def, std::nullopt));
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_EQ(imageOf(pbc()), after);
}

// Both actions must check the record before they ask: it has to exist, be undeleted and belong to
// the selected enterprise.
TEST_F(BlockActionsTest, RowsOutsideTheEnterpriseAreRefusedUntouched) {
  const std::size_t other = addRow(1, "Чужая", 3, 3, 5);
  const std::size_t gone = addRow(2, "Удаленная", 1, 1);
  pbc().markDeleted(gone);
  const TableImage start = imageOf(pbc());
  // The answers are Ok so that a question asked by mistake would let the deletion through and the
  // changed image would show it.
  ui.answers = {Answer::Ok, Answer::Ok};
  EXPECT_THROW(deleteBlockRow(s, def, other), std::runtime_error);
  EXPECT_THROW(copyBlockRow(s, def, other), std::runtime_error);
  EXPECT_THROW(copyBlockRow(s, def, gone), std::runtime_error);
  // An index past the last record has to be refused as well, before any field of it is read.
  EXPECT_THROW(deleteBlockRow(s, def, pbc().size() + 3), std::runtime_error);
  EXPECT_EQ(imageOf(pbc()), start);
  EXPECT_EQ(ui.count(Kind::Ask), 0u);
}

// Copying comes after the calculation, so the results and the period stamps take part in the
// comparison. The copy gets number 4 because it goes behind the three rows there are.
TEST_F(BlockActionsTest, CopyCarriesInputsAndResultsAndBecomesTheLastRow) {
  const std::size_t first = addRow(2, "ПС Северная", 10, 744);
  pbc().set(first, "tip", std::string("СТК"));
  addRow(2, "ПС Южная", 5, 500);
  addRow(2, "ПС Западная", 2, 100);
  activateBlock(s, def);
  compute();
  const auto original = record(pbc(), first);
  // Without a positive loss the comparison below could pass with the results missing from both
  // rows.
  ASSERT_GT(pbc().number(first, "dw"), 0);

  const std::size_t copy = copyBlockRow(s, def, first);
  const auto rows = rowsOf(2);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back(), copy);
  EXPECT_EQ(numbers(2), (std::vector<double>{1, 2, 3, 4}));
  // The number is the one field that may differ. It is checked alone, then set back to the
  // original's, so that one comparison covers all the other fields.
  auto copied = record(pbc(), copy);
  const int npp = pbc().fieldIndex("npp");
  EXPECT_EQ(copied[npp], store::Value{4.0});
  copied[npp] = original[npp];
  EXPECT_EQ(copied, original);  // inputs, results, nmec and ngod alike
  EXPECT_EQ(record(pbc(), first), original);
}

TEST_F(BlockActionsTest, TheThousandthRowIsRefusedWithAMessageBeforeAnythingChanges) {
  // npp is N 3: a thousandth row of an enterprise could not be numbered.
  EXPECT_EQ(blockRowLimit(pbc()), 999u);
  for (int i = 0; i < 999; ++i) pbc().appendBlank();
  for (std::size_t rec = 0; rec < 999; ++rec) pbc().set(rec, "nom", 2.0);
  // The archive numbers must fit three digits too, so they wrap: i = 998 gives 999 and i = 999
  // gives 1 again. It is the count of 1000 rows that has to be refused, not a number.
  for (int i = 0; i < 1000; ++i) addArchived(3, 4, 2014, "Архивная", 1, i % 999 + 1);
  addArchived(2, 4, 2014, "Архивная", 1, 1);
  s.db().close("arx_pbc");
  const TableImage before = imageOf(pbc());

  const std::string limit = "В блоке может быть не более 999 строк одного ПЭС. ";
  const struct {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"add", [&] { addBlockRow(s, def); }, limit + "Строка не добавлена."},
      {"copy", [&] { copyBlockRow(s, def, 0); }, limit + "Строка не добавлена."},
      {"load 1000 archived rows", [&] {
         s.state().k_pes = 3;
         loadFromArchive(s, def, 4, 2014);
       }, limit + "Данные не заменены."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.calls.clear();
    // The load case switches to enterprise 3 inside its action, so the selection is put back
    // before every case.
    s.state().k_pes = 2;
    // A refusal passes through guard() as a plain message: guard() returns true, one Tell is
    // recorded and the failure count stays at 0.
    EXPECT_TRUE(s.errors().guard(c.what, c.action));
    ASSERT_EQ(ui.calls.size(), 1u) << "the message only, no question before it and none after";
    EXPECT_EQ(ui.calls[0].kind, Kind::Tell);
    EXPECT_EQ(ui.calls[0].text, c.message);
    EXPECT_EQ(ui.calls[0].title, "ВЕЛТ-ст");
    EXPECT_EQ(s.errors().failures(), 0) << "a refusal is not a run-time error";
    EXPECT_EQ(imageOf(pbc()), before);
  }

  // Up to the limit all is well: the 999th row is added, 999 archived rows are loaded.
  s.state().k_pes = 2;
  // Marking one record leaves 998 live rows, so the next one is the 999th. Deleted records do not
  // count towards the limit.
  pbc().markDeleted(0);
  EXPECT_NO_THROW(addBlockRow(s, def));
  EXPECT_EQ(rowsOf(2).size(), 999u);
  // These go under month 5, since month 4 already holds the 1000 rows that had to be refused.
  for (int i = 0; i < 999; ++i) addArchived(3, 5, 2014, "Архивная", 1, i + 1);
  s.db().close("arx_pbc");
  s.state().k_pes = 3;
  ui.answers = {Answer::Ok};
  EXPECT_EQ(loadFromArchive(s, def, 5, 2014), LoadOutcome::Loaded);
  EXPECT_EQ(rowsOf(3).size(), 999u);
}

// The defaults have to be checked before the record is appended. size() counts deleted records as
// well, so a blank row appended and then marked deleted would also fail the test.
TEST_F(BlockActionsTest, ADefaultTheTableWouldRefuseAddsNoRow) {
  const std::size_t size = pbc().size();
  BlockDefinition wrong = def;
  wrong.newRow = {{"no_such", store::Value{1.0}}};
  s.state().k_pes = 3;
  EXPECT_THROW(addBlockRow(s, wrong), store::StoreError);
  wrong.newRow = {{"unom2", store::Value{std::string("слишком длинно")}}};
  EXPECT_THROW(addBlockRow(s, wrong), store::StoreError);
  EXPECT_EQ(pbc().size(), size);
}

// The five old rows give way to two archived ones. Inputs come from the archive, losses are
// blanked, and the period is the current one, 5/2015, not 3/2014.
TEST_F(BlockActionsTest, LoadingReplacesTheEnterprisesRowsWithTheArchivedInputs) {
  for (int i = 1; i <= 5; ++i) addRow(2, "Старая " + std::to_string(i), i, 10);
  const std::size_t other = addRow(1, "Чужая", 3, 3, 5);
  const auto otherBefore = record(pbc(), other);
  // Of the five archived rows two match. Each of the other three differs in one key alone, the
  // enterprise, the month or the year, so leaving any of the three out of the selection would load
  // a wrong row.
  addArchived(2, 3, 2014, "Архивная-1", 11, 4);
  addArchived(1, 3, 2014, "Чужая архивная", 12, 1);
  addArchived(2, 4, 2014, "Другой месяц", 13, 1);
  addArchived(2, 3, 2014, "Архивная-2", 14, 7);
  addArchived(2, 3, 2013, "Другой год", 15, 1);
  s.db().close("arx_pbc");

  ui.answers = {Answer::Ok};
  std::optional<std::size_t> first;
  // The optional last argument receives the record of the first loaded row, which lets a caller
  // put the cursor on it.
  EXPECT_EQ(loadFromArchive(s, def, 3, 2014, &first), LoadOutcome::Loaded);
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  const auto q = ui.of(Kind::Ask).front();
  EXPECT_EQ(q.text, "Вы хотите заменить данные в окне без возможности восстановления?");
  EXPECT_EQ(q.title, "Предупреждение");
  EXPECT_EQ(q.buttons, Buttons::OkCancel);
  EXPECT_EQ(q.def, Answer::Cancel);

  const auto rows = rowsOf(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(first, rows.front());
  EXPECT_EQ(pbc().text(rows[0], "names"), "Архивная-1");
  EXPECT_EQ(pbc().text(rows[1], "names"), "Архивная-2");
  EXPECT_EQ(pbc().number(rows[1], "sn"), 14);
  EXPECT_EQ(pbc().number(rows[1], "t"), 100);
  EXPECT_EQ(pbc().text(rows[1], "tip"), "БСК");
  EXPECT_EQ(pbc().text(rows[1], "unom2"), "35");
  EXPECT_EQ(numbers(2), (std::vector<double>{4, 7}));  // the archived numbers, until renumbered
  for (std::size_t rec : rows) {
    EXPECT_EQ(pbc().number(rec, "nom"), 2);
    // The archive holds 9, 8 and 10 here. Loaded inputs have not been computed for the current
    // period, so old losses must not pass for its results.
    for (const char* loss : {"dw", "dwmn", "dwmx"})
      EXPECT_EQ(pbc().value(rec, loss), store::Value{}) << loss << " is empty, not 0";
    EXPECT_EQ(pbc().number(rec, "nmec"), 5);  // the current period, not the archived one
    EXPECT_EQ(pbc().number(rec, "ngod"), 2015);
  }
  EXPECT_EQ(record(pbc(), other), otherBefore);
  // count() leaves out deleted records: two loaded rows and the foreign one make 3, and the five
  // replaced rows are gone from it.
  EXPECT_EQ(pbc().count(), 3u);
  EXPECT_FALSE(s.db().isOpen("arx_pbc"));  // the archive is not held after the loading
}

// The year's totals lie beside the months under period number 13, so December of the same year,
// number 12, must not be taken for them.
TEST_F(BlockActionsTest, LoadingTheYearTakesPeriodThirteen) {
  addRow(2, "Старая", 1, 1);
  addArchived(2, 12, 2014, "Декабрь", 1, 1);
  addArchived(2, 13, 2014, "Год", 2, 1);
  ui.answers = {Answer::Ok};
  EXPECT_EQ(loadFromArchive(s, def, 13, 2014), LoadOutcome::Loaded);
  ASSERT_EQ(rowsOf(2).size(), 1u);
  EXPECT_EQ(pbc().text(rowsOf(2)[0], "names"), "Год");
}

// The date is looked up before the question: an absent one gives a message alone, with no Ask.
// Once the enterprise has a row of its own for 3/2014 the question comes, and Cancel leaves the
// table as it was.
TEST_F(BlockActionsTest, LoadingWithoutThatDateOrCancelledChangesNothing) {
  for (int i = 1; i <= 3; ++i) addRow(2, "Строка", i, 10);
  addArchived(1, 3, 2014, "Чужая", 1, 1);  // the date exists, but not for this enterprise
  const TableImage start = imageOf(pbc());

  EXPECT_EQ(loadFromArchive(s, def, 3, 2014), LoadOutcome::NoSuchDate);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].kind, Kind::Tell);
  EXPECT_EQ(ui.calls[0].text, "В архиве нет такой даты");
  EXPECT_EQ(imageOf(pbc()), start);

  addArchived(2, 3, 2014, "Своя", 1, 1);
  ui.calls.clear();
  ui.answers = {Answer::Cancel};
  EXPECT_EQ(loadFromArchive(s, def, 3, 2014), LoadOutcome::Cancelled);
  EXPECT_EQ(ui.count(Kind::Ask), 1u);
  EXPECT_EQ(imageOf(pbc()), start);

  // Periods run from 1 to 13, 13 being the year. The numbers just outside raise an error and are
  // not reported as an absent date.
  EXPECT_THROW(loadFromArchive(s, def, 14, 2014), std::runtime_error);
  EXPECT_THROW(loadFromArchive(s, def, 0, 2014), std::runtime_error);
  EXPECT_EQ(imageOf(pbc()), start);
}

// All archived rows have to be tried against the input table before the first old row is marked.
// Otherwise the second row's failure would leave the old rows deleted and the new ones half
// loaded.
TEST_F(BlockActionsTest, LoadingARowTheInputTableWouldRefuseTouchesNothing) {
  for (int i = 1; i <= 3; ++i) addRow(2, "Строка", i, 10);
  // Three characters fit tip, so this row passes and the refusal falls on the second one, past the
  // point where a row-by-row replacement would already have begun.
  addArchived(2, 3, 2014, "Кор", 1, 1);
  addArchived(2, 3, 2014, "Слишком длинное", 1, 2);  // 15 characters into tip, C 3
  const TableImage start = imageOf(pbc());
  BlockDefinition wrong = def;
  wrong.fromArchive.push_back({"names", "tip", -1});
  ui.answers = {Answer::Ok};
  // The message must name the field, the table and the offending value, so the exception is caught
  // and read instead of being left to EXPECT_THROW.
  try {
    loadFromArchive(s, wrong, 3, 2014);
    FAIL() << "loaded";
  } catch (const store::StoreError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("tip"), std::string::npos) << what;
    EXPECT_NE(what.find("pbc"), std::string::npos) << what;
    EXPECT_NE(what.find("Слишком длинное"), std::string::npos) << what;
  }
  EXPECT_EQ(imageOf(pbc()), start);
  EXPECT_EQ(ui.count(Kind::Ask), 0u);  // refused before the user was asked
}

// ---- archive writing

TEST_F(BlockActionsTest, NotComputedForThePeriodWritesNothing) {
  addRow(2, "А", 10, 744);
  compute();
  // The rows keep the period they were computed for, May 2015. Moving the session to June makes
  // them stale without any change to the rows themselves.
  setPeriod(s.db().table("rasper"), s.state(), 6, 2015);
  ui.calls.clear();
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::NotComputed);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].kind, Kind::Tell);
  EXPECT_EQ(ui.calls[0].text, "Расчет не произведен");
  EXPECT_EQ(arx().size(), 0u);
  EXPECT_EQ(arxSum().size(), 0u);

  // Rows computed for May of another year do not count either; nor do another enterprise's.
  setPeriod(s.db().table("rasper"), s.state(), 5, 2016);
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::NotComputed);
  setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
  // Enterprise 3 has no rows at all, so the rows computed for enterprise 2 in this very period
  // must not let its writing through.
  s.state().k_pes = 3;
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::NotComputed);
  EXPECT_EQ(arx().size(), 0u);
}

// The first writing is silent and the second asks and replaces. Each must leave one set of archive
// rows and one arx_sum record for the enterprise and period, and a cancelled third must change
// neither table.
TEST_F(BlockActionsTest, WritingTwiceAsksAndKeepsOneCopyAndOneTotal) {
  const std::size_t a = addRow(2, "ПС-1", 10, 744, 0, "110");
  addRow(2, "ПС-2", 5, 500, 0, "35");
  addArchived(1, 5, 2015, "Чужая", 1, 1);  // enterprise 1's archive of the same period stays
  s.db().close("arx_pbc");
  activateBlock(s, def);
  compute();
  ui.calls.clear();

  // Enterprise 1 already has an archive for 5/2015, yet nothing is asked: whether an archive
  // exists is judged for the selected enterprise.
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  EXPECT_EQ(ui.calls.size(), 0u);  // no question the first time, no confirmation
  EXPECT_FALSE(s.db().isOpen("arx_pbc"));
  EXPECT_FALSE(s.db().isOpen("arx_sum"));

  // The new name tells the second copy from the first. Editing it does not call for a new
  // calculation, as the row still carries the current period.
  pbc().set(a, "names", std::string("ПС-1 новая"));
  ui.answers = {Answer::Ok};
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  const auto q = ui.of(Kind::Ask).front();
  EXPECT_EQ(q.text, "Архив за эту дату существует. Заменить?");
  EXPECT_EQ(q.title, "Предупреждение");
  EXPECT_EQ(q.buttons, Buttons::OkCancel);
  EXPECT_EQ(q.icon, Icon::Question);
  EXPECT_EQ(q.def, Answer::Cancel);

  const auto archived = arx().select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  // size() includes records that are only marked, so 2 own rows plus 1 foreign row making 3 proves
  // that the first copy was physically removed.
  EXPECT_EQ(arx().size(), 3u);  // the earlier copy packed away
  EXPECT_EQ(arx().text(archived[0], "names"), "ПС-1 новая");
  EXPECT_EQ(arx().number(archived[0], "npp"), 1);
  EXPECT_EQ(arx().number(archived[0], "sn"), 10);
  EXPECT_EQ(arx().number(archived[0], "t"), 744);
  EXPECT_EQ(arx().text(archived[0], "unom2"), "110");
  // The results agree with sn × t / 1000, so 10 × 744 / 1000 = 7.44. The bounds lie 12 percent
  // either side: 7.44 × 0.88 = 6.547 and 7.44 × 1.12 = 8.333, kept as 6.55 and 8.33.
  EXPECT_NEAR(arx().number(archived[0], "dw"), 7.44, 1e-9);
  EXPECT_NEAR(arx().number(archived[0], "dwmn"), 6.55, 1e-9);
  EXPECT_NEAR(arx().number(archived[0], "dwmx"), 8.33, 1e-9);
  EXPECT_EQ(arx().number(archived[1], "nmec"), 5);
  EXPECT_EQ(arx().number(archived[1], "ngod"), 2015);
  EXPECT_EQ(arx().select(enterpriseRows(1)).size(), 1u);

  const auto sums = sumRecords(2);
  ASSERT_EQ(sums.size(), 1u);
  const std::size_t r = sums[0];
  store::Table& main = s.db().table("main");
  const std::size_t m = *mainRecord(main, 2);
  EXPECT_EQ(arxSum().text(r, "mes_god"), " 5/2015");
  // nomz is the number of the block. arx_sum is shared by the blocks, so the enterprise and the
  // period alone do not identify a record.
  EXPECT_EQ(arxSum().number(r, "nomz"), 2);
  EXPECT_EQ(arxSum().number(r, "nmes"), 5);
  EXPECT_EQ(arxSum().number(r, "ngod"), 2015);
  EXPECT_NEAR(arxSum().number(r, "mn"), main.number(m, "pbcmn"), 1e-9);
  EXPECT_NEAR(arxSum().number(r, "mx"), main.number(m, "pbcmx"), 1e-9);
  // The second row gives 5 × 500 / 1000 = 2.5, so sr is 9.94 in all, while sn adds the inputs, 10
  // + 5 = 15.
  EXPECT_NEAR(arxSum().number(r, "sr"), 7.44 + 2.5, 1e-9);
  EXPECT_NEAR(arxSum().number(r, "sn"), 15, 1e-9);
  EXPECT_EQ(arxSum().number(r, "kol"), 0);
  // The same total is split by voltage level: the 110 row goes to u110, the 35 row to u35, and
  // levels without rows are written as 0.
  EXPECT_NEAR(arxSum().number(r, "u110"), 7.44, 1e-9);
  EXPECT_NEAR(arxSum().number(r, "u110mn"), 6.55, 1e-9);
  EXPECT_NEAR(arxSum().number(r, "u35"), 2.5, 1e-9);
  EXPECT_EQ(arxSum().number(r, "u6"), 0);
  EXPECT_EQ(arxSum().number(r, "u04"), 0);

  // Cancel keeps the archive as it is.
  pbc().set(a, "names", std::string("Не записано"));
  const TableImage arxBefore = imageOf(arx());
  const TableImage sumBefore = imageOf(arxSum());
  ui.answers = {Answer::Cancel};
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::Cancelled);
  EXPECT_EQ(imageOf(arx()), arxBefore);
  EXPECT_EQ(imageOf(arxSum()), sumBefore);
}

// One row computed for the period is enough for the writing to go ahead. The late row is archived
// beside it with blank losses and is not refused.
TEST_F(BlockActionsTest, RowAddedAfterTheCalculationIsArchivedWithEmptyLosses) {
  addRow(2, "Посчитана", 10, 100);
  compute();
  const std::size_t late = addBlockRow(s, def);
  pbc().set(late, "sn", 3.0);
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  const auto archived = arx().select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(arx().number(archived[1], "dw"), 0);
  EXPECT_EQ(arx().number(archived[1], "npp"), 2);
  EXPECT_EQ(arx().number(archived[1], "nmec"), 5);  // archived under the period written
  const std::size_t r = sumRecords(2).at(0);
  // The two totals cover different rows: sr has the computed row's 10 × 100 / 1000 = 1.0 alone,
  // while sn already includes the late row, 10 + 3 = 13.
  EXPECT_NEAR(arxSum().number(r, "sr"), 1.0, 1e-9);
  EXPECT_NEAR(arxSum().number(r, "sn"), 13.0, 1e-9);
}

// dw_u has one record per enterprise that all its blocks share, and a calculation for another
// period renews it. Once that has happened the May levels are lost, and zeros must be archived in
// place of June's or older figures. The overall bounds come from main, which still has them.
TEST_F(BlockActionsTest, LevelsOfAnotherPeriodAreArchivedAsZero) {
  addRow(2, "А", 10, 744, 0, "220");
  compute();
  // A record left by an earlier writing holds level values; they must not survive as 7.
  const std::size_t old = arxSum().append({{arxSum().fieldIndex("mes_god"), std::string(" 5/2015")},
                                           {arxSum().fieldIndex("nomz"), 2.0},
                                           {arxSum().fieldIndex("nom"), 2.0},
                                           {arxSum().fieldIndex("u220"), 7.0},
                                           {arxSum().fieldIndex("kol"), 4.0},
                                           {arxSum().fieldIndex("pt"), 6.0}});
  // Another block computed for June renews the enterprise's dw_u record for June.
  setPeriod(s.db().table("rasper"), s.state(), 6, 2015);
  // The ptr row needs no more than its enterprise. BlockCalculation is driven directly with a loss
  // of 3.0, which is enough to move the shared dw_u record to June.
  const std::size_t ptr = s.db().table("ptr").appendBlank();
  s.db().table("ptr").set(ptr, "nom", 2.0);
  BlockCalculation june(s, *findBlockBoundsRule("ptr"));
  june.addRow(ptr, 3.0, 5);
  june.finish();
  setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
  // A value that stands out is put into the June record. If writeArchive copied it without
  // comparing periods, pt would come out as 9 and not 0.
  s.db().table("dw_u").set(*s.db().table("dw_u").locate(enterpriseRows(2)), "pt", 9.0);

  BlockDefinition withExtra = def;
  withExtra.dwuToArchive = {{"pt", "pt"}};
  EXPECT_EQ(writeArchive(s, withExtra), ArchiveOutcome::Written);
  // The record with the same period key, block and enterprise is updated in place. A second one
  // would make the period's totals appear twice.
  ASSERT_EQ(sumRecords(2), (std::vector<std::size_t>{old}));
  EXPECT_EQ(arxSum().number(old, "u220"), 0);
  EXPECT_EQ(arxSum().number(old, "u220mx"), 0);
  EXPECT_EQ(arxSum().number(old, "pt"), 0);
  EXPECT_EQ(arxSum().number(old, "kol"), 4);  // not set by the block: kept
  store::Table& main = s.db().table("main");
  EXPECT_NEAR(arxSum().number(old, "mx"), main.number(*mainRecord(main, 2), "pbcmx"), 1e-9);
  EXPECT_GT(arxSum().number(old, "mx"), 0);
  EXPECT_EQ(arx().select(enterpriseRows(2)).size(), 1u);
}

// Here dw_u still belongs to the period being written, so pt is carried over as 12.5, the opposite
// of the preceding test.
TEST_F(BlockActionsTest, BoundsRoundingAndFurtherLevelFieldsOfThePeriod) {
  addRow(2, "А", 10, 744, 0, "110");
  addRow(2, "Б", 3, 333, 0, "110");
  compute();
  store::Table& dwu = s.db().table("dw_u");
  dwu.set(*dwu.locate(enterpriseRows(2)), "pt", 12.5);
  BlockDefinition d = def;
  d.boundsDecimals = 1;
  d.dwuToArchive = {{"pt", "pt"}};
  d.archiveSums = nullptr;  // Σ dw as stored, no sn
  EXPECT_EQ(writeArchive(s, d), ArchiveOutcome::Written);
  const std::size_t r = sumRecords(2).at(0);
  store::Table& main = s.db().table("main");
  const std::size_t m = *mainRecord(main, 2);
  EXPECT_DOUBLE_EQ(arxSum().number(r, "mn"), store::round(main.number(m, "pbcmn"), 1));
  EXPECT_DOUBLE_EQ(arxSum().number(r, "mx"), store::round(main.number(m, "pbcmx"), 1));
  // Makes sure the stored bound really has more than one decimal; otherwise the rounding checks
  // above would pass without any rounding.
  EXPECT_NE(main.number(m, "pbcmn"), store::round(main.number(m, "pbcmn"), 1));
  EXPECT_DOUBLE_EQ(arxSum().number(r, "pt"), 12.5);
  // The second row gives 3 × 333 / 1000 = 0.999, and the sum 8.439 keeps its third decimal, as
  // boundsDecimals applies to the bounds and not to sr.
  EXPECT_NEAR(arxSum().number(r, "sr"), 7.44 + 0.999, 1e-9);
  EXPECT_EQ(arxSum().number(r, "sn"), 0);
}

// A block defined with little more than a number, a name and an archive table can be written too.
// Its definition has no calculate function, so BlockCalculation is fed directly and stands in for
// runCalculation.
TEST_F(BlockActionsTest, TheZeroPointFourLevelOfABlockThatHasIt) {
  BlockDefinition pit;
  pit.number = 3;
  pit.name = "pit";
  pit.archiveTable = "arx_pit";
  for (const char* f : {"nom", "npp", "names", "unom2", "dw"}) pit.toArchive.push_back({f, {}, -1});
  store::Table& input = s.db().table("pit");
  const std::size_t rec = input.appendBlank();
  input.set(rec, "nom", 2.0);
  input.set(rec, "unom2", std::string("0.4"));
  BlockCalculation calc(s, *findBlockBoundsRule("pit"));
  calc.addRow(rec, 2.0, 6);
  calc.finish();
  EXPECT_EQ(writeArchive(s, pit), ArchiveOutcome::Written);
  const std::size_t r = sumRecords(2).at(0);
  EXPECT_EQ(arxSum().number(r, "nomz"), 3);
  EXPECT_NEAR(arxSum().number(r, "u04"), 2.0, 1e-9);
  // The same 12 percent as in the sample block: 2.0 × 0.88 = 1.76 and 2.0 × 1.12 = 2.24.
  EXPECT_NEAR(arxSum().number(r, "u04mn"), 1.76, 1e-9);
  EXPECT_NEAR(arxSum().number(r, "u04mx"), 2.24, 1e-9);
  EXPECT_NEAR(arxSum().number(r, "sr"), 2.0, 1e-9);
}

// A first writing gives the archive something to lose. Both the rows and the totals must then be
// checked before either table is touched, since a failure found halfway would leave the rows
// replaced and the total old, or the reverse.
TEST_F(BlockActionsTest, AValueTooWideForTheArchiveWritesNothingAtAll) {
  addRow(2, "А", 10, 744);
  compute();
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  // The 110 kV level of dw_u (N 14.4) holds a value that arx_sum.u110 (N 8.2) cannot.
  store::Table& dwu = s.db().table("dw_u");
  // The value is put straight into dw_u, so the calculated rows stay good and the total alone is
  // at fault. An 8.2 field ends at 99999.99.
  dwu.set(*dwu.locate(enterpriseRows(2)), "pbc110", 123456.78);
  pbc().set(rowsOf(2)[0], "names", std::string("Изменено"));
  const TableImage arxBefore = imageOf(arx());
  const TableImage sumBefore = imageOf(arxSum());

  ui.answers = {Answer::Ok};
  try {
    writeArchive(s, def);
    FAIL() << "written";
  } catch (const store::StoreError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("u110"), std::string::npos) << what;
    EXPECT_NE(what.find("arx_sum"), std::string::npos) << what;
    EXPECT_NE(what.find("123456.78"), std::string::npos) << what;
  }
  EXPECT_EQ(imageOf(arx()), arxBefore);
  EXPECT_EQ(imageOf(arxSum()), sumBefore);

  // A row value too wide for its archive field is refused the same way.
  dwu.set(*dwu.locate(enterpriseRows(2)), "pbc110", 1.0);
  // With the level back at a value that fits, the refusal can only come from the row: the eight
  // letters of the changed name do not fit the three of tip.
  BlockDefinition narrow = def;
  narrow.toArchive.push_back({"names", "tip", -1});
  ui.answers = {Answer::Ok};
  EXPECT_THROW(writeArchive(s, narrow), store::StoreError);
  EXPECT_EQ(imageOf(arx()), arxBefore);
  EXPECT_EQ(imageOf(arxSum()), sumBefore);
}

// A run of writings (the month-end's) reads each archive once and packs it once at its end; the
// archive and arx_sum it leaves are byte for byte those that the same writings leave one by one:
// earlier copies in the folder and one written earlier in the run replaced, a record deleted in
// the viewer packed away, a refused writing in between.
TEST_F(BlockActionsTest, ARunOfWritingsLeavesTheFilesThatSeparateWritingsLeave) {
  for (int nom : {1, 2, 3}) {
    addRow(nom, "ПС-" + std::to_string(nom), 10.0 * nom, 744, 0, "110");
    addRow(nom, "ТП-" + std::to_string(nom), 5, 500, 0, "35");
  }
  // One old record for each case: enterprise 1's and 3's May copies are to be replaced, 3's April
  // is to stay, and 2's March, already marked deleted, is to vanish with the packing.
  addArchived(1, 5, 2015, "Прежняя", 1, 1);
  addArchived(3, 4, 2015, "Апрель", 2, 1);
  addArchived(3, 5, 2015, "Прежняя", 3, 1);
  arx().markDeleted(addArchived(2, 3, 2015, "Удалена", 4, 1));
  // The session lets go of its files first, so that the two copied folders start from the same
  // complete tables.
  s.cleanup();
  test::TempDir one, other;
  for (const auto& f : std::filesystem::directory_iterator(dir.path()))
    for (const test::TempDir* to : {&one, &other}) std::filesystem::copy(f.path(), to->path() / f.path().filename());

  BlockDefinition narrow = def;
  narrow.toArchive.push_back({"names", "tip", -1});
  // Does the same work in a session of its own on the given folder. A null run packs at each
  // writing; with a run the packing waits for finish().
  const auto writeAll = [&](const std::filesystem::path& folder, ArchiveRun* run) {
    FakeUi fui;
    Session ses(folder, fui);
    ASSERT_EQ(ses.startup(), StartResult::Ready);
    fui.answers.assign(20, Answer::Ok);
    // Enterprise 2 comes twice, so its second writing has to replace rows that the same run
    // appended a moment before and that were not in the archive when it was read.
    for (int nom : {1, 2, 3, 2}) {
      ses.state().k_pes = nom;
      activateBlock(ses, def);
      ASSERT_EQ(runCalculation(ses, def, false), CalcOutcome::Done);
      // The refused writing comes in the middle of the run. It must leave no trace in what the run
      // knows, or enterprise 3's proper writing right after it would go wrong.
      if (nom == 3) {
        EXPECT_THROW(writeArchive(ses, narrow, run), store::StoreError);
      }
      EXPECT_EQ(writeArchive(ses, def, run), ArchiveOutcome::Written);
    }
    if (run) {
      // Replaced copies are only marked so far, so the table holds more records than live rows
      // until the run finishes.
      EXPECT_GT(ses.db().table("arx_pbc").size(), ses.db().table("arx_pbc").count()) << "packed before the end";
      // With the table closed beforehand, finish() has to rely on the run to know which archive
      // still needs packing.
      ses.db().close("arx_pbc");
      run->finish(ses);
      EXPECT_EQ(ses.db().table("arx_pbc").size(), ses.db().table("arx_pbc").count());
    }
    ses.cleanup();
  };
  ASSERT_NO_FATAL_FAILURE(writeAll(one.path(), nullptr));
  ArchiveRun run;
  ASSERT_NO_FATAL_FAILURE(writeAll(other.path(), &run));
  for (const char* file : {"arx_pbc.dbf", "arx_sum.dbf"}) {
    std::string a = test::readFile(one / file), b = test::readFile(other / file);
    ASSERT_GT(a.size(), 4u);
    // Sessions that fall either side of midnight would stamp different dates, which has nothing to
    // do with the contents being compared.
    a.replace(1, 3, "000");  // the date of the last change
    b.replace(1, 3, "000");
    // Compared through EXPECT_TRUE so that a mismatch reports the file name and does not print two
    // binary files.
    EXPECT_TRUE(a == b) << file;
  }
  Session check(one.path(), ui);
  ASSERT_EQ(check.startup(), StartResult::Ready);
  store::Table& archive = check.db().table("arx_pbc");
  // 1 April row + 3 enterprises × 2 rows = 7; the two old May rows, the deleted March row and
  // enterprise 2's first copy are gone.
  EXPECT_EQ(archive.size(), 7u);  // enterprise 3's April, then 2 rows of each enterprise
  EXPECT_EQ(archive.size(), archive.count());
}

// Writings in separate sessions (separate runs of the program) take the archive's periods from
// the memory of the last writing; the files they leave are byte for byte those that writings
// reading the archive each time leave, and after every step the memory, where it is trusted,
// says what a pass over the archive says. A deletion in the viewer, a change by another
// program and a damaged memory make the archive be read again.
TEST_F(BlockActionsTest, TheMemoryOfAnArchivesPeriodsLeavesTheFilesThatReadingItLeaves) {
  for (int nom : {1, 2, 3}) {
    addRow(nom, "ПС-" + std::to_string(nom), 10.0 * nom, 744, 0, "110");
    addRow(nom, "ТП-" + std::to_string(nom), 5, 500, 0, "35");
  }
  for (int month = 1; month <= 4; ++month)
    for (int nom : {1, 2, 3}) addArchived(nom, month, 2015, "Прежняя", month, 1);
  s.cleanup();
  // Both folders go through the same steps. In kept the memory passes from session to session,
  // while in none it is removed before each step, which forces a reading of the archive.
  test::TempDir kept, none;
  for (const auto& f : std::filesystem::directory_iterator(dir.path()))
    for (const test::TempDir* to : {&kept, &none}) std::filesystem::copy(f.path(), to->path() / f.path().filename());
  const auto memory = [](const std::filesystem::path& folder) { return folder / ".velt-st.periods.arx_pbc"; };

  struct Step {
    const char* what;
    std::function<void(Session&)> run;
    // Checked right after startup, before the step runs, so a step that spoils the memory still
    // has true here and the step after it has false.
    bool trusted;  // whether the step finds the memory of the step before good
    bool truthful = true;  // whether the memory says what the archive holds after the step
  };
  // The returned function outlives this call, so nom and month are captured by value; this is
  // captured to reach def.
  const auto write = [&](int nom, int month) {
    return [=, this](Session& ses) {
      ses.state().k_pes = nom;
      setPeriod(ses.db().table("rasper"), ses.state(), month, 2015);
      activateBlock(ses, def);
      ASSERT_EQ(runCalculation(ses, def, false), CalcOutcome::Done);
      ASSERT_EQ(writeArchive(ses, def), ArchiveOutcome::Written);
    };
  };
  const std::vector<Step> steps = {
      {"a new period", write(2, 5), false},
      {"the same period again", write(2, 5), true},
      {"an earlier period, far back", write(1, 2), true},
      {"another enterprise's new period", write(3, 5), true},
      {"a period deleted in the viewer",
       [&](Session& ses) {
         // The deletion changes the archive behind the memory, so the memory no longer fits and
         // the next step must find it untrusted.
         ses.state().k_pes = 3;
         ASSERT_TRUE(deleteArchiveEntry(ses, def, ArchiveEntry{" 3/2015", 3, 2015}));
       },
       true},
      {"the next writing after the deletion", write(3, 4), false},
      {"a row appended by another program",
       [&](Session& ses) {
         // The row belongs to enterprise 2's May, which a later step writes again. A writing that
         // believed the old memory would miss this row and leave it beside the new copy.
         store::Table& a = ses.db().table("arx_pbc");
         a.append({{a.fieldIndex("nom"), 2.0}, {a.fieldIndex("nmec"), 5.0}, {a.fieldIndex("ngod"), 2015.0}});
       },
       true},
      {"the period with the other program's row replaced", write(2, 5), false},
      {"a run of writings",
       [&](Session& ses) {
         ArchiveRun run;
         for (int nom : {1, 2, 3}) {
           ses.state().k_pes = nom;
           setPeriod(ses.db().table("rasper"), ses.state(), 4, 2015);
           activateBlock(ses, def);
           ASSERT_EQ(runCalculation(ses, def, false), CalcOutcome::Done);
           ASSERT_EQ(writeArchive(ses, def, &run), ArchiveOutcome::Written);
         }
         ses.db().close("arx_pbc");
         // The order matters: finish() packs the archive and so moves its records, and remember()
         // must store where they lie afterwards. The next step expects that memory to be trusted.
         run.finish(ses);
         run.remember(ses);
       },
       true},
      {"a writing after the run", write(1, 4), true},
      {"a damaged memory",
       [&](Session& ses) {
         std::string bytes = test::readFile(memory(ses.db().dir()));
         bytes[bytes.size() / 2] ^= 1;
         test::writeFile(memory(ses.db().dir()), bytes);
       },
       true},
      {"a writing over the damaged memory", write(2, 1), false},
      {"a memory that puts a period at another's records",
       [&](Session& ses) {
         // Enterprise 2's May and April swap places in the memory, its check renewed, so that
         // only the look at the records before they are marked can tell.
         const std::filesystem::path file = memory(ses.db().dir());
         // In the none folder the memory was removed before the step, so there is nothing to
         // falsify there.
         if (!std::filesystem::exists(file)) return;
         std::string text = test::readFile(file);
         text.erase(text.rfind("sum "));
         std::vector<std::string> lines;
         for (std::size_t at = 0; at < text.size();) {
           const std::size_t end = text.find('\n', at);
           lines.push_back(text.substr(at, end - at));
           at = end + 1;
         }
         // The pointers go into lines, which is not grown after the search, so they stay valid for
         // the two replacements.
         std::string* may = nullptr;
         std::string* april = nullptr;
         for (std::string& l : lines) {
           if (l.rfind("2 5 2015 ", 0) == 0) may = &l;
           if (l.rfind("2 4 2015 ", 0) == 0) april = &l;
         }
         ASSERT_TRUE(may && april);
         // Just the eight characters of the key are exchanged and the rest of each line stays, so
         // May now points at April's records and April at May's.
         may->replace(0, 8, "2 4 2015");
         april->replace(0, 8, "2 5 2015");
         text.clear();
         for (const std::string& l : lines) text += l + '\n';
         std::uint64_t h = 1469598103934665603ULL;
         // The check covers the text before the sum line. Taking bytes as unsigned keeps those
         // above 127 from being sign-extended, and the product wraps at 64 bits. It has to match
         // the check the program makes, because the next step expects this memory to be trusted.
         for (const unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
         char sum[40];
         std::snprintf(sum, sizeof sum, "sum %016llx\n", static_cast<unsigned long long>(h));
         test::writeFile(file, text + sum);
       },
       true, false},
      {"a writing over the false memory", write(2, 5), true},
  };
  // Each step runs in a fresh session on both folders, and the files are compared after it, so a
  // difference is reported at the step that caused it.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const std::filesystem::path& folder : {kept.path(), none.path()}) {
      if (folder == none.path()) std::filesystem::remove(memory(folder));
      FakeUi fui;
      fui.answers.assign(20, Answer::Ok);
      Session ses(folder, fui);
      ASSERT_EQ(ses.startup(), StartResult::Ready);
      if (folder == kept.path()) {
        EXPECT_EQ(recallPeriods(ses.db().table("arx_pbc")).has_value(), step.trusted);
      }
      ASSERT_NO_FATAL_FAILURE(step.run(ses));
      store::Table& archive = ses.db().table("arx_pbc");
      // A step may leave no usable memory, as the deletion does, and then there is nothing to
      // compare. The step that falsifies the memory on purpose is left out through truthful.
      if (const auto known = recallPeriods(archive); known && step.truthful) {
        EXPECT_EQ(known->serialise(), ArchivePeriods::read(archive).serialise());
      }
      ses.cleanup();
    }
    for (const char* file : {"arx_pbc.dbf", "arx_sum.dbf"}) {
      std::string a = test::readFile(kept / file), b = test::readFile(none / file);
      a.replace(1, 3, "000");  // the date of the last change
      b.replace(1, 3, "000");
      EXPECT_TRUE(a == b) << file;
    }
  }
}

// The month takes two places, padded with a space, so that keys have one width and match the
// mes_god texts in arx_sum; 13 is written like any month.
TEST(PeriodKeyTest, PeriodRightAlignedSlashYear) {
  EXPECT_EQ(periodKey(5, 2015), " 5/2015");
  EXPECT_EQ(periodKey(12, 2014), "12/2014");
  EXPECT_EQ(periodKey(13, 1999), "13/1999");
}

// ---- the calculation

TEST_F(BlockActionsTest, CalculationStoresTheFlagAndFinishesOnlyWhenDone) {
  std::vector<std::string> finished;
  // The first function runs after each completed calculation, the second only when the flag passed
  // to runCalculation is true. Both add to one list, so their order is checked as well.
  const CalculationFinish finish{
      [&](BlockContext& ctx) { finished.push_back("report " + std::to_string(ctx.rows.size())); },
      [&](BlockContext&) { finished.push_back("sheet"); }};

  // No row: nothing computed, the flag still follows the check box.
  s.state().chk4 = 0;
  EXPECT_EQ(runCalculation(s, def, true, finish), CalcOutcome::NoRows);
  EXPECT_EQ(s.state().chk4, 1);
  EXPECT_TRUE(finished.empty());

  addRow(2, "А", 10, 744);
  addRow(1, "Чужая", 10, 744);
  EXPECT_EQ(runCalculation(s, def, true, finish), CalcOutcome::Done);
  EXPECT_EQ(finished, (std::vector<std::string>{"report 1", "sheet"}));
  EXPECT_NEAR(pbc().number(rowsOf(2)[0], "dw"), 7.44, 1e-9);
  EXPECT_EQ(pbc().number(rowsOf(1)[0], "dw"), 0);

  finished.clear();
  EXPECT_EQ(runCalculation(s, def, false, finish), CalcOutcome::Done);
  EXPECT_EQ(s.state().chk4, 0);
  EXPECT_EQ(finished, (std::vector<std::string>{"report 1"}));

  // A stopped calculation shows its message and neither the report nor the sheet.
  finished.clear();
  // The row with sn 0 stops the whole calculation, although the enterprise's first row is sound.
  addRow(2, "Пустая", 0, 1);
  ui.calls.clear();
  EXPECT_EQ(runCalculation(s, def, true, finish), CalcOutcome::Stopped);
  EXPECT_TRUE(finished.empty());
  ASSERT_EQ(ui.count(Kind::Tell), 1u);
  EXPECT_EQ(ui.of(Kind::Tell)[0].text, test::rowCheckText(2));

  BlockDefinition none = def;
  // A definition without a calculate function is a programming error, so it raises an exception
  // and gives no outcome to the caller.
  none.calculate = nullptr;
  EXPECT_THROW(runCalculation(s, none, false), std::runtime_error);
}

// ---- cell values

TEST(CellTextTest, TypedTextBecomesAValueOfTheFieldsKind) {
  test::TempDir dir;
  auto t = store::Table::create(dir / "t.dbf", {store::N("n", 8, 2), store::C("c", 4),
                                                store::L("l"), store::N("i", 3)});
  struct Case {
    const char* field;
    const char* text;
    std::optional<store::Value> value;  // nullopt: refused
  };
  // Numbers may have a comma or a point, a sign and spaces around them, and an empty text means 0,
  // but exponents and words are refused. Character fields keep their spaces as typed.
  const Case cases[] = {
      {"n", "12.5", 12.5},      {"n", "12,5", 12.5},  {"n", " -3 ", -3.0},
      {"n", "", 0.0},           {"n", "+7", 7.0},     {"n", ".5", 0.5},
      {"n", "abc", std::nullopt}, {"n", "1e3", std::nullopt}, {"n", "1.2.3", std::nullopt},
      {"n", "-", std::nullopt}, {"n", "inf", std::nullopt},   {"n", "12a", std::nullopt},
      {"i", "5", 5.0},          {"c", " ab ", std::string(" ab ")},
      {"l", "T", true},         {"l", "н", false},    {"l", "может", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
    if (c.value) {
      EXPECT_EQ(parseCellText(t, c.field, c.text), *c.value);
    } else {
      try {
        parseCellText(t, c.field, c.text);
        ADD_FAILURE() << "accepted";
      } catch (const store::StoreError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.text), std::string::npos) << what;
        EXPECT_NE(what.find(std::string("поле ") + c.field), std::string::npos) << what;
      }
    }
  }
  EXPECT_THROW(parseCellText(t, "none", "1"), store::StoreError);

  // What cannot be a value of the field is refused where it is typed, and no message shows
  // more than 20 digits of it.
  const std::string longDigits(300, '9');
  // Either call may do the refusing. The 300 nines, for one, still make a finite double and fail
  // only because they cannot fit the field. Both calls therefore stand under one try.
  for (const std::string& typed : {std::string("nan"), std::string("-inf"), std::string("1e300"),
                                   longDigits}) {
    SCOPED_TRACE(typed.substr(0, 10));
    std::string what;
    try {
      const store::Value v = parseCellText(t, "n", typed);
      checkFieldValue(t, "n", v);
      ADD_FAILURE() << "accepted";
    } catch (const store::StoreError& e) {
      what = e.what();
    }
    std::size_t run = 0, longest = 0;
    // run counts the digits in a row and falls back to 0 at any other character, while longest
    // keeps the peak: "12a345" gives 1, 2, 0, 1, 2, 3 and so 3.
    for (char ch : what) longest = std::max(longest, run = std::isdigit(static_cast<unsigned char>(ch)) ? run + 1 : 0);
    EXPECT_LE(longest, 20u) << what;
    EXPECT_NE(what.find("поле n"), std::string::npos) << what;
  }

  // The text follows the field and not the number: two decimals for an 8.2 field, none for a field
  // of width 3, and nothing at all for a blank.
  EXPECT_EQ(cellText(t.field("n"), 744.0), "744.00");
  EXPECT_EQ(cellText(t.field("i"), 3.0), "3");
  EXPECT_EQ(cellText(t.field("c"), std::string("БСК")), "БСК");
  EXPECT_EQ(cellText(t.field("n"), store::Value{}), "");
}

// Each value goes both to the table itself and to checkFieldValue, and the two must agree.
// Otherwise a value that passed the check could still fail in the middle of a change to the table.
TEST(CheckFieldValueTest, RefusesWhatTheTableWouldRefuse) {
  test::TempDir dir;
  auto t = store::Table::create(dir / "t.dbf", {store::N("n", 8, 2), store::C("c", 4),
                                                store::L("l"), store::Nnull("z", 3)});
  struct Case {
    const char* field;
    store::Value value;
    bool fits;
  };
  // Width counts the sign and the decimals: 99999.99 fills the 8 places, while 100000.00 and
  // -99999.90 need 9. Text is counted in characters and not in UTF-8 bytes, so four Cyrillic
  // letters fit. The two Japanese ones are short enough and are refused all the same.
  const Case cases[] = {
      {"n", 99999.99, true},  {"n", 100000.0, false}, {"n", -9999.99, true},
      {"n", -99999.9, false}, {"n", std::nan(""), false}, {"n", std::string("1"), false},
      {"c", std::string("БСК "), true}, {"c", std::string("абвг"), true},
      {"c", std::string("абвгд"), false}, {"c", std::string("€uro"), true},
      {"c", std::string("日本"), false}, {"c", 1.0, false},
      {"l", true, true},      {"l", 1.0, false},
      {"z", store::Value{}, true}, {"n", store::Value{}, true},  // a blank number
      {"c", store::Value{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + store::describe(c.value));
    std::size_t rec = t.appendBlank();
    bool stored = true;
    try {
      t.set(rec, c.field, c.value);
    } catch (const store::StoreError&) {
      stored = false;
    }
    // The expectation is first confirmed on the table, so a wrong entry in the list is told apart
    // from a wrong checkFieldValue.
    EXPECT_EQ(stored, c.fits) << "the table itself";
    if (c.fits) {
      EXPECT_NO_THROW(checkFieldValue(t, c.field, c.value));
    } else {
      try {
        checkFieldValue(t, c.field, c.value);
        ADD_FAILURE() << "accepted";
      } catch (const store::StoreError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(std::string("поле ") + c.field), std::string::npos) << what;
        EXPECT_NE(what.find("таблицы t"), std::string::npos) << what;
      }
    }
  }
  EXPECT_THROW(checkFieldValue(t, "none", 1.0), store::StoreError);
}

}  // namespace
}  // namespace velt
