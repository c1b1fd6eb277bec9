/*
 * Works out the loss and its spread for each row of shunt reactors and describes the block to the
 * framework. makeDefinition ties calculate, sheet and archiveSums to the screen columns, archive
 * fields and reports, and pshrBlock hands out that one definition. calculate feeds the rows to a
 * BlockCalculation and keeps its own totals in the session state. The sheet reads its figures back
 * from the rows and from that state, so it presumes a calculation has been made.
 */
#include "blocks/substation/pshr.h"

#include <cmath>
#include <utility>

#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

// kW of losses per MVA of rated power, by nominal voltage, in the order they are matched.
const std::pair<std::string_view, double> kSpecificLoss[] = {
    {"6-10(1ф)", 18}, {"6-10(3ф)", 10.5}, {"35", 6},  {"110", 5.4}, {"220", 4.7},
    {"330", 4},       {"500", 3.4},       {"750", 3.2}, {"1150", 3},
};

CalcOutcome calculate(BlockContext& ctx) {
  const CurrentPeriod period = currentPeriod(ctx.session);
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("pshr"));
  RunState& state = ctx.session.state();
  // References, so the loop adds straight into the session's values. Both are zeroed first because
  // the state outlives one run, and a second calculation would otherwise add to the first.
  double& snr = state.block_values["snr"];
  double& k4 = state.block_values["k4"];
  snr = 0;
  k4 = 0;

  const store::Table& pshr = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    // Counted from 1 for the message about a refused row; it is the place among the chosen rows,
    // not the row's npp.
    ++position;
    const std::string unom = trimmedText(pshr.text(rec, "unom"));
    const double sn = pshr.number(rec, "sn");
    const double nr = pshr.number(rec, "nr");
    const double tr = pshr.number(rec, "tr");
    // A negative power, count or time would give a negative loss or no spread at all.
    if (unom.empty() || sn <= 0 || nr <= 0 || tr < 0) return stopCalculation(ctx, rowCheckMessage(position));
    if (exceedsPeriod(tr, period.tper))
      return stopCalculation(ctx, operatingTimeMessage(pshr.number(rec, "npp"), pshr.text(rec, "names")));

    // kW/MVA times MVA times hours gives kWh, and 0.001 turns it into thousand kWh: 100 MVA at 110
    // kV over 700 h give 5.4 · 100 · 700 · 0.001 = 378. sn is already the total power of the row,
    // so nr does not multiply the loss; it only narrows the spread, to 6 / 2 = 3 for four groups.
    const double dw = pshrSpecificLoss(unom) * sn * tr * 0.001;
    // More groups make the total rated power better known: the spread falls with √nr.
    calc.addRow(rec, dw, 6 / std::sqrt(nr));
    state.ssn += sn;
    snr += nr;
    // Counts rows, not groups, and goes by the reporting voltage unom2 rather than the nominal
    // one: a 500 kV row with nr = 3 adds 1.
    if (levelOf(pshr.text(rec, "unom2")) == L500) k4 += 1;
  }
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& pshr = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 10;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, pshr.number(rec, "npp")},
                       {2, sheetName(pshr.text(rec, "names"))},
                       {3, pshr.number(rec, "nr")},
                       {4, pshr.number(rec, "sn")},
                       {5, trimmedText(pshr.text(rec, "unom"))},
                       {6, pshr.number(rec, "tr")},
                       {7, reportingVoltage(pshr.text(rec, "unom2"))},
                       {8, pshr.number(rec, "dwmn")},
                       {9, computedLoss(ctx.session.state(), pshr, rec)},
                       {10, pshr.number(rec, "dwmx")}});
  s.separatorsLeft = {2, 8};
  s.heavyOutline = false;  // the sheet has only its two column separators
  s.frameTotalLine = false;  // only the row lines are framed
  // These are the cells 8, 9 and 10 filled above; moving a loss cell means changing this list too.
  s.lossColumns = {8, 9, 10};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

// With no rows the power and the count are still set, to 0. Their names are those listed in
// tmpExtras.
ArchiveSums archiveSums(const store::Table& pshr, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double sn = 0;
  double kol = 0;
  for (std::size_t rec : rows) {
    sums.sr += pshr.number(rec, "dw");
    sn += pshr.number(rec, "sn");
    kol += pshr.number(rec, "nr");
  }
  sums.sn = sn;
  sums.kol = kol;
  return sums;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 6;
  d.name = "pshr";
  d.archiveTable = "arx_pshr";
  d.screen = "f_pshr";
  d.heading = "Потери электроэнергии в шунтирующих реакторах";
  d.columns = {
      {"№п/п", "npp", Control::Text, {}, 0},
      {"Подстанция", "names", Control::Text, {}, 0},
      {"Число 3-ф групп", "nr", Control::Text, {}, 0},
      {"Сумм.мощн.,МВА", "sn", Control::Text, {}, 0},
      {"U ном., кВ", "unom", Control::Combo,
       {"6-10(1ф)", "6-10(3ф)", "35", "110", "220", "330", "500"}, 0},
      {"Т раб, час", "tr", Control::Text, {}, 0},
      {"U отчет", "unom2", Control::Combo, {"6-20", "35", "110", "220", "330", "500", "750"}, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"nr", Entry::Positive, true}, {"sn", Entry::Positive, true}, {"unom", Entry::Any, true}, {"tr", Entry::NotNegative}});
  d.newRow = {{"unom2", store::Value{std::string("110")}}};
  d.toArchive =
      sameFields({"nom", "npp", "names", "sn", "nr", "tr", "unom", "unom2", "dwmn", "dw", "dwmx"});
  d.archiveSums = archiveSums;
  // The three loss fields are archived but not taken back, so loaded rows need a new calculation.
  d.fromArchive = sameFields({"nom", "npp", "names", "sn", "nr", "tr", "unom", "unom2"});
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива ";
  d.replaceButton = "Заменить";
  d.sheet = 4;
  d.workbookFlag = &RunState::chk9;
  d.sheetContent = sheet;
  d.report = "rep_pshr";
  d.reportDecimals = {{"sn", 2}, {"snr", 0}, {"k4", 0}};
  d.archiveReport = "rep1_pshr";
  d.sumReport = "reps_pshr";
  d.tmpExtras = {"sn", "kol"};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom",  "sn",   "nr",
                     "tr",  "dwmn", "dw",   "dwmx", "names", "unom2"};
  d.calculate = calculate;
  return d;
}

}  // namespace

double pshrSpecificLoss(std::string_view unom) {
  const std::string typed = trimmedText(unom);
  double dp = 0;
  // There is no break, so a later match replaces an earlier one: "11" fits "110" and "1150" and
  // gives 3, while "110" gives 5.4. An empty text fits every entry; calculate refuses it before
  // asking.
  for (const auto& [text, loss] : kSpecificLoss)
    if (text.substr(0, typed.size()) == typed) dp = loss;
  return dp;
}

const BlockDefinition& pshrBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
