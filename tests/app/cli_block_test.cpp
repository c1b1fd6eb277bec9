// A month of block 2 run from the console, on rows written into pbc.dbf by python3-dbf and read
// back by python3-dbfread: calculation with its report and sheet, archive, the archive viewer's
// print and deletion, loading from the archive, and the exit status of each.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbf_records.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using test::quote;

using test::num;
using test::ofEnterprise;
using test::readRecords;

class CliBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 5 2015").exitCode, 0);
    // Rows typed elsewhere: three of enterprise 2 and one of enterprise 1, by python3-dbf.
    test::writeFile(dir / "add.py", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
for nom, names, tip, sn, hours, unom2 in [
        (2, "ПС Северная", "БСК", 10, 744, "110"),
        (1, "ПС Чужая", "БСК", 7, 100, "35"),
        (2, "ПС Южная", "СТК", 5, 500, "110"),
        (2, "ПС Западная", "БСК", 2, 300, "35")]:
    t.append({"nom": nom, "names": names, "tip": tip, "sn": sn, "t": hours, "unom2": unom2})
t.close()
)");
    const auto r = test::run(std::string(VELT_PYTHON) + " " + quote(dir / "add.py") + " " +
                             quote(dir / "pbc.dbf"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }
  std::string pdfText(const fs::path& pdf) {
    return test::run("pdftotext -layout " + quote(pdf) + " -").out;
  }

  test::TempDir dir;
};

