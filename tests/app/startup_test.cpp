#include "app/startup.h"

#ifndef _WIN32
#include <fcntl.h>
#endif
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <sys/wait.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/period.h"
#include "app/settings.h"
#include "app/table_memory.h"
#include "fake_ui.h"
#include "platform/files.h"
#include "store/catalogue.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "test_support.h"

namespace velt {
namespace {

using test::FakeUi;
namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  // One start-up in a session of its own, closed again so the test can look at the files.
  StartResult start() {
    ui.calls.clear();
    Session s(dir.path(), ui);
    const StartResult r = s.startup();
    failures = s.errors().failures();
    state = s.state();
    openAfterStart.clear();
    for (const char* t : {"dw_u", "sne", "sum_per", "kat_tran", "main", "rasper", "pbc", "pg"})
      if (s.db().isOpen(t)) openAfterStart.push_back(t);
    s.cleanup();
    return r;
  }

  store::Table open(const std::string& name) { return store::Table::open(dir / (name + ".dbf")); }

  // n records of which the first `visible` are not marked deleted.
  void fill(const std::string& name, int n, int visible) {
    store::Table t = open(name);
    t.zap();
    for (int i = 0; i < n; ++i) {
      const auto rec = t.appendBlank();
      if (i >= visible) t.markDeleted(rec);
    }
  }

  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".dbf")
        files[e.path().filename().string()] = test::readFile(e.path());
    return files;
  }

  // Every file of the folder with what a write would change: its bytes, inode and times.
  struct FileState {
    std::string bytes;
    std::uint64_t inode = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    bool operator==(const FileState&) const = default;
  };
  std::map<std::string, FileState> folderState() {
    std::map<std::string, FileState> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const auto st = platform::fileStamp(e.path());
      EXPECT_TRUE(st.has_value()) << e.path();
      if (!st) continue;
      files[e.path().filename().string()] = {test::readFile(e.path()), st->inode,
                                              st->mtimeSec * 1000000000LL + st->mtimeNsec,
                                              st->ctimeSec * 1000000000LL + st->ctimeNsec};
    }
    return files;
  }
  std::vector<std::string> changedFiles(const std::map<std::string, FileState>& before) {
    std::vector<std::string> out;
    const auto after = folderState();
    for (const auto& [name, st] : after)
      if (!before.count(name) || !(before.at(name) == st)) out.push_back(name);
    for (const auto& [name, st] : before)
      if (!after.count(name)) out.push_back(name + " (removed)");
    return out;
  }

  // A start that has nothing to do and says nothing, and after which every file of the folder
  // is as it was: its bytes, its inode, its times.
  void expectAStartWritesNothing() {
    const auto before = folderState();
    ASSERT_EQ(start(), StartResult::Ready);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_EQ(changedFiles(before), std::vector<std::string>{});
  }

  // Runs a python3-dbf script on a table of the folder; the script gets the file as argv[1].
  void python(const std::string& table, const std::string& script) {
    test::writeFile(dir / "edit.py", script);
    const auto r = test::run(std::string(VELT_PYTHON) + " " + test::quote(dir / "edit.py") + " " +
                             test::quote(dir / (table + ".dbf")));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    fs::remove(dir / "edit.py");
  }

  std::vector<std::string> errorNotices() const {
    std::vector<std::string> out;
    for (const auto& c : ui.calls)
      if (c.kind == FakeUi::Kind::Notice && c.seconds == kNoticeUntilKey) out.push_back(c.text);
    return out;
  }

  bool anyNoticeContains(const std::string& part) const {
    for (const auto& n : ui.notices())
      if (n.find(part) != std::string::npos) return true;
    return false;
  }

  void expectEnterprises(store::Table& main) {
    ASSERT_GE(main.size(), 3u);
    const char* names[] = {"ПЭС №1", "ПЭС №2", "ПЭС №3"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(main.isDeleted(i)) << i;
      EXPECT_EQ(main.text(i, "nob"), names[i]);
      EXPECT_EQ(main.number(i, "nom"), double(i + 1));
    }
  }

  test::TempDir dir;
  FakeUi ui;
  int failures = 0;
  RunState state;
  std::vector<std::string> openAfterStart;
};

