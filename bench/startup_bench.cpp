// The start-up every front end runs (Session::startup and cleanup) on three working folders:
// a new empty one each time (the tables of a fresh installation are created), one that was
// started once already, and a large installation whose archive tables hold 200,000 records each,
// started again unchanged (the daily case) and after a change to arx_sum (the start after a day
// whose archive writing changed it, which has to count arx_sum in full). The folders are built
// outside the timed regions; a quiet Ui answers every question with its default. After the run
// main() prints the medians with their ranges and the ratios to the second start on an empty
// folder; large / empty_again is the figure the start-up is held to.
//
// Environment: VELT_BENCH_ARCHIVE_RECORDS (default 200000) and VELT_BENCH_DIR (default the
// system temporary folder).

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "platform/ui.h"
#include "store/catalogue.h"
#include "store/table.h"

namespace {

namespace fs = std::filesystem;
using velt::Session;
using velt::StartResult;
using velt::store::Table;
using velt::store::Value;

constexpr int kIterations = 10;
constexpr int kDefaultRepetitions = 9;

// Answers every question with its default button and shows nothing; counts what it was given,
// so that a start-up that had something to say (an error, a compaction) is seen.
class QuietUi : public velt::Ui {
 public:
  int calls = 0;
  velt::Answer ask(std::string_view, std::string_view, velt::Buttons, velt::Icon, velt::Answer def) override {
    ++calls;
    return def;
  }
  void tell(std::string_view, std::string_view, velt::Icon) override { ++calls; }
  void notice(std::string_view, double) override { ++calls; }
  void preview(const velt::ReportDocument&) override { ++calls; }
};

// One start-up and shutdown; an empty string when it reached its end without a failed step.
std::string startOnce(const fs::path& dir, QuietUi& ui) {
  Session s(dir, ui);
  const StartResult r = s.startup();
  const int failures = s.errors().failures();
  s.cleanup();
  if (r != StartResult::Ready) return "start-up ended with result " + std::to_string(static_cast<int>(r));
  if (failures != 0) return std::to_string(failures) + " failed steps";
  return {};
}

const std::vector<std::string>& archiveTables() {
  static const std::vector<std::string> names = {"arx_sum",   "arx_pbc",   "arx_pit",  "arx_ptr",  "arx_pshr",
                                                 "arx_pirm",  "arx_ptsne", "arx_pk",   "arx_ptuvl", "arx_ptukl",
                                                 "arx_ptdgr", "arx_pg",    "arx_sne"};
  return names;
}

std::size_t archiveRecords() {
  if (const char* e = std::getenv("VELT_BENCH_ARCHIVE_RECORDS")) return std::strtoull(e, nullptr, 10);
  return 200000;
}

fs::path benchRoot() {
  static const fs::path root = [] {
    const char* base = std::getenv("VELT_BENCH_DIR");
    fs::path p = fs::path(base ? base : fs::temp_directory_path().c_str()) /
                 ("velt_bench_startup." + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

struct RootCleanup {
  ~RootCleanup() {
    std::error_code ec;
    fs::remove_all(benchRoot(), ec);
  }
};

// Sets the column when the table has it: the archive layouts differ in their name and result
// columns, and a few filled columns are enough to make the records differ.
void setIfPresent(Table& t, std::size_t rec, std::string_view field, const Value& v) {
  const int fi = t.fieldIndex(field);
  if (fi >= 0) t.set(rec, fi, v);
}

constexpr std::size_t kChunk = 1000;  // records of one archived month of the seed

// An archive table of `total` records written as months of kChunk records: a seed table of one
// month is filled field by field, then given the next month's stamp and appended whole.
void fillArchive(const fs::path& dir, const fs::path& scratch, const std::string& name, std::size_t total) {
  const velt::store::TableLayout* layout = velt::store::findLayout(name);
  if (!layout) throw std::runtime_error("no layout of " + name + " in the catalogue");
  const fs::path seedFile = scratch / (name + ".dbf");
  const std::size_t perMonth = std::min(kChunk, total);
  {
    Table seed = Table::create(seedFile, layout->fields);
    for (std::size_t i = 0; i < perMonth; ++i) {
      const std::size_t rec = seed.appendBlank();
      setIfPresent(seed, rec, "nom", static_cast<double>(i % 3 + 1));
      setIfPresent(seed, rec, "npp", static_cast<double>(i % 999 + 1));
      setIfPresent(seed, rec, "nomz", static_cast<double>(i % 13 + 2));
      const Value title{"Объект " + std::to_string(i)};
      for (const char* text : {"names", "nazv", "tx"}) setIfPresent(seed, rec, text, title);
      const double loss = static_cast<double>(i % 100000) / 16.0;
      for (const char* number : {"dwmn", "mn", "won"}) setIfPresent(seed, rec, number, loss * 0.9);
      for (const char* number : {"dw", "sr", "wo"}) setIfPresent(seed, rec, number, loss);
      for (const char* number : {"dwmx", "mx", "wox"}) setIfPresent(seed, rec, number, loss * 1.1);
    }
  }
  Table archive = Table::create(dir / (name + ".dbf"), layout->fields);
  for (std::size_t month = 0, done = 0; done < total; ++month) {
    {
      // appendFrom opens the seed itself, so it is held here only while it is stamped.
      Table seed = Table::open(seedFile);
      const Value nmec{static_cast<double>(month % 12 + 1)};
      const Value ngod{static_cast<double>(2000 + month / 12)};
      for (std::size_t rec = 0; rec < seed.size(); ++rec) {
        setIfPresent(seed, rec, "nmec", nmec);
        setIfPresent(seed, rec, "nmes", nmec);
        setIfPresent(seed, rec, "ngod", ngod);
      }
    }
    const std::size_t want = std::min(perMonth, total - done);
    done += archive.appendFrom(seedFile, [want](const velt::store::Row& r) { return r.recno() < want; });
  }
  fs::remove(seedFile);
}

// Sizes of the archive tables that differ from `expected`, as text; empty when all match.
std::string archiveSizeProblems(const fs::path& dir, std::size_t expected) {
  std::string out;
  for (const std::string& name : archiveTables()) {
    const Table t = Table::open(dir / (name + ".dbf"));
    if (t.size() != expected || t.count() != expected)
      out += name + " holds " + std::to_string(t.count()) + " of " + std::to_string(t.size()) + "; ";
  }
  return out;
}

// ---- the benchmarks

void finish(benchmark::State& state, const QuietUi& ui, const std::string& problem) {
  if (!problem.empty()) state.SkipWithError(problem.c_str());
  state.counters["ui_calls_per_start"] =
      benchmark::Counter(ui.calls, benchmark::Counter::kAvgIterations);
}

void BM_EmptyFirst(benchmark::State& state) {
  QuietUi ui;
  std::string problem;
  std::size_t k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = benchRoot() / ("empty_" + std::to_string(k++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    const std::string p = startOnce(dir, ui);
    state.PauseTiming();
    if (problem.empty()) problem = p;
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  finish(state, ui, problem);
}

// The empty installation, started once on first use; `problem` gets what that start had to say.
fs::path emptyStartedFolder(std::string& problem) {
  const fs::path dir = benchRoot() / "empty_started";
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    QuietUi first;
    problem = startOnce(dir, first);
  }
  return dir;
}

void BM_EmptyAgain(benchmark::State& state) {
  std::string problem;
  const fs::path dir = emptyStartedFolder(problem);
  QuietUi ui;
  for (auto _ : state) {
    const std::string p = startOnce(dir, ui);
    if (problem.empty()) problem = p;
  }
  finish(state, ui, problem);
}

// The large installation, built on first use.
const fs::path& largeFolder() {
  static const fs::path dir = [] {
    const fs::path d = benchRoot() / "large";
    const fs::path scratch = benchRoot() / "seed";
    fs::create_directories(d);
    fs::create_directories(scratch);
    const std::size_t n = archiveRecords();
    std::cerr << "building " << archiveTables().size() << " archive tables of " << n << " records in " << d
              << " ..." << std::endl;
    for (const std::string& name : archiveTables()) fillArchive(d, scratch, name, n);
    fs::remove_all(scratch);
    QuietUi first;  // creates the other tables of the installation
    const std::string p = startOnce(d, first);
    if (!p.empty()) std::cerr << "first start-up on the large folder: " << p << std::endl;
    // The 0.4 GB just written would otherwise be written back to the disk during the timing.
    ::sync();
    return d;
  }();
  return dir;
}

// A record of arx_sum written again with the value it holds: the file is the same but for its
// times, which is what any change looks like to the start-up.
void touchArxSum(const fs::path& dir) {
  Table t = Table::open(dir / "arx_sum.dbf");
  t.set(0, "nom", t.value(0, "nom"));
}

void runLarge(benchmark::State& state, bool changed) {
  const fs::path& dir = largeFolder();
  std::string problem = archiveSizeProblems(dir, archiveRecords());
  QuietUi ui;
  // The unchanged case starts from a folder the last start has seen as it is.
  if (!changed) {
    QuietUi settle;
    startOnce(dir, settle);
  }
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      touchArxSum(dir);
      state.ResumeTiming();
    }
    const std::string p = startOnce(dir, ui);
    if (problem.empty()) problem = p;
  }
  // A start-up must leave every archived record where it was.
  if (problem.empty()) problem = archiveSizeProblems(dir, archiveRecords());
  state.counters["archive_records"] =
      static_cast<double>(archiveRecords() * archiveTables().size());
  finish(state, ui, problem);
}

void BM_Large(benchmark::State& state) { runLarge(state, false); }
void BM_LargeChanged(benchmark::State& state) { runLarge(state, true); }

// The two starts of the ratio in pairs, one right after the other and in turns first, each timed
// on its own: a shared machine whose speed changes from one moment to the next slows both starts
// of a pair alike, which two benchmarks run at different times cannot promise. The counter
// "ratio" is the time of the large starts over that of the empty ones.
void BM_LargeOverEmpty(benchmark::State& state) {
  std::string problem;
  const fs::path empty = emptyStartedFolder(problem);
  const fs::path& large = largeFolder();
  QuietUi ui;
  startOnce(large, ui);  // the large folder as its last start saw it
  using Clock = std::chrono::steady_clock;
  Clock::duration onEmpty{}, onLarge{};
  bool largeFirst = false;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool isLarge = (k == 0) == largeFirst;
      const auto t0 = Clock::now();
      const std::string p = startOnce(isLarge ? large : empty, ui);
      (isLarge ? onLarge : onEmpty) += Clock::now() - t0;
      if (problem.empty()) problem = p;
    }
    largeFirst = !largeFirst;
  }
  state.counters["ratio"] = std::chrono::duration<double>(onLarge).count() /
                            std::chrono::duration<double>(onEmpty).count();
  finish(state, ui, problem);
}

void registerAll() {
  const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
      {"startup/empty_first", BM_EmptyFirst},
      {"startup/empty_again", BM_EmptyAgain},
      {"startup/large", BM_Large},
      {"startup/large_changed", BM_LargeChanged},
      {"startup/large_over_empty", BM_LargeOverEmpty},
  };
  for (const auto& [name, fn] : all)
    benchmark::RegisterBenchmark(name, fn)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The medians, and the fastest and slowest repetition of each benchmark.
class RangeReporter : public velt::bench::MedianReporter {
 public:
  using MedianReporter::MedianReporter;
  std::map<std::string, std::pair<double, double>> ranges;  // ms
  std::vector<double> ratios;  // startup/large_over_empty, one a repetition

