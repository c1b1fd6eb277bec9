// Every store action with each of its file calls failing in turn (tests/fault_injection.h): no
// crash, the failure reported in the system's words, and the folder as it was before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_injection.h"
#include "store/database.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/upgrade.h"
#include "test_support.h"
#include "store/file_sys.h"

using namespace velt::store;
using velt::test::FaultOptions;
using velt::test::runWithEachCallFailing;
using velt::test::throwing;
namespace fs = std::filesystem;

namespace {

// pbc with 40 records (one marked deleted) and main with one: small, but an action over them
// makes every kind of call.
void makeTables(const fs::path& dir) {
  Table a = Table::create(dir / "pbc.dbf", {N("nom", 2), N("npp", 2), C("names", 15), Nnull("dw", 10, 2)});
  Table b = Table::create(dir / "main.dbf", {N("nom", 2), N("pbcmn", 10, 2)});
  for (int i = 1; i <= 40; ++i)
    a.append({{0, double(1 + i % 2)}, {1, double(i)}, {2, "БК-" + std::to_string(i)}, {3, i * 0.5}});
  b.append({{0, 1.0}, {1, 0.0}});
  a.markDeleted(2);
}

struct Case {
  const char* name;
  std::function<void(const fs::path&)> action;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"append", [](const fs::path& d) { Table::open(d / "pbc.dbf").append({{0, 3.0}, {2, std::string("новая")}}); }},
      {"appendBlank", [](const fs::path& d) { Table::open(d / "pbc.dbf").appendBlank(); }},
      {"appendCopy", [](const fs::path& d) { Table::open(d / "pbc.dbf").appendCopy(5); }},
      {"set", [](const fs::path& d) { Table::open(d / "pbc.dbf").set(7, "dw", Value{}); }},
      {"set several", [](const fs::path& d) {
         Table t = Table::open(d / "pbc.dbf");
         t.set(4, {{2, std::string("другое")}, {3, 1.25}});
       }},
      {"markDeleted of several", [](const fs::path& d) {
         Table::open(d / "pbc.dbf").markDeleted([](const Row& r) { return r.number("nom") == 2; });
       }},
      {"markDeleted and pack", [](const fs::path& d) {
         Database db(d);
         Transaction tx(db, "удаление");
         Table& t = db.table("pbc");
         t.markDeleted(0);
         t.pack();
         tx.commit();
       }},
      {"pack", [](const fs::path& d) { Table::open(d / "pbc.dbf").pack(Table::Packing::Rewrite); }},
      {"pack in place, an action of its own", [](const fs::path& d) {
         Table::open(d / "pbc.dbf").pack(Table::Packing::InPlace);
       }},
      {"append, mark and pack in place", [](const fs::path& d) {
         // As an archive writing replaces a period: the new copy appended, the old one marked.
         Database db(d);
         Transaction tx(db, "запись в архив");
         Table& t = db.table("pbc");
         for (int i = 0; i < 3; ++i) t.append({{0, 2.0}, {2, std::string("копия")}});
         for (std::size_t r = 30; r < 36; ++r) t.markDeleted(r);
         t.pack(Table::Packing::InPlace);
         tx.commit();
       }},
      {"zap", [](const fs::path& d) { Table::open(d / "pbc.dbf").zap(); }},
      {"addColumn", [](const fs::path& d) { Table::open(d / "pbc.dbf").addColumn(C("tip", 3)); }},
      {"alterColumn", [](const fs::path& d) { Table::open(d / "pbc.dbf").alterColumn("npp", N("npp", 3)); }},
      {"appendFrom", [](const fs::path& d) {
         Table::open(d / "main.dbf").appendFrom(d / "pbc.dbf", [](const Row& r) { return r.number("npp") < 20; });
       }},
      {"selectDistinctInto a new table", [](const fs::path& d) {
         Table::open(d / "pbc.dbf").selectDistinctInto(d / "tmp.dbf", {"nom"});
       }},
      {"selectDistinctInto over a table", [](const fs::path& d) {
         Table::open(d / "pbc.dbf").selectDistinctInto(d / "main.dbf", {"nom"});
       }},
      {"a transaction over two tables", [](const fs::path& d) {
         Database db(d);
         Transaction tx(db, "расчет");
         Table& a = db.table("pbc");
         Table& b = db.table("main");
         for (auto r : a.select([](const Row& row) { return row.number("nom") == 1; }))
           a.set(r, "dw", a.number(r, "dw") + 1);
         b.set(0, "pbcmn", 42.5);
         a.appendBlank();
         Table::create(d / "tmp.dbf", {N("x", 3)}).appendBlank();
         b.alterColumn("pbcmn", N("pbcmn", 12, 3));
         tx.commit();
       }},
  };
  return c;
}

void expectClean(const char* name, const velt::test::FaultReport& r) {
  EXPECT_TRUE(r.problems.empty()) << name << ": " << r;
  EXPECT_GT(r.failedRuns, 0u) << name << ": " << r;
}

}  // namespace

