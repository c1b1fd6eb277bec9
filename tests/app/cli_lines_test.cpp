// May 2015 of "ПЭС №3" for the line blocks 10, 11 and 14 run from the console, on rows and shares
// written into ptuvl.dbf, ptukl.dbf, pg.dbf, popr.dbf and popr1.dbf by python3-dbf and read back
// by python3-dbfread; the sheets read by python3-xlrd; the archive of block 11 with its laying
// dates; the rows that stop a calculation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbf_records.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using test::num;
using test::ofEnterprise;
using test::quote;
using test::readRecords;

// Google Test builds a new fixture for each test, so both tests start from a fresh folder with the
// same May 2015 rows. Every console call is a separate process, and what one step leaves for the
// next is in that folder's files.
class CliLinesTest : public ::testing::Test {
 protected:
  // The order matters: the Python script opens tables that must already exist, and its share()
  // edits record 0, so popr and popr1 need a first record before it runs.
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 5 2015").exitCode, 0);
    test::writeFile(dir / "add.py", R"(import dbf, sys
folder = sys.argv[1]
def rows(name, records):
    t = dbf.Table(folder + "/" + name + ".dbf", codepage="cp1251")
    t.open(dbf.READ_WRITE)
    for r in records:
        t.append(r)
    t.close()
def share(name, p5):
    t = dbf.Table(folder + "/" + name + ".dbf", codepage="cp1251")
    t.open(dbf.READ_WRITE)
    with t[0] as r:
        r["p5"] = p5
    t.close()
rows("ptuvl", [
    {"nom": 3, "names": "ВЛ 10 кВ", "unom": "10", "k": 100, "td": 0, "ts": 0, "otkl": 0},
    {"nom": 1, "names": "Чужая", "unom": "110", "k": 5, "td": 0, "ts": 0, "otkl": 0},
    {"nom": 3, "names": "ВЛ 154 кВ", "unom": "154", "k": 100, "td": 10, "ts": 5, "otkl": 1}])
rows("ptukl", [
    {"nom": 3, "names": "КЛ 10 кВ", "unom": "10", "f": "120", "l": 10, "otkl": 0, "t": 5.98},
    {"nom": 3, "names": "КЛ 110 кВ", "unom": "110", "f": "500", "l": 1, "otkl": 0, "t": 11.05}])
rows("pg", [
    {"nom": 3, "names": "ВЛ Горная", "unom": "4x600", "k": 20, "tip": "20", "unom2": "220", "w": 0},
    {"nom": 3, "names": "ВЛ Речная", "w": 50}])
share("popr", 8.33)
share("popr1", 8)
)");
    const auto r = test::run(std::string(VELT_PYTHON) + " " + quote(dir / "add.py") + " " + quote(dir.path()));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // Returns the exit status together with the output, so callers can check both the status and the
  // message.
  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }
  // Cells of the period workbook as python3-xlrd reads them: "sheet,row,col" (1-based) each.
  std::string cells(const std::vector<std::string>& at) {
    std::string list;
    for (const auto& a : at) list += (list.empty() ? "" : " ") + a;
    return test::run(std::string(VELT_PYTHON) + " -c " +
                     quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                           "for a in sys.argv[2:]:\n s,r,c=map(int,a.split(chr(44)))\n"
                           " print(repr(b.sheet_by_index(s-1).cell_value(r-1,c-1)))") +
                     " " + quote(dir / "Velt-sostav_5.2015.xls") + " " + list)
        .out;
  }

  test::TempDir dir;
};