TEST_F(StartupTest, FreshFolderGetsEveryTableAndAgainChangesNothing) {
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(ui.calls.empty());  // nothing to pack, nothing failed
  for (const auto& layout : store::catalogue())
    EXPECT_TRUE(fs::exists(dir / (layout.name + ".dbf"))) << layout.name;

  {
    store::Table main = open("main");
    EXPECT_EQ(main.size(), 3u);
    expectEnterprises(main);
  }
  EXPECT_EQ(state.k_pes, 1);
  EXPECT_EQ(state.kol_pes, 3);
  EXPECT_TRUE(state.kol_dayg.has_value());
  {
    store::Table rasper = open("rasper");
    ASSERT_EQ(rasper.count(), 1u);
    const auto p = derivePeriod(int(rasper.number(0, "y")), int(rasper.number(0, "tper")));
    EXPECT_EQ(state.kol_day, p.kol_day);
    EXPECT_EQ(rasper.text(0, "mes_s"), p.mes);
    EXPECT_EQ(rasper.text(0, "mes_po"), p.mes);
  }
  // The tables kept open for the run, and the period record; the compacted ones are closed.
  EXPECT_EQ(openAfterStart,
            (std::vector<std::string>{"dw_u", "sne", "sum_per", "kat_tran", "main", "rasper"}));

  // The second start writes nothing at all: no table, no memory of them, not the lock file.
  expectAStartWritesNothing();
}

// A start that had work to do (a pack, the catalogue's blank lines, sne with marked records,
// main with an extra record) leaves a folder that the next start does not write to; main's
// extra record, marked deleted by one start, is packed away by the next.
TEST_F(StartupTest, AStartAfterOneThatPackedAndFixedWritesNothing) {
  ASSERT_EQ(start(), StartResult::Ready);
  fill("pbc", 10, 3);
  fill("arx_sum", 10, 10);
  fill("sne", 4, 2);
  {
    store::Table k = open("kat_tran");
    k.appendBlank();  // priz 0, u 0: removed at the start
    store::Table main = open("main");
    main.appendBlank();
  }
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(open("pbc").size(), 3u);
  EXPECT_EQ(open("sne").size(), 2u);
  EXPECT_EQ(open("main").count(), 3u);
  ASSERT_EQ(start(), StartResult::Ready);  // main's extra record, marked above, is packed away
  EXPECT_EQ(open("main").size(), 3u);
  expectAStartWritesNothing();
}

// What the start-up remembers of a table spares it only the reading of a table nobody changed:
// one edited by another program between two starts is counted again and compacted, and its
// blank catalogue lines removed, however the edit left the file's size and times.
TEST_F(StartupTest, ATableEditedByAnotherProgramIsCheckedInFull) {
  // Marks all but the first three records deleted; with `replace` the file is then replaced by a
  // copy of itself (another inode), and with `putBack` it gets back the modification time it had
  // before the edit, so that only the inode or the change time tells.
  const auto deleteAllButThree = [](bool replace, bool putBack) {
    return std::string("REPLACE, PUT_BACK = ") + (replace ? "True" : "False") + ", " +
           (putBack ? "True" : "False") + R"(
import dbf, os, shutil, sys
st = os.stat(sys.argv[1])
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
for i, r in enumerate(t):
    if i >= 3:
        dbf.delete(r)
t.close()
if REPLACE:
    shutil.copy2(sys.argv[1], sys.argv[1] + ".new")
    os.replace(sys.argv[1] + ".new", sys.argv[1])
if PUT_BACK:
    os.utime(sys.argv[1], ns=(st.st_atime_ns, st.st_mtime_ns))
)";
  };
  const struct {
    const char* what;
    std::string table;
    std::string script;
  } cases[] = {
      {"records marked deleted", "arx_sum", deleteAllButThree(false, false)},
      {"records marked deleted, time put back", "arx_sum", deleteAllButThree(false, true)},
      {"a table of the blocks", "pk", deleteAllButThree(false, false)},
      {"replaced by a copy, time put back", "ptr", deleteAllButThree(true, true)},
  };
  ASSERT_EQ(start(), StartResult::Ready);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill(c.table, 10, 10);
    ASSERT_EQ(start(), StartResult::Ready);
    ASSERT_EQ(start(), StartResult::Ready);  // this one takes the count from the memory
    ASSERT_TRUE(ui.calls.empty());
    python(c.table, c.script);
    ASSERT_EQ(open(c.table).count(), 3u);
    ASSERT_EQ(start(), StartResult::Ready);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ui.notices(), std::vector<std::string>{"Идет упаковка таблицы " + c.table});
    EXPECT_EQ(open(c.table).size(), 3u);
  }

  // Blank catalogue lines typed by another program.
  ASSERT_EQ(start(), StartResult::Ready);
  const std::size_t before = open("kat_tran").count();
  python("kat_tran", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
t.append({"priz": 0, "u": 0})
t.append({"priz": 1, "u": 10})
t.close()
)");
  ASSERT_EQ(start(), StartResult::Ready);
  store::Table k = open("kat_tran");
  EXPECT_EQ(k.count(), before + 1);
  EXPECT_TRUE(k.isDeleted(k.size() - 2));
  EXPECT_FALSE(k.isDeleted(k.size() - 1));
}

