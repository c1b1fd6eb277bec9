/*
 * Computes load and no-load losses for each auxiliary transformer, adds up consumption and losses
 * by meter side and voltage level, and exchanges the W column with a worksheet. calculate writes
 * row results to the table and sums to RunState, where sheet picks them up, so a calculation has
 * to come before the sheet. The side test in meteredHigh decides which sums a row enters, here and
 * in the archive. The worksheet functions ask before they change anything, and importW checks its
 * input before it sets a row.
 */
#include "blocks/auxiliaries/ptsne.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/common.h"
#include "app/startup.h"
#include "blocks/auxiliaries/kat_tran.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/row_import.h"
#include "framework/workbook_export.h"
#include "platform/xls/worksheet.h"
#include "store/codepage.h"
#include "store/journal.h"
#include "store/utf8_path.h"

namespace velt {

namespace fs = std::filesystem;

namespace {

// Has to equal the number of items in the priz list of makeDefinition, because the stored position
// is the group passed to rowType.
constexpr int kGroups = 5;  // 6, 10, 20, 35 and 110 kV
// Highest peak load a row may have as a share of the transformer's power: a beta of 1.10 passes,
// 1.11 stops the calculation.
constexpr double kPeakLimit = 1.101;
// The order matters: sheet pairs the entries by position with levelLineLabels, while the enum
// values index the sums.
constexpr Level kLevels[] = {L6, L35, L110, L220, L500};

// Blanks around the value are ignored and anything else, an empty field included, is the low side.
// meteredLowSide is the negation of this test, so a row belongs to exactly one group.
bool meteredHigh(std::string_view st) { return store::trimBlanks(st) == "ВН"; }

// What one calculation sums besides the НН group, which BlockCalculation keeps as the block's
// total and levels.
struct Sums {
  Accumulator vn, all;  // ВН group; all rows
  double cvn = 0;       // Σ w of the ВН rows
  double cnn = 0;       // Σ (w + rounded dw) of the НН rows
  // Indexed by the Level value. A ВН row adds w alone, a НН row w plus its rounded loss.
  std::array<double, kLevelSlots> c{};  // consumption by level
};

// Called with empty sums before the first row and again after each one. The first call replaces
// the figures of an earlier run and creates the keys that sheet reads with at(), which throws on a
// missing key, so a block without rows still has its zeros.
void publishSums(RunState& state, const Sums& sums) {
  auto& v = state.block_values;
  const TotalBounds vn = sums.vn.bounds();
  const TotalBounds all = sums.all.bounds();
  v["svnmn"] = vn.mn;
  v["svn"] = vn.sr;
  v["svnmx"] = vn.mx;
  v["smn"] = all.mn;
  v["s"] = all.sr;
  v["smx"] = all.mx;
  v["cvn"] = sums.cvn;
  v["cnn"] = sums.cnn;
  v["c"] = sums.cvn + sums.cnn;
  for (Level l : kLevels) v["c" + std::string(levelCode(l))] = sums.c[static_cast<std::size_t>(l)];
}

// Each row passes three checks in turn, the catalogue type, the input ranges and the peak load,
// before it is added to any sum. Its loss is the load part dWn, derived from the metered energy,
// plus the no-load part dWx. The meter side then decides whether the loss enters the block's
// totals or only the ВН sums.
CalcOutcome calculate(BlockContext& ctx) {
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("ptsne"));
  RunState& state = ctx.session.state();
  const double days = state.kol_day;
  const store::Table& kat = catalogueTable(ctx.session);
  Sums sums;
  publishSums(state, sums);

  store::Table& ptsne = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const RowType t = rowType(kat, position, ptsne.number(rec, "priz"), ptsne.text(rec, "tip"), kGroups);
    if (!t.type) return stopCalculation(ctx, t.message);
    const double w = ptsne.number(rec, "w");
    const double tg = ptsne.number(rec, "tg");
    const double kz = ptsne.number(rec, "kz");
    const double otkl = ptsne.number(rec, "otkl");
    // A fill factor outside (0, 1] has no load graph; negative readings, tan φ or days no meaning.
    if (w < 0 || tg < 0 || otkl < 0 || kz <= 0 || kz > 1)
      return stopCalculation(ctx, rowCheckMessage(position));

