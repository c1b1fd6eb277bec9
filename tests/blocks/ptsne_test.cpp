// Block 8, actual auxiliaries and the losses of the auxiliary transformers: the load and no-load
// losses with their spreads, the peak-load check, the ВН and НН groups and every figure written
// to main and dw_u, the field checks, the archive, sheet 1, the W exchange with enersne.xls and
// the import of rows typed on another computer.
#include "blocks/auxiliaries/ptsne.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "framework/block_finish.h"
#include "desktop/framework/block_model_screen.h"
#include "framework/row_import.h"
#include "platform/xls/worksheet.h"
#include "store/file_io.h"
#include "store/catalogue.h"
#include "totals/summation.h"
#include "store/utf8_path.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

// Rows belong to enterprise 2 unless a test says otherwise, and the period is June 2015, so a
// transformer in service the whole month works 24 × 30 = 720 hours. The expected figures below are
// worked out from those 720 hours, so another month or other defaults in tsn would invalidate
// them.
class PtsneTest : public test::SingleBlockFixture {
 protected:
  PtsneTest() : SingleBlockFixture(ptsneBlock()) {}

  void SetUp() override {
    // A fatal failure inside a called function returns only from that function. Without this
    // wrapper SetUp would carry on and set the period on a half-built fixture.
    ASSERT_NO_FATAL_FAILURE(SingleBlockFixture::SetUp());
    period(6, 2015);  // 30 days
  }
  // The starter catalogue's ТМ-100/10 (0.33 kW, 19.7 Ω, 100 kV·A, 10 kV) and ТМ-63/10.
  std::size_t tsn(const std::string& name, const std::string& st, double w, double tg = 0.5,
                  double kz = 0.6, const std::string& unom2 = "110", const std::string& tip = "ТМ-100/10",
                  double otkl = 0, double priz = 2, int nom = 2) {
    // The defaults tg 0.5 and kz 0.6 give the factors √1.25 and 2.2 / 1.8 of the worked figures.
    // The results dw, dwmn and dwmx are not filled in here. The returned record number lets a test
    // read this very row after the calculation. The optional arguments are positional, so a row
    // with another otkl, priz or nom has to spell out the defaults before them.
    return append("ptsne", {{"nom", double(nom)}, {"name", name}, {"priz", priz}, {"tip", tip},
                            {"st", st}, {"tg", tg}, {"kz", kz}, {"w", w}, {"unom2", unom2},
                            {"otkl", otkl}});
  }
  store::Table& ptsne() { return input(); }
  // One row for each meter side, at different levels, so a figure put into the wrong group or
  // level shows up. The third row belongs to enterprise 1 and has a large consumption of 99: if it
  // leaked into a total, 30 would become 129. The block is activated only once the rows are in
  // place.
  void twoRows() {
    tsn("ПС Лесная", "НН", 20);
    tsn("ПС Озерная", "ВН", 10, 0.5, 0.6, "35", "ТМ-63/10");
    tsn("ПС чужая", "НН", 99, 0.5, 0.6, "110", "ТМ-100/10", 0, 2, 1);
    activateBlock(s, def);
  }
};

TEST_F(PtsneTest, LoadAndNoLoadLossesWithTheirSpreads) {
  twoRows();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  const auto rows = rowsOf("ptsne", 2);
  // β = 20 × √1.25 × 1000 / (0.6 × 100 × 24 × 30) = 0.518; kf = 2.2 / 1.8;
  // ΔWн = 400 × 1.25 × kf × 19.7 / (720 × 100) = 0.16721, ΔWх = 0.33 × 720 / 1000 = 0.2376;
  // δн = 13, δ2 = 4.0909, δ = 13.628; ds = √((2 × 0.16721 × 0.13628)² + (2 × 0.2376 × 0.03)²) / 2.
  EXPECT_NEAR(ptsne().number(rows[0], "dw"), 0.4048, 1e-4);
  // The bounds are stored with two decimals. The worked spread is √(0.04557² + 0.01426²) / 2 =
  // 0.0239, so 0.4048 − 0.0239 = 0.3809 becomes 0.38 and 0.4048 + 0.0239 = 0.4287 becomes 0.43.
  EXPECT_DOUBLE_EQ(ptsne().number(rows[0], "dwmn"), 0.38);
  EXPECT_DOUBLE_EQ(ptsne().number(rows[0], "dwmx"), 0.43);
  EXPECT_EQ(ptsne().number(rows[0], "unom"), 10);
  EXPECT_NEAR(ptsne().number(rows[1], "dw"), 0.2412, 1e-4);
  EXPECT_DOUBLE_EQ(ptsne().number(rows[1], "dwmn"), 0.23);
  EXPECT_DOUBLE_EQ(ptsne().number(rows[1], "dwmx"), 0.25);
  EXPECT_EQ(ptsne().number(rows[1], "nmec"), 6);

  // main: the НН group only.
  EXPECT_DOUBLE_EQ(mainValue(2, "ptsnemn"), 0.38);
  EXPECT_DOUBLE_EQ(mainValue(2, "ptsnemx"), 0.43);
  // A group's centre is its loss with two decimals, and its half-width comes from the rounded row
  // bounds. For НН that is (0.43 − 0.38) / 2 = 0.025 around 0.40, for ВН (0.25 − 0.23) / 2 = 0.01
  // around 0.24. For all rows the half-widths combine as a root of squares: √(0.025² + 0.01²) =
  // 0.0269 around 0.64, not 0.035. In the level consumption the НН row counts with its loss, 20 +
  // 0.40, while the ВН reading of 10 already contains it.
  const struct {
    const char* field;
    double value;
  } dw_u[] = {
      {"ptsne110mn", 0.375}, {"ptsne110", 0.40}, {"ptsne110mx", 0.425},  // НН at 110 kV
      {"ptsne35", 0},        {"ptsne6", 0},                              // the ВН row has no level
      {"ptmn", 0.375},       {"pt", 0.40},       {"ptmx", 0.425},        // НН group
      {"pt6nmn", 0.23},      {"pt35nmn", 0.24},  {"pt35nmx", 0.25},      // ВН group
      {"pt110nmx", 0.6131},  {"pt500nmx", 0.64}, {"pt220nmx", 0.6669},   // all rows
      {"pt500nmn", 30.0},                        // c − sНН: the meter readings 10 + 20
      {"pt220nmn", 20.0},                        // cНН − sНН
      {"pt110nmn", 30.4},                        // c = 10 + 20 + 0.40
      {"pt110n", 20.4},      {"pt35n", 10},      {"pt6n", 0},  // level consumption
  };
  // The tolerance covers expected values written with four decimals, such as 0.6131 for 0.61307.
  // The field name is streamed because a failure in the loop would not show which entry it came
  // from.
  for (const auto& f : dw_u) EXPECT_NEAR(dwu(2, f.field), f.value, 1e-4) << f.field;
  EXPECT_EQ(dwu(2, "pt6nmx"), 0);  // not the block's
}

