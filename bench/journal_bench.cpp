// What the rollback journal costs: block 2's calculation over 999 rows of one enterprise, run
// as the program runs it (runCalculation: one transaction, the journal flushed before the first
// change of each page and the tables flushed at the commit) and the same calculation without a
// transaction (the block's calculate() called directly, every change written through but
// nothing flushed). Each iteration computes another period than the one before (May and June in
// turn, set with the clock stopped), so that every row, main and the enterprise's dw_u record
// (cleared of the other period, in place) change each time. After the run main() prints the
// medians and their ratio.
//
// Environment: VELT_BENCH_DIR (default the system temporary folder).

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/period.h"
#include "app/startup.h"
#include "platform/ui.h"
#include "blocks/substation/pbc.h"
#include "framework/block_actions.h"

namespace {

namespace fs = std::filesystem;
using namespace velt;

constexpr int kIterations = 20;
constexpr int kDefaultRepetitions = 7;
constexpr int kRows = 999;

using bench::QuietUi;

// The scratch folder of the run, made on first use and removed when the program ends.
const fs::path& benchRoot() {
  static const bench::ScratchFolder root("velt-bench-journal");
  return root.path();
}

// A started folder with 999 rows of block 2 for enterprise 2, kept open for the whole run.
struct Folder {
  QuietUi ui;
  Session session;
  int period = 5;

  explicit Folder(const fs::path& dir) : session((fs::create_directories(dir), dir), ui) {
    if (session.startup() != StartResult::Ready) throw std::runtime_error("start-up failed");
    session.state().k_pes = 2;
    store::Table& pbc = session.db().table("pbc");
    const int nom = pbc.fieldIndex("nom"), npp = pbc.fieldIndex("npp"), names = pbc.fieldIndex("names"),
              tip = pbc.fieldIndex("tip"), sn = pbc.fieldIndex("sn"), t = pbc.fieldIndex("t"),
              unom2 = pbc.fieldIndex("unom2");
    static const char* const levels[] = {"6-20", "35", "110", "220", "500"};
    for (int i = 0; i < kRows; ++i)
      pbc.append({{nom, 2.0}, {npp, double(i + 1)}, {names, "ПС №" + std::to_string(i + 1)},
                  {tip, std::string(i % 3 ? "БСК" : "СТК")}, {sn, 1.0 + i % 50}, {t, 100.0 + i % 600},
                  {unom2, std::string(levels[i % 5])}});
  }

  void nextPeriod() {
    period = period == 5 ? 6 : 5;
    setPeriod(session.db().table("rasper"), session.state(), period, 2015);
  }
};

void run(benchmark::State& state, bool journal) {
  Folder f(benchRoot() / (journal ? "journal" : "plain"));
  const BlockDefinition& def = pbcBlock();
  for (auto _ : state) {
    state.PauseTiming();
    f.nextPeriod();
    state.ResumeTiming();
    CalcOutcome outcome;
    if (journal) {
      outcome = runCalculation(f.session, def, false);
    } else {
      BlockContext ctx{f.session, def, blockInput(f.session, def), blockRows(f.session, def)};
      outcome = def.calculate(ctx);
    }
    if (outcome != CalcOutcome::Done) {
      state.SkipWithError("the calculation did not end");
      break;
    }
  }
  state.counters["rows"] = kRows;
}

void BM_Journal(benchmark::State& state) { run(state, true); }
void BM_Plain(benchmark::State& state) { run(state, false); }

}  // namespace

int main(int argc, char** argv) {
  const velt::bench::Options options = velt::bench::initialize(argc, argv, kDefaultRepetitions);
  if (!options.ok) return 1;
  benchmark::RegisterBenchmark("calc999/without_journal", BM_Plain)
      ->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("calc999/with_journal", BM_Journal)
      ->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
  velt::bench::runWithSummary(options, kIterations,
                              {"calc999/without_journal", "calculation of 999 rows, no journal"},
                              {"calc999/with_journal", "calculation of 999 rows, journal"},
                              "ratio journal / no journal");
  benchmark::Shutdown();
  return 0;
}