    const double px = t.type->px;
    const double r = t.type->r_t;
    const double S = t.type->s_tr;
    const double U = t.type->u;
    // At zero or below, the transformer was out for the whole period: the divisions by T are
    // skipped, both losses stay zero and beta is set to 1, which passes the limit.
    const double T = days - otkl;  // days in service
    // The square of the ratio of apparent to active power; its root turns the metered kW·h into
    // kV·A·h. For tg = 0.5 it is 1.25, and the root is about 1.118.
    const double load = 1 + tg * tg;

    // Mean apparent power over the hours in service, divided by the fill factor to get the peak
    // and by S to get a share of the rating. With w = 60, tg = 0.5, kz = 0.6, S = 250 and T = 30
    // it is 67082 / 108000, about 0.62. The checks above keep kz and S above zero.
    const double beta = T > 0 ? w * std::sqrt(load) * 1000 / (kz * S * 24 * T) : 1;
    // Compared as the figure reads, so that a factor of exactly 1.101 passes.
    if (store::round(beta, 12) > kPeakLimit)
      return stopCalculation(ctx, peakLoadMessage(beta, ptsne.number(rec, "npp"), ptsne.text(rec, "name")));

    // Accounts for the unevenness of the load, since the loss grows with the square of the
    // current: 1 for a flat graph (kz = 1), 2.2 / 1.8 or about 1.22 for kz = 0.6.
    const double kf = (1 + 2 * kz) / (3 * kz);
    double dWn = 0;
    double dWx = 0;
    if (T > 0) {
      // With w in thousands of kW·h, U in kV and r in ohms the result is already in thousands of
      // kW·h, so no factor of 1000 appears. For w = 60, tg = 0.5, kz = 0.6, r = 10, U = 10 and T =
      // 30 it is 55000 / 72000, about 0.764.
      dWn = w * w * load * kf * r / (24 * T * U * U);
      // px is in kW, hence the 1000: 1 kW over 30 days gives 0.72.
      dWx = px * 24 * T / 1000;
    }
    const double dw = dWn + dWx;
    // The error of the load loss in percent from the graph's shape, falling as the graph gets
    // flatter: 13 for kz = 0.6 and 0 for kz = 1. The two branches nearly meet at 0.85, with 8 on
    // the left and 7.995 on the right.
    const double dn = kz < 0.85 ? 25 - 20 * kz : 53.3 * (1 - kz);
    const double d2 = 9 / (1 + 2 * kz);
    const double delta = std::sqrt(dn * dn + d2 * d2);
    // The 2s and the final halving cancel out, so ds is the root of the summed squares of delta
    // percent of dWn and 3 percent of dWx. With dWn = 0.764, dWx = 0.72 and kz = 0.6, delta is
    // about 13.6 and ds about 0.106, which puts the bounds of the loss 1.484 at 1.38 and 1.59.
    const double ds = std::sqrt(std::pow(2 * dWn * delta / 100, 2) + std::pow(2 * dWx * 3 / 100, 2)) / 2;
    RowBounds row;
    row.dw = dw;
    row.dwmx = store::round(dw + ds, 2);
    row.dwmn = store::round(dw - ds, 2);
    // Only the consumption sums use the rounded loss; row.dw goes on unrounded.
    const double rounded = store::round(dw, 2);

