// A process rewriting a table (pack, column changes) killed at random instants must leave a
// table that opens and holds every visible record with its values.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "store/table.h"
#include "test_support.h"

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
