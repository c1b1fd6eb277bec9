/*
 * Supplies row-list blocks with row checks, message texts and sheet pieces. A failing row goes
 * either to stopCalculation, which notes the row, field and message in the run state and yields
 * Stopped, or to skipRow, which tells the user and lets the calculation go on. The run state also
 * carries the totals that setSheetTotals copies, so the calculation has to fill them first.
 */
#include "blocks/block_common.h"

#include <algorithm>
#include <stdexcept>
#include <iterator>

#include <cmath>
#include <cstdio>
#include <utility>

#include "app/period.h"
#include "app/startup.h"
#include "framework/block_actions.h"

namespace velt {

std::string rowPositionMessage(std::string_view before, int position, std::string_view after) {
  char buf[24];
  // Ten is a minimum width: 7 gets nine blanks before it, while a longer number widens the text
  // instead of being cut.
  std::snprintf(buf, sizeof buf, "%10d", position);
  return std::string(before) + buf + std::string(after);
}

std::string rowCheckMessage(int position) {
  return rowPositionMessage("Проверьте исходные данные в ", position, " строке");
}

bool exceedsPeriod(double hours, int tper) {
  // The limit itself still passes: 744 hours are accepted for a month, 744.5 are not.
  return hours > (tper == kYearPeriod ? kYearHours : kMonthHours);
}

std::string operatingTimeMessage(double npp, std::string_view names) {
  // The "k" of "строkе" is a Latin letter: the message is kept as users know it.
  return "Время работы устройства больше расчетного периода\n\r в строkе " +
         std::to_string(std::lround(npp)) + "  " + trimmedText(names) +
         "\n\r Исправьте исходную информацию.";
}

CalcOutcome stopCalculation(BlockContext& ctx, const std::string& message,
                            std::optional<std::size_t> rec, std::string_view field) {
  RunState& state = ctx.session.state();
  // With rows 4, 7, 9 and 7 written last, the failing row is 9. If nothing was written yet, or the
  // last written record is the final row or not in the list, the first row is taken; an empty list
  // leaves rec unset.
  if (!rec && !ctx.rows.empty()) {
    rec = ctx.rows.front();
    if (state.calc_last_record) {
      const auto at = std::find(ctx.rows.begin(), ctx.rows.end(), *state.calc_last_record);
      if (at != ctx.rows.end() && std::next(at) != ctx.rows.end()) rec = *std::next(at);
    }
  }
  state.stopped_record = rec;
  state.stopped_field = std::string(field);
  state.stopped_message = message;
  ctx.session.ui().tell(message, kProgramTitle, Icon::Stop);
  return CalcOutcome::Stopped;
}

void setEntryRules(BlockDefinition& d, std::initializer_list<EntryRule> rules) {
  for (const EntryRule& r : rules) {
    const auto col = std::find_if(d.columns.begin(), d.columns.end(),
                                  [&](const GridColumn& c) { return c.field == r.field; });
    // Rules ahead of the unknown field have already been applied when this throws.
    if (col == d.columns.end())
      throw std::logic_error(std::string("no column ") + r.field + " in block " + d.name);
    col->entry = r.entry;
    col->required = r.required;
    col->fromList = r.fromList;
  }
}

void skipRow(BlockContext& ctx, BlockCalculation& calc, const std::string& message) {
  ctx.session.ui().tell(message, kProgramTitle, Icon::Stop);
  calc.skipRow();
}

std::string trimmedText(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  // Text of blanks alone gives an empty string; tabs and line breaks are not trimmed.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::vector<FieldCopy> sameFields(std::initializer_list<const char*> fields) {
  std::vector<FieldCopy> out;
  for (const char* f : fields) out.push_back({f, {}, -1});
  return out;
}

std::function<ArchiveSums(const store::Table&, const std::vector<std::size_t>&)> countedArchiveSums(
    std::string field) {
  // The closure owns its copy of the field name, so it can outlive the caller's string.
  return [field = std::move(field)](const store::Table& input, const std::vector<std::size_t>& rows) {
    ArchiveSums sums;
    double kol = 0;
    for (std::size_t rec : rows) {
      sums.sr += input.number(rec, "dw");
      kol += input.number(rec, field);
    }
    sums.sn = 0;
    sums.kol = kol;
    return sums;
  };
}

void setSheetTotals(BlockSheet& sheet, const RunState& state) {
  sheet.total = {state.sdwmn, state.sdw, state.sdwmx};
  // Sheet lines are matched to levels by position, so sheet.levels must follow this order and hold
  // at most five entries.
  constexpr Level order[] = {L6, L35, L110, L220, L500};
  for (std::size_t i = 0; i < sheet.levels.size(); ++i) {
    const auto l = static_cast<std::size_t>(order[i]);
    sheet.levels[i] = {state.sdwmn_level[l], state.sdw_level[l], state.sdwmx_level[l]};
  }
}

std::string reportingVoltage(std::string_view unom2) { return trimmedText(unom2) + " кВ"; }

std::string sheetName(std::string_view names) { return " " + trimmedText(names); }

int periodDays(Session& session) {
  const CurrentPeriod p = currentPeriod(session);
  return derivePeriod(p.y, p.tper).kol_day;
}

std::optional<std::string> outageWarning(Session& session, const std::string& field,
                                         const store::Value& value) {
  if (field != "otkl") return std::nullopt;
  const double* days = std::get_if<double>(&value);
  // In a 30-day month 30 passes and 31 warns; a value that holds no double is ignored.
  if (!days || *days <= periodDays(session)) return std::nullopt;
  return std::string(kOutageWarning);
}

}  // namespace velt