    const std::string st = ptsne.text(rec, "st");
    // May be empty: such a row still counts in the group and overall sums but in no level.
    const std::optional<Level> level = levelOf(ptsne.text(rec, "unom2"));
    const RowValues extra{{"unom", U}};
    // A high-side meter already measures the transformer's loss, so w is the whole consumption and
    // the loss stays out of the block's totals. A low-side meter does not, so the loss is added: w
    // = 60 with a loss of 1.48 counts as 61.48.
    if (meteredHigh(st)) {
      calc.addOutsideTotals(rec, row, extra);
      sums.vn.add(row);
      sums.cvn += w;
    } else {
      calc.addBounds(rec, row, level, extra);
      sums.cnn += w + rounded;
    }
    sums.all.add(row);
    if (level) sums.c[static_cast<std::size_t>(*level)] += meteredHigh(st) ? w : w + rounded;
    publishSums(state, sums);
  }

  const TotalBounds nn = calc.blockBounds();
  const TotalBounds vn = sums.vn.bounds();
  const TotalBounds all = sums.all.bounds();
  const double c = sums.cvn + sums.cnn;
  // The field names do not tell what they hold: pt35nmn takes the ВН loss itself, not a lower
  // bound, and pt110nmn the total consumption. Go by the pairs here, and keep the names in step
  // with dwuToArchive, which copies them to the archive.
  std::vector<FieldValue> dwu{{"ptmn", nn.mn},         {"pt", nn.sr},           {"ptmx", nn.mx},
                              {"pt6nmn", vn.mn},       {"pt35nmn", vn.sr},      {"pt35nmx", vn.mx},
                              {"pt110nmx", all.mn},    {"pt500nmx", all.sr},    {"pt220nmx", all.mx},
                              {"pt500nmn", c - nn.sr}, {"pt220nmn", sums.cnn - nn.sr},
                              {"pt110nmn", c}};
  for (Level l : kLevels)
    dwu.push_back({"pt" + std::string(levelCode(l)) + "n", sums.c[static_cast<std::size_t>(l)]});
  // Reached only when no row has stopped the run, so these fields are handed over for a complete
  // set of rows.
  calc.finish({}, dwu);
  return CalcOutcome::Done;
}

// The same three columns in which the row lines carry their lower bound, loss and upper bound, so
// the totals stand beneath them.
std::vector<SheetCell> boundsCells(const TotalBounds& b) {
  return {{13, b.mn}, {14, b.sr}, {15, b.mx}};
}

