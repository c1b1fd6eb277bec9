#include "framework/bounds.h"

#include <cmath>
#include <utility>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"

namespace velt {

RowBounds rowBounds(double dw, double d, int decimals) {
  RowBounds r;
  r.dw = dw;
  r.dwmx = store::round(dw * (1 + d * 0.02), decimals);
  r.dwmn = store::round(dw * (1 - d * 0.02), decimals);
  return r;
}

TotalBounds totalBounds(double S, double Q) {
  if (S == 0) return {0, 0, 0};
  // S·(1 ∓ 2·ds) with ds = √Q / (4·S) is S ∓ √Q / 2; written so, a bound that lies on a half
  // cent (142.675) is computed as that decimal and not as 142.67499999999998, which would round
  // to another figure than the one stored.
  const double half = std::sqrt(Q) / 2;
  return {S - half, S, S + half};
}

void Accumulator::add(const RowBounds& row, int decimals, int squareDecimals) {
  const double width = row.dwmx - row.dwmn;
  double square = width * width;
  if (squareDecimals >= 0) square = store::round(square, squareDecimals);
  addRaw(store::round(row.dw, decimals), square);
}

double computedLoss(const RunState& state, const store::Table& input, std::size_t rec) {
  const double stored = input.number(rec, "dw");
  if (state.calc_table != input.name()) return stored;
  const auto it = state.calc_dw.find(rec);
  if (it == state.calc_dw.end()) return stored;
  // A row changed since (loaded from the archive, computed by another way) keeps its own figure.
  const int decimals = input.field("dw").decimals;
  if (std::fabs(store::round(it->second, decimals) - stored) > 0.5 * std::pow(10.0, -decimals) * 1e-6)
    return stored;
  return it->second;
}

std::string_view levelCode(Level level) {
  switch (level) {
    case L04: return "04";
    case L6: return "6";
    case L35: return "35";
    case L110: return "110";
    case L220: return "220";
    case L500: return "500";
  }
  return {};
}

std::optional<Level> levelOf(std::string_view unom2, bool with04) {
  const auto end = unom2.find_last_not_of(' ');
  const std::string_view v = end == std::string_view::npos ? std::string_view{}
                                                           : unom2.substr(0, end + 1);
  if (v == "6-20") return L6;
  if (v == "35") return L35;
  if (v.empty() || v == "110") return L110;
  if (v == "220" || v == "330") return L220;
  if (v == "500" || v == "750") return L500;
  if (with04 && v == "0.4") return L04;
  return std::nullopt;
}

bool BlockBoundsRule::hasLevel(Level l) const {
  for (Level x : levels)
    if (x == l) return true;
  return false;
}

const std::vector<BlockBoundsRule>& blockBoundsRules() {
  const std::vector<Level> all5{L6, L35, L110, L220, L500};
  static const std::vector<BlockBoundsRule> rules{
      {"pbc", 2, all5, 2, -1},
      {"pit", 3, {L04, L6, L35, L110, L220, L500}, 2, 2},
      {"ptr", 5, all5, 3, -1},
      {"pshr", 6, all5, 2, -1},
      {"pirm", 7, all5, 2, -1},
      {"ptsne", 8, all5, 2, -1},
      {"pk", 9, {L110, L220, L500}, 1, -1},
      {"ptuvl", 10, all5, 2, -1},
      {"ptukl", 11, {L6, L35, L110, L220}, 2, -1},
      {"ptdgr", 12, all5, 2, -1},
      {"pg", 14, all5, 2, -1},
  };
  return rules;
}

const BlockBoundsRule* findBlockBoundsRule(std::string_view name) {
  for (const auto& s : blockBoundsRules())
    if (s.name == name) return &s;
  return nullptr;
}

namespace {

// A value that the table would refuse is found before anything is written, so a refused result
// never leaves half of it stored.
void checkFits(const store::Table& t, std::string_view field, double v) {
  const store::Field& f = t.field(field);
  if (f.type != 'N' && f.type != 'F') return;
  if (!std::isfinite(v) || !store::formatNumber(v, f.width, f.decimals))
    throw store::StoreError("Значение " + store::describe(store::Value{v}) +
                            " не помещается в поле " + f.name + " таблицы " + t.name());
}

// The values by field position, ready for one write of a record.
std::vector<std::pair<int, store::Value>> byPosition(const store::Table& t, const std::vector<FieldValue>& values) {
  std::vector<std::pair<int, store::Value>> out;
  out.reserve(values.size());
  for (const auto& fv : values) {
    const int fi = t.fieldIndex(fv.field);
    if (fi < 0) throw store::StoreError("В таблице " + t.name() + " нет поля " + fv.field);
    out.emplace_back(fi, fv.value);
  }
  return out;
}

// All the values of one record go in one write, so a record never holds half a result.
void storeValues(store::Table& t, std::size_t rec, const std::vector<FieldValue>& values) {
  t.set(rec, byPosition(t, values));
}

// Every field as a new record holds it: numbers 0, texts blank, logicals false, null where the
// column admits it.
std::vector<std::pair<int, store::Value>> blankRecord(const store::Table& t) {
  std::vector<std::pair<int, store::Value>> out;
  const auto& fields = t.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const store::Field& f = fields[i];
    store::Value v;
    if (f.nullable) v = std::monostate{};
    else if (f.type == 'N' || f.type == 'F' || f.type == 'I') v = 0.0;
    else if (f.type == 'L') v = false;
    else v = std::string();
    out.emplace_back(static_cast<int>(i), std::move(v));
  }
  return out;
}

void checkAll(const store::Table& t, const std::vector<FieldValue>& values) {
  for (const auto& fv : values) checkFits(t, fv.field, fv.value);
}

}  // namespace

