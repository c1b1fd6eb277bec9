/*
 * Works out the figures behind a chart without drawing it. chartAxis widens the range of bars and
 * bounds to take in 0 and picks a round step, from which ticks() lists the tick values;
 * chartsPlaced scans a report's HTML for the names of the charts it needs.
 */
#include "platform/report/chart.h"

#include <algorithm>
#include <cmath>

namespace velt::report {

std::vector<double> ChartAxis::ticks() const {
  std::vector<double> out;
  if (!(step > 0)) return out;
  // Rounded, not cut: a quotient of 3.9999999 must still give the fourth step and the tick at hi.
  const long n = std::lround((hi - lo) / step);
  for (long i = 0; i <= n; ++i) {
    double t = lo + static_cast<double>(i) * step;
    // A tick computed as 0.30000000000000004 prints and compares as 0.3.
    t = std::round(t / step) * step;
    if (std::fabs(t) < step * 1e-9) t = 0;
    out.push_back(t);
  }
  return out;
}

ChartAxis chartAxis(double min, double max) {
  ChartAxis a;
  min = std::min(min, 0.0);
  max = std::max(max, 0.0);
  if (!std::isfinite(min) || !std::isfinite(max) || max - min <= 0) return a;  // 0..1 by 0.25

  // The smallest step of the 1-2-2.5-5 series that covers the range in at most 10 steps; the
  // series gives at least 4 steps for any range, since each step is at most 2.5 times the one before.
  const double span = max - min;
  // For 0 to 37 the power is 1: steps of 1, 2 and 2.5 would number 37, 19 and 15, steps of 5
  // number 8, so the axis runs from 0 to 40 by 5.
  const double power = std::pow(10.0, std::floor(std::log10(span / 10)));
  // 20 is for ranges rounded outward at both ends: -1 to 98 takes 11 steps of 10 but 6 of 20.
  static constexpr double kMantissas[] = {1, 2, 2.5, 5, 10, 20};
  double step = power * 10;
  int extraDecimal = 0;
  for (double m : kMantissas) {
    const double s = m * power;
    const double lo = std::floor(min / s) * s;
    const double hi = std::ceil(max / s) * s;
    if ((hi - lo) / s <= 10 + 1e-9) {
      step = s;
      extraDecimal = m == 2.5 ? 1 : 0;
      break;
    }
  }
  a.step = step;
  a.lo = std::floor(min / step + 1e-9) * step;
  a.hi = std::ceil(max / step - 1e-9) * step;
  if (a.lo > min) a.lo -= step;
  if (a.hi < max) a.hi += step;
  // A step of 0.25 gives 1 + 1 = 2 decimals, 25 gives -1 + 1 = 0.
  a.decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)) + extraDecimal, 0, 6);
  return a;
}

ChartAxis chartAxis(const Chart& chart) {
  double lo = 0, hi = 0;
  for (const ChartBar& b : chart.bars)
    for (double v : {b.value, b.low, b.high}) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  return chartAxis(lo, hi);
}

bool chartEmpty(const Chart& chart) {
  return std::all_of(chart.bars.begin(), chart.bars.end(),
                     [](const ChartBar& b) { return b.value == 0 && b.low == 0 && b.high == 0; });
}

std::string chartSource(std::string_view name) { return std::string(kChartScheme) + std::string(name); }

std::vector<std::string> chartsPlaced(std::string_view html) {
  std::vector<std::string> out;
  const std::string key = "src=\"" + std::string(kChartScheme);
  for (std::size_t at = html.find(key); at != std::string_view::npos; at = html.find(key, at)) {
    at += key.size();
    const std::size_t end = html.find('"', at);
    if (end == std::string_view::npos) break;
    out.emplace_back(html.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace velt::report
