// The console's commands of the totals: the summation of the blocks' stored results
// (calc 13), as the first button of the summation screen runs it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_ui.h"

namespace velt {
class Session;
}

namespace velt::cli {

extern const std::string_view kTotalsUsage;

struct TotalsArgs {
  std::string command;
  int enterprise = 0;
  bool workbook = false;
  std::optional<std::filesystem::path> report;
  std::optional<int> period;  // totals-report: the entry PERIOD YEAR and the first month
  std::optional<int> year;
  std::optional<int> from;
};

// Whether the command line is the totals': calc with the block number 13, or totals-report.
bool isTotalsCommand(std::string_view command, const std::vector<std::string_view>& rest);

// Checks the arguments; the reason when they are refused.
std::optional<std::string> parseTotalsArgs(std::string_view command,
                                           const std::vector<std::string_view>& rest, TotalsArgs& out);

int runTotalsCommand(Session& s, ConsoleUi& ui, const TotalsArgs& a);

}  // namespace velt::cli
