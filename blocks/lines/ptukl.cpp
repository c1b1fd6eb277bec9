#include "blocks/lines/ptukl.h"

#include <array>
#include <cmath>
#include <string>

#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

// The catalogue's columns, with the level each voltage's losses are assigned to.
struct CableVoltage {
  std::string_view unom;
  Level level;
};
// The order fixes the columns of the catalogue: an entry's index here is the index into
// CableSection::loss, so a new voltage needs a new place in every loss array.
constexpr CableVoltage kVoltages[] = {{"6", L6},    {"10", L6},    {"20", L6},
                                      {"35", L35},  {"110", L110}, {"220", L220}};

// An entry of 0 means a known cross-section that is not made for that voltage; it is never used as
// a loss.
struct CableSection {
  std::string_view f;
  std::array<double, 6> loss;  // by the voltages above; 0: no such cable
};
const CableSection kCatalogue[] = {
    {"10", {0.14, 0.33, 0, 0, 0, 0}},
    {"16", {0.17, 0.37, 0, 0, 0, 0}},
    {"25", {0.26, 0.55, 1.18, 0, 0, 0}},
    {"35", {0.29, 0.68, 1.32, 0, 0, 0}},
    {"50", {0.33, 0.75, 1.52, 0, 0, 0}},
    {"70", {0.42, 0.86, 1.72, 4.04, 0, 0}},
    {"95", {0.55, 0.99, 1.92, 4.45, 0, 0}},
    {"120", {0.60, 1.08, 2.05, 4.66, 26.6, 0}},
    {"150", {0.67, 1.17, 2.25, 5.26, 27.0, 0}},
    {"185", {0.74, 1.28, 2.44, 5.46, 29.1, 0}},
    {"240", {0.83, 1.67, 2.8, 7.12, 32.4, 0}},
    {"300", {0, 0, 0, 0, 35.2, 80.0}},
    {"400", {0, 0, 0, 0, 37.4, 90.0}},
    {"500", {0, 0, 0, 0, 44.4, 100.0}},
    {"625", {0, 0, 0, 0, 49.3, 108.0}},
    {"800", {0, 0, 0, 0, 58.2, 120.0}},
};

// The year of the catalogue's annual values: also a leap year is divided by 365.
constexpr double kCatalogueDays = 365;

// Compares the whole trimmed text and returns null for an unknown voltage. column is written only
// on a match, so its value means nothing after a null.
const CableVoltage* cableVoltage(std::string_view unom, std::size_t* column = nullptr) {
  const std::string typed = trimmedText(unom);
  for (std::size_t i = 0; i < std::size(kVoltages); ++i)
    if (kVoltages[i].unom == typed) {
      if (column) *column = i;
      return &kVoltages[i];
    }
  return nullptr;
}