TEST_F(PtsneTest, TheSpreadOfTheLoadLossByFillFactor) {
  // No no-load loss (px 0), so the row's spread is the load loss's alone: δн = 8.2 at kz 0.84
  // and 53.3 × 0.15 = 7.995 at kz 0.85.
  append("kat_tran", {{"name", "Без ХХ"}, {"s_tr", 10000.0}, {"r_t", 19.7}, {"px", 0.0},
                      {"priz", 2.0}, {"u", 10.0}});
  // The two fill factors lie on either side of the point where the formula for δн changes. With tg
  // 0 the loss is 500² × kf × 19.7 / (720 × 100) = 68.4028 × kf. For kz 0.84 kf is 2.68 / 2.52 =
  // 1.0635, which gives 72.7458; for kz 0.85 it is 2.7 / 2.55 = 1.0588, which gives 72.4265.
  const struct {
    double kz, dw, dwmn, dwmx;
  } cases[] = {{0.84, 72.7458, 66.30, 79.19}, {0.85, 72.4265, 66.15, 78.70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kz);
    clearRows();
    // The appended type is rated 10000 kV·A so that 500 thousand kWh stays far below the peak-load
    // limit: β = 500 × 1000 / (0.84 × 10000 × 720) = 0.083. At 100 kV·A it would be 8.3 and the
    // run would stop before giving a spread.
    const std::size_t rec = tsn("ПС 1", "НН", 500, 0, c.kz, "110", "Без ХХ");
    ASSERT_EQ(compute(), CalcOutcome::Done);
    EXPECT_NEAR(ptsne().number(rec, "dw"), c.dw, 1e-4);
    EXPECT_DOUBLE_EQ(ptsne().number(rec, "dwmn"), c.dwmn);
    EXPECT_DOUBLE_EQ(ptsne().number(rec, "dwmx"), c.dwmx);
  }
}

TEST_F(PtsneTest, PeakLoadOfExactly1101PassesAndAboveStops) {
  // tg 0, kz 1 on 100 kV·A over 30 days: β = w / 72.
  clearRows();
  // 79.272 / 72 = 1.101, the largest load factor that still passes, so the comparison must let
  // equality through. The next step, 79.344 / 72 = 1.102, is refused below.
  tsn("ПС 1", "НН", 79.272, 0, 1);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_TRUE(ui.calls.empty());

  clearRows();
  tsn("ПС 1", "НН", 5, 0, 1);
  // The overloaded transformer comes second, after a row that is within the limit, so the message
  // has to name row 2 and its own substation rather than the first row or the block as a whole.
  tsn("ПС Тяжелая", "НН", 79.344, 0, 1);
  activateBlock(s, def);
  presetResults("ptsne");
  // The stored results are captured after the presets and compared after the stop, so a run that
  // ends at the peak-load check must leave the earlier totals as they were, neither cleared nor
  // partly replaced.
  const auto before = storedResults();
  ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(
      "Коэф.макс. загрузки трансформатора = 1.1\n\rв строkе 2  ПС Тяжелая\n\rПроверьте исходную информацию."));
  EXPECT_EQ(storedResults(), before);
}