// Blocks are calculated before anything is archived, and the cable archive is then reported,
// loaded and deleted in that order, because each step reads what the previous ones stored.
TEST_F(CliLinesTest, AMonthOfTheLineBlocksFromTheConsole) {
  const auto leakage = cli("calc 10 --enterprise 3 --workbook --report " + quote(dir / "rep_ptuvl.pdf"));
  ASSERT_EQ(leakage.exitCode, 0) << leakage.out;
  const auto ptuvl = ofEnterprise(readRecords(dir / "ptuvl.dbf"), 3);
  ASSERT_EQ(ptuvl.size(), 2u);
  // 0.51 × 100 × 8.33 × 0.01, and 0.01 × 100 × (0.063 × 85 + 0.587 × 10 + 0.978 × 5) × 30 × 24 / 1000.
  EXPECT_NEAR(num(ptuvl[0], "dw"), 4.2483, 5e-5);
  EXPECT_EQ(num(ptuvl[0], "dwmn"), 3.48);
  EXPECT_EQ(num(ptuvl[0], "dwmx"), 5.01);
  // In the second formula 85 is what remains of k = 100 after td = 10 and ts = 5, and 30 is May's
  // 31 days less the one in otkl.
  EXPECT_NEAR(num(ptuvl[1], "dw"), 11.6028, 5e-5);
  // The fixture leaves tip unset, so the 4 is written by the calculation.
  EXPECT_EQ(num(ptuvl[1], "tip"), 4);
  EXPECT_EQ(num(ptuvl[1], "nmec"), 5);
  // The row of enterprise 1 sits between the two of enterprise 3 and must keep its blank loss.
  EXPECT_EQ(ofEnterprise(readRecords(dir / "ptuvl.dbf"), 1).at(0).at("dw"), "NULL");
  const auto pdf = test::run("pdftotext -layout " + quote(dir / "rep_ptuvl.pdf") + " -").out;
  // The report shows losses to two decimals with a comma, so 4.2483 appears as 4,25. The 200,0 is
  // the sum of k over the two rows, 100 + 100.
  for (const char* s : {"ПЭС №3", "ВЛ 154 кВ", "4,25", "11,60", "200,0"})
    EXPECT_NE(pdf.find(s), std::string::npos) << s << "\n" << pdf;

  ASSERT_EQ(cli("calc 11 --enterprise 3 --workbook").exitCode, 0);
  const auto ptukl = ofEnterprise(readRecords(dir / "ptukl.dbf"), 3);
  ASSERT_EQ(ptukl.size(), 2u);
  // May's part of the year is 31 / 365, and l = 10 multiplies the figure 1.08.
  EXPECT_NEAR(num(ptukl[0], "dw"), 31 * 10 * 1.08 / 365, 5e-5);  // 0.9173
  EXPECT_EQ(num(ptukl[0], "dwmn"), 0.71);
  EXPECT_EQ(num(ptukl[0], "dwmx"), 1.13);
  EXPECT_NEAR(num(ptukl[1], "dw"), 31 * 44.4 / 365, 5e-5);  // "500" mm² at 110 kV

  ASSERT_EQ(cli("calc 14 --enterprise 3 --workbook").exitCode, 0);
  const auto pg = ofEnterprise(readRecords(dir / "pg.dbf"), 3);
  ASSERT_EQ(pg.size(), 2u);
  EXPECT_NEAR(num(pg[0], "dw"), 0.576, 5e-5);
  EXPECT_EQ(num(pg[0], "dwmn"), 0.42);
  EXPECT_EQ(num(pg[0], "dwmx"), 0.74);
  // This row has w = 50 and no unom, k or tip: the given loss is taken as it stands, and both
  // bounds equal it.
  EXPECT_EQ(num(pg[1], "dw"), 50);
  EXPECT_EQ(num(pg[1], "dwmn"), 50);
  EXPECT_EQ(num(pg[1], "dwmx"), 50);

  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 3).at(0);
  // The 154 kV line is counted at the 110 level.
  EXPECT_NEAR(num(dwu, "ptuvl110"), 11.60, 1e-9);
  EXPECT_NEAR(num(dwu, "ptukl110"), 3.77, 1e-9);
  // The row with w = 50 has no unom2, and its loss lands at the 110 level.
  EXPECT_NEAR(num(dwu, "pg110"), 50, 1e-9);
  EXPECT_NEAR(num(dwu, "pg220"), 0.58, 1e-9);

  // Sheets 8, 10 and 9 of one workbook.
  std::vector<std::string> got;
  // The three runs with --workbook wrote to the same file, so this also shows that a later block
  // keeps the sheets of the earlier ones.
  std::istringstream out(cells({"8,2,2", "8,6,3", "8,7,9", "8,8,2", "10,3,7", "10,6,4", "10,10,5",
                                "10,11,8", "9,6,3", "9,7,8", "9,9,6"}));
  for (std::string line; std::getline(out, line);) got.push_back(line);
  // This must stop the test on a short list, since got[4] is indexed next.
  ASSERT_EQ(got.size(), 11u) << out.str();
  // The calculation date changes with the day of the run, so only its opening words are checked,
  // and a fixed word then replaces it for the comparison of the whole list.
  EXPECT_EQ(got[4].rfind("'Дата расчета ", 0), 0u) << got[4];
  got[4] = "date";
  const std::vector<std::string> expected = {"'ПЭС №3'", "'10'",    "11.6",    "'Итого'",
                                             "date",     "'120'",   "'35 кВ'", "3.77",
                                             "'4x600'",  "50.0",    "'6-20 кВ'"};
  EXPECT_EQ(got, expected);

  // The cable archive carries the laying dates there and back.
  ASSERT_EQ(cli("archive 11 --enterprise 3").exitCode, 0);
  const auto arx = ofEnterprise(readRecords(dir / "arx_ptukl.dbf"), 3);
  ASSERT_EQ(arx.size(), 2u);
  EXPECT_EQ(num(arx[0], "t"), 5.98);
  EXPECT_EQ(num(arx[1], "t"), 11.05);
  const auto sums = readRecords(dir / "arx_sum.dbf");
  // Three blocks were calculated but only block 11 was archived, hence a single record.
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(num(sums[0], "nomz"), 11);
  EXPECT_NEAR(num(sums[0], "u110"), 3.77, 1e-9);
  ASSERT_EQ(cli("archive-report 11 --enterprise 3 --entry 5 2015 --from 5 --report " +
                quote(dir / "rep1_ptukl.pdf"))
                .exitCode,
            0);
  EXPECT_NE(test::run("pdftotext -layout " + quote(dir / "rep1_ptukl.pdf") + " -").out.find("КЛ 110 кВ"),
            std::string::npos);
  ASSERT_EQ(cli("--yes load 11 --enterprise 3 5 2015").exitCode, 0);
  const auto loaded = ofEnterprise(readRecords(dir / "ptukl.dbf"), 3);
  // Still two rows: loading replaces the enterprise's rows instead of adding to them.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(num(loaded[1], "t"), 11.05);
  EXPECT_EQ(loaded[1].at("f"), "500");
  ASSERT_EQ(cli("--yes archive-delete 11 --enterprise 3 5 2015").exitCode, 0);
  EXPECT_TRUE(ofEnterprise(readRecords(dir / "arx_ptukl.dbf"), 3).empty());
}

