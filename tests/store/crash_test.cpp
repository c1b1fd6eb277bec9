// A process rewriting a table (pack, column changes) killed at random instants must leave a
// table that opens and holds every visible record with its values; a process in the middle of
// an action over many records and tables must leave the folder as before it or as after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "store/journal.h"
#include "store/table.h"
#include "test_support.h"
#include "tools/kill_campaign.h"

using namespace velt::store;
using velt::test::TempDir;

// Both ways of rewriting records: a new file renamed over the old (a kill leaves one or the
// other, whole, without a rollback), and records moved in place under the journal (a kill
// leaves them to the rollback of the next start-up, the visible records the same).
TEST(CrashSafety, KillingARewritingProcessNeverLosesARecord) {
  for (const char* mode : {"", "in-place"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    TempDir d;
    auto file = d / "pit.dbf";
    // Moved in place, the records after the first mark span a dozen pages of the journal.
    const int kRecords = *mode ? 20000 : 3000;
    std::vector<int> expected;
    {
      Table t = Table::create(file, {N("id", 6), N("val", 12, 2), C("names", 20)});
      for (int i = 1; i <= kRecords; ++i) {
        auto r = t.appendBlank();
        t.set(r, "id", double(i));
        t.set(r, "val", i * 1.25);
        t.set(r, "names", "Подстанция " + std::to_string(i));
        if (i % 7 == 0 && *mode == '\0') {
          t.markDeleted(r);
        } else {
          expected.push_back(i);
        }
      }
    }
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 40000);
    for (int round = 0; round < 40; ++round) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      pid_t child = ::fork();
      if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(VELT_TEST_WRITER, VELT_TEST_WRITER, file.c_str(), *mode ? mode : static_cast<char*>(nullptr),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::close(fds[1]);
      char buf[8];
      ASSERT_GT(::read(fds[0], buf, sizeof buf), 0) << "the writer did not start";
      ::close(fds[0]);
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";

      if (*mode) recoverFolder(d.path());
      Table t = Table::open(file);
      std::vector<int> seen;
      for (auto r : t.select()) {
        int id = int(t.number(r, "id"));
        seen.push_back(id);
        ASSERT_EQ(t.number(r, "val"), id * 1.25) << "round " << round;
        ASSERT_EQ(t.text(r, "names"), "Подстанция " + std::to_string(id));
      }
      // Moving records changes their order, never which there are.
      if (*mode) std::sort(seen.begin(), seen.end());
      ASSERT_EQ(seen, expected) << "round " << round;
      if (*mode) {
        EXPECT_EQ(t.size(), expected.size()) << "round " << round;
      }
      auto form = t.field("val");
      EXPECT_TRUE(form == N("val", 12, 2) || form == N("val", 14, 3));
    }
  }
}

// ---- actions over several records and tables, killed at random instants

