// The console's month-end run: for each enterprise asked, every block that has rows computed,
// block 4's enterprise record, the summation, and on request the workbook sheets, the archives
// and every report as a PDF, with a table of the results at the end. The desktop program has no
// such button; the run presses the same buttons in the order the month is closed by hand.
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

struct MonthEndArgs {
  int enterprise = 0;  // 0 with `all`
  bool all = false;
  bool workbook = false;
  bool archive = false;
  std::optional<std::filesystem::path> reports;  // the folder the reports go to
};

// Checks the arguments after "month-end"; the reason when they are refused.
std::optional<std::string> parseMonthEndArgs(const std::vector<std::string_view>& rest, MonthEndArgs& out);

// Runs the start-up and the month end; returns the exit status (1 when a block stopped at a row
// or an archive was kept, 3 after a run-time error).
int runMonthEnd(Session& session, ConsoleUi& ui, const MonthEndArgs& args);

extern const std::string_view kMonthEndUsage;

}  // namespace velt::cli
