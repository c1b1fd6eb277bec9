/*
 * Closes the month from the console: it checks the options, starts the session, lists the
 * enterprises and hands them to the overload of runMonthEnd that takes options and hooks. While
 * that runs, the progress hook holds back what it hears: step lines go into a list, reports into
 * files with passing names. If the run failed or was cancelled, both are dropped and the failure
 * is told. Otherwise the reports get their own names, the step lines go to stderr and a table per
 * enterprise to stdout, and the exit code is chosen last.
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
#include "totals/month_end.h"
#include "totals/summation.h"
#include "store/utf8_path.h"

namespace velt::cli {

const std::string_view kMonthEndUsage =
    "  month-end --enterprise N|--all [--workbook] [--archive] [--reports DIR]\n"
    "                        close the month: every block with rows computed, block 4's\n"
    "                        enterprise record when it has counters, then the summation;\n"
    "                        --workbook writes the sheets and sheet 11, --archive every block's\n"
    "                        archive (an archived period replaced only with --yes), --reports\n"
    "                        each report as a PDF in DIR; a table of the results on stdout;\n"
    "                        one action: a step that fails undoes the whole run (exit 3)\n";

// Options may come in any order. `out` is reset first, so nothing of an earlier call stays in it.
// Returns the reason for a refusal, or nothing when the arguments are accepted.
std::optional<std::string> parseMonthEndArgs(const std::vector<std::string_view>& rest, MonthEndArgs& out) {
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
      out.reports = pathFromUtf8(rest[++i]);
    } else if (a.starts_with("--")) {
      return "unknown option " + std::string(a) + " for month-end";
    } else {
      return "month-end takes only options, not '" + std::string(a) + "'";
    }
  }
  // The two sides are equal when neither option was given (false, false) or both were (true,
  // true), so one test refuses both cases. It relies on 0 meaning that no enterprise was named.
  if (out.all == (out.enterprise != 0)) return "month-end needs either --enterprise N or --all";
  return std::nullopt;
}

namespace {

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

// Three columns of 16 characters with a blank between them, 50 in all unless a number is wider;
// snprintf cuts at the end of the buffer rather than writing past it.
std::string figures(const TotalBounds& b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%16.3f %16.3f %16.3f", b.mn, b.sr, b.mx);
  return buf;
}

// The text followed by blanks up to `width` characters (not bytes: the captions are Cyrillic).
std::string padded(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  // A UTF-8 byte of the form 10xxxxxx continues a character and is not counted. "Итого" is 10
  // bytes but 5 characters, so for a width of 8 it gets 3 blanks; a text already that wide is
  // returned uncut.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return text + std::string(chars < width ? width - chars : 0, ' ');
}

// "блок 2 (pbc)", "блок 4 (sne)", "суммирование".
std::string stepName(const MonthEndStep& st) {
  if (st.block == kSummationBlock) return "суммирование";
  return "блок " + std::to_string(st.block) + " (" + st.table + ")";
}

// How a step that did not fail is told on the console.
std::string stepText(const MonthEndStep& st) {
  const bool sum = st.block == kSummationBlock;
  const bool sne = st.block == kAuxiliariesBlock;
  switch (st.outcome) {
    case StepOutcome::Computed: return sum ? "выполнено" : "расчет выполнен";
    case StepOutcome::Skipped:
      return sum ? "ни один блок не рассчитан, пропущено" : sne ? "счетчиков нет, пропущен" : "строк нет, пропущен";
    case StepOutcome::Stopped:
      if (sum) return "не выполнено";
      if (sne) return "расчет не произведен";
      // A row of 0 or less is taken as not known and shown as "?".
      return "расчет остановлен в строке " + (st.row > 0 ? std::to_string(st.row) : std::string("?"));
    case StepOutcome::Archived: return "архив записан";
    case StepOutcome::ArchiveKept: return "архив за период сохранен прежним (замена только с --yes)";
    case StepOutcome::Failed: return "ошибка";
    case StepOutcome::Cancelled: return "отменено";
  }
  return {};
}

// The reports of the run as PDF files in the folder asked for. Each is written under a
// passing name while the run goes on and takes its own name only once the run has taken
// effect, so that an undone run leaves no report of figures that are not in the tables.
class ReportFiles {
 public:
  // Keeps references to both arguments, so the ConsoleUi and the optional folder must outlive this
  // object.
  ReportFiles(ConsoleUi& ui, const std::optional<std::filesystem::path>& dir) : ui_(ui), dir_(dir) {}
  // Covers a return or an exception before keep(); after keep() the list is empty and nothing is
  // removed.
  ~ReportFiles() { discard(); }

  // The reports previewed since the last call, written as the step's.
  void write(const MonthEndStep& st, const std::string& period) {
    if (!dir_) return;
    // next_ marks the first report not yet written. ConsoleUi only appends to its list, so the
    // index stays right from one call to the next.
    for (; next_ < ui_.reports().size(); ++next_) {
      const ReportDocument& doc = ui_.reports()[next_];
      std::string file = report::reportFileName(doc.title, st.enterpriseName, period);
      // Two reports of one title in one period: the second gets its report's name added.
      if (!names_.insert(file).second) {
        // The 4 is the length of an extension such as `.pdf`: `A.pdf` with the report name `b`
        // becomes `A (b).pdf`.
        file.insert(file.size() - 4, " (" + doc.name + ")");
        names_.insert(file);
      }
      const std::filesystem::path target = *dir_ / pathFromUtf8(file);
      // `A.pdf` is first written as `.A.pdf.part.pdf`: in the same folder, so that the later
      // rename stays within one directory, and with the same extension at the end.
      const std::filesystem::path passing = *dir_ / pathFromUtf8("." + file + ".part" + file.substr(file.size() - 4));
      // Noted before the write, so that discard() also removes a file left half done when
      // writeReportFile throws.
      written_.emplace_back(passing, target);
      report::writeReportFile(doc, passing);
    }
  }

  // The run took effect: every report takes its name. Returns the failures' messages.
  std::vector<std::string> keep() {
    std::vector<std::string> failed;
    for (const auto& [passing, target] : written_) {
      std::error_code ec;
      // The form with an error code does not throw, so one failed rename does not keep the
      // remaining reports from their names.
      std::filesystem::rename(passing, target, ec);
      if (ec) failed.push_back("Отчет не записан в " + utf8FromPath(target) + ": " + ec.message());
    }
    written_.clear();
    return failed;
  }

  void discard() {
    for (const auto& [passing, target] : written_) {
      // Errors are ignored because the destructor calls this too, and an exception leaving a
      // destructor would end the program.
      std::error_code ec;
      std::filesystem::remove(passing, ec);
    }
    written_.clear();
  }

 private:
  ConsoleUi& ui_;
  const std::optional<std::filesystem::path>& dir_;
  std::size_t next_ = 0;
  // File names used so far in the whole run, not per step, since the reports of all its
  // enterprises go into one folder.
  std::set<std::string> names_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> written_;
};

void printTable(const MonthEndResult& r) {
  std::cout << r.enterpriseName << " (предприятие " << r.enterprise << "), " << r.period << '\n';
  std::cout << "Блок  Таблица    Нижняя граница           Потери  Верхняя граница\n";
  const auto line = [](const std::string& number, const std::string& name, const TotalBounds& b) {
    // The number is right-aligned in 4 places: block 2 with the table pbc gives 3 blanks, `2`, 2
    // blanks, then `pbc` and 5 blanks before the figures.
    std::cout << std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') << number << "  " << padded(name, 8)
              << figures(b) << '\n';
  };
  for (const MonthEndLine& l : r.blocks) line(std::to_string(l.block), l.table, l.total);
  if (r.summed) {
    line("", "Итого", r.sum);
    std::cout << "По уровням напряжения:\n";
    // The Level values serve as indexes into r.levels, so L04 to L500 must stay consecutive and in
    // the order of that array.
    for (int l = L04; l <= L500; ++l) {
      const TotalBounds& b = r.levels[static_cast<std::size_t>(l)];
      if (b.mn == 0 && b.sr == 0 && b.mx == 0) continue;
      std::cout << "  " << padded(levelCaption(static_cast<Level>(l)), 12) << figures(b) << '\n';
    }
  }
  for (const MonthEndStep& st : r.stops) {
    const std::string message = forConsole(st.message);
    if (st.block == kSummationBlock)
      std::cout << "Не выполнено: суммирование: " << message << '\n';
    else if (st.block == kAuxiliariesBlock)
      std::cout << "Остановлен: блок 4, запись предприятия: " << message << '\n';
    else
      std::cout << "Остановлен: блок " << st.block << ", строка "
                << (st.row > 0 ? std::to_string(st.row) : std::string("?")) << ": " << message << '\n';
  }
  std::cout << '\n';
}

}  // namespace

int runMonthEnd(Session& s, ConsoleUi& ui, const MonthEndArgs& a) {
  const StartResult r = s.startup();
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  if (a.reports) {
    std::error_code ec;
    // Done before the run, so that a folder that cannot be made ends the command before anything
    // is computed. Missing parent folders are made too, and a folder already there is no error.
    std::filesystem::create_directories(*a.reports, ec);
    if (ec) {
      std::cerr << "velt-cli: папка " << a.reports->string() << " не создана: " << ec.message() << '\n';
      return kExitError;
    }
  }
  MonthEndOptions options;
  options.workbook = a.workbook;
  options.archive = a.archive;
  if (!s.errors().guard("main", [&] {
        const store::Table& main = s.db().table("main");
        // With --all the numbers run from 1 to kol_pes and those without a record are passed over:
        // kol_pes 3 with no record for 2 gives 1 and 3. Without --all the loop runs once, and a
        // missing record is an error.
        for (int n = a.all ? 1 : a.enterprise; n <= (a.all ? s.state().kol_pes : a.enterprise); ++n)
          if (mainRecord(main, n)) options.enterprises.push_back(n);
        if (!a.all && options.enterprises.empty())
          throw store::StoreError("Таблица main не содержит предприятия " + std::to_string(a.enterprise));
      }))
    return kExitError;
  ui.keepReports(a.reports.has_value());

  // The steps are told once the run has taken effect: a run that fails is undone whole, and
  // then no step of it was done.
  std::vector<std::pair<int, std::string>> told;
  ReportFiles reports(ui, a.reports);
  std::string period;
  MonthEndHooks hooks;
  hooks.progress = [&](const MonthEndStep& st) {
    // A failed or cancelled step is told from outcome.failure after the run, so it gets no line
    // here.
    if (st.outcome == StepOutcome::Failed || st.outcome == StepOutcome::Cancelled) return;
    if (period.empty()) period = periodName(currentPeriod(s).tper, currentPeriod(s).y);
    told.emplace_back(st.enterprise,
                      "velt-cli: " + st.enterpriseName + ", " + stepName(st) + ": " + stepText(st));
    reports.write(st, period);
  };
  const MonthEndOutcome outcome = runMonthEnd(s, options, hooks);

  if (outcome.status == MonthEndStatus::Failed || outcome.status == MonthEndStatus::Cancelled) {
    reports.discard();
    const CurrentPeriod p = currentPeriod(s);
    std::cerr << "velt-cli: " << monthEndActionName(p.tper, p.y) << " не выполнено, все изменения отменены";
    if (const auto& f = outcome.failure) {
      std::cerr << ": ";
      if (!f->enterpriseName.empty()) std::cerr << f->enterpriseName << ", ";
      std::cerr << (f->table.empty() && f->block == kSummationBlock ? std::string("суммирование") : stepName(*f))
                << ", " << f->what << ": " << forConsole(f->message);
    }
    std::cerr << '\n';
    return kExitError;
  }

  const std::vector<std::string> unkept = reports.keep();
  for (const MonthEndResult& e : outcome.enterprises) {
    // `told` is in the order of the run; picking by number puts an enterprise's step lines
    // directly above its table.
    for (const auto& [nom, line] : told)
      if (nom == e.enterprise) std::cerr << line << '\n';
    std::cerr.flush();
    printTable(e);
    // stdout may be buffered, so without this flush the next enterprise's step lines on stderr
    // could come out ahead of this table.
    std::cout.flush();
  }
  for (const std::string& m : unkept) std::cerr << "velt-cli: " << m << '\n';
  // A report that could not take its name gives 3 although the run itself has taken effect, and 3
  // outranks the 1 of a stopped step.
  if (!unkept.empty() || s.errors().failed()) return kExitError;
  return outcome.status == MonthEndStatus::Stopped ? kExitStopped : 0;
}

}  // namespace velt::cli