TEST_F(CliBlockTest, AMonthOfCapacitorBanksFromTheConsole) {
  const auto calc = cli("calc 2 --enterprise 2 --workbook --report " + quote(dir / "rep_bc.pdf"));
  ASSERT_EQ(calc.exitCode, 0) << calc.out;

  // Each row of enterprise 2 holds its loss and bounds; the other enterprise's row is untouched.
  const auto all = readRecords(dir / "pbc.dbf");
  const auto rows = ofEnterprise(all, 2);
  ASSERT_EQ(rows.size(), 3u);
  struct Expect {
    double dw, dwmn, dwmx;
  } expect[] = {{22.32, 19.64, 25.00}, {15.00, 13.20, 16.80}, {1.80, 1.58, 2.02}};
  double S = 0, Q = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(num(rows[i], "dw"), expect[i].dw, 1e-9);
    EXPECT_EQ(num(rows[i], "dwmn"), expect[i].dwmn);
    EXPECT_EQ(num(rows[i], "dwmx"), expect[i].dwmx);
    EXPECT_EQ(num(rows[i], "nmec"), 5);
    EXPECT_EQ(num(rows[i], "ngod"), 2015);
    EXPECT_EQ(num(rows[i], "npp"), double(i + 1));
    S += expect[i].dw;
    Q += std::pow(expect[i].dwmx - expect[i].dwmn, 2);
  }
  EXPECT_EQ(ofEnterprise(all, 1).at(0).at("dw"), "NULL") << "as python3-dbf left it: blank";

  // main and dw_u of enterprise 2 hold the block's bounds and its levels.
  const double ds = std::sqrt(Q) / (4 * S);
  const auto main = ofEnterprise(readRecords(dir / "main.dbf"), 2).at(0);
  EXPECT_NEAR(num(main, "pbcmn"), S * (1 - 2 * ds), 1e-4);
  EXPECT_NEAR(num(main, "pbcmx"), S * (1 + 2 * ds), 1e-4);
  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 2).at(0);
  EXPECT_NEAR(num(dwu, "pbc110"), 37.32, 1e-9);
  EXPECT_NEAR(num(dwu, "pbc35"), 1.80, 1e-9);
  EXPECT_NEAR(num(dwu, "pbc110mn"), 34.0916, 1e-4);
  EXPECT_EQ(num(dwu, "nmes"), 5);

  // The report as PDF, and sheet 3 of the period workbook.
  const std::string report = pdfText(dir / "rep_bc.pdf");
  for (const char* s : {"ПЭС №2", "22,32", "ПС Западная", "37,32"})
    EXPECT_NE(report.find(s), std::string::npos) << s << "\n" << report;
  const auto sheet = test::run(std::string(VELT_PYTHON) + " -c " +
                               quote("import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(2); "
                                     "print(s.cell_value(5,7), s.cell_value(8,1), s.cell_value(9,0))") +
                               " " + quote(dir / "Velt-sostav_5.2015.xls"));
  EXPECT_EQ(sheet.out, "22.32 Итого В том числе потери, отнесенные к уровню:\n");

  // The archive: written, then the replace question refused without --yes and accepted with it.
  ASSERT_EQ(cli("archive 2 --enterprise 2").exitCode, 0);
  const auto again = cli("archive 2 --enterprise 2");
  EXPECT_EQ(again.exitCode, 1) << again.out;
  EXPECT_NE(again.out.find("Архив за эту дату существует. Заменить? -> Cancel"), std::string::npos)
      << again.out;
  ASSERT_EQ(cli("--yes archive 2 --enterprise 2").exitCode, 0);
  EXPECT_EQ(ofEnterprise(readRecords(dir / "arx_pbc.dbf"), 2).size(), 3u);
  const auto sums = readRecords(dir / "arx_sum.dbf");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].at("mes_god"), " 5/2015");
  EXPECT_NEAR(num(sums[0], "sr"), S, 1e-9);
  EXPECT_NEAR(num(sums[0], "sn"), 17, 1e-9);

  // The archive viewer: the month printed; a first month after it refused.
  ASSERT_EQ(cli("archive-report 2 --enterprise 2 --entry 5 2015 --from 5 --report " +
                quote(dir / "rep1_bc.pdf"))
                .exitCode,
            0);
  EXPECT_NE(pdfText(dir / "rep1_bc.pdf").find("22,32"), std::string::npos);
  const auto wrong = cli("archive-report 2 --enterprise 2 --entry 5 2015 --from 6 --report " +
                         quote(dir / "x.pdf"));
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.out.find("НЕВЕРНЫЙ ПЕРИОД"), std::string::npos) << wrong.out;
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));

  // Loading the archived month back: the inputs return with empty losses.
  ASSERT_EQ(cli("--yes load 2 --enterprise 2 5 2015").exitCode, 0);
  const auto loaded = ofEnterprise(readRecords(dir / "pbc.dbf"), 2);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(num(loaded[0], "sn"), 10);
  const std::string loss = loaded[0].at("dw");
  EXPECT_TRUE(loss == "NULL" || loss == "0") << loss;
  EXPECT_EQ(cli("load 2 --enterprise 2 4 2015").exitCode, 1) << "no archive of April";

  // Deleting the archived month removes the rows and the totals record of that period only.
  ASSERT_EQ(cli("--yes archive-delete 2 --enterprise 2 5 2015").exitCode, 0);
  EXPECT_TRUE(ofEnterprise(readRecords(dir / "arx_pbc.dbf"), 2).empty());
  EXPECT_TRUE(readRecords(dir / "arx_sum.dbf").empty());
}

