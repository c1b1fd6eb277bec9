/*
 * Turns the year and period number held in rasper into day counts and a period name, and keeps the
 * table and the run state in step with them. derivePeriod computes without touching either;
 * applyPeriod reads the record, derives, then writes to both. setPeriod stores its values first
 * and then goes through applyPeriod, so new and stored periods take the same path.
 * repairStoredPeriod changes only the table, so the run state follows only after a later
 * applyPeriod.
 */
#include "app/period.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velt {

namespace {

// A constant default-built RunState, separate from the caller's, whose February length applyPeriod
// overwrites.
const RunState& defaults() {
  static const RunState s;
  return s;
}

void setIfChanged(store::Table& t, std::size_t rec, std::string_view field,
                  const std::string& text) {
  if (t.text(rec, field) != text) t.set(rec, field, store::Value{text});
}

void setIfChanged(store::Table& t, std::size_t rec, std::string_view field, double number) {
  if (t.number(rec, field) != number) t.set(rec, field, store::Value{number});
}

}  // namespace

bool isLeapYear(int y) { return y % 4 == 0; }

PeriodInfo derivePeriod(int y, int tper) {
  if (tper > kYearPeriod)
    throw std::invalid_argument("Период " + std::to_string(tper) + " вне диапазона 1..13");
  PeriodInfo p;
  p.y = y;
  // Raising 0 or a negative number to 1 keeps the tper - 1 index below from wrapping around.
  p.tper = tper < 1 ? 1 : tper;
  p.kol_dayg = isLeapYear(y) ? 366 : 365;
  p.tmec2 = isLeapYear(y) ? 29 : 28;
  const RunState& d = defaults();
  p.mes = d.n_mec[static_cast<std::size_t>(p.tper - 1)];
  // February bypasses the default month table, which does not depend on y: tper 2 of 2016 gives 29
  // days, tper 13 gives 366.
  if (p.tper == kYearPeriod)
    p.kol_day = p.kol_dayg;
  else if (p.tper == 2)
    p.kol_day = p.tmec2;
  else
    p.kol_day = d.tmec[static_cast<std::size_t>(p.tper - 1)];
  return p;
}

std::size_t periodRecord(const store::Table& rasper) {
  auto rec = rasper.locate([](const store::Row&) { return true; });
  if (!rec) throw store::StoreError("Таблица rasper не содержит записи о расчетном периоде");
  return *rec;
}

PeriodInfo applyPeriod(store::Table& rasper, RunState& state) {
  const std::size_t rec = periodRecord(rasper);
  const int y = static_cast<int>(std::lround(rasper.number(rec, "y")));
  const int tper = static_cast<int>(std::lround(rasper.number(rec, "tper")));
  // Derived before the first write, so a stored tper above 13 throws with table and state
  // unchanged.
  PeriodInfo p = derivePeriod(y, tper);
  setIfChanged(rasper, rec, "tper", static_cast<double>(p.tper));
  setIfChanged(rasper, rec, "mes_s", p.mes);
  setIfChanged(rasper, rec, "mes_po", p.mes);
  state.tmec[1] = p.tmec2;
  state.kol_dayg = p.kol_dayg;
  state.kol_day = p.kol_day;
  return p;
}

std::optional<std::string> repairStoredPeriod(store::Table& rasper, int year, int month) {
  if (!rasper.locate([](const store::Row&) { return true; })) {
    // The new record gets no mes_s or mes_po here; applyPeriod fills them. The month must be
    // 1..13, since it indexes the names unchecked below.
    rasper.append({{rasper.fieldIndex("y"), static_cast<double>(year)},
                   {rasper.fieldIndex("tper"), static_cast<double>(month)}});
    return "В таблице rasper не было записи о расчетном периоде: период установлен " +
           defaults().n_mec[static_cast<std::size_t>(month - 1)] + " " + std::to_string(year);
  }
  const std::size_t rec = periodRecord(rasper);
  const double stored = rasper.number(rec, "y");
  // Rounding comes before the clamp, so a fractional year is also replaced: 2015.4 becomes 2015,
  // and 1998 becomes 2000.
  const double nearest = std::clamp(store::round(stored, 0), double(kFirstYear), double(kLastYear));
  if (stored == nearest) return std::nullopt;
  rasper.set(rec, "y", store::Value{nearest});
  return "Год расчетного периода " + store::numberDigits(stored) + " вне диапазона " +
         std::to_string(kFirstYear) + "-" + std::to_string(kLastYear) + ": установлен " +
         store::numberDigits(nearest);
}

PeriodInfo setPeriod(store::Table& rasper, RunState& state, int tper, int y) {
  derivePeriod(y, tper);  // refuses a period the table must not hold, before anything is written
  const std::size_t rec = periodRecord(rasper);
  // Both fields must be stored before applyPeriod, which rereads them from the record.
  setIfChanged(rasper, rec, "y", static_cast<double>(y));
  setIfChanged(rasper, rec, "tper", static_cast<double>(tper));
  return applyPeriod(rasper, state);
}

std::string periodName(int tper, int y) {
  if (tper == kYearPeriod) return std::to_string(y) + " год";
  // The whole year has already returned, so other numbers outside 1..12 fall back to the first
  // month, without an exception.
  if (tper < 1 || tper > 12) tper = 1;
  return defaults().n_mec[static_cast<std::size_t>(tper - 1)] + " " + std::to_string(y);
}

std::string periodCaption(int tper, int y) {
  return tper == kYearPeriod ? periodName(tper, y) : periodName(tper, y) + " г.";
}

}  // namespace velt
