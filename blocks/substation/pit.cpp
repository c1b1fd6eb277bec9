#include "blocks/substation/pit.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "app/period.h"
#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

// The categories in which the kinds are totalled, with their field suffix in dw_u and the
// caption of their group on the sheet.
constexpr std::size_t kCategories = 7;
constexpr std::array<std::string_view, kCategories> kCategoryCodes{"tt", "th", "ch", "bh",
                                                                   "pn", "rv", "pr"};
constexpr std::array<std::string_view, kCategories> kCategoryCaptions{
    "Итого в ТТ",   "Итого в ТН", "Итого в счетчиках прямого включения", "Итого в УПВЧ",
    "Итого в ОПН",  "Итого в РВ", "Итого в СППС"};
enum Category : std::size_t { TT, TH, CH, BH, PN, RV, PR };

// A kind of equipment: its category and either its column of the voltage table or, for the
// meters, its own loss per unit whatever the voltage.
struct Kind {
  std::string_view code;
  Category category;
  int column;          // 0 ТТ, 1 ТН, 2 УПВЧ, 3 ОПН, 4 РВ, 5 СППС; -1 a meter
  double meterLoss;
};
constexpr Kind kKinds[] = {
    {"ТТ", TT, 0, 0},         {"ТН", TH, 1, 0},         {"СОИ", CH, -1, 0.0184},
    {"СОЭ", CH, -1, 0.0219},  {"СТИ", CH, -1, 0.0920},  {"СТЭ", CH, -1, 0.0736},
    {"УПВЧ", BH, 2, 0},       {"ОПН", PN, 3, 0},        {"РВ", RV, 4, 0},
    {"СППС", PR, 5, 0},
};

// Annual losses per unit, thousand kWh per year, by nominal voltage, in the order searched.
struct VoltageEntry {
  std::string_view unom;
  std::array<double, 6> q;  // ТТ, ТН, УПВЧ, ОПН, РВ, СППС
};
constexpr VoltageEntry kVoltages[] = {
    {"0.4", {0.05, 0, 0, 0, 0, 0}},
    {"  6", {0.06, 1.54, 0.01, 0.001, 0.009, 1.3}},
    {" 10", {0.1, 1.9, 0.01, 0.001, 0.021, 1.3}},
    {" 15", {0.15, 2.35, 0.01, 0.002, 0.033, 1.3}},
    {" 20", {0.20, 2.7, 0.02, 0.004, 0.047, 1.3}},
    {" 35", {0.4, 3.6, 0.02, 0.013, 0.091, 3.0}},
    {" 60", {0.6, 6.2, 0.12, 0.10, 0.27, 6.0}},
    {"110", {1.1, 11.0, 0.22, 0.22, 0.60, 11.4}},
    {"154", {1.5, 11.8, 0.30, 0.40, 1.05, 18.4}},
    {"220", {2.2, 13.1, 0.43, 0.74, 1.59, 31.1}},
    {"330", {3.3, 18.4, 2.12, 1.8, 3.32, 99.1}},
    {"500", {5.0, 28.9, 3.24, 3.94, 4.93, 415.0}},
    {"750", {7.5, 58.8, 4.93, 8.54, 4.31, 737.3}},
};

// The year's divisor: a whole leap year gives 366/365 of the annual loss.
constexpr double kDaysOfYear = 365;

constexpr Level kLevels[] = {L04, L6, L35, L110, L220, L500};

const Kind* kindOf(std::string_view code) {
  for (const Kind& k : kKinds)
    if (k.code == code) return &k;
  return nullptr;
}

const VoltageEntry* voltageOf(std::string_view unom) {
  const std::string typed = trimmedText(unom);
  for (const VoltageEntry& e : kVoltages)
    if (trimmedText(e.unom) == typed) return &e;
  return nullptr;
}

std::string levelName(Level l) { return std::to_string(static_cast<int>(l)); }

// The totals of one category and of the category at each level, left for the report and the
// sheet under sdw, sdwmn, sdwmx followed by the level's number (1 for 0.4 kV .. 6 for
// 500-750 kV, as sdw1 .. sdw6) where it is by level, and the category's code: sdwtt, sdw4tt.
void publishCategory(RunState& state, std::string_view code, const Accumulator& total,
                     const std::array<Accumulator, kLevelSlots>& byLevel) {
  const auto put = [&](const std::string& at, const TotalBounds& b) {
    state.block_values["sdw" + at] = b.sr;
    state.block_values["sdwmn" + at] = b.mn;
    state.block_values["sdwmx" + at] = b.mx;
  };
  put(std::string(code), total.bounds());
  for (Level l : kLevels)
    put(levelName(l) + std::string(code), byLevel[static_cast<std::size_t>(l)].bounds());
}

