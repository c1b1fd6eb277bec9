// The period workbook as blocks write it, read back by python3-xlrd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/period.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "framework/workbook_export.h"
#include "session_fixture.h"
#include "test_support.h"
#include "xls/xls_test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

// The cells of a sheet as xlrd reads them, and their values and format words by name.
using Cells = test::XlsCells;

std::string value(const Cells& cells, int s, int r, int c) { return test::xlsValue(cells, s, r, c); }
// The format words of a cell: bold italic size left right top bottom h v wrap.
struct Format {
  std::vector<std::string> w;
  const std::string& bold() const { return w.at(0); }
  const std::string& left() const { return w.at(3); }
  const std::string& right() const { return w.at(4); }
  const std::string& top() const { return w.at(5); }
  const std::string& bottom() const { return w.at(6); }
};
Format format(const Cells& cells, int s, int row, int col) {
  const auto it = cells.find({s, row, col});
  if (it == cells.end()) return {};
  return {it->second.format};
}

BlockSheet sampleSheet(int sheet, int rows) {
  BlockSheet b;
  b.sheet = sheet;
  b.columns = 9;
  for (int i = 1; i <= rows; ++i)
    b.lines.push_back({{1, double(i)},
                       {2, std::string(" ПС Северная")},
                       {3, std::string("БСК")},
                       {4, 10.004},
                       {6, std::string("110 кВ")},
                       {7, 19.6416},
                       {8, 22.32},
                       {9, 24.9984}});
  b.separatorsLeft = {1, 2, 7};
  b.total = {34.0916, 37.32, 40.5484};
  b.levels[2] = {34.0916, 37.32, 40.5484};
  return b;
}

class WorkbookExportTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    s.state().ao_energo = "АО «Энерго»";
    s.state().k_pes = 2;
  }
  fs::path book() const { return dir / "Velt-sostav_5.2015.xls"; }
};

