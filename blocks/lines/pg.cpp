#include "blocks/lines/pg.h"

#include <array>
#include <cmath>

#include "app/startup.h"
#include "blocks/block_common.h"
#include "blocks/lines/distribution.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

constexpr std::string_view kWalls[] = {"5", "10", "15", "20", "25", "30", "35", "более 35"};

struct Arrangement {
  std::string_view unom;
  std::array<double, 8> dp;  // by the walls above
};
// The "20" column of 1x70, 1x50 and 1x35 repeats the values of 1x150, 1x120 and 1x95: the
// figures of the approved table, kept as they are.
const Arrangement kArrangements[] = {
    {"4x600", {0.171, 0.236, 0.3, 0.36, 0.415, 0.465, 0.510, 0.555}},
    {"8x300", {0.28, 0.381, 0.479, 0.571, 0.656, 0.736, 0.811, 0.882}},
    {"3x500", {0.122, 0.167, 0.212, 0.253, 0.293, 0.33, 0.364, 0.391}},
    {"5x240", {0.164, 0.223, 0.28, 0.336, 0.391, 0.439, 0.483, 0.525}},
    {"3x400", {0.114, 0.156, 0.197, 0.237, 0.276, 0.313, 0.348, 0.381}},
    {"2x400", {0.076, 0.104, 0.131, 0.158, 0.184, 0.209, 0.233, 0.256}},
    {"2x300", {0.07, 0.095, 0.12, 0.143, 0.165, 0.186, 0.205, 0.223}},
    {"1x330", {0.036, 0.05, 0.062, 0.074, 0.085, 0.095, 0.105, 0.114}},
    {"1x300", {0.035, 0.047, 0.06, 0.071, 0.081, 0.090, 0.099, 0.108}},
    {"1x240", {0.033, 0.046, 0.056, 0.067, 0.077, 0.086, 0.095, 0.104}},
    {"1x185", {0.03, 0.041, 0.051, 0.061, 0.070, 0.079, 0.087, 0.095}},
    {"1x150", {0.028, 0.039, 0.053, 0.064, 0.075, 0.085, 0.094, 0.103}},
    {"1x120", {0.027, 0.037, 0.046, 0.054, 0.061, 0.068, 0.075, 0.081}},
    {"1x95", {0.024, 0.031, 0.038, 0.044, 0.050, 0.055, 0.059, 0.063}},
    {"1x70", {0.021, 0.027, 0.034, 0.064, 0.045, 0.050, 0.054, 0.058}},
    {"1x50", {0.018, 0.023, 0.028, 0.054, 0.037, 0.041, 0.045, 0.048}},
    {"1x35", {0.016, 0.020, 0.024, 0.044, 0.031, 0.034, 0.037, 0.040}},
};

// The wall as stored, without the blanks that pad the field.
int wallColumn(std::string_view tip) {
  const auto end = tip.find_last_not_of(' ');
  const std::string_view typed = end == std::string_view::npos ? std::string_view{} : tip.substr(0, end + 1);
  for (std::size_t i = 0; i < std::size(kWalls); ++i)
    if (kWalls[i] == typed) return static_cast<int>(i);
  return -1;
}

