/*
 * Computes the load loss, maximum current and spread of each row of current-limiting reactors, and
 * describes the block to the framework. calculate checks a row, derives its figures, warns through
 * the session's screen when the load factor is too high, and passes the results to a
 * BlockCalculation. The sheet and the archive sums then read the stored results from the rows, so
 * they presume a finished calculation. ptrSpread, ptrOverloaded and ptrOverloadMessage keep no
 * state and can be called on their own.
 */
#include "blocks/substation/ptr.h"

#include <cmath>
#include <cstdio>

#include "app/period.h"
#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

const std::vector<std::string> kLevelsList{"6-20", "35", "110", "220", "330", "500", "750"};

// The inputs of a row that the calculation divides by, and those of which a negative value
// would give a negative loss or the root of a negative number.
constexpr const char* kRequired[] = {"in", "im", "nf", "kz", "dp"};
// The first five names stand in both lists, so those fields must be above zero; w and tgf may be
// zero, which gives a row without loss or a purely active load.
constexpr const char* kNotNegative[] = {"in", "im", "nf", "kz", "dp", "w", "tgf"};

CalcOutcome calculate(BlockContext& ctx) {
  const CurrentPeriod now = currentPeriod(ctx.session);
  // The number of days comes from the year and the period, so the same energy gives a larger loss
  // in a shorter period.
  const double D = derivePeriod(now.y, now.tper).kol_day;
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("ptr"));
  RunState& state = ctx.session.state();
  double& snf = state.block_values["snf"];
  double& k6 = state.block_values["k6"];
  // Zeroed because the loop adds to values kept in the session, which still hold the sums of an
  // earlier run.
  snf = 0;
  k6 = 0;

  const store::Table& ptr = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    bool refused = false;
    // Both loops gather into one flag, so a row with several bad fields is reported once, and the
    // first bad row ends the calculation before finish().
    for (const char* f : kRequired) refused = refused || ptr.number(rec, f) == 0;
    for (const char* f : kNotNegative) refused = refused || ptr.number(rec, f) < 0;
    if (refused) return stopCalculation(ctx, rowCheckMessage(position));

    const double in = ptr.number(rec, "in");
    // Despite its name this is the rated voltage in kV, as the column heading says; the rated
    // current is in.
    const double im = ptr.number(rec, "im");
    const double nf = ptr.number(rec, "nf");
    const double kz = ptr.number(rec, "kz");
    const double dp = ptr.number(rec, "dp");
    const double tgf = ptr.number(rec, "tgf");
    const double w = ptr.number(rec, "w");

    // The field keeps whole amperes.
    const double imax = store::round(0.027 * w * 1000 / (nf * im * kz * D), 0);
    // The mean current of one reactor over its rated current, divided by kz to give the peak. The
    // factor √(1 + tgf²) turns active into apparent power. With w = 1000, tgf = 0.5, nf = 1, im =
    // 10, in = 600, kz = 0.6 and D = 30 it is about 0.249.
    const double btp = w * std::sqrt(1 + tgf * tgf) * 1000 /
                       (nf * im * in * kz * 24 * D * std::sqrt(3.0));
    // Only a warning: the row is computed and added all the same.
    if (ptrOverloaded(btp))
      ctx.session.ui().tell(ptrOverloadMessage(btp, ptr.number(rec, "npp"), ptr.text(rec, "names")),
                            kProgramTitle, Icon::Warning);

    // The loss grows with the square of the energy, but nf divides it once: each of nf reactors
    // carries w / nf and loses 1 / nf² as much, and there are nf of them. The values above with dp
    // = 5 give about 0.295 thousand kWh.
    const double dw = 13.9 * dp * w * w * (1 + tgf * tgf) * (1 + 2 * kz) /
                      (nf * im * im * in * in * kz * D);
    calc.addRow(rec, dw, ptrSpread(kz, nf).d, {{"imax", imax}});
    snf += nf;
    // Counts rows at the 500 kV reporting level, while snf counts the reactors themselves.
    if (levelOf(ptr.text(rec, "unom2")) == L500) k6 += 1;
  }
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& ptr = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 15;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, ptr.number(rec, "npp")},
                       {2, sheetName(ptr.text(rec, "names"))},
                       {3, trimmedText(ptr.text(rec, "tip"))},
                       {4, ptr.number(rec, "im")},
                       {5, ptr.number(rec, "in")},
                       {6, ptr.number(rec, "imax")},
                       {7, ptr.number(rec, "dp")},
                       {8, ptr.number(rec, "nf")},
                       {9, ptr.number(rec, "kz")},
                       {10, ptr.number(rec, "tgf")},
                       {11, reportingVoltage(ptr.text(rec, "unom2"))},
                       {12, ptr.number(rec, "w")},
                       // The row bounds carry the block's 3 decimals; the totals below show 2.
                       {13, ptr.number(rec, "dwmn"), 3},
                       {14, computedLoss(ctx.session.state(), ptr, rec), 3},
                       {15, ptr.number(rec, "dwmx"), 3}});
  s.separatorsLeft = {2, 13};
  s.heavyOutline = false;  // the sheet has only its two column separators
  s.frameTotalLine = false;  // only the row lines are framed
  // Must name the same columns as the three loss cells above.
  s.lossColumns = {13, 14, 15};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