TEST_F(PtsneTest, OffTheWholePeriodWithoutConsumptionHasNoLoss) {
  // Thirty outage days in a 30-day month leave no hours in service. Those hours stand in the
  // divisor of both β and the load loss, so the case has to end in a plain 0, not in a division by
  // zero, and without a message.
  const std::size_t rec = tsn("ПС 1", "НН", 0, 0.5, 0.6, "110", "ТМ-100/10", 30);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_EQ(ptsne().number(rec, "dw"), 0);
  EXPECT_EQ(ptsne().number(rec, "dwmx"), 0);
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(PtsneTest, ARowWithoutMeterSideCountsAsNNEverywhere) {
  // A side never chosen (or a table written before the column existed) is the low-voltage
  // side in every sum, so that no central value lies outside its own bounds.
  const std::size_t rec = tsn("ПС 1", "", 20);
  tsn("ПС 2", "ВН", 10, 0.5, 0.6, "35", "ТМ-63/10");
  ASSERT_EQ(compute(), CalcOutcome::Done);
  // These are the same figures as for a row marked НН with the same input, which is how the test
  // shows that an empty side is treated alike in main, dw_u, the archive and the summation. If one
  // of these sums skipped the row, its centre would be 0 while the bounds stayed at 0.38 and 0.43.
  EXPECT_DOUBLE_EQ(mainValue(2, "ptsnemn"), 0.38);
  EXPECT_DOUBLE_EQ(mainValue(2, "ptsnemx"), 0.43);
  EXPECT_NEAR(dwu(2, "pt"), 0.40, 1e-9);
  EXPECT_NEAR(dwu(2, "ptsne110mn"), 0.375, 1e-9);
  EXPECT_NEAR(dwu(2, "ptsne110"), 0.40, 1e-9);
  EXPECT_NEAR(dwu(2, "ptsne110mx"), 0.425, 1e-9);
  EXPECT_NEAR(dwu(2, "pt110n"), 20.40, 1e-9);  // w with the transformer's loss
  EXPECT_NEAR(dwu(2, "pt220nmn"), 20, 1e-9);
  EXPECT_NEAR(dwu(2, "pt110nmn"), 30.40, 1e-9);
  EXPECT_NEAR(ptsne().number(rec, "dw"), 0.4048, 1e-4);

  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  // The archive's sr carries the row's loss with four decimals, while u110 has the two-decimal
  // figure of dw_u. For the same reason sn is 20 + 0.4048, and the level consumption above is
  // 20.40.
  EXPECT_NEAR(sum.number(0, "sr"), 0.4048, 1e-4);  // inside mn 0.38 .. mx 0.43
  EXPECT_NEAR(sum.number(0, "sn"), 20.4048, 1e-4);
  EXPECT_NEAR(sum.number(0, "u110"), 0.40, 1e-9);

  const SummationFigures f = sumFigures(s);
  EXPECT_NEAR(f.block("ptsne").total.sr, 0.4048, 1e-4);
  EXPECT_DOUBLE_EQ(f.block("ptsne").total.mn, 0.38);
}

TEST_F(PtsneTest, OnlyVNRowsLeaveTheBlockBoundsAndLevelsAtZero) {
  tsn("ПС 1", "ВН", 20);
  tsn("ПС 2", "ВН", 10, 0.5, 0.6, "35", "ТМ-63/10");
  activateBlock(s, def);
  // Results are put in before the run, so the zeros checked below have to be written by the
  // calculation. A run that merely skipped the empty НН group would leave old values in main and
  // dw_u.
  presetResults("ptsne");
  period(6, 2015);
  ASSERT_EQ(compute(), CalcOutcome::Done);
  EXPECT_EQ(mainValue(2, "ptsnemn"), 0);
  EXPECT_EQ(mainValue(2, "ptsnemx"), 0);
  for (const char* code : {"6", "35", "110", "220", "500"})
    for (const char* suffix : {"mn", "", "mx"})
      EXPECT_EQ(dwu(2, std::string("ptsne") + code + suffix), 0) << code << suffix;
  // With no НН rows there is no loss to add to the readings, so the total is just 20 + 10. The ВН
  // group still gets its own loss, because the first transformer loses 0.40 whichever side its
  // meter is on.
  EXPECT_NEAR(dwu(2, "pt110nmn"), 30, 1e-9);  // the meter total
  EXPECT_NEAR(dwu(2, "pt35nmn"), 0.64, 1e-9);  // ВН group: 0.40 + 0.24
}

TEST_F(PtsneTest, RowsTheCalculationStopsAt) {
  const std::string check = "Проверьте исходные данные в          2 строке";
  // Each case spoils one property of the second row and leaves the others valid, so the message
  // can only come from that property. The runs of spaces before the row number belong to the
  // expected text.
  const struct {
    const char* what;
    double priz;
    const char* tip;
    double w, tg, kz, otkl;
    std::string message;
  } cases[] = {
      {"no group", 0, "ТМ-100/10", 1, 0.5, 0.6, 0, "Задайте Uном и тип тр-ра в         2 строке"},
      {"no type", 2, "", 1, 0.5, 0.6, 0, "Задайте Uном и тип тр-ра в         2 строке"},
      {"a type only in group 2", 1, "ТМ-100/10", 1, 0.5, 0.6, 0,
       "Тип тр-ра ТМ-100/10 отсутствует в справочнике трансформаторов (6кВ)\n\r в         2 строке"},
      {"negative consumption", 2, "ТМ-100/10", -1, 0.5, 0.6, 0, check},
      {"negative tan φ", 2, "ТМ-100/10", 1, -0.5, 0.6, 0, check},
      {"negative outage days", 2, "ТМ-100/10", 1, 0.5, 0.6, -1, check},
      {"no fill factor", 2, "ТМ-100/10", 1, 0.5, 0, 0, check},
      {"fill factor above 1", 2, "ТМ-100/10", 1, 0.5, 1.2, 0, check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearRows();
    // A good row goes first, for two reasons: the number 2 in the messages is then checked against
    // a real position, and the first row's loss shows that rows are calculated and stored one
    // after another up to the one that stops the run.
    const std::size_t first = tsn("ПС 1", "НН", 20);
    tsn("ПС 2", "НН", c.w, c.tg, c.kz, "110", c.tip, c.otkl, c.priz);
    activateBlock(s, def);
    ASSERT_NO_FATAL_FAILURE(expectTheFullCalculationToStopWith(c.message));
    EXPECT_NEAR(ptsne().number(first, "dw"), 0.4048, 1e-4);  // the row before keeps its result
  }
}

TEST_F(PtsneTest, FieldChecksOfTheGrid) {
  const std::size_t rec = tsn("ПС 1", "НН", 20);
  activateBlock(s, def);
  BlockTableModel model(s, def);
  model.reload();
  const int row = model.rowOf(rec);
  // The edit goes through the model with displayed text, as typing in the grid does. Calls are
  // cleared first, so told() returns the message of the latest edit or an empty string, never one
  // left from an earlier edit.
  const auto edit = [&](int col, const char* text) {
    ui.calls.clear();
    return model.setData(model.index(row, col), QString::fromUtf8(text), Qt::EditRole);
  };
  const auto told = [&] { return ui.calls.empty() ? std::string() : ui.calls.back().text; };

  EXPECT_FALSE(edit(6, "0"));
  EXPECT_EQ(told(), "Значение Кз не должно быть нулевым");
  EXPECT_FALSE(edit(6, "1.2"));
  EXPECT_EQ(told(), "Значение Кз не должно быть больше 1");
  EXPECT_DOUBLE_EQ(ptsne().number(rec, "kz"), 0.6);
  EXPECT_TRUE(edit(6, "1"));

  const std::string outage = "Число отключенных дней может быть равно расчетному периоду только при нулевой энергии";
  EXPECT_FALSE(edit(9, "31"));
  EXPECT_EQ(told(), outage);
  EXPECT_FALSE(edit(9, "30"));  // the whole period while W is not 0
  EXPECT_EQ(told(), outage);
  EXPECT_EQ(ptsne().number(rec, "otkl"), 0);
  // The order of these three edits matters. 29 days are accepted while W is still 20, then W
  // becomes 0, and only then are 30 days accepted. The same 30 was refused above, when there was
  // consumption.
  EXPECT_TRUE(edit(9, "29"));
  EXPECT_TRUE(edit(7, "0"));
  EXPECT_TRUE(edit(9, "30"));  // with no consumption it may
  EXPECT_EQ(ptsne().number(rec, "otkl"), 30);

  // A new group empties the type; the list then offers the group's types.
  EXPECT_TRUE(edit(2, "35 кВ"));
  // The grid takes the group as text, but the table holds its number, here 4 for the 35 kV group.
  // The type has to be emptied along with the change, since ТМ-100/10 belongs to another group and
  // the calculation would not find it there.
  EXPECT_EQ(ptsne().number(rec, "priz"), 4);
  EXPECT_EQ(ptsne().text(rec, "tip"), "");
  const std::vector<std::string> types = def.columns[3].rowItems(s, rec);
  // An empty list would let the loop below pass without checking a single type.
  ASSERT_FALSE(types.empty());
  for (const std::string& t : types) EXPECT_NE(t.find("/35"), std::string::npos) << t;
}

TEST_F(PtsneTest, ArchiveCarriesTheNNTotalsAndTheAuxiliariesFields) {
  twoRows();
  ASSERT_EQ(compute(), CalcOutcome::Done);
  ASSERT_EQ(writeArchive(s, def), ArchiveOutcome::Written);
  store::Table& sum = table("arx_sum");
  ASSERT_EQ(sum.count(), 1u);
  EXPECT_EQ(sum.number(0, "nomz"), 8);
  // The second row's loss of 0.2412 is left out because its meter is on the ВН side. Its figures
  // still reach the archive through the fields pt35nmn and pt35n.
  EXPECT_NEAR(sum.number(0, "sr"), 0.4048, 1e-4);  // Σ dw of the НН rows
  EXPECT_NEAR(sum.number(0, "sn"), 20.4048, 1e-4);
  EXPECT_DOUBLE_EQ(sum.number(0, "mn"), 0.38);
  EXPECT_NEAR(sum.number(0, "u110"), 0.40, 1e-9);
  EXPECT_NEAR(sum.number(0, "pt110nmn"), 30.4, 1e-9);
  EXPECT_NEAR(sum.number(0, "pt35nmn"), 0.24, 1e-9);
  EXPECT_NEAR(sum.number(0, "pt35n"), 10, 1e-9);
  store::Table& arx = table("arx_ptsne");
  const auto archived = arx.select(enterpriseRows(2));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(arx.text(archived[1], "names"), "ПС Озерная");
  EXPECT_EQ(arx.text(archived[1], "st"), "ВН");
  EXPECT_EQ(arx.text(archived[1], "tip"), "ТМ-63/10");
  EXPECT_EQ(arx.number(archived[1], "w"), 10);

  // The period moves to July before June is loaded, so the rows read back are June's input brought
  // into another month. The single answer confirms the load.
  period(7, 2015);
  ui.answers = {Answer::Ok};
  ASSERT_EQ(loadFromArchive(s, def, 6, 2015), LoadOutcome::Loaded);
  const auto back = rowsOf("ptsne", 2);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(ptsne().text(back[1], "name"), "ПС Озерная");
  EXPECT_EQ(ptsne().text(back[1], "st"), "ВН");
  EXPECT_EQ(ptsne().number(back[1], "kz"), 0.6);
  // Only the input comes back. The loss is 0 until the block is calculated again for the new
  // period.
  EXPECT_EQ(ptsne().number(back[1], "dw"), 0);
}

TEST_F(PtsneTest, ReportAndSheetOne) {
  twoRows();
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].name, "rep_ptsne");
  const std::vector<std::string> rows = test::htmlTableRows(ui.reports[0].html);
  ASSERT_GE(rows.size(), 9u);
  // The report uses a decimal comma and shows the loss with two decimals, although the table holds
  // 0.4048. The totals below follow the same rule, so 0.6131 and 0.6669 appear as 0,61 and 0,67.
  EXPECT_EQ(rows[4], "1|ПС Лесная|ТМ-100/10|10|НН|0,500|0,600|20,00|0,0|110|0,38|0,40|0,43");
  EXPECT_EQ(rows[6], "Все ТСН|30,40||0,61|0,64|0,67");
  EXPECT_EQ(rows[8], "по ТСН со счетчиками на НН (ТСН-НН), потери в сети|20,40||0,38|0,40|0,43");

  EXPECT_EQ(s.state().chk12, 1);
  const auto book = dir / "Velt-sostav_6.2015.xls";
  const test::XlsCells c = test::readWorkbook(book);
  const auto v = [&](int row, int col) { return test::xlsValue(c, 1, row, col); };
  // Columns 8, 9 and 10 hold the reading, the consumption on the high side and that on the low
  // side. A НН meter reads 20, so the high side is 20 + 0.40 and the low side 20. A ВН meter reads
  // 10, so the high side is 10 and the low side 10 − 0.24 = 9.76. The loss in column 14 has three
  // decimals.
  test::expectSheetRows(
      c, 1, 6,
      {{"number 1", "text ' ПС Лесная'", "text 'ТМ-100/10'", "number 10", "text 'НН'", "number 0.5",
        "number 0.6", "number 20", "number 20.4", "number 20", "text '110 кВ'", "number 0",
        "number 0.38", "number 0.405", "number 0.43"},
       {"number 2", "text ' ПС Озерная'", "text 'ТМ-63/10'", "number 10", "text 'ВН'", "number 0.5",
        "number 0.6", "number 10", "number 10", "number 9.76", "text '35 кВ'", "number 0",
        "number 0.23", "number 0.241", "number 0.25"}});
  // L + 1 .. L + 9 with L = 7.
  EXPECT_EQ(v(8, 1), "text 'Показания счетчиков с/нужд и расчетные потери в ТСН'");
  EXPECT_EQ(test::xlsBold(c, 1, 8, 1), "1");
  EXPECT_EQ(v(8, 8), "number 30");    // c − rounded sНН
  EXPECT_EQ(v(8, 9), "number 30.4");  // c
  // The low side of both rows: 20 + 9.76. Together with the total loss of 0.64 it gives the 30.4
  // of the column before.
  EXPECT_EQ(v(8, 10), "number 29.76");
  EXPECT_EQ(v(8, 14), "number 0.64");
  EXPECT_EQ(v(9, 1), "text 'в том числе: по ТСН со счетчиками на ВН(ТСН-ВН)'");
  EXPECT_EQ(v(9, 8), "number 10");
  EXPECT_EQ(v(9, 10), "number 9.76");
  EXPECT_EQ(v(9, 14), "number 0.24");
  EXPECT_EQ(v(10, 9), "number 20.4");
  EXPECT_EQ(v(10, 8), "number 20");
  EXPECT_EQ(v(10, 14), "number 0.4");
  EXPECT_EQ(v(11, 1), "text 'Расход на с/нужды(с учетом потерь в ТСН-НН),в т.ч.:'");
  EXPECT_EQ(v(11, 9), "number 30.4");
  EXPECT_EQ(v(12, 6), "text '6-20 кВ'");
  EXPECT_EQ(v(13, 6), "text '35 кВ'");
  // The level lines give the consumption on the high side: the ВН row brings its reading of 10 to
  // 35 kV, and the НН row brings 20.4, its loss included, to 110 kV.
  EXPECT_EQ(v(13, 9), "number 10");
  EXPECT_EQ(v(14, 6), "text '110 кВ'");
  EXPECT_EQ(v(14, 9), "number 20.4");
  EXPECT_EQ(v(14, 14), "number 0.4");
  EXPECT_EQ(v(16, 6), "text '500-750 кВ'");
}

