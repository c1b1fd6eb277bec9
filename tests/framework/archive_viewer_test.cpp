// The block archive viewer over archives written straight into arx_sum and the block's archive
// table, and over archives written by the archive writing itself: the list of periods, deleting
// a period, and the two prints with their numbers in the report's HTML.
#include "framework/archive_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/settings.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "framework/archive_sample.h"
#include "framework/block_actions.h"
#include "platform/files.h"
#include "platform/report/report.h"
#include "session_fixture.h"
#include "test_support.h"

namespace velt {
namespace {

using test::FakeUi;
using Kind = FakeUi::Kind;

// The reports separate thousands with a no-break space, so expected numbers from 1000 up are built
// with it; an ordinary space would not match.
const std::string kNbsp = "\u00a0";

// Comparing the keys checks both which periods are listed and their order. A key has the period in
// two places, filled with a space: " 6/2007", "13/2008".
std::vector<std::string> keys(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const ArchiveEntry& e : entries) out.push_back(e.mes_god);
  return out;
}

// The rows of the HTML from the first row holding `from`, the heading (with the run date) left
// out.
std::vector<std::string> rowsFrom(const std::string& html, const std::string& from) {
  const std::vector<std::string> all = test::htmlTableRows(html);
  auto it = std::find_if(all.begin(), all.end(),
                         [&](const std::string& r) { return r.find(from) != std::string::npos; });
  // When no row holds the text the result is empty, so callers check the size before they index
  // into it.
  return {it, all.end()};
}

// Splits a row at its bars and keeps empty cells, so that an index means the same column in rows
// of one shape: "a||b" gives "a", "" and "b".
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t bar = row.find('|'); bar != std::string::npos; bar = row.find('|', from)) {
    out.push_back(row.substr(from, bar - from));
    from = bar + 1;
  }
  // What follows the last bar is a cell too; a row without bars gives one cell, and a row ending
  // in a bar gives an empty last one.
  out.push_back(row.substr(from));
  return out;
}

ArchiveEntry entryOf(const std::vector<ArchiveEntry>& list, const std::string& key) {
  for (const ArchiveEntry& e : list)
    if (e.mes_god == key) return e;
  // A function that returns a value cannot use ASSERT, so the failure is recorded and the test
  // goes on with an empty entry.
  ADD_FAILURE() << "no entry " << key;
  return {};
}

// Adds to the started session the small archive of block 6. Most tests expect the exact rows and
// sums of fillShuntArchive, so a change there changes the numbers here.
class ArchiveViewerTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    // The name has quotes on purpose: the listing test checks that they reach the HTML escaped.
    writeOrgName(dir.path(), "АО \"Энерго-Юг\"");
    // A fatal failure inside the base SetUp returns from that function alone; the macro stops this
    // one too, before it fills tables of a session that did not start.
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    test::fillShuntArchive(s.db());
  }

  // Records of a table file of the working folder that are not marked deleted.
  std::size_t visible(const std::string& table, const store::Condition& cond = {}) {
    store::Table& t = s.db().table(table);
    const std::size_t n = t.count(cond);
    // Closed again, so that a check leaves no table open for the viewer call that follows it.
    s.db().close(table);
    return n;
  }

  BlockDefinition shunt = test::viewerShuntBlock();
};