// The rows come from the table and the totals from RunState, both as calculate left them.
BlockSheet sheet(BlockContext& ctx) {
  const store::Table& ptsne = ctx.input;
  const RunState& state = ctx.session.state();
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 15;
  for (std::size_t rec : ctx.rows) {
    const double w = ptsne.number(rec, "w");
    const double dw = computedLoss(state, ptsne, rec);
    // Column 9 is the energy before the transformer and column 10 the energy after it; the meter
    // gives one and the loss the other. For w = 60 and a loss of 1.48, a НН row shows 61.48 and
    // 60, a ВН row 60 and 58.52.
    const bool low = meteredLowSide(ptsne.text(rec, "st"));
    s.lines.push_back({{1, ptsne.number(rec, "npp")},
                       {2, sheetName(ptsne.text(rec, "name"))},
                       {3, trimmedText(ptsne.text(rec, "tip"))},
                       {4, ptsne.number(rec, "unom")},
                       {5, trimmedText(ptsne.text(rec, "st"))},
                       {6, ptsne.number(rec, "tg")},
                       {7, ptsne.number(rec, "kz")},
                       {8, w},
                       {9, low ? w + dw : w},
                       {10, low ? w : w - dw},
                       {11, reportingVoltage(ptsne.text(rec, "unom2"))},
                       {12, ptsne.number(rec, "otkl"), 1},
                       {13, ptsne.number(rec, "dwmn"), 3},
                       {14, dw, 3},
                       {15, ptsne.number(rec, "dwmx"), 3}});
  }
  s.separatorsLeft = {2, 13};

  const auto value = [&](const char* name) { return state.block_values.at(name); };
  const auto r2 = [](double x) { return store::round(x, 2); };
  const TotalBounds all{value("smn"), value("s"), value("smx")};
  const TotalBounds vn{value("svnmn"), value("svn"), value("svnmx")};
  const TotalBounds nn{state.sdwmn, state.sdw, state.sdwmx};
  const double c = value("c");
  const double cvn = value("cvn");
  const double cnn = value("cnn");

  // c holds the НН losses but not the ВН ones, so taking off nn.sr gives the bare meter readings
  // and taking off all.sr the energy behind the transformers. One ВН and one НН row, each with w =
  // 60 and a loss of 1.48, give c = 121.48, then 120 and 118.52.
  SheetLine total{{{1, std::string("Показания счетчиков с/нужд и расчетные потери в ТСН")},
                   {8, c - r2(nn.sr)}, {9, c}, {10, c - r2(all.sr)}},
                  true};
  for (const SheetCell& cell : boundsCells(all)) total.cells.push_back(cell);
  SheetLine high{{{1, std::string("в том числе: по ТСН со счетчиками на ВН(ТСН-ВН)")},
                  {8, r2(cvn)}, {9, r2(cvn)}, {10, r2(cvn) - r2(vn.sr)}},
                 false};
  for (const SheetCell& cell : boundsCells(vn)) high.cells.push_back(cell);
  // Columns 8 and 10 agree because a low-side meter reads the energy behind the transformer.
  SheetLine low{{{1, std::string("               по ТСН со счетчиками на НН(ТСН-НН)")},
                 {8, cnn - r2(nn.sr)}, {9, cnn}, {10, cnn - r2(nn.sr)}},
                false};
  for (const SheetCell& cell : boundsCells(nn)) low.cells.push_back(cell);
  s.trailer = {total, high, low,
               {{{1, std::string("Расход на с/нужды(с учетом потерь в ТСН-НН),в т.ч.:")}, {9, r2(c)}}, false}};
  // Labels go by the position i, sums by the enum value l. The consumption covers both meter
  // sides, the loss bounds beside it only the НН rows.
  for (std::size_t i = 0; i < std::size(kLevels); ++i) {
    const auto l = static_cast<std::size_t>(kLevels[i]);
    SheetLine line{{{1, std::string(" - отнесенный к напряжению")},
                    {6, std::string(levelLineLabels()[i])},
                    {9, r2(value(("c" + std::string(levelCode(kLevels[i]))).c_str()))}},
                   false};
    for (const SheetCell& cell :
         boundsCells({state.sdwmn_level[l], state.sdw_level[l], state.sdwmx_level[l]}))
      line.cells.push_back(cell);
    s.trailer.push_back(line);
  }
  return s;
}

ArchiveSums archiveSums(const store::Table& ptsne, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double sn = 0;
  for (std::size_t rec : rows) {
    // Skipping the ВН rows keeps both archive sums in line with the block's own totals, which
    // leave them out too.
    if (!meteredLowSide(ptsne.text(rec, "st"))) continue;
    sums.sr += ptsne.number(rec, "dw");
    sn += ptsne.number(rec, "w") + ptsne.number(rec, "dw");
  }
  sums.sn = sn;
  return sums;
}

// Returns the message that refuses the value, or nothing to accept it; a value that is not a
// number is not judged here.
std::optional<std::string> checkRowEdit(Session& session, const store::Table& ptsne, std::size_t rec,
                                        const std::string& field, const store::Value& v) {
  const double* x = std::get_if<double>(&v);
  if (!x) return std::nullopt;
  // Together with the NotNegative entry rule this leaves the range above 0 up to 1 that calculate
  // accepts.
  if (field == "kz") {
    if (*x == 0) return "Значение Кз не должно быть нулевым";
    if (*x > 1) return "Значение Кз не должно быть больше 1";
  }
  if (field == "otkl") {
    const double days = session.state().kol_day;
    // In a 30-day period 31 is refused outright, and 30 is accepted only while the row's w is 0,
    // since a transformer that never ran can have metered nothing.
    if (*x > days || (*x == days && ptsne.number(rec, "w") != 0))
      return "Число отключенных дней может быть равно расчетному периоду только при нулевой энергии";
  }
  return std::nullopt;
}

