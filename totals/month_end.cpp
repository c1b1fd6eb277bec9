#include "totals/month_end.h"

#include <algorithm>
#include <exception>

#include "app/common.h"
#include "app/error_handler.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "framework/block.h"
#include "framework/archive_run.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "store/database.h"
#include "store/journal.h"
#include "totals/summation.h"

namespace velt {

std::string monthEndActionName(int tper, int y) { return "закрытие месяца, " + periodName(tper, y); }

namespace {

// The order the month is closed in by hand: block 9 last, as it reads what block 8 stored.
constexpr int kBlockOrder[] = {2, 3, 5, 6, 7, 8, 10, 11, 12, 14, 9};

std::vector<const BlockDefinition*> blocksInOrder() {
  std::vector<const BlockDefinition*> out;
  for (int n : kBlockOrder)
    if (const BlockDefinition* d = findBlock(n)) out.push_back(d);
  for (const BlockDefinition* d : blockDefinitions())
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  return out;
}

// Thrown inside the run once a step failed or the run was cancelled: the transaction around
// the run then undoes it.
struct RunEnded {};

class Run {
 public:
  Run(Session& s, const MonthEndOptions& o, const MonthEndHooks& h) : s_(s), o_(o), h_(h) {}

  void enterprise(int nom) {
    s_.state().k_pes = nom;
    result_ = MonthEndResult{};
    result_.enterprise = nom;
    result_.enterpriseName = enterpriseName(s_);
    const CurrentPeriod p = currentPeriod(s_);
    result_.period = periodName(p.tper, p.y);
    computedAny_ = false;
    for (const BlockDefinition* def : blocksInOrder()) block(*def);
    auxiliaries();
    summation();
    figures();
    results_.push_back(std::move(result_));
  }

  // The archives the run wrote with marked records in them, each packed once for all the
  // enterprises.
  void packArchives() {
    MonthEndStep st = base(kSummationBlock, "");
    attempt(st, "упаковка архивов", [&] { archives_.finish(s_); });
  }

  // Once the run is committed: the memories of the archives it read and wrote.
  void rememberArchives() { archives_.remember(s_); }

  // The transaction's own flush at the end of the run.
  template <class F>
  void finally(F&& fn) {
    MonthEndStep st = base(kSummationBlock, "");
    attempt(st, "запись таблиц", fn);
  }

  std::vector<MonthEndResult>& results() { return results_; }
  const std::optional<MonthEndStep>& failure() const { return failure_; }
  bool cancelled() const { return cancelled_; }

 private:
  MonthEndStep base(int block, const std::string& table) const {
    MonthEndStep st;
    st.enterprise = result_.enterprise;
    st.enterpriseName = result_.enterpriseName;
    st.block = block;
    st.table = table;
    return st;
  }

  // Before a step: the user may have asked to stop.
  void checkCancelled(const MonthEndStep& at) {
    if (!h_.cancelled || !h_.cancelled()) return;
    MonthEndStep st = at;
    st.outcome = StepOutcome::Cancelled;
    cancelled_ = true;
    tellProgress(st);
    throw RunEnded{};
  }

  // Runs one part of a step. Any error, thrown or caught and shown by a guard inside the part,
  // ends the run: the part's writes and everything before it are undone by the run's
  // transaction, so what the part would have been reported as never is.
  template <class F>
  void attempt(const MonthEndStep& at, const std::string& what, F&& fn) {
    const int before = s_.errors().failures();
    std::string cause;
    try {
      std::forward<F>(fn)();
    } catch (const RunEnded&) {
      throw;
    } catch (const Refusal& e) {
      // A refusal stops an action before it changes anything; inside the run it still means
      // the step did not happen.
      s_.ui().tell(e.what(), kProgramTitle, Icon::Information);
      cause = e.what();
    } catch (const std::exception& e) {
      s_.errors().handle(e, stepText(at, what));
    } catch (...) {
      s_.errors().wizerrorhandler("Неизвестная ошибка", stepText(at, what));
    }
    if (cause.empty() && s_.errors().failures() == before && !s_.errors().endRequested()) return;
    MonthEndStep st = at;
    st.outcome = StepOutcome::Failed;
    st.what = cause.empty() ? failedPart(what, s_.errors().lastStep()) : what;
    st.message = cause.empty() ? s_.errors().lastMessage() : cause;
    failure_ = st;
    if (h_.progress) {
      try {
        h_.progress(st);
      } catch (...) {
      }
    }
    throw RunEnded{};
  }

