/*
 * Closes the month for one enterprise or for all of them. Each enterprise gets its own
 * EnterpriseRun, which computes the blocks, then block 4, then the summation, and prints a table
 * of the results. The steps pass the current enterprise and block through the session state, and
 * collect what was computed, what stopped and which archives were kept. A step that fails is
 * reported on stderr and the next one still runs; the exit status is made only at the end, from
 * the session's errors and the collected stops.
 */
#include "cli/month_end.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "cli/block_commands.h"
#include "framework/block.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "platform/report/report.h"
#include "platform/report/report_file.h"
#include "totals/summation.h"

namespace velt::cli {

const std::string_view kMonthEndUsage =
    "  month-end --enterprise N|--all [--workbook] [--archive] [--reports DIR]\n"
    "                        close the month: every block with rows computed, block 4's\n"
    "                        enterprise record when it has counters, then the summation;\n"
    "                        --workbook writes the sheets and sheet 11, --archive every block's\n"
    "                        archive (an archived period replaced only with --yes), --reports\n"
    "                        each report as a PDF in DIR; a table of the results on stdout\n";

std::optional<std::string> parseMonthEndArgs(const std::vector<std::string_view>& rest, MonthEndArgs& out) {
  // Starts from the defaults, so nothing from an earlier call is left to upset the check at the
  // end.
  out = MonthEndArgs{};
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    if (a == "--enterprise") {
      if (auto why = takeEnterprise(rest, i, out.enterprise)) return why;
    } else if (a == "--all") {
      out.all = true;
    } else if (a == "--workbook") {
      out.workbook = true;
    } else if (a == "--archive") {
      out.archive = true;
    } else if (a == "--reports") {
      if (i + 1 >= rest.size()) return "--reports needs a folder";
      out.reports = std::filesystem::path(std::string(rest[++i]));
    } else if (a.starts_with("--")) {
      return "unknown option " + std::string(a) + " for month-end";
    } else {
      return "month-end takes only options, not '" + std::string(a) + "'";
    }
  }
  // Equal sides mean both were given or neither was: --all with --enterprise 2 compares true with
  // true, and no choice at all compares false with false. It relies on 0 never being an accepted
  // enterprise number.
  if (out.all == (out.enterprise != 0)) return "month-end needs either --enterprise N or --all";
  return std::nullopt;
}

namespace {

// The order the month is closed in by hand: block 9 last, as it reads what block 8 stored.
constexpr int kBlockOrder[] = {2, 3, 5, 6, 7, 8, 10, 11, 12, 14, 9};

// The listed blocks come first and a number without a definition is skipped. Definitions that the
// list does not name are added at the end, so a new block is computed without touching the list,
// but after block 9. If block 9 is to read its results, it must be put in the list.
std::vector<const BlockDefinition*> blocksInOrder() {
  std::vector<const BlockDefinition*> out;
  for (int n : kBlockOrder)
    if (const BlockDefinition* d = findBlock(n)) out.push_back(d);
  for (const BlockDefinition* d : blockDefinitions())
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  return out;
}

std::string periodText(Session& s) {
  const CurrentPeriod p = currentPeriod(s);
  return periodName(p.tper, p.y);
}

std::string levelCaption(Level l) {
  switch (l) {
    case L04: return "0,4 кВ";
    case L6: return "6-20 кВ";
    case L35: return "35 кВ";
    case L110: return "110 кВ";
    case L220: return "220-330 кВ";
    case L500: return "500-750 кВ";
  }
  return {};
}

std::string figures(const TotalBounds& b) {
  char buf[96];
  // Lower bound, loss and upper bound, in the order of the table's heading. Three columns of 16
  // and two blanks make 50 characters; snprintf would cut a longer text at the buffer's end.
  std::snprintf(buf, sizeof buf, "%16.3f %16.3f %16.3f", b.mn, b.sr, b.mx);
  return buf;
}

// The text followed by blanks up to `width` characters (not bytes: the captions are Cyrillic).
std::string padded(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "Итого" has 10
  // bytes but 5 characters, so at width 8 it gets 3 blanks. A text longer than the width is
  // returned whole.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return text + std::string(chars < width ? width - chars : 0, ' ');
}

struct Stop {
  std::string block;
  std::string where;  // "строка 3"; empty for the summation
  std::string message;
};

// One enterprise's month end; the outcome's parts the exit status is made of.
class EnterpriseRun {
 public:
  EnterpriseRun(Session& s, ConsoleUi& ui, const MonthEndArgs& a) : s_(s), ui_(ui), a_(a) {}

