// The calculation period: what follows from the year and the period number stored in rasper.
#pragma once

#include <optional>
#include <string>

#include "app/run_state.h"
#include "store/table.h"

namespace velt {

inline constexpr int kYearPeriod = 13;  // tper of the whole year

struct PeriodInfo {
  int tper = 1;       // 1..12 a month, 13 the year (a stored value below 1 becomes 1)
  int y = 0;
  int kol_day = 0;    // days of the period
  int kol_dayg = 0;   // days of the year
  int tmec2 = 0;      // days of February of that year
  std::string mes;    // name of the period, stored in mes_s and mes_po
};

// Only y mod 4 = 0 makes a leap year: the program's years lie where that rule is exact.
bool isLeapYear(int y);

// Pure derivation. Throws std::invalid_argument for tper above 13.
PeriodInfo derivePeriod(int y, int tper);

// Derives the period of the record of rasper (its first visible record), stores tper (when it
// had to be raised to 1), mes_s and mes_po into it, and sets kol_day, kol_dayg and tmec(2) of
// the run state. Fields are written only where they change. Throws store::StoreError when
// rasper holds no record.
PeriodInfo applyPeriod(store::Table& rasper, RunState& state);

// Stores a new period into rasper and applies it. Range checks are the caller's.
PeriodInfo setPeriod(store::Table& rasper, RunState& state, int tper, int y);

// The period as a notice or a file name tells it: "май 2015", "2015 год".
std::string periodName(int tper, int y);
// The period as a heading shows it: "май 2015 г." for a month, "2015 год" for the year.
std::string periodCaption(int tper, int y);

// The first visible record of rasper; throws store::StoreError when there is none.
std::size_t periodRecord(const store::Table& rasper);

// The years a period can have.
inline constexpr int kFirstYear = 2000;
inline constexpr int kLastYear = 2099;

// Makes rasper hold a period the program can work with: a table without its record gets one of
// the given month and year, a stored year outside kFirstYear..kLastYear is brought to the
// nearest year of that range. Returns the notice that tells the user what was changed, if
// anything was.
std::optional<std::string> repairStoredPeriod(store::Table& rasper, int year, int month);

}  // namespace velt
