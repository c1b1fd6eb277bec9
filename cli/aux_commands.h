// The console's commands of the auxiliaries blocks beyond the block commands: the transformer
// catalogue, the W exchange of block 8 with "enersne.xls" and the import of rows typed on
// another computer.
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

struct AuxArgs {
  std::string command;
  std::optional<int> group;  // catalogue --group
  int enterprise = 0;
  int block = 0;                    // import: 8 or 4
  std::optional<int> substation;    // import 4 --substation NOM1
  std::filesystem::path file;       // import: the chosen file
};

bool isAuxCommand(std::string_view command);

// Checks the arguments (before any folder is touched); returns the reason when refused.
std::optional<std::string> parseAuxArgs(std::string_view command,
                                        const std::vector<std::string_view>& rest, AuxArgs& out);

// Runs the start-up and the command; returns the exit status.
int runAuxCommand(Session& session, ConsoleUi& ui, const AuxArgs& args);

extern const std::string_view kAuxUsage;

}  // namespace velt::cli
