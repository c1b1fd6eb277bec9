/*
 * Computes the losses from leakage currents over the insulators of overhead lines and describes
 * the block's screen, archive, workbook sheet and reports. For each row calculate() looks up the
 * voltage with leakageVoltage(), then uses either the annual figure of one zone or, when weather
 * shares are given, the hourly losses by weather. One unacceptable row stops the whole run. The
 * total length sk is kept in the session state, and sheet() later lays out the rows together with
 * their computed bounds.
 */
#include "blocks/lines/ptuvl.h"

#include <cmath>
#include <optional>

#include "app/startup.h"
#include "blocks/block_common.h"
#include "blocks/lines/distribution.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

// The texts must match the choices of the unom column in makeDefinition(), because the lookup
// compares text. The last member assigns the losses to a level: 60 kV counts with 35, 154 with
// 110, 330 with 220 and 750 with 500.
const LeakageVoltage kVoltages[] = {
    {"6", 0.011, 0.094, 0.154, {0.21, 0.22, 0.28, 0.31, 0.27, 0.22, 0.16}, L6},
    {"10", 0.017, 0.153, 0.255, {0.33, 0.35, 0.45, 0.51, 0.44, 0.35, 0.26}, L6},
    {"15", 0.025, 0.227, 0.376, {0.48, 0.52, 0.67, 0.75, 0.65, 0.52, 0.39}, L6},
    {"20", 0.033, 0.302, 0.507, {0.64, 0.68, 0.88, 1.0, 0.87, 0.68, 0.51}, L6},
    {"35", 0.035, 0.324, 0.543, {0.69, 0.73, 0.95, 1.07, 0.92, 0.73, 0.55}, L35},
    {"60", 0.044, 0.408, 0.68, {0.86, 0.92, 1.19, 1.34, 1.17, 0.92, 0.69}, L35},
    {"110", 0.055, 0.51, 0.85, {1.08, 1.15, 1.49, 1.68, 1.46, 1.15, 0.86}, L110},
    {"154", 0.063, 0.587, 0.978, {1.24, 1.32, 1.71, 1.93, 1.68, 1.32, 0.99}, L110},
    {"220", 0.069, 0.637, 1.061, {1.35, 1.44, 1.86, 2.10, 1.82, 1.44, 1.08}, L220},
    {"330", 0.103, 0.953, 1.587, {2.01, 2.15, 2.78, 3.14, 2.72, 2.15, 1.61}, L220},
    {"500", 0.156, 1.44, 2.40, {3.05, 3.25, 4.20, 4.75, 4.11, 3.25, 2.43}, L500},
    {"750", 0.235, 2.16, 3.6, {4.58, 4.87, 6.31, 7.13, 6.18, 4.87, 3.66}, L500},
};

// A refused row returns at once, so finish() is not reached and the rows after it are not
// computed. By then sk holds only the lengths of the rows before it.
CalcOutcome calculate(BlockContext& ctx) {
  const double days = periodDays(ctx.session);
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("ptuvl"));
  double& sk = ctx.session.state().block_values["sk"];
  sk = 0;
  // Read at the first row that needs it: rows with weather shares do without the table.
  std::optional<double> share;

  // Not const, unlike in sheet(), because the zone is written back into each row below.
  store::Table& ptuvl = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const LeakageVoltage* v = leakageVoltage(ptuvl.text(rec, "unom"));
    const double k = ptuvl.number(rec, "k");
    const double td = ptuvl.number(rec, "td");
    const double ts = ptuvl.number(rec, "ts");
    const double otkl = ptuvl.number(rec, "otkl");
    // A negative length, outage days outside the period or weather shares that no period can
    // have would give a negative or inflated loss: such a row is refused like an empty one.
    if (!v || k <= 0 || otkl < 0 || otkl > days || td < 0 || ts < 0 || td + ts > 100)
      return stopCalculation(ctx, rowCheckMessage(position));

    double dw = 0;
    // Both shares are known to be non-negative here, so a zero sum means that neither was given
    // and the annual figures apply.
    if (td + ts == 0) {
      if (!share) share = periodShare(ctx.session.db().table("popr"), currentPeriod(ctx.session).tper);
      // The share is a percentage, hence 0.01. Outage days reduce the result in proportion: 3 days
      // out of 30 leave 0.9 of it.
      dw = v->zones[kLeakageZone - 1] * k * *share * 0.01 * (days - otkl) / days;
    } else {
      // td = 10 and ts = 5 leave 85 percent for fair weather. The product is evaluated from the
      // left in floating point; putting 24 / 1000 in parentheses would make it an integer division
      // with the result 0.
      dw = 0.01 * k * (v->fair * (100 - td - ts) + v->wet * td + v->fog * ts) * (days - otkl) *
           24 / 1000;
    }
    // Longer lines make the specific loss better known: the spread falls with √k.
    calc.addRowAt(rec, dw, 5 + 40 / std::sqrt(k), v->level);
    // Written for rows computed from weather shares too, although the zone plays no part in their
    // loss.
    ptuvl.set(rec, "tip", static_cast<double>(kLeakageZone));
    sk += k;
  }
  calc.finish();
  return CalcOutcome::Done;
}