BlockCalculation::BlockCalculation(store::Table& input, store::Table& main, store::Table& dw_u,
                                   BlockBoundsRule rule, int nom, int tper, int y, RunState* totals)
    : input_(input),
      main_(main),
      dwu_(dw_u),
      rule_(std::move(rule)),
      nom_(nom),
      tper_(tper),
      y_(y),
      totals_(totals) {
  if (totals_) totals_->clearBlockTotals();
  // The positions of the fields every row writes, looked up once for the whole calculation.
  rowFields_ = {input_.fieldIndex("dw"),   input_.fieldIndex("dwmn"), input_.fieldIndex("dwmx"),
                input_.fieldIndex("nmec"), input_.fieldIndex("ngod"), input_.fieldIndex("unom2")};
}

namespace {

PeriodInfo sessionPeriod(Session& s) {
  store::Table& rasper = s.db().table("rasper");
  const std::size_t rec = periodRecord(rasper);
  return derivePeriod(static_cast<int>(std::lround(rasper.number(rec, "y"))),
                      static_cast<int>(std::lround(rasper.number(rec, "tper"))));
}

}  // namespace

BlockCalculation::BlockCalculation(Session& session, const BlockBoundsRule& rule,
                                   std::string_view inputTable)
    : BlockCalculation(session.db().table(inputTable.empty() ? std::string_view(rule.name)
                                                             : inputTable),
                       session.db().table("main"), session.db().table("dw_u"), rule,
                       session.state().k_pes, sessionPeriod(session).tper,
                       sessionPeriod(session).y, &session.state()) {}

RowBounds BlockCalculation::addRow(std::size_t rec, double dw, double d, const RowValues& rowExtra) {
  if (rowFields_.unom2 < 0) throw store::StoreError("В таблице " + input_.name() + " нет поля unom2");
  return addRowAt(rec, dw, d, levelOf(input_.text(rec, rowFields_.unom2), rule_.hasLevel(L04)), rowExtra);
}

RowBounds BlockCalculation::addRowAt(std::size_t rec, double dw, double d,
                                     std::optional<Level> level, const RowValues& rowExtra) {
  const RowBounds r = rowBounds(dw, d, rule_.decimals);
  addBounds(rec, r, level, rowExtra);
  return r;
}

void BlockCalculation::writeRow(std::size_t rec, const RowBounds& row, const RowValues& rowExtra) {
  std::vector<std::pair<int, store::Value>> byIndex;
  byIndex.reserve(5 + rowExtra.size());
  const auto extras = [&](bool numbers) {
    for (const auto& [field, v] : rowExtra) {
      if (std::holds_alternative<double>(v) != numbers) continue;
      const int fi = input_.fieldIndex(field);
      if (fi < 0) throw store::StoreError("В таблице " + input_.name() + " нет поля " + field);
      byIndex.emplace_back(fi, v);
    }
  };
  extras(false);
  const std::pair<const char*, int> fields[] = {{"dw", rowFields_.dw},     {"dwmn", rowFields_.dwmn},
                                                {"dwmx", rowFields_.dwmx}, {"nmec", rowFields_.nmec},
                                                {"ngod", rowFields_.ngod}};
  const double values[] = {row.dw, row.dwmn, row.dwmx, static_cast<double>(tper_), static_cast<double>(y_)};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (fields[i].second < 0)
      throw store::StoreError("В таблице " + input_.name() + " нет поля " + fields[i].first);
    byIndex.emplace_back(fields[i].second, values[i]);
  }
  extras(true);
  // One write of the record. The table puts every value into the record's bytes before it
  // writes any, so a value it refuses (a number too wide, a text too long) leaves the row as it
  // was; each number is formatted once, there.
  input_.set(rec, byIndex);
  if (totals_) {
    totals_->calc_table = input_.name();
    totals_->calc_dw[rec] = row.dw;
  }
}

