/*
 * Turns the rows of one table into losses and describes the block to the framework, which reaches
 * the functions here through the pointers stored in the definition. A calculation takes the rows
 * in order and leaves at the first one it refuses; otherwise it hands each loss to the shared
 * accumulator and closes that at the end. The sheet takes the bounds from the rows and its totals
 * from the run state, so it presents results rather than working them out.
 */
#include "blocks/substation/pbc.h"

#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

const std::vector<std::string> kLevelsList{"6-20", "35", "110", "220", "330", "500", "750"};

CalcOutcome calculate(BlockContext& ctx) {
  const CurrentPeriod period = currentPeriod(ctx.session);
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("pbc"));
  RunState& state = ctx.session.state();
  // The report prints the number of rows at 500-750 kV, 0 included.
  double& k1 = state.block_values["k1"];
  // The entry belongs to the run state and outlives this call, so without the reset a second
  // calculation would add to the earlier count.
  k1 = 0;

  const store::Table& pbc = ctx.input;
  // Fields are read by position, looked up once for the whole table.
  const int snField = fieldPosition(pbc, "sn"), tField = fieldPosition(pbc, "t"),
            tipField = fieldPosition(pbc, "tip"), unom2Field = fieldPosition(pbc, "unom2");
  // Counts from 1 over the rows handled, independently of the npp the row itself carries.
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const double sn = pbc.number(rec, snField);
    const double t = pbc.number(rec, tField);
    // A negative power or time would give a negative loss: refused as the row's input.
    if (sn <= 0 || t < 0) return stopCalculation(ctx, rowCheckMessage(position));
    if (exceedsPeriod(t, period.tper))
      return stopCalculation(ctx, operatingTimeMessage(pbc.number(rec, "npp"), pbc.text(rec, "names")));

    // A "БСК" of 10 Mvar over 720 hours gives 0.003 × 10 × 720 = 21.6 thousand kWh, a "СТК" 43.2.
    // Zero hours pass the checks and give a zero loss.
    const double dw = pbcSpecificLoss(pbc.text(rec, tipField)) * sn * t;
    const std::optional<Level> level = levelOf(pbc.text(rec, unom2Field));
    calc.addRowAt(rec, dw, 6, level);
    state.ssn += sn;
    // A voltage without a level leaves the optional empty, which compares unequal to L500, so such
    // a row is not counted.
    if (level == L500) k1 += 1;
  }
  // Reached only when no row was refused, since each refusal returns from inside the loop.
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& pbc = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 9;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, pbc.number(rec, "npp")},
                       {2, sheetName(pbc.text(rec, "names"))},
                       {3, trimmedText(pbc.text(rec, "tip"))},
                       {4, pbc.number(rec, "sn")},
                       {5, pbc.number(rec, "t")},
                       {6, reportingVoltage(pbc.text(rec, "unom2"))},
                       {7, pbc.number(rec, "dwmn")},
                       {8, computedLoss(ctx.session.state(), pbc, rec)},
                       {9, pbc.number(rec, "dwmx")}});
  s.separatorsLeft = {1, 2, 7};
  s.lossColumns = {7, 8, 9};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

ArchiveSums archiveSums(const store::Table& pbc, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double sn = 0;
  for (std::size_t rec : rows) {
    sums.sr += pbc.number(rec, "dw");
    sn += pbc.number(rec, "sn");
  }
  sums.sn = sn;
  return sums;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 2;
  d.name = "pbc";
  d.archiveTable = "arx_pbc";
  d.screen = "f_pbc";
  d.heading = "Потери электроэнергии в БСК и СТК";
  d.columns = {
      {"N п/п", "npp", Control::Text, {}, 0},
      {"      Подстанция", "names", Control::Text, {}, 0},
      {"Тип КУ", "tip", Control::Combo, {"БСК", "СТК"}, 0},
      {"Мощность КУ, Мвар", "sn", Control::Text, {}, 0},
      {"Т работы, час", "t", Control::Text, {}, 0},
      {"U отчет.", "unom2", Control::Combo, kLevelsList, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"sn", Entry::Positive, true}, {"t", Entry::NotNegative}});
  d.newRow = {{"unom2", store::Value{std::string("110")}}};
  d.toArchive = sameFields({"nom", "npp", "sn", "t", "names", "dwmn", "dw", "dwmx", "unom2", "tip"});
  d.archiveSums = archiveSums;
  // The three loss fields go to the archive but are not copied back: a restored row brings its
  // inputs alone.
  d.fromArchive = sameFields({"nom", "npp", "sn", "t", "names", "unom2", "tip"});
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива ";
  d.replaceButton = "Заменить ";
  d.sheet = 3;
  d.workbookFlag = &RunState::chk5;
  d.sheetContent = sheet;
  d.report = "rep_bc";
  d.reportDecimals = {{"sn", 2}, {"k1", 0}};
  d.archiveReport = "rep1_bc";
  d.sumReport = "reps_bc";
  d.tmpExtras = {"sn"};
  d.listingFields = {"nom", "ngod", "nmec", "npp", "t",  "tip",
                     "sn",  "dwmn", "dw",   "dwmx", "names", "unom2"};
  d.calculate = calculate;
  return d;
}

}  // namespace

double pbcSpecificLoss(std::string_view tip) { return tip == "БСК" ? 0.003 : 0.006; }

const BlockDefinition& pbcBlock() {
  // Built on the first call and kept until the program ends, so the address held by the registry
  // stays valid.
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
