// The summation from the console: block 2 computed for May with velt-cli, then calc 13 with its
// report and sheet 11; the sheet read back with python3-xlrd agrees with main and dw_u read with
// python3-dbfread. A period without results gives the message and exit status 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/dbf_records.h"
#include "test_support.h"
#include "xls/xls_test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using test::num;
using test::quote;

// Drives the console program through the shell against a temporary work directory and judges it by
// exit status, printed text and the files left there. Before each test the period is set to May
// 2015 and two input rows go into the block 2 table. State passes from one command to the next
// through the files in that directory, so a block has to be calculated before it is summed, and
// archived before a range of months is reported. Expected figures come from the tables themselves,
// so the tests prove that tables, sheets and PDF agree, not that block 2's formulas are right.
class CliSummationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the script below opens pbc.dbf as an existing table and only appends to
    // it.
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 5 2015").exitCode, 0);
    // The rows carry inputs only; dw stays unset, so it means nothing until block 2 has been
    // calculated.
    test::writeFile(dir / "add.py", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
for nom, names, tip, sn, hours, unom2 in [
        (2, "ПС Северная", "БСК", 10, 744, "110"),
        (2, "ПС Западная", "БСК", 2, 300, "35")]:
    t.append({"nom": nom, "names": names, "tip": tip, "sn": sn, "t": hours, "unom2": unom2})
t.close()
)");
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on half-prepared
    // tables.
    const auto r = test::run(std::string(VELT_PYTHON) + " " + quote(dir / "add.py") + " " + quote(dir / "pbc.dbf"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // The arguments are appended as they stand, so a caller must quote paths itself.
  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }

  test::TempDir dir;
};

// %.10g drops trailing zeros and binary noise, so 27.00 becomes "number 27" and 0.1 + 0.2 becomes
// "number 0.3"; cells are compared as such strings.
std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "number %.10g", v);
  return buf;
}

// Halves go away from zero; 2.346 becomes 234.6, then 235, then 2.35.
double round2(double v) { return std::round(v * 100) / 100; }

// A figure as the reports print it: "1 234,56" with a no-break space.
std::string report2(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.2f", round2(v));
  std::string s(buf);
  // Counts on the C locale, where snprintf writes a point.
  s[s.find('.')] = ',';
  // Works leftwards, so an insertion never shifts a position still to come. For "1234,56" the
  // comma is at 4 and a space goes in at 1; for "-123,45" the position is also 1, but the limit
  // for a negative number is 1, so none follows the minus sign. The index is signed because it can
  // drop below 0.
  for (int at = static_cast<int>(s.find(',')) - 3; at > (s[0] == '-' ? 1 : 0); at -= 3)
    s.insert(static_cast<std::size_t>(at), "\u00a0");
  return s;
}