TEST_F(WorkbookExportTest, TwoBlocksShareThePeriodWorkbookAndAShorterExportLeavesNoStaleRows) {
  ASSERT_TRUE(fs::exists(dir / "Velt-sostav-шаблон.xls")) << "a fresh installation has the templates";
  ASSERT_TRUE(fs::exists(dir / "Velt.xls"));
  ASSERT_FALSE(fs::exists(book()));
  writeBlockSheet(s, sampleSheet(3, 9));
  ASSERT_TRUE(fs::exists(book())) << "the first export makes the workbook from the template";
  writeBlockSheet(s, sampleSheet(4, 2));
  writeBlockSheet(s, sampleSheet(3, 4));

  const Cells c = test::readWorkbook(book());
  // Header.
  EXPECT_EQ(value(c, 3, 2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(value(c, 3, 2, 3), "text 'АО «Энерго»'");
  EXPECT_EQ(value(c, 3, 3, 3), "text 'май'");
  EXPECT_EQ(value(c, 3, 3, 4), "number 2015");
  EXPECT_EQ(value(c, 3, 3, 8).rfind("text 'Дата расчета ", 0), 0u) << value(c, 3, 3, 8);
  // Rows rounded to 2, framed, regular type of size 10.
  EXPECT_EQ(value(c, 3, 6, 4), "number 10");
  EXPECT_EQ(value(c, 3, 9, 7), "number 19.64");
  EXPECT_EQ(value(c, 3, 9, 9), "number 25");
  const Format plain = format(c, 3, 7, 5);
  ASSERT_EQ(plain.w.size(), 10u) << "empty cells of the body are written, framed";
  EXPECT_EQ(plain.bold(), "0");
  EXPECT_EQ(plain.w[2], "10");
  EXPECT_EQ(plain.left() + plain.right() + plain.top() + plain.bottom(), "1111");
  // Separators: left of A, B and G and right of I over the rows, a heavier line under the last.
  EXPECT_EQ(format(c, 3, 7, 1).left(), "2");
  EXPECT_EQ(format(c, 3, 7, 2).left(), "2");
  EXPECT_EQ(format(c, 3, 7, 7).left(), "2");
  EXPECT_EQ(format(c, 3, 7, 9).right(), "2");
  EXPECT_EQ(format(c, 3, 9, 5).bottom(), "2");
  EXPECT_EQ(format(c, 3, 8, 5).bottom(), "1");
  // The total line (n + 6 = 10) bold, the levels under it.
  EXPECT_EQ(value(c, 3, 10, 2), "text 'Итого'");
  EXPECT_EQ(format(c, 3, 10, 2).bold(), "1");
  EXPECT_EQ(format(c, 3, 10, 8).bold(), "1");
  EXPECT_EQ(value(c, 3, 10, 7), "number 34.09");
  EXPECT_EQ(value(c, 3, 10, 9), "number 40.55");
  EXPECT_EQ(value(c, 3, 11, 1), "text 'В том числе потери, отнесенные к уровню:'");
  EXPECT_EQ(value(c, 3, 11, 6), "text '6-20 кВ'");
  EXPECT_EQ(value(c, 3, 13, 6), "text '110 кВ'");
  EXPECT_EQ(value(c, 3, 13, 8), "number 37.32");
  EXPECT_EQ(value(c, 3, 15, 6), "text '500-750 кВ'");
  // Nothing of the nine-row export is left up to row 4 + 16.
  for (int r = 16; r <= 20; ++r)
    for (int col = 1; col <= 9; ++col) EXPECT_EQ(value(c, 3, r, col), "") << r << "," << col;
  // Sheet 4 kept its own export; the template's headings are still in rows 1 to 5.
  EXPECT_EQ(value(c, 4, 7, 8), "number 22.32");
  EXPECT_EQ(value(c, 4, 8, 2), "text 'Итого'");
  int headings = 0;
  for (int r = 1; r <= 5; ++r)
    for (int col = 1; col <= 9; ++col) headings += value(c, 3, r, col).rfind("text", 0) == 0;
  EXPECT_GE(headings, 8) << "the template's labels and column headings stay";
}

TEST_F(WorkbookExportTest, FailuresNameTheFileAndLeaveNoWorkbookBehind) {
  fs::remove(dir / "Velt-sostav-шаблон.xls");
  try {
    writeBlockSheet(s, sampleSheet(3, 1));
    ADD_FAILURE() << "a missing template must be an error";
  } catch (const xls::XlsError& e) {
    EXPECT_NE(std::string(e.what()).find("Velt-sostav-шаблон.xls"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(book()));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();

  // A workbook open in a spreadsheet program (its lock file beside it) is left alone.
  test::writeFile(book(), "not yet");
  test::writeFile(dir / ".~lock.Velt-sostav_5.2015.xls#", "user");
  EXPECT_THROW(writeBlockSheet(s, sampleSheet(3, 1)), xls::XlsError);
  EXPECT_EQ(test::readFile(book()), "not yet");
  fs::remove(dir / ".~lock.Velt-sostav_5.2015.xls#");

  // A damaged workbook of the period is an error naming it, and it stays as it was.
  try {
    writeBlockSheet(s, sampleSheet(3, 1));
    ADD_FAILURE() << "a damaged workbook must be an error";
  } catch (const xls::XlsError& e) {
    EXPECT_NE(std::string(e.what()).find("Velt-sostav_5.2015.xls"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::readFile(book()), "not yet");
}

TEST_F(WorkbookExportTest, ADamagedOrForeignTemplateIsRefusedAndNeverCopied) {
  const fs::path templ = dir / "Velt-sostav-шаблон.xls";
  const std::string good = test::readFile(templ);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a workbook", "garbage"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"another workbook", test::readFile(dir / "Velt.xls")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(templ, c.bytes);
    try {
      writeBlockSheet(s, sampleSheet(3, 1));
      ADD_FAILURE() << "the template was used";
    } catch (const xls::XlsError& e) {
      EXPECT_NE(std::string(e.what()).find("Шаблон " + templ.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(book())) << "no copy of it is the period's workbook";
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".Velt-sostav", 0), 0u) << entry.path();
  }
  test::writeFile(templ, good);
  writeBlockSheet(s, sampleSheet(3, 1));
  EXPECT_TRUE(fs::exists(book()));
}

TEST(PeriodWorkbook, NameAndDate) {
  EXPECT_EQ(periodWorkbookName(5, 2015), "Velt-sostav_5.2015.xls");
  EXPECT_EQ(periodWorkbookName(13, 2015), "Velt-sostav_13.2015.xls");
  const std::string d = calculationDateText();
  ASSERT_EQ(d.size(), std::string("Дата расчета ").size() + 10);
  EXPECT_EQ(d[d.size() - 5], '.');
}

}  // namespace
}  // namespace velt
