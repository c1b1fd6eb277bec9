/*
 * Builds the charts of the two totals reports from values the reports already hold, without going
 * to the archive tables. summationCharts makes one bar per voltage level and one per block;
 * totalsCharts makes one per month of the list. Each chart starts in lossChart, gets its bars by
 * names looked up in the values, and is returned under its fixed key. The values must be complete
 * before either function is called, because a total missing from a title throws.
 */
#include "totals/totals_charts.h"

#include <array>
#include <utility>

namespace velt {

namespace {

report::Chart lossChart(report::ChartKind kind, std::string title, std::string categoryTitle, double heightRatio) {
  report::Chart c;
  c.kind = kind;
  c.title = std::move(title);
  c.valueTitle = std::string(kChartValueTitle);
  c.categoryTitle = std::move(categoryTitle);
  c.heightRatio = heightRatio;
  return c;
}

// Demands a Number, since the result goes into a chart title: a text stored under that name throws
// just as an absent value does.
std::string printed(const report::Values& values, const std::string& name) {
  const auto it = values.find(name);
  const report::Number* n = it == values.end() ? nullptr : std::get_if<report::Number>(&it->second);
  if (!n) throw report::ReportError("Диаграмма: в данных отчета нет числа " + name);
  return report::formatNumber(*n);
}

std::string text(const report::Values& values, const std::string& name) {
  const auto it = values.find(name);
  if (it == values.end()) throw report::ReportError("Диаграмма: в данных отчета нет значения " + name);
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (const auto* n = std::get_if<report::Number>(&it->second)) return report::formatNumber(*n);
  // A value of another kind gives an empty label rather than an error.
  return {};
}

}  // namespace

report::Charts summationCharts(const report::Values& v) {
  report::Chart levels = lossChart(report::ChartKind::Columns, "Условно-постоянные потери по уровням напряжения",
                                   "Уровень напряжения, кВ", 0.4);
  constexpr std::array<std::pair<const char*, const char*>, 6> kLevels{
      {{"04", "0,4"}, {"6", "6-20"}, {"35", "35"}, {"110", "110"}, {"220", "220-330"}, {"500", "500-750"}}};
  for (const auto& [code, label] : kLevels) {
    const std::string c(code);
    levels.bars.push_back(report::chartBar(v, label, "mnsum" + c, "srsum" + c, "mxsum" + c));
  }

  report::Chart blocks = lossChart(report::ChartKind::Rows,
                                   "Условно-постоянные потери по блокам, итого " + printed(v, "srsum") +
                                       " тыс. кВт·ч (от " + printed(v, "mnsum") + " до " + printed(v, "mxsum") + ")",
                                   "", 0.5);
  constexpr std::array<std::pair<const char*, const char*>, 10> kBlocks{{
      {"ptsne", "Трансформаторы собственных нужд (ТСН)"},
      {"pirm", "СК и генераторы в режиме СК"},
      {"pbc", "БСК и СТК"},
      {"pit", "ТТ, ТН, счетчики, ОПН, РВ, УПВЧ и провода ПС"},
      {"pshr", "Шунтирующие реакторы"},
      {"ptr", "Токоограничивающие реакторы"},
      {"ptdgr", "Трансформаторы дугогасящих реакторов"},
      {"ptukl", "Изоляция кабельных линий"},
      {"ptuvl", "Утечка по изоляторам ВЛ"},
      {"pg", "Плавка гололеда"},
  }};
  for (const auto& [name, label] : kBlocks) {
    // For the block ptsne the names are ptsnemn, srptsne1 and ptsnemx: the centre has "sr" in
    // front and a 1 behind, unlike the levels, where it is srsum04 between mnsum04 and mxsum04.
    const std::string b(name);
    blocks.bars.push_back(report::chartBar(v, label, b + "mn", "sr" + b + "1", b + "mx"));
  }

  report::Charts charts;
  charts.emplace(std::string(kLevelsChart), std::move(levels));
  charts.emplace(std::string(kBlocksChart), std::move(blocks));
  return charts;
}

report::Charts totalsCharts(const report::ReportData& data) {
  const report::Values& v = data.values;
  report::Chart months =
      lossChart(report::ChartKind::Columns,
                "Потери по месяцам (сумма по блокам), итого за период " + printed(v, "sumu1") + " тыс. кВт·ч (от " +
                    printed(v, "sumumn1") + " до " + printed(v, "sumumx1") + ")",
                "Период", 0.45);
  // Without the list the chart keeps its title and has no bars; only the totals in the title are
  // required.
  if (const auto it = data.lists.find("sum_per"); it != data.lists.end())
    for (const report::Values& row : it->second)
      months.bars.push_back(report::chartBar(row, text(row, "mes"), "mn1", "ssr1", "mx1"));
  report::Charts charts;
  charts.emplace(std::string(kMonthsChart), std::move(months));
  return charts;
}

}  // namespace velt