// The memory of the tables is believed only when it is whole and was written after the tables
// it describes. A memory that claims a table with 3 of 10 visible records is all visible spares
// that table its pack only when it is sound; every damaged form leaves the table to be counted.
#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST_F(StartupTest, ADamagedOrMissingMemoryOfTheTablesIsIgnored) {
  const fs::path memoryFile = dir / std::string(kTableMemoryFile);
  // A memory believing pbc's 10 records all visible, taken of the file as it stands.
  const auto forge = [&] {
    store::Database db(dir.path());
    TableMemory m = TableMemory::load(dir.path());
    m.remember(db.table("pbc"), 10);
    m.save();
    ASSERT_TRUE(m.wrote());
  };
  const auto replaceText = [](std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  const struct {
    const char* what;
    std::function<void()> damage;
    bool packed;
  } cases[] = {
      {"sound", [] {}, false},
      {"missing", [&] { fs::remove(memoryFile); }, true},
      {"a line changed that still reads the same", [&] {
         test::writeFile(memoryFile, replaceText(test::readFile(memoryFile), "pbc 10 10", "pbc 10 010"));
       }, true},
      {"cut short", [&] {
         const std::string b = test::readFile(memoryFile);
         test::writeFile(memoryFile, b.substr(0, b.size() / 2));
       }, true},
      {"empty", [&] { test::writeFile(memoryFile, ""); }, true},
      {"another heading", [&] {
         test::writeFile(memoryFile, replaceText(test::readFile(memoryFile), "tables 1", "tables 2"));
       }, true},
      {"not newer than the table", [&] {
         // Written in the same tick of the clock as the table: a change after it could not show.
         struct stat st{};
         ASSERT_EQ(::stat((dir / "pbc.dbf").c_str(), &st), 0);
         const timespec times[2] = {st.st_mtim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, memoryFile.c_str(), times, 0), 0);
       }, true},
  };
  ASSERT_EQ(start(), StartResult::Ready);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill("pbc", 10, 3);
    forge();
    c.damage();
    ASSERT_EQ(start(), StartResult::Ready);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(open("pbc").size(), c.packed ? 3u : 10u);
  }
}
#endif

// A copy of the program killed in the middle of an action leaves its journal: the next start-up
// puts the tables back before it reads any of them and names the action in a notice.
#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST_F(StartupTest, AnActionLeftUnfinishedIsRolledBackAndNamed) {
  ASSERT_EQ(start(), StartResult::Ready);
  const auto before = snapshot();
  const pid_t child = ::fork();
  if (child == 0) {
    store::Database db(dir.path());
    store::Transaction tx(db, "запись в архив, блок 2");
    db.table("arx_pbc").appendBlank();
    db.table("main").set(0, "nob", store::Value{std::string("Чужое имя")});
    db.table("main").appendBlank();
    ::_exit(0);  // as if killed: no commit
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(fs::exists(dir / ".velt-st.journal"));

  ASSERT_EQ(start(), StartResult::Ready);
  ASSERT_FALSE(ui.calls.empty());
  EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Notice);
  EXPECT_EQ(ui.calls[0].text, "Последняя операция (запись в архив, блок 2) не была завершена и отменена");
  EXPECT_EQ(ui.calls.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / ".velt-st.journal"));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(open("arx_pbc").size(), 0u);
}
#endif

TEST_F(StartupTest, MainIsFixedToTheThreeEnterprises) {
  ASSERT_EQ(start(), StartResult::Ready);
  {
    store::Table main = open("main");
    main.set(0, "nob", store::Value{std::string("Старое имя")});
    main.set(0, "nom", store::Value{7.0});
    main.set(0, "pbcmn", store::Value{1.5});
    for (const char* extra : {"Другая ПЭС", "Ещё одна"}) {
      const auto rec = main.appendBlank();
      main.set(rec, "nob", store::Value{std::string(extra)});
      main.set(rec, "nom", store::Value{double(rec + 1)});
    }
    ASSERT_EQ(main.size(), 5u);
  }
  ASSERT_EQ(start(), StartResult::Ready);
  {
    store::Table main = open("main");
    ASSERT_EQ(main.size(), 5u);
    expectEnterprises(main);
    EXPECT_EQ(main.number(0, "pbcmn"), 1.5);  // results stay with the enterprise's record
    EXPECT_TRUE(main.isDeleted(3));
    EXPECT_TRUE(main.isDeleted(4));
    EXPECT_EQ(main.count(), 3u);
  }
  // The next start packs main before it counts.
  ASSERT_EQ(start(), StartResult::Ready);
  store::Table main = open("main");
  EXPECT_EQ(main.size(), 3u);
  expectEnterprises(main);
}