void afterEdit(Session&, store::Table& ptsne, std::size_t rec, const std::string& field) {
  // A new group takes its types from its own list: the type of the old group goes.
  if (field == "priz") ptsne.set(rec, "tip", std::string());
}

std::string wButton(const char* verb) {
  return std::string(verb) + " \" enersne.xls\"";
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 8;
  d.name = "ptsne";
  d.archiveTable = "arx_ptsne";
  d.screen = "f_ptsne";
  d.heading = "Расход на собственные нужды ПС и потери в ТСН";
  GridColumn type{.header = "Тип ТСН", .field = "tip", .control = Control::List, .width = 20};
  // Only stored here: calling ptsneBlock while makeDefinition runs would re-enter the
  // initialisation of its static definition.
  type.rowItems = [](Session& s, std::size_t rec) {
    return rowTypeNames(s, blockInput(s, ptsneBlock()), rec);
  };
  d.columns = {
      {.header = "№ п/п", .field = "npp"},
      {.header = "Подстанция", .field = "name"},
      {.header = "Uном.ТСН", .field = "priz", .control = Control::List,
       .items = {"6 кВ", "10 кВ", "20 кВ", "35 кВ", "110 кВ"}, .storesPosition = true},
      type,
      {.header = "Учет на:", .field = "st", .control = Control::List, .items = {"ВН", "НН"}},
      {.header = "tg \"фи\"", .field = "tg"},
      {.header = "Кз.граф", .field = "kz"},
      {.header = " W, тыс.кВт.ч", .field = "w"},
      {.header = "U отчет", .field = "unom2", .control = Control::List,
       .items = {"6-20", "35", "110", "220", "330", "500", "750"}},
      {.header = "Откл.дн.", .field = "otkl"},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"w", Entry::NotNegative}, {"tg", Entry::NotNegative}, {"otkl", Entry::NotNegative}, {"kz", Entry::NotNegative}});
  // kz needs a starting value because calculate stops on zero. No meter side is set, and a row
  // left without one counts as НН.
  d.newRow = {{"kz", store::Value{0.6}}, {"tg", store::Value{0.5}}, {"unom2", store::Value{std::string("110")}}};
  d.toArchive = sameFields({"nom", "npp", "w", "unom", "unom2", "tip", "tg", "kz", "priz", "st",
                            "dwmn", "dw", "dwmx", "otkl"});
  d.toArchive.push_back({"name", "names", -1});
  d.archiveSums = archiveSums;
  d.dwuToArchive = {{"pt500nmx", "pt500nmx"}, {"pt220nmx", "pt220nmx"}, {"pt110nmx", "pt110nmx"},
                    {"ptmn", "ptmn"},         {"pt", "pt"},             {"ptmx", "ptmx"},
                    {"pt6nmn", "pt6nmn"},     {"pt35nmn", "pt35nmn"},   {"pt35nmx", "pt35nmx"},
                    {"pt500nmn", "pt500nmn"}, {"pt220nmn", "pt220nmn"}, {"pt110nmn", "pt110nmn"},
                    {"pt6n", "pt6n"},         {"pt35n", "pt35n"},       {"pt110n", "pt110n"},
                    {"pt220n", "pt220n"},     {"pt500n", "pt500n"}};
  // The losses and their bounds are not brought back, only what they are calculated from and unom.
  d.fromArchive = sameFields({"nom", "npp", "w", "unom", "unom2", "tip", "tg", "kz", "priz", "st", "otkl"});
  d.fromArchive.push_back({"names", "name", -1});
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива";
  d.replaceButton = "Заменить? ";
  d.sheet = 1;
  d.workbookFlag = &RunState::chk12;
  d.sheetContent = sheet;
  d.report = "rep_ptsne";
  d.reportDecimals = {{"otkl", 1}, {"w", 2}};
  d.archiveReport = "rep1_ptsne";
  d.sumReport = "reps_ptsne";
  d.tmpExtras = {"sn"};
  d.listingFields = {"nom", "ngod", "nmec", "npp",  "unom", "priz", "tip",   "tg",   "kz",
                     "w",   "st",   "otkl", "dwmn", "dw",   "dwmx", "names", "unom2"};
  d.calculate = calculate;
  d.checkRowEdit = checkRowEdit;
  d.afterEdit = afterEdit;
  d.extraButtons = {
      {"import", {"Добавление данных, набранных на другом компьтере", "Выбрать файл  ptsne.dbf ", ""},
       [](Session& s, const BlockDefinition& def, std::optional<std::size_t>) {
         importRowsAsked(s, def, "ptsne.dbf", ptsneImportFields());
       }},
      {"deleteAll", {"Удаление всех строк", "", ""},
       [](Session& s, const BlockDefinition& def, std::optional<std::size_t>) { deleteAllRows(s, def); }},
      {"exportW", {wButton("Запись столбца W в  файл"), "", ""},
       [](Session& s, const BlockDefinition&, std::optional<std::size_t>) { exportW(s); }},
      {"importW", {wButton("Чтение столбца W из  файла"), "", ""},
       [](Session& s, const BlockDefinition&, std::optional<std::size_t>) { importW(s); }},
  };
  return d;
}