void BlockCalculation::addOutsideTotals(std::size_t rec, const RowBounds& row,
                                        const RowValues& rowExtra) {
  writeRow(rec, row, rowExtra);
  ++outside_;
}

void BlockCalculation::addBounds(std::size_t rec, const RowBounds& row,
                                 std::optional<Level> level, const RowValues& rowExtra) {
  writeRow(rec, row, rowExtra);
  block_.add(row, rule_.decimals, rule_.squareDecimals);
  // A level the block keeps no fields for counts in the block total only.
  if (level && rule_.hasLevel(*level))
    levels_[static_cast<std::size_t>(*level)].add(row, rule_.decimals, rule_.squareDecimals);
  ++rows_;
  if (totals_) totals_->calc_last_record = rec;
  publish();
}

void BlockCalculation::publish() {
  if (!totals_) return;
  const TotalBounds b = block_.bounds();
  totals_->sdw = b.sr;
  totals_->sdwmn = b.mn;
  totals_->sdwmx = b.mx;
  for (Level l : rule_.levels) {
    const TotalBounds lb = levelBounds(l);
    totals_->sdw_level[static_cast<std::size_t>(l)] = lb.sr;
    totals_->sdwmn_level[static_cast<std::size_t>(l)] = lb.mn;
    totals_->sdwmx_level[static_cast<std::size_t>(l)] = lb.mx;
  }
}

void BlockCalculation::finish(const std::vector<FieldValue>& mainExtra,
                              const std::vector<FieldValue>& dwuExtra) {
  if (rows_ == 0 && outside_ == 0 && skipped_ == 0) return;

  const auto mainRec = mainRecord(main_, nom_);
  if (!mainRec)
    throw store::StoreError("В таблице main нет записи ПЭС с номером " + std::to_string(nom_));

  const TotalBounds b = block_.bounds();
  std::vector<FieldValue> mainValues{{rule_.name + "mn", b.mn}, {rule_.name + "mx", b.mx}};
  mainValues.insert(mainValues.end(), mainExtra.begin(), mainExtra.end());

  std::vector<FieldValue> dwuValues;
  for (Level l : rule_.levels) {
    const TotalBounds lb = levelBounds(l);
    const std::string base = rule_.name + std::string(levelCode(l));
    dwuValues.push_back({base + "mn", lb.mn});
    dwuValues.push_back({base, lb.sr});
    dwuValues.push_back({base + "mx", lb.mx});
  }
  dwuValues.insert(dwuValues.end(), dwuExtra.begin(), dwuExtra.end());
  const std::vector<FieldValue> key{{"nom", static_cast<double>(nom_)},
                                    {"nmes", static_cast<double>(tper_)},
                                    {"ngod", static_cast<double>(y_)}};

  checkAll(main_, mainValues);
  checkAll(dwu_, dwuValues);
  checkAll(dwu_, key);

  storeValues(main_, *mainRec, mainValues);

  // dw_u holds one period per enterprise: a record of another period is cleared as a whole
  // (other blocks' values of that period go with it) and takes the new period, so the summation
  // never adds levels of two periods. It is done in place, in one write of the record, rather
  // than by deleting it and rewriting the table.
  auto rec = dwu_.locate(enterpriseRows(nom_));
  const bool samePeriod = rec && dwu_.number(*rec, "nmes") == static_cast<double>(tper_) &&
                          dwu_.number(*rec, "ngod") == static_cast<double>(y_);
  std::vector<std::pair<int, store::Value>> dwuRecord;
  if (!samePeriod) {
    dwuRecord = blankRecord(dwu_);
    for (auto& kv : byPosition(dwu_, key)) dwuRecord.push_back(std::move(kv));
  }
  // A later value of a field replaces an earlier one in the same write.
  for (auto& kv : byPosition(dwu_, dwuValues)) dwuRecord.push_back(std::move(kv));
  if (rec)
    dwu_.set(*rec, dwuRecord);
  else
    rec = dwu_.append(dwuRecord);

  // The report and the sheet print the totals as they now stand in main and dw_u (to the
  // fields' decimals), so every printed figure agrees with the archive, which copies the
  // stored ones.
  if (totals_) {
    totals_->sdwmn = main_.number(*mainRec, rule_.name + "mn");
    totals_->sdwmx = main_.number(*mainRec, rule_.name + "mx");
    for (Level l : rule_.levels) {
      const auto i = static_cast<std::size_t>(l);
      const std::string base = rule_.name + std::string(levelCode(l));
      totals_->sdwmn_level[i] = dwu_.number(*rec, base + "mn");
      totals_->sdw_level[i] = dwu_.number(*rec, base);
      totals_->sdwmx_level[i] = dwu_.number(*rec, base + "mx");
    }
  }
}

}  // namespace velt
