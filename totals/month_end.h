// The month-end run: for each enterprise asked, every block that has rows (in the order the
// month is closed by hand, block 9 last), block 4's enterprise record when it holds counters,
// then the summation; on request the workbook sheets and the archives. The console's month-end
// command and the desktop's month board are fronts over this one function; it talks to the user
// only through the session's Ui and the hooks below.
//
// A run is one action: one store::Transaction named monthEndActionName() holds every step of
// every enterprise (the calculations, block 4, the summation, the archives and arx_sum, the
// workbooks), so that after a kill the folder and every workbook are wholly before or wholly
// after the run, and the next start-up names the run ("закрытие месяца, май 2015").
//
// How a step ends:
//   - computed, skipped (no rows, no counters, nothing to sum), archived, or the archive of the
//     period kept (the replace question answered Cancel): the run goes on;
//   - stopped at a row (a row check refused it; its message was shown): the rows before it keep
//     their new values, the block writes no sheet, and the run goes on; the outcome is Stopped;
//   - failed (a table, the journal, a workbook or a report could not be written, or any other
//     run-time error; the error handler has shown it): the run ends there and is undone whole,
//     the outcome is Failed and names the step and the cause; no later step runs and nothing
//     after it claims success;
//   - cancelled (hooks.cancelled() said so, asked before each step): the run ends and is undone
//     whole, as if it had not been started.
//
// Usage:
//
//   MonthEndOptions o;
//   o.enterprises = {1, 2, 3};
//   o.workbook = o.archive = true;
//   MonthEndHooks h;
//   h.progress = [&](const MonthEndStep& s) { show(s); };
//   h.cancelled = [&] { return stopPressed; };
//   const MonthEndOutcome r = runMonthEnd(session, o, h);
//   if (r.status == MonthEndStatus::Failed) tell(r.failure->what, r.failure->message);
//   else for (const MonthEndResult& e : r.enterprises) printTable(e);
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/bounds.h"

namespace velt {

class Session;

// "закрытие месяца, май 2015": the action as the start-up names it should the run be cut.
std::string monthEndActionName(int tper, int y);

struct MonthEndOptions {
  std::vector<int> enterprises;  // numbers of main, in the order they are run
  bool workbook = false;         // every computed block writes its sheet, the summation sheet 11
  bool archive = false;          // every computed block and block 4 write their archive
};

enum class StepOutcome {
  Computed,     // a block computed every row; the summation summed
  Stopped,      // a block stopped at `row` with `message`; block 4 refused; the summation found
                // no result of the period (`message`)
  Skipped,      // nothing to do: no rows, no counters, nothing computed to sum
  Archived,     // the archive of the period written
  ArchiveKept,  // an archive of the period exists and the replace question was answered Cancel
  Failed,       // a run-time error (`message` the cause as the system gave it): the run ends
  Cancelled,    // the run was cancelled before this step: it ends
};

// One step of the run, as the progress hook hears of it.
struct MonthEndStep {
  int enterprise = 0;
  std::string enterpriseName;  // main.nob
  int block = 0;               // 2..14 a block, 4 block 4's enterprise record, 13 the summation
  std::string table;           // the block's input table (pbc, ...), "sne"; empty for the summation
  StepOutcome outcome = StepOutcome::Computed;
  int row = 0;                 // Stopped: the row's position among the enterprise's rows (1-based)
  std::string message;         // Stopped: the message shown; Failed: the cause
  std::string what;            // the part of the step: "расчет", "архив", "лист 3", "суммирование", ...
};

// One line of the results table: a block computed in this run with the figures the summation
// counts for it (block 4: sne with its central value).
struct MonthEndLine {
  int block = 0;
  std::string table;
  TotalBounds total;
};

// One enterprise's results once every step ran.
struct MonthEndResult {
  int enterprise = 0;
  std::string enterpriseName;
  std::string period;  // "май 2015"
  std::vector<MonthEndLine> blocks;  // in the order they were run
  bool summed = false;  // the summation found the period's results: sum and levels hold
  TotalBounds sum;
  std::array<TotalBounds, kLevelSlots> levels{};  // by Level
  std::vector<MonthEndStep> stops;  // the steps that ended Stopped, in order
  bool archiveKept = false;         // some archive of the period was kept (Cancel)
};

enum class MonthEndStatus {
  Done,       // every step computed, skipped or archived
  Stopped,    // done, but some step stopped or kept its archive (the console exits 1)
  Failed,     // undone: `failure` says which step failed and why (the console exits 3)
  Cancelled,  // undone at the user's wish
};

struct MonthEndOutcome {
  MonthEndStatus status = MonthEndStatus::Done;
  std::vector<MonthEndResult> enterprises;  // empty unless Done or Stopped
  std::optional<MonthEndStep> failure;      // Failed: the step and its cause
};

struct MonthEndHooks {
  // Called after each step (and for the failure or the cancellation that ends the run). It
  // runs inside the action: the console writes the step's reports here. An exception it throws
  // fails the run at that step, like a failure of the step itself.
  std::function<void(const MonthEndStep&)> progress;
  // Asked before each step; true ends the run and undoes it.
  std::function<bool()> cancelled;
};

// Runs the month end on the started session for the period of rasper. The enterprises must
// have records in main; the selected enterprise (k_pes) is left at the last one run.
MonthEndOutcome runMonthEnd(Session& session, const MonthEndOptions& options, const MonthEndHooks& hooks = {});

}  // namespace velt
