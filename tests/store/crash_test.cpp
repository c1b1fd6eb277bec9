// A process rewriting a table (pack, column changes) killed at random instants must leave a
// table that opens and holds every visible record with its values; a process in the middle of
// an action over many records and tables must leave the folder as before it or as after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "store/table.h"
#include "test_support.h"
#include "tools/kill_campaign.h"

using namespace velt::store;
using velt::test::TempDir;

TEST(CrashSafety, KillingARewritingProcessNeverLosesARecord) {
  TempDir d;
  auto file = d / "pit.dbf";
  constexpr int kRecords = 3000;
  std::vector<int> expected;
  {
    Table t = Table::create(file, {N("id", 6), N("val", 12, 2), C("names", 20)});
    for (int i = 1; i <= kRecords; ++i) {
      auto r = t.appendBlank();
      t.set(r, "id", double(i));
      t.set(r, "val", i * 1.25);
      t.set(r, "names", "Подстанция " + std::to_string(i));
      if (i % 7 == 0) {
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
      ::execl(VELT_TEST_WRITER, VELT_TEST_WRITER, file.c_str(), static_cast<char*>(nullptr));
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

    Table t = Table::open(file);
    std::vector<int> seen;
    for (auto r : t.select()) {
      int id = int(t.number(r, "id"));
      seen.push_back(id);
      ASSERT_EQ(t.number(r, "val"), id * 1.25) << "round " << round;
      ASSERT_EQ(t.text(r, "names"), "Подстанция " + std::to_string(id));
    }
    ASSERT_EQ(seen, expected) << "round " << round;
    auto form = t.field("val");
    EXPECT_TRUE(form == N("val", 12, 2) || form == N("val", 14, 3));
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
// and Velt.xls; a calculation with its sheet. Each is one action, workbooks included.
INSTANTIATE_TEST_SUITE_P(Actions, KilledAction,
                         ::testing::Values("load", "archive", "calc", "upgrade", "pack", "monthend", "sumsne",
                                           "totals", "calcbook"));

// Archive writing on a full disk (a file-size limit, SIGXFSZ ignored): the user gets the
// store's message and the folder is as before, with no journal left. The limits stop it at the
// table (the archive cannot grow by its new rows) and at the journal (not even the first page of
// the archive can be kept).
TEST(CrashSafety, ArchiveWritingOnAFullDiskLeavesTheFolderAsBefore) {
  TempDir d;
  Action action(VELT_TEST_WRITER, "archive", d.path());
  ASSERT_TRUE(action.ok());
  const auto archiveSize = static_cast<long>(std::filesystem::file_size(action.start() / "arx_pbc.dbf"));
  for (long limit : {archiveSize + 1000, 20000L}) {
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
