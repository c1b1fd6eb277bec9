// The month-end run of the console over one enterprise with sound rows in every block and block
// 4's counters: each block's bounds in main, an arx_sum record per block, a report per block and
// the summation, and the total the table prints equal to what the summation makes of the rows and
// to what the summation run alone reports on the same folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dbf_records.h"
#include "store/database.h"
#include "store/table.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using test::num;
using test::ofEnterprise;
using test::quote;
using test::readRecords;

using Row = std::vector<std::pair<std::string, store::Value>>;

struct BlockRows {
  int number;
  const char* table;
  std::vector<Row> rows;
};

// Rows of enterprise 1 that the single-block tests compute without a stop, one table a block.
std::vector<BlockRows> everyBlock() {
  const auto s = [](const char* text) { return store::Value(std::string(text)); };
  return {
      {2, "pbc", {{{"names", s("ПС Южная")}, {"tip", s("БСК")}, {"sn", 5.0}, {"t", 500.0}, {"unom2", s("110")}}}},
      {3, "pit",
       {{{"names", s("ПС Южная")}, {"tip", s("ТТ")}, {"k", 40.0}, {"unom", s("0.4")}, {"unom2", s("0.4")}},
        {{"names", s("ПС Южная")}, {"tip", s("ПС")}, {"k", 3.0}, {"unom", s("220")}, {"unom2", s("220")}}}},
      {5, "ptr",
       {{{"names", s("ПС Южная")}, {"tip", s("РБНГ")}, {"im", 10.0}, {"in", 600.0}, {"dp", 12.5}, {"x", 0.35},
         {"nf", 1.0}, {"kz", 0.85}, {"tgf", 0.4}, {"w", 3000.0}, {"unom2", s("110")}}}},
      {6, "pshr",
       {{{"names", s("ПС Озерная")}, {"unom", s("110")}, {"sn", 50.0}, {"nr", 2.0}, {"tr", 744.0},
         {"unom2", s("110")}}}},
      {7, "pirm",
       {{{"tx", s("ПС Лесная")}, {"tip", s("СК")}, {"sn", 20.0}, {"tr", 700.0}, {"wqg", 6000.0}, {"wqp", 1000.0},
         {"qm", 15.0}, {"unom2", s("110")}}}},
      {8, "ptsne",
       {{{"name", s("ПС Лесная")}, {"priz", 2.0}, {"tip", s("ТМ-100/10")}, {"st", s("НН")}, {"tg", 0.5},
         {"kz", 0.6}, {"w", 20.0}, {"unom2", s("110")}, {"otkl", 0.0}}}},
      {9, "pk",
       {{{"name", s("ВЛ 220")}, {"unom", 220.0}, {"sf", 300.0}, {"l", 100.0}, {"nl", 1.0}, {"td", 20.0},
         {"ts", 10.0}, {"ti", 2.0}, {"otkl", 0.0}, {"konstr", 7.0}}}},
      {10, "ptuvl",
       {{{"names", s("ВЛ 10 кВ")}, {"unom", s("10")}, {"k", 100.0}, {"td", 0.0}, {"ts", 0.0}, {"otkl", 0.0}}}},
      {11, "ptukl",
       {{{"names", s("КЛ 10 кВ")}, {"unom", s("10")}, {"f", s("120")}, {"l", 10.0}, {"otkl", 0.0}, {"t", 5.98}}}},
      {12, "ptdgr",
       {{{"name", s("ПС Лесная")}, {"priz", 2.0}, {"tip", s("ТМ-100/10")}, {"k", 2.0}, {"otkl", 0.0},
         {"unom2", s("6-20")}}}},
      {14, "pg",
       {{{"names", s("ВЛ Горная")}, {"unom", s("4x600")}, {"k", 20.0}, {"tip", s("20")}, {"unom2", s("220")},
         {"w", 0.0}}}},
  };
}

class CliMonthEndAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 5 2015").exitCode, 0);
    ASSERT_EQ(cli("sne-set --enterprise 1 n110_10=3 nm110=5").exitCode, 0);
    ASSERT_EQ(cli("shares corona 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0 0").exitCode, 0);
    store::Database db(dir.path());
    for (const BlockRows& b : everyBlock()) {
      store::Table& t = db.table(b.table);
      for (const Row& row : b.rows) {
        const std::size_t rec = t.appendBlank();
        t.set(rec, "nom", 1.0);
        for (const auto& [field, value] : row) t.set(rec, field, value);
      }
    }
    db.table("popr").set(0, "p5", 8.33);
    db.table("popr1").set(0, "p5", 8.0);
  }

  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }

  test::TempDir dir;
};

