/*
 * Keeps each table's twelve monthly shares and their stored sum p13 in step, and hands
 * calculations the share for their period. Sums and comparisons go through shareUnits, which turns
 * a share into an integer count of its last decimal. Writers check the sign and the field width of
 * what they store before the write, so a refusal leaves the stored shares alone. periodShare reads
 * p13 as it stands, so a change made to the months by other means needs refreshShares first.
 */
#include "blocks/lines/distribution.h"

#include <cmath>
#include <utility>

namespace velt {

namespace {

// The order matters: coronaShares, leakageShares and iceShares pick their entries by index.
const std::vector<DistributionTable> kTables = {
    {"popr_k", "f_poprk", "corona", "Доля потерь на корону",
     "Распределение  по месяцам годовых значений , о.е.", "должна быть равна 1",
     "Сумма поправок за год не равна 1", 1},
    {"popr", "f_popr", "leakage", "Потери от токов утечки ",
     "Распределение  по месяцам годовых значений , %", "", "Сумма поправок за год не равна 100",
     100},
    {"popr1", "f_popr1", "ice", "Расход на плавку гололеда",
     "Распределение  по месяцам годовых значений , %", "", "Сумма поправок за год не равна 100",
     100},
};

std::string monthField(int month) { return "p" + std::to_string(month); }

std::int64_t scaleOf(int decimals) {
  std::int64_t s = 1;
  for (int i = 0; i < decimals; ++i) s *= 10;
  return s;
}

Shares readShares(const store::Table& t, std::size_t rec, const DistributionTable& d) {
  Shares s;
  s.decimals = t.field("p1").decimals;
  for (int m = 1; m <= 12; ++m) s.p[static_cast<std::size_t>(m - 1)] = t.number(rec, monthField(m));
  s.p13 = t.number(rec, "p13");
  // Validity is judged on the stored p13, not on a fresh sum of the months, so it can be out of
  // date until refreshShares has run.
  s.valid = shareUnits(s.p13, s.decimals) == static_cast<std::int64_t>(d.target) * scaleOf(s.decimals);
  return s;
}

double sumOf(const std::array<double, 12>& p, int decimals) {
  std::int64_t units = 0;
  for (double v : p) units += shareUnits(v, decimals);
  return static_cast<double>(units) / static_cast<double>(scaleOf(decimals));
}

void refuseValue(const store::Table& t, const std::string& field, double value) {
  const store::Field& f = t.field(field);
  if (!store::formatNumber(value, f.width, f.decimals))
    throw store::StoreError("Значение " + store::describe(store::Value{value}) +
                            " не помещается в поле " + f.name + " (" + store::formText(f) +
                            ") таблицы " + t.name());
}

}  // namespace

const std::vector<DistributionTable>& distributionTables() { return kTables; }
const DistributionTable& coronaShares() { return kTables[0]; }
const DistributionTable& leakageShares() { return kTables[1]; }
const DistributionTable& iceShares() { return kTables[2]; }

const DistributionTable* findDistribution(std::string_view name) {
  for (const auto& d : kTables)
    if (d.table == name || d.key == name) return &d;
  return nullptr;
}

std::int64_t shareUnits(double value, int decimals) {
  // Rounding comes first, so digits beyond the field's precision don't count: 8.334 at two
  // decimals becomes 8.33, then 833. llround then removes the binary error of the multiplication.
  return std::llround(store::round(value, decimals) * static_cast<double>(scaleOf(decimals)));
}

bool sharesMatch(const std::array<double, 12>& p, int decimals, int target) {
  std::int64_t units = 0;
  for (double v : p) units += shareUnits(v, decimals);
  // Twelve shares of 8.33 give 9996 units against 10000 for a target of 100, so they don't match.
  return units == static_cast<std::int64_t>(target) * scaleOf(decimals);
}

std::size_t sharesRecord(store::Table& t) {
  const auto rec = t.locate({});
  if (rec) return *rec;
  return t.appendBlank();
}

Shares refreshShares(store::Table& t, const DistributionTable& d) {
  const std::size_t rec = sharesRecord(t);
  Shares s = readShares(t, rec, d);
  const double sum = sumOf(s.p, s.decimals);
  // Comparing units avoids a write when the two sums differ only by binary noise.
  if (shareUnits(sum, s.decimals) != shareUnits(s.p13, s.decimals)) {
    refuseValue(t, "p13", sum);
    t.set(rec, "p13", sum);
  }
  // Read again so that p13 and valid describe what the table now holds.
  return readShares(t, rec, d);
}

Shares setShare(store::Table& t, const DistributionTable& d, int month, double value) {
  if (month < 1 || month > 12) throw store::StoreError("Месяц " + std::to_string(month) + " вне 1..12");
  if (value < 0) throw store::StoreError(std::string(kNegativeShareMessage));
  const std::size_t rec = sharesRecord(t);
  Shares s = readShares(t, rec, d);
  s.p[static_cast<std::size_t>(month - 1)] = value;
  const double sum = sumOf(s.p, s.decimals);
  refuseValue(t, monthField(month), value);
  // Both values are checked before the single write; otherwise a sum too wide for p13 could leave
  // a new month beside an old sum.
  refuseValue(t, "p13", sum);
  t.set(rec, {{t.fieldIndex(monthField(month)), value}, {t.fieldIndex("p13"), sum}});
  return readShares(t, rec, d);
}

bool storeShares(store::Table& t, const DistributionTable& d, const std::array<double, 12>& p) {
  const int decimals = t.field("p1").decimals;
  for (double v : p)
    if (v < 0) throw store::StoreError(std::string(kNegativeShareMessage));
  if (!sharesMatch(p, decimals, d.target)) return false;
  std::vector<std::pair<int, store::Value>> values;
  for (int m = 1; m <= 12; ++m) {
    const double v = p[static_cast<std::size_t>(m - 1)];
    refuseValue(t, monthField(m), v);
    values.emplace_back(t.fieldIndex(monthField(m)), v);
  }
  const double sum = sumOf(p, decimals);
  refuseValue(t, "p13", sum);
  values.emplace_back(t.fieldIndex("p13"), sum);
  // The record is looked up last because sharesRecord may append one: a wrong sum or a refused
  // value leaves an empty table empty.
  t.set(sharesRecord(t), values);
  return true;
}

double periodShare(store::Table& t, int tper) {
  const std::size_t rec = sharesRecord(t);
  if (tper >= 1 && tper <= 12) return t.number(rec, monthField(tper));
  // Any tper outside 1..12 takes the yearly sum, not just 13. A table that was empty gives 0 here,
  // from the blank record just added.
  return t.number(rec, "p13");
}

}  // namespace velt