  void run(int enterprise) {
    // Set first, because the name, the rows and the records that follow are all taken through the
    // session state.
    s_.state().k_pes = enterprise;
    name_ = enterpriseName(s_);
    period_ = periodText(s_);
    for (const BlockDefinition* def : blocksInOrder()) block(*def);
    auxiliaries();
    summation();
    table();
  }
  // An archive left as it was counts as a stop even when every figure was computed. Run-time
  // errors are not included; the session keeps those and runMonthEnd asks for them.
  bool stopped() const { return !stops_.empty() || kept_; }

 private:
  void progress(const std::string& what, const std::string& how) {
    std::cerr << "velt-cli: " << name_ << ", " << what << ": " << how << '\n';
  }

  // The reports previewed since `from`, each written as a PDF named after what it is.
  void writeReports(std::size_t from) {
    if (!a_.reports) return;
    // The list grows over the whole run, through all enterprises. Each step notes its size before
    // calculating, and only the reports from that place on are written.
    for (std::size_t i = from; i < ui_.reports().size(); ++i) {
      const ReportDocument& doc = ui_.reports()[i];
      std::string file = report::reportFileName(doc.title, name_, period_);
      // Two reports of one title in one period: the second gets its report's name added.
      if (!written_.insert(file).second) {
        // The last four characters are taken to be the extension, and the addition goes before
        // them: "A.pdf" with the report name "r2" becomes "A (r2).pdf".
        file.insert(file.size() - 4, " (" + doc.name + ")");
        written_.insert(file);
      }
      // Each file has a guard of its own, so one that cannot be written does not keep the others
      // from being tried.
      s_.errors().guard("report " + file, [&] { report::writeReportFile(doc, *a_.reports / file); });
    }
  }

  // The remaining outcome, NotComputed, prints nothing and changes nothing.
  void archived(const std::string& what, ArchiveOutcome outcome) {
    if (outcome == ArchiveOutcome::Written) progress(what, "архив записан");
    if (outcome == ArchiveOutcome::Cancelled) {
      kept_ = true;
      progress(what, "архив за период сохранен прежним (замена только с --yes)");
    }
  }

  void block(const BlockDefinition& def) {
    const std::string what = "блок " + std::to_string(def.number) + " (" + def.name + ")";
    // Says which block is current before its rows are asked for; auxiliaries() and summation() set
    // their own numbers in the same way.
    s_.state().NOM_Z = def.number;
    bool hasRows = false;
    if (!s_.errors().guard("W_NPP " + def.name, [&] {
          hasRows = !blockRows(s_, def).empty();
          if (hasRows) activateBlock(s_, def);
        })) {
      progress(what, "ошибка");
      return;
    }
    if (!hasRows) {
      progress(what, "строк нет, пропущен");
      return;
    }
    const std::size_t firstReport = ui_.reports().size();
    // Cleared so that a record left by an earlier block is not reported as the row where this one
    // stopped.
    s_.state().stopped_record.reset();
    CalcOutcome outcome = CalcOutcome::NoRows;
    if (!s_.errors().guard("calc " + def.name,
                           [&] { outcome = runCalculation(s_, def, a_.workbook, standardFinish()); })) {
      progress(what, "ошибка");
      return;
    }
    if (outcome == CalcOutcome::Stopped) {
      std::string row = "?";
      if (const auto& rec = s_.state().stopped_record) {
        const auto rows = blockRows(s_, def);
        // The stop is kept as a record, while the user counts rows, so its place among the block's
        // rows is looked up and counted from 1. Record 57 among the rows 40, 57, 61 gives row 2.
        // The question mark stays when there is no record or it is not among the rows.
        const auto at = std::find(rows.begin(), rows.end(), *rec);
        if (at != rows.end()) row = std::to_string(at - rows.begin() + 1);
      }
      // The message is copied now, as the next one shown replaces it. The block is not added to
      // computed_, so it gets neither reports nor an archive nor a line of figures.
      stops_.push_back({std::to_string(def.number), "строка " + row, ui_.lastMessage()});
      progress(what, "расчет остановлен в строке " + row);
      return;
    }
    computed_.push_back(&def);
    progress(what, "расчет выполнен");
    writeReports(firstReport);
    if (a_.archive) {
      // The archive comes after the block was noted as computed, so a failed or kept archive does
      // not take its figures out of the table.
      ArchiveOutcome ao = ArchiveOutcome::NotComputed;
      if (s_.errors().guard("archive " + def.archiveTable, [&] { ao = writeArchive(s_, def); }))
        archived(what, ao);
    }
  }

