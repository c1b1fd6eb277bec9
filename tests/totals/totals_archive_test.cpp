// The totals archive viewer: the list of the year's archived periods without blocks 4 and 9,
// the sums of a range of months into sum_per (read back with python3-dbfread), the range
// totals added arithmetically, the notice for a wrong period, "Velt.xls" read back with
// python3-xlrd and the report sumps.
#include "totals/totals_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "app/dbf_records.h"
#include "blocks/block_fixture.h"
#include "framework/block_actions.h"

namespace velt {
namespace {

constexpr int kNom = 2;

class TotalsArchiveTest : public test::BlockFixture {
 protected:
  // One archived block total of enterprise 2 in 2015, with level values {code, mn, sr, mx}.
  struct Lv {
    const char* code;
    double mn, sr, mx;
  };
  void archived(int nomz, int nmes, double mn, double sr, double mx, std::vector<Lv> levels = {},
                int year = 2015, double pt110nmn = 0) {
    test::Fields f{{"mes_god", periodKey(nmes, year)}, {"nomz", double(nomz)}, {"nom", double(kNom)},
                   {"nmes", double(nmes)},             {"ngod", double(year)}, {"mn", mn},
                   {"sr", sr},                         {"mx", mx},             {"pt110nmn", pt110nmn}};
    for (const Lv& l : levels) {
      const std::string base = std::string("u") + l.code;
      f.push_back({base + "mn", l.mn});
      f.push_back({base, l.sr});
      f.push_back({base + "mx", l.mx});
    }
    append("arx_sum", f);
  }
  ArchiveEntry entry(int nmes) { return {periodKey(nmes, 2015), nmes, 2015}; }
  TotalsRange sum(int nmes, int from) {
    auto r = sumTotals(s, entry(nmes), from);
    EXPECT_TRUE(r.has_value());
    return r.value_or(TotalsRange{});
  }
};

void expectBounds(const TotalBounds& b, double mn, double sr, double mx, const std::string& what) {
  EXPECT_NEAR(b.mn, mn, 1e-9) << what;
  EXPECT_NEAR(b.sr, sr, 1e-9) << what;
  EXPECT_NEAR(b.mx, mx, 1e-9) << what;
}

TEST_F(TotalsArchiveTest, TheListHoldsTheYearsPeriodsWithoutBlocks4And9) {
  archived(2, 3, 1, 2, 3);
  archived(6, 3, 1, 2, 3);
  archived(2, 1, 1, 2, 3);
  archived(9, 2, 1, 2, 3);   // corona only in February
  archived(4, 4, 1, 2, 3);   // normative auxiliaries only in April
  archived(2, 13, 1, 2, 3);  // the year
  archived(2, 5, 1, 2, 3, {}, 2014);
  append("arx_sum", {{"mes_god", periodKey(6, 2015)}, {"nomz", 2.0}, {"nom", 1.0}, {"nmes", 6.0}, {"ngod", 2015.0}});
  std::vector<std::string> keys;
  for (const ArchiveEntry& e : openTotalsList(s)) keys.push_back(e.mes_god);
  EXPECT_EQ(keys, (std::vector<std::string>{" 1/2015", " 3/2015", "13/2015"}));
}

TEST_F(TotalsArchiveTest, MonthsOfARangeAndTheirTotals) {
  // January: blocks 10 and 11 with 9-11 and 18-22; February only corona; March 100 ± 10.
  archived(10, 1, 9, 10, 11, {{"110", 9, 10, 11}});
  archived(11, 1, 18, 20, 22, {{"35", 18, 20, 22}});
  archived(9, 2, 40, 50, 60, {{"110", 40, 50, 60}});
  archived(2, 3, 90, 100, 110, {{"110", 90, 100, 110}});
  archived(3, 3, 0, 0, 0, {{"04", 1, 2, 3}});
  const TotalsRange r = sum(3, 1);
  ASSERT_EQ(r.months.size(), 3u);
  const double d1 = 0.5 * std::sqrt(4.0 + 16.0) / 30;
  expectBounds(r.months[0].blocks, 30 * (1 - d1), 30, 30 * (1 + d1), "January over blocks");
  EXPECT_NEAR(store::round(r.months[0].blocks.mn, 2), 27.76, 1e-12);
  EXPECT_NEAR(store::round(r.months[0].blocks.mx, 2), 32.24, 1e-12);
  expectBounds(r.months[0].level[L110], 9, 10, 11, "January 110 kV");
  expectBounds(r.months[1].blocks, 0, 0, 0, "February: corona takes no part");
  expectBounds(r.months[1].level[L110], 0, 0, 0, "February 110 kV");
  expectBounds(r.months[2].level[L04], 1, 2, 3, "March 0.4 kV from block 3");
  expectBounds(r.months[2].blocks, 90, 100, 110, "March: one block of 100 with 90 and 110, block 3 at 0");
  // The range: bounds added as they stand.
  EXPECT_NEAR(r.sumu1.sr, 130, 1e-9);
  EXPECT_NEAR(r.sumu1.mn, store::round(30 * (1 - d1), 2) + 90, 1e-9);
  expectBounds(r.block.at("ptuvl"), 9, 10, 11, "block 10 over the range");
  expectBounds(r.block.at("pbc"), 90, 100, 110, "block 2 over the range");
  EXPECT_EQ(r.block.count("pk"), 0u);

  // sum_per as python3-dbfread reads it.
  s.db().close("sum_per");
  const auto rows = test::readRecords(dir / "sum_per.dbf");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(test::num(rows[0], "mes"), 1);
  EXPECT_EQ(test::num(rows[0], "god"), 2015);
  EXPECT_NEAR(test::num(rows[0], "ssr1"), 30, 1e-4);
  EXPECT_NEAR(test::num(rows[0], "mn1"), 30 * (1 - d1), 1e-4);
  EXPECT_NEAR(test::num(rows[1], "ssr1"), 0, 1e-9);
  EXPECT_NEAR(test::num(rows[2], "ssr04"), 2, 1e-9);
  EXPECT_NEAR(test::num(rows[2], "mn04"), 1, 1e-9);
}

TEST_F(TotalsArchiveTest, TwoMonthsOf100Give200With180And220) {
  archived(2, 1, 90, 100, 110);
  archived(2, 2, 90, 100, 110);
  const TotalsRange r = sum(2, 1);
  expectBounds(r.sumu1, 180, 200, 220, "not 200 ± 14.14");
}

// The sums after the list take the records the list found while arx_sum is as it was, and
// find them again once it changed, in place (a total set again) or by a record added.
TEST_F(TotalsArchiveTest, TheSumsAfterTheListSeeEveryChangeOfArxSum) {
  archived(2, 1, 90, 100, 110);
  archived(2, 2, 90, 100, 110);
  s.db().close("arx_sum");
  platform::sleepMilliseconds(10);  // a tick of the file system's clock after the writing
  ASSERT_EQ(openTotalsList(s).size(), 2u);
  expectBounds(sum(2, 1).block["pbc"], 180, 200, 220, "as listed");
  {
    store::Table& t = s.db().table("arx_sum");
    t.set(1, "sr", 150.0);
    s.db().close("arx_sum");
  }
  expectBounds(sum(2, 1).block["pbc"], 180, 250, 220, "a total set again");
  archived(6, 2, 1, 2, 3);
  s.db().close("arx_sum");
  expectBounds(sum(2, 1).block["pshr"], 1, 2, 3, "a record added");
}

TEST_F(TotalsArchiveTest, TheYearIsSummedAloneAndAFirstMonthAfterThePeriodIsRefused) {
  archived(2, 1, 1, 2, 3);
  archived(2, 13, 9, 10, 11);
  const TotalsRange r = sum(13, 5);
  ASSERT_EQ(r.months.size(), 1u);
  EXPECT_EQ(r.months[0].mes, 13);
  EXPECT_NEAR(r.sumu1.sr, 10, 1e-12);

  ui.calls.clear();
  EXPECT_EQ(printTotals(s, entry(1), 2, true), ArchivePrint::WrongPeriod);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].kind, test::FakeUi::Kind::Notice);
  EXPECT_EQ(ui.calls[0].text, "НЕВЕРНЫЙ ПЕРИОД");
  EXPECT_EQ(printTotals(s, ArchiveEntry{}, 1, false), ArchivePrint::WrongPeriod) << "no line in the list";
}