// Sums the losses and the number of reactors; kol is set to 0 even when there are no rows.
ArchiveSums archiveSums(const store::Table& ptr, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double kol = 0;
  for (std::size_t rec : rows) {
    sums.sr += ptr.number(rec, "dw");
    kol += ptr.number(rec, "nf");
  }
  sums.kol = kol;
  return sums;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 5;
  d.name = "ptr";
  d.archiveTable = "arx_ptr";
  d.screen = "f_ptr";
  d.heading = "Потери электроэнергии в токоограничивающих реакторах";
  d.columns = {
      {"№п/п", "npp", Control::Text, {}, 0},
      {"Подстанция", "names", Control::Text, {}, 0},
      {"Тип реакт.", "tip", Control::Text, {}, 0},
      {"U н.,кВ", "im", Control::Text, {}, 0},
      {"I ном, А", "in", Control::Text, {}, 0},
      {"dРн,кВт/ф", "dp", Control::Text, {}, 0},
      {"Х, Ом", "x", Control::Text, {}, 0},
      {"Число", "nf", Control::Text, {}, 0},
      {"Кз", "kz", Control::Text, {}, 0},
      {"tg\"фи\"", "tgf", Control::Text, {}, 0},
      {"W, тыс.кВтч", "w", Control::Text, {}, 0},
      {"U отчет", "unom2", Control::Combo, kLevelsList, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"in", Entry::Positive, true}, {"im", Entry::Positive, true}, {"nf", Entry::Positive, true}, {"kz", Entry::Positive, true}, {"dp", Entry::Positive, true}, {"w", Entry::NotNegative}, {"tgf", Entry::NotNegative}});
  d.newRow = {{"kz", store::Value{0.6}},
              {"tgf", store::Value{0.5}},
              {"unom2", store::Value{std::string("110")}}};
  // The rated current is called in among the rows and inom in the archive; fromArchive turns the
  // name back and listingFields uses the archive's. The maximum current imax is not archived, so
  // only a new calculation restores it after loading.
  d.toArchive = {{"nom", {}, -1},  {"npp", {}, -1}, {"names", {}, -1}, {"tip", {}, -1},
                 {"in", "inom", -1}, {"im", {}, -1}, {"dp", {}, -1},    {"x", {}, -1},
                 {"nf", {}, -1},   {"kz", {}, -1},  {"tgf", {}, -1},   {"w", {}, -1},
                 {"unom2", {}, -1}, {"dwmn", {}, -1}, {"dw", {}, -1},   {"dwmx", {}, -1}};
  d.archiveSums = archiveSums;
  d.fromArchive = {{"names", {}, -1}, {"inom", "in", -1}, {"im", {}, -1},  {"kz", {}, -1},
                   {"npp", {}, -1},   {"nf", {}, -1},     {"x", {}, -1},   {"dp", {}, -1},
                   {"w", {}, -1},     {"tip", {}, -1},    {"tgf", {}, -1}, {"unom2", {}, -1}};
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива ";
  d.replaceButton = "Заменить? ";
  d.sheet = 5;
  d.workbookFlag = &RunState::chk11;
  d.sheetContent = sheet;
  d.report = "rep_ptr";
  d.reportDecimals = {{"snf", 0}, {"k6", 0}, {"x", 3}};
  d.archiveReport = "rep1_ptr";
  d.sumReport = "reps_ptr";
  d.tmpExtras = {"kol"};
  d.listingFields = {"nom", "ngod", "nmec", "npp", "inom", "im",   "kz",   "tip",   "x",
                     "nf",  "dp",   "w",    "tgf", "dwmn", "dw",   "dwmx", "names", "unom2"};
  d.calculate = calculate;
  return d;
}

}  // namespace

PtrSpread ptrSpread(double kz, double nf) {
  PtrSpread s;
  // The two branches nearly meet at 0.85, where they give 8 and 7.995. For kz = 0.6 and nf = 4,
  // dn1 is 13, dn2 about 4.09 and d about 13.63 / 2 = 6.81.
  s.dn1 = kz < 0.85 ? 25 - 20 * kz : 53.3 * (1 - kz);
  s.dn2 = 9 / (1 + 2 * kz);
  s.d = std::sqrt(s.dn1 * s.dn1 + s.dn2 * s.dn2) / std::sqrt(nf);
  return s;
}

bool ptrOverloaded(double btp) {
  // Compared as the decimal it is meant to be: inputs that give 1.101 exactly must not warn
  // because the binary quotient lies a hair above it.
  return store::round(btp, 9) > 1.101;
}

std::string ptrOverloadMessage(double btp, double npp, std::string_view names) {
  // One decimal in four characters; a factor too large for that shows as a whole number
  // rather than a field of asterisks.
  std::string factor;
  if (const auto text = store::formatNumber(btp, 4, 1)) {
    factor = trimmedText(*text);
  } else {
    char buf[64];
    // Rounded by the store's own rule first, so that printf has no fraction left to round its way.
    std::snprintf(buf, sizeof buf, "%.0f", store::round(btp, 0));
    factor = buf;
  }
  // The "k" of "строkе" is a Latin letter: the message is kept as users know it.
  return "Коэф.макс. загрузки реактора = " + factor + "\n\rв строkе " +
         std::to_string(std::lround(npp)) + "  " + trimmedText(names) +
         "\n\rПроверьте исходную информацию.";
}

const BlockDefinition& ptrBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