// The three figures of a table line of the month-end output that starts with `head`, past the
// block's table name where the line has one.
std::vector<double> tableLine(const std::string& out, const std::string& head) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream figures(line.substr(head.size()));
    std::string name;
    if (head.find("Итого") == std::string::npos) figures >> name;  // the block's table
    std::vector<double> v;
    for (double x; figures >> x;) v.push_back(x);
    return v;
  }
  return {};
}

TEST_F(CliMonthEndAllTest, EveryBlockOfOneEnterpriseAndTheirSummation) {
  const fs::path reports = dir / "отчеты";
  const auto r = cli("month-end --enterprise 1 --workbook --archive --reports " + quote(reports) + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.out;

  const auto m = ofEnterprise(readRecords(dir / "main.dbf"), 1).at(0);
  const auto sums = ofEnterprise(readRecords(dir / "arx_sum.dbf"), 1);
  // The central value of the summation: the rows' losses of every block that holds a constant loss.
  double sr = 0;
  for (const BlockRows& b : everyBlock()) {
    SCOPED_TRACE(b.table);
    const std::string name = b.table;
    const auto rows = ofEnterprise(readRecords(dir / (name + ".dbf")), 1);
    ASSERT_EQ(rows.size(), b.rows.size());
    double dw = 0;
    for (const auto& row : rows) dw += num(row, "dw");
    EXPECT_GT(dw, 0) << "every fixture row gives a loss";
    EXPECT_GT(num(m, name + "mn"), 0);
    EXPECT_LE(num(m, name + "mn"), dw + 1e-6);
    EXPECT_GE(num(m, name + "mx"), dw - 1e-6);
    if (name != "pk") sr += dw;
    std::size_t archived = 0;
    for (const auto& s : sums) archived += num(s, "nomz") == b.number;
    EXPECT_EQ(archived, 1u) << "one arx_sum record of block " << b.number;
    EXPECT_EQ(ofEnterprise(readRecords(dir / ("arx_" + name + ".dbf")), 1).size(), b.rows.size());
    EXPECT_NE(r.out.find("ПЭС №1, блок " + std::to_string(b.number) + " (" + name + "): расчет выполнен"),
              std::string::npos)
        << r.out;
    const auto line = tableLine(r.out, std::string(b.number < 10 ? "   " : "  ") + std::to_string(b.number) + "  ");
    ASSERT_EQ(line.size(), 3u) << r.out;
    EXPECT_NEAR(line[1], dw, 1e-3) << r.out;
  }
  EXPECT_TRUE(fs::exists(dir / "Velt-sostav_5.2015.xls"));
  // Block 4 stores its central value only; its bounds stay 0.
  EXPECT_GT(num(m, "snesr"), 0);
  std::size_t sneArchived = 0;
  for (const auto& s : sums) sneArchived += num(s, "nomz") == 4;
  EXPECT_EQ(sneArchived, 1u) << "one arx_sum record of block 4";

  const auto total = tableLine(r.out, "      Итого");
  ASSERT_EQ(total.size(), 3u) << r.out;
  EXPECT_NEAR(total[1], sr, 1e-3) << r.out;
  EXPECT_LT(total[0], total[1]);
  EXPECT_GT(total[2], total[1]);

  // The summation alone on the same folder reports the same total.
  const auto alone = cli("calc 13 --enterprise 1 --report " + quote(dir / "sump.pdf"));
  ASSERT_EQ(alone.exitCode, 0) << alone.out;
  const std::string pdf = test::run("pdftotext -layout " + quote(dir / "sump.pdf") + " -").out;
  char central[32];
  std::snprintf(central, sizeof central, "%.2f", total[1]);
  std::string shown = central;
  shown[shown.find('.')] = ',';
  EXPECT_NE(pdf.find(shown), std::string::npos) << shown << "\n" << pdf;

  // A report of each block, block 4's and the summation's, all in the folder.
  std::size_t pdfs = 0;
  for (const auto& e : fs::directory_iterator(reports)) pdfs += e.path().extension() == ".pdf";
  EXPECT_EQ(pdfs, everyBlock().size() + 2) << r.out;
  EXPECT_TRUE(fs::exists(reports / "Структура потерь электроэнергии в оборудовании сетей и подстанций - ПЭС №1 - май 2015.pdf"));
}

}  // namespace
}  // namespace velt
