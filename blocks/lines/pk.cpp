/*
 * Computes corona losses row by row and gathers the block's screen, archive and report settings
 * into one definition. calculate() reads the period's days and share once, copies each table row
 * into a CoronaRow and hands it to coronaRow(), which does the arithmetic without touching the
 * session. A skipped row yields only its message; any other row goes to BlockCalculation with its
 * bounds ready. The counters k1, k2 and k3 live in the session state and are rebuilt on each run.
 * The number konstr ties together kConstructions, kAnnual and the list from vid_prov().
 */
#include "blocks/lines/pk.h"

#include <cmath>
#include <cstdint>

#include "app/period.h"
#include "app/startup.h"
#include "blocks/block_common.h"
#include "blocks/lines/distribution.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"

namespace velt {

namespace {

// The losses hold for the cross-section ss; coronaRow() scales them by ss / sf, so a line with
// half that cross-section gets twice the loss.
struct Construction {
  const char* name;
  double ss;              // reference total phase cross-section, mm²
  double wx, wd, wc, wi;  // kW/km in fair weather, humid weather, snow, hoarfrost
};

// The order is part of the stored data: konstr n means entry n - 1 here and in kAnnual, and the
// screen list is built from these names. Moving an entry would change the meaning of saved rows,
// and a new one also needs the limit of 16 in coronaRow() raised.
const Construction kConstructions[16] = {
    {"110ст", 120, 0.013, 0.17, 0.04, 0.69},   {"110ст/2ц", 120, 0.008, 0.13, 0.025, 0.47},
    {"110жб", 120, 0.018, 0.3, 0.06, 1.1},     {"110жб/2ц", 120, 0.01, 0.17, 0.035, 0.61},
    {"154", 185, 0.12, 1.2, 0.35, 4.2},        {"154/2ц", 185, 0.09, 0.87, 0.26, 3.06},
    {"220ст", 300, 0.3, 5.4, 1.5, 16.5},       {"220ст/2ц", 300, 0.3, 5.0, 1.4, 15.4},
    {"220жб", 300, 0.4, 8.1, 2.0, 24.5},       {"220жб/2ц", 300, 0.4, 6.2, 1.8, 20.5},
    {"220-3пр", 1500, 0.02, 0.27, 0.05, 0.98}, {"330-2пр", 800, 0.8, 11, 3.3, 33.5},
    {"500-3пр", 1200, 2.4, 30.2, 9.1, 79.2},   {"500-8пр", 2400, 0.1, 1.5, 0.5, 4.5},
    {"750-5пр", 1200, 3.9, 55, 15.5, 115},     {"750-4пр", 2400, 4.6, 65, 17.5, 130},
};

// Average annual specific corona losses, thousand kWh per km per year, by construction and
// climatic zone 1..7.
const double kAnnual[16][7] = {
    {1.07, 0.92, 0.8, 0.72, 0.66, 0.55, 0.85},        {0.71, 0.61, 0.54, 0.48, 0.44, 0.37, 0.57},
    {1.71, 1.46, 1.28, 1.15, 1.06, 0.88, 1.36},       {0.93, 0.8, 0.7, 0.63, 0.57, 0.48, 0.74},
    {7.2, 6.3, 5.5, 4.9, 4.6, 3.9, 5.7},              {5.2, 4.6, 4.0, 3.6, 3.4, 2.9, 4.2},
    {19.4, 16.8, 14.8, 13.3, 12.2, 10.4, 15.3},       {18.0, 15.6, 13.8, 12.4, 11.8, 9.7, 14.3},
    {28.1, 24.4, 21.5, 19.3, 17.7, 15.1, 22.2},       {24.0, 20.7, 18.3, 16.5, 15.1, 12.9, 19.0},
    {1.3, 1.1, 1, 0.9, 0.8, 0.7, 1.0},                {50.1, 44.3, 39.9, 35.2, 32.1, 27.5, 39.8},
    {130.3, 116.8, 106.0, 93.2, 84.2, 74.2, 103.4},   {6.6, 5.8, 5.2, 4.6, 4.1, 3.5, 5.1},
    {193.3, 176.6, 163.8, 144.6, 130.6, 115.1, 153.6}, {222.5, 203.9, 189.8, 167.2, 151.0, 133.2, 177.3},
};

// The climatic zone the block computes in.
constexpr int nzone = 4;

// The 1.18 bands around these classes do not overlap (110 ends at 129.8, 154 begins above 130.5),
// so at most one class fits a voltage and the order of the search does not matter.
constexpr int kClasses[] = {110, 154, 220, 330, 500, 750};

std::string inRow(int position) { return " в строке " + std::to_string(position); }

Level levelOfClass(int U) {
  if (U <= 154) return L110;
  if (U <= 330) return L220;
  return L500;
}

// A bad row does not end the run: its message is passed to skipRow() and the loop goes on, so the
// totals cover the remaining rows.
CalcOutcome calculate(BlockContext& ctx) {
  Session& session = ctx.session;
  const CurrentPeriod now = currentPeriod(session);
  const int days = derivePeriod(now.y, now.tper).kol_day;
  const double share = periodShare(session.db().table(coronaShares().table), now.tper);
  BlockCalculation calc(session, *findBlockBoundsRule("pk"));
  RunState& state = session.state();
  double& k1 = state.block_values["k1"];
  double& k2 = state.block_values["k2"];
  double& k3 = state.block_values["k3"];
  // These are references into the session state, so the counts of an earlier run must be cleared
  // before the loop adds to them.
  k1 = k2 = k3 = 0;

  const store::Table& pk = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    // Skipped rows are counted too, so that the number in a message is the row's place in the
    // grid.
    ++position;
    CoronaRow row;
    row.unom = pk.number(rec, "unom");
    row.sf = pk.number(rec, "sf");
    row.l = pk.number(rec, "l");
    row.nl = pk.number(rec, "nl");
    row.td = pk.number(rec, "td");
    row.ts = pk.number(rec, "ts");
    row.ti = pk.number(rec, "ti");
    row.otkl = pk.number(rec, "otkl");
    row.konstr = pk.isNull(rec, "konstr") ? std::nullopt : std::optional<double>(pk.number(rec, "konstr"));
    const CoronaResult r = coronaRow(row, days, share, position);
    // Must be tested first: a skipped result carries zero losses that look like those of a row
    // without a voltage class.
    if (r.skipped) {
      skipRow(ctx, calc, *r.skipped);
      continue;
    }
    std::optional<Level> level;
    if (r.voltage) {
      // Counts rows, not lines: a 154 kV row adds 1 to k1 whatever its nl. A row outside the
      // voltage bands raises no counter and is added below with zero losses and no level.
      level = levelOfClass(*r.voltage);
      (*level == L110 ? k1 : *level == L220 ? k2 : k3) += 1;
    }
    calc.addBounds(rec, RowBounds{r.dwmn, r.dw, r.dwmx}, level);
  }
  calc.finish();
  return CalcOutcome::Done;
}

ArchiveSums archiveSums(const store::Table& pk, const std::vector<std::size_t>& rows) {
  // The archive keeps corona totals as whole numbers: each row's loss rounded before adding.
  ArchiveSums sums;
  // Two rows of 0.4 therefore add up to 0, not to 0.8 or 1.
  for (std::size_t rec : rows) sums.sr += store::round(pk.number(rec, "dw"), 0);
  return sums;
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 9;
  d.name = "pk";
  d.archiveTable = "arx_pk";
  d.screen = "f_pk";
  d.caption = "Данные для расчета потерь на корону";
  d.heading = "";  // the caption says it
  d.columns = {
      {"N п/п", "npp", Control::Text, {}},
      {" Название линии", "name", Control::Text, {}},
      {"Uраб,кВ", "unom", Control::Text, {}},
      {"Fсум, мм", "sf", Control::Text, {}},
      {"Длина, км", "l", Control::Text, {}},
      {"Кол-во", "nl", Control::Text, {}},
      {"Влажн.", "td", Control::Text, {}},
      {"Снег", "ts", Control::Text, {}},
      {"Изморозь", "ti", Control::Text, {}},
      {"Откл.,дн.", "otkl", Control::Text, {}},
      {"Конструкция", "konstr", Control::List, vid_prov()},
  };
  // Applies to konstr, which has to stay the last column. The row then holds the place in the
  // list, the number coronaRow() uses to pick the construction.
  d.columns.back().storesPosition = true;
  // These values pass the checks in coronaRow(), so an untouched new row is computed and not
  // skipped. With td, ts and ti at 0 it takes the annual-loss branch.
  d.newRow = {{"unom", 110.0}, {"nl", 1.0},  {"l", 1.0},    {"sf", 1.0},     {"td", 0.0},
              {"ts", 0.0},     {"ti", 0.0},  {"otkl", 0.0}, {"konstr", 1.0}};
  d.addButton = {"Добавить строку", "Добавить", "Добавить новую запись"};
  d.deleteButton = {"Удалить", "Удалить", "Удалить текущую запись"};
  d.copyButton = {"Копировать", "Копировать", "Копировать текущий участок"};
  d.calculateButton = {"РАСЧЕТ", "Расчет", "Расчет"};
  d.fillAllFields = {"td", "ts", "ti"};
  d.ownScreens = {{"distribution", "Распределение по месяцам годовых значений",
                   std::string(coronaShares().table)}};
  // The line's name is called name in the input table and names in the archive; fromArchive below
  // has to mirror this pair.
  d.toArchive = {{"nom", "", -1},  {"unom", "", -1}, {"npp", "", -1},    {"sf", "", -1},
                 {"l", "", -1},    {"nl", "", -1},   {"ts", "", -1},     {"td", "", -1},
                 {"ti", "", -1},   {"name", "names", -1}, {"konstr", "", -1}, {"dwmn", "", -1},
                 {"dw", "", -1},   {"dwmx", "", -1}, {"otkl", "", -1}};
  d.archiveSums = archiveSums;
  d.boundsDecimals = 0;
  // Only inputs come back from the archive. The losses dwmn, dw and dwmx are left out and have to
  // be calculated again.
  d.fromArchive = {{"nom", "", -1}, {"unom", "", -1}, {"npp", "", -1},  {"sf", "", -1},
                   {"l", "", -1},   {"nl", "", -1},   {"ts", "", -1},   {"td", "", -1},
                   {"ti", "", -1},  {"names", "name", -1}, {"konstr", "", -1}, {"otkl", "", -1}};
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива ";
  d.replaceButton = "Заменить ";
  d.replaceQuestion = "Архив за эту дату существует. Заменить ?";
  d.report = "rep_pk1";
  d.reportDecimals = {{"k1", 0}, {"k2", 0}, {"k3", 0}};
  d.archiveReport = "rep1_pk1";
  d.sumReport = "reps_pk1";
  d.tmpExtras = {};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom", "sf",   "l",    "nl",   "ts",
                     "td",  "ti",   "konstr", "otkl", "dwmn", "dw", "dwmx", "names"};
  d.calculate = calculate;
  return d;
}

}  // namespace