// The console links no Qt: it loads the PDF layout from lib/velt-st/ beside its bin/ folder only
// when it writes a PDF. A copy of velt-cli without the module still computes and writes HTML,
// and refuses a PDF with a message that says where the module was looked for; with the module
// put in place the same copy writes the PDF.
TEST_F(CliBlockTest, ThePdfLayoutIsAModuleLoadedOnlyForAPdf) {
  const auto ldd = test::run("ldd " + quote(VELT_CLI));
  ASSERT_EQ(ldd.exitCode, 0) << ldd.out;
  EXPECT_EQ(ldd.out.find("libQt6"), std::string::npos) << ldd.out;
  const fs::path module = fs::path(VELT_CLI).parent_path().parent_path() / "lib" / "velt-st" / "velt_report_pdf.so";
  ASSERT_TRUE(fs::exists(module)) << module;

  const fs::path program = dir / "prog" / "bin" / "velt-cli";
  fs::create_directories(program.parent_path());
  fs::copy_file(VELT_CLI, program);
  const auto copy = [&](const std::string& args) {
    return test::run(quote(program) + " --workdir " + quote(dir.path()) + " " + args);
  };
  const auto missing = copy("calc 2 --enterprise 2 --report " + quote(dir / "r.pdf"));
  EXPECT_EQ(missing.exitCode, 3) << missing.out;
  const std::string lookedFor = (fs::canonical(dir / "prog") / "lib" / "velt-st" / "velt_report_pdf.so").string();
  EXPECT_NE(missing.out.find("Отчет не записан в файл " + (dir / "r.pdf").string()), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find(lookedFor), std::string::npos) << missing.out;
  EXPECT_FALSE(fs::exists(dir / "r.pdf"));
  EXPECT_NEAR(num(ofEnterprise(readRecords(dir / "pbc.dbf"), 2)[0], "dw"), 22.32, 1e-9)
      << "the results are stored although the report is not";

  const auto html = copy("calc 2 --enterprise 2 --report " + quote(dir / "r.html"));
  ASSERT_EQ(html.exitCode, 0) << html.out;
  EXPECT_NE(test::readFile(dir / "r.html").find("Потери электроэнергии в БСК и СТК"), std::string::npos);

  fs::create_directories(dir / "prog" / "lib" / "velt-st");
  fs::copy_file(module, dir / "prog" / "lib" / "velt-st" / "velt_report_pdf.so");
  const auto pdf = copy("calc 2 --enterprise 2 --report " + quote(dir / "r.pdf"));
  ASSERT_EQ(pdf.exitCode, 0) << pdf.out;
  EXPECT_NE(pdfText(dir / "r.pdf").find("Потери электроэнергии в БСК и СТК"), std::string::npos);
}

TEST_F(CliBlockTest, ExitStatusTellsStoppedFromWrongAndFailed) {
  // A row that fails its check stops the calculation with the row's message.
  test::writeFile(dir / "zero.py", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
t.append({"nom": 2, "names": "ПС Пустая", "tip": "БСК", "sn": 0, "t": 10, "unom2": "110"})
t.close()
)");
  ASSERT_EQ(test::run(std::string(VELT_PYTHON) + " " + quote(dir / "zero.py") + " " +
                      quote(dir / "pbc.dbf"))
                .exitCode,
            0);
  const auto stopped = cli("calc 2 --enterprise 2 --report " + quote(dir / "r.pdf"));
  EXPECT_EQ(stopped.exitCode, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("Проверьте исходные данные в          4 строке"), std::string::npos)
      << stopped.out;
  EXPECT_FALSE(fs::exists(dir / "r.pdf")) << "a stopped calculation has no report";
  EXPECT_EQ(cli("archive 2 --enterprise 3").exitCode, 1) << "not computed";

  for (const char* bad : {"calc 2", "calc 15 --enterprise 1", "calc 2 --enterprise 4",
                          "calc 2 --enterprise 1 --report r.txt", "load 2 --enterprise 1 5",
                          "archive-report 2 --enterprise 1 --entry 5 2015 --report r.pdf"})
    EXPECT_EQ(cli(bad).exitCode, 2) << bad;

  // Every command that takes an enterprise reads it alike: a number outside 1..3 or none at all
  // is a wrong command line, named in the same words.
  for (const char* command : {"calc 2", "calc 4", "calc 13", "import 8 x.dbf", "month-end",
                              "totals-report --entry 5 2015 --from 1 --report t.pdf"}) {
    const auto outside = cli(std::string(command) + " --enterprise 4 2>&1");
    EXPECT_EQ(outside.exitCode, 2) << command << "\n" << outside.out;
    EXPECT_NE(outside.out.find("--enterprise must be 1, 2 or 3, not '4'"), std::string::npos)
        << command << "\n" << outside.out;
    const auto missing = cli(std::string(command) + " --enterprise 2>&1");
    EXPECT_EQ(missing.exitCode, 2) << command << "\n" << missing.out;
    EXPECT_NE(missing.out.find("--enterprise needs the number of the enterprise"), std::string::npos)
        << command << "\n" << missing.out;
  }

  // A run-time error: the archive table is damaged.
  test::writeFile(dir / "arx_pbc.dbf", "broken");
  const auto failed = cli("archive 2 --enterprise 2");
  EXPECT_EQ(failed.exitCode, 3) << failed.out;
}

}  // namespace
}  // namespace velt

