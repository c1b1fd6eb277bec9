/*
 * Checks each machine's row, finds its rated-load loss and type factor, and combines them with
 * hours and energy into the row's loss. The checks run from plain signs to table lookups to the
 * relation between energy and hours, and the first failure ends the calculation with its own
 * message. Rows that pass feed the shared accumulator and the sums kept in the run state for the
 * report. The same type table serves the calculation and the check made while typing, so both
 * accept the same codes.
 */
#include "blocks/substation/pirm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

const std::vector<std::string> kLevelsList{"6-20", "35", "110", "220", "330", "500", "750"};

// Rated power, MVA, and the losses at rated load, MW.
const std::pair<double, double> kRatedLoss[] = {
    {5, 0.15}, {7.5, 0.2}, {10, 0.25}, {15, 0.36},  {16, 0.37},
    {30, 0.58}, {50, 0.8}, {100, 1.35}, {160, 1.75}, {320, 3.8},
};

// Searched from the top by prefix. No code is the beginning of another, so the order does not
// matter; a new code that breaks this would make it matter.
const std::pair<std::string_view, double> kTypeFactor[] = {
    {"СК", 1}, {"ТБТ", 1.8}, {"ТВП", 3.9}, {"ТТХ", 6.8}, {"ГЗА", 2.8}, {"ГТХ", 10.7},
};

// Rounds first and then prints without decimals; snprintf cuts the text at the buffer's size
// instead of writing past it.
std::string wholeNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", store::round(v, 0));
  return buf;
}

CalcOutcome calculate(BlockContext& ctx) {
  const CurrentPeriod period = currentPeriod(ctx.session);
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("pirm"));
  RunState& state = ctx.session.state();
  double& swqg = state.block_values["swqg"];
  double& swqp = state.block_values["swqp"];
  double& sqm = state.block_values["sqm"];
  double& k2 = state.block_values["k2"];
  // The loop adds straight into the run state through these references, so they must start from
  // zero on each run.
  swqg = swqp = sqm = k2 = 0;

  const store::Table& pirm = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const double sn = pirm.number(rec, "sn");
    const double tr = pirm.number(rec, "tr");
    const double wqg = pirm.number(rec, "wqg");
    const double wqp = pirm.number(rec, "wqp");
    const double qm = pirm.number(rec, "qm");
    const std::string tip = trimmedText(pirm.text(rec, "tip"));
    // A negative power, time or energy would give a negative loss.
    if (sn <= 0 || qm <= 0 || tr < 0 || wqg < 0 || wqp < 0 || tip.empty())
      return stopCalculation(ctx, rowCheckMessage(position));

    // A power that is positive but outside the table, such as 3 or 400 MVA, passes the check above
    // and is refused here with a message naming the range.
    const std::optional<double> p = pirmRatedLoss(sn);
    if (!p) return stopCalculation(ctx, pirmPowerRangeMessage(position, sn));
    const std::optional<double> a = pirmTypeFactor(pirm.text(rec, "tip"));
    if (!a) return stopCalculation(ctx, rowCheckMessage(position));

    const double npp = pirm.number(rec, "npp");
    const std::string tx = pirm.text(rec, "tx");
    if (exceedsPeriod(tr, period.tper)) return stopCalculation(ctx, operatingTimeMessage(npp, tx));
    // Zero hours skip the energy test and are accepted; the loss is then zero, because the hours
    // multiply the whole formula.
    if (tr != 0) {
      // Energy over maximum load is the least number of hours that could produce it. With qm = 50
      // and a larger energy of 30000, the ratio is 600 hours: a row with tr = 500 is refused, one
      // with tr = 700 passes. Each energy is held to this limit by itself, not their sum.
      const double ratio = std::max(wqg, wqp) / qm;
      if (ratio > tr) return stopCalculation(ctx, pirmEnergyMessage(ratio, tr, npp, tx));
    }

    // The loss and the sums below are added after all the checks, so a refused row contributes to
    // none of them.
    calc.addRow(rec, pirmLoss(*p, *a, sn, tr, wqg, wqp, qm), 10);
    state.ssn += sn;
    swqg += wqg;
    swqp += wqp;
    sqm += qm;
    if (levelOf(pirm.text(rec, "unom2")) == L500) k2 += 1;
  }
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& pirm = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 12;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, pirm.number(rec, "npp")},
                       {2, sheetName(pirm.text(rec, "tx"))},
                       {3, pirm.number(rec, "sn")},
                       {4, trimmedText(pirm.text(rec, "tip"))},
                       {5, pirm.number(rec, "tr")},
                       {6, pirm.number(rec, "wqg")},
                       {7, pirm.number(rec, "wqp")},
                       {8, pirm.number(rec, "qm")},
                       {9, reportingVoltage(pirm.text(rec, "unom2"))},
                       {10, pirm.number(rec, "dwmn")},
                       {11, computedLoss(ctx.session.state(), pirm, rec)},
                       {12, pirm.number(rec, "dwmx")}});
  s.separatorsLeft = {2, 10};
  s.heavyOutline = false;    // the sheet has only its two column separators
  s.frameTotalLine = false;  // only the row lines are framed
  s.lossColumns = {10, 11, 12};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