  // Block 4: the enterprise record, computed when any of its counters holds a value.
  void auxiliaries() {
    const std::string what = "блок 4 (sne)";
    s_.state().NOM_Z = kAuxiliariesBlock;
    // Stays false if the enterprise has no record, and the block is then skipped like one without
    // rows.
    bool counters = false;
    if (!s_.errors().guard("sne", [&] {
          prov_sne(s_);
          loadSubstations(s_);
          s_.state().k_res = kEnterpriseRecord;
          const auto rec = sneRecord(s_, kEnterpriseRecord);
          // Leaves only the lambda; the guard still counts as passed.
          if (!rec) return;
          const store::Table& sne = s_.db().table("sne");
          // The counters are the input screen's boxes; the norms below them do not count.
          for (const SneLine& line : sneLines())
            for (const SneBox& b : line.boxes)
              if (b.editable && !b.field.empty() && sne.hasField(b.field) && sne.number(*rec, b.field) != 0)
                counters = true;
        })) {
      progress(what, "ошибка");
      return;
    }
    if (!counters) {
      progress(what, "счетчиков нет, пропущен");
      return;
    }
    const std::size_t firstReport = ui_.reports().size();
    // Starts as the refusal, so only a calculation that returned can change it.
    SneCalcOutcome outcome = SneCalcOutcome::Refused;
    if (!s_.errors().guard("calc 4", [&] { outcome = calculateSne(s_, kEnterpriseRecord); })) {
      progress(what, "ошибка");
      return;
    }
    if (outcome == SneCalcOutcome::Refused) {
      stops_.push_back({"4", "запись предприятия", ui_.lastMessage()});
      progress(what, "расчет не произведен");
      return;
    }
    sneComputed_ = true;
    progress(what, "расчет выполнен");
    writeReports(firstReport);
    if (a_.archive) {
      ArchiveOutcome ao = ArchiveOutcome::NotComputed;
      if (s_.errors().guard("archive 4", [&] { ao = writeSneArchive(s_, kEnterpriseRecord); }))
        archived(what, ao);
    }
  }

  void summation() {
    const std::string what = "суммирование";
    s_.state().NOM_Z = kSummationBlock;
    // An enterprise with nothing of the month has nothing to sum: said, and not a stop.
    if (computed_.empty() && !sneComputed_ && stops_.empty()) {
      // A block that ended in a run-time error leaves no stop, so with nothing else computed the
      // run comes here too; the exit status is still 3 through the session's errors.
      progress(what, "ни один блок не рассчитан, пропущено");
      return;
    }
    // Also reached when blocks only stopped and none was computed. The summation is asked all the
    // same, and its refusal is listed along with theirs.
    const std::size_t firstReport = ui_.reports().size();
    SumOutcome outcome = SumOutcome::NotComputed;
    if (!s_.errors().guard("суммирование", [&] { outcome = runSummation(s_, a_.workbook); })) {
      progress(what, "ошибка");
      return;
    }
    if (outcome == SumOutcome::NotComputed) {
      // The empty place is what tells table() to word this as the summation and not as a block.
      stops_.push_back({"13", "", ui_.lastMessage()});
      progress(what, "не выполнено");
      return;
    }
    progress(what, "выполнено");
    writeReports(firstReport);
  }

