// What both benchmark programs share: the command line (a default number of repetitions, the
// console report) and a reporter that keeps the median of each benchmark for the summary.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/ui.h"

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
