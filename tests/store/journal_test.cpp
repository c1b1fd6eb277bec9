// Actions under a rollback journal: undone when they do not commit, in this process or after a
// kill, and kept when they do; a journal cut while it was being written never harms a table.
#include "store/journal.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>
#include <map>

#include "store/database.h"
#include "store/file_io.h"
#include "test_support.h"

using namespace velt::store;
using velt::test::readFile;
using velt::test::TempDir;
using velt::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Every visible record of a table as text, for comparing states record by record.
std::vector<std::string> records(const fs::path& file) {
  Table t = Table::open(file);
  std::vector<std::string> out;
  for (auto r : t.select()) {
    std::string line;
    for (const auto& f : t.fields()) line += describe(t.value(r, f.name)) + "|";
    out.push_back(line);
  }
  return out;
}

void makeTables(const fs::path& dir, int rows) {
  Table a = Table::create(dir / "pbc.dbf", {N("nom", 2), N("npp", 3), C("names", 15), N("dw", 10, 2)});
  Table b = Table::create(dir / "main.dbf", {N("nom", 2), N("pbcmn", 10, 2)});
  for (int i = 1; i <= rows; ++i)
    a.append({{0, 1.0}, {1, double(i)}, {2, "БК-" + std::to_string(i)}, {3, i * 0.5}});
  b.append({{0, 1.0}, {1, 0.0}});
  a.markDeleted(2);
}

// One action over both tables, touching records in place, appending, packing and changing a
// column: every kind of change the journal must undo.
void action(Database& db) {
  Table& a = db.table("pbc");
  Table& b = db.table("main");
  for (auto r : a.select()) a.set(r, "dw", a.number(r, "dw") + 100);
  a.append({{0, 2.0}, {1, 1.0}, {2, "новая"}});
  a.markDeleted(0);
  b.set(0, "pbcmn", 42.5);
  a.pack();
  a.set(0, "names", "после упаковки");
  b.alterColumn("pbcmn", N("pbcmn", 12, 3));
  b.appendBlank();
}

using State = std::map<std::string, std::vector<std::string>>;

State state(const fs::path& dir) {
  return {{"pbc", records(dir / "pbc.dbf")}, {"main", records(dir / "main.dbf")}};
}

bool leftovers(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".velt-st.journal", 0) == 0) return true;
  return false;
}

}  // namespace

TEST(Journal, AnActionThatDoesNotCommitIsUndoneAndTheOpenTablesReadTheOldState) {
  TempDir d;
  makeTables(d.path(), 300);  // more than one page of the journal
  const State before = state(d.path());
  Database db(d.path());
  {
    Transaction tx(db, "проба");
    action(db);
    EXPECT_TRUE(fs::exists(d / ".velt-st.journal"));
  }
  EXPECT_FALSE(leftovers(d.path()));
  // The tables still open in this process read the files as they are again.
  EXPECT_EQ(db.table("pbc").size(), 300u);
  EXPECT_EQ(db.table("main").field("pbcmn"), N("pbcmn", 10, 2));
  EXPECT_EQ(db.table("pbc").text(0, "names"), "БК-1");
  db.table("pbc").set(0, "names", "снова");  // and go on writing where they should
  db.closeAll();
  State now = state(d.path());
  now["pbc"][0] = before.at("pbc")[0];
  EXPECT_EQ(now, before);
}

TEST(Journal, AnExceptionUndoesTheAction) {
  TempDir d;
  makeTables(d.path(), 5);
  const State before = state(d.path());
  Database db(d.path());
  EXPECT_THROW(
      {
        Transaction tx(db, "проба");
        action(db);
        db.table("main").set(0, "pbcmn", 1e12);  // does not fit: the action fails
        tx.commit();
      },
      StoreError);
  db.closeAll();
  EXPECT_EQ(state(d.path()), before);
}

TEST(Journal, ACommittedActionStaysAndLeavesNothingBehind) {
  TempDir d;
  makeTables(d.path(), 5);
  Database db(d.path());
  {
    Transaction tx(db, "проба");
    action(db);
    {
      Transaction inner(db, "внутренняя");  // joins: its end undoes nothing
      EXPECT_FALSE(inner.outermost());
      db.table("main").set(0, "nom", 3.0);
    }
    tx.commit();
  }
  db.closeAll();
  EXPECT_FALSE(leftovers(d.path()));
  const State after = state(d.path());
  EXPECT_EQ(after.at("pbc").size(), 4u);  // 4 visible, one of them gone, one added
  EXPECT_EQ(after.at("pbc")[0], "1|2|\"после упаковки\"|101|");
  EXPECT_EQ(after.at("main")[0], "3|42.5|");
  EXPECT_EQ(records(d / "main.dbf").size(), 2u);
}