ArchiveSums archiveSums(const store::Table& pirm, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double sn = 0;
  for (std::size_t rec : rows) {
    sums.sr += pirm.number(rec, "dw");
    sn += pirm.number(rec, "sn");
  }
  sums.sn = sn;
  return sums;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 7;
  d.name = "pirm";
  d.archiveTable = "arx_pirm";
  d.screen = "f_pirm";
  d.heading = "Потери электроэнергии в СК и генераторах в режиме СК";
  // Built apart from the list because its decimals are set after the five-value initialiser used
  // for the other columns.
  GridColumn generated{"Ген.,тыс.квар.ч", "wqg", Control::Text, {}, 0};
  generated.decimals = 2;  // shown as 99999.99
  d.columns = {
      {"№п/п", "npp", Control::Text, {}, 0},
      {"Подстанция", "tx", Control::Text, {}, 0},
      {"Тип ИРМ", "tip", Control::Combo, {"СК", "ТБТ", "ТВП", "ТТХ", "ГЗА", "ГТХ"}, 0},
      {"Sн.,МВА", "sn", Control::Text, {}, 0},
      {"Т раб, ч", "tr", Control::Text, {}, 0},
      generated,
      {"Потр.,тыс.кварч", "wqp", Control::Text, {}, 0},
      {"Qmax,Mвар", "qm", Control::Text, {}, 0},
      {"U отчет", "unom2", Control::Combo, kLevelsList, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"tip", Entry::Any, true}, {"sn", Entry::Positive, true}, {"tr", Entry::NotNegative}, {"wqg", Entry::NotNegative}, {"wqp", Entry::NotNegative}, {"qm", Entry::Positive, true}});
  d.newRow = {{"unom2", store::Value{std::string("110")}}};
  d.toArchive = sameFields({"nom", "npp", "sn", "tx", "tip", "tr", "wqg", "wqp", "qm", "unom2",
                            "dwmn", "dw", "dwmx"});
  d.archiveSums = archiveSums;
  // Same fields as the archive copy without the three losses, so a restored row carries its inputs
  // alone.
  d.fromArchive =
      sameFields({"nom", "npp", "sn", "tx", "tip", "tr", "wqg", "wqp", "qm", "unom2"});
  d.replaceQuestion = "Архив за эту дату существует. Заменить ?";
  d.sheet = 2;
  d.workbookFlag = &RunState::chk7;
  d.sheetContent = sheet;
  d.report = "rep_pirm";
  d.reportDecimals = {{"sn", 2}, {"qm", 2}, {"wqg", 2}, {"wqp", 2}, {"k2", 0}};
  d.archiveReport = "rep1_pirm";
  d.sumReport = "reps_pirm";
  d.tmpExtras = {"sn"};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "tx", "sn",   "tip", "tr",
                     "wqg", "wqp",  "qm",   "dwmn", "dw", "dwmx", "unom2"};
  d.calculate = calculate;
  // A type the calculation has no factor for is refused as it is typed, not at "Расчет".
  d.checkEdit = [](const std::string& field, const store::Value& v) -> std::optional<std::string> {
    // Null when the typed value is not text; such a value is let through here.
    const auto* tip = std::get_if<std::string>(&v);
    // Other fields, blank text and a known type pass. A blank type is not this check's concern;
    // the calculation refuses it.
    if (field != "tip" || !tip || trimmedText(*tip).empty() || pirmTypeFactor(*tip)) return std::nullopt;
    // The list in the message is built from the factor table, so a code added there appears here
    // too.
    std::string codes;
    for (const auto& [code, factor] : kTypeFactor) codes += (codes.empty() ? "" : ", ") + std::string(code);
    return "«Тип ИРМ»: «" + trimmedText(*tip) + "» не начинается с типа из списка (" + codes + ")";
  };
  return d;
}

}  // namespace

