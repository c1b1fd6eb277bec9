// What a console calculation costs as a whole program: `velt-cli calc 2` over 999 rows of one
// enterprise, run as a process (fork and exec of velt-cli, waited for), against a process that
// appends 2,000 records of the same row layout to a table through the store (velt_bench_append).
// Both pay the start of a program, the loading of its libraries and its exit, so their ratio is
// what the calculation costs beyond writing rows. Each calculation computes the other of two
// periods (May and June in turn, set by `velt-cli period` with the clock stopped), so that every
// row, main and the enterprise's dw_u record change each time. After the run main() prints the
// medians and their ratio. The repetitions of the two are interleaved at random.
//
// Environment: VELT_BENCH_DIR (default the system temporary folder).

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "platform/ui.h"

namespace {

namespace fs = std::filesystem;
using namespace velt;

constexpr int kIterations = 10;
constexpr int kDefaultRepetitions = 11;
constexpr int kRows = 999;
constexpr int kAppended = 2000;
constexpr int kEnterprise = 2;

using bench::QuietUi;

// The scratch folder of the run, made on first use and removed when the program ends.
const fs::path& benchRoot() {
  static const bench::ScratchFolder root("velt-bench-cli");
  return root.path();
}

// Runs the program with its output thrown away and returns its exit status (-1: it did not exit).
int runProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A started folder with 999 rows of block 2 for the enterprise; closed again, so that velt-cli
// can take it.
fs::path prepareFolder() {
  const fs::path dir = benchRoot() / "folder";
  fs::remove_all(dir);  // each repetition starts from a new folder
  fs::create_directories(dir);
  QuietUi ui;
  Session session(dir, ui);
  if (session.startup() != StartResult::Ready) throw std::runtime_error("start-up failed");
  store::Table& pbc = session.db().table("pbc");
  const int nom = pbc.fieldIndex("nom"), npp = pbc.fieldIndex("npp"), names = pbc.fieldIndex("names"),
            tip = pbc.fieldIndex("tip"), sn = pbc.fieldIndex("sn"), t = pbc.fieldIndex("t"),
            unom2 = pbc.fieldIndex("unom2");
  static const char* const levels[] = {"6-20", "35", "110", "220", "500"};
  for (int i = 0; i < kRows; ++i)
    pbc.append({{nom, double(kEnterprise)}, {npp, double(i + 1)}, {names, "ПС №" + std::to_string(i + 1)},
                {tip, std::string(i % 3 ? "БСК" : "СТК")}, {sn, 1.0 + i % 50}, {t, 100.0 + i % 600},
                {unom2, std::string(levels[i % 5])}});
  session.cleanup();
  return dir;
}

// Every row of the enterprise holds a loss of the period last computed.
bool computedFor(const fs::path& dir, int period) {
  QuietUi ui;
  Session session(dir, ui);
  if (session.startup() != StartResult::Ready) return false;
  const store::Table& pbc = session.db().table("pbc");
  int rows = 0;
  bool ok = true;
  for (std::size_t rec : pbc.select(enterpriseRows(kEnterprise))) {
    ++rows;
    ok = ok && pbc.number(rec, "nmec") == period && pbc.number(rec, "dw") > 0;
  }
  session.cleanup();
  return ok && rows == kRows;
}

void BM_Calc(benchmark::State& state) {
  const fs::path dir = prepareFolder();
  const std::string workdir = dir.string();
  int period = 5;
  for (auto _ : state) {
    state.PauseTiming();
    period = period == 5 ? 6 : 5;
    const int set = runProcess({VELT_CLI, "--workdir", workdir, "period", std::to_string(period), "2015"});
    state.ResumeTiming();
    const int rc = runProcess({VELT_CLI, "--workdir", workdir, "calc", "2", "--enterprise",
                               std::to_string(kEnterprise)});
    if (set != 0 || rc != 0) {
      state.SkipWithError(("velt-cli exited with " + std::to_string(set != 0 ? set : rc)).c_str());
      break;
    }
  }
  if (!computedFor(dir, period)) state.SkipWithError("the rows do not hold the last period's losses");
  state.counters["rows"] = kRows;
}

void BM_Append(benchmark::State& state) {
  const fs::path file = benchRoot() / "append" / "rows.dbf";
  fs::create_directories(file.parent_path());
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
    const int rc = runProcess({VELT_BENCH_APPEND, file.string(), std::to_string(kAppended)});
    if (rc != 0) {
      state.SkipWithError(("velt_bench_append exited with " + std::to_string(rc)).c_str());
      break;
    }
  }
  if (store::Table::open(file).count() != kAppended) state.SkipWithError("the table lacks records");
  state.counters["records"] = kAppended;
}

// The calculation and the appending process in pairs (bench_support.h): each pair prepares the
// next period and an empty place for the appended table, then runs both in random order.
void BM_PairedCalcAppend(benchmark::State& state) {
  const fs::path dir = prepareFolder();
  const std::string workdir = dir.string();
  const fs::path file = benchRoot() / "append" / "paired.dbf";
  fs::create_directories(file.parent_path());
  int period = 5;
  int failed = 0;
  std::vector<velt::bench::PairTimes> pairs;
  for (auto _ : state) {
    pairs.push_back(velt::bench::runPair(
        [&] {
          period = period == 5 ? 6 : 5;
          failed = failed ? failed : runProcess({VELT_CLI, "--workdir", workdir, "period", std::to_string(period), "2015"});
        },
        [&] {
          const int rc = runProcess({VELT_CLI, "--workdir", workdir, "calc", "2", "--enterprise", std::to_string(kEnterprise)});
          failed = failed ? failed : rc;
        },
        [&] { fs::remove(file); },
        [&] {
          const int rc = runProcess({VELT_BENCH_APPEND, file.string(), std::to_string(kAppended)});
          failed = failed ? failed : rc;
        }));
  }
  if (failed) state.SkipWithError(("a process exited with " + std::to_string(failed)).c_str());
  else if (!computedFor(dir, period)) state.SkipWithError("the rows do not hold the last period's losses");
  else if (store::Table::open(file).count() != kAppended) state.SkipWithError("the table lacks records");
  velt::bench::pairCounters(state, pairs);
}

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of the two figures are run in a random order among each other, so that a
  // change in the load of the machine during the run falls on both and not on one of them.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::string_view(argv[i]).starts_with("--benchmark_enable_random_interleaving");
  if (!given) args.push_back(interleave);
  const velt::bench::Options options =
      velt::bench::initialize(static_cast<int>(args.size()), args.data(), kDefaultRepetitions);
  if (!options.ok) return 1;
  benchmark::RegisterBenchmark("process/append2000", BM_Append)
      ->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("process/calc2_999", BM_Calc)
      ->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("paired/calc2_999_append2000", BM_PairedCalcAppend)
      ->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
  velt::bench::runWithSummary(options, kIterations,
                              {"process/append2000", "velt_bench_append: 2,000 records appended"},
                              {"process/calc2_999", "velt-cli calc 2: 999 rows"}, "ratio calc / append");
  benchmark::Shutdown();
  return 0;
}