// A cell of the worksheet as a number: a number, or a text that reads as one (a decimal comma
// taken as the point); nothing for any other text.
std::optional<double> worksheetNumber(const store::Value& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  const std::string* text = std::get_if<std::string>(&v);
  if (!text) return std::nullopt;
  std::string t(store::trimBlanks(*text));
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.empty()) return std::nullopt;
  double x = 0;
  // std::from_chars does not accept a leading plus, so it is stepped over.
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(b, t.data() + t.size(), x);
  // The whole text has to be consumed, so "12,5" gives 12.5 but "12 kW" gives nothing. The
  // isfinite test is needed because from_chars also reads "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

fs::path worksheetPath(Session& session) { return session.db().dir() / pathFromUtf8(kWorksheetFile); }

bool worksheetThere(Session& session) {
  std::error_code ec;
  // With the error code, exists does not throw: a folder that cannot be examined is reported like
  // a missing file.
  if (fs::exists(worksheetPath(session), ec)) return true;
  session.ui().tell("Необходимо сначала создать файл enersne.xls !", kWarningTitle, Icon::Stop);
  return false;
}

}  // namespace

bool meteredLowSide(std::string_view st) { return !meteredHigh(st); }

std::string peakLoadMessage(double beta, double npp, std::string_view name) {
  char buf[32];
  // Shown with one decimal, so a beta of 1.11 reads as 1.1 although it is above the limit. The
  // width of 4 can add a leading blank, which trimmedText removes.
  std::snprintf(buf, sizeof buf, "%4.1f", beta);
  // The "k" of "строkе" is a Latin letter: the message is kept as users know it.
  return "Коэф.макс. загрузки трансформатора = " + trimmedText(buf) + "\n\rв строkе " +
         std::to_string(std::lround(npp)) + "  " + trimmedText(name) +
         "\n\rПроверьте исходную информацию.";
}

WExchange exportW(Session& session) {
  if (!worksheetThere(session)) return WExchange::NoFile;
  if (session.ui().ask("Заменить информацию в файле enersne.xls?", kWarningTitle, Buttons::OkCancel,
                       Icon::Question, Answer::Cancel) != Answer::Ok)
    return WExchange::Cancelled;
  const store::Table& ptsne = blockInput(session, ptsneBlock());
  // importW reads these columns by position, A to D, so their order here must not change without
  // changing it there.
  xls::writeWorksheet(ptsne, {"npp", "nom", "name", "w"}, worksheetPath(session),
                      enterpriseRows(session.state().k_pes));
  session.ui().notice("Вывод информации закончен ", 2);
  return WExchange::Done;
}