TotalBounds publishedBounds(const RunState& state, const std::string& at) {
  const auto value = [&](const std::string& name) {
    const auto it = state.block_values.find(name);
    return it == state.block_values.end() ? 0.0 : it->second;
  };
  return {value("sdwmn" + at), value("sdw" + at), value("sdwmx" + at)};
}

CalcOutcome calculate(BlockContext& ctx) {
  const CurrentPeriod period = currentPeriod(ctx.session);
  const double D = derivePeriod(period.y, period.tper).kol_day;
  const BlockBoundsRule& rule = *findBlockBoundsRule("pit");
  BlockCalculation calc(ctx.session, rule);
  RunState& state = ctx.session.state();

  std::array<Accumulator, kCategories> categories{};
  std::array<std::array<Accumulator, kLevelSlots>, kCategories> byLevel{};
  for (std::size_t c = 0; c < kCategories; ++c)
    publishCategory(state, kCategoryCodes[c], categories[c], byLevel[c]);
  // Rows at 500-750 kV, those of the arresters, HF devices and busbars counted twice.
  double& k3 = state.block_values["k3"];
  k3 = 0;

  store::Table& pit = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const std::string tip = pit.text(rec, "tip");
    const std::string unom = pit.text(rec, "unom");
    const double k = pit.number(rec, "k");
    const std::string typedUnom = trimmedText(unom);
    // A row without a kind or a voltage, with a negative count or voltage, of a kind the block
    // does not know, or of a kind whose loss depends on a voltage the table does not hold, has
    // no loss: it is refused rather than counted as zero.
    if (trimmedText(tip).empty() || typedUnom.empty() || typedUnom.front() == '-' || k < 0)
      return stopCalculation(ctx, rowCheckMessage(position));
    const auto code = pitKind(tip);
    const auto q = code ? pitAnnualLoss(*code, unom) : std::nullopt;
    if (!q) return stopCalculation(ctx, rowCheckMessage(position));
    const Kind& kind = *kindOf(*code);

    // The older codes and a voltage typed without its leading blanks are kept in the forms of
    // the lists.
    RowValues rewritten;
    if (tip != *code) rewritten.emplace_back("tip", *code);
    if (const auto entry = pitVoltage(unom); entry && unom != *entry)
      rewritten.emplace_back("unom", *entry);

    const double dw = *q * D * k / kDaysOfYear;
    const double d = k > 0 ? 20 / std::sqrt(k) : 0;
    const std::optional<Level> level = levelOf(pit.text(rec, "unom2"), true);
    const RowBounds row = calc.addRowAt(rec, dw, d, level, rewritten);

    const std::size_t c = kind.category;
    categories[c].add(row, rule.decimals, rule.squareDecimals);
    if (level) byLevel[c][static_cast<std::size_t>(*level)].add(row, rule.decimals, rule.squareDecimals);
    publishCategory(state, kCategoryCodes[c], categories[c], byLevel[c]);
    if (level == L500) k3 += (c == BH || c == PN || c == RV || c == PR) ? 2 : 1;
  }

  const TotalBounds tt = categories[TT].bounds();
  const TotalBounds pr = categories[PR].bounds();
  std::vector<FieldValue> mainExtra{
      {"pitmntt", tt.mn}, {"pitmxtt", tt.mx}, {"pitmnpr", pr.mn}, {"pitmxpr", pr.mx}};
  std::vector<FieldValue> dwuExtra;
  for (std::size_t c = 0; c < kCategories; ++c)
    for (Level l : kLevels)
      dwuExtra.push_back({"pit" + std::string(levelCode(l)) + std::string(kCategoryCodes[c]),
                          byLevel[c][static_cast<std::size_t>(l)].S()});
  calc.finish(mainExtra, dwuExtra);
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& pit = ctx.input;
  const RunState& state = ctx.session.state();
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 9;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, pit.number(rec, "npp")},
                       {2, sheetName(pit.text(rec, "names"))},
                       {3, trimmedText(pit.text(rec, "tip"))},
                       {4, pit.number(rec, "k")},
                       {5, trimmedText(pit.text(rec, "unom"))},
                       {6, reportingVoltage(pit.text(rec, "unom2"))},
                       {7, pit.number(rec, "dwmn")},
                       {8, computedLoss(ctx.session.state(), pit, rec)},
                       {9, pit.number(rec, "dwmx")}});
  s.separatorsLeft = {2, 7};
  s.heavyOutline = false;
  s.frameTotalLine = false;  // only the row lines are framed
  s.clearedBelow = 76;
  s.lossColumns = {7, 8, 9};
  s.levelLabelColumn = 6;
  s.levelLabels = {"0,4 кВ", "6-20 кВ", "35 кВ", "110 кВ", "220-330 кВ", "500-750 кВ"};

  for (std::size_t c = 0; c < kCategories; ++c) {
    SheetGroup g{std::string(kCategoryCaptions[c]), publishedBounds(state, std::string(kCategoryCodes[c])), {}};
    for (Level l : kLevels)
      g.levels.push_back(publishedBounds(state, levelName(l) + std::string(kCategoryCodes[c])));
    s.groups.push_back(std::move(g));
  }
  SheetGroup all{"Суммарные потери", {state.sdwmn, state.sdw, state.sdwmx}, {}};
  for (Level l : kLevels) {
    const auto i = static_cast<std::size_t>(l);
    all.levels.push_back({state.sdwmn_level[i], state.sdw_level[i], state.sdwmx_level[i]});
  }
  s.groups.push_back(std::move(all));
  return s;
}