namespace velt {
namespace {

// Block 5 from the console on rows written into ptr.dbf by python3-dbf: an overloaded reactor is
// warned of on stderr and the run goes on to its end; the rows, main, dw_u, the archive with the
// current as inom, arx_sum and sheet 5 hold the block's figures.
TEST_F(CliBlockTest, AMonthOfCurrentLimitingReactorsFromTheConsole) {
  test::writeFile(dir / "ptr.py", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
for nom, names, im, cur, dp, nf, kz, tgf, w, unom2 in [
        (2, "ПС Северная", 10, 1000, 10, 2, 0.6, 0.5, 5000, "6-20"),
        (1, "ПС Чужая", 10, 1000, 10, 2, 0.6, 0.5, 5000, "35"),
        (2, "ПС Озерная", 10, 1000, 10, 1, 0.6, 0, 8521, "110"),
        (2, "ПС Западная", 35, 1000, 20, 3, 1, 0.3, 20000, "500")]:
    t.append({"nom": nom, "names": names, "tip": "РБ", "im": im, "in": cur, "dp": dp, "x": 0.35,
              "nf": nf, "kz": kz, "tgf": tgf, "w": w, "unom2": unom2})
t.close()
)");
  ASSERT_EQ(test::run(std::string(VELT_PYTHON) + " " + quote(dir / "ptr.py") + " " +
                      quote(dir / "ptr.dbf"))
                .exitCode,
            0);
  const auto calc = cli("calc 5 --enterprise 2 --workbook --report " + quote(dir / "rep_ptr.pdf"));
  ASSERT_EQ(calc.exitCode, 0) << calc.out;
  EXPECT_NE(calc.out.find("Коэф.макс. загрузки реактора = 1.1 в строkе 2  ПС Озерная "
                          "Проверьте исходную информацию."),
            std::string::npos)
      << calc.out;

  // Each row from the formulas: imax = 0.027·w·1000 / (nf·im·kz·D), the loss, d from kz and nf.
  const auto rows = ofEnterprise(readRecords(dir / "ptr.dbf"), 2);
  ASSERT_EQ(rows.size(), 3u);
  double S = 0, Q = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.at("names"));
    const double im = num(r, "im"), in = num(r, "in"), dp = num(r, "dp"), nf = num(r, "nf"),
                 kz = num(r, "kz"), tgf = num(r, "tgf"), w = num(r, "w"), D = 31;
    const double dw =
        13.9 * dp * w * w * (1 + tgf * tgf) * (1 + 2 * kz) / (nf * im * im * in * in * kz * D);
    const double dn1 = kz < 0.85 ? 25 - 20 * kz : 53.3 * (1 - kz), dn2 = 9 / (1 + 2 * kz);
    const double d = std::sqrt(dn1 * dn1 + dn2 * dn2) / std::sqrt(nf);
    EXPECT_EQ(num(r, "imax"), std::round(0.027 * w * 1000 / (nf * im * kz * D)));
    EXPECT_NEAR(num(r, "dw"), dw, 5e-5);
    EXPECT_NEAR(num(r, "dwmn"), std::round(dw * (1 - d * 0.02) * 1000) / 1000, 1e-9);
    EXPECT_NEAR(num(r, "dwmx"), std::round(dw * (1 + d * 0.02) * 1000) / 1000, 1e-9);
    EXPECT_EQ(num(r, "nmec"), 5);
    S += std::round(dw * 1000) / 1000;
    Q += std::pow(num(r, "dwmx") - num(r, "dwmn"), 2);
  }
  const auto main = ofEnterprise(readRecords(dir / "main.dbf"), 2).at(0);
  EXPECT_NEAR(num(main, "ptrmn"), S - std::sqrt(Q) / 2, 1e-4);
  EXPECT_NEAR(num(main, "ptrmx"), S + std::sqrt(Q) / 2, 1e-4);
  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 2).at(0);
  EXPECT_NEAR(num(dwu, "ptr6"), std::round(num(rows[0], "dw") * 1000) / 1000, 1e-3);
  EXPECT_NEAR(num(dwu, "ptr500"), 3.192, 1e-9);
  EXPECT_EQ(num(dwu, "ptr35"), 0);

  const std::string report = pdfText(dir / "rep_ptr.pdf");
  for (const char* s : {"ПЭС №2", "ПС Западная", "3,192", "3,081"})
    EXPECT_NE(report.find(s), std::string::npos) << s << "\n" << report;
  const auto sheet = test::run(std::string(VELT_PYTHON) + " -c " +
                               quote("import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(4); "
                                     "print(s.cell_value(7,5), s.cell_value(7,13), s.cell_value(8,1))") +
                               " " + quote(dir / "Velt-sostav_5.2015.xls"));
  EXPECT_EQ(sheet.out, "166.0 3.192 Итого\n");

  ASSERT_EQ(cli("archive 5 --enterprise 2").exitCode, 0);
  const auto arx = ofEnterprise(readRecords(dir / "arx_ptr.dbf"), 2);
  ASSERT_EQ(arx.size(), 3u);
  EXPECT_EQ(num(arx[2], "inom"), 1000);
  EXPECT_EQ(arx[2].count("in"), 0u);
  EXPECT_EQ(arx[2].count("imax"), 0u);
  const auto sums = readRecords(dir / "arx_sum.dbf");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(num(sums[0], "nomz"), 5);
  EXPECT_EQ(num(sums[0], "kol"), 6);
  EXPECT_EQ(num(sums[0], "u500"), 3.19);
}

}  // namespace
}  // namespace velt

