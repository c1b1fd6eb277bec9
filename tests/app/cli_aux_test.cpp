// June 2015 of blocks 12 and 8 run from the console on rows written by python3-dbf and read
// back by python3-dbfread; the catalogue printed; the W column through enersne.xls; rows of a
// ptsne.dbf made in another folder imported.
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

// Each test gets a folder of its own, made ready by the program itself: startup has to run first,
// because addRows appends to tables that must already exist. The expected losses rest on the 30
// days of June.
class CliAuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cli("startup").exitCode, 0);
    ASSERT_EQ(cli("period 6 2015").exitCode, 0);  // 30 days
  }

  // Rows appended by python3-dbf: `rows` are Python dict literals.
  void addRows(const fs::path& table, const std::vector<std::string>& rows) {
    // Each row ends in a comma, which Python accepts after the last element too, so no special
    // case is needed.
    std::string list;
    for (const std::string& r : rows) list += "    " + r + ",\n";
    test::writeFile(dir / "add.py", "import dbf, sys\n"
                                    "t = dbf.Table(sys.argv[1], codepage='cp1251')\n"
                                    "t.open(dbf.READ_WRITE)\n"
                                    "for r in [\n" + list + "]:\n"
                                    "    t.append(r)\n"
                                    "t.close()\n");
    // An ASSERT inside a helper leaves only the helper: after a failed append the test is marked
    // failed but still runs on.
    const auto r = test::run(std::string(VELT_PYTHON) + " " + quote(dir / "add.py") + " " + quote(table));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // Standard error is merged into the output so that tests can look for messages in out. Without a
  // folder the command works in the fixture's own; the import test passes a second one.
  test::RunResult cli(const std::string& args, const fs::path& folder = {}) {
    return test::run(std::string(VELT_CLI) + " --workdir " + quote(folder.empty() ? dir.path() : folder) +
                     " " + args + " 2>&1");
  }

  test::TempDir dir;
};

// Follows two rows through calculation, archive and a refused type. The second row's otkl of 10
// leaves 20 of the 30 days, which is where the 20 in its expected loss comes from.
TEST_F(CliAuxTest, BlockTwelveFromTheConsole) {
  addRows(dir / "ptdgr.dbf",
          {"{'nom': 2, 'name': 'ПС Лесная', 'priz': 2, 'tip': 'ТМ-100/10', 'k': 2, 'otkl': 0, 'unom2': '6-20'}",
           "{'nom': 2, 'name': 'ПС Озерная', 'priz': 4, 'tip': 'ТМ-160/35', 'k': 1, 'otkl': 10, 'unom2': '35'}"});
  const auto calc = cli("calc 12 --enterprise 2 --workbook");
  ASSERT_EQ(calc.exitCode, 0) << calc.out;
  const auto rows = ofEnterprise(readRecords(dir / "ptdgr.dbf"), 2);
  ASSERT_EQ(rows.size(), 2u);
  // 0.33 × 2 × 24 × 30 / 1000 and 0.70 × 1 × 24 × 20 / 1000, ±3 %.
  EXPECT_EQ(num(rows[0], "dw"), 0.4752);
  // 0.4752 × 0.97 = 0.4609 and 0.4752 × 1.03 = 0.4895, kept to two decimals.
  EXPECT_EQ(num(rows[0], "dwmn"), 0.46);
  EXPECT_EQ(num(rows[0], "dwmx"), 0.49);
  // Agrees with the 10 after the slash in the type, although unom2 holds the range 6-20.
  EXPECT_EQ(num(rows[0], "unom"), 10);
  EXPECT_EQ(num(rows[1], "dw"), 0.336);
  EXPECT_EQ(num(rows[1], "unom"), 35);
  ASSERT_EQ(cli("archive 12 --enterprise 2").exitCode, 0);
  const auto sums = readRecords(dir / "arx_sum.dbf");
  ASSERT_EQ(sums.size(), 1u);
  // The sum of k over both rows, 2 + 1, not the number of rows.
  EXPECT_EQ(num(sums[0], "kol"), 3);
  EXPECT_EQ(num(sums[0], "nomz"), 12);

  // A type the catalogue's group does not hold stops the run, naming the row and the type.
  addRows(dir / "ptdgr.dbf", {"{'nom': 2, 'name': 'ПС 3', 'priz': 1, 'tip': 'ТМ-100/10', 'k': 1}"});
  // The same type was computed under priz 2 above; here priz 1 makes the search fail. Exit status
  // 1 marks a run stopped by its data.
  const auto stopped = cli("calc 12 --enterprise 2");
  EXPECT_EQ(stopped.exitCode, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("Тип тр-ра ТМ-100/10 отсутствует"), std::string::npos) << stopped.out;
}

