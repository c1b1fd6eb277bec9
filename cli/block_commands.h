// The console's block commands: compute a block, write and load its archive, print and delete
// archived periods, each exactly as the block screen's buttons do.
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

struct BlockArgs {
  std::string command;
  int block = 0;
  int enterprise = 0;
  bool workbook = false;
  std::optional<std::filesystem::path> report;
  std::optional<int> period;  // load, archive-delete: the archived period; archive-report: --entry
  std::optional<int> year;
  std::optional<int> from;    // archive-report: the first month
};

// A whole number typed on the command line; nothing when the text is not one.
std::optional<int> parseInt(std::string_view s);

// The value of `--enterprise` that follows rest[i] (i is moved onto it) into `enterprise`; the
// reason when it is missing or not 1, 2 or 3. Every command that takes an enterprise reads it so.
std::optional<std::string> takeEnterprise(const std::vector<std::string_view>& rest, std::size_t& i,
                                          int& enterprise);

bool isBlockCommand(std::string_view command);

// Checks the arguments after a block command (before any folder is touched). Returns the reason
// when they are refused.
std::optional<std::string> parseBlockArgs(std::string_view command,
                                          const std::vector<std::string_view>& rest, BlockArgs& out);

// Runs the start-up and the command; returns the exit status.
int runBlockCommand(Session& session, ConsoleUi& ui, const BlockArgs& args);

// The lines of the usage text for the block commands.
extern const std::string_view kBlockUsage;

}  // namespace velt::cli
