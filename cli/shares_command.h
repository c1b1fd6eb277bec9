// The console's command for the monthly distribution tables: print the twelve shares and their
// sum, or store twelve new shares when they add up to the table's target.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {
class Session;
struct DistributionTable;
}

namespace velt::cli {

struct SharesArgs {
  const DistributionTable* table = nullptr;
  std::optional<std::array<double, 12>> shares;  // nothing: print them
};

// Checks the arguments of "shares" before any folder is touched; returns the reason when they
// are refused.
std::optional<std::string> parseSharesArgs(const std::vector<std::string_view>& rest, SharesArgs& out);

// Runs the start-up and the command; returns the exit status.
int runSharesCommand(Session& session, const SharesArgs& args);

extern const std::string_view kSharesUsage;

}  // namespace velt::cli
