/*
 * Recognises, parses and runs the two console commands for totals: the summation under block
 * number 13 and the report over archived months. The runner selects the enterprise and the
 * summation block in the shared state, does the work under the error handler's guard, and writes
 * the last document collected by the console UI to the requested file. It dereferences the period,
 * year, first month and file of totals-report unchecked, so the arguments must have passed
 * parseTotalsArgs.
 */
#include "cli/totals_commands.h"

#include <iostream>

#include "app/common.h"
#include "app/startup.h"
#include "cli/block_commands.h"
#include "platform/report/report_file.h"
#include "framework/block_actions.h"
#include "totals/summation.h"
#include "totals/totals_archive.h"
#include "store/utf8_path.h"

namespace velt::cli {

const std::string_view kTotalsUsage =
    "  calc 13 --enterprise N [--workbook] [--report FILE]\n"
    "                        sum the blocks' stored results of the period for enterprise N, as\n"
    "                        \"Суммирование результатов расчетов по блокам\" does; --workbook writes\n"
    "                        sheet 11 of the period workbook, --report writes the report sump\n"
    "  totals-report --enterprise N --entry PERIOD YEAR --from MONTH [--workbook] --report FILE\n"
    "                        sum the archived totals of months MONTH..PERIOD of YEAR (the current\n"
    "                        year), as \"За период\" of the totals archive does; --workbook writes\n"
    "                        \"Velt.xls\", --report writes the report sumps\n";

namespace {

bool reportExtensionKnown(const std::filesystem::path& p) {
  const std::string e = utf8FromPath(p.extension());
  return e == ".pdf" || e == ".PDF" || e == ".html" || e == ".htm";
}

}  // namespace

bool isTotalsCommand(std::string_view command, const std::vector<std::string_view>& rest) {
  if (command == "totals-report") return true;
  if (command != "calc") return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // The value is stepped over together with its option, so "calc --report 13.pdf --enterprise 4
    // 13" is recognised by its last word.
    if (rest[i] == "--enterprise" || rest[i] == "--report") {
      ++i;
      continue;
    }
    if (rest[i].starts_with("--")) continue;
    return rest[i] == "13";
  }
  return false;
}

std::optional<std::string> parseTotalsArgs(std::string_view command,
                                           const std::vector<std::string_view>& rest, TotalsArgs& out) {
  out = TotalsArgs{};
  out.command = std::string(command);
  // Only the number of free words is kept. That the one word of calc is 13 was settled by
  // isTotalsCommand, so this parser does not look at it again.
  std::size_t positional = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    if (a == "--enterprise") {
      if (auto why = takeEnterprise(rest, i, out.enterprise)) return why;
    } else if (a == "--workbook") {
      out.workbook = true;
    } else if (a == "--report") {
      if (i + 1 >= rest.size()) return "--report needs a file name";
      out.report = pathFromUtf8(rest[++i]);
      if (!reportExtensionKnown(*out.report))
        return "--report writes .pdf or .html files, not '" + std::string(rest[i]) + "'";
    } else if (a == "--entry" && command == "totals-report") {
      // Two more words must exist, as both are read without a further check. Afterwards i stands
      // on the year and i - 1 on the period, which the refusal texts rely on.
      if (i + 2 >= rest.size()) return "--entry needs PERIOD and YEAR";
      out.period = parseInt(rest[++i]);
      out.year = parseInt(rest[++i]);
      if (!out.period || *out.period < 1 || *out.period > 13)
        return "PERIOD must be a number from 1 to 13, not '" + std::string(rest[i - 1]) + "'";
      if (!out.year || *out.year < 2000 || *out.year > 2099)
        return "YEAR must be a number from 2000 to 2099, not '" + std::string(rest[i]) + "'";
    } else if (a == "--from" && command == "totals-report") {
      if (i + 1 >= rest.size()) return "--from needs the first month";
      out.from = parseInt(rest[++i]);
      if (!out.from || *out.from < 1 || *out.from > 12)
        return "MONTH must be a number from 1 to 12, not '" + std::string(rest[i]) + "'";
    } else if (a.starts_with("--")) {
      return "unknown option " + std::string(a) + " for " + std::string(command);
    } else if (++positional > 1) {
      return std::string(command) + " takes only the block number besides its options";
    }
  }
  // Zero means that --enterprise was not given.
  if (out.enterprise == 0) return std::string(command) + " needs --enterprise N";
  if (command == "totals-report") {
    if (positional > 0) return "totals-report takes only options";
    // The year is missing from this test because --entry sets it together with the period or
    // refuses both.
    if (!out.period || !out.from || !out.report)
      return "totals-report needs --entry PERIOD YEAR, --from MONTH and --report FILE";
  }
  return std::nullopt;
}

int runTotalsCommand(Session& s, ConsoleUi& ui, const TotalsArgs& a) {
  const StartResult r = s.startup();
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  if (!s.errors().guard("main: nom = " + std::to_string(a.enterprise), [&] {
        // Tested before k_pes is set, so an unknown enterprise does not become the current one.
        if (!mainRecord(s.db().table("main"), a.enterprise))
          throw store::StoreError("Таблица main не содержит предприятия " + std::to_string(a.enterprise));
        s.state().k_pes = a.enterprise;
      }))
    return kExitError;
  s.state().NOM_Z = kSummationBlock;

  if (a.command == "totals-report") {
    bool printed = false;
    s.errors().guard("totals-report", [&] {
      // Printed stays false after an exception as well as after any other outcome, and the report
      // file is then not written.
      printed = printTotalsOf(s, *a.period, *a.year, *a.from, a.workbook) == ArchivePrint::Printed;
    });
    // A failed workbook step that the run went on from is followed by the report, as on the
    // screen; the exit status still tells of the failure.
    if (!printed || ui.reports().empty()) return s.errors().failed() ? kExitError : kExitStopped;
    // The last document shown is the one written.
    if (!s.errors().guard("report " + a.report->string(),
                          [&] { report::writeReportFile(ui.reports().back(), *a.report); }))
      return kExitError;
    return s.errors().failed() ? kExitError : 0;
  }

  SumOutcome outcome = SumOutcome::NotComputed;
  s.errors().guard("суммирование", [&] { outcome = runSummation(s, a.workbook); });
  // Unlike totals-report, the summation writes no report file once an error has been recorded,
  // even if the run itself came to its end.
  if (s.errors().failed()) return kExitError;
  if (outcome != SumOutcome::Done) return kExitStopped;
  if (a.report) {
    // A report was asked for but the summation showed none: this counts as an error, not as a
    // stop.
    if (ui.reports().empty()) return kExitError;
    if (!s.errors().guard("report " + a.report->string(),
                          [&] { report::writeReportFile(ui.reports().back(), *a.report); }))
      return kExitError;
  }
  return s.errors().failed() ? kExitError : 0;
}

}  // namespace velt::cli
