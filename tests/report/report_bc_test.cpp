// The calculation report of the capacitor banks over a small pbc table: the builders of the
// report data, the definition reports/rep_bc.mustache, and its PDF read back by pdftotext.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/settings.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "framework/bounds.h"
#include "framework/report_data.h"
#include "platform/report/report.h"
#include "platform/report/report_file.h"
#include "session_fixture.h"
#include "test_support.h"

namespace velt {
namespace {

using namespace std::chrono_literals;

// In UTF-8 this is two bytes, C2 A0, so code that walks over text must compare and skip it as a
// string, not as one char.
const std::string kNbsp = "\u00a0";

// One row given to addRows. It holds only the inputs; the loss, its bounds and the row number are
// worked out there.
struct BankRow {
  int nom;
  std::string names, tip;
  double sn, t;
  std::string unom2;
};

// Opens a session with an organisation name and fills pbc and the run state by hand, so the report
// is tested without running the calculation of block 2.
class BankReportTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    writeOrgName(dir.path(), "АО \"Энерго-Юг\"");
    // A fatal failure in a called function only leaves that function, so without this wrapper the
    // test would go on with a session that was not set up.
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    s.state().block_values["k1"] = 0;  // as block 2 leaves it for its report
  }

  // Appends the rows to pbc with their bounds as block 2 computes them (d = 6), and leaves the
  // totals of the selected enterprise's rows in the run state.
  void addRows(const std::vector<BankRow>& rows) {
    RunState& st = s.state();
    // The totals are built from the rows of this call alone, while the rows stay in the table. A
    // second call in one test would therefore leave totals that do not cover the earlier rows.
    st.clearBlockTotals();
    st.block_values["k1"] = 0;
    Accumulator total;
    std::map<Level, Accumulator> levels;
    for (const BankRow& r : rows) {
      // The rate depends on the kind of bank: БСК of 10 for 744 hours gives 0.003 * 10 * 744 =
      // 22.32, СТК of 5 for 500 hours gives 0.006 * 5 * 500 = 15.
      const double dw = (r.tip == "БСК" ? 0.003 : 0.006) * r.sn * r.t;
      const RowBounds b = rowBounds(dw, 6);
      // Counted before the append and within the row's own enterprise, so numbering starts at 1
      // for each nom and another enterprise's row leaves no gap.
      const double npp = static_cast<double>(rowsOf("pbc", r.nom).size() + 1);
      append("pbc", {{"nom", double(r.nom)}, {"npp", npp}, {"names", r.names}, {"tip", r.tip},
                     {"sn", r.sn}, {"t", r.t}, {"unom2", r.unom2}, {"dwmn", b.dwmn}, {"dw", b.dw},
                     {"dwmx", b.dwmx}, {"nmec", 5.0}, {"ngod", 2015.0}});
      // Rows of other enterprises are stored in the table but stay out of the totals, which lets
      // the tests see whether the report filters them.
      if (r.nom != st.k_pes) continue;
      total.add(b);
      // A voltage that belongs to no level counts in the grand total only.
      if (auto l = levelOf(r.unom2)) levels[*l].add(b);
      st.ssn += r.sn;
      if (levelOf(r.unom2) == L500) st.block_values["k1"] += 1;
    }
    // Bounds of a total are not the sums of the row bounds. The half-widths combine as the root of
    // the sum of squares: for the 110 rows, 2.6784 and 1.8 give 3.227, so 37.32 lies between 34.09
    // and 40.55.
    const TotalBounds t = total.bounds();
    st.sdw = t.sr;
    st.sdwmn = t.mn;
    st.sdwmx = t.mx;
    // Only levels that have rows are written; the others keep the value left by clearBlockTotals.
    for (const auto& [l, acc] : levels) {
      const TotalBounds lt = acc.bounds();
      st.sdw_level[l] = lt.sr;
      st.sdwmn_level[l] = lt.mn;
      st.sdwmx_level[l] = lt.mx;
    }
  }