TEST_F(ArchiveViewerTest, ListsTheBlocksPeriodsOfTheEnterpriseByYearAndPeriod) {
  // A deleted total and a second copy of one are not entries of their own.
  store::Table& sum = s.db().table("arx_sum");
  // May 2008 is in none of the fixture's totals, so if it turned up in the list it could come from
  // this deleted record alone.
  sum.markDeleted(test::archiveTotal(sum, {1, 6, 5, 2008, 1, 1, 1, 1, 1, {}}));
  // April 2008 is in the fixture already; the list must still show it once.
  test::archiveTotal(sum, {1, 6, 4, 2008, 1.04, 1.11, 1.18, 10, 1,
                           {{"u6mn", 1.04}, {"u6", 1.11}, {"u6mx", 1.18}, {"pt", 3.25}}});
  // December 2008 and March 2009 test the order. Sorted as text, " 3/2009" would come before "
  // 4/2008" and "12/2008"; the list goes by year first and then by period.
  test::archiveTotal(sum, {1, 6, 12, 2008, 1, 2, 3, 4, 5, {}});
  test::archiveTotal(sum, {1, 6, 3, 2009, 1, 2, 3, 4, 5, {}});
  s.db().close("arx_sum");

  const std::vector<ArchiveEntry> list = openArchiveList(s, shunt);
  EXPECT_EQ(keys(list), (std::vector<std::string>{" 6/2007", " 1/2008", " 2/2008", " 4/2008",
                                                  " 6/2008", " 7/2008", "12/2008", "13/2008",
                                                  " 3/2009"}));
  // The whole year is period 13, so it comes after December of its year and before the next year's
  // months.
  EXPECT_EQ(list[7].nmes, 13);
  EXPECT_EQ(list[7].ngod, 2008);
  EXPECT_EQ(list[0].nmes, 6);
  EXPECT_EQ(list[0].ngod, 2007);
  EXPECT_TRUE(ui.calls.empty());

  // tmp holds the common totals fields and the block's own, one row per entry.
  {
    // Opened from the file in a block of its own, so that this handle is gone before the next
    // opening of the list builds tmp again.
    store::Table tmp = store::Table::open(dir / "tmp.dbf");
    std::vector<std::string> fields;
    for (const store::Field& f : tmp.fields()) fields.push_back(f.name);
    const std::vector<std::string> expected = {
        "mes_god", "nomz",   "nom",     "nmes",     "ngod",     "mn",      "sr",      "mx",
        "u04",     "u04mn",  "u04mx",   "u6",       "u6mn",     "u6mx",    "u35",     "u35mn",
        "u35mx",   "u110",   "u110mn",  "u110mx",   "u220",     "u220mn",  "u220mx",  "u500",
        "u500mn",  "u500mx", "pt6n",    "pt35n",    "pt110n",   "pt220n",  "pt500n",  "pt6nmn",
        "pt35nmn", "pt110nmn", "pt220nmn", "pt500nmn", "pt6nmx", "pt35nmx", "pt110nmx", "pt220nmx",
        "pt500nmx", "pt",    "ptmn",    "ptmx",     "sn",       "kol"};
    // The order of the fields is compared too: the common totals come first, and sn and kol, the
    // block's tmpExtras, last.
    EXPECT_EQ(fields, expected);
    // The deleted May and the second April have no row in tmp either.
    EXPECT_EQ(tmp.count(), list.size());
  }

  // The other enterprise sees its own; the block without extras has none in tmp.
  s.state().k_pes = 2;
  EXPECT_EQ(keys(openArchiveList(s, shunt)), (std::vector<std::string>{" 3/2008", " 6/2008"}));
  s.state().k_pes = 1;
  BlockDefinition bank = test::viewerBankBlock();
  // The extra fields come from the block definition alone: with none named, tmp has no sn although
  // arx_sum does.
  bank.tmpExtras.clear();
  EXPECT_EQ(keys(openArchiveList(s, bank)), (std::vector<std::string>{" 3/2008"}));
  EXPECT_FALSE(store::Table::open(dir / "tmp.dbf").hasField("sn"));

  // tmp is rebuilt each time, also when an earlier step left it open.
  s.db().table("tmp");
  EXPECT_EQ(openArchiveList(s, shunt).size(), list.size());
}