TEST_F(TotalsArchiveTest, AWrongPeriodLeavesSumPerEmpty) {
  archived(2, 1, 1, 2, 3);
  archived(2, 2, 1, 2, 3);
  ASSERT_EQ(sum(2, 1).months.size(), 2u);
  for (const ArchiveEntry& selected : {entry(1), ArchiveEntry{}}) {
    SCOPED_TRACE(selected.mes_god);
    EXPECT_EQ(printTotals(s, selected, 2, false), ArchivePrint::WrongPeriod);
    s.db().close("sum_per");
    EXPECT_TRUE(test::readRecords(dir / "sum_per.dbf").empty()) << "no range of the run before";
    ASSERT_EQ(sum(2, 1).months.size(), 2u);
  }
}

TEST_F(TotalsArchiveTest, AVeltXlsThatCannotBeWrittenIsAFailedStepAndTheReportFollows) {
  archived(2, 1, 90, 100, 110);
  const std::filesystem::path book = dir / "Velt.xls";
  const std::string before = test::readFile(book);
  const struct {
    const char* what;
    std::function<void()> make;
    std::string message;  // the handler's notice: the message, then the step
  } cases[] = {
      {"open in a spreadsheet program", [&] { test::writeFile(dir / ".~lock.Velt.xls#", "lock"); },
       "Книга " + book.string() + " открыта в другой программе. Закройте ее и повторите \"За период\"." +
           "запись итогов за период в книгу"},
      {"missing", [&] { std::filesystem::remove(book); },
       "Не найдена книга " + book.string() + ". запись итогов за период в книгу"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    ui.calls.clear();
    ui.reports.clear();
    ui.answers = {Answer::No};  // go on
    ASSERT_EQ(printTotals(s, entry(1), 1, true), ArchivePrint::Printed);
    ASSERT_EQ(ui.of(test::FakeUi::Kind::Notice).size(), 1u);
    EXPECT_EQ(ui.of(test::FakeUi::Kind::Notice)[0].text, c.message);
    EXPECT_EQ(s.errors().endRequested(), false);
    EXPECT_EQ(ui.reports.size(), 1u);  // the report follows
    s.db().close("sum_per");
    EXPECT_EQ(test::readRecords(dir / "sum_per.dbf").size(), 1u);
    // The book the spreadsheet program holds is not written behind its back.
    if (std::filesystem::exists(book)) {
      EXPECT_EQ(test::readFile(book), before);
    }
  }
}

// The console without a report file gets no report, and the workbook is filled all the same.
TEST_F(TotalsArchiveTest, WithoutAReportToShowNoneIsMadeAndTheWorkbookIsStillFilled) {
  archived(2, 1, 90, 100, 110);
  ui.showReports = false;
  ASSERT_EQ(printTotals(s, entry(1), 1, true), ArchivePrint::Printed);
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.count(test::FakeUi::Kind::Preview), 0u);
  EXPECT_EQ(test::xlsValue(test::readWorkbook(dir / "Velt.xls"), 1, 3, 4), "number 2015");
}