namespace velt {
namespace {

// Block 7 from the console on rows written into pirm.dbf by python3-dbf: the rows, main, dw_u,
// the archive, arx_sum and sheet 2 hold the block's figures; a rated power outside the table
// stops the run with exit status 1.
TEST_F(CliBlockTest, AMonthOfSynchronousCompensatorsFromTheConsole) {
  test::writeFile(dir / "pirm.py", R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage="cp1251")
t.open(dbf.READ_WRITE)
for nom, tx, tip, sn, tr, wqg, wqp, qm, unom2 in [
        (2, "ПС Восточная", "ТБТ", 16, 500, 5000, 3000, 16, "500"),
        (1, "ПС Чужая", "СК", 400, 100, 1, 1, 1, "35"),
        (2, "ПС Лесная", "СК", 20, 700, 6000, 1000, 15, "110"),
        (2, "ПС Озерная", "ГТХ", 100, 300, 2000, 0, 40, "6-20")]:
    t.append({"nom": nom, "tx": tx, "tip": tip, "sn": sn, "tr": tr, "wqg": wqg, "wqp": wqp,
              "qm": qm, "unom2": unom2})
t.close()
)");
  ASSERT_EQ(test::run(std::string(VELT_PYTHON) + " " + quote(dir / "pirm.py") + " " +
                      quote(dir / "pirm.dbf"))
                .exitCode,
            0);
  const auto calc = cli("calc 7 --enterprise 2 --workbook --report " + quote(dir / "rep_pirm.pdf"));
  ASSERT_EQ(calc.exitCode, 0) << calc.out;

