// The console's commands of block 4: the substations of an enterprise, typing counters and
// norms, the calculation of one record, its archive, the sum over substations and the archive
// of block 4, each as the buttons of the main window's substation group and of the screens
// f_sne and f_sumsne do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/console_ui.h"

namespace velt {
class Session;
}

namespace velt::cli {

struct SneArgs {
  std::string command;      // substation, sne-set, norms, calc, archive, sum-substations, ...
  std::string action;       // substation: list, add, rename, delete
  int enterprise = 0;
  std::optional<int> substation;  // --substation NOM1 (or the NOM1 of rename and delete)
  bool sum = false;               // --sum: the archive of the sum over substations
  std::optional<std::string> name;
  std::vector<std::pair<std::string, std::string>> assignments;  // sne-set FIELD=VALUE
  std::optional<bool> cooling;
  std::optional<bool> heating;
  std::optional<std::filesystem::path> report;
  std::optional<std::filesystem::path> dataReport;
  std::optional<int> period;
  std::optional<int> year;
  std::optional<int> from;
};

// Whether the command line is one of block 4's: substation, sne-set, norms, sum-substations,
// or a block command whose block is 4.
bool isSneCommand(std::string_view command, const std::vector<std::string_view>& rest);

// Checks the arguments (before any folder is touched); returns the reason when refused.
std::optional<std::string> parseSneArgs(std::string_view command,
                                        const std::vector<std::string_view>& rest, SneArgs& out);

// Runs the start-up and the command; returns the exit status.
int runSneCommand(Session& session, ConsoleUi& ui, const SneArgs& args);

extern const std::string_view kSneUsage;

}  // namespace velt::cli