namespace {

using velt::test::campaign::Action;
using velt::test::campaign::Counts;

class KilledAction : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Kills of each action at random instants: once the folder is taken again, it is as before the
// action or as after it, every table readable, and a rolled-back action is named.
TEST_P(KilledAction, LeavesTheFolderAsBeforeOrAsAfter) {
  TempDir d;
  Action action(VELT_TEST_WRITER, GetParam(), d.path());
  ASSERT_TRUE(action.ok()) << "the action could not be prepared and run once";
  std::mt19937 rng(20150501);
  Counts counts;
  for (int i = 0; i < 120 && counts.kills < 24; ++i) action.killOnce(rng, counts);
  EXPECT_EQ(counts.unreadable, 0);
  EXPECT_EQ(counts.lost, 0);
  EXPECT_EQ(counts.mixed, 0) << counts.firstMixed;
  EXPECT_EQ(counts.mixedBooks, 0);
  EXPECT_EQ(counts.unnamed, 0);
  EXPECT_GE(counts.kills, 12) << "the kills should land inside the action";
}

// Besides the table actions: a month end of three enterprises with every block, its sheets and
// archives; the sum over substations with its archive; the totals of the archive with sum_per
// and Velt.xls; a calculation with its sheet; a substation added and deleted; a value of block 4
// set; the summation with sheet 11; the monthly shares; an import of rows; block 8's W read
// from enersne.xls; the totals viewer's "За период", its list in tmp included. Each is one
// action, workbooks included.
INSTANTIATE_TEST_SUITE_P(Actions, KilledAction,
                         ::testing::Values("load", "archive", "calc", "upgrade", "pack", "monthend", "sumsne",
                                           "totals", "calcbook", "addsne", "delsne", "sneset", "calc13",
                                           "shares", "import", "wimport", "period"));

// Archive writing on a full disk (a file-size limit, SIGXFSZ ignored): the user gets the
// store's message and the folder is as before, with no journal left. The limits stop it at the
// table (the archive cannot grow by its new rows) and at the journal (not even the first page of
// the archive can be kept).
TEST(CrashSafety, ArchiveWritingOnAFullDiskLeavesTheFolderAsBefore) {
  TempDir d;
  Action action(VELT_TEST_WRITER, "archive", d.path());
  ASSERT_TRUE(action.ok());
  const auto archiveSize = static_cast<long>(std::filesystem::file_size(action.start() / "arx_pbc.dbf"));
  // The journal keeps the archive's last page (from the last 64 KiB boundary to the end) first:
  // a limit below that page's length stops the journal before it.
  const long lastPage = archiveSize % (64 * 1024);
  ASSERT_GT(lastPage, 4000) << "no page to stop the journal at";
  for (long limit : {archiveSize + 1000, std::min(20000L, lastPage / 2)}) {
    const auto work = d / "full";
    velt::test::campaign::copyFolder(action.start(), work);
    std::string printed;
    auto c = velt::test::campaign::startWriter(VELT_TEST_WRITER, "archive", work, limit);
    ASSERT_EQ(velt::test::campaign::finish(c, &printed), 0) << printed;
    EXPECT_NE(printed.find("Ошибка записи в файл"), std::string::npos) << "limit " << limit << ": " << printed;
    EXPECT_FALSE(std::filesystem::exists(work / ".velt-st.journal")) << "limit " << limit;
    EXPECT_FALSE(velt::test::campaign::takeFolder(work)) << "limit " << limit;
    EXPECT_TRUE(velt::test::campaign::folderState(work) == action.before()) << "limit " << limit;
  }
}

namespace {

using velt::test::campaign::FolderState;
using velt::test::campaign::part;

// The largest file the action leaves in its folder: limits up to it fail some write of the action.
long largestFile(const std::filesystem::path& dir) {
  long most = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) most = std::max(most, static_cast<long>(e.file_size()));
  return most;
}

struct FullDiskCase {
  const char* action;
  // The workbook the action writes last, whose failure alone leaves its tables computed.
  const char* workbook;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

}  // namespace

// Every writing action on a full disk (a file-size limit, SIGXFSZ ignored), the limit raised step
// by step from below the smallest write to above the largest file, so that each write of the
// action, the journal's and the workbook's included, is in turn the first to fail: no crash, no
// journal left, the cause in the system's words, and the folder as before; an action that did
// not fail is wholly done. A workbook of a single action that cannot be written leaves the tables
// computed and the workbook as it was.
TEST_P(FullDisk, AFailedWriteUndoesTheActionAndSaysWhy) {
  const FullDiskCase c = GetParam();
  TempDir d;
  Action action(VELT_TEST_WRITER, c.action, d.path());
  ASSERT_TRUE(action.ok());
  const long most = 2 * largestFile(action.start()) + 200000;
  int failed = 0, done = 0, bookOnly = 0;
  for (long limit = 300; limit < most; limit = limit * 5 / 4) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const auto work = d / "full";
    velt::test::campaign::copyFolder(action.start(), work);
    std::string printed;
    auto child = velt::test::campaign::startWriter(VELT_TEST_WRITER, c.action, work, limit, &printed);
    ASSERT_EQ(velt::test::campaign::finish(child, &printed), 0) << printed;
    // The limit holds for shrinking as well: the rollback cannot set a table longer than the
    // limit back to its length, and leaves its journal for the next start-up, which finishes it.
    const bool left = std::filesystem::exists(work / ".velt-st.journal");
    const auto named = velt::test::campaign::takeFolder(work);
    EXPECT_EQ(left, named.has_value()) << printed;
    if (left) {
      EXPECT_LT(limit, largestFile(action.start())) << printed;
    }
    const FolderState now = velt::test::campaign::folderState(work);
    const bool notDone = printed.find("not done:") != std::string::npos;
    const auto error = printed.find("error: ");
    if (!notDone && error == std::string::npos) {
      ++done;
      EXPECT_TRUE(now == action.after()) << printed;
      continue;
    }
    ASSERT_NE(error, std::string::npos) << "a failure the user was not told of: " << printed;
    EXPECT_NE(printed.find("File too large", error), std::string::npos) << printed;
    EXPECT_EQ(printed.find("results of"), std::string::npos) << "results of an undone run: " << printed;
    if (!notDone) {
      // The action ended; only its workbook failed.
      ASSERT_NE(c.workbook, nullptr) << printed;
      EXPECT_NE(printed.find(c.workbook, error), std::string::npos) << printed;
      EXPECT_TRUE(part(now, false) == part(action.after(), false)) << printed;
      EXPECT_TRUE(part(now, true) == part(action.before(), true)) << printed;
      ++bookOnly;
      continue;
    }
    ++failed;
    EXPECT_TRUE(now == action.before()) << printed;
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(done, 0);
}

INSTANTIATE_TEST_SUITE_P(Actions, FullDisk,
                         ::testing::Values(FullDiskCase{"monthend", nullptr}, FullDiskCase{"sumsne", nullptr},
                                           FullDiskCase{"totals", "Velt.xls"}, FullDiskCase{"calcbook", "Velt-sostav"},
                                           FullDiskCase{"calc", nullptr}, FullDiskCase{"archive", nullptr},
                                           FullDiskCase{"load", nullptr}),
                         [](const auto& param_info) { return std::string(param_info.param.action); });

// The console's month end of three enterprises on a small tmpfs, once with 16 KiB left beside the
// folder and once with none: it exits 3 naming the cause, prints no step as done and no table of
// results, and leaves the folder as before. Mounting needs root; elsewhere the test is skipped
// and the file-size cases above stand for it.
TEST(FullDiskMount, MonthEndOnASmallTmpfsIsUndoneAndSaysWhy) {
  TempDir d;
  Action action(VELT_TEST_WRITER, "monthend", d.path());
  ASSERT_TRUE(action.ok());
  long folder = 0;
  for (const auto& e : std::filesystem::directory_iterator(action.start()))
    if (e.is_regular_file()) folder += static_cast<long>((e.file_size() + 4095) / 4096 * 4096);
  for (long spare : {16L * 1024, 0L}) {
    SCOPED_TRACE("spare " + std::to_string(spare));
    const auto mnt = d / ("tmpfs" + std::to_string(spare));
    std::filesystem::create_directories(mnt);
    const std::string size = std::to_string((folder + spare) / 1024 + 16) + "k";
    if (velt::test::run("mount -t tmpfs -o size=" + size + " tmpfs " + velt::test::quote(mnt)).exitCode != 0)
      GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct Unmount {
      std::filesystem::path p;
      ~Unmount() { velt::test::run("umount " + velt::test::quote(p)); }
    } unmount{mnt};
    std::filesystem::copy(action.start(), mnt, std::filesystem::copy_options::recursive);
    ASSERT_EQ(velt::test::run(std::string(VELT_CLI) + " --workdir " + velt::test::quote(mnt) + " startup").exitCode, 0);
    // What is left of the disk is taken by a file beside the folder.
    velt::test::run("dd if=/dev/zero of=" + velt::test::quote(mnt / "filler") + " bs=1k count=" +
                    std::to_string(std::max(0L, (folder + spare) / 1024 + 16 - folder / 1024 - spare / 1024)) +
                    " 2>/dev/null");
    const FolderState before = velt::test::campaign::folderState(mnt);
    const auto r = velt::test::run(std::string(VELT_CLI) + " --yes --workdir " + velt::test::quote(mnt) +
                                   " month-end --all --workbook --archive");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(r.out.find("нет места на диске") != std::string::npos ||
                r.out.find("No space left on device") != std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("закрытие месяца, май 2015 не выполнено, все изменения отменены"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("расчет выполнен"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Блок  Таблица"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(mnt / ".velt-st.journal"));
    EXPECT_TRUE(velt::test::campaign::folderState(mnt) == before) << r.out;
  }
}