TEST_F(PtsneTest, ARowsFigureOnSheetOneIsRoundedOnceFromTheComputedLoss) {
  // 38.415 thousand kWh through a ТМ-100/10 in June: dw = 0.8544728, stored 0.8545.
  const std::size_t rec = tsn("ПС 1", "НН", 38.415);
  activateBlock(s, def);
  ASSERT_EQ(compute(true, standardFinish()), CalcOutcome::Done);
  EXPECT_DOUBLE_EQ(ptsne().number(rec, "dw"), 0.8545);
  const test::XlsCells c = test::readWorkbook(dir / "Velt-sostav_6.2015.xls");
  // Rounding the computed 0.8544728 to three decimals gives 0.854. Rounding the stored 0.8545 a
  // second time would give 0.855, so the sheet must not take its figure from the table.
  EXPECT_EQ(test::xlsValue(c, 1, 6, 14), "number 0.854");
  EXPECT_EQ(test::xlsValue(c, 1, 6, 9), "number 39.27");  // w + dw
  // With a single row the line for all rows moves up to row 7, directly under the data that starts
  // in row 6.
  EXPECT_EQ(test::xlsValue(c, 1, 7, 14), "number 0.85");  // all rows, with 2 decimals
}

// ---- the W exchange

TEST_F(PtsneTest, TheWExchangeNeedsTheFile) {
  // A fresh folder has one, with the four headings and no line: reading it changes nothing.
  ASSERT_TRUE(fs::exists(dir / "enersne.xls"));
  EXPECT_TRUE(xls::readWorksheet(dir / "enersne.xls", table("ptsne")).empty());
  // Deleted by the user: asked for again.
  fs::remove(dir / "enersne.xls");
  twoRows();
  EXPECT_EQ(exportW(s), WExchange::NoFile);
  EXPECT_EQ(importW(s), WExchange::NoFile);
  ASSERT_EQ(ui.calls.size(), 2u);
  for (const auto& call : ui.calls) {
    EXPECT_EQ(call.text, "Необходимо сначала создать файл enersne.xls !");
    EXPECT_EQ(call.title, "Предупреждение");
    EXPECT_EQ(call.icon, Icon::Stop);
  }
  // Neither direction may create the missing file; the user has to do that.
  EXPECT_FALSE(fs::exists(dir / "enersne.xls"));
}

