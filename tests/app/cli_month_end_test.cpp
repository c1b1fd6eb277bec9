// The month-end run of the console over a folder whose rows were written through the store:
// two enterprises, one with a block that stops at a row and one with block 4's counters, every
// other block computed: the bounds in main, the sheets, the archives and the reports; then an archived period kept
// without --yes and replaced with it.
#include <gtest/gtest.h>

#include <filesystem>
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

class CliMonthEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 5 2015").exitCode, 0);
    // Block 4: counters in the enterprise record of enterprise 2 only.
    ASSERT_EQ(cli("sne-set --enterprise 2 n110_10=3 nm110=5").exitCode, 0);
    store::Database db(dir.path());
    const auto add = [&](const std::string& table, const Row& row) {
      store::Table& t = db.table(table);
      const std::size_t rec = t.appendBlank();
      for (const auto& [field, value] : row) t.set(rec, field, value);
    };
    // Enterprise 2: a capacitor bank and a reactor group, both sound.
    add("pbc", {{"nom", 2.0}, {"names", "ПС Северная"}, {"tip", "БСК"}, {"sn", 10.0}, {"t", 744.0}, {"unom2", "110"}});
    add("pshr", {{"nom", 2.0}, {"names", "ПС Лесная"}, {"unom", "110"}, {"sn", 50.0}, {"nr", 4.0}, {"tr", 700.0},
                 {"unom2", "110"}});
    // Enterprise 1: its second capacitor bank works longer than May has hours; its reactors are sound.
    add("pbc", {{"nom", 1.0}, {"names", "ПС Южная"}, {"tip", "БСК"}, {"sn", 5.0}, {"t", 500.0}, {"unom2", "110"}});
    add("pbc", {{"nom", 1.0}, {"names", "ПС Западная"}, {"tip", "БСК"}, {"sn", 2.0}, {"t", 800.0}, {"unom2", "35"}});
    add("pshr", {{"nom", 1.0}, {"names", "ПС Озерная"}, {"unom", "110"}, {"sn", 50.0}, {"nr", 2.0}, {"tr", 744.0},
                 {"unom2", "110"}});
  }

  test::RunResult cli(const std::string& args) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(dir.path()) + " " + args);
  }

  test::TempDir dir;
};

TEST_F(CliMonthEndTest, EveryBlockComputedAndAStoppingBlockReported) {
  const fs::path reports = dir / "отчеты";
  const auto r = cli("month-end --all --workbook --archive --reports " + quote(reports));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Остановлен: блок 2, строка 2: Время работы устройства больше расчетного периода"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ПЭС №1, блок 6 (pshr): расчет выполнен"), std::string::npos) << r.out;

  // The stopped block left main alone; every block computed holds its bounds around its loss.
  const auto main = readRecords(dir / "main.dbf");
  const auto m1 = ofEnterprise(main, 1).at(0);
  const auto m2 = ofEnterprise(main, 2).at(0);
  EXPECT_EQ(num(m1, "pbcmn"), 0);
  EXPECT_NEAR(num(m2, "pbcmn"), 19.64, 1e-9);
  EXPECT_NEAR(num(m2, "pbcmx"), 25.00, 1e-9);
  for (const auto* m : {&m1, &m2}) {
    EXPECT_GT(num(*m, "pshrmn"), 0);
    EXPECT_GT(num(*m, "pshrmx"), num(*m, "pshrmn"));
  }
  EXPECT_GT(num(m2, "snesr"), 0);
  EXPECT_EQ(num(m1, "snesr"), 0) << "no counters: block 4 not computed";
  EXPECT_NE(r.out.find("ПЭС №1, блок 4 (sne): счетчиков нет"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   2  pbc               19.640           22.320           25.000"), std::string::npos)
      << r.out;

  // The archives of the computed blocks: none of block 2 for enterprise 1.
  EXPECT_EQ(ofEnterprise(readRecords(dir / "arx_pbc.dbf"), 1).size(), 0u);
  EXPECT_EQ(ofEnterprise(readRecords(dir / "arx_pbc.dbf"), 2).size(), 1u);
  EXPECT_EQ(ofEnterprise(readRecords(dir / "arx_pshr.dbf"), 1).size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "Velt-sostav_5.2015.xls"));

  // Each report under its enterprise, period and title; the summation of both enterprises.
  for (const char* name : {"Потери электроэнергии в БСК и СТК - ПЭС №2 - май 2015.pdf",
                           "Структура потерь электроэнергии в оборудовании сетей и подстанций - ПЭС №1 - май 2015.pdf",
                           "Структура потерь электроэнергии в оборудовании сетей и подстанций - ПЭС №2 - май 2015.pdf"})
    EXPECT_TRUE(fs::exists(reports / name)) << name;
  std::size_t pdfs = 0;
  for (const auto& e : fs::directory_iterator(reports)) pdfs += e.path().extension() == ".pdf";
  EXPECT_EQ(pdfs, 6u) << "pbc and sne of ПЭС №2, pshr and sump of both";

  // The month again: the archived period is kept without --yes, replaced with it.
  const auto kept = cli("month-end --enterprise 2 --archive");
  EXPECT_EQ(kept.exitCode, 1) << kept.out;
  EXPECT_NE(kept.out.find("Архив за эту дату существует. Заменить? -> Cancel"), std::string::npos) << kept.out;
  const auto replaced = cli("--yes month-end --enterprise 2 --archive");
  EXPECT_EQ(replaced.exitCode, 0) << replaced.out;
  EXPECT_EQ(ofEnterprise(readRecords(dir / "arx_pbc.dbf"), 2).size(), 1u);
}

TEST_F(CliMonthEndTest, CommandLineRefused) {
  for (const char* args : {"month-end", "month-end --all --enterprise 1", "month-end --enterprise 4",
                           "month-end --enterprise 1 --reports", "month-end --enterprise 1 extra"})
    EXPECT_EQ(cli(args).exitCode, 2) << args;
}

}  // namespace
}  // namespace velt
