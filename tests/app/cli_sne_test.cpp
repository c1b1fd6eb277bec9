// Block 4 run from the console on a fresh folder, read back by python3-dbfread: substations
// added, renamed and deleted, counters typed, the enterprise record and two substations
// computed for January 2015 and archived, the sum over substations, the archive reports and
// deletion, and the exit status of each refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/dbf_records.h"
#include "test_support.h"

namespace velt {
namespace {

using test::num;
using test::quote;
using test::Record;

// Exercises block 4 on enterprise 2, whose records in sne.dbf are told apart by nom1: 0 for the
// enterprise itself, 999 for the sum over substations, other numbers for single substations. The
// helpers reread the tables at each call, so they show what the last command left. The long test
// runs as a chain from typed counters through calculation and archive to the sum, and its later
// steps need the earlier ones. The other test sends input that must be turned away and looks for
// traces of it in the tables.
class CliSneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 1 2015").exitCode, 0);
  }
  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }
  std::vector<Record> sneOf(int nom1) {
    std::vector<Record> out;
    for (const Record& r : test::ofEnterprise(test::readRecords(dir / "sne.dbf"), 2))
      if (num(r, "nom1") == nom1) out.push_back(r);
    return out;
  }
  std::vector<Record> archived(const char* table, int nom1) {
    std::vector<Record> out;
    // arx_sum.dbf is shared by the blocks, so its rows are also filtered by nomz. The name is made
    // a std::string because comparing two char pointers would compare addresses, not text.
    for (const Record& r : test::ofEnterprise(test::readRecords(dir / table), 2))
      if (num(r, "nom1") == nom1 && (std::string(table) != "arx_sum.dbf" || num(r, "nomz") == 4)) out.push_back(r);
    return out;
  }
  test::TempDir dir;
};