TEST_F(ArchiveViewerTest, DeletingJune2008OfBlock6RemovesOnlyThatArchive) {
  // Picks a total in arx_sum or tmp. The key is compared as text, so its leading space counts, and
  // enterprise 2 has a total with the same key and block.
  const auto june = [](int nom, int nomz) {
    return [=](const store::Row& r) {
      return r.text("mes_god") == " 6/2008" && r.number("nom") == nom && r.number("nomz") == nomz;
    };
  };
  // Picks rows of a block's own archive table, where the period is called nmec and not nmes as in
  // the totals.
  const auto rowsOf = [](int nom, int nmec, int ngod) {
    return [=](const store::Row& r) {
      return r.number("nom") == nom && r.number("nmec") == nmec && r.number("ngod") == ngod;
    };
  };
  const std::vector<ArchiveEntry> list = openArchiveList(s, shunt);
  const ArchiveEntry entry = entryOf(list, " 6/2008");

  // Cancel keeps everything.
  EXPECT_FALSE(deleteArchiveEntry(s, shunt, entry));
  // No answer was queued, so the FakeUi gave the question's default, Cancel.
  ASSERT_EQ(ui.count(Kind::Ask), 1u);
  const FakeUi::Call q = ui.of(Kind::Ask)[0];
  EXPECT_EQ(q.text, "Удалить запись?");
  EXPECT_EQ(q.title, "Предупреждение");
  EXPECT_EQ(q.buttons, Buttons::OkCancel);
  EXPECT_EQ(q.def, Answer::Cancel);
  EXPECT_EQ(q.icon, Icon::Question);
  EXPECT_EQ(visible("arx_pshr", rowsOf(1, 6, 2008)), 2u);
  EXPECT_EQ(visible("arx_sum", june(1, 6)), 1u);

  // size() also counts records marked deleted, while count() leaves them out. Sizes that stay
  // equal therefore show that the records were marked and the files not packed.
  const std::size_t pshrSize = s.db().table("arx_pshr").size();
  const std::size_t sumSize = s.db().table("arx_sum").size();
  s.db().close("arx_pshr");
  s.db().close("arx_sum");
  ui.answers = {Answer::Ok};
  EXPECT_TRUE(deleteArchiveEntry(s, shunt, entry));

  EXPECT_EQ(visible("arx_pshr", rowsOf(1, 6, 2008)), 0u);
  EXPECT_EQ(visible("arx_pshr", rowsOf(2, 6, 2008)), 1u);   // the other enterprise's June
  EXPECT_EQ(visible("arx_pshr", rowsOf(1, 5, 2008)), 1u);   // another month
  EXPECT_EQ(visible("arx_pshr", rowsOf(1, 6, 2007)), 1u);   // June of another year
  EXPECT_EQ(visible("arx_pshr", rowsOf(1, 13, 2008)), 1u);  // the year
  EXPECT_EQ(visible("arx_sum", june(1, 6)), 0u);
  EXPECT_EQ(visible("arx_sum", june(2, 6)), 1u);
  // The fixture writes ten totals and one of them is gone.
  EXPECT_EQ(visible("arx_sum"), 9u);
  EXPECT_EQ(visible("arx_pbc", rowsOf(1, 6, 2008)), 1u);  // block 2 keeps its June
  // Only marked: nothing packed.
  EXPECT_EQ(s.db().table("arx_pshr").size(), pshrSize);
  EXPECT_EQ(s.db().table("arx_sum").size(), sumSize);
  s.db().close("arx_pshr");
  s.db().close("arx_sum");
  // tmp, the list being shown, has lost the entry too.
  {
    store::Table tmp = store::Table::open(dir / "tmp.dbf");
    EXPECT_EQ(tmp.count(), list.size() - 1);
    // One visible row fewer but the same size: in tmp the entry is marked as well, not removed.
    EXPECT_EQ(tmp.size(), list.size());
    EXPECT_EQ(tmp.count(june(1, 6)), 0u);
  }
  // Opening the list again builds it from arx_sum, so June 2008 is gone from the archive and not
  // just from the list on show.
  EXPECT_EQ(keys(openArchiveList(s, shunt)),
            (std::vector<std::string>{" 6/2007", " 1/2008", " 2/2008", " 4/2008", " 7/2008", "13/2008"}));

  // Without an entry nothing is asked.
  ui.calls.clear();
  // An empty entry is what a list without a chosen row gives; it is refused before the question.
  EXPECT_FALSE(deleteArchiveEntry(s, shunt, ArchiveEntry{}));
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(ArchiveViewerTest, WrongPeriodNoticesAndPrintsNothing) {
  const std::vector<ArchiveEntry> list = openArchiveList(s, shunt);
  // In each case the last month comes before the first: 6 before 7, 1 before 12, and 0 before 1.
  // The last case has a proper key, but its nmes is 0, and it is the number that decides.
  const struct {
    ArchiveEntry entry;
    int first;
  } cases[] = {
      {entryOf(list, " 6/2008"), 7},   // "июля" after June
      {entryOf(list, " 1/2008"), 12},
      {ArchiveEntry{}, 1},             // nothing archived: period 0
      {ArchiveEntry{" 5/2015", 0, 2015}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.mes_god + " from " + std::to_string(c.first));
    ui.calls.clear();
    EXPECT_EQ(printArchivePeriod(s, shunt, c.entry, c.first), ArchivePrint::WrongPeriod);
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_EQ(ui.calls[0].kind, Kind::Notice);
    EXPECT_EQ(ui.calls[0].text, "НЕВЕРНЫЙ ПЕРИОД");
    EXPECT_EQ(ui.calls[0].seconds, 2);
    // The range is put into the state before it is checked, so a refused print leaves it there
    // too.
    EXPECT_EQ(s.state().m_beg, c.first);
    EXPECT_EQ(s.state().m_end, c.entry.nmes);
  }
  // The loop clears the calls but not the reports, so this covers all four cases together.
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(ArchiveViewerTest, OnePeriodPrintsTheListingOfItsArchivedRows) {
  // Set to 1 beforehand, so that the 0 found afterwards shows that the printing reset it.
  s.state().pr_999 = 1;
  const std::vector<ArchiveEntry> list = openArchiveList(s, shunt);
  // First month and entry's month are the same, which gives the listing of single rows instead of
  // the sums by month.
  ASSERT_EQ(printArchivePeriod(s, shunt, entryOf(list, " 6/2008"), 6), ArchivePrint::Printed);
  EXPECT_EQ(s.state().m_beg, 6);
  EXPECT_EQ(s.state().m_end, 6);
  EXPECT_EQ(s.state().pr_999, 0);
  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "rep1_pshr");
  // The "<" right after the year shows that the period's text ends there.
  EXPECT_NE(doc.html.find("Из архива за период: июнь 2008<"), std::string::npos);
  EXPECT_NE(doc.html.find("<b>Потери электроэнергии в шунтирующих реакторах</b>"), std::string::npos);
  const std::vector<std::string> heading = test::htmlTableRows(doc.html);
  ASSERT_GE(heading.size(), 2u);
  EXPECT_EQ(heading[0].substr(0, heading[0].find('|')), "АО &quot;Энерго-Юг&quot;");
  EXPECT_EQ(heading[1], "ПЭС №1|");

  const std::string g = kNbsp;
  // Of the six rows in arx_pshr just the two of enterprise 1 for June 2008 appear. The total's
  // bounds come from arx_sum and not from adding the rows: 410,11 and 84,88 would give 494,99,
  // while the archived total is 505,83. The loss 96.45885 is rounded to 96,46.
  const std::vector<std::string> expected = {
      "№ п/п|Подстанция|Число 3-ф групп|Сумм. мощн., МВА|U ном., кВ|Т раб, час|U отчет, кВ|"
      "Потери электроэнергии, тыс. кВт·ч",
      "нижняя граница|расчетная|верхняя граница",
      "1|ПС Северная|3|180,00|500|720,00|500|410,11|440,64|471,17",
      "2|ПС Южная|1|25,50|110|700,50|110|84,88|96,46|108,03",
      "Итого|4|205,50||||505,83|537,10|568,37",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|0,00|0,00|0,00",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|84,88|96,46|108,03",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|410,11|440,64|471,17",
  };
  EXPECT_EQ(rowsFrom(doc.html, "№ п/п"), expected) << doc.html;

  // tmp1 holds the listing fields in their order, tmp2 the period's totals row.
  store::Table tmp1 = store::Table::open(dir / "tmp1.dbf");
  std::vector<std::string> fields;
  for (const store::Field& f : tmp1.fields()) fields.push_back(f.name);
  // The definition's listingFields set both the fields of tmp1 and their order.
  EXPECT_EQ(fields, shunt.listingFields);
  EXPECT_EQ(tmp1.count(), 2u);
  store::Table tmp2 = store::Table::open(dir / "tmp2.dbf");
  ASSERT_EQ(tmp2.count(), 1u);
  EXPECT_EQ(tmp2.text(0, "mes_god"), " 6/2008");
  EXPECT_DOUBLE_EQ(tmp2.number(0, "sr"), 537.10);
}

TEST_F(ArchiveViewerTest, TheYearPrintsItsListingWhateverTheFirstMonth) {
  const ArchiveEntry year = entryOf(openArchiveList(s, shunt), "13/2008");
  // The entry is period 13, so each first month from 1 to 12 lies before it. That would mean a
  // range for a month, but the year prints its own listing and adds up no months.
  for (int first : {1, 6, 12}) {
    SCOPED_TRACE(first);
    // Each round looks at reports[0], so the previous round's report has to go first.
    ui.reports.clear();
    ASSERT_EQ(printArchivePeriod(s, shunt, year, first), ArchivePrint::Printed);
    EXPECT_EQ(s.state().m_beg, first);
    EXPECT_EQ(s.state().m_end, 13);
    ASSERT_EQ(ui.reports.size(), 1u);
    const std::string& html = ui.reports[0].html;
    EXPECT_EQ(ui.reports[0].name, "rep1_pshr");
    EXPECT_NE(html.find("Из архива за период: 2008 год<"), std::string::npos);
    const std::vector<std::string> rows = rowsFrom(html, "1|ПС Годовая");
    ASSERT_GE(rows.size(), 2u);
    const std::string g = kNbsp;
    EXPECT_EQ(rows[0], "1|ПС Годовая|3|180,00|500|8" + g + "784,00|500|4" + g + "900,00|5" + g +
                           "000,00|5" + g + "100,00");
    // The total shows 1 and 1,00 although the row above has 3 and 180,00: number and power are
    // taken from the year's row in arx_sum, where both are 1, and are not added up from the
    // listing.
    EXPECT_EQ(rows[1], "Итого|1|1,00||||4" + g + "900,00|5" + g + "000,00|5" + g + "100,00");
  }
}

TEST_F(ArchiveViewerTest, SeveralMonthsSumTheArchivedTotalsOfTheMonthsThatExist) {
  const ArchiveEntry june = entryOf(openArchiveList(s, shunt), " 6/2008");
  s.state().ssn = 12345;  // the last calculation's, replaced by the sum
  // The first month comes before the entry's month, which gives the sum over the range instead of
  // the listing.
  ASSERT_EQ(printArchivePeriod(s, shunt, june, 1), ArchivePrint::Printed);
  EXPECT_EQ(s.state().m_beg, 1);
  EXPECT_EQ(s.state().m_end, 6);

  // Months 1, 2, 4 and 6 of 2008 (3 and 5 are not archived; 7, the year, 2007 and the others'
  // are not among them). The bounds are the plain sums of the monthly bounds.
  EXPECT_NEAR(s.state().sdw, 10.5 + 20.25 + 1.11 + 537.10, 1e-9);        // 568.96
  EXPECT_NEAR(s.state().sdwmn, 9.87 + 19.04 + 1.04 + 505.83, 1e-9);      // 535.78
  EXPECT_NEAR(s.state().sdwmx, 11.13 + 21.46 + 1.18 + 568.37, 1e-9);     // 602.14
  EXPECT_NEAR(s.state().ssn, 100 + 150 + 10 + 205.5, 1e-9);              // 465.5

  ASSERT_EQ(ui.reports.size(), 1u);
  const ReportDocument& doc = ui.reports[0];
  EXPECT_EQ(doc.name, "reps_pshr");
  EXPECT_NE(doc.html.find("Сумма из архива за период: с января по июнь 2008<"), std::string::npos);
  // The months stand in calendar order although the fixture wrote June first and April last, and a
  // month without an archive has no row. The level rows add up the same months: for 110 kV 10.50 +
  // 5.25 + 96.46 = 112.21, with nothing from April.
  const std::vector<std::string> expected = {
      "Месяц|Число 3-ф групп|Сумм. мощн., МВА|Потери электроэнергии, тыс. кВт·ч",
      "нижняя граница|расчетная|верхняя граница",
      "январь|2|100,00|9,87|10,50|11,13",
      "февраль|3|150,00|19,04|20,25|21,46",
      "апрель|1|10,00|1,04|1,11|1,18",
      "июнь|4|205,50|505,83|537,10|568,37",
      "Итого|10|465,50|535,78|568,96|602,14",
      "В том числе потери, отнесенные к уровню:",
      "6-20 кВ||1,04|1,11|1,18",
      "35 кВ||0,00|0,00|0,00",
      "110 кВ||99,69|112,21|124,72",
      "220-330 кВ||0,00|0,00|0,00",
      "500-750 кВ||424,21|455,64|487,07",
  };
  EXPECT_EQ(rowsFrom(doc.html, "Месяц|"), expected) << doc.html;

  // tmp1 holds the totals rows of the months summed.
  store::Table tmp1 = store::Table::open(dir / "tmp1.dbf");
  std::vector<double> months;
  for (std::size_t rec : tmp1.select()) months.push_back(tmp1.number(rec, "nmes"));
  // Sorted before comparing, since the test is about which months are in tmp1 and not about the
  // order of its records.
  std::sort(months.begin(), months.end());
  EXPECT_EQ(months, (std::vector<double>{1, 2, 4, 6}));
}

// The printing right after the opening takes the tmp the opening built, and builds it again
// once arx_sum has changed, in place or not.
TEST_F(ArchiveViewerTest, ThePrintingRebuildsTmpOnlyWhenArxSumChangedSinceTheOpening) {
  s.db().close("arx_sum");
  platform::sleepMilliseconds(10);  // a tick of the file system's clock after the fixture's writing
  const ArchiveEntry june = entryOf(openArchiveList(s, shunt), " 6/2008");
  // A tmp built again is a new file with another inode, so an inode that stays the same shows that
  // the printing used the existing one.
  const auto inode = [&] { return platform::fileStamp(dir / "tmp.dbf")->inode; };
  const std::uint64_t opened = inode();
  ASSERT_EQ(printArchivePeriod(s, shunt, june, 1), ArchivePrint::Printed);
  EXPECT_EQ(inode(), opened) << "taken as the opening built it";
  EXPECT_NEAR(s.state().sdw, 568.96, 1e-9);
  {
    store::Table& sum = s.db().table("arx_sum");
    // Enterprise 2 has a total with the same key and block. The test needs the one of enterprise
    // 1, which the fixture writes first.
    const auto rec = sum.locate([](const store::Row& r) { return r.text("mes_god") == " 6/2008" && r.number("nomz") == 6; });
    ASSERT_TRUE(rec);
    // Changed in place: the number of records stays as it was, so a check by size alone would miss
    // it.
    sum.set(*rec, "sr", 600.0);
    s.db().close("arx_sum");
  }
  ASSERT_EQ(printArchivePeriod(s, shunt, june, 1), ArchivePrint::Printed);
  EXPECT_NE(inode(), opened) << "built again";
  // The new value has to reach the sum: 568.96 - 537.10 + 600 = 631.86.
  EXPECT_NEAR(s.state().sdw, 568.96 - 537.10 + 600.0, 1e-9);
}

TEST_F(ArchiveViewerTest, EachSumAddsItsOwnFieldOverTheMonthsOfTheRange) {
  const ArchiveEntry june = entryOf(openArchiveList(s, shunt), " 6/2008");
  // A range whose first months are missing sums those that exist (May is not archived).
  const struct {
    // Each later start drops the months before it: from 2 on January's 10.50 is missing, from 3 on
    // February's 20.25 as well, and from 5 on June's 537.10 is all that is left.
    int first;
    double sdw;
  } ranges[] = {{1, 568.96}, {2, 558.46}, {3, 538.21}, {5, 537.10}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.first);
    ASSERT_EQ(printArchivePeriod(s, shunt, june, r.first), ArchivePrint::Printed);
    EXPECT_NEAR(s.state().sdw, r.sdw, 1e-9);
  }

  // January to June: every name over the rows of tmp1, the months summed.
  ASSERT_EQ(printArchivePeriod(s, shunt, june, 1), ArchivePrint::Printed);
  store::Table tmp1 = store::Table::open(dir / "tmp1.dbf");
  // The sums are taken straight from tmp1 as the last printing left it, without going through the
  // state or the report.
  const auto sums = archivedMonthSums(tmp1, tmp1.select());
  // Some values stand in one month alone, which shows where a sum comes from: 2.5 is February's
  // pt6n and feeds both su6pt and su6n, 0.75 is January's pt35nmx, and 3.25 is April's pt, summed
  // as su330.
  const std::map<std::string, double> expected = {
      {"sdw", 568.96},    {"sdwmn", 535.78},  {"sdwmx", 602.14},  {"ssn", 465.5},
      {"skk", 10},        {"su04", 0},        {"su04mn", 0},      {"su04mx", 0},
      {"su6", 1.11},      {"su6mn", 1.04},    {"su6mx", 1.18},    {"su35", 0},
      {"su110", 112.21},  {"su110mn", 99.69}, {"su110mx", 124.72}, {"su220", 0},
      {"su500", 455.64},  {"su500mn", 424.21}, {"su500mx", 487.07},
      {"su6pt", 2.5},     {"su6n", 2.5},      {"su35pt", 0},      {"su35n", 0},
      {"su35nmx", 0.75},  {"su35nmn", 0},     {"su6nmx", 0},      {"su330", 3.25},
      {"su330mn", 0},     {"su330mx", 0},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    // Checked first, because at() would throw on a missing name and end the test before the others
    // are compared.
    ASSERT_EQ(sums.count(name), 1u);
    EXPECT_NEAR(sums.at(name), value, 1e-9);
  }
  // Every sum of the list, and no other: 18 level sums, 20 block-8 sums, su330 with bounds,
  // ssn, skk and the block's total with bounds.
  EXPECT_EQ(sums.size(), 18u + 20u + 3u + 2u + 3u);

  // A block whose tmp has neither sn nor kol sums them as 0, whatever arx_sum holds there.
  BlockDefinition bare = test::viewerBankBlock();
  bare.tmpExtras.clear();
  // The call is made for the tmp it builds; its list is not needed.
  openArchiveList(s, bare);
  store::Table tmp = store::Table::open(dir / "tmp.dbf");
  const auto noExtras = archivedMonthSums(tmp, tmp.select());
  // Block 2's one total, March 2008, has 66 as sn in arx_sum. A sum of 0 shows that the missing
  // field is not fetched from there, while the loss of 666 still is summed.
  EXPECT_EQ(noExtras.at("ssn"), 0);
  EXPECT_EQ(noExtras.at("skk"), 0);
  EXPECT_NEAR(noExtras.at("sdw"), 666, 1e-9);
}