ArchiveSums archiveSums(const store::Table& pit, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double kol = 0;
  for (std::size_t rec : rows) {
    sums.sr += store::round(pit.number(rec, "dw"), 2);
    kol += pit.number(rec, "k");
  }
  sums.sn = 0;
  sums.kol = kol;
  return sums;
}

std::optional<store::Value> storedForm(const std::string& field, const store::Value& typed) {
  if (field != "unom") return std::nullopt;
  const auto* text = std::get_if<std::string>(&typed);
  if (!text) return std::nullopt;
  if (auto entry = pitVoltage(*text)) return store::Value{*entry};
  return std::nullopt;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 3;
  d.name = "pit";
  d.archiveTable = "arx_pit";
  d.screen = "f_pit";
  d.heading =
      "Потери электроэнергии в ТТ, ТН, счетчиках 220-660 В,\n"
      "устройствах присоединения ВЧ-связи, ОПН, РВ, проводах и шинах ПС";
  d.columns = {
      {"№ п/п", "npp", Control::Text, {}, 0},
      {"Наименование объекта", "names", Control::Text, {}, 0},
      {"Вид оборудования", "tip", Control::Combo,
       {"ТТ", "ТН", "СОИ", "СОЭ", "СТИ", "СТЭ", "УПВЧ", "ОПН", "РВ", "СППС"}, 0},
      {"Число", "k", Control::Text, {}, 0},
      {"U ном.", "unom", Control::Combo,
       {"0.4", "  6", " 10", " 15", " 20", " 35", "110", "220", "330", "500", "750"}, 0},
      {"U отчет", "unom2", Control::Combo,
       {"0.4", "6-20", "35", "110", "220", "330", "500", "750"}, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"tip", Entry::Any, true}, {"k", Entry::NotNegative}, {"unom", Entry::Any, true, true}});
  d.newRow = {{"unom2", store::Value{std::string("110")}}};
  d.toArchive = sameFields({"nom", "npp", "tip", "k", "names", "unom", "unom2", "dwmn"});
  d.toArchive.push_back({"dw", {}, 2});
  d.toArchive.push_back({"dwmx", {}, -1});
  d.archiveSums = archiveSums;
  d.fromArchive = sameFields({"nom", "npp", "tip", "k", "names", "unom", "unom2"});
  d.archiveButton = "Запись в архив";
  d.viewButton = "Просмотр архива ";
  d.replaceButton = "Заменить";
  d.sheet = 7;
  d.workbookFlag = &RunState::chk8;
  d.sheetContent = sheet;
  d.report = "rep_pit";
  d.reportDecimals = {{"k", 0}, {"k3", 0}};
  d.archiveReport = "rep1_pit";
  d.sumReport = "reps_pit";
  d.tmpExtras = {"kol"};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom",  "tip",
                     "k",   "dwmn", "dw",   "dwmx", "names", "unom2"};
  d.calculate = calculate;
  d.storedForm = storedForm;
  return d;
}

}  // namespace

std::optional<std::string> pitKind(std::string_view tip) {
  std::string code = trimmedText(tip);
  if (code == "ПС") code = "СППС";
  if (code == "ВЧ") code = "УПВЧ";
  if (!kindOf(code)) return std::nullopt;
  return code;
}

std::optional<std::string> pitVoltage(std::string_view unom) {
  const VoltageEntry* e = voltageOf(unom);
  if (!e) return std::nullopt;
  return std::string(e->unom);
}

std::optional<double> pitAnnualLoss(std::string_view kind, std::string_view unom) {
  const Kind* k = kindOf(kind);
  if (!k) return std::nullopt;
  if (k->column < 0) return k->meterLoss;
  const VoltageEntry* e = voltageOf(unom);
  if (!e) return std::nullopt;
  return e->q[static_cast<std::size_t>(k->column)];
}

const BlockDefinition& pitBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