// The bounds are read from the rows and the loss through computedLoss(), so the sheet is
// meaningful only after a calculation.
BlockSheet sheet(BlockContext& ctx) {
  const store::Table& ptuvl = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 10;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, ptuvl.number(rec, "npp")},
                       {2, sheetName(ptuvl.text(rec, "names"))},
                       {3, trimmedText(ptuvl.text(rec, "unom"))},
                       {4, ptuvl.number(rec, "k")},
                       {5, ptuvl.number(rec, "td")},
                       {6, ptuvl.number(rec, "ts")},
                       {7, ptuvl.number(rec, "otkl")},
                       {8, ptuvl.number(rec, "dwmn")},
                       {9, computedLoss(ctx.session.state(), ptuvl, rec)},
                       {10, ptuvl.number(rec, "dwmx")}});
  // These numbers refer to the columns laid out above: 8, 9 and 10 hold the lower bound, the loss
  // and the upper bound. Adding or moving a column means changing them, and s.columns, as well.
  s.separatorsLeft = {1, 2, 8};
  s.lossColumns = {8, 9, 10};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

// The entry rules set here look at one field at a time. That td and ts together stay within 100 is
// checked only in calculate().
BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 10;
  d.name = "ptuvl";
  d.archiveTable = "arx_ptuvl";
  d.screen = "f_ptuvl";
  d.heading = "Потери электроэнергии от токов утечки по изоляторам ВЛ";
  d.columns = {
      {"№ п/п", "npp", Control::Text, {}, 0},
      {"Наименование объекта", "names", Control::Text, {}, 0},
      {"U ном, кВ", "unom", Control::Combo,
       {"6", "10", "15", "20", "35", "60", "110", "154", "220", "330", "500", "750"}, 0},
      {"Длина линий, км", "k", Control::Text, {}, 0},
      {"Влажн. осадки", "td", Control::Text, {}, 0},
      {"Туман", "ts", Control::Text, {}, 0},
      {"Откл. дней", "otkl", Control::Text, {}, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"unom", Entry::Any, true, true}, {"k", Entry::Positive, true}, {"td", Entry::NotNegative}, {"ts", Entry::NotNegative}, {"otkl", Entry::NotNegative}});
  // With both shares at 0 a new row uses the annual figures until a share is typed in.
  d.newRow = {{"td", store::Value{0.0}}, {"ts", store::Value{0.0}}};
  d.toArchive = sameFields(
      {"nom", "npp", "k", "names", "unom", "dwmn", "dw", "dwmx", "otkl", "td", "ts"});
  d.archiveSums = countedArchiveSums("k");
  // The losses are archived but not brought back, so restored rows have to be calculated again.
  d.fromArchive = sameFields({"nom", "npp", "k", "names", "unom", "td", "ts", "otkl"});
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива";
  d.replaceButton = "Заменить ";
  d.sheet = 8;
  d.workbookFlag = &RunState::chk14;
  d.sheetContent = sheet;
  d.report = "rep_ptuvl";
  d.reportDecimals = {{"sk", 1}, {"kol", 1}};
  d.archiveReport = "rep1_ptuvl";
  d.sumReport = "reps_ptuvl";
  d.tmpExtras = {"kol"};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom",  "tip", "k",
                     "td",  "ts",   "dwmn", "dw",   "dwmx", "names", "otkl"};
  d.calculate = calculate;
  // This is the table calculate() takes the period's share from, so edits made on this screen
  // affect the rows without weather shares.
  d.ownScreens = {{"distribution", "Расределение по месяцам годовых значений", "popr"}};
  d.editWarning = outageWarning;
  d.fillAllFields = {"td", "ts"};
  return d;
}

}  // namespace

// Blanks around the text are ignored, but otherwise it must match exactly: "110" is found, "110.0"
// is not. The result points into the static table, so the caller must not free it, and it is null
// for an unknown voltage, which calculate() treats as a bad row.
const LeakageVoltage* leakageVoltage(std::string_view unom) {
  const std::string typed = trimmedText(unom);
  for (const LeakageVoltage& v : kVoltages)
    if (v.unom == typed) return &v;
  return nullptr;
}

// The definition is built on the first call and shared by later ones, so the reference can be
// kept.
const BlockDefinition& ptuvlBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
