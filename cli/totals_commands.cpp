#include "cli/totals_commands.h"

#include <iostream>

#include "app/common.h"
#include "app/startup.h"
#include "cli/block_commands.h"
#include "platform/report/report_file.h"
#include "totals/summation.h"

namespace velt::cli {

const std::string_view kTotalsUsage =
    "  calc 13 --enterprise N [--workbook] [--report FILE]\n"
    "                        sum the blocks' stored results of the period for enterprise N, as\n"
    "                        \"Суммирование результатов расчетов по блокам\" does; --workbook writes\n"
    "                        sheet 11 of the period workbook, --report writes the report sump\n";

namespace {

bool reportExtensionKnown(const std::filesystem::path& p) {
  const std::string e = p.extension().string();
  return e == ".pdf" || e == ".PDF" || e == ".html" || e == ".htm";
}

}  // namespace

bool isTotalsCommand(std::string_view command, const std::vector<std::string_view>& rest) {
  if (command != "calc") return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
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
  std::size_t positional = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    if (a == "--enterprise") {
      if (i + 1 >= rest.size()) return "--enterprise needs the number of the enterprise";
      const auto n = parseInt(rest[++i]);
      if (!n || *n < 1 || *n > 3)
        return "--enterprise must be 1, 2 or 3, not '" + std::string(rest[i]) + "'";
      out.enterprise = *n;
    } else if (a == "--workbook") {
      out.workbook = true;
    } else if (a == "--report") {
      if (i + 1 >= rest.size()) return "--report needs a file name";
      out.report = std::filesystem::path(std::string(rest[++i]));
      if (!reportExtensionKnown(*out.report))
        return "--report writes .pdf or .html files, not '" + std::string(rest[i]) + "'";
    } else if (a.starts_with("--")) {
      return "unknown option " + std::string(a) + " for " + std::string(command) + " 13";
    } else if (++positional > 1) {
      return std::string(command) + " takes only the block number besides its options";
    }
  }
  if (out.enterprise == 0) return std::string(command) + " needs --enterprise N";
  return std::nullopt;
}

int runTotalsCommand(Session& s, ConsoleUi& ui, const TotalsArgs& a) {
  const StartResult r = s.startup();
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  if (!s.errors().guard("main: nom = " + std::to_string(a.enterprise), [&] {
        if (!mainRecord(s.db().table("main"), a.enterprise))
          throw store::StoreError("Таблица main не содержит предприятия " + std::to_string(a.enterprise));
        s.state().k_pes = a.enterprise;
      }))
    return kExitError;
  s.state().NOM_Z = kSummationBlock;

  SumOutcome outcome = SumOutcome::NotComputed;
  s.errors().guard("суммирование", [&] { outcome = runSummation(s, a.workbook); });
  if (s.errors().failed()) return kExitError;
  if (outcome != SumOutcome::Done) return kExitStopped;
  if (a.report) {
    if (ui.reports().empty()) return kExitError;
    if (!s.errors().guard("report " + a.report->string(),
                          [&] { report::writeReportFile(ui.reports().back(), *a.report); }))
      return kExitError;
  }
  return s.errors().failed() ? kExitError : 0;
}

}  // namespace velt::cli
