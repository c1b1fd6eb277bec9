// Block 9, corona, from the console: rows written into pk.dbf by python3-dbf (one with a null
// konstr), the corona shares stored with `shares`, the calculation with its skipped rows told on
// stderr, values read back by python3-dbfread, the report and the archive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dbf_records.h"
#include "test_support.h"

namespace velt {
namespace {

using test::num;
using test::ofEnterprise;
using test::quote;
using test::readRecords;

// Checks that block 9 passes over rows it cannot compute and still finishes the rest. The fixture
// writes six rows, five of them for enterprise 3, chosen so that two must be skipped. The test
// stores the shares first, since the calculation uses them, then follows the losses from pk.dbf to
// the totals by voltage, the report and the archive, where the rounding becomes coarser.
class CliPkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 1 2015").exitCode, 0);
    // The order of these rows is relied on by the expected table and by the row number in the
    // message. The row of enterprise 1 comes third, so "Погода" is fifth in the file but fourth
    // for enterprise 3. It is refused because td and ts add up to 110; "Низкая" is refused for its
    // 69.9 kV.
    test::writeFile(dir / "add.py", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
for r in [
        {"nom": 3, "name": "Новая", "unom": 110, "sf": 1, "l": 1, "nl": 1, "konstr": None},
        {"nom": 3, "name": "ВЛ 220", "unom": 220, "sf": 300, "l": 100, "nl": 1, "td": 20, "ts": 10,
         "ti": 2, "konstr": 7},
        {"nom": 1, "name": "Чужая", "unom": 220, "sf": 300, "l": 100, "nl": 1, "konstr": 7},
        {"nom": 3, "name": "Низкая", "unom": 69.9, "sf": 1, "l": 1, "nl": 1, "konstr": 1},
        {"nom": 3, "name": "Погода", "unom": 110, "sf": 1, "l": 1, "nl": 1, "td": 90, "ts": 20,
         "konstr": 1},
        {"nom": 3, "name": "Четыре", "unom": 110, "sf": 1, "l": 1, "nl": 4, "konstr": 0}]:
    t.append(r)
t.close()
)");
    const auto r = test::run(std::string(VELT_PYTHON) + " " + quote(dir / "add.py") + " " + quote(dir / "pk.dbf"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  test::RunResult cli(const std::string& args) {
    // The notes on skipped rows go to stderr, so it is joined to stdout for the test to find them
    // in out.
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args + " 2>&1");
  }
  test::TempDir dir;
};

TEST_F(CliPkTest, SkippedRowsToldOnStderrTheOthersComputedAndArchived) {
  // The twelve shares add up to 1: ten of 0.1 and two of 0.
  ASSERT_EQ(cli("shares corona 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0 0").exitCode, 0);
  const auto r = cli("calc 9 --enterprise 3 --report " + quote(dir / "pk.pdf"));
  // Skipped rows do not fail the run: the status stays 0 and the notes are the only sign.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Неверное напряжение"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Неверные доли влажной погоды, снега и изморози в строке 4"), std::string::npos) << r.out;

  const auto rows = ofEnterprise(readRecords(dir / "pk.dbf"), 3);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].at("konstr"), "NULL");  // the null konstr stays null, computed as 1
  // A skipped row shows zeros and no month in nmec. The first and last rows have the same loss,
  // but the last, with nl 4, has half the spread: 8.6 ± 50 % gives 4.3 and 12.9, while ± 25 %
  // gives 6.45 and 10.75, held as 6.5 and 10.8.
  const struct {
    double dwmn, dw, dwmx, nmec;
  } expected[] = {{4.3, 8.6, 12.9, 1}, {91.8, 131.2, 170.6, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {6.5, 8.6, 10.8, 1}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A field that was never filled may read back as NULL, which num is not given; it counts as 0
    // here.
    const auto value = [&](const char* f) { return rows[i].at(f) == "NULL" ? 0.0 : num(rows[i], f); };
    EXPECT_DOUBLE_EQ(value("dwmn"), expected[i].dwmn) << i;
    EXPECT_DOUBLE_EQ(value("dw"), expected[i].dw) << i;
    EXPECT_DOUBLE_EQ(value("dwmx"), expected[i].dwmx) << i;
    EXPECT_DOUBLE_EQ(value("nmec"), expected[i].nmec) << i;
  }
  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 3);
  ASSERT_EQ(dwu.size(), 1u);
  // Two rows of 8.6 meet at 110 kV. The 220 kV figure below is one row's loss, so the equal line
  // of enterprise 1 has not been added.
  EXPECT_NEAR(num(dwu[0], "pk110"), 17.2, 1e-9);
  EXPECT_NEAR(num(dwu[0], "pk220"), 131.2, 1e-9);
  const std::string pdf = test::run("pdftotext -layout " + quote(dir / "pk.pdf") + " -").out;
  EXPECT_NE(pdf.find("Потери электроэнергии на корону"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("131,2"), std::string::npos) << pdf;

  ASSERT_EQ(cli("archive 9 --enterprise 3").exitCode, 0);
  for (const auto& a : readRecords(dir / "arx_sum.dbf"))
    if (num(a, "nomz") == 9) {
      // Each row is rounded before adding, which gives 149; rounding the sum 148.4 would give 148.
      EXPECT_EQ(num(a, "sr"), 9 + 131 + 9);  // whole numbers: 8.6 counts 9
      EXPECT_EQ(num(a, "mn"), std::round(num(a, "mn")));
      EXPECT_EQ(num(a, "sn"), 0);
    }
}

}  // namespace
}  // namespace velt