  void ReportRuns(const std::vector<Run>& reports) override {
    MedianReporter::ReportRuns(reports);
    for (const Run& r : reports) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const double ms = r.GetAdjustedRealTime();
      auto [it, fresh] = ranges.try_emplace(r.run_name.function_name, ms, ms);
      if (!fresh) it->second = {std::min(it->second.first, ms), std::max(it->second.second, ms)};
      if (const auto c = r.counters.find("ratio"); c != r.counters.end()) ratios.push_back(c->second.value);
    }
  }
};

void printSummary(const RangeReporter& rep) {
  std::printf("\nMedians of %d repetitions of %d iterations, wall time (fastest-slowest repetition)\n",
              rep.repetitions, kIterations);
  std::printf("%-50s %10s %15s %16s\n", "start-up and shutdown", "ms", "range", "x second start");
  const auto base = rep.medians.find("startup/empty_again");
  const std::string archives = "13 archive tables of " +
                               (archiveRecords() == 200000 ? std::string("200,000") : std::to_string(archiveRecords())) +
                               " records";
  const std::pair<const char*, std::string> rows[] = {
      {"startup/empty_first", "empty folder, tables created"},
      {"startup/empty_again", "empty installation, second start"},
      {"startup/large", archives + ", again"},
      {"startup/large_changed", archives + ", arx_sum changed"},
  };
  for (const auto& [name, caption] : rows) {
    const auto it = rep.medians.find(name);
    if (it == rep.medians.end()) continue;
    const auto range = rep.ranges.find(name);
    char spread[40] = "";
    if (range != rep.ranges.end())
      std::snprintf(spread, sizeof spread, "%.1f-%.1f", range->second.first, range->second.second);
    if (base != rep.medians.end())
      std::printf("%-50s %10.1f %15s %16.2f\n", caption.c_str(), it->second, spread, it->second / base->second);
    else
      std::printf("%-50s %10.1f %15s\n", caption.c_str(), it->second, spread);
  }
  const auto large = rep.medians.find("startup/large");
  if (base != rep.medians.end() && large != rep.medians.end())
    std::printf("\nlarge / empty_again, ratio of the medians above: %.2f\n", large->second / base->second);
  if (!rep.ratios.empty()) {
    std::vector<double> r = rep.ratios;
    std::sort(r.begin(), r.end());
    const std::size_t n = r.size();
    const double median = n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    std::printf("large / empty_again, started in pairs: median %.2f, range %.2f-%.2f over %zu repetitions "
                "(goal at most 1.1)\n",
                median, r.front(), r.back(), n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The figures are compared with each other, so their repetitions are run in a random order
  // among each other: a machine that gets busier during the run then slows them all alike.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(argv + 1, argv + argc, [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
      }))
    args.push_back(interleave);
  const velt::bench::Options options =
      velt::bench::initialize(static_cast<int>(args.size()), args.data(), kDefaultRepetitions);
  if (!options.ok) return 1;
  const bool console = options.console;
  const bool color = options.color;

  registerAll();
  const RootCleanup cleanup;
  RangeReporter reporter(color ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None);
  if (console) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