TEST_F(CliSneTest, AMonthOfBlockFourFromTheConsole) {
  // January's part of the year, for the terms that grow with time; the terms without it do not
  // depend on the length of the month.
  const double D = 31.0 / 365;
  // The enterprise record: n35 = 10.
  ASSERT_EQ(cli("sne-set --enterprise 2 n35=10").exitCode, 0);
  auto r = cli("calc 4 --enterprise 2 --report " + quote(dir / "rep.pdf") + " --data-report " + quote(dir / "data.pdf"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "rep.pdf"));
  EXPECT_TRUE(std::filesystem::exists(dir / "data.pdf"));
  auto ent = sneOf(0);
  ASSERT_EQ(ent.size(), 1u);
  // Only n35 was typed, yet this term counts 10 as well: the number behind wopu follows the typed
  // counter. It comes to 13.3.
  const double wopu = 1.25 * 0.152 * 7.0 * 10;
  EXPECT_NEAR(num(ent[0], "wopu"), wopu, 5e-5);
  // 0.48 + 1.8685 + 13.3 = 15.6485. The tolerance is half of the fourth decimal here and half of
  // the second for wupr, which is about 5.69.
  EXPECT_NEAR(num(ent[0], "wo"), 10 * 0.4 * 0.12 + 10 * 2.2 * D + wopu, 5e-5);
  EXPECT_NEAR(num(ent[0], "wupr"), 10 * 6.7 * D, 5e-3);
  const auto main = test::ofEnterprise(test::readRecords(dir / "main.dbf"), 2);
  ASSERT_EQ(main.size(), 1u);
  // The total adds the parts already rounded to two decimals, 15.65 and 5.69, and the archive
  // below repeats it as 21.34.
  EXPECT_NEAR(num(main[0], "snesr"), 15.65 + 5.69, 1e-9);
  ASSERT_EQ(cli("archive 4 --enterprise 2").exitCode, 0);
  ASSERT_EQ(archived("arx_sum.dbf", 0).size(), 1u);
  EXPECT_EQ(archived("arx_sum.dbf", 0)[0].at("mes_god"), " 1/2015");
  EXPECT_NEAR(num(archived("arx_sum.dbf", 0)[0], "sr"), 21.34, 1e-9);

  // Two substations, one renamed, each computed and archived.
  r = cli("substation add --enterprise 2");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("1\n"), std::string::npos);
  ASSERT_EQ(cli("substation add --enterprise 2 \"ПС Южная\"").exitCode, 0);
  ASSERT_EQ(cli("substation rename --enterprise 2 1 \"ПС Северная\"").exitCode, 0);
  r = cli("substation list --enterprise 2");
  EXPECT_NE(r.out.find("1 ПС Северная\n2 ПС Южная\n"), std::string::npos) << r.out;
  ASSERT_EQ(cli("sne-set --enterprise 2 --substation 1 n220=2 nb220=3 ntd=1 std7=25").exitCode, 0);
  ASSERT_EQ(cli("sne-set --enterprise 2 --substation 2 n110_10=1 nkp=4").exitCode, 0);
  // nopu220 was not typed; it is filled from n220=2.
  EXPECT_EQ(num(sneOf(1)[0], "nopu220"), 2);
  for (int nom1 : {1, 2}) {
    // The calculation has to come before the archive, which refuses a record not computed for the
    // period.
    ASSERT_EQ(cli("calc 4 --enterprise 2 --substation " + std::to_string(nom1)).exitCode, 0);
    ASSERT_EQ(cli("archive 4 --enterprise 2 --substation " + std::to_string(nom1)).exitCode, 0);
  }
  const auto s1 = sneOf(1)[0];
  EXPECT_NEAR(num(s1, "wo"), 2 * 6.0 * 0.12 + 2 * 7.1 * D + 1.25 * 0.152 * 14.4 * 2, 5e-5);
  EXPECT_NEAR(num(s1, "wb"), 12.0 * 3 * 0.171, 5e-5);
  EXPECT_NEAR(num(s1, "wbb"), 9.0 * 3 * D, 5e-3);
  // std7=25 enters through the bracket: 7 + 0.28 × 25 = 14, times 31 / 365 gives about 1.189.
  EXPECT_NEAR(num(s1, "wtr"), (7 + 0.28 * 25) * D, 5e-5);
  EXPECT_NEAR(num(s1, "wupr"), 78.7 * 2 * D, 5e-3);
  const auto a1 = archived("arx_sne.dbf", 1);
  ASSERT_EQ(a1.size(), 1u);
  EXPECT_EQ(a1[0].at("nazv"), "ПС Северная");

  // The sum over substations, its reports and its archive.
  r = cli("sum-substations --enterprise 2 --report " + quote(dir / "sum.pdf") + " --data-report " + quote(dir / "sumdata.pdf"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "sumdata.pdf"));
  // Record 999 adds both the losses and the counters of the substations: n220 comes from the first
  // one, nkp from the second.
  const auto total = sneOf(999)[0];
  const auto s2 = sneOf(2)[0];
  EXPECT_NEAR(num(total, "wo"), num(s1, "wo") + num(s2, "wo"), 2e-4);
  EXPECT_EQ(num(total, "n220"), 2);
  EXPECT_EQ(num(total, "nkp"), 4);
  // No archive command was given for 999: sum-substations archives its own result.
  const auto sumRows = archived("arx_sum.dbf", 999);
  ASSERT_EQ(sumRows.size(), 1u);
  // The archived loss must equal the eight parts of both substations added together. The wider
  // tolerance leaves room for the rounding of the stored parts.
  double T = 0;
  for (const char* f : {"wo", "wtr", "wb", "wz", "wot", "wbb", "wsk", "wupr"}) T += num(s1, f) + num(s2, f);
  EXPECT_NEAR(num(sumRows[0], "sr"), T, 2e-3);
  // Again: the replace question refused without --yes, answered with it.
  EXPECT_EQ(cli("sum-substations --enterprise 2").exitCode, 1);
  ASSERT_EQ(cli("--yes sum-substations --enterprise 2").exitCode, 0);
  // The confirmed repeat replaces the archived sum instead of adding a second one.
  EXPECT_EQ(archived("arx_sne.dbf", 999).size(), 1u);

  // The archive reports and the deletion of the sum's January.
  ASSERT_EQ(cli("archive-report 4 --enterprise 2 --substation 1 --entry 1 2015 --from 1 --report " + quote(dir / "a.html")).exitCode, 0);
  EXPECT_NE(test::readFile(dir / "a.html").find("ПС Северная"), std::string::npos);
  ASSERT_EQ(cli("archive-report 4 --enterprise 2 --sum --entry 1 2015 --from 1 --report " + quote(dir / "s.html")).exitCode, 0);
  EXPECT_NE(test::readFile(dir / "s.html").find("Сумма ПС"), std::string::npos);
  // With --sum the deletion reaches only the entry of 999; substation 1 keeps its own for the same
  // month.
  ASSERT_EQ(cli("--yes archive-delete 4 --enterprise 2 --sum 1 2015").exitCode, 0);
  EXPECT_TRUE(archived("arx_sum.dbf", 999).empty());
  EXPECT_EQ(archived("arx_sum.dbf", 1).size(), 1u);

  // Deleting a substation keeps its archive, and its number is not given again.
  ASSERT_EQ(cli("--yes substation delete --enterprise 2 2").exitCode, 0);
  EXPECT_TRUE(sneOf(2).empty());
  EXPECT_EQ(archived("arx_sne.dbf", 2).size(), 1u);
  r = cli("substation add --enterprise 2");
  // Number 2 is free in sne.dbf but still used in the archive, so the next substation gets 3 and
  // cannot be mixed up with the old entries.
  EXPECT_NE(r.out.find("3\n"), std::string::npos) << r.out;
}