// Any refused row ends the run before finish is reached; position counts from 1 and goes into the
// message.
CalcOutcome calculate(BlockContext& ctx) {
  const double days = periodDays(ctx.session);
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("ptukl"));

  const store::Table& ptukl = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const std::string unom = trimmedText(ptukl.text(rec, "unom"));
    const std::string f = trimmedText(ptukl.text(rec, "f"));
    const double l = ptukl.number(rec, "l");
    const double otkl = ptukl.number(rec, "otkl");
    // A negative length or outage days outside the period would give a negative or inflated
    // loss, a voltage or cross-section outside the catalogue a made-up one: refused like an
    // empty row.
    const std::optional<double> dp = cableSpecificLoss(f, unom);
    // The test of dp has to come before it is dereferenced below, and l must be above 0 for the
    // division by √l. otkl equal to days is accepted and gives a zero loss.
    if (unom.empty() || f.empty() || l <= 0 || otkl < 0 || otkl > days || !dp)
      return stopCalculation(ctx, rowCheckMessage(position));
    // Section 300 at 10 kV arrives here: both texts are known, but the entry is 0.
    if (*dp == 0) return stopCalculation(ctx, missingCableMessage(position));

    // For 10 km of section 120 at 10 kV over 30 days without outage: 30 × 10 × 1.08 / 365 ≈ 0.89.
    const double dw = (days - otkl) * l * *dp / kCatalogueDays;
    // Longer cables make the specific loss better known: the spread falls with √l.
    calc.addRowAt(rec, dw, 5 + 20 / std::sqrt(l), cableVoltage(unom)->level);
  }
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& ptukl = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 9;
  s.dateColumn = 7;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, ptukl.number(rec, "npp")},
                       {2, sheetName(ptukl.text(rec, "names"))},
                       {3, trimmedText(ptukl.text(rec, "unom"))},
                       {4, trimmedText(ptukl.text(rec, "f"))},
                       {5, ptukl.number(rec, "l")},
                       {6, store::round(ptukl.number(rec, "otkl"), 1)},
                       {7, ptukl.number(rec, "dwmn")},
                       {8, computedLoss(ctx.session.state(), ptukl, rec)},
                       {9, ptukl.number(rec, "dwmx")}});
  s.separatorsLeft = {1, 2, 7};
  s.lossColumns = {7, 8, 9};
  s.levelLabelColumn = 5;
  // The block has no 500-750 kV level, and its sheet no line for it.
  s.levelLabels = {"6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ"};
  setSheetTotals(s, ctx.session.state());
  return s;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 11;
  d.name = "ptukl";
  d.archiveTable = "arx_ptukl";
  d.screen = "f_ptukl";
  d.heading = "Потери электроэнергии в изоляции КЛ";
  d.columns = {
      {"№п/п", "npp", Control::Text, {}, 0},
      {" Наименование объекта", "names", Control::Text, {}, 0},
      {"Uном, кВ", "unom", Control::Combo, {"6", "10", "20", "35", "110", "220"}, 0},
      {"Сечение,мм2", "f", Control::Combo,
       {"10", "16", "25", "35", "50", "70", "95", "120", "150", "185", "240", "300", "400", "500",
        "625", "800"},
       0},
      {"Сумм. длина,км", "l", Control::Text, {}, 0},
      {"Откл. дней ", "otkl", Control::Text, {}, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"unom", Entry::Any, true, true}, {"f", Entry::Any, true, true}, {"l", Entry::Positive, true}, {"otkl", Entry::NotNegative}});
  d.toArchive = sameFields(
      {"nom", "npp", "names", "f", "l", "t", "unom", "dwmn", "dw", "dwmx", "otkl"});
  // sr = Σ dw as stored; sn, kol and the 500 kV fields are not the block's.
  d.fromArchive = sameFields({"nom", "npp", "names", "f", "l", "unom", "otkl", "t"});
  d.archiveButton = "Запись в архив";
  d.viewButton = "Просмотр архива";
  d.replaceButton = "Заменить";
  d.sheet = 10;
  d.workbookFlag = &RunState::chk13;
  d.sheetContent = sheet;
  d.report = "rep_ptukl";
  d.archiveReport = "rep1_ptukl";
  d.sumReport = "reps_ptukl";
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom",  "f",   "l",
                     "t",   "dwmn", "dw",   "dwmx", "names", "otkl"};
  d.calculate = calculate;
  d.editWarning = outageWarning;
  return d;
}

}  // namespace

// The section comes first and the voltage second; both are text, so the compiler does not notice a
// swap. "120" with "10" gives 1.08, "300" with "10" gives 0, and "120" with "15" gives nothing.
std::optional<double> cableSpecificLoss(std::string_view f, std::string_view unom) {
  std::size_t column = 0;
  if (!cableVoltage(unom, &column)) return std::nullopt;
  const std::string typed = trimmedText(f);
  for (const CableSection& s : kCatalogue)
    if (s.f == typed) return s.loss[column];
  return std::nullopt;
}

std::string missingCableMessage(int position) {
  return "Кабель строки " + std::to_string(position) + " в справочнике отсутствует.";
}

// Built once at the first call; later calls return the same object.
const BlockDefinition& ptuklBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