  // Three rows of enterprise 1 on two levels, with a foreign row between them. The expected power
  // is 10 + 5 + 250 = 265 and the expected loss 22.32 + 15 + 1234.5 = 1271.82; a leak of the
  // foreign row would change both.
  void addThreeBanks() {
    addRows({{1, "ПС Южная", "БСК", 10, 744, "110"},
             {2, "ПС Чужая", "БСК", 99, 99, "35"},  // another enterprise's row
             {1, "ПС Северная", "СТК", 5, 500, "110"},
             {1, "ПС Заречная", "СТК", 250, 823, "500"}});
  }

  // The data of the report dated 5 June 2015, as block 2 gives it.
  report::ReportData bankData() {
    const store::Table& pbc = s.db().table("pbc");
    report::ReportData d;
    d.add(headingValues(s.db(), s.state(), 2015y / 6 / 5));
    d.add(blockTotalValues(s.state(), 2));
    // The rows are filtered by the selected enterprise here, since the table holds them all. The
    // format entries set two decimals; without one, sn would be printed with the three decimals of
    // its field.
    d.lists["pbc"] = tableRows(pbc, pbc.select(enterpriseRows(s.state().k_pes)),
                               {{"sn", {2, {}}}, {"dwmn", {2, {}}}, {"dw", {2, {}}}, {"dwmx", {2, {}}}});
    return d;
  }
};

TEST_F(BankReportTest, ReportHoldsTheHeadingTheRowsAndTheTotalsInRussianForm) {
  addThreeBanks();
  const ReportDocument doc = report::render("rep_bc", bankData());
  EXPECT_EQ(doc.name, "rep_bc");
  EXPECT_EQ(doc.title, "Потери электроэнергии в БСК и СТК");
  EXPECT_NE(doc.html.find("<b>Потери электроэнергии в БСК и СТК</b>"), std::string::npos);
  // The closing "<" makes sure that nothing follows the year.
  EXPECT_NE(doc.html.find("Расчетный период: май 2015<"), std::string::npos);

  // Thousands are grouped by a no-break space, so an ordinary blank in an expected number would
  // not match.
  const std::string g = kNbsp;
  const std::vector<std::string> expected = {
      "АО &quot;Энерго-Юг&quot;|Дата расчета 05.06.2015",
      "ПЭС №1|",
      "N п/п|Подстанция|Тип КУ|Мощность КУ, Мвар|Т работы, час|U отчет., кВ|"
      "Потери электроэнергии, тыс. кВт·ч",
      "нижняя граница|расчетная|верхняя граница",
      "1|ПС Южная|БСК|10,00|744,00|110|19,64|22,32|25,00",
      "2|ПС Северная|СТК|5,00|500,00|110|13,20|15,00|16,80",
      "3|ПС Заречная|СТК|250,00|823,00|500|1" + g + "086,36|1" + g + "234,50|1" + g + "382,64",
      // 1419.9952 rounds up across the group.
      "Итого|265,00|||1" + g + "123,64|1" + g + "271,82|1" + g + "420,00",
      "В том числе потери, отнесенные к уровню:",
      "|6-20 кВ|0,00|0,00|0,00",
      "|35 кВ|0,00|0,00|0,00",
      "|110 кВ|34,09|37,32|40,55",
      "|220-330 кВ|0,00|0,00|0,00",
      "|500-750 кВ|1" + g + "086,36|1" + g + "234,50|1" + g + "382,64",
  };
  // Comparing the whole list also catches extra, missing or reordered rows. Entities stay encoded
  // in these texts, hence &quot; in the expected heading.
  EXPECT_EQ(test::htmlTableRows(doc.html), expected) << doc.html;
  EXPECT_NE(doc.html.find("Число строк на уровне 500-750 кВ: 1"), std::string::npos) << doc.html;
}