  // The part that failed: a sheet or a report shown failing by a guard inside the step is
  // named as such, not as the calculation it follows.
  static std::string failedPart(const std::string& what, const std::string& step) {
    constexpr std::string_view sheet = "Velt-sostav: ";
    constexpr std::string_view report = "REPORT FORM ";
    if (step.starts_with(sheet)) return step.substr(sheet.size());
    if (step.starts_with(report)) {
      std::string name = step.substr(report.size());
      if (const auto blank = name.find(' '); blank != std::string::npos) name.resize(blank);
      return "отчет " + name;
    }
    return what;
  }

  static std::string stepText(const MonthEndStep& at, const std::string& what) {
    std::string t = "month-end: ПЭС " + std::to_string(at.enterprise);
    if (!at.table.empty()) t += ", " + at.table;
    return t + ": " + what;
  }

  // Tells a step's outcome; the front end's own work for the step (its reports) is part of it.
  void tellProgress(const MonthEndStep& st) {
    if (!h_.progress) return;
    if (st.outcome == StepOutcome::Cancelled) {
      h_.progress(st);
      return;
    }
    attempt(st, st.what.empty() ? "отчеты" : st.what, [&] { h_.progress(st); });
  }

  void block(const BlockDefinition& def) {
    MonthEndStep st = base(def.number, def.name);
    checkCancelled(st);
    s_.state().NOM_Z = def.number;
    bool hasRows = false;
    attempt(st, "W_NPP", [&] {
      hasRows = !blockRows(s_, def).empty();
      if (hasRows) activateBlock(s_, def);
    });
    if (!hasRows) {
      st.outcome = StepOutcome::Skipped;
      tellProgress(st);
      return;
    }
    s_.state().stopped_record.reset();
    CalcOutcome outcome = CalcOutcome::NoRows;
    attempt(st, "расчет", [&] { outcome = runCalculation(s_, def, o_.workbook, standardFinish()); });
    if (outcome == CalcOutcome::NoRows) {
      st.outcome = StepOutcome::Skipped;
      tellProgress(st);
      return;
    }
    if (outcome == CalcOutcome::Stopped) {
      st.outcome = StepOutcome::Stopped;
      st.what = "расчет";
      st.message = s_.state().stopped_message;
      if (const auto& rec = s_.state().stopped_record) {
        const auto rows = blockRows(s_, def);
        const auto it = std::find(rows.begin(), rows.end(), *rec);
        if (it != rows.end()) st.row = static_cast<int>(it - rows.begin()) + 1;
      }
      result_.stops.push_back(st);
      tellProgress(st);
      return;
    }
    computed_.push_back(&def);
    computedAny_ = true;
    st.outcome = StepOutcome::Computed;
    st.what = "расчет";
    tellProgress(st);
    if (o_.archive) archive(st, [&] { return writeArchive(s_, def, &archives_); });
  }

  template <class F>
  void archive(MonthEndStep st, F&& write) {
    ArchiveOutcome ao = ArchiveOutcome::NotComputed;
    attempt(st, "архив", [&] { ao = write(); });
    st.what = "архив";
    if (ao == ArchiveOutcome::Written) {
      st.outcome = StepOutcome::Archived;
      tellProgress(st);
    } else if (ao == ArchiveOutcome::Cancelled) {
      st.outcome = StepOutcome::ArchiveKept;
      result_.archiveKept = true;
      tellProgress(st);
    }
  }