TEST_F(StartupTest, EmptyOrHalfDeletedMainGetsThreeRecords) {
  ASSERT_EQ(start(), StartResult::Ready);
  open("main").zap();
  ASSERT_EQ(start(), StartResult::Ready);
  {
    store::Table main = open("main");
    EXPECT_EQ(main.size(), 3u);
    expectEnterprises(main);
  }
  fill("main", 2, 1);  // one live record and one marked: packing leaves one, two are added
  ASSERT_EQ(start(), StartResult::Ready);
  store::Table main = open("main");
  EXPECT_EQ(main.size(), 3u);
  expectEnterprises(main);
}

TEST_F(StartupTest, CompactsOnlyTheListedTablesBelowHalf) {
  ASSERT_EQ(start(), StartResult::Ready);
  fill("pbc", 10, 3);      // 0.3: packed
  fill("ptr", 10, 5);      // exactly one half: kept
  fill("dw_u", 10, 3);     // kept open, never compacted at start
  fill("arx_pbc", 10, 3);  // archives are not compacted at start
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ui.notices(), std::vector<std::string>{"Идет упаковка таблицы pbc"});
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].seconds, 0);
  EXPECT_EQ(open("pbc").size(), 3u);
  EXPECT_EQ(open("ptr").size(), 10u);
  EXPECT_EQ(open("dw_u").size(), 10u);
  EXPECT_EQ(open("arx_pbc").size(), 10u);
}

TEST_F(StartupTest, EmptyCatalogueLinesAreMarkedDeleted) {
  ASSERT_EQ(start(), StartResult::Ready);
  const std::vector<std::pair<double, double>> rows{{0, 0}, {1, 6}, {0, 10}, {2, 0}, {0, 0}};
  std::size_t starter = 0;  // the starter types of a fresh catalogue come first
  {
    store::Table k = open("kat_tran");
    starter = k.size();
    for (const auto& [priz, u] : rows) {
      const auto rec = k.appendBlank();
      k.set(rec, "priz", store::Value{priz});
      k.set(rec, "u", store::Value{u});
    }
  }
  ASSERT_EQ(start(), StartResult::Ready);
  store::Table k = open("kat_tran");
  ASSERT_EQ(k.size(), starter + 5u);
  for (std::size_t r = 0; r < starter; ++r) EXPECT_FALSE(k.isDeleted(r)) << r;
  const std::vector<bool> deleted{true, false, false, false, true};
  for (std::size_t r = 0; r < deleted.size(); ++r) EXPECT_EQ(k.isDeleted(starter + r), deleted[r]) << r;
}

TEST_F(StartupTest, HeldTableGoesToTheHandlerAndLaterStepsStillRun) {
  ASSERT_EQ(start(), StartResult::Ready);
  fill("pbc", 10, 3);  // compacted after pg in the order
  open("main").zap();
  {
    store::Table held = open("pg");  // as if another program had it
    ASSERT_EQ(start(), StartResult::Ready);
  }
  EXPECT_GE(failures, 2);  // its upgrade group and its compaction
  const auto errors = errorNotices();
  EXPECT_EQ(errors.size(), std::size_t(failures));
  EXPECT_EQ(ui.count(FakeUi::Kind::Ask), std::size_t(failures));
  bool compactionReported = false;
  for (const auto& e : errors)
    if (e.find("OPEN_DB(\"pg\")") != std::string::npos) compactionReported = true;
  EXPECT_TRUE(compactionReported);
  for (const auto& q : ui.of(FakeUi::Kind::Ask)) {
    EXPECT_EQ(q.text, "Закончить работу программы?");
    EXPECT_EQ(q.answer, Answer::No);
  }
  EXPECT_TRUE(anyNoticeContains("Идет упаковка таблицы pbc"));
  EXPECT_EQ(open("pbc").size(), 3u);
  store::Table main = open("main");
  EXPECT_EQ(main.size(), 3u);
  expectEnterprises(main);
}