TEST_F(PtsneTest, WWrittenToEnersneAndReadBack) {
  twoRows();
  // The export requires only that the file exists, not that it is a workbook. The placeholder text
  // also lets the check after Cancel compare the content exactly.
  test::writeFile(dir / "enersne.xls", "placeholder");
  ui.answers = {Answer::Cancel};
  EXPECT_EQ(exportW(s), WExchange::Cancelled);
  EXPECT_EQ(test::readFile(dir / "enersne.xls"), "placeholder");
  ui.calls.clear();
  ui.answers = {Answer::Ok};
  ASSERT_EQ(exportW(s), WExchange::Done);
  EXPECT_EQ(ui.calls[0].text, "Заменить информацию в файле enersne.xls?");
  EXPECT_EQ(ui.calls[0].def, Answer::Cancel);
  EXPECT_EQ(ui.notices(), std::vector<std::string>{"Вывод информации закончен "});

  // Read by an independent reader: the columns npp, nom, name, w and the enterprise's rows.
  const std::vector<std::string> dump = test::xlrdDump(dir / "enersne.xls");
  // Rows and columns are counted from 1 here and row 1 holds the headings, so the first
  // transformer is in row 2.
  const auto cell = [&](int row, int col) {
    const std::string c = test::xlrdCell(dump, 1, row, col);
    return c.substr(0, c.find(" | "));  // the value without its format
  };
  EXPECT_EQ(cell(1, 1), "text 'npp'");
  EXPECT_EQ(cell(1, 2), "text 'nom'");
  EXPECT_EQ(cell(1, 3), "text 'name'");
  EXPECT_EQ(cell(1, 4), "text 'w'");
  EXPECT_EQ(cell(2, 1), "number 1");
  EXPECT_EQ(cell(2, 3), "text 'ПС Лесная'");
  EXPECT_EQ(cell(3, 4), "number 10");
  EXPECT_EQ(cell(4, 1), "");  // the other enterprise's row is not there
  // Our own reader sees the same lines.
  const auto lines = xls::readWorksheet(dir / "enersne.xls");
  ASSERT_EQ(lines.size(), 2u);
  // The reader takes the headings off and counts from 0, so lines[1] is the second transformer,
  // the one in row 3 of the sheet. std::get throws if W was written as text instead of a number.
  EXPECT_EQ(std::get<double>(lines[1].at("w")), 10);

  // Changed in the file, read back: only w changes.
  const auto rows = rowsOf("ptsne", 2);
  // Both values are overwritten with ones that are not in the file, so the 20 and 10 expected
  // afterwards can only have come from it.
  ptsne().set(rows[0], "w", 1.0);
  ptsne().set(rows[1], "w", 2.0);
  ui.calls.clear();
  ui.answers = {Answer::Ok};
  std::size_t changed = 0;
  ASSERT_EQ(importW(s, &changed), WExchange::Done);
  EXPECT_EQ(changed, 2u);
  EXPECT_EQ(ui.calls[0].text, "Заменить информацию на данные из формата EXEL?");
  EXPECT_EQ(ui.notices(), std::vector<std::string>{"Ввод информации закончен "});
  EXPECT_EQ(ptsne().number(rows[0], "w"), 20);
  EXPECT_EQ(ptsne().number(rows[1], "w"), 10);
}

