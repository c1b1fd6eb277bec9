// The console front end, run as the built program on a folder of its own.
#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "app/startup.h"
#include "store/database.h"
#include "store/table.h"
#include "test_support.h"

namespace velt {
namespace {

using test::quote;

// Covers the commands that do not belong to a block: preparing the folder, the period, the
// organisation name, help, and what happens when the folder is held, missing or not writable. Each
// command is a new process, so a value seen by a later command must have been stored on disk. Some
// tests open the tables or take the folder's lock in the test process itself, to look behind the
// console or to act as a second copy. The exit status separates success (0), a refusal (1), bad
// arguments (2) and a run-time error (3).
class CliTest : public ::testing::Test {
 protected:
  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }
  // stdout only: the results, without the messages on stderr.
  test::RunResult cliOut(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args +
                     " 2>/dev/null");
  }
  test::TempDir dir;
};

TEST_F(CliTest, StartupCreatesTheFolderTablesAndSucceedsTwice) {
  auto r = cli("startup");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "main.dbf"));
  store::Table main = store::Table::open(dir / "main.dbf");
  EXPECT_EQ(main.count(), 3u);
  EXPECT_EQ(main.text(2, "nob"), "ПЭС №3");
  // Closed before the next run, so that the test does not keep the table open while the program
  // works on it.
  main.close();
  r = cli("startup");
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(CliTest, PeriodIsSetStoredAndPrinted) {
  auto r = cliOut("period 2 2016");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // February 2016 falls in a leap year, hence 29 days of 366. The whole output is compared, so the
  // order of the lines is fixed too.
  EXPECT_EQ(r.out, "tper=2\ny=2016\nkol_day=29\nkol_dayg=366\nmes_s=февраль\n");

  r = cliOut("period");  // shown again from the table
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "tper=2\ny=2016\nkol_day=29\nkol_dayg=366\nmes_s=февраль\n");

  r = cliOut("period 13 2018");
  // Month 13 stands for the whole year, so the days of the period equal the days of the year.
  EXPECT_EQ(r.out, "tper=13\ny=2018\nkol_day=365\nkol_dayg=365\nmes_s=год\n");
  store::Table rasper = store::Table::open(dir / "rasper.dbf");
  EXPECT_EQ(rasper.number(0, "tper"), 13);
  EXPECT_EQ(rasper.number(0, "y"), 2018);
  EXPECT_EQ(rasper.text(0, "mes_po"), "год");
}

TEST_F(CliTest, RefusedArgumentsExitTwoAndTouchNothing) {
  // The values sit just outside the limits: months 0 and 14, since 13 is valid, and years 1999 and
  // 2100. The others are a word for a number, a missing year, an unknown command and an extra
  // argument.
  for (const char* args : {"period 14 2016", "period 0 2016", "period 2 1999", "period 2 2100",
                           "period x 2016", "period 2", "frobnicate", "startup extra"}) {
    SCOPED_TRACE(args);
    const auto r = cli(args);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_FALSE(r.out.empty());
  }
  // Startup was not run in this folder, so the table would exist only if a refused command had
  // created it.
  EXPECT_FALSE(std::filesystem::exists(dir / "rasper.dbf"));
  // A missing work folder is refused, not created.
  const auto missing = test::run(std::string(VELT_CLI) + " --workdir " +
                                 quote(dir / "no-such-folder") + " startup");
  EXPECT_EQ(missing.exitCode, 2);
}

TEST_F(CliTest, RunTimeErrorExitsThreeAndTheLaterStepsStillRun) {
  ASSERT_EQ(cli("startup").exitCode, 0);
  test::writeFile(dir / "pg.dbf", "broken");
  const auto r = cli("startup");
  EXPECT_EQ(r.exitCode, 3) << r.out;
  // The console answers the question with No by itself, so the run goes on past the broken table
  // and reports the error only through its status.
  EXPECT_NE(r.out.find("Закончить работу программы? -> No"), std::string::npos) << r.out;
  // The later steps still ran: main is complete.
  store::Table main = store::Table::open(dir / "main.dbf");
  EXPECT_EQ(main.count(), 3u);
}

