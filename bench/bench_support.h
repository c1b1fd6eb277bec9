// What the benchmark programs share: the command line (a default number of repetitions, the
// console report) and a reporter that keeps the median of each benchmark for the summary.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/ui.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velt::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  std::map<std::string, double> medians;  // wall time, ms
  std::map<std::string, std::pair<double, double>> ranges;  // the fastest and slowest repetition, ms
  int repetitions = 1;

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& r : reports) {
      if (r.error_occurred) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians[name] = r.GetAdjustedRealTime();
        repetitions = static_cast<int>(r.repetitions);
      } else if (r.run_type == Run::RT_Iteration) {
        const double t = r.GetAdjustedRealTime();
        if (r.repetitions <= 1) medians[name] = t;
        auto [it, first] = ranges.try_emplace(name, t, t);
        if (!first) it->second = {std::min(it->second.first, t), std::max(it->second.second, t)};
      }
    }
  }
};

// One figure of a two-figure summary: the benchmark's registered name and how the summary calls it.
struct Figure {
  std::string name;
  std::string label;
};

struct Options {
  bool ok = true;       // false: unrecognised arguments, already reported
  bool console = true;  // the console report (and so the summary) was asked for
  bool color = false;
};

// Initialises Google Benchmark with the user's flags, adding the default repetitions when none
// were given.
inline Options initialize(int argc, char** argv, int defaultRepetitions) {
  Options o;
  o.color = ::isatty(STDOUT_FILENO) != 0;
  std::vector<char*> args(argv, argv + argc);
  static std::string repetitions;
  repetitions = "--benchmark_repetitions=" + std::to_string(defaultRepetitions);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--benchmark_repetitions")) repetitionsGiven = true;
    if (a.starts_with("--benchmark_format") && a != "--benchmark_format=console") o.console = false;
    if (a == "--benchmark_color=false" || a == "--benchmark_color=no" || a == "--benchmark_color=0") o.color = false;
  }
  if (!repetitionsGiven) args.push_back(repetitions.data());
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  o.ok = !benchmark::ReportUnrecognizedArguments(n, args.data());
  return o;
}

// Runs the registered benchmarks and, with the console report, prints the medians (with the range
// of the repetitions) of `reference` and `figure` and the ratio figure / reference: what each
// program's one-line answer is.
inline void runWithSummary(const Options& options, int iterations, const Figure& reference,
                           const Figure& figure, const char* ratioLabel) {
  MedianReporter reporter(options.color ? benchmark::ConsoleReporter::OO_Color
                                        : benchmark::ConsoleReporter::OO_None);
  if (!options.console) {
    benchmark::RunSpecifiedBenchmarks();
    return;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ref = reporter.medians.find(reference.name);
  const auto fig = reporter.medians.find(figure.name);
  if (ref == reporter.medians.end() || fig == reporter.medians.end()) return;
  std::printf("\nMedians of %d repetitions of %d iterations, wall time (range over the repetitions)\n",
              reporter.repetitions, iterations);
  for (const auto& [f, median] : {std::pair{&reference, ref->second}, std::pair{&figure, fig->second}}) {
    const auto r = reporter.ranges[f->name];
    std::printf("%-48s %10.2f ms  (%.2f - %.2f)\n", f->label.c_str(), median, r.first, r.second);
  }
  std::printf("%-48s %10.2f\n", ratioLabel, fig->second / ref->second);
}

// ---- figures paired in time with their anchor
//
// A ratio to an anchor (our pack to cp, our scan to shapelib's) is only as good as the moment
// both were measured: on a shared machine the speed changes from one second to the next. So
// each pair runs ours and the anchor once each, one right after the other, in an order drawn at
// random, each after its own untimed preparation (both prepared before either runs), and its
// ratio is taken on its own.

struct PairTimes {
  double ours = 0, anchor = 0;  // ms
};

inline PairTimes runPair(const std::function<void()>& prepareOurs, const std::function<void()>& ours,
                         const std::function<void()>& prepareAnchor, const std::function<void()>& anchor) {
  static std::mt19937 coin{std::random_device{}()};
  using Clock = std::chrono::steady_clock;
  const auto timed = [](const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  if (prepareOurs) prepareOurs();
  if (prepareAnchor) prepareAnchor();
  PairTimes t;
  if (coin() & 1) {
    t.ours = timed(ours);
    t.anchor = timed(anchor);
  } else {
    t.anchor = timed(anchor);
    t.ours = timed(ours);
  }
  return t;
}

// The pairs of one repetition as its counters: `ratio`, the median of its pairs' ratios, `pairs`,
// and each pair's own ratio as r0, r1, ..., which goals.py gathers over all repetitions.
inline void pairCounters(benchmark::State& state, const std::vector<PairTimes>& pairs) {
  std::vector<double> r;
  for (const PairTimes& p : pairs) r.push_back(p.anchor > 0 ? p.ours / p.anchor : 0);
  for (std::size_t i = 0; i < r.size(); ++i) state.counters["r" + std::to_string(i)] = r[i];
  std::vector<double> sorted = r;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  if (n) state.counters["ratio"] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  state.counters["pairs"] = static_cast<double>(n);
  double ours = 0, anchor = 0;
  for (const PairTimes& p : pairs) {
    ours += p.ours;
    anchor += p.anchor;
  }
  if (n) {
    state.counters["ours_ms"] = ours / static_cast<double>(n);
    state.counters["anchor_ms"] = anchor / static_cast<double>(n);
  }
}

// A Ui that answers every question with its default button and shows nothing.
class QuietUi : public Ui {
 public:
  Answer ask(std::string_view, std::string_view, Buttons, Icon, Answer def) override { return def; }
  void tell(std::string_view, std::string_view, Icon) override {}
  void notice(std::string_view, double) override {}
  void preview(const ReportDocument&) override {}
};

// A new folder `prefix`-XXXXXX under VELT_BENCH_DIR (default the system temporary folder),
// removed with everything in it when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    const char* base = std::getenv("VELT_BENCH_DIR");
    std::string tmpl =
        ((base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make the scratch folder " + tmpl);
    path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velt::bench
