// What a PDF report costs: the report of block 2's calculation (rep_bc) over 200 and over 999
// rows of one enterprise, written to a PDF file the way the console's `calc 2 --report FILE.pdf`
// writes it (writeReportFile: the offscreen application made for the file, the HTML laid out on
// A4 pages, the pages printed). The report is rendered once per size by the block's own
// calculation, before any timing; only the writing of the file is timed. After the run main()
// prints the medians, their ranges and the ratio 999 / 200, which shows whether the cost grows
// in proportion to the rows.
//
// Environment: VELT_BENCH_DIR (default the system temporary folder); VELT_BENCH_PDF_DIR, when set,
// a folder that receives the PDFs of block 2's and block 6's reports (rep_bc, rep_pshr) of both
// sizes, written once before the timing, to look at.

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/ui.h"
#include "blocks/substation/pbc.h"
#include "blocks/substation/pshr.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "platform/report/report_file.h"

namespace {

namespace fs = std::filesystem;
using namespace velt;

constexpr int kIterations = 5;
constexpr int kDefaultRepetitions = 7;

// Answers every question with its default and keeps the reports it is shown.
class KeepingUi : public Ui {
 public:
  std::vector<ReportDocument> reports;
  Answer ask(std::string_view, std::string_view, Buttons, Icon, Answer def) override { return def; }
  void tell(std::string_view, std::string_view, Icon) override {}
  void notice(std::string_view, double) override {}
  void preview(const ReportDocument& doc) override { reports.push_back(doc); }
};

// The scratch folder of the run, made on first use and removed when the program ends.
const fs::path& benchRoot() {
  static const velt::bench::ScratchFolder root("velt-bench-report");
  return root.path();
}

// The report of a calculation of `rows` rows of block 2 or 6 of enterprise 2 in a new folder.
// Names of 15 letters and numbers of several digits, as the widest real rows have them.
ReportDocument calculatedReport(const BlockDefinition& def, int rows) {
  const fs::path dir = benchRoot() / (def.name + std::to_string(rows));
  fs::create_directories(dir);
  KeepingUi ui;
  Session session(dir, ui);
  if (session.startup() != StartResult::Ready) throw std::runtime_error("start-up failed");
  session.state().k_pes = 2;
  store::Table& t = session.db().table(def.name);
  static const char* const levels[] = {"6-20", "35", "110", "220", "500"};
  static const char* const voltages[] = {"6-10(1ф)", "6-10(3ф)", "35", "110", "220", "500"};
  const int nom = t.fieldIndex("nom"), npp = t.fieldIndex("npp"), names = t.fieldIndex("names"),
            sn = t.fieldIndex("sn"), unom2 = t.fieldIndex("unom2");
  for (int i = 0; i < rows; ++i) {
    const std::string name = "ПС Северная-" + std::to_string(100 + i % 900);
    const double power = 10.0 + (i * 37) % 4000 / 7.0, hours = 100.0 + i % 600;
    if (def.number == 6)
      t.append({{nom, 2.0}, {npp, double(i + 1)}, {names, name}, {sn, power}, {unom2, std::string(levels[i % 5])},
                {t.fieldIndex("nr"), double(1 + i % 9)}, {t.fieldIndex("tr"), hours},
                {t.fieldIndex("unom"), std::string(voltages[i % 6])}});
    else
      t.append({{nom, 2.0}, {npp, double(i + 1)}, {names, name}, {sn, power}, {unom2, std::string(levels[i % 5])},
                {t.fieldIndex("tip"), std::string(i % 3 ? "БСК" : "СТК")}, {t.fieldIndex("t"), hours}});
  }
  if (runCalculation(session, def, false, standardFinish()) != CalcOutcome::Done || ui.reports.empty())
    throw std::runtime_error("the calculation of " + def.name + " made no report");
  session.cleanup();
  return ui.reports.back();
}

const ReportDocument& blockReport(int rows) {
  static std::map<int, ReportDocument> made;
  auto it = made.find(rows);
  if (it == made.end()) it = made.emplace(rows, calculatedReport(pbcBlock(), rows)).first;
  return it->second;
}

void BM_ReportPdf(benchmark::State& state, int rows) {
  const ReportDocument& doc = blockReport(rows);
  const fs::path file = benchRoot() / ("rep_bc_" + std::to_string(rows) + ".pdf");
  for (auto _ : state) report::writeReportFile(doc, file);
  state.counters["rows"] = rows;
  state.counters["kB"] = static_cast<double>(fs::file_size(file)) / 1024.0;
}

void writeSamples(const fs::path& out) {
  fs::create_directories(out);
  for (int rows : {200, 999}) {
    report::writeReportFile(blockReport(rows), out / ("rep_bc_" + std::to_string(rows) + ".pdf"));
    report::writeReportFile(blockReport(rows), out / ("rep_bc_" + std::to_string(rows) + ".html"));
    report::writeReportFile(calculatedReport(pshrBlock(), rows), out / ("rep_pshr_" + std::to_string(rows) + ".pdf"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const velt::bench::Options options = velt::bench::initialize(argc, argv, kDefaultRepetitions);
  if (!options.ok) return 1;
  if (const char* out = std::getenv("VELT_BENCH_PDF_DIR")) writeSamples(out);
  for (int rows : {200, 999})
    benchmark::RegisterBenchmark(("report_pdf/" + std::to_string(rows)).c_str(), BM_ReportPdf, rows)
        ->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
  velt::bench::runWithSummary(options, kIterations, {"report_pdf/200", "report_pdf/200"},
                              {"report_pdf/999", "report_pdf/999"}, "ratio 999 / 200 rows");
  benchmark::Shutdown();
  return 0;
}