TEST_F(CliTest, OrganisationNameIsSetAndShown) {
  // With no name stored the command still succeeds and prints an empty line.
  EXPECT_EQ(cliOut("org").out, "\n");
  // The single quotes are for the shell; the double quotes inside them belong to the name and must
  // survive storing.
  ASSERT_EQ(cli("set-org 'ПАО \"Россети\"'").exitCode, 0);
  EXPECT_EQ(cliOut("org").out, "ПАО \"Россети\"\n");
  EXPECT_EQ(readOrgName(dir.path()), "ПАО \"Россети\"");
}

TEST_F(CliTest, OrganisationNameIsWrittenOnlyWhileTheFolderIsOurs) {
  ASSERT_EQ(cli("set-org 'АО Первое'").exitCode, 0);
  {
    // The holder lives only inside these braces. Its end frees the folder, without which the
    // set-org further down would be refused as well.
    store::Database holder(dir.path());
    holder.lockFolder();
    const auto r = cli("set-org 'АО Второе'");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("используются другой копией программы"), std::string::npos) << r.out;
  }
  EXPECT_EQ(readOrgName(dir.path()), "АО Первое");
  // Two writers one after another leave no temporary file behind.
  ASSERT_EQ(cli("set-org 'АО Третье'").exitCode, 0);
  EXPECT_EQ(readOrgName(dir.path()), "АО Третье");
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // Any other file with .ini in its name would be a leftover of the writing.
    EXPECT_TRUE(name == "velt.ini" || name.find(".ini") == std::string::npos) << name;
  }
}

TEST_F(CliTest, AFolderThatCannotBeWrittenIsSaidOnceAndTheRunEnds) {
  // Root writes into any folder of a disk; the kernel's folders refuse even root.
  const std::string folder = "/sys/kernel";
  // Skipped where the folder does not exist, as on systems other than Linux, or where this user
  // can write to it after all.
  if (!std::filesystem::is_directory(folder) || folderWritable(folder))
    GTEST_SKIP() << "no folder refuses this user's writes";
  for (const char* command : {"startup", "set-org 'АО'"}) {
    SCOPED_TRACE(command);
    const auto r = test::run(std::string(VELT_CLI) + " --workdir " + folder + " " + command);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    const std::string message = "Нет доступа на запись в папку " + folder;
    const auto at = r.out.find(message);
    EXPECT_NE(at, std::string::npos) << r.out;
    // The search resumes one character after the first hit, so a second copy of the message would
    // be found. The question about ending the program must not appear either, since the run ends
    // without asking.
    EXPECT_EQ(r.out.find(message, at + 1), std::string::npos) << "said once: " << r.out;
    EXPECT_EQ(r.out.find("Закончить работу программы?"), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, DefaultFolderComesFromXdgDataHome) {
  // The variable is set for this one command and --workdir is left out, so the program has to
  // choose the folder, and it creates velt-st inside the given one.
  const auto r = test::run("XDG_DATA_HOME=" + quote(dir.path()) + " " + VELT_CLI + " startup");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "velt-st" / "main.dbf"));
}

TEST_F(CliTest, FolderHeldByAnotherCopyStopsWithItsMessage) {
  ASSERT_EQ(cli("startup").exitCode, 0);
  store::Database holder(dir.path());
  // The lock is held by the test process for the rest of the test, so the program meets it as
  // another copy would. The tables are sound, which leaves the lock as the reason for status 1.
  holder.lockFolder();
  const auto r = cli("startup");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("используются другой копией программы"), std::string::npos) << r.out;
}

TEST_F(CliTest, HelpListsTheCommands) {
  const auto r = cli("--help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* c : {"startup", "period", "set-org", "org", "Exit status"})
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

}  // namespace
}  // namespace velt