TEST_F(PtsneTest, WReadFromAWorksheetWrittenByXlwt) {
  // Lines (npp "1", nom 2, 120.5), ("2", 2, 0.25) and ("3", 1, 7): the third is of another
  // enterprise and matches no row; a fourth row of the enterprise is in no line.
  twoRows();
  // This row is the enterprise's third, and the file has a line numbered 3 that belongs to
  // enterprise 1. Matching on npp alone would put 7 here; matching on npp and nom together leaves
  // the 5.
  const std::size_t extra = tsn("ПС 3", "НН", 5);
  activateBlock(s, def);
  test::makeWithXlwt("make-worksheet", dir / "enersne.xls");
  const auto before = test::imageOf(ptsne());
  ui.answers = {Answer::Cancel};
  EXPECT_EQ(importW(s), WExchange::Cancelled);
  EXPECT_EQ(test::imageOf(ptsne()), before);
  ui.answers = {Answer::Ok};
  std::size_t changed = 0;
  ASSERT_EQ(importW(s, &changed), WExchange::Done);
  EXPECT_EQ(changed, 2u);
  const auto rows = rowsOf("ptsne", 2);
  // The file gives npp as text, yet the line still finds the row whose number is numeric.
  EXPECT_EQ(ptsne().number(rows[0], "w"), 120.5);
  EXPECT_EQ(ptsne().number(rows[1], "w"), 0.25);
  EXPECT_EQ(ptsne().number(extra, "w"), 5);
  EXPECT_EQ(ptsne().text(rows[0], "name"), "ПС Лесная");  // names stay as they are
  EXPECT_EQ(ptsne().number(rowsOf("ptsne", 1)[0], "w"), 99);
}

