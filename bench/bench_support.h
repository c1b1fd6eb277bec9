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
#include <map>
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