TEST_F(CliSneTest, RefusalsTellAndStoreNothing) {
  // Status 2 stands for a command line that cannot be accepted, such as an unknown field; status 1
  // for a well-formed request that is refused.
  EXPECT_EQ(cli("sne-set --enterprise 2 foo=1").exitCode, 2);
  // The first assignment in each of these three commands is valid and the second is not: negative,
  // not a number, too large.
  EXPECT_EQ(cli("sne-set --enterprise 2 n35=3 nb35=-1").exitCode, 1);
  EXPECT_EQ(cli("sne-set --enterprise 2 n35=3 nb35=x").exitCode, 1);
  EXPECT_EQ(cli("sne-set --enterprise 2 n35=3 n220=1234567").exitCode, 1);
  // One bad value discards the whole command, so the valid n35=3 was not stored either.
  EXPECT_EQ(num(sneOf(0)[0], "n35"), 0);
  // Not computed for the period: the archive is refused.
  EXPECT_EQ(cli("archive 4 --enterprise 2").exitCode, 1);
  EXPECT_TRUE(archived("arx_sum.dbf", 0).empty());
  // No substation computed: the sum writes nothing.
  const auto r = cli("sum-substations --enterprise 2");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Расчет по подстанциям данного ПЭСа не проводился"), std::string::npos);
  EXPECT_TRUE(archived("arx_sne.dbf", 999).empty());
  EXPECT_EQ(cli("calc 4 --enterprise 2 --substation 5").exitCode, 1);
  // A substation number means nothing without its enterprise, and on the next line --sum and
  // --substation exclude each other; both count as a wrong command line.
  EXPECT_EQ(cli("calc 4 --substation 1").exitCode, 2);
  EXPECT_EQ(cli("archive-report 4 --enterprise 2 --sum --substation 1 --entry 1 2015 --from 1 --report x.pdf").exitCode, 2);
  const auto n = cli("norms --cooling on");
  EXPECT_EQ(n.exitCode, 0);
  EXPECT_NE(n.out.find("chk1=on"), std::string::npos);
  // A second process reads the switches: setting one leaves the other off.
  EXPECT_NE(cli("norms").out.find("chk2=off"), std::string::npos);
}

}  // namespace
}  // namespace velt