TEST_F(BankReportTest, WithoutRowsTheTotalsAreZero) {
  const ReportDocument doc = report::render("rep_bc", bankData());
  const auto rows = test::htmlTableRows(doc.html);
  // Two rows of heading, two of column headings, then seven: the total, the line introducing the
  // levels and five levels. The assertion also guards the access to rows[4].
  ASSERT_EQ(rows.size(), 2u + 2u + 7u);
  EXPECT_EQ(rows[4], "Итого|0,00|||0,00|0,00|0,00");
}

TEST_F(BankReportTest, HeadingValuesOfTheSelectedEnterpriseAndPeriod) {
  s.state().k_pes = 2;
  // Month 13 stands for the whole year, so mes_s is expected to be "год" rather than the name of a
  // month.
  setPeriod(s.db().table("rasper"), s.state(), 13, 2016);
  const report::Values h = headingValues(s.db(), s.state(), 2016y / 12 / 31);
  const report::Values expected = {{"ao_energo", "АО \"Энерго-Юг\""}, {"nob", "ПЭС №2"},
                                   {"mes_s", "год"}, {"y", "2016"}, {"run_date", "31.12.2016"}};
  // With the sizes equal, finding each expected key below proves that there are no others.
  EXPECT_EQ(h.size(), expected.size());
  for (const auto& [k, v] : expected) {
    ASSERT_EQ(h.count(k), 1u) << k;
    EXPECT_EQ(std::get<std::string>(h.at(k)), std::get<std::string>(v)) << k;
  }

  // The error must name the number that was not found. An exception of another type is not caught
  // here and fails the test.
  s.state().k_pes = 7;  // no such enterprise in main
  try {
    headingValues(s.db(), s.state(), 2016y / 1 / 1);
    FAIL() << "no error";
  } catch (const report::ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("7"), std::string::npos) << e.what();
  }
}

TEST_F(BankReportTest, BlockReportDataCarriesTheRowsOfTheTableTheTotalsAndToday) {
  addThreeBanks();
  s.state().block_values["k1"] = 1;
  const store::Table& pbc = s.db().table("pbc");
  auto rows = pbc.select(enterpriseRows(1));
  std::reverse(rows.begin(), rows.end());  // rows come in the order given
  // The 0 given with k1 does not replace its value: the 1 from the run state is what comes out
  // below.
  const report::ReportData d = blockReportData(s, pbc, rows, 2, {}, {{"k1", 0}});

  char date[16];
  const auto today = localToday();
  std::snprintf(date, sizeof date, "%02u.%02u.%04d", unsigned(today.day()), unsigned(today.month()),
                int(today.year()));
  EXPECT_EQ(std::get<std::string>(d.values.at("run_date")), date);
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(d.values.at("k1"))), "1");
  // The digit in a name is the level: 4 is 110 kV, whose upper bound is 40.55, and 1 is a level
  // without rows, so its total is zero.
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(d.values.at("sdwmx4"))), "40,55");
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(d.values.at("ssn"))), "265,00");
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(d.values.at("sdw1"))), "0,00");

  ASSERT_EQ(d.lists.count("pbc"), 1u);
  const report::Rows& r = d.lists.at("pbc");
  ASSERT_EQ(r.size(), 3u);
  // The last bank added comes first because the rows were reversed, so the function keeps the
  // caller's order and does not sort by npp.
  EXPECT_EQ(std::get<std::string>(r[0].at("names")), "ПС Заречная");
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(r[0].at("dw"))), "1" + kNbsp + "234,50");
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(r[0].at("sn"))), "250,000");  // N 10.3
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(r[0].at("ngod"))), "2015");   // no groups
  EXPECT_EQ(std::get<std::string>(r[2].at("names")), "ПС Южная");
  // The whole rendering holds together with the report's definition.
  EXPECT_NO_THROW(report::render("rep_bc", d));
}