TEST_F(StartupTest, DamagedTableGoesToTheHandlerAndLaterStepsStillRun) {
  ASSERT_EQ(start(), StartResult::Ready);
  test::writeFile(dir / "kat_tran.dbf", "not a table at all");
  open("main").zap();
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_GE(failures, 3);  // upgrade, compaction, the clean-up of empty lines
  bool cleanupReported = false;
  for (const auto& e : errorNotices())
    if (e.find("kat_tran: DELETE") != std::string::npos) cleanupReported = true;
  EXPECT_TRUE(cleanupReported);
  EXPECT_EQ(test::readFile(dir / "kat_tran.dbf"), "not a table at all");  // never rewritten
  store::Table main = open("main");
  EXPECT_EQ(main.size(), 3u);
}

TEST_F(StartupTest, AnsweringYesEndsTheStartUp) {
  ASSERT_EQ(start(), StartResult::Ready);
  fill("pbc", 10, 3);
  open("main").zap();
  ui.answers = {Answer::Yes};
  {
    store::Table held = open("pg");
    EXPECT_EQ(start(), StartResult::EndedByUser);
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(ui.count(FakeUi::Kind::Ask), 1u);
  EXPECT_TRUE(openAfterStart.empty());  // cleanup closed everything
  EXPECT_EQ(open("pbc").size(), 10u);   // nothing after the failed step ran
  EXPECT_EQ(open("main").size(), 0u);
}

TEST_F(StartupTest, SecondCopyIsToldAndTouchesNothing) {
  store::Database first(dir.path());
  first.lockFolder();
  EXPECT_EQ(start(), StartResult::FolderBusy);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Tell);
  EXPECT_EQ(ui.calls[0].icon, Icon::Stop);
  EXPECT_NE(ui.calls[0].text.find("другой копией"), std::string::npos);
  EXPECT_TRUE(snapshot().empty());  // no table was created
}

TEST_F(StartupTest, UnreadableMainEndsWithTheDamageNotice) {
  ASSERT_EQ(start(), StartResult::Ready);
  test::writeFile(dir / "main.dbf", "garbage");
  EXPECT_EQ(start(), StartResult::DamagedEnterprises);
  ASSERT_FALSE(ui.calls.empty());
  const auto& last = ui.calls.back();
  EXPECT_EQ(last.kind, FakeUi::Kind::Notice);
  EXPECT_EQ(last.text, "Таблица с названиями ПЭС повреждена - обратитесь к разработчикам");
  EXPECT_EQ(last.seconds, 1);
}

TEST_F(StartupTest, PeriodAndOrganisationNameAreSet) {
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_EQ(state.ao_energo, "");
  {
    store::Table rasper = open("rasper");
    rasper.set(0, "y", store::Value{2016.0});
    rasper.set(0, "tper", store::Value{0.0});
  }
  writeOrgName(dir.path(), "АО \"Тестэнерго\"");
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_EQ(state.ao_energo, "АО \"Тестэнерго\"");
  EXPECT_EQ(state.kol_day, 31);
  EXPECT_EQ(state.kol_dayg, 366);
  EXPECT_EQ(state.tmec[1], 29);
  store::Table rasper = open("rasper");
  EXPECT_EQ(rasper.number(0, "tper"), 1);
  EXPECT_EQ(rasper.text(0, "mes_s"), "январь");
}

TEST_F(StartupTest, AStoredYearOutsideTheRangeIsBroughtToTheNearestWithANotice) {
  ASSERT_EQ(start(), StartResult::Ready);
  const struct {
    double stored;
    double want;
  } cases[] = {{1990, 2000}, {9999, 2099}, {2150, 2099}, {-5, 2000}, {2000, 2000}, {2099, 2099}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    open("rasper").set(0, "y", store::Value{c.stored});
    ASSERT_EQ(start(), StartResult::Ready);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(open("rasper").number(0, "y"), c.want);
    EXPECT_EQ(state.kol_dayg, isLeapYear(int(c.want)) ? 366 : 365);
    EXPECT_EQ(anyNoticeContains("Год расчетного периода"), c.stored != c.want);
    if (c.stored != c.want) { EXPECT_TRUE(anyNoticeContains("установлен " + std::to_string(int(c.want)))); }
  }
}