TEST(Journal, AnActionThatChangesNothingWritesNoJournal) {
  TempDir d;
  makeTables(d.path(), 5);
  Database db(d.path());
  {
    Transaction tx(db, "проба");
    db.table("pbc").select();
    EXPECT_FALSE(fs::exists(d / ".velt-st.journal"));
  }
  EXPECT_FALSE(leftovers(d.path()));
}

#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST(Journal, TheFolderLockRollsBackTheActionOfAKilledProcessAndNamesIt) {
  TempDir d;
  makeTables(d.path(), 300);
  const State before = state(d.path());
  pid_t child = ::fork();
  if (child == 0) {
    Database db(d.path());
    Transaction tx(db, "запись в архив, блок 2");
    action(db);
    ::_exit(0);  // gone without a commit, as if killed
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(d / ".velt-st.journal"));
  ASSERT_NE(state(d.path()), before);

  const std::string journal = readFile(d / ".velt-st.journal");
  {
    Database db(d.path());
    db.lockFolder();
    ASSERT_TRUE(db.rolledBackAction());
    EXPECT_EQ(*db.rolledBackAction(), "запись в архив, блок 2");
  }
  EXPECT_FALSE(leftovers(d.path()));
  EXPECT_EQ(state(d.path()), before);
  // A start-up killed after putting the tables back but before removing the journal: the next
  // one rolls back again over tables already as before, and they stay so.
  writeFile(d / ".velt-st.journal", journal);
  EXPECT_TRUE(recoverFolder(d.path()));
  EXPECT_FALSE(leftovers(d.path()));
  EXPECT_EQ(state(d.path()), before);
}
#endif

// A journal is flushed before the change it protects, so a journal cut while it was being
// written lacks only entries whose changes were never made. A child makes an action call by
// call and keeps a picture of the folder after each; for every length the journal could have
// been cut at between two calls, the folder of that moment with the journal so cut must come
// back to the state before the action. A heading cut short names no action.
#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST(Journal, AJournalCutAtAnyLengthStillRestoresTheStateBefore) {
  TempDir d;
  TempDir pictures;
  makeTables(d.path(), 200);
  const State before = state(d.path());
  const std::vector<std::function<void(Database&)>> calls{
      [](Database& db) { db.table("pbc").set(150, "dw", 7.0); },
      [](Database& db) { db.table("pbc").set(0, "dw", 7.0); },
      [](Database& db) { db.table("pbc").append({{0, 2.0}}); },
      [](Database& db) { db.table("main").set(0, "pbcmn", 42.5); },
      [](Database& db) { db.table("main").appendBlank(); },
      [](Database& db) { db.table("pbc").markDeleted(3); },
      [](Database& db) { db.table("pbc").pack(); },
      [](Database& db) { db.table("pbc").set(1, "names", "после"); },
  };
  const auto picture = [&](std::size_t i) { return pictures.path() / std::to_string(i); };
  fs::copy(d.path(), pictures / "before", fs::copy_options::recursive);
  pid_t child = ::fork();
  if (child == 0) {
    Database db(d.path());
    Transaction tx(db, "проба");
    for (std::size_t i = 0; i < calls.size(); ++i) {
      calls[i](db);
      fs::copy(d.path(), picture(i), fs::copy_options::recursive);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string journal = readFile(d / ".velt-st.journal");
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i < calls.size(); ++i) lengths.push_back(fs::file_size(picture(i) / ".velt-st.journal"));
  lengths.push_back(journal.size() + 1);

  TempDir work;
  auto restoreFrom = [&](const fs::path& from) {
    for (const auto& e : fs::directory_iterator(work.path())) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(from))
      if (e.path().filename() != ".velt-st.journal") fs::copy_file(e.path(), work / e.path().filename().string());
  };
  std::size_t tried = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (std::size_t cut = lengths[i]; cut < lengths[i + 1] && cut <= journal.size();
         cut += (cut < lengths[i] + 64 || cut + 64 > lengths[i + 1] ? 1 : 97)) {
      restoreFrom(picture(i));
      writeFile(work / ".velt-st.journal", journal.substr(0, cut));
      ASSERT_NO_THROW(recoverFolder(work.path())) << "after call " << i << ", cut at " << cut;
      ASSERT_EQ(state(work.path()), before) << "after call " << i << ", cut at " << cut;
      ASSERT_FALSE(leftovers(work.path()));
      ++tried;
    }
  }
  EXPECT_GT(tried, 100u);
  // Cut inside its heading, a journal was never relied on: the tables are as they were.
  restoreFrom(pictures / "before");
  writeFile(work / ".velt-st.journal", journal.substr(0, 10));
  EXPECT_FALSE(recoverFolder(work.path()));
  EXPECT_FALSE(leftovers(work.path()));
}

