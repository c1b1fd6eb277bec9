// What the reports are given from the program's state: the heading every report carries, the
// rows of a table and the totals of the last block calculation, as report values in the form
// they are printed (numbers with their decimals).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "platform/report/report.h"
#include "store/database.h"
#include "store/table.h"

namespace velt {

class Session;

// The heading of every report: ao_energo (the organisation), nob (the selected enterprise k_pes
// in main), mes_s and y (the period in rasper; the year as text, without digit groups) and
// run_date (the date of the run, dd.mm.yyyy). Throws report::ReportError when main holds no
// record of the selected enterprise, store::StoreError when rasper holds no record.
report::Values headingValues(store::Database& db, const RunState& state, std::chrono::year_month_day date);
// The same for the session's tables, dated today.
report::Values headingValues(Session& session);

// Today's local date.
std::chrono::year_month_day localToday();
// A date as reports and workbooks print it: dd.mm.yyyy.
std::string dateText(std::chrono::year_month_day date);

// How a report prints one column: decimals (< 0 keeps the column's own) and digit groups
// (unset: groups for columns with decimals, none for whole numbers, which are codes, row
// numbers, years and small counts).
struct ColumnForm {
  int decimals = -1;
  std::optional<bool> grouped;
};
using ColumnForms = std::map<std::string, ColumnForm, std::less<>>;

// The records, in the order given, as report rows holding every column of the table under its
// name: texts without trailing blanks, numbers with the column's decimals unless `forms` gives
// others, logicals as logicals, a null as an empty text.
report::Rows tableRows(const store::Table& table, const std::vector<std::size_t>& records,
                       const ColumnForms& forms = {});

// The totals of the last block calculation with the block's decimals: sdw, sdwmn, sdwmx; sdw1 ..
// sdw6, sdwmn1 .. sdwmn6, sdwmx1 .. sdwmx6 (1 is 0.4 kV, 2 .. 6 are 6-20, 35, 110, 220-330 and
// 500-750 kV); ssn; and every value the block left under its own name (k1, skk, ...), with the
// decimals named for it in `valueDecimals` or else the block's.
report::Values blockTotalValues(const RunState& state, int decimals,
                                const std::map<std::string, int, std::less<>>& valueDecimals = {});

// Everything a block's calculation report is given: the heading, the block totals and the
// block's rows of its input table as the list named after the table (pbc), the loss columns
// dwmn, dw and dwmx printed with the block's decimals (further forms in `forms`).
report::ReportData blockReportData(Session& session, const store::Table& input,
                                   const std::vector<std::size_t>& rows, int decimals,
                                   ColumnForms forms = {},
                                   const std::map<std::string, int, std::less<>>& valueDecimals = {});

}  // namespace velt