// Built once from kConstructions on the first call, so the list on the screen cannot drift from
// the table. The returned reference stays valid for the rest of the program.
const std::vector<std::string>& vid_prov() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Construction& c : kConstructions) v.emplace_back(c.name);
    return v;
  }();
  return names;
}

// Both comparisons are done in integers. For 110 kV, u is 11000: 1100000 < 1298000 and 11000 <
// 12980, so the class is 110. For 130 kV, 13000 < 12980 fails for 110 and 1540000 < 1534000 fails
// for 154, so there is no class.
std::optional<int> voltageClass(double unom) {
  // Compared in hundredths of a kV, as the field holds them, so that 129.8 lies outside the
  // 110 band whatever the binary product 110 × 1.18 comes to.
  const std::int64_t u = std::llround(unom * 100);
  for (int U : kClasses) {
    const bool above = static_cast<std::int64_t>(U) * 10000 < u * 118;  // U / 1.18 < unom
    const bool below = u < static_cast<std::int64_t>(U) * 118;          // unom < U × 1.18
    if (above && below) return U;
  }
  return std::nullopt;
}

// The factor is 1 at the nominal voltage and grows fast above it: r = 1.05 gives about 1.41. It
// reaches 0 at r of about 0.855, while a band begins at about 0.847.
double voltageFactor(double unom, int U) {
  const double r = unom / U;
  // Just inside a band's lower end the parabola dips below 0: such a line has no corona.
  return std::max(0.0, 6.88 * r * r - 5.88 * r);
}