// One bad row is appended to each table behind the two sound ones of enterprise 3, so a sound
// beginning does not keep a block from stopping.
TEST_F(CliLinesTest, RowsThatStopTheCalculationExitWithTheirMessage) {
  test::writeFile(dir / "bad.py", R"(import dbf, sys
folder = sys.argv[1]
for name, r in [("ptukl", {"nom": 3, "names": "КЛ 6 кВ", "unom": "6", "f": "300", "l": 1}),
                ("pg", {"nom": 3, "names": "ВЛ 1x400", "unom": "1x400", "k": 10, "tip": "20"}),
                ("ptuvl", {"nom": 3, "names": "ВЛ 6 кВ", "unom": "6", "k": -10})]:
    t = dbf.Table(folder + "/" + name + ".dbf", codepage="cp1251")
    t.open(dbf.READ_WRITE)
    t.append(r)
    t.close()
)");
  ASSERT_EQ(test::run(std::string(VELT_PYTHON) + " " + quote(dir / "bad.py") + " " + quote(dir.path())).exitCode, 0);
  // The number in a message counts the rows of the enterprise, not the records of the table: in
  // ptuvl the bad row is the fourth record, yet the message names row 3.
  const struct {
    const char* block;
    const char* message;
  } cases[] = {
      {"11", "Кабель строки 3 в справочнике отсутствует."},
      {"14", "Проверьте исходные данные в          3 строке"},
      {"10", "Проверьте исходные данные в          3 строке"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const auto r = cli(std::string("calc ") + c.block + " --enterprise 3 --workbook");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // All three runs asked for the workbook, so the absent file covers them together.
  EXPECT_FALSE(fs::exists(dir / "Velt-sostav_5.2015.xls")) << "a stopped calculation writes no sheet";
  // Either a zero or a blank field means that no lower bound was stored for the cables.
  EXPECT_TRUE(ofEnterprise(readRecords(dir / "main.dbf"), 3).at(0).at("ptuklmn") == "0" ||
              ofEnterprise(readRecords(dir / "main.dbf"), 3).at(0).at("ptuklmn") == "NULL");
}

}  // namespace
}  // namespace velt