TEST_F(PtsneTest, WIsReadByPositionWhateverTheHeadingsSay) {
  // Columns A to D are npp, nom, name and w; a first line of texts is headings, a first line
  // of numbers is a line of data; an empty W sets nothing.
  const struct {
    const char* what;
    const char* make;
    double w1, w2;  // of the enterprise's rows 1 and 2 afterwards (20 and 10 before)
    std::size_t changed;
  } cases[] = {
      {"Russian headings, the second W empty", "make-enersne-ru", 120.5, 10, 1},
      {"no headings, a W typed as text", "make-enersne-bare", 33, 44.5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is emptied for each case, otherwise twoRows would add to the rows of the case
    // before and its changed values would still be there.
    ptsne().zap();
    twoRows();
    test::makeWithXlwt(c.make, dir / "enersne.xls");
    ui.answers = {Answer::Ok};
    std::size_t changed = 0;
    ASSERT_EQ(importW(s, &changed), WExchange::Done);
    // A line with an empty W is not counted as changed, so the first case reports 1 although both
    // rows of the enterprise have a line.
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(s.errors().failures(), 0);
    const auto rows = rowsOf("ptsne", 2);
    EXPECT_EQ(ptsne().number(rows[0], "w"), c.w1);
    EXPECT_EQ(ptsne().number(rows[1], "w"), c.w2);
    EXPECT_EQ(ptsne().number(rowsOf("ptsne", 1)[0], "w"), 99);
  }
}

TEST_F(PtsneTest, DeletingAllRowsAsksFirst) {
  twoRows();
  // The answers are used in order: the first call is cancelled and must leave the rows, the second
  // is confirmed.
  ui.answers = {Answer::Cancel, Answer::Ok};
  EXPECT_FALSE(deleteAllRows(s, def));
  EXPECT_EQ(rowsOf("ptsne", 2).size(), 2u);
  EXPECT_TRUE(deleteAllRows(s, def));
  EXPECT_TRUE(rowsOf("ptsne", 2).empty());
  // Deleting all rows means those of the current enterprise; the row of enterprise 1 has to
  // survive.
  EXPECT_EQ(rowsOf("ptsne", 1).size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "Удалить все записи ?");
}

// ---- import of rows typed on another computer

class PtsneImportTest : public PtsneTest {
 protected:
  // A ptsne table of another computer in `folder`, with rows of enterprises 1 and 2.
  fs::path otherTable(const std::string& folder, const std::string& file,
                      std::vector<store::Field> fields = {}) {
    const fs::path d = dir / folder;
    fs::create_directories(d);
    if (fields.empty()) fields = store::findLayout("ptsne")->fields;
    store::Table t = store::Table::create(d / pathFromUtf8(file), fields);
    const auto add = [&](double nom, const std::string& name, double w) {
      // Each row carries npp 7, a number that fits no position, so the numbers checked after an
      // import must have been assigned by the import itself.
      std::vector<std::pair<int, store::Value>> v{{t.fieldIndex("nom"), nom},
                                                  {t.fieldIndex("name"), name},
                                                  {t.fieldIndex("w"), w},
                                                  {t.fieldIndex("npp"), 7.0}};
      // A caller may pass a layout without the type column, so its value is added only where the
      // field exists.
      if (t.hasField("tip")) v.push_back({t.fieldIndex("tip"), std::string("ТМ-100/10")});
      t.append(v);
    };
    add(1, "Чужая", 1);
    add(2, "Привезенная 1", 2);
    add(2, "Привезенная 2", 3);
    // This row has the right enterprise number but is marked as deleted. An import that ignored
    // the mark would bring three rows instead of two.
    t.markDeleted(t.append({{t.fieldIndex("nom"), 2.0}, {t.fieldIndex("name"), std::string("Удаленная")}}));
    return d / pathFromUtf8(file);
  }
};

TEST_F(PtsneImportTest, TheEnterprisesRowsAreAppendedAndNumberedAfterTheOthers) {
  twoRows();
  const fs::path file = otherTable("other", "PTSNE.DBF");  // capital letters are accepted
  ui.files = {file.string()};
  ASSERT_EQ(importRowsAsked(s, def, "ptsne.dbf", ptsneImportFields()), ImportOutcome::Imported);
  EXPECT_EQ(ui.fileDialogs, std::vector<std::string>{"dbf|Имя файла:|Oткрыть"});
  const auto rows = rowsOf("ptsne", 2);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(ptsne().text(rows[2], "name"), "Привезенная 1");
  // Numbering continues after the enterprise's own two rows. The row of enterprise 1 in the same
  // table does not count, otherwise this would be 4.
  EXPECT_EQ(ptsne().number(rows[2], "npp"), 3);
  EXPECT_EQ(ptsne().text(rows[3], "name"), "Привезенная 2");
  EXPECT_EQ(ptsne().number(rows[3], "npp"), 4);
  EXPECT_EQ(ptsne().number(rows[3], "w"), 3);
  EXPECT_EQ(rowsOf("ptsne", 1).size(), 1u);  // the other enterprise's row stayed behind
  EXPECT_TRUE(ui.calls.empty());

  // The same file again: appended again.
  std::size_t n = 0;
  // Imported rows are not compared with those already present, so a second import gives 4 + 2 = 6
  // rows. The dialog is left out by passing the path directly.
  ASSERT_EQ(importRows(s, def, file, "ptsne.dbf", ptsneImportFields(), &n), ImportOutcome::Imported);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(rowsOf("ptsne", 2).size(), 6u);
}

#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST_F(PtsneImportTest, AFileOnAReadOnlyMediumImports) {
  // A stick or disc: the file and its folder refuse writing. As root a read-only bind mount
  // shows it; the file layer refusing every write open there shows it anywhere.
  const fs::path file = otherTable("stick", "ptsne.dbf");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path mounted = dir / "medium";
  fs::create_directories(mounted);
  // Root is not held back by permission bits, so the modes set above prove nothing for it. The
  // bind mount does refuse writes, but it needs root and may fail even then; in that case the test
  // goes on with the original path.
  const bool bound = ::geteuid() == 0 &&
                     velt::test::run("mount --bind -o ro '" + file.parent_path().string() + "' '" + mounted.string() +
                                     "'").exitCode == 0;
  const fs::path chosen = bound ? mounted / "ptsne.dbf" : file;
  // From here on, opening for writing and locking fail as read-only for files under the chosen
  // folder, so the import has to get by with reading alone. The working table lies outside that
  // folder and can still be written.
  store::io::FaultInjection::arm({1, store::io::opMask({store::io::Op::OpenWrite, store::io::Op::Lock}),
                                  store::io::Fault::ReadOnly, true, chosen.parent_path()});
  std::size_t n = 0;
  const ImportOutcome outcome = importRows(s, def, chosen, "ptsne.dbf", ptsneImportFields(), &n);
  // The outcome is kept in a variable, and the fault, the mount and the permissions are undone
  // before the first check. The test folder could otherwise not be cleaned up, and the armed fault
  // would outlive the test.
  store::io::FaultInjection::disarm();
  if (bound) velt::test::run("umount '" + mounted.string() + "'");
  fs::permissions(file.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(outcome, ImportOutcome::Imported) << (ui.calls.empty() ? "" : ui.calls[0].text);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(rowsOf("ptsne", 2).size(), 2u);
}
#endif

TEST_F(PtsneImportTest, AnOlderLayoutBringsTheFieldsItHas) {
  std::vector<store::Field> old;
  // The reduced layout is derived from the current one, so the remaining fields keep their present
  // types and widths and only the absence of columns is tested.
  for (const store::Field& f : store::findLayout("ptsne")->fields)
    if (f.name != "st" && f.name != "otkl" && f.name != "unom2" && f.name != "nmec" && f.name != "ngod")
      old.push_back(f);
  const fs::path file = otherTable("old", "ptsne.dbf", old);
  std::size_t n = 0;
  ASSERT_EQ(importRows(s, def, file, "ptsne.dbf", ptsneImportFields(), &n), ImportOutcome::Imported);
  EXPECT_EQ(n, 2u);
  const auto rows = rowsOf("ptsne", 2);
  // A side missing from the file stays empty, which the sums treat as НН.
  EXPECT_EQ(ptsne().text(rows[0], "st"), "");
  EXPECT_EQ(ptsne().text(rows[0], "tip"), "ТМ-100/10");
}

TEST_F(PtsneImportTest, AFileWithFewFieldsBringsThemAndTheOthersStayEmpty) {
  std::vector<store::Field> few;
  for (const store::Field& f : store::findLayout("ptsne")->fields)
    if (f.name == "nom" || f.name == "npp" || f.name == "name" || f.name == "priz" || f.name == "tip" || f.name == "w")
      few.push_back(f);
  const fs::path file = otherTable("few", "ptsne.dbf", few);
  std::size_t n = 0;
  ASSERT_EQ(importRows(s, def, file, "ptsne.dbf", ptsneImportFields(), &n), ImportOutcome::Imported);
  EXPECT_EQ(n, 2u);
  const auto rows = rowsOf("ptsne", 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ptsne().text(rows[1], "name"), "Привезенная 2");
  EXPECT_EQ(ptsne().number(rows[1], "w"), 3);
  EXPECT_EQ(ptsne().number(rows[1], "npp"), 2);
  // What a new record holds: numbers 0, texts blank.
  EXPECT_EQ(ptsne().number(rows[1], "tg"), 0);
  EXPECT_EQ(ptsne().number(rows[1], "kz"), 0);
  EXPECT_EQ(ptsne().text(rows[1], "st"), "");
  EXPECT_EQ(ptsne().text(rows[1], "unom2"), "");
}

TEST_F(PtsneImportTest, RowsBeyondTheRowLimitAreRefusedBeforeAnyIsAppended) {
  // npp N 3 numbers 999 rows of one enterprise; the file brings two of enterprise 2.
  const fs::path file = otherTable("other", "ptsne.dbf");
  // 997 own rows plus the file's two make exactly 999, so the first import still fits. The second
  // would make 1001 and has to be refused as a whole.
  for (int i = 0; i < 997; ++i) tsn("ПС", "НН", 1);
  std::size_t n = 0;
  ASSERT_EQ(importRows(s, def, file, "ptsne.dbf", ptsneImportFields(), &n), ImportOutcome::Imported);
  EXPECT_EQ(rowsOf("ptsne", 2).size(), 999u);

  const auto before = test::imageOf(ptsne());
  ui.calls.clear();
  EXPECT_EQ(importRows(s, def, file, "ptsne.dbf", ptsneImportFields(), &n), ImportOutcome::Refused);
  // n held 2 from the first import, so 0 here shows that a refused import resets the count.
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, "В блоке может быть не более 999 строк одного ПЭС. Строки из файла ptsne.dbf не добавлены.");
  EXPECT_EQ(ui.calls[0].title, "ВЕЛТ-ст");
  EXPECT_EQ(test::imageOf(ptsne()), before);
  // Reaching the row limit is told to the user but does not count as a program error.
  EXPECT_EQ(s.errors().failures(), 0);
}

