// Monthly distribution tables: one record of twelve monthly shares of an annual value (p1..p12)
// and their sum p13, which the blocks take as the share of the whole year. Corona (popr_k, per
// unit, summing to 1), leakage (popr) and ice melting (popr1, per cent, summing to 100) keep a
// table each; one edit screen and one console command serve the three.
//
// The sum is compared with its target in whole units of the fields' last decimal, never in
// binary floating point, so that eleven shares of 8.33 and one of 8.37 make exactly 100 while
// shares adding up to 0.999 never pass as 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/table.h"

namespace velt {

struct DistributionTable {
  std::string_view table;    // "popr_k", "popr", "popr1"
  std::string_view screen;   // "f_poprk", "f_popr", "f_popr1"
  std::string_view key;      // the console's name: "corona", "leakage", "ice"
  std::string_view title;    // the title text of the screen
  std::string_view unit;     // the unit text
  std::string_view note;     // under the unit text; empty where the table has none
  std::string_view message;  // shown when the screen is closed with a wrong sum
  int target = 100;          // what the twelve shares add up to
};

inline constexpr std::string_view kDistributionCaption = "Распределение по месяцам";
inline constexpr std::string_view kMonthHeading = "Месяц";
inline constexpr std::string_view kYearSumLabel = "Сумма за год";
inline constexpr std::string_view kNegativeShareMessage = "Доля месяца не может быть отрицательной";

// The three tables: corona, leakage, ice melting.
const std::vector<DistributionTable>& distributionTables();
const DistributionTable& coronaShares();
const DistributionTable& leakageShares();
const DistributionTable& iceShares();
// By table name ("popr_k") or console name ("corona"); nullptr when neither.
const DistributionTable* findDistribution(std::string_view name);

// The twelve shares and the sum as stored.
struct Shares {
  std::array<double, 12> p{};
  double p13 = 0;
  int decimals = 0;   // of the share fields; the sum is compared at this precision
  bool valid = false; // p13 equals the target exactly at that precision
};

// Whole units of the last decimal: 8.33 at two decimals is 833.
std::int64_t shareUnits(double value, int decimals);
// Whether the shares, each taken at `decimals`, add up exactly to `target`.
bool sharesMatch(const std::array<double, 12>& p, int decimals, int target);

// The record of the table: the first visible one; an empty table gets one record of zero
// shares, so that the screen and the calculations always have one to work on.
std::size_t sharesRecord(store::Table& t);

// Reads the shares, sets p13 to their sum and stores it (when it changed). The screen does this
// when it becomes active and after every month.
Shares refreshShares(store::Table& t, const DistributionTable& d);

// Stores the share of `month` (1..12) and the new sum in one write. Throws store::StoreError
// with a message for the user, storing nothing, when the value is negative or does not fit the
// field, or when the new sum would not fit p13.
Shares setShare(store::Table& t, const DistributionTable& d, int month, double value);

// Stores all twelve shares and their sum in one write when they add up to the target; returns
// false and stores nothing otherwise. Throws as setShare for a value the table refuses.
bool storeShares(store::Table& t, const DistributionTable& d, const std::array<double, 12>& p);

// The share a calculation of period `tper` takes: p1..p12 for a month, p13 for the year.
double periodShare(store::Table& t, int tper);

}  // namespace velt