  // Block 4: the enterprise record, computed when any of its counters holds a value.
  void auxiliaries() {
    MonthEndStep st = base(kAuxiliariesBlock, "sne");
    checkCancelled(st);
    s_.state().NOM_Z = kAuxiliariesBlock;
    bool counters = false;
    attempt(st, "sne", [&] {
      prov_sne(s_);
      loadSubstations(s_);
      s_.state().k_res = kEnterpriseRecord;
      const auto rec = sneRecord(s_, kEnterpriseRecord);
      if (!rec) return;
      const store::Table& sne = s_.db().table("sne");
      // The counters are the input screen's boxes; the norms below them do not count.
      for (const SneLine& line : sneLines())
        for (const SneBox& b : line.boxes)
          if (b.editable && !b.field.empty() && sne.hasField(b.field) && sne.number(*rec, b.field) != 0)
            counters = true;
    });
    if (!counters) {
      st.outcome = StepOutcome::Skipped;
      tellProgress(st);
      return;
    }
    SneCalcOutcome outcome = SneCalcOutcome::Refused;
    attempt(st, "расчет", [&] { outcome = calculateSne(s_, kEnterpriseRecord); });
    st.what = "расчет";
    if (outcome == SneCalcOutcome::Refused) {
      st.outcome = StepOutcome::Stopped;
      st.message = s_.state().stopped_message;
      result_.stops.push_back(st);
      tellProgress(st);
      return;
    }
    sneComputed_ = true;
    computedAny_ = true;
    st.outcome = StepOutcome::Computed;
    tellProgress(st);
    if (o_.archive) archive(st, [&] { return writeSneArchive(s_, kEnterpriseRecord); });
  }

  void summation() {
    MonthEndStep st = base(kSummationBlock, "");
    st.what = "суммирование";
    checkCancelled(st);
    s_.state().NOM_Z = kSummationBlock;
    // An enterprise with nothing of the month has nothing to sum: said, and not a stop.
    if (!computedAny_ && result_.stops.empty()) {
      st.outcome = StepOutcome::Skipped;
      tellProgress(st);
      return;
    }
    SumOutcome outcome = SumOutcome::NotComputed;
    attempt(st, "суммирование", [&] { outcome = runSummation(s_, o_.workbook); });
    if (outcome == SumOutcome::NotComputed) {
      st.outcome = StepOutcome::Stopped;
      st.message = std::string(kSummationNotComputed);
      result_.stops.push_back(st);
      tellProgress(st);
      return;
    }
    st.outcome = StepOutcome::Computed;
    tellProgress(st);
  }

  // The figures of the results table, as the summation counts them after the run.
  void figures() {
    std::optional<SummationFigures> f;
    attempt(base(kSummationBlock, ""), "суммирование", [&] { f = sumFigures(s_); });
    for (const BlockDefinition* def : computed_) {
      const auto it = std::find_if(f->blocks.begin(), f->blocks.end(),
                                   [&](const SummedBlock& b) { return b.number == def->number; });
      if (it != f->blocks.end()) result_.blocks.push_back({def->number, def->name, it->total});
    }
    if (sneComputed_) result_.blocks.push_back({kAuxiliariesBlock, "sne", f->sne});
    result_.summed = f->periodComputed;
    if (f->periodComputed) {
      result_.sum = f->sum;
      result_.levels = f->levels;
    }
    computed_.clear();
    sneComputed_ = false;
  }

  Session& s_;
  const MonthEndOptions& o_;
  const MonthEndHooks& h_;
  MonthEndResult result_;
  std::vector<MonthEndResult> results_;
  std::vector<const BlockDefinition*> computed_;
  bool sneComputed_ = false;
  bool computedAny_ = false;
  bool cancelled_ = false;
  std::optional<MonthEndStep> failure_;
  ArchiveRun archives_;  // each archive and arx_sum read once for the whole run
};

}  // namespace

MonthEndOutcome runMonthEnd(Session& session, const MonthEndOptions& options, const MonthEndHooks& hooks) {
  MonthEndOutcome out;
  Run run(session, options, hooks);
  const CurrentPeriod p = currentPeriod(session);
  try {
    store::Transaction tx(session.db(), monthEndActionName(p.tper, p.y));
    for (int n : options.enterprises) run.enterprise(n);
    run.packArchives();
    run.finally([&] { tx.commit(); });
    run.rememberArchives();
  } catch (const RunEnded&) {
    out.status = run.cancelled() ? MonthEndStatus::Cancelled : MonthEndStatus::Failed;
    out.failure = run.failure();
    return out;
  }
  out.enterprises = std::move(run.results());
  out.status = MonthEndStatus::Done;
  for (const MonthEndResult& r : out.enterprises)
    if (!r.stops.empty() || r.archiveKept) out.status = MonthEndStatus::Stopped;
  return out;
}

}  // namespace velt