// The steps build on each other: the W exchange needs the two rows added first, and the import
// expects exactly those two before its own.
TEST_F(CliAuxTest, BlockEightTheWColumnAndTheImportFromTheConsole) {
  addRows(dir / "ptsne.dbf",
          {"{'nom': 2, 'name': 'ПС Лесная', 'priz': 2, 'tip': 'ТМ-100/10', 'st': 'НН', 'tg': 0.5, 'kz': 0.6, "
           "'w': 20, 'unom2': '110'}",
           "{'nom': 2, 'name': 'ПС Озерная', 'priz': 2, 'tip': 'ТМ-63/10', 'st': 'ВН', 'tg': 0.5, 'kz': 0.6, "
           "'w': 10, 'unom2': '35'}"});
  ASSERT_EQ(cli("calc 8 --enterprise 2").exitCode, 0);
  auto rows = ofEnterprise(readRecords(dir / "ptsne.dbf"), 2);
  ASSERT_EQ(rows.size(), 2u);
  // The no-load part is 0.33 × 24 × 30 / 1000 = 0.2376; with the load part this makes 0.40481,
  // stored to four decimals.
  EXPECT_EQ(num(rows[0], "dw"), 0.4048);  // 0.16721 load + 0.2376 no-load
  EXPECT_EQ(num(rows[0], "dwmn"), 0.38);
  EXPECT_EQ(num(rows[1], "dw"), 0.2412);
  const auto dwu = ofEnterprise(readRecords(dir / "dw_u.dbf"), 2).at(0);
  EXPECT_EQ(num(dwu, "pt110nmn"), 30.4);
  // Agrees with the first row's 0.4048 at two decimals, as pt35nmn below does with the second
  // row's 0.2412.
  EXPECT_EQ(num(dwu, "ptsne110"), 0.4);
  EXPECT_EQ(num(dwu, "pt35nmn"), 0.24);

  // W: the start-up makes the file when it is missing, as it makes Velt.xls; written and read
  // back.
  EXPECT_TRUE(std::filesystem::exists(dir / "enersne.xls"));
  // Emptied so that the value found in the dump further down can only have been put there by
  // w-export.
  test::writeFile(dir / "enersne.xls", "");
  EXPECT_EQ(cli("w-export --enterprise 2").exitCode, 1);  // Cancel without --yes
  ASSERT_EQ(cli("--yes w-export --enterprise 2").exitCode, 0);
  const auto dump = test::run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py dump " +
                              quote(dir / "enersne.xls"));
  // The w of the first row, held in the sheet as a number and not as text.
  EXPECT_NE(dump.out.find("C 1 2 4 number 20"), std::string::npos) << dump.out;
  const auto back = cli("--yes w-import --enterprise 2");
  ASSERT_EQ(back.exitCode, 0) << back.out;
  // Both rows of enterprise 2 were matched on the way back.
  EXPECT_NE(back.out.find("rows=2"), std::string::npos) << back.out;

  // Rows typed in another folder: only enterprise 2's come over, numbered after the others.
  const fs::path other = dir / "other";
  fs::create_directories(other);
  // The second folder needs its own start-up, or there would be no ptsne.dbf to append to.
  ASSERT_EQ(cli("startup", other).exitCode, 0);
  addRows(other / "ptsne.dbf",
          {"{'nom': 1, 'name': 'Чужая', 'priz': 2, 'tip': 'ТМ-100/10', 'w': 1}",
           "{'nom': 2, 'name': 'Привезенная', 'priz': 2, 'tip': 'ТМ-100/10', 'st': 'НН', 'tg': 0.5, "
           "'kz': 0.6, 'w': 7, 'unom2': '110'}"});
  const auto imported = cli("import 8 --enterprise 2 " + quote(other / "ptsne.dbf"));
  ASSERT_EQ(imported.exitCode, 0) << imported.out;
  rows = ofEnterprise(readRecords(dir / "ptsne.dbf"), 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].at("name"), "Привезенная");
  // Two rows were there before, so the imported one becomes the third.
  EXPECT_EQ(num(rows[2], "npp"), 3);
  // The row with nom 1 in the source file must not have slipped in.
  EXPECT_TRUE(ofEnterprise(readRecords(dir / "ptsne.dbf"), 1).empty());
  // The name alone decides here: pbc.dbf is a table of the same folder, but block 8 takes only
  // ptsne.dbf.
  const auto refused = cli("import 8 --enterprise 2 " + quote(dir / "pbc.dbf"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("Имя файла должно быть ptsne.dbf"), std::string::npos) << refused.out;
}

// Reads the printed text only, so it needs no rows of its own; the catalogue is there after the
// start-up.
TEST_F(CliAuxTest, TheCatalogueInTheScreensOrder) {
  const auto out = cli("catalogue --group 5");
  ASSERT_EQ(out.exitCode, 0) << out.out;
  EXPECT_NE(out.out.find("name\ts_tr\tr_t\tx_t\tpx\tqx\tpriz\tu\n"), std::string::npos);
  const auto a = out.out.find("ТМН-2500/110");
  const auto b = out.out.find("ТМН-6300/110");
  // Both finds are checked before the comparison, since npos is the largest value and a missing
  // second name would pass as coming later.
  ASSERT_NE(a, std::string::npos) << out.out;
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_EQ(out.out.find("ТМ-25/6"), std::string::npos);  // other groups left out
  // A group that is not accepted counts as a wrong command line, status 2, unlike the status 1 of
  // a stopped run.
  EXPECT_EQ(cli("catalogue --group 6").exitCode, 2);
}

}  // namespace
}  // namespace velt