// ---- failures of the journal itself, and files other than tables

TEST(Journal, AFailedJournalWriteEndsTheActionAndEveryLaterChangeGetsTheSameError) {
  TempDir d;
  makeTables(d.path(), 10);
  const State before = state(d.path());
  Database db(d.path());
  {
    Transaction tx(db, "расчет");
    Table& a = db.table("pbc");
    Table& b = db.table("main");
    a.set(0, "dw", 1.0);
    // The journal's next write fails; the table is not touched.
    io::FaultInjection::arm({1, io::opMask({io::Op::Write}), io::Fault::NoSpace, false, d.path()});
    EXPECT_THROW(b.set(0, "pbcmn", 5.0), StoreError);
    io::FaultInjection::disarm();
    // The disk has room again, but the journal is not to be trusted: the same error again,
    // through either table, and at commit.
    for (int i = 0; i < 2; ++i) {
      try {
        (i == 0 ? b : a).set(0, i == 0 ? "pbcmn" : "dw", 7.0);
        ADD_FAILURE() << "a change after the failure went through";
      } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
      }
    }
    EXPECT_THROW(tx.commit(), StoreError);
  }
  db.closeAll();
  EXPECT_EQ(state(d.path()), before);
  EXPECT_FALSE(leftovers(d.path()));
}

TEST(Journal, ATableThatFailedToJoinAnEndedActionWritesOnWithoutIt) {
  // A table whose first change in an action failed in the journal, written again after that
  // action has ended (a calculation's next row after earlier writes failed): it must not reach
  // back into the journal that is gone.
  TempDir d;
  makeTables(d.path(), 5);
  Database db(d.path());
  Table& a = db.table("pbc");
  {
    Transaction tx(db, "расчет");
    io::FaultInjection::arm({1, io::opMask({io::Op::Size}), io::Fault::IoError, false, d.path()});
    EXPECT_THROW(a.set(0, "dw", 1.0), StoreError);
    io::FaultInjection::disarm();
  }
  {
    Transaction tx(db, "еще расчет");
    a.set(0, "dw", 2.5);
    a.set(1, "dw", 3.5);
    tx.commit();
  }
  a.set(2, "dw", 4.5);
  EXPECT_EQ(Table::open(d / "main.dbf").size(), 1u);
  db.closeAll();
  Table t = Table::open(d / "pbc.dbf");
  EXPECT_EQ(t.number(0, "dw"), 2.5);
  EXPECT_EQ(t.number(2, "dw"), 4.5);
}

TEST(Journal, AProtectedFileIsPutBackOrRemovedWhenTheActionIsUndone) {
  TempDir d;
  makeTables(d.path(), 3);
  writeFile(d / "Velt.xls", "старая книга");
  Database db(d.path());
  {
    Transaction tx(db, "за период");
    protectFile(d / "Velt.xls");
    protectFile(d / "Velt-sostav_5.2015.xls");
    protectFile(d / "Velt.xls");  // once is enough
    writeFile(d / "Velt.xls.new", "новая книга");
    fs::rename(d / "Velt.xls.new", d / "Velt.xls");
    writeFile(d / "Velt-sostav_5.2015.xls", "новая книга периода");
    db.table("pbc").set(0, "dw", 9.0);
  }
  EXPECT_EQ(readFile(d / "Velt.xls"), "старая книга");
  EXPECT_FALSE(fs::exists(d / "Velt-sostav_5.2015.xls"));
  EXPECT_FALSE(leftovers(d.path()));
  {
    Transaction tx(db, "за период");
    protectFile(d / "Velt.xls");
    writeFile(d / "Velt.xls", "новая книга");
    tx.commit();
  }
  EXPECT_EQ(readFile(d / "Velt.xls"), "новая книга");
  EXPECT_FALSE(leftovers(d.path()));

  // A kill: the next start-up puts the old workbook back and removes the new one.
  db.closeAll();
  pid_t child = ::fork();
  if (child == 0) {
    Database db2(d.path());
    Transaction tx(db2, "за период");
    protectFile(d / "Velt.xls");
    protectFile(d / "Velt-sostav_6.2015.xls");
    writeFile(d / "Velt.xls.new", "книга убитого");
    fs::rename(d / "Velt.xls.new", d / "Velt.xls");
    writeFile(d / "Velt-sostav_6.2015.xls", "тоже");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(readFile(d / "Velt.xls"), "книга убитого");
  EXPECT_EQ(recoverFolder(d.path()), std::optional<std::string>("за период"));
  EXPECT_EQ(readFile(d / "Velt.xls"), "новая книга");
  EXPECT_FALSE(fs::exists(d / "Velt-sostav_6.2015.xls"));
  EXPECT_FALSE(leftovers(d.path()));
}
#endif