CalcOutcome calculate(BlockContext& ctx) {
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("pg"));
  double& sk = ctx.session.state().block_values["sk"];
  sk = 0;
  // Read at the first row that needs it: rows with a given W do without the table.
  std::optional<double> share;

  const store::Table& pg = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const double w = pg.number(rec, "w");
    const double k = pg.number(rec, "k");
    // A negative length or consumption would give a negative figure: refused like an empty row.
    if (w < 0 || k < 0) return stopCalculation(ctx, rowCheckMessage(position));
    if (w != 0) {
      // The consumption measured for the row is its value, with no spread.
      calc.addRow(rec, w, 0);
    } else {
      const std::string unom = trimmedText(pg.text(rec, "unom"));
      if (unom.empty() || k == 0) return stopCalculation(ctx, rowCheckMessage(position));
      if (!iceWallKnown(pg.text(rec, "tip"))) return stopCalculation(ctx, missingWallMessage(position));
      // An arrangement outside the table has no consumption of its own: taking another
      // arrangement's figure would print a wrong value in the report.
      const std::optional<double> dp = iceSpecificConsumption(unom, pg.text(rec, "tip"));
      if (!dp) return stopCalculation(ctx, rowCheckMessage(position));
      if (!share) share = periodShare(ctx.session.db().table("popr1"), currentPeriod(ctx.session).tper);
      // Longer lines make the specific consumption better known: the spread falls with √k.
      calc.addRow(rec, *dp * k * *share * 0.01, 5 + 40 / std::sqrt(k));
    }
    sk += k;
  }
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& pg = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 9;
  s.formatColumns = 10;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, pg.number(rec, "npp")},
                       {2, sheetName(pg.text(rec, "names"))},
                       {3, trimmedText(pg.text(rec, "unom"))},
                       {4, pg.number(rec, "k")},
                       {5, trimmedText(pg.text(rec, "tip"))},
                       {6, reportingVoltage(pg.text(rec, "unom2"))},
                       {7, pg.number(rec, "dwmn")},
                       {8, computedLoss(ctx.session.state(), pg, rec)},
                       {9, pg.number(rec, "dwmx")}});
  s.separatorsLeft = {1, 2, 7};
  s.lossColumns = {7, 8, 9};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

BlockDefinition makeDefinition() {
  std::vector<std::string> arrangements;
  for (const Arrangement& a : kArrangements) arrangements.emplace_back(a.unom);
  std::vector<std::string> walls(std::begin(kWalls), std::end(kWalls));

  BlockDefinition d;
  d.number = 14;
  d.name = "pg";
  d.archiveTable = "arx_pg";
  d.screen = "f_pg";
  d.heading = "Расход электроэнергии на плавку гололеда";
  // The columns a given W makes unnecessary are marked.
  d.columns = {
      {"№ п/п", "npp", Control::Text, {}, 0},
      {" Наименование ", "names", Control::Text, {}, 0},
      {"Число пров. и сечение", "unom", Control::Combo, arrangements, 0, true},
      {" Длина линий,км", "k", Control::Text, {}, 0, true},
      {"Стенка,мм ", "tip", Control::Combo, walls, 0, true},
      {" Uном ", "unom2", Control::Combo, {"6-20", "35", "110", "220", "330", "500", "750"}, 0},
      {" W, тыс.кВтч", "w", Control::Text, {}, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"k", Entry::NotNegative}, {"w", Entry::NotNegative}});
  d.note = {std::begin(kIceNote), std::end(kIceNote)};
  d.toArchive = sameFields(
      {"nom", "npp", "tip", "k", "names", "unom", "dwmn", "dw", "dwmx", "w", "unom2"});
  d.archiveSums = countedArchiveSums("k");
  d.fromArchive = sameFields({"nom", "npp", "names", "k", "unom", "unom2", "tip", "w"});
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива";
  d.replaceButton = "Заменить ";
  d.sheet = 9;
  d.workbookFlag = &RunState::chk6;
  d.sheetContent = sheet;
  d.report = "rep_pg";
  d.reportDecimals = {{"sk", 1}, {"kol", 1}};
  d.archiveReport = "rep1_pg";
  d.sumReport = "reps_pg";
  d.tmpExtras = {"kol"};
  d.listingFields = {"nom",  "ngod", "nmec", "npp",  "unom",  "tip",  "k",
                     "dwmn", "dw",   "w",    "dwmx", "names", "unom2"};
  d.calculate = calculate;
  d.ownScreens = {{"distribution", "Расределение по месяцам годовых значений", "popr1"}};
  return d;
}

}  // namespace

bool iceWallKnown(std::string_view tip) { return wallColumn(tip) >= 0; }

std::optional<double> iceSpecificConsumption(std::string_view unom, std::string_view tip) {
  const int column = wallColumn(tip);
  if (column < 0) return std::nullopt;
  const std::string typed = trimmedText(unom);
  for (const Arrangement& a : kArrangements)
    if (a.unom == typed) return a.dp[static_cast<std::size_t>(column)];
  return std::nullopt;
}

std::string missingWallMessage(int position) {
  return rowPositionMessage("Задайте стенку гололеда в ", position, " строке");
}

const BlockDefinition& pgBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