  void table() {
    std::optional<SummationFigures> f;
    // If the figures cannot be read, f stays empty: the heading and the stops are still printed,
    // without any lines of figures.
    s_.errors().guard("суммирование", [&] { f = sumFigures(s_); });
    std::cout << name_ << " (предприятие " << s_.state().k_pes << "), " << period_ << '\n';
    std::cout << "Блок  Таблица    Нижняя граница           Потери  Верхняя граница\n";
    // The number is set to the right in four columns; the empty number of the total line becomes
    // four blanks.
    const auto line = [](const std::string& number, const std::string& name, const TotalBounds& b) {
      std::cout << std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') << number << "  "
                << padded(name, 8) << figures(b) << '\n';
    };
    if (f) {
      for (const BlockDefinition* def : computed_) {
        // The figures come from what the summation reads, not from the calculation itself. A
        // computed block that is missing there gets no line.
        const auto it = std::find_if(f->blocks.begin(), f->blocks.end(),
                                     [&](const SummedBlock& b) { return b.number == def->number; });
        if (it != f->blocks.end()) line(std::to_string(def->number), def->name, it->total);
      }
      if (sneComputed_) line("4", "sne", f->sne);
      // The total and the levels are printed only when the period itself was summed; the lines of
      // the single blocks above do not depend on it.
      if (f->periodComputed) {
        line("", "Итого", f->sum);
        std::cout << "По уровням напряжения:\n";
        // Uses the level as an index, so the enumerators from L04 to L500 must stay consecutive
        // and match the order of the levels array.
        for (int l = L04; l <= L500; ++l) {
          const TotalBounds& b = f->levels[static_cast<std::size_t>(l)];
          // A level is left out only when all three figures are zero; one with a zero loss but a
          // bound other than zero is printed.
          if (b.mn == 0 && b.sr == 0 && b.mx == 0) continue;
          std::cout << "  " << padded(levelCaption(static_cast<Level>(l)), 12) << figures(b) << '\n';
        }
      }
    }
    for (const Stop& st : stops_) {
      if (st.where.empty())
        std::cout << "Не выполнено: суммирование: " << st.message << '\n';
      else
        std::cout << "Остановлен: блок " << st.block << ", " << st.where << ": " << st.message << '\n';
    }
    // The blank line parts this enterprise's table from the next one.
    std::cout << '\n';
  }

  Session& s_;
  ConsoleUi& ui_;
  const MonthEndArgs& a_;
  std::string name_;
  std::string period_;
  std::vector<const BlockDefinition*> computed_;
  bool sneComputed_ = false;
  std::vector<Stop> stops_;
  bool kept_ = false;
  // File names already used for this enterprise, including those that had a report's name added.
  std::set<std::string> written_;
};

}  // namespace

int runMonthEnd(Session& s, ConsoleUi& ui, const MonthEndArgs& a) {
  const StartResult r = s.startup();
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  if (a.reports) {
    // With an error code, a folder that already exists is no error. It is made before the first
    // calculation, so a bad path ends the run with nothing computed.
    std::error_code ec;
    std::filesystem::create_directories(*a.reports, ec);
    if (ec) {
      std::cerr << "velt-cli: папка " << a.reports->string() << " не создана: " << ec.message() << '\n';
      return kExitError;
    }
  }
  std::vector<int> enterprises;
  if (!s.errors().guard("main", [&] {
        const store::Table& main = s.db().table("main");
        // With --all the numbers run from 1 to kol_pes; otherwise both ends are the one enterprise
        // and the loop runs once. Numbers without a record in main are passed over.
        for (int n = a.all ? 1 : a.enterprise; n <= (a.all ? s.state().kol_pes : a.enterprise); ++n)
          if (mainRecord(main, n)) enterprises.push_back(n);
        // A single enterprise that is missing is an error, while --all merely skips the gaps.
        // Thrown inside the guard, so that it is reported like any other error and the run ends
        // with 3.
        if (!a.all && enterprises.empty())
          throw store::StoreError("Таблица main не содержит предприятия " + std::to_string(a.enterprise));
      }))
    return kExitError;
  // Set before the first block, because the procedures ask whether reports are shown; without
  // --reports nothing is kept.
  ui.keepReports(a.reports.has_value());
  bool stopped = false;
  for (int n : enterprises) {
    EnterpriseRun run(s, ui, a);
    run.run(n);
    // The run is a statement of its own, so the short circuit here can skip only the question,
    // never an enterprise.
    stopped = stopped || run.stopped();
  }
  // Errors outrank stops: a run with both ends with 3.
  if (s.errors().failed()) return kExitError;
  return stopped ? kExitStopped : 0;
}

}  // namespace velt::cli
