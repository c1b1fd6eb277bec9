// The run state: the values that live for a whole run and that every screen and calculation
// reads (selected enterprise, derived period values, flags) plus the totals of the last block
// calculation, which stay set so that the block's report can print them.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velt {

// Voltage levels of the block totals. The numbers are those of the program-wide level totals:
// level L04 is totalled in sdw1, L6 in sdw2, ... L500 in sdw6, so an array indexed by the level
// reads like the names (sdw_level[L110] is sdw4).
enum Level : int { L04 = 1, L6 = 2, L35 = 3, L110 = 4, L220 = 5, L500 = 6 };

inline constexpr int kLevelSlots = 7;  // index 0 unused, 1..6 as above
using LevelArray = std::array<double, kLevelSlots>;

struct RunState {
  int k_pes = 1;    // nom of the selected network enterprise
  int kol_pes = 3;  // number of network enterprises
  std::vector<std::string> pes{"ПЭС №1", "ПЭС №2", "ПЭС №3"};

  std::optional<int> NOM_Z;  // block whose screen was opened last (2..14, 13 = summation)

  std::array<std::string, 13> n_mec{"январь", "февраль", "март",     "апрель",
                                    "май",    "июнь",    "июль",     "август",
                                    "сентябрь", "октябрь", "ноябрь", "декабрь",
                                    "год"};
  // Days of each month; entry 13 is the year. Entry 2 follows the period's year.
  std::array<int, 13> tmec{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 365};
  int kol_day = 30;              // days of the current period
  std::optional<int> kol_dayg;   // days of the current year, set with the period

  std::string ao_energo;  // organisation name printed in headings; empty when not configured

  std::optional<int> k_res;  // nom1 of the selected substation of the auxiliaries block
  // The substation list of the selected enterprise, names and numbers kept parallel; each
  // reload sizes them to the substations found.
  std::vector<std::string> mas_nazv;
  std::vector<int> mas_nom1;

  int first_time = 1;  // becomes 2 once the main window has done its one-time set-up
  int pr_999 = 0;      // 1: the next auxiliaries archive view shows the sum-of-substations record
  int m_beg = 1;       // month range of the archive viewers
  int m_end = 1;

  // Per screen: whether the last calculation is also written to the period workbook.
  int chk4 = 0, chk5 = 0, chk6 = 0, chk7 = 0, chk8 = 0, chk9 = 0, chk10 = 0, chk11 = 0,
      chk12 = 0, chk13 = 0, chk14 = 0, chk15 = 0;

  // ---- totals of the last block calculation
  double sdw = 0;    // block total (sum of the rounded row losses)
  double sdwmn = 0;  // its lower bound
  double sdwmx = 0;  // its upper bound
  LevelArray sdw_level{};    // sdw1..sdw6 by level
  LevelArray sdwmn_level{};  // sdwmn1..sdwmn6
  LevelArray sdwmx_level{};  // sdwmx1..sdwmx6
  double ssn = 0;            // block-specific sum (power of the rows and the like)
  double sdw7 = 0;           // block 4: the total of a substation record or of their sum
  // Further sums a block leaves for its report under their own names (k1, skk, ...).
  std::map<std::string, double> block_values;

  // Where the last calculation got to: the last row it wrote, and the row it stopped at (records
  // of the block's input table), so that the screen can show the user the row at fault.
  std::optional<std::size_t> calc_last_record;
  std::optional<std::size_t> stopped_record;
  std::string stopped_field;  // the column at fault, where the check names one
  std::string stopped_message;  // the message the stop showed
  // The losses of the rows the last calculation wrote, as computed, by record of its input
  // table calc_table. The table keeps a loss to its field's decimals; a row's figure printed
  // with the block's decimals is rounded from the computed value, once, as its total is.
  std::string calc_table;
  std::map<std::size_t, double> calc_dw;

  // A calculation starts from zero totals, so a stopped one leaves only its partial sums.
  void clearBlockTotals() {
    sdw = sdwmn = sdwmx = 0;
    sdw_level.fill(0);
    sdwmn_level.fill(0);
    sdwmx_level.fill(0);
    ssn = 0;
    block_values.clear();
    calc_table.clear();
    calc_dw.clear();
  }
};

}  // namespace velt
