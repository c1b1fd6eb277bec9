// What the row-list blocks share beyond the framework: the checks made on each row before it
// is computed, with their messages, and the pieces of a block's sheet filled alike. A failing
// row stops the calculation: its message is shown and the block returns Stopped, so the rows
// before it keep their new results while main and dw_u keep what they held. The corona block
// instead skips a failing row with its message and goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/block.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

// Hours a device can work in a period: 744 in every month, whatever its length, and 8784 in
// the year.
inline constexpr double kMonthHours = 744;
inline constexpr double kYearHours = 8784;

// `before` + the row's position right-aligned in ten characters + `after`.
std::string rowPositionMessage(std::string_view before, int position, std::string_view after);

// "Проверьте исходные данные в " + the row's position right-aligned in ten characters + " строке".
std::string rowCheckMessage(int position);

// Whether `hours` is more than the period `tper` (1..12 a month, 13 the year) can hold.
bool exceedsPeriod(double hours, int tper);

// The message of a row whose operating time is longer than the period: the row's number and
// its trimmed name, over three lines.
std::string operatingTimeMessage(double npp, std::string_view names);

// Shows the message of a failing row (OK only) and gives the outcome of a stopped calculation.
// The failing row (and the column at fault, where known) is left in the run state for the
// screen to show; without `rec` it is the row after the last one the calculation wrote.
CalcOutcome stopCalculation(BlockContext& ctx, const std::string& message,
                            std::optional<std::size_t> rec = std::nullopt,
                            std::string_view field = {});

// For a block that skips failing rows and goes on: shows the row's message (OK only) and
// leaves the row out of the calculation.
void skipRow(BlockContext& ctx, BlockCalculation& calc, const std::string& message);

// The checks at entry of the columns of `fields`: what the calculation would stop on is refused
// as it is typed. A field that is no column of the block is a mistake of the definition.
struct EntryRule {
  const char* field;
  Entry entry = Entry::Any;
  bool required = false;
  bool fromList = false;
};
void setEntryRules(BlockDefinition& d, std::initializer_list<EntryRule> rules);

// The text without blanks on either side.
std::string trimmedText(std::string_view s);

// Fields copied under their own names, as they stand.
std::vector<FieldCopy> sameFields(std::initializer_list<const char*> fields);

// The archive sums of a block that counts a quantity of its rows into kol: sr = Σ dw as stored,
// sn = 0 and kol = Σ of the field (the lengths of line blocks).
std::function<ArchiveSums(const store::Table&, const std::vector<std::size_t>&)> countedArchiveSums(
    std::string field);

// The sheet's total and level lines from the totals the calculation left in the run state.
void setSheetTotals(BlockSheet& sheet, const RunState& state);

// The reporting voltage as a sheet shows it: the trimmed unom2 followed by " кВ".
std::string reportingVoltage(std::string_view unom2);

// A name as a sheet shows it: a blank and the trimmed text.
std::string sheetName(std::string_view names);

// The days of the current period (kol_day): the days of the month, or of the year.
int periodDays(Session& session);

// The warning shown when outage days (otkl) typed into a cell exceed the days of the period;
// the typed value stays. Nothing for any other field or value.
std::optional<std::string> outageWarning(Session& session, const std::string& field,
                                         const store::Value& value);
inline constexpr std::string_view kOutageWarning =
    "Число дней отключения больше расчетного периода";

}  // namespace velt