TEST_F(CliSummationTest, SumOfAMonthWithItsSheetAndReport) {
  ASSERT_EQ(cli("calc 2 --enterprise 2").exitCode, 0);
  const auto sum = cli("calc 13 --enterprise 2 --workbook --report " + quote(dir / "sump.pdf"));
  ASSERT_EQ(sum.exitCode, 0) << sum.out;

  const auto main = test::ofEnterprise(test::readRecords(dir / "main.dbf"), 2).at(0);
  const auto dwu = test::ofEnterprise(test::readRecords(dir / "dw_u.dbf"), 2).at(0);
  // Rows are added unrounded and rounded once when compared: two rows of 0.004 give 0.01, while
  // rounding each first would give 0.
  double srpbc1 = 0;
  for (const auto& r : test::ofEnterprise(test::readRecords(dir / "pbc.dbf"), 2)) srpbc1 += num(r, "dw");

  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_5.2015.xls");
  const auto at = [&](int r, int col) { return test::xlsValue(c, 11, r, col); };
  // Columns 3, 4 and 5 hold the lower bound, the central value and the upper bound.
  EXPECT_EQ(at(9, 3), number(round2(num(main, "pbcmn"))));
  EXPECT_EQ(at(9, 4), number(round2(srpbc1)));
  EXPECT_EQ(at(9, 5), number(round2(num(main, "pbcmx"))));
  // Block 2 alone: the total is block 2's, the levels are its levels.
  EXPECT_EQ(at(17, 4), number(round2(srpbc1)));
  EXPECT_EQ(at(17, 3), number(round2(num(main, "pbcmn"))));
  // The 110 and 35 kV levels are expected because the two rows of SetUp have those values in
  // unom2.
  EXPECT_EQ(at(21, 4), number(round2(num(dwu, "pbc110"))));
  EXPECT_EQ(at(20, 4), number(round2(num(dwu, "pbc35"))));
  // From row 40 on the levels run across the columns, so the 110 kV figure of row 21 has to appear
  // here a second time.
  EXPECT_EQ(at(40, 5), number(round2(num(dwu, "pbc110"))));
  EXPECT_EQ(at(12, 4), "number 0") << "block 5 has no rows";

  // The final "-" sends the extracted text to standard output, where the result's out picks it up.
  const std::string text = test::run("pdftotext -layout " + quote(dir / "sump.pdf") + " -").out;
  EXPECT_NE(text.find("Итого условно-постоянные потери"), std::string::npos) << text;
  EXPECT_NE(text.find("Потери на корону"), std::string::npos) << text;
  // The charts beside the table, drawn into the page: their titles, axes and block 2's figure.
  for (const char* s : {"Условно-постоянные потери по уровням напряжения", "Уровень напряжения, кВ",
                        "Потери, тыс. кВт·ч", "Условно-постоянные потери по блокам", "500-750"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_NE(text.find("итого " + report2(srpbc1)), std::string::npos) << text;
}

TEST_F(CliSummationTest, APeriodWithoutResultsIsSaidAndStops) {
  // The input rows are there, but block 2 was not calculated, so May has nothing to sum.
  const auto r = cli("calc 13 --enterprise 2 --workbook");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Расчет за период не проводился"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "Velt-sostav_5.2015.xls"));
  // A missing argument has its own status, 2, apart from the 1 of a period without results.
  EXPECT_EQ(cli("calc 13").exitCode, 2) << "needs --enterprise";
}

TEST_F(CliSummationTest, TotalsOfTwoArchivedMonthsWithVeltXls) {
  for (const char* month : {"1", "2"}) {
    // Replaces the May of SetUp. Calculation and archiving must both finish within one pass, since
    // the next pass calculates another month from the same two rows.
    ASSERT_EQ(cli(std::string("period ") + month + " 2015").exitCode, 0);
    ASSERT_EQ(cli("calc 2 --enterprise 2").exitCode, 0);
    ASSERT_EQ(cli("archive 2 --enterprise 2").exitCode, 0);
  }
  // The entry gives the last month of the range and --from the first, here January to February.
  const auto r = cli("totals-report --enterprise 2 --entry 2 2015 --from 1 --workbook --report " +
                     quote(dir / "sumps.pdf"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir / "sumps.pdf"));
  const std::string text = test::run("pdftotext -layout " + quote(dir / "sumps.pdf") + " -").out;
  for (const char* s : {"Потери по месяцам", "Потери, тыс. кВт·ч", "январь", "февраль"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

  // The range totals are the plain sums of the archived months, rounded to 2 on the sheet.
  double mn = 0, sr = 0, mx = 0;
  // No filter by month is needed, because the loop above archived only the two months of the
  // range.
  for (const auto& rec : test::ofEnterprise(test::readRecords(dir / "arx_sum.dbf"), 2)) {
    mn += num(rec, "mn");
    sr += num(rec, "sr");
    mx += num(rec, "mx");
  }
  const auto months = test::readRecords(dir / "sum_per.dbf");
  ASSERT_EQ(months.size(), 2u);
  const test::XlsCells c = test::readWorkbook(dir / "Velt.xls");
  EXPECT_EQ(test::xlsValue(c, 1, 9, 3), number(round2(mn)));
  EXPECT_EQ(test::xlsValue(c, 1, 9, 4), number(round2(sr)));
  EXPECT_EQ(test::xlsValue(c, 1, 9, 5), number(round2(mx)));
  // Unlike row 9, this total adds months that are already rounded. Two months of 10.004 give 20.00
  // here, while rounding their sum would give 20.01.
  EXPECT_EQ(test::xlsValue(c, 1, 17, 4), number(round2(num(months[0], "ssr1")) + round2(num(months[1], "ssr1"))));
  EXPECT_EQ(test::xlsValue(c, 1, 3, 3), "text 'январь'");
  EXPECT_EQ(test::xlsValue(c, 1, 3, 4), "text 'февраль'");

  // The first month lies after the last, so the range is refused with a message.
  const auto wrong = cli("totals-report --enterprise 2 --entry 1 2015 --from 2 --report " + quote(dir / "x.pdf"));
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.out.find("НЕВЕРНЫЙ ПЕРИОД"), std::string::npos) << wrong.out;
}

}  // namespace
}  // namespace velt