std::optional<double> pirmRatedLoss(double sn) {
  // Written as a negated "inside the range" so that a NaN, which fails both comparisons, is
  // refused as well.
  if (!(sn >= kPirmLeastPower && sn <= kPirmGreatestPower)) return std::nullopt;
  // Relies on powers in ascending order, with the first and last equal to the two limits in the
  // header; change them together.
  for (std::size_t i = 0; i < std::size(kRatedLoss); ++i) {
    const auto [s2, p2] = kRatedLoss[i];
    // The exact match comes first: 5 MVA returns at the first entry, so the branch below never
    // runs with i = 0 and i - 1 stays a valid index.
    if (sn == s2) return p2;
    if (s2 > sn) {
      const auto [s1, p1] = kRatedLoss[i - 1];
      // For 25 MVA the neighbours are 16 (0.37) and 30 (0.58): 0.37 + 0.21 × 9 / 14 = 0.505 MW.
      return p1 + (p2 - p1) * (sn - s1) / (s2 - s1);
    }
  }
  return std::nullopt;
}

// A text shorter than the code is safe, since substr stops at its end and the comparison then
// fails. Text after the code is ignored, so "СК-50" counts as "СК".
std::optional<double> pirmTypeFactor(std::string_view tip) {
  for (const auto& [code, factor] : kTypeFactor)
    if (tip.substr(0, code.size()) == code) return factor;
  return std::nullopt;
}

double pirmLoss(double p, double a, double sn, double tr, double wqg, double wqp, double qm) {
  // Both sn and qm are divisors, so the caller must have refused zero for them.
  const double km = qm / sn;
  // Without the zero case, no hours and no energy would give 0 / 0, and the NaN would survive the
  // multiplication by tr.
  const double kz = tr == 0 ? 0 : (wqg + wqp) / (qm * tr);
  // With p = 0.8, a = 1, sn = qm = 50, tr = 100 and energies of 2000 and 500, km is 1 and kz is
  // 0.5; the bracket is 0.4 + 0.6 × 1 / 3 = 0.6 and the loss 48 thousand kWh.
  return p * tr * (0.4 + 0.6 * km * km * (kz + 2 * kz * kz) / 3) * a;
}

// Names the row by its own npp, rounded to a whole number, whereas the other refusals give its
// position in the list.
std::string pirmEnergyMessage(double ratio, double tr, double npp, std::string_view tx) {
  // The "k" of "строkе" is a Latin letter: the message is kept as users know it.
  return "Энергия/Макс.мощность= " + wholeNumber(ratio) + "  больше Траб= " + wholeNumber(tr) +
         "\n\r в строkе " + std::to_string(std::lround(npp)) + "  " + trimmedText(tx) +
         "\n\r Исправьте исходную информацию.";
}

// The range is written out in the text, so it has to be edited along with the limits in the
// header.
std::string pirmPowerRangeMessage(int position, double sn) {
  return "Номинальная мощность " + store::describe(store::Value{sn}) +
         " МВА вне таблицы потерь (5-320 МВА)\n\r" + rowCheckMessage(position);
}

const BlockDefinition& pirmBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