TEST(FaultInjection, TheNthCallOfAKindFailsWithTheSystemsWords) {
  velt::test::TempDir d;
  makeTables(d.path());
  const std::string bytes = velt::test::readFile(d / "pbc.dbf");
  Table t = Table::open(d / "pbc.dbf");
  // The date of the change, then the record: the second write fails, and the first is undone.
  io::FaultInjection::arm({2, io::opMask({io::Op::Write}), io::Fault::ReadOnly, false});
  try {
    t.set(1, "npp", 9.0);
    ADD_FAILURE() << "the write did not fail";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("Read-only file system"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("pbc.dbf"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(io::FaultInjection::fired());
  EXPECT_EQ(io::FaultInjection::counted(), 3u);  // and the date put back
  io::FaultInjection::disarm();
  EXPECT_EQ(t.number(1, "npp"), 2.0);
  EXPECT_EQ(velt::test::readFile(d / "pbc.dbf"), bytes);
  t.set(1, "npp", 9.0);  // disarmed: works again
  t.close();
  EXPECT_EQ(Table::open(d / "pbc.dbf").number(1, "npp"), 9.0);
}

TEST(FaultInjection, EachStoreActionWithEachCallFailingLeavesTheFolderAsBefore) {
  for (const Case& c : cases()) expectClean(c.name, runWithEachCallFailing(makeTables, throwing(c.action)));
}

TEST(FaultInjection, ADiskThatStaysFullOrFailingLeavesTheFolderAsBeforeAfterStartUp) {
  // From the nth change on every write, sync, rename and unlink fails: the rollback itself may
  // fail then, and the next start-up finishes it.
  for (io::Fault fault : {io::Fault::NoSpace, io::Fault::IoError}) {
    FaultOptions o;
    o.ops = io::kChangingOps;
    o.fault = fault;
    o.persistent = true;
    for (const Case& c : cases()) expectClean(c.name, runWithEachCallFailing(makeTables, throwing(c.action), o));
  }
}

// A pack in place of a table of several journal pages, most of them written by the pack alone,
// inside an action as an archive writing does it and as an action of its own.
TEST(FaultInjection, APackInPlaceOfManyPagesIsUndoneWhole) {
  const auto fixture = [](const fs::path& d) {
    Table a = Table::create(d / "pbc.dbf", {N("nom", 2), N("npp", 4), C("names", 24)});
    std::vector<std::pair<int, Value>> v{{0, 1.0}, {1, 0.0}, {2, std::string("ПС")}};
    for (int i = 0; i < 6000; ++i) {
      v[1].second = double(i);
      a.append(v);
    }
    a.markDeleted(2000);
  };
  const auto inAction = throwing([](const fs::path& d) {
    Database db(d);
    Transaction tx(db, "запись в архив");
    Table& t = db.table("pbc");
    t.append({{0, 2.0}, {2, std::string("копия")}});
    t.markDeleted(3000);
    t.pack(Table::Packing::InPlace);
    tx.commit();
  });
  const auto alone = throwing([](const fs::path& d) { Table::open(d / "pbc.dbf").pack(Table::Packing::InPlace); });
  FaultOptions persistent;
  persistent.ops = io::kChangingOps;
  persistent.persistent = true;
  for (const auto& [name, action] : {std::pair{"in an action", inAction}, std::pair{"alone", alone}}) {
    expectClean(name, runWithEachCallFailing(fixture, action));
    expectClean(name, runWithEachCallFailing(fixture, action, persistent));
  }
}

TEST(FaultInjection, AnUpgradeGroupIsUndoneWholeWhenOneOfItsCallsFails) {
  auto fixture = [](const fs::path& d) {
    Table a = Table::create(d / "pbc.dbf", {N("nom", 2), N("npp", 2), N("dw", 10, 2)});
    for (int i = 1; i <= 12; ++i) a.append({{0, 1.0}, {1, double(i)}, {2, i * 1.5}});
  };
  auto action = [](const fs::path& d) -> std::optional<std::string> {
    Database db(d);
    std::optional<std::string> error;
    const bool done = runUpgrade(db, 6, 6, [&](const std::string& step, const std::exception& e) {
      error = step + ": " + e.what();
      return false;  // the user ends the program
    });
    if (!done && !error) return std::string("stopped without an error");
    return error;
  };
  expectClean("upgrade", runWithEachCallFailing(fixture, action));
}

TEST(FaultInjection, RecoveryThatFailsIsFinishedByTheNextStartUp) {
  // A folder with an action cut short by a kill. recoverFolder with each of its calls failing
  // in turn either rolls it back or reports the failure in the system's words, and the next
  // recovery ends where a recovery without faults ends.
  auto fixture = [](const fs::path& d) {
    makeTables(d);
    pid_t child = ::fork();
    if (child == 0) {
      Database db(d);
      Transaction tx(db, "запись в архив");
      Table& a = db.table("pbc");
      for (auto r : a.select()) a.set(r, "names", std::string("изменено"));
      a.markDeleted(1);
      a.pack();
      db.table("main").appendBlank();
      Table::create(d / "tmp.dbf", {N("x", 3)}).appendBlank();
      ::_exit(0);  // gone without a commit, as if killed
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  std::map<std::string, std::string> recovered;
  {
    velt::test::TempDir d;
    fixture(d.path());
    ASSERT_TRUE(fs::exists(d.path() / kJournalFile));
    EXPECT_EQ(recoverFolder(d.path()), std::optional<std::string>("запись в архив"));
    recovered = velt::test::folderSnapshot(d.path());
  }
  std::size_t failed = 0;
  for (std::size_t n = 1; n < 1000; ++n) {
    velt::test::TempDir d;
    fixture(d.path());
    io::FaultInjection::arm({n, io::kAllOps, io::Fault::IoError, false});
    std::optional<std::string> error;
    try {
      recoverFolder(d.path());
    } catch (const StoreError& e) {
      error = e.what();
    }
    const bool fired = io::FaultInjection::fired();
    io::FaultInjection::disarm();
    if (!fired) break;
    if (error) {
      ++failed;
      EXPECT_NE(error->find(io::sys::reason(io::sys::codeOf(io::Fault::IoError))), std::string::npos) << "call " << n << ": " << *error;
      recoverFolder(d.path());
    }
    EXPECT_EQ(velt::test::folderSnapshot(d.path()), recovered) << "call " << n << (error ? ": " + *error : "");
  }
  EXPECT_GT(failed, 0u);
}