// The viewer over archives that the archive writing made from computed rows.
TEST_F(ArchiveViewerTest, PrintsWhatTheArchiveWritingWrote) {
  const BlockDefinition bank = test::viewerBankBlock();
  store::Table& pbc = s.db().table("pbc");
  // Returns the record number, by which the hours of the two own rows are changed for June.
  const auto addRow = [&](int nom, const std::string& names, double sn, double t) {
    return pbc.append({{pbc.fieldIndex("nom"), double(nom)},
                       {pbc.fieldIndex("names"), names},
                       {pbc.fieldIndex("tip"), std::string("БСК")},
                       {pbc.fieldIndex("sn"), sn},
                       {pbc.fieldIndex("t"), t},
                       {pbc.fieldIndex("unom2"), std::string("110")}});
  };
  const std::size_t a = addRow(1, "ПС Первая", 10, 744);
  const std::size_t b = addRow(1, "ПС Вторая", 5, 500);
  // Enterprise 2's row must stay out of everything checked below: its 7 would make the power 22
  // instead of 15.
  addRow(2, "ПС Чужая", 7, 700);
  activateBlock(s, bank);

  // May 2015: dw = sn × t / 1000 = 7.44 and 2.5; June: 7.2 and 3.
  ASSERT_EQ(runCalculation(s, bank, false), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, bank), ArchiveOutcome::Written);
  // Moves both the table and the state to June, so that the next archive gets a key of its own
  // instead of replacing May's.
  setPeriod(s.db().table("rasper"), s.state(), 6, 2015);
  pbc.set(a, "t", 720.0);
  pbc.set(b, "t", 600.0);
  ASSERT_EQ(runCalculation(s, bank, false), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, bank), ArchiveOutcome::Written);

  const std::vector<ArchiveEntry> list = openArchiveList(s, bank);
  // March 2008 comes from the fixture, so May is list[1] and June list[2] below.
  EXPECT_EQ(keys(list), (std::vector<std::string>{" 3/2008", " 5/2015", " 6/2015"}));

  // June's entry with first month 5 gives the range May to June.
  ASSERT_EQ(printArchivePeriod(s, bank, list[2], 5), ArchivePrint::Printed);
  EXPECT_NEAR(s.state().sdw, 9.94 + 10.2, 1e-9);
  // The power is added up month by month like the losses: 10 + 5 in each of the two months.
  EXPECT_NEAR(s.state().ssn, 30, 1e-9);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "reps_bc");
  // The bounds summed are those the archive writing took from main.
  double mn = 0, mx = 0;
  {
    store::Table& sum = s.db().table("arx_sum");
    for (std::size_t rec : sum.select([](const store::Row& r) {
           // The year keeps out the fixture's March 2008, which belongs to the same block.
           return r.number("nomz") == 2 && r.number("ngod") == 2015;
         })) {
      mn += sum.number(rec, "mn");
      mx += sum.number(rec, "mx");
    }
    s.db().close("arx_sum");
  }
  // Were nothing archived, both sides of the next comparisons could be 0 and agree.
  EXPECT_GT(mn, 0);
  EXPECT_NEAR(s.state().sdwmn, mn, 1e-9);
  EXPECT_NEAR(s.state().sdwmx, mx, 1e-9);
  const std::vector<std::string> sums = rowsFrom(ui.reports[0].html, "Итого|");
  ASSERT_FALSE(sums.empty());
  // The bounds go through the report's own formatter, so they are rounded in the same way. The
  // loss is written out: 9.94 + 10.20 = 20.14.
  EXPECT_EQ(cells(sums[0]), (std::vector<std::string>{"Итого", "30,00", report::formatNumber(mn, 2),
                                                      "20,14", report::formatNumber(mx, 2)}));
  EXPECT_NE(ui.reports[0].html.find("с мая по июнь 2015<"), std::string::npos);
  const std::vector<std::string> months = rowsFrom(ui.reports[0].html, "май|");
  // May's row and June's after it are both read below.
  ASSERT_GE(months.size(), 2u);
  EXPECT_EQ(cells(months[0])[1], "15,00");
  // The cells are month, power, lower bound, calculated loss and upper bound, so the loss is at
  // index 3; this block has no column for a number of units.
  EXPECT_EQ(cells(months[0])[3], "9,94");
  EXPECT_EQ(cells(months[1])[0], "июнь");
  EXPECT_EQ(cells(months[1])[3], "10,20");

  // May's entry with first month 5 is a single period, so this second report is the listing.
  ASSERT_EQ(printArchivePeriod(s, bank, list[1], 5), ArchivePrint::Printed);
  ASSERT_EQ(ui.reports.size(), 2u);
  EXPECT_EQ(ui.reports[1].name, "rep1_bc");
  EXPECT_NE(ui.reports[1].html.find("Из архива за период: май 2015<"), std::string::npos);
  const std::vector<std::string> rows = rowsFrom(ui.reports[1].html, "1|ПС Первая");
  // Two rows and the total after them.
  ASSERT_GE(rows.size(), 3u);
  // The printed bounds match 0.88 and 1.12 of the loss: 7.44 gives 6.547 and 8.333, and 2.50 in
  // the next row gives 2.20 and 2.80.
  EXPECT_EQ(rows[0], "1|ПС Первая|БСК|10,00|744,00|110|6,55|7,44|8,33");
  EXPECT_EQ(rows[1], "2|ПС Вторая|БСК|5,00|500,00|110|2,20|2,50|2,80");
  const std::vector<std::string> total = cells(rows[2]);
  // The total has 7 cells where a row has 9, so its loss is at index 5 and not 7. The count is
  // asserted first, because the indices below depend on it.
  ASSERT_EQ(total.size(), 7u);
  EXPECT_EQ(total[0], "Итого");
  EXPECT_EQ(total[1], "15,00");
  EXPECT_EQ(total[5], "9,94");
}