WExchange importW(Session& session, std::size_t* changed) {
  // Set before any return or exception, so the caller reads 0 unless the import is completed.
  if (changed) *changed = 0;
  if (!worksheetThere(session)) return WExchange::NoFile;
  if (session.ui().ask("Заменить информацию на данные из формата EXEL?", kWarningTitle,
                       Buttons::OkCancel, Icon::Question, Answer::Cancel) != Answer::Ok)
    return WExchange::Cancelled;
  store::Table& ptsne = blockInput(session, ptsneBlock());
  // The whole worksheet is read and checked against the table before any row is set.
  const fs::path file = worksheetPath(session);
  const std::vector<xls::WorksheetLine> lines = xls::readWorksheetLines(file, 4);
  const std::vector<std::size_t> rows = blockRows(session, ptsneBlock());
  std::vector<std::pair<std::size_t, store::Value>> updates;
  for (const xls::WorksheetLine& line : lines) {
    // Gives null for a cell the line does not have; the pointer refers into line and holds only
    // for this pass of the loop.
    const auto cell = [&](int column) -> const store::Value* {
      const auto it = line.cells.find(column);
      return it == line.cells.end() ? nullptr : &it->second;
    };
    // Columns A to D are npp, nom, name and w, whatever the first line's headings call them;
    // a first line that is not numbers is a line of headings.
    const std::optional<double> npp = cell(0) ? worksheetNumber(*cell(0)) : std::nullopt;
    const std::optional<double> nom = cell(1) ? worksheetNumber(*cell(1)) : std::nullopt;
    if (!npp || !nom) continue;
    const store::Value* w = cell(3);
    if (!w) continue;  // an empty W sets nothing
    // There is no break, so every row with this npp and nom is set. When several lines name the
    // same row, the last one wins, as updates are applied in order.
    for (std::size_t rec : rows) {
      if (ptsne.number(rec, "npp") != *npp || ptsne.number(rec, "nom") != *nom) continue;
      const std::string where = "Файл " + utf8FromPath(file) + ", строка " + std::to_string(line.line) + ", столбец D (w): ";
      const std::optional<double> value = worksheetNumber(*w);
      // Checked only after a row has matched, so a bad W in a line that belongs to no row does not
      // stop the import.
      if (!value) throw xls::XlsError(where + "не число");
      try {
        checkFieldValue(ptsne, "w", *value);
      } catch (const store::StoreError& e) {
        // Rethrown with the file, line and column, so the user can find the cell. No row has been
        // set at this point.
        throw xls::XlsError(where + e.what());
      }
      updates.emplace_back(rec, *value);
    }
  }
  // Opened only after all lines have been checked; the updates are committed together, and the
  // count is reported after that.
  store::Transaction tx(session.db(), "чтение столбца W из enersne.xls");
  for (const auto& [rec, v] : updates) ptsne.set(rec, "w", v);
  tx.commit();
  if (changed) *changed = updates.size();
  session.ui().notice("Ввод информации закончен ", 2);
  return WExchange::Done;
}

bool deleteAllRows(Session& session, const BlockDefinition& def) {
  if (session.ui().ask("Удалить все записи ?", kWarningTitle, Buttons::OkCancel, Icon::Question,
                       Answer::Cancel) != Answer::Ok)
    return false;
  store::Table& input = blockInput(session, def);
  store::Transaction tx(session.db(), "удаление всех строк, " + def.name);
  // The rows are marked deleted one by one inside one transaction, so the commit covers the whole
  // set.
  for (std::size_t rec : blockRows(session, def)) input.markDeleted(rec);
  tx.commit();
  return true;
}

const std::vector<std::string>& ptsneImportFields() {
  // Only the enterprise number: the fields such a file lacks stay empty in the rows it brings.
  static const std::vector<std::string> fields{"nom"};
  return fields;
}

const BlockDefinition& ptsneBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