TEST_F(TotalsArchiveTest, VeltXlsTakesTheCellMapInItsActiveSheet) {
  archived(8, 1, 4, 5, 6, {{"6", 4, 5, 6}}, 2015, 12.345);
  archived(3, 1, 1, 2, 3, {{"04", 1, 2, 3}});
  archived(12, 2, 2, 3, 4, {{"110", 2, 3, 4}});
  ASSERT_EQ(printTotals(s, entry(2), 1, true), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "sumps");

  const test::XlsCells c = test::readWorkbook(dir / "Velt.xls");
  const auto at = [&](int row, int col) { return test::xlsValue(c, 1, row, col); };
  EXPECT_EQ(at(2, 2), "text 'ПЭС №2'");
  EXPECT_EQ(at(3, 3), "text 'январь'");
  EXPECT_EQ(at(3, 4), "text 'февраль'");
  EXPECT_EQ(at(3, 5), "number 2015");
  EXPECT_EQ(at(4, 4), "number 12.35");
  EXPECT_EQ(at(7, 4), "number 5");   // block 8
  EXPECT_EQ(at(12, 4), "number 2");  // block 3
  EXPECT_EQ(at(15, 5), "number 4");  // block 12
  EXPECT_EQ(at(17, 4), "number 10");
  EXPECT_EQ(at(18, 3), "number 1");  // 0.4 kV
  EXPECT_EQ(at(19, 4), "number 5");  // 6-20 kV
  EXPECT_EQ(at(21, 4), "number 3");  // 110 kV
  EXPECT_EQ(at(24, 4), "number 10");
  // The chart of the months: the monthly sums over blocks with their bounds, the range total on top.
  const report::Chart& months = ui.reports[0].charts.at("months");
  ASSERT_EQ(months.bars.size(), 2u);
  EXPECT_EQ(months.bars[0].label, "январь");
  EXPECT_EQ(months.bars[1].label, "февраль");
  s.db().close("sum_per");
  const auto rows = test::readRecords(dir / "sum_per.dbf");
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(months.bars[i].value, store::round(test::num(rows[i], "ssr1"), 2));
    EXPECT_DOUBLE_EQ(months.bars[i].low, store::round(test::num(rows[i], "mn1"), 2));
    EXPECT_DOUBLE_EQ(months.bars[i].high, store::round(test::num(rows[i], "mx1"), 2));
  }
  EXPECT_NE(months.title.find("итого за период 10,00 тыс. кВт·ч"), std::string::npos) << months.title;

  // A single month names the year in place of the last month.
  ASSERT_EQ(printTotals(s, entry(2), 2, true), ArchivePrint::Printed);
  const test::XlsCells one = test::readWorkbook(dir / "Velt.xls");
  EXPECT_EQ(test::xlsValue(one, 1, 3, 3), "text 'февраль'");
  EXPECT_EQ(test::xlsValue(one, 1, 3, 4), "number 2015");
  EXPECT_EQ(test::xlsValue(one, 1, 3, 5), "text '   '");
}

}  // namespace
}  // namespace velt
