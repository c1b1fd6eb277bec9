/*
 * Gathers what a report prints into named values, each number paired with its decimals and a
 * digit-group flag. For a block report the heading comes from main and rasper, the totals from the
 * run state and the rows from the input table, and the rows' losses are then replaced by the
 * values the calculation computed. Totals and row losses both rest on the last calculation held in
 * the session's state, so the report has to be built before another calculation replaces it.
 */
#include "framework/report_data.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <variant>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "framework/bounds.h"

namespace velt {

std::string dateText(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", static_cast<unsigned>(d.day()),
                static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
  return buf;
}

namespace {

// Totals get digit groups even with 0 decimals, unlike the block's own values, which get them only
// when printed with decimals.
report::Number number(double v, int decimals) { return report::Number{v, decimals, true}; }

}  // namespace

std::chrono::year_month_day localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills our own tm instead of a shared static one. tm_year counts from 1900 and
  // tm_mon from 0, hence the additions below.
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

report::Values headingValues(store::Database& db, const RunState& state, std::chrono::year_month_day date) {
  const store::Table& main = db.table("main");
  const auto rec = mainRecord(main, state.k_pes);
  if (!rec)
    throw report::ReportError("В таблице main нет записи предприятия " + std::to_string(state.k_pes));
  const store::Table& rasper = db.table("rasper");
  const std::size_t per = periodRecord(rasper);

  report::Values v;
  v["ao_energo"] = state.ao_energo;
  v["nob"] = main.text(*rec, "nob");
  v["mes_s"] = rasper.text(per, "mes_s");
  // The year is read as a floating-point number, and to_string on it directly would print
  // 2024.000000, so it is rounded to an integer first.
  v["y"] = std::to_string(std::lround(rasper.number(per, "y")));
  v["run_date"] = dateText(date);
  return v;
}

report::Values headingValues(Session& session) {
  return headingValues(session.db(), session.state(), localToday());
}

report::Rows tableRows(const store::Table& table, const std::vector<std::size_t>& records,
                       const ColumnForms& forms) {
  const auto& fields = table.fields();
  // The form of each column, worked out once.
  struct Column {
    int index;
    const store::Field* field;
    int decimals;
    bool grouped;
  };
  std::vector<Column> columns;
  columns.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const store::Field& f = fields[i];
    int decimals = f.decimals;
    std::optional<bool> grouped;
    if (auto it = forms.find(f.name); it != forms.end()) {
      if (it->second.decimals >= 0) decimals = it->second.decimals;
      grouped = it->second.grouped;
    }
    // Grouping is settled after the decimals are overridden: a column stored with 0 decimals but
    // given 2 in `forms` is grouped unless its form says otherwise.
    columns.push_back({static_cast<int>(i), &f, decimals, grouped.value_or(decimals > 0)});
  }

  report::Rows rows;
  rows.reserve(records.size());
  for (std::size_t rec : records) {
    report::Values row;
    for (const Column& c : columns) {
      // A text of blanks only comes out empty: find_last_not_of returns npos, and npos + 1 wraps
      // to a length of 0.
      const store::Value v = table.value(rec, c.index);
      if (const auto* d = std::get_if<double>(&v))
        row[c.field->name] = report::Number{*d, c.decimals, c.grouped};
      else if (const auto* s = std::get_if<std::string>(&v))
        row[c.field->name] = std::string(*s, 0, s->find_last_not_of(' ') + 1);
      else if (const auto* b = std::get_if<bool>(&v))
        row[c.field->name] = *b;
      else
        row[c.field->name] = std::string();  // null
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

report::Values blockTotalValues(const RunState& state, int decimals,
                                const std::map<std::string, int, std::less<>>& valueDecimals) {
  report::Values v;
  v["sdw"] = number(state.sdw, decimals);
  v["sdwmn"] = number(state.sdwmn, decimals);
  v["sdwmx"] = number(state.sdwmx, decimals);
  // The enum value is both the index into the level arrays and the suffix of the printed name, so
  // renumbering Level would change the names a report has to ask for.
  for (int l = L04; l <= L500; ++l) {
    const auto i = static_cast<std::size_t>(l);
    const std::string n = std::to_string(l);
    v["sdw" + n] = number(state.sdw_level[i], decimals);
    v["sdwmn" + n] = number(state.sdwmn_level[i], decimals);
    v["sdwmx" + n] = number(state.sdwmx_level[i], decimals);
  }
  v["ssn"] = number(state.ssn, decimals);
  for (const auto& [name, value] : state.block_values) {
    // A value the block prints without decimals is a count, printed like the whole-number
    // columns: without digit groups, as the archive reports print the same count.
    auto it = valueDecimals.find(name);
    const int d = it != valueDecimals.end() ? it->second : decimals;
    v[name] = report::Number{value, d, d > 0};
  }
  return v;
}

report::ReportData blockReportData(Session& session, const store::Table& input,
                                   const std::vector<std::size_t>& rows, int decimals, ColumnForms forms,
                                   const std::map<std::string, int, std::less<>>& valueDecimals) {
  // try_emplace leaves alone a form the caller gave for a loss column. `forms` is a by-value copy,
  // so these additions never reach the caller's map.
  for (const char* loss : {"dwmn", "dw", "dwmx"}) forms.try_emplace(loss, ColumnForm{decimals, std::nullopt});
  report::ReportData data;
  data.add(headingValues(session));
  data.add(blockTotalValues(session.state(), decimals, valueDecimals));
  // printed[i] corresponds to rows[i], which the loop below relies on. A null dw has become an
  // empty text and stays empty; for a number only the value is replaced, keeping its decimals and
  // grouping.
  report::Rows printed = tableRows(input, rows, forms);
  // Each row's loss rounded once, from the value the calculation computed.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (auto* n = std::get_if<report::Number>(&printed[i]["dw"]))
      n->value = computedLoss(session.state(), input, rows[i]);
  data.lists[input.name()] = std::move(printed);
  return data;
}

}  // namespace velt