TEST(TableRows, TextsNumbersLogicalsAndNulls) {
  test::TempDir dir;
  store::Table t = store::Table::create(dir / "t.dbf", {store::C("names", 10), store::N("sn", 10, 3),
                                                        store::N("kol", 6), store::L("chk"),
                                                        store::Nnull("w", 8, 2)});
  const std::size_t a = t.appendBlank();
  t.set(a, "names", std::string("  ПС 1"));
  t.set(a, "sn", 12345.5);
  t.set(a, "kol", 12345.0);
  t.set(a, "chk", true);
  t.set(a, "w", 1.5);
  const std::size_t b = t.appendBlank();  // w stays null

  // -1 keeps the decimals of the field, and true asks for digit groups. 0 decimals turn the 1.5 of
  // w into 2.
  const report::Rows rows = tableRows(t, {a, b}, {{"kol", {-1, true}}, {"w", {0, {}}}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(rows[0].at("names")), "  ПС 1");  // trailing blanks only go
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(rows[0].at("sn"))), "12" + kNbsp + "345,500");
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(rows[0].at("kol"))), "12" + kNbsp + "345");
  EXPECT_EQ(std::get<bool>(rows[0].at("chk")), true);
  EXPECT_EQ(report::formatNumber(std::get<report::Number>(rows[0].at("w"))), "2");
  // A null number arrives as an empty string, not as a Number, so reading it as a Number would
  // throw. The untouched logical is simply false.
  EXPECT_EQ(std::get<std::string>(rows[1].at("w")), "");
  EXPECT_EQ(std::get<std::string>(rows[1].at("names")), "");
  EXPECT_EQ(std::get<bool>(rows[1].at("chk")), false);
}

// ---- the report as a PDF file

std::string pdfText(const std::filesystem::path& pdf, int page = 0) {
  // Page 0 means the whole document; a positive page is passed as both the first and the last page
  // to read.
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  auto r = test::run("pdftotext -layout" + range + " " + test::quote(pdf) + " -");
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Digit groups are no-break spaces; a reader compares them as blanks.
  std::string out;
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    if (r.out.compare(i, kNbsp.size(), kNbsp) == 0) {
      out += ' ';
      // The loop's own increment skips the last byte of the no-break space.
      i += kNbsp.size() - 1;
    } else {
      out += r.out[i];
    }
  }
  return out;
}

TEST_F(BankReportTest, PdfHoldsTheHeadingAndTheNumbers) {
  addThreeBanks();
  const auto pdf = dir / "rep_bc.pdf";
  report::writeReportFile(report::render("rep_bc", bankData()), pdf);
  const std::string text = pdfText(pdf);
  for (const char* part : {"АО \"Энерго-Юг\"", "ПЭС №1", "Дата расчета 05.06.2015",
                           "Потери электроэнергии в БСК и СТК", "Расчетный период: май 2015", "ПС Заречная",
                           "22,32", "1 234,50", "1 382,64", "Итого", "1 271,82", "1 420,00", "265,00",
                           "110 кВ", "40,55", "500-750 кВ"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // The foreign row is in pbc, so its absence shows that the filter holds through to the PDF.
  EXPECT_EQ(text.find("ПС Чужая"), std::string::npos);
}

TEST_F(BankReportTest, LongListGoesOnPagesThatRepeatTheColumnHeadings) {
  std::vector<BankRow> rows;
  // Ninety rows are more than one page holds, so the list must run on to a second.
  for (int i = 1; i <= 90; ++i) rows.push_back({1, "ПС " + std::to_string(i), "БСК", 10, 744, "35"});
  addRows(rows);
  const auto pdf = dir / "long.pdf";
  report::writeReportFile(report::render("rep_bc", bankData()), pdf);
  const std::string second = pdfText(pdf, 2);
  // This word stands in the first row of the column headings and the next one in the second, so
  // both rows must be repeated.
  EXPECT_NE(second.find("Подстанция"), std::string::npos) << second;
  EXPECT_NE(second.find("расчетная"), std::string::npos) << second;
  EXPECT_NE(pdfText(pdf).find("ПС 90"), std::string::npos);
}

}  // namespace
}  // namespace velt
