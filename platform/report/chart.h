// Bar charts printed with a report: the model, without Qt. A chart is a list of bars, each a
// figure with its lower and upper bound drawn as an error bar, taken from the very values the
// report's tables print (same names, same rounding), so that the picture never tells another
// number than the table beside it. A report definition places a chart with
// <img src="chart:NAME">; the layout (chart_qt.cpp) draws it there as vector graphics.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velt::report {

struct ChartBar {
  std::string label;
  double value = 0;  // as printed: rounded to the chart's decimals
  double low = 0;    // lower bound, rounded the same way
  double high = 0;   // upper bound
};

enum class ChartKind {
  Columns,  // upright bars, the categories under them
  Rows,     // lying bars, the categories (long names) at their left
};

struct Chart {
  ChartKind kind = ChartKind::Columns;
  std::string title;
  std::string valueTitle;     // axis of the figures, with the unit
  std::string categoryTitle;  // axis of the categories; may be empty
  int decimals = 2;           // of the figures printed at the bars
  std::vector<ChartBar> bars;
  double widthShare = 1.0;    // of the width of the page's text
  double heightRatio = 0.5;   // height / width
};

// The charts of one report by the names its definition uses.
using Charts = std::map<std::string, Chart, std::less<>>;

// The note an empty chart shows in place of its bars.
inline constexpr std::string_view kChartEmptyNote = "Потери за период равны нулю";

// The scale of the figures: from lo to hi in steps of 1, 2, 2.5 or 5 times a power of ten,
// between 4 and 10 steps, covering every figure and bound of the chart and always 0.
struct ChartAxis {
  double lo = 0;
  double hi = 1;
  double step = 0.25;
  int decimals = 2;  // of the tick labels: as many as the step needs
  std::vector<double> ticks() const;
};

// The axis over [min, max] of the values to show (0 is always taken in); a range of nothing
// (all zero) gives 0..1.
ChartAxis chartAxis(double min, double max);
ChartAxis chartAxis(const Chart& chart);

// True when every figure and bound of the chart is 0 (or it has no bars): it is drawn as an
// axis with kChartEmptyNote.
bool chartEmpty(const Chart& chart);

// The src of the <img> that places the chart `name`: "chart:NAME".
std::string chartSource(std::string_view name);
inline constexpr std::string_view kChartScheme = "chart:";

// The names of the charts a report's HTML places, in order of appearance.
std::vector<std::string> chartsPlaced(std::string_view html);

}  // namespace velt::report