TEST_F(StartupTest, ARasperWithoutItsRecordGetsOneOfTheCurrentMonth) {
  ASSERT_EQ(start(), StartResult::Ready);
  fill("rasper", 1, 0);  // its one record deleted, packed away at the start
  ASSERT_EQ(start(), StartResult::Ready);
  EXPECT_EQ(failures, 0);
  store::Table rasper = open("rasper");
  ASSERT_EQ(rasper.count(), 1u);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(rasper.number(0, "y"), tm.tm_year + 1900);
  EXPECT_EQ(rasper.number(0, "tper"), tm.tm_mon + 1);
  EXPECT_EQ(rasper.text(0, "mes_s"), derivePeriod(tm.tm_year + 1900, tm.tm_mon + 1).mes);
  EXPECT_TRUE(anyNoticeContains("не было записи о расчетном периоде"));
}

TEST_F(StartupTest, LeftoversOfCutShortSavesAreRemovedOnceTheFolderIsOurs) {
  ASSERT_EQ(start(), StartResult::Ready);
  const std::vector<std::string> leftovers = {".Velt-sostav_5.2015.xls.Ab12Cd", ".Velt-sostav_13.2015.xls.tmp",
                                              ".Velt.xls.x9Yz0q", ".Velt-sostav-шаблон.xls.QwErTy",
                                              "~new_rasper.dbf", ".velt.ini.Zx81kL",
                                              ".velt-st.tables.Qw12Er"};
  const std::vector<std::string> kept = {"Velt-sostav_5.2015.xls", ".Velt-sostav_5.2015.xls", "Velt.xls.bak",
                                         "notes.txt", "~new_.dbf", "velt.ini.old",
                                         "velt-st.tables"};
  for (const auto& n : leftovers) test::writeFile(dir / n, "cut short");
  for (const auto& n : kept) test::writeFile(dir / n, "the user's");
  {
    // Another copy holds the folder: nothing of its own may be touched.
    store::Database first(dir.path());
    first.lockFolder();
    EXPECT_EQ(start(), StartResult::FolderBusy);
    for (const auto& n : leftovers) EXPECT_TRUE(fs::exists(dir / n)) << n;
  }
  ASSERT_EQ(start(), StartResult::Ready);
  for (const auto& n : leftovers) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_EQ(test::readFile(dir / n), "the user's") << n;
}

TEST_F(StartupTest, AFolderThatCannotBeWrittenIsSaidOnceAndTheRunEnds) {
  ASSERT_EQ(start(), StartResult::Ready);
  const auto before = snapshot();
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  // A user who writes into read-only folders anyway (root) is shown a folder of the kernel's,
  // which nobody can write into.
  fs::path folder = dir.path();
  if (folderWritable(folder)) folder = "/sys/kernel";
  if (!fs::is_directory(folder) || folderWritable(folder)) {
    fs::permissions(dir.path(), fs::perms::owner_all);
    GTEST_SKIP() << "no folder here refuses this user's writes";
  }
  ui.calls.clear();
  StartResult r;
  {
    Session s(folder, ui);
    r = s.startup();
    EXPECT_FALSE(s.running());
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(r, StartResult::FolderReadOnly);
  ASSERT_EQ(ui.calls.size(), 1u) << "one message, no question per step";
  EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Tell);
  EXPECT_EQ(ui.calls[0].title, "Ошибка");
  EXPECT_EQ(ui.calls[0].text, "Нет доступа на запись в папку " + folder.string());
  EXPECT_EQ(snapshot(), before);
}

TEST(WritabilityProbe, LeavesNoNameAndStartUpRemovesAnOldProbesLitter) {
  test::TempDir d;
  // The probe of an earlier run killed between making its file and removing it.
  test::writeFile(d / ".velt-probe.Ab12Cd", "");
  // The probe itself makes a file without a name: nothing to remove, so nothing a kill leaves.
  store::io::FaultInjection::arm({static_cast<std::size_t>(-1),
                                  store::io::opMask({store::io::Op::OpenWrite, store::io::Op::Unlink}),
                                  store::io::Fault::IoError, false});
  EXPECT_TRUE(folderWritable(d.path()));
  const std::size_t calls = store::io::FaultInjection::counted();
  store::io::FaultInjection::disarm();
  EXPECT_EQ(calls, 1u);  // one open of an unnamed file, no removal
  FakeUi ui;
  Session s(d.path(), ui);
  ASSERT_EQ(s.startup(), StartResult::Ready);
  for (const auto& e : fs::directory_iterator(d.path()))
    EXPECT_NE(e.path().filename().string().rfind(".velt-probe.", 0), 0u) << e.path();
}

}  // namespace
}  // namespace velt
