// February 2016 of block 3 run from the console, on rows written into pit.dbf by python3-dbf and
// read back by python3-dbfread: the calculation with its rewritten codes, the results in main
// and dw_u with the 0.4 kV level, sheet 7 read by xlrd, the archive in arx_pit and arx_sum, the
// archive viewer's sum over months, and a row without a loss stopping the run.
#include <gtest/gtest.h>

#include <string>

#include "dbf_records.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using test::num;
using test::ofEnterprise;
using test::quote;
using test::readRecords;

// Drives block 3 only through separate processes, so the tables on disk are the only state the
// steps share. The fixture prepares the folder, fixes the period and appends source rows with a
// generated Python script. The long test is one chain: calculation, archive, a second month,
// reports over both, reload and deletion. Each step reads what an earlier one left, so the order
// matters. The short test adds one more row and checks how far a stopped run gets.
class CliPitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 2 2016").exitCode, 0);  // 29 days
    // The row of enterprise 1 lies between those of enterprise 2, so row numbers within an
    // enterprise differ from positions in the file. The rows also vary the input: two codes that
    // the run rewrites, 35 typed with and without its leading blank, and an empty unom2.
    addRows({"(2, 'ПС Северная', 'ТТ', 10, '110', '110')", "(1, 'ПС Чужая', 'ТТ', 5, ' 35', '35')",
             "(2, 'ПС Северная', 'ВЧ', 4, '35', '35')", "(2, 'ПС Южная', 'СОИ', 200, '0.4', '0.4')",
             "(2, 'ПС Южная', 'ПС', 2, '110', '')"});
  }

  // Each string is a Python tuple pasted as it stands into the script's list, in the order nom,
  // names, tip, k, unom, unom2. Rows are appended, so a later call adds to those of SetUp. A
  // failed assertion here leaves only this helper; called from a test body, it marks the test
  // failed but does not end it.
  void addRows(const std::vector<std::string>& rows) {
    std::string list;
    for (const std::string& r : rows) list += "        " + r + ",\n";
    test::writeFile(dir / "add.py", "import dbf, sys\n"
                                    "t = dbf.Table(sys.argv[1], codepage='cp1251')\n"
                                    "t.open(dbf.READ_WRITE)\n"
                                    "for nom, names, tip, k, unom, unom2 in [\n" +
                                        list +
                                        "        ]:\n"
                                        "    t.append({'nom': nom, 'names': names, 'tip': tip, 'k': k, "
                                        "'unom': unom, 'unom2': unom2})\n"
                                        "t.close()\n");
    const auto r = test::run(std::string(VELT_PYTHON) + " " + quote(dir / "add.py") + " " + quote(dir / "pit.dbf"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }
  std::string pdfText(const fs::path& pdf) { return test::run("pdftotext -layout " + quote(pdf) + " -").out; }

  test::TempDir dir;
};

TEST_F(CliPitTest, AMonthOfInstrumentTransformersMetersAndBusbarsFromTheConsole) {
  // The workbook lands in the work folder under a name made from the period,
  // Velt-sostav_2.2016.xls, and is opened further down; the report goes to the path given.
  const auto calc = cli("calc 3 --enterprise 2 --workbook --report " + quote(dir / "rep_pit.pdf"));
  ASSERT_EQ(calc.exitCode, 0) << calc.out;

  const auto rows = ofEnterprise(readRecords(dir / "pit.dbf"), 2);
  ASSERT_EQ(rows.size(), 4u);
  const struct {
    const char *tip, *unom;
    double dw, dwmn, dwmx;
  } expect[] = {
      {"ТТ", "110", 0.874, 0.76, 0.98},      // 1.1 × 29 × 10 / 365, d = 20 / √10
      {"УПВЧ", " 35", 0.0064, 0.01, 0.01},   // older code, voltage typed without its blank
      {"СОИ", "0.4", 0.2924, 0.28, 0.30},    // a meter: 0.0184 whatever the voltage
      {"СППС", "110", 1.8115, 1.30, 2.32},   // older code
  };
  // The losses have four decimals and the bounds two, which is why the second row has a lower
  // bound of 0.01 above its loss of 0.0064. For the meter, 0.0184 × 29 × 200 / 365 = 0.2924.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].at("tip"), expect[i].tip);
    EXPECT_EQ(rows[i].at("unom"), expect[i].unom);
    EXPECT_EQ(num(rows[i], "dw"), expect[i].dw);
    EXPECT_EQ(num(rows[i], "dwmn"), expect[i].dwmn);
    EXPECT_EQ(num(rows[i], "dwmx"), expect[i].dwmx);
    EXPECT_EQ(num(rows[i], "nmec"), 2);
    EXPECT_EQ(num(rows[i], "ngod"), 2016);
  }
  EXPECT_EQ(ofEnterprise(readRecords(dir / "pit.dbf"), 1).at(0).at("tip"), "ТТ");

  // S = 0.87 + 0.01 + 0.29 + 1.81; the squares 0.0484 and 1.0404 counted as 0.05 and 1.04.
  const auto main = ofEnterprise(readRecords(dir / "main.dbf"), 2).at(0);
  // The squares are those of each row's dwmx - dwmn: 0.22 and 1.02 here, while the meter's 0.02
  // gives 0.0004, which counts as 0. Half the root of 0.05 + 1.04 is 0.522, so the bounds are 2.98
  // - 0.522 and 2.98 + 0.522.
  EXPECT_EQ(num(main, "pitmn"), 2.458);
  EXPECT_EQ(num(main, "pitmx"), 3.502);
  EXPECT_EQ(num(main, "pitmntt"), 0.76);
  EXPECT_EQ(num(main, "pitmxtt"), 0.98);
  EXPECT_EQ(num(main, "pitmnpr"), 1.30);
  EXPECT_EQ(num(main, "pitmxpr"), 2.32);
  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 2).at(0);
  EXPECT_EQ(num(dwu, "nmes"), 2);
  EXPECT_EQ(num(dwu, "pit04"), 0.29);
  // The meter is alone at this level and its squared spread rounds to 0, so the upper bound equals
  // the loss.
  EXPECT_EQ(num(dwu, "pit04mx"), 0.29);
  EXPECT_EQ(num(dwu, "pit35"), 0.01);
  EXPECT_EQ(num(dwu, "pit110"), 2.68);  // the empty reporting voltage counts at 110 kV
  // Both rows with a wide spread are at 110 kV, so this level has the same half-width as the
  // total: 2.68 - 0.522. The tt and pr columns below split its 2.68 into 0.87 and 1.81.
  EXPECT_EQ(num(dwu, "pit110mn"), 2.158);
  EXPECT_EQ(num(dwu, "pit110tt"), 0.87);
  EXPECT_EQ(num(dwu, "pit110pr"), 1.81);
  EXPECT_EQ(num(dwu, "pit04ch"), 0.29);
  EXPECT_EQ(num(dwu, "pit35bh"), 0.01);
  EXPECT_EQ(num(dwu, "pit500pr"), 0);

  const std::string report = pdfText(dir / "rep_pit.pdf");
  for (const char* s : {"ПЭС №2", "УПВЧ", "СППС", "0,4 кВ", "2,98", "февраль 2016"})
    EXPECT_NE(report.find(s), std::string::npos) << s << "\n" << report;

  // Sheet 7 by xlrd: a row, the first group and the last.
  const auto sheet = test::run(
      std::string(VELT_PYTHON) + " -c " +
      quote("import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(6); "
            "print(\"|\".join(str(s.cell_value(r, c)) for r, c in "
            "((6,2),(6,4),(9,1),(9,6),(9,7),(10,0),(10,5),(10,7),(58,1),(58,7),(59,5),(59,7))))") +
      " " + quote(dir / "Velt-sostav_2.2016.xls"));
  // Cell indexes count from 0. The voltage is a text cell without the leading blank that pit.dbf
  // keeps. The 0.0 is the first group's share at 0.4 kV, where it has no row; 2.98 and 0.29 close
  // the sheet as the total and its 0.4 kV part.
  EXPECT_EQ(sheet.out,
            "УПВЧ|35|Итого в ТТ|0.76|0.87|В том числе потери, отнесенные к уровню:|0,4 кВ|0.0|"
            "Суммарные потери|2.98|0,4 кВ|0.29\n")
      << sheet.out;

  // The archive: rows with their losses rounded to 2, the count and the 0.4 kV level.
  ASSERT_EQ(cli("archive 3 --enterprise 2").exitCode, 0);
  const auto archived = ofEnterprise(readRecords(dir / "arx_pit.dbf"), 2);
  ASSERT_EQ(archived.size(), 4u);
  EXPECT_EQ(num(archived[0], "dw"), 0.87);
  EXPECT_EQ(archived[1].at("tip"), "УПВЧ");
  EXPECT_EQ(archived[1].at("unom"), " 35");
  const auto sums = readRecords(dir / "arx_sum.dbf");
  ASSERT_EQ(sums.size(), 1u);
  // The month takes two places, so a single digit is preceded by a blank.
  EXPECT_EQ(sums[0].at("mes_god"), " 2/2016");
  EXPECT_EQ(num(sums[0], "nomz"), 3);
  EXPECT_EQ(num(sums[0], "sr"), 2.98);
  // The count adds the k of the four rows: 10 + 4 + 200 + 2.
  EXPECT_EQ(num(sums[0], "kol"), 216);
  EXPECT_EQ(num(sums[0], "sn"), 0);
  EXPECT_EQ(num(sums[0], "mn"), 2.458);
  EXPECT_EQ(num(sums[0], "u04"), 0.29);
  EXPECT_EQ(num(sums[0], "u04mn"), 0.29);
  // 2.68 + 0.522 gives 3.202, held here as 3.2, while mn above keeps its third decimal.
  EXPECT_EQ(num(sums[0], "u110mx"), 3.2);

  // January archived too; the sum of January and February carries the 0.4 kV level.
  ASSERT_EQ(cli("period 1 2016").exitCode, 0);
  // The calculation overwrites the losses in pit.dbf with January's, so February has to be in the
  // archive before this point.
  ASSERT_EQ(cli("calc 3 --enterprise 2").exitCode, 0);
  ASSERT_EQ(cli("archive 3 --enterprise 2").exitCode, 0);
  ASSERT_EQ(cli("archive-report 3 --enterprise 2 --entry 2 2016 --from 1 --report " + quote(dir / "reps_pit.pdf"))
                .exitCode,
            0);
  // The count is added over the months as well: 216 twice gives 432.
  const std::string sum = pdfText(dir / "reps_pit.pdf");
  // 0.0184 × 31 × 200 / 365 = 0.31 in January at 0.4 kV, 0.29 in February.
  for (const char* s : {"январь", "февраль", "0,4 кВ", "0,60", "432"})
    EXPECT_NE(sum.find(s), std::string::npos) << s << "\n" << sum;
  // With --from equal to the entry's own month the report lists that month's rows instead of
  // summing months.
  ASSERT_EQ(cli("archive-report 3 --enterprise 2 --entry 2 2016 --from 2 --report " + quote(dir / "rep1_pit.pdf"))
                .exitCode,
            0);
  const std::string listing = pdfText(dir / "rep1_pit.pdf");
  for (const char* s : {"ПС Северная", "УПВЧ", "0,4 кВ", "216", "2,98"})
    EXPECT_NE(listing.find(s), std::string::npos) << s << "\n" << listing;

  ASSERT_EQ(cli("--yes load 3 --enterprise 2 2 2016").exitCode, 0);
  // Loading replaces the enterprise's rows: four come back, not eight. They carry the rewritten
  // codes, since the archive was made after the calculation.
  const auto loaded = ofEnterprise(readRecords(dir / "pit.dbf"), 2);
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[3].at("tip"), "СППС");
  EXPECT_EQ(num(loaded[3], "k"), 2);
  ASSERT_EQ(cli("--yes archive-delete 3 --enterprise 2 2 2016").exitCode, 0);
  // The February entry is gone and January's is the one left.
  EXPECT_EQ(readRecords(dir / "arx_sum.dbf").size(), 1u);
}

TEST_F(CliPitTest, ARowWithoutALossStopsTheRunWithItsMessage) {
  addRows({"(2, 'ПС Лесная', 'ТТ', 3, '6.3', '6-20')"});
  const auto stopped = cli("calc 3 --enterprise 2 --report " + quote(dir / "r.pdf"));
  EXPECT_EQ(stopped.exitCode, 1) << stopped.out;
  // The new row is the sixth in the file but the fifth of enterprise 2, and the message counts
  // within the enterprise. The number is padded with blanks, so the spaces in the expected text
  // matter.
  EXPECT_NE(stopped.out.find("Проверьте исходные данные в          5 строке"), std::string::npos) << stopped.out;
  EXPECT_FALSE(fs::exists(dir / "r.pdf"));
  const auto main = ofEnterprise(readRecords(dir / "main.dbf"), 2).at(0);
  // The totals are not written when the run stops, so main still has the zero left by startup.
  EXPECT_EQ(num(main, "pitmn"), 0);
  // The rows before it are computed.
  EXPECT_EQ(num(ofEnterprise(readRecords(dir / "pit.dbf"), 2).at(3), "dw"), 1.8115);
}

}  // namespace
}  // namespace velt