  // Each row from the formula: p interpolated by power × tr × (0.4 + 0.6·km²·(kz + 2·kz²)/3) × a.
  const std::map<std::string, double> factor{{"СК", 1}, {"ТБТ", 1.8}, {"ГТХ", 10.7}};
  const std::map<double, double> rated{{16, 0.37}, {20, 0.37 + 0.21 * 4 / 14}, {100, 1.35}};
  const auto rows = ofEnterprise(readRecords(dir / "pirm.dbf"), 2);
  ASSERT_EQ(rows.size(), 3u);
  double S = 0, Q = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.at("tx"));
    const double sn = num(r, "sn"), tr = num(r, "tr"), qm = num(r, "qm");
    const double km = qm / sn, kz = (num(r, "wqg") + num(r, "wqp")) / (qm * tr);
    const double dw = rated.at(sn) * tr * (0.4 + 0.6 * km * km * (kz + 2 * kz * kz) / 3) *
                      factor.at(r.at("tip"));
    EXPECT_NEAR(num(r, "dw"), dw, 5e-5);
    EXPECT_NEAR(num(r, "dwmn"), std::round(dw * 0.8 * 100) / 100, 1e-9);
    EXPECT_NEAR(num(r, "dwmx"), std::round(dw * 1.2 * 100) / 100, 1e-9);
    EXPECT_EQ(num(r, "nmec"), 5);
    S += std::round(dw * 100) / 100;
    Q += std::pow(num(r, "dwmx") - num(r, "dwmn"), 2);
  }
  const auto main = ofEnterprise(readRecords(dir / "main.dbf"), 2).at(0);
  EXPECT_NEAR(num(main, "pirmmn"), S - std::sqrt(Q) / 2, 1e-4);
  EXPECT_NEAR(num(main, "pirmmx"), S + std::sqrt(Q) / 2, 1e-4);
  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 2).at(0);
  EXPECT_NEAR(num(dwu, "pirm500"), 333, 1e-9);
  EXPECT_NEAR(num(dwu, "pirm110"), 173.08, 1e-9);
  EXPECT_NEAR(num(dwu, "pirm6"), 1764.22, 1e-9);

  const std::string report = pdfText(dir / "rep_pirm.pdf");
  for (const char* s : {"ПЭС №2", "ПС Озерная", "1 764,22", "173,08"})
    EXPECT_NE(report.find(s), std::string::npos) << s << "\n" << report;
  const auto sheet = test::run(std::string(VELT_PYTHON) + " -c " +
                               quote("import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(1); "
                                     "print(s.cell_value(6,3), s.cell_value(6,10), s.cell_value(8,1))") +
                               " " + quote(dir / "Velt-sostav_5.2015.xls"));
  EXPECT_EQ(sheet.out, "СК 173.08 Итого\n");

  ASSERT_EQ(cli("archive 7 --enterprise 2").exitCode, 0);
  const auto again = cli("archive 7 --enterprise 2");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.out.find("Архив за эту дату существует. Заменить ? -> Cancel"), std::string::npos)
      << again.out;
  EXPECT_EQ(ofEnterprise(readRecords(dir / "arx_pirm.dbf"), 2).size(), 3u);
  const auto sums = readRecords(dir / "arx_sum.dbf");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(num(sums[0], "nomz"), 7);
  EXPECT_EQ(num(sums[0], "sn"), 136);
  EXPECT_EQ(num(sums[0], "u6"), 1764.22);

  // The other enterprise's machine of 400 MVA lies beyond the table: the run stops at it.
  const auto stopped = cli("calc 7 --enterprise 1");
  EXPECT_EQ(stopped.exitCode, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("Номинальная мощность 400 МВА вне таблицы потерь (5-320 МВА) "
                             "Проверьте исходные данные в          1 строке"),
            std::string::npos)
      << stopped.out;
}

}  // namespace
}  // namespace velt