TEST_F(PtsneImportTest, RefusedFilesChangeNothing) {
  twoRows();
  const fs::path good = otherTable("other", "ptsne.dbf");
  fs::create_directories(dir / "bad");
  test::writeFile(dir / "bad" / "ptsne.dbf", "not a table at all");
  const fs::path noNom = dir / "catalogue" / "ptsne.dbf";  // a table without nom
  fs::create_directories(noNom.parent_path());
  // The file has the right name and is a readable table, so only the check for the enterprise
  // number can refuse it. Closing it releases the file before the import opens it.
  store::Table::create(noNom, store::findLayout("kat_tran")->fields).close();
  // The content is a proper ptsne table, which leaves the name as the only reason to refuse it.
  const fs::path wrongName = otherTable("named", "pbc.dbf");

  const struct {
    const char* what;
    fs::path file;
    std::string message;  // its beginning
  } cases[] = {
      {"missing", dir / "nowhere" / "ptsne.dbf", "Такой файл не существует"},
      {"another name", wrongName, "Имя файла должно быть ptsne.dbf"},
      {"the working folder's own table", dir / "ptsne.dbf", "Выбран файл "},
      {"not a table", dir / "bad" / "ptsne.dbf", "Файл "},
      {"no enterprise number", noNom, "Файл " + noNom.string() + " не является таблицей ptsne: в нем нет поля nom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = test::imageOf(ptsne());
    ui.calls.clear();
    EXPECT_EQ(importRows(s, def, c.file, "ptsne.dbf", ptsneImportFields()), ImportOutcome::Refused);
    ASSERT_EQ(ui.calls.size(), 1u);
    // rfind with position 0 tests whether the text begins with the expected message, so the cases
    // can leave out the part that depends on the path or the cause.
    EXPECT_EQ(ui.calls[0].text.rfind(c.message, 0), 0u) << ui.calls[0].text;
    EXPECT_EQ(ui.calls[0].title, "Ошибка");
    EXPECT_EQ(ui.calls[0].icon, Icon::Stop);
    EXPECT_EQ(test::imageOf(ptsne()), before);
  }

  // A cancelled dialog: nothing said, nothing changed.
  ui.calls.clear();
  // With no file queued the dialog returns nothing, as when the user closes it.
  ui.files.clear();
  EXPECT_EQ(importRowsAsked(s, def, "ptsne.dbf", ptsneImportFields()), ImportOutcome::Cancelled);
  EXPECT_TRUE(ui.calls.empty());
  (void)good;
}

TEST_F(PtsneImportTest, ARowThatDoesNotFitStopsTheWholeImport) {
  twoRows();
  std::vector<store::Field> wide = store::findLayout("ptsne")->fields;
  // Widening the name only in the source lets it hold a text that the working table's narrower
  // field cannot take.
  for (store::Field& f : wide)
    if (f.name == "name") f.width = 40;
  const fs::path file = dir / "wide" / "ptsne.dbf";
  fs::create_directories(file.parent_path());
  {
    // The inner block ends the table's life, so the file is complete and released before the
    // import reads it.
    store::Table t = store::Table::create(file, wide);
    t.append({{t.fieldIndex("nom"), 2.0}, {t.fieldIndex("name"), std::string("Короткая")}});
    // Thirty letters fit the source's width of 40 but not the working table. The row comes after a
    // short one that does fit, so an import that checked each row just before appending it would
    // already have added the first.
    t.append({{t.fieldIndex("nom"), 2.0}, {t.fieldIndex("name"), [] { std::string n; for (int i = 0; i < 30; ++i) n += "Ж"; return n; }()}});
  }
  const auto before = test::imageOf(ptsne());
  EXPECT_EQ(importRows(s, def, file, "ptsne.dbf", ptsneImportFields()), ImportOutcome::Refused);
  EXPECT_EQ(test::imageOf(ptsne()), before);  // not even the first row
}

}  // namespace
}  // namespace velt