CoronaResult coronaRow(const CoronaRow& row, int days, double share, int position) {
  CoronaResult out;
  // Returns the result with its other fields still at their defaults, which holds only while the
  // checks run before anything else is filled in.
  const auto skip = [&](std::string message) {
    out.skipped = std::move(message);
    return out;
  };
  if (row.unom < 70) return skip("Неверное напряжение");
  if (row.nl == 0) return skip("Нулевое кол-во линий");
  // Also keeps the later division by sf away from zero.
  if (row.sf < 1) return skip("Нулевое сечение фазы");
  // Input no line can have would give negative losses: such a row is left out as well.
  if (row.otkl < 0 || row.otkl > days) return skip("Неверное число дней отключения" + inRow(position));
  if (row.td < 0 || row.ts < 0 || row.ti < 0 || row.td + row.ts + row.ti > 100)
    return skip("Неверные доли влажной погоды, снега и изморози" + inRow(position));
  if (row.l < 0) return skip("Отрицательная длина линий" + inRow(position));
  if (row.nl < 0) return skip("Отрицательное кол-во линий" + inRow(position));
  const double k = row.konstr.value_or(0);
  // The value becomes an array index, so fractions and numbers beyond the 16 entries are refused
  // before the cast.
  if (k < 0 || k > 16 || k != std::floor(k)) return skip("Неверная конструкция" + inRow(position));

  out.voltage = voltageClass(row.unom);
  // Not an error: the row keeps zero losses and is not reported as skipped.
  if (!out.voltage) return out;
  const double ku = voltageFactor(row.unom, *out.voltage);
  const int c = k > 0 ? static_cast<int>(k) : 1;
  const Construction& con = kConstructions[c - 1];
  // Length in service, corrected for cross-section. With l = 10, ss = 120, sf = 240, 30 days and
  // no outage, T = 10 × 0.5 × 30 = 150.
  const double T = row.l * con.ss / row.sf * (days - row.otkl);
  const double weather = row.td + row.ts + row.ti;
  // The shares were checked to be non-negative, so the sum is 0 only when all three are 0.
  if (weather == 0) {
    out.dw = store::round(ku * kAnnual[c - 1][nzone - 1] * share * T / days, 1);
    // nl narrows the spread but does not multiply the loss: 4 lines give 12.5 here and 7.5 in the
    // weather branch.
    out.d = 25 / std::sqrt(row.nl);
  } else {
    // The shares are percentages and fair weather takes what is left of 100; 0.024 turns kW over a
    // day into thousand kWh. For 110ст with ku = 1, T = 300 and td = 10: 0.013 × 90 + 0.17 × 10 =
    // 2.87, and 0.01 × 300 × 2.87 × 0.024 = 0.207, stored as 0.2.
    out.dw = store::round(ku * 0.01 * T *
                              (con.wx * (100 - weather) + con.wd * row.td + con.wc * row.ts +
                               con.wi * row.ti) *
                              0.024,
                          1);
    out.d = 15 / std::sqrt(row.nl);
  }
  // The bounds start from the rounded loss, the same figure the row reports.
  const RowBounds b = rowBounds(out.dw, out.d, 1);
  out.dwmn = b.dwmn;
  out.dwmx = b.dwmx;
  return out;
}

const BlockDefinition& pkBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
