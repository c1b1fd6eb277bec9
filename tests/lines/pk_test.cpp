// Block 9, corona: the voltage classes with their strict bands, the voltage factor, the two
// formulas and the bounds with one decimal, the rows skipped with their messages while the
// others are computed, the results in main and dw_u at three levels, the report and the archive
// with whole-number totals.
#include "blocks/lines/pk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/block_fixture.h"
#include "blocks/lines/distribution.h"
#include "framework/archive_viewer.h"

namespace velt {
namespace {

// The cases fit bands from U / 1.18 to U × 1.18 with both ends left out. For 110 kV that is
// 93.2203 to 129.8: 93.22 has no class, 93.23 and 129.79 have one, 129.8 has none. The bands do
// not touch, so 130 falls between the classes 110 and 154 and gives an empty result, not the
// nearer class.
TEST(CoronaVoltageClass, StrictBandsAroundTheNominalVoltages) {
  const struct {
    double unom;
    std::optional<int> U;
  } cases[] = {
      {115, 110},           {110, 110},           {93.22, std::nullopt}, {93.23, 110},
      {129.79, 110},        {129.8, std::nullopt}, {130, std::nullopt},  {130.51, 154},
      {181.71, 154},        {181.72, std::nullopt}, {186.44, std::nullopt}, {186.45, 220},
      {259.59, 220},        {259.6, std::nullopt}, {279.66, std::nullopt}, {279.67, 330},
      {389.39, 330},        {389.4, std::nullopt}, {423.73, 500},       {589.99, 500},
      {590, std::nullopt},  {635.59, std::nullopt}, {635.6, 750},       {884.99, 750},
      {885, std::nullopt},  {70, std::nullopt},   {1000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(voltageClass(c.unom), c.U) << c.unom;
}

// With r as actual over nominal voltage the factor is 6.88r² − 5.88r, which is 1 at r = 1. At 115
// kV r is 1.04545 and the factor 7.5197 − 6.1473 = 1.3724.
TEST(CoronaVoltageFactor, OneAtTheNominalVoltageAndNeverBelowZero) {
  EXPECT_DOUBLE_EQ(voltageFactor(110, 110), 1);
  EXPECT_NEAR(voltageFactor(115, 110), 1.3724, 1e-4);
  // Just inside the lower band end (r below about 0.855) the parabola turns negative.
  EXPECT_GT(6.88 * std::pow(94.0 / 110, 2) - 5.88 * 94.0 / 110, -1);
  // 94 kV is inside the 110 kV band, so such a row really reaches the formula. The value there is
  // about −0.0006 and would make the loss negative if it were not cut off at 0.
  EXPECT_LT(6.88 * std::pow(94.0 / 110, 2) - 5.88 * 94.0 / 110, 0);
  EXPECT_EQ(voltageFactor(94, 110), 0);
}

TEST(CoronaRow, WorkedExamplesAndTheMendedCases) {
  // Left at its defaults, since the cases check what a row gives when the user has typed nothing
  // into it.
  CoronaRow fresh;  // as "Добавить строку" makes it
  CoronaRow line220;
  line220.unom = 220, line220.konstr = 7, line220.l = 100, line220.sf = 300;
  line220.td = 20, line220.ts = 10, line220.ti = 2;
  // Takes the row by value, so a case changes its own copy and the shared starting rows stay as
  // they are.
  const auto with = [](CoronaRow r, auto change) {
    change(r);
    return r;
  };
  // Some cases look alike but differ. At 130 kV there is no class and d is 0 too, while at 94 kV
  // the factor is 0 and d stays 25; neither is skipped. An empty or zero konstr counts as 1, but
  // 17 and −1 are refused. Weather is checked both as a sum, 90 + 10 + 2 = 102, and share by
  // share, since −10 + 10 + 2 would pass as a sum.
  const struct {
    const char* what;
    CoronaRow row;
    int days;
    double share;
    double dwmn, dw, dwmx, d;
    const char* skipped;
  } cases[] = {
      {"a new row, share 0.1", fresh, 31, 0.1, 4.3, 8.6, 12.9, 25, nullptr},
      {"the same in a month of 30 days", fresh, 30, 0.1, 4.3, 8.6, 12.9, 25, nullptr},
      {"220 kV, construction 7, January", line220, 31, 0.1, 91.8, 131.2, 170.6, 15, nullptr},
      {"nl = 4 without weather", with(fresh, [](CoronaRow& r) { r.nl = 4; }), 31, 0.1, 6.5, 8.6, 10.8, 12.5, nullptr},
      {"nl = 4 with weather", with(line220, [](CoronaRow& r) { r.nl = 4; }), 31, 0.1, 111.5, 131.2, 150.9, 7.5, nullptr},
      {"konstr null", with(fresh, [](CoronaRow& r) { r.konstr = std::nullopt; }), 31, 0.1, 4.3, 8.6, 12.9, 25, nullptr},
      {"konstr 0", with(fresh, [](CoronaRow& r) { r.konstr = 0; }), 31, 0.1, 4.3, 8.6, 12.9, 25, nullptr},
      {"500 kV left at construction 1", with(fresh, [](CoronaRow& r) { r.unom = 500; }), 31, 0.1, 4.3, 8.6, 12.9, 25, nullptr},
      {"115 kV", with(fresh, [](CoronaRow& r) { r.unom = 115; }), 31, 0.1, 6.0, 11.9, 17.9, 25, nullptr},
      {"130 kV between the bands", with(fresh, [](CoronaRow& r) { r.unom = 130; }), 31, 0.1, 0, 0, 0, 0, nullptr},
      {"94 kV: ku below 0 taken as 0", with(fresh, [](CoronaRow& r) { r.unom = 94; }), 31, 0.1, 0, 0, 0, 25, nullptr},
      {"outage all the month", with(fresh, [](CoronaRow& r) { r.otkl = 31; }), 31, 0.1, 0, 0, 0, 25, nullptr},
      {"the year with p13 = 1", fresh, 365, 1, 43.2, 86.4, 129.6, 25, nullptr},
      {"69.9 kV", with(fresh, [](CoronaRow& r) { r.unom = 69.9; }), 31, 0.1, 0, 0, 0, 0, "Неверное напряжение"},
      {"no lines", with(fresh, [](CoronaRow& r) { r.nl = 0; }), 31, 0.1, 0, 0, 0, 0, "Нулевое кол-во линий"},
      {"sf below 1", with(fresh, [](CoronaRow& r) { r.sf = 0.5; }), 31, 0.1, 0, 0, 0, 0, "Нулевое сечение фазы"},
      {"outage above the period", with(fresh, [](CoronaRow& r) { r.otkl = 31.5; }), 31, 0.1, 0, 0, 0, 0,
       "Неверное число дней отключения в строке 3"},
      {"negative outage", with(fresh, [](CoronaRow& r) { r.otkl = -1; }), 31, 0.1, 0, 0, 0, 0,
       "Неверное число дней отключения в строке 3"},
      {"weather above 100 %", with(line220, [](CoronaRow& r) { r.td = 90; }), 31, 0.1, 0, 0, 0, 0,
       "Неверные доли влажной погоды, снега и изморози в строке 3"},
      {"negative weather share", with(line220, [](CoronaRow& r) { r.ts = -10; r.td = 10; }), 31, 0.1, 0, 0, 0, 0,
       "Неверные доли влажной погоды, снега и изморози в строке 3"},
      {"negative length", with(fresh, [](CoronaRow& r) { r.l = -1; }), 31, 0.1, 0, 0, 0, 0,
       "Отрицательная длина линий в строке 3"},
      {"negative number of lines", with(fresh, [](CoronaRow& r) { r.nl = -4; }), 31, 0.1, 0, 0, 0, 0,
       "Отрицательное кол-во линий в строке 3"},
      {"construction 17", with(fresh, [](CoronaRow& r) { r.konstr = 17; }), 31, 0.1, 0, 0, 0, 0,
       "Неверная конструкция в строке 3"},
      {"construction -1", with(fresh, [](CoronaRow& r) { r.konstr = -1; }), 31, 0.1, 0, 0, 0, 0,
       "Неверная конструкция в строке 3"},
  };
  for (const auto& c : cases) {
    // The last argument is the row's number on the screen, and it is what the messages repeat as
    // "в строке 3".
    const CoronaResult r = coronaRow(c.row, c.days, c.share, 3);
    // For a skipped row the message alone is compared; the zeros in those cases are fillers.
    if (c.skipped) {
      // The substitute text makes a row that was computed by mistake show up in the failure
      // output.
      EXPECT_EQ(r.skipped.value_or("(computed)"), c.skipped) << c.what;
      continue;
    }
    EXPECT_FALSE(r.skipped) << c.what << ": " << r.skipped.value_or("");
    // The bounds are taken from the loss already rounded to one decimal, 2d per cent to each side.
    // The new row loses 8.64, stored as 8.6, and with d = 25 its upper bound is 8.6 × 1.5 = 12.9,
    // where 8.64 × 1.5 would give 13.0. Four lines halve d to 12.5, and the bounds close in to 6.5
    // and 10.8.
    EXPECT_DOUBLE_EQ(r.dwmn, c.dwmn) << c.what;
    EXPECT_DOUBLE_EQ(r.dw, c.dw) << c.what;
    EXPECT_DOUBLE_EQ(r.dwmx, c.dwmx) << c.what;
    EXPECT_DOUBLE_EQ(r.d, c.d) << c.what;
  }
}

// Runs the whole block on stored rows, where the tests above call its formulas directly. The
// shares and period set up here match the worked rows, so 8.6 and 131.2 can be expected again in
// the table, the totals and the archive.
class PkTest : public test::SingleBlockFixture {
 protected:
  PkTest() : SingleBlockFixture(pkBlock()) {}

  void SetUp() override {
    // A fatal check inside the base set-up returns from that function alone; without this wrapper
    // the code below would go on with a half-built session.
    ASSERT_NO_FATAL_FAILURE(SingleBlockFixture::SetUp());
    period(1, 2015);
    std::array<double, 12> p{};
    p.fill(0.1);
    // Ten months of 0.1 and two of 0 make exactly 1, which storeShares demands. January then has
    // the share 0.1 of the worked examples, and the year has 1.
    p[10] = p[11] = 0;
    ASSERT_TRUE(storeShares(table("popr_k"), coronaShares(), p));
  }

  // The construction is passed as a store value, not a number, so a test can leave it null. Rows
  // go to enterprise 2 unless the last argument says otherwise.
  std::size_t line(const std::string& name, double unom, double sf, double l, double nl, double td,
                   double ts, double ti, double otkl, store::Value konstr, int nom = 2) {
    return append("pk", {{"nom", double(nom)}, {"name", name}, {"unom", unom}, {"sf", sf}, {"l", l},
                         {"nl", nl}, {"td", td}, {"ts", ts}, {"ti", ti}, {"otkl", otkl},
                         {"konstr", konstr}});
  }
  double stored(std::size_t rec, const char* field) { return input().number(rec, field); }
};

TEST_F(PkTest, SkippedRowsAreToldAndTheOthersComputedIntoThreeLevels) {
  const std::size_t fresh = line("Новая", 110, 1, 1, 1, 0, 0, 0, 0, std::monostate{});
  const std::size_t low = line("Низкая", 69.9, 120, 10, 1, 0, 0, 0, 0, 1.0);
  const std::size_t l220 = line("ВЛ 220", 220, 300, 100, 1, 20, 10, 2, 0, 7.0);
  // A row of enterprise 1 placed among the others. It must not be computed, listed or counted: the
  // fifth row of enterprise 2 is still called row 5 in the message below.
  line("Чужая", 220, 300, 100, 1, 20, 10, 2, 0, 7.0, 1);
  const std::size_t between = line("Между", 130, 120, 10, 1, 0, 0, 0, 0, 1.0);
  // An outage of 40 days is longer than January's 31, so this row is skipped.
  const std::size_t over = line("Откл", 110, 120, 10, 1, 0, 0, 0, 40, 1.0);
  const std::size_t l500 = line("ВЛ 500", 500, 1, 1, 1, 0, 0, 0, 0, 1.0);
  activateBlock(s, def);
  // A skipped row keeps what it held.
  input().set(low, "dw", 77.0);

  ui.calls.clear();
  // Skipped rows do not make the run fail; it ends as Done with one report.
  EXPECT_EQ(compute(false, standardFinish()), CalcOutcome::Done);
  std::vector<std::string> told;
  for (const auto& c : ui.calls)
    if (c.kind == test::FakeUi::Kind::Tell) told.push_back(c.text);
  // The messages come in the order of the rows, one for each skipped row.
  EXPECT_EQ(told, (std::vector<std::string>{"Неверное напряжение",
                                            "Неверное число дней отключения в строке 5"}));
  EXPECT_EQ(ui.reports.size(), 1u);

  EXPECT_DOUBLE_EQ(stored(fresh, "dw"), 8.6);
  EXPECT_DOUBLE_EQ(stored(fresh, "dwmx"), 12.9);
  EXPECT_DOUBLE_EQ(stored(fresh, "nmec"), 1);
  EXPECT_DOUBLE_EQ(stored(l220, "dwmn"), 91.8);
  // A voltage between the classes is a computed row with no loss, not a skipped one: it gets the
  // month in nmec, while the skipped rows below keep 0 there and their old dw.
  EXPECT_DOUBLE_EQ(stored(between, "dw"), 0);
  EXPECT_DOUBLE_EQ(stored(between, "nmec"), 1);
  EXPECT_DOUBLE_EQ(stored(low, "dw"), 77);
  EXPECT_DOUBLE_EQ(stored(low, "nmec"), 0);
  EXPECT_DOUBLE_EQ(stored(over, "nmec"), 0);
  EXPECT_DOUBLE_EQ(stored(l500, "dw"), 8.6);

  const RunState& st = s.state();
  // 148.4 in all. The row between the classes adds 0, and the 77 left in the skipped row is not
  // taken in.
  EXPECT_DOUBLE_EQ(st.sdw, 8.6 + 131.2 + 8.6);
  // Four rows were computed but the three counts add up to 3: the row between the classes belongs
  // to no voltage level.
  EXPECT_DOUBLE_EQ(st.block_values.at("k1"), 1);
  EXPECT_DOUBLE_EQ(st.block_values.at("k2"), 1);
  EXPECT_DOUBLE_EQ(st.block_values.at("k3"), 1);
  EXPECT_NEAR(dwu(2, "pk110"), 8.6, 1e-9);
  EXPECT_NEAR(dwu(2, "pk220"), 131.2, 1e-9);
  EXPECT_NEAR(dwu(2, "pk220mn"), 91.8, 1e-9);
  EXPECT_NEAR(dwu(2, "pk500mx"), 12.9, 1e-9);
  // Bounds of the total: the rows' spreads added as independent errors.
  const double q = std::pow(12.9 - 4.3, 2) * 2 + std::pow(170.6 - 91.8, 2);
  // The spreads are 8.6 twice and 78.8; the root of the sum of their squares is 79.73, and half of
  // it is added to 148.4, giving about 188.27. Adding the rows' upper bounds would give 196.4
  // instead.
  EXPECT_NEAR(mainValue(2, "pkmx"), st.sdw + std::sqrt(q) / 2, 0.01);

  // The report lists the enterprise's rows with the totals and the level counts.
  const std::string& html = ui.reports[0].html;
  EXPECT_NE(html.find("ВЛ 220"), std::string::npos);
  EXPECT_EQ(html.find("Чужая"), std::string::npos);
  EXPECT_NE(html.find("220-330 кВ: 1"), std::string::npos);
}

// Results of an earlier run are put in place first. A run in which no row could be computed must
// still write its zeros over them, or the old losses would pass for the new ones.
TEST_F(PkTest, EveryRowSkippedStoresZerosNotAnEarlierResult) {
  presetResults("pk");
  line("Низкая", 50, 120, 10, 1, 0, 0, 0, 0, 1.0);
  activateBlock(s, def);
  EXPECT_EQ(compute(), CalcOutcome::Done);
  EXPECT_EQ(mainValue(2, "pkmn"), 0);
  EXPECT_EQ(mainValue(2, "pkmx"), 0);
  EXPECT_EQ(dwu(2, "pk110"), 0);
}

TEST_F(PkTest, TheYearTakesTheSumOfTheShares) {
  period(13, 2016);  // p13 = 0.1 × 10 = 1, 366 days
  const std::size_t fresh = line("Новая", 110, 1, 1, 1, 0, 0, 0, 0, 1.0);
  activateBlock(s, def);
  EXPECT_EQ(compute(), CalcOutcome::Done);
  // The year is computed from the share 1 and not from rounded months: ten times 8.6 would give
  // 86.0. With no outage the extra day of 2016 changes nothing, as 365 days give 86.4 too.
  EXPECT_DOUBLE_EQ(stored(fresh, "dw"), 86.4);
}

TEST_F(PkTest, ArchiveTotalsAreWholeNumbersWithoutSnOrKol) {
  line("Новая", 110, 1, 1, 1, 0, 0, 0, 0, std::monostate{});
  line("ВЛ 220", 220, 300, 100, 1, 20, 10, 2, 0, 7.0);
  activateBlock(s, def);
  // The archive is written from the results of a run, so the test cannot go on unless this one is
  // done.
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ui.calls.clear();
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  store::Table& sum = table("arx_sum");
  // One record holds the totals of one block for one enterprise, hence both numbers in the search:
  // block 9, enterprise 2.
  const auto rec = sum.locate([](const store::Row& r) { return r.number("nomz") == 9 && r.number("nom") == 2; });
  ASSERT_TRUE(rec);
  EXPECT_EQ(sum.number(*rec, "sr"), 9 + 131);  // 8.6 counts 9
  EXPECT_EQ(sum.number(*rec, "mn"), std::round(mainValue(2, "pkmn")));
  EXPECT_EQ(sum.number(*rec, "mx"), std::round(mainValue(2, "pkmx")));
  // The rounding touches the totals alone; the figure of a voltage level keeps its decimal.
  EXPECT_NEAR(sum.number(*rec, "u220"), 131.2, 1e-9);
  EXPECT_EQ(sum.number(*rec, "sn"), 0);
  EXPECT_EQ(sum.number(*rec, "kol"), 0);
  store::Table& arx = table("arx_pk");
  const auto rows = arx.select(enterpriseRows(2));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(arx.text(rows[0], "names"), "Новая");
  // A construction that was left empty is archived as empty, although the calculation treated it
  // as 1.
  EXPECT_TRUE(arx.isNull(rows[0], "konstr"));
  EXPECT_EQ(arx.number(rows[1], "konstr"), 7);

  // Asked again, the question has its blank before the question mark.
  ui.answers = {Answer::Cancel};
  // The same period is in the archive by now, so writing again has to ask, and Cancel ends it.
  EXPECT_EQ(writeArchive(s, def), ArchiveOutcome::Cancelled);
  ASSERT_FALSE(ui.calls.empty());
  EXPECT_EQ(ui.calls.back().text, "Архив за эту дату существует. Заменить ?");

  // Loaded back, the rows bring their names and constructions, losses empty.
  ui.answers = {Answer::Ok};
  // The rows brought back replace the present ones, so there are two afterwards and not four. The
  // losses are not restored: dw is 0 until the block is computed again.
  ASSERT_EQ(loadFromArchive(s, def, 1, 2015), LoadOutcome::Loaded);
  const auto back = rowsOf("pk", 2);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(input().text(back[0], "name"), "Новая");
  EXPECT_EQ(input().number(back[1], "konstr"), 7);
  EXPECT_EQ(input().number(back[1], "dw"), 0);
}

}  // namespace
}  // namespace velt