// The real definitions of blocks 2 and 6 name the viewer's reports and fields.
TEST_F(ArchiveViewerTest, TheRegisteredBlocksPrintBothReports) {
  for (int number : {2, 6}) {
    SCOPED_TRACE(number);
    const BlockDefinition* def = findBlock(number);
    // The skip leaves the whole test, so without block 2 block 6 is not tried either.
    if (!def) GTEST_SKIP() << "block " << number << " has no definition in this build";
    ui.reports.clear();
    const std::vector<ArchiveEntry> list = openArchiveList(s, *def);
    // The month must come after January, so that a start at 1 makes a range, and must not be the
    // year, which prints its listing whatever the start.
    const auto month = std::find_if(list.begin(), list.end(),
                                    [](const ArchiveEntry& e) { return e.nmes > 1 && e.nmes < 13; });
    ASSERT_NE(month, list.end());
    // The same entry is printed twice: starting at its own month for the listing, then from
    // January for the sums. That order fixes which report is expected first.
    ASSERT_EQ(printArchivePeriod(s, *def, *month, month->nmes), ArchivePrint::Printed);
    ASSERT_EQ(printArchivePeriod(s, *def, *month, 1), ArchivePrint::Printed);
    ASSERT_EQ(ui.reports.size(), 2u);
    EXPECT_EQ(ui.reports[0].name, def->archiveReport);
    EXPECT_EQ(ui.reports[1].name, def->sumReport);
  }
}

}  // namespace
}  // namespace velt
