/*
 * Reads and runs the console command that prints or replaces the twelve monthly shares of one
 * distribution table. The parser works on the typed words alone and fills a SharesArgs; the runner
 * then starts the session, stores the shares if there are any, and prints what the table holds
 * after a refresh. The runner dereferences the table pointer unchecked, so it may only be given
 * arguments the parser accepted.
 */
#include "cli/shares_command.h"

#include <charconv>
#include <iostream>

#include "app/error_handler.h"
#include "app/startup.h"
#include "blocks/lines/distribution.h"
#include "cli/console_ui.h"
#include "framework/block_actions.h"
#include "store/file_io.h"

namespace velt::cli {

const std::string_view kSharesUsage =
    "  shares corona|leakage|ice [P1 ... P12]\n"
    "                        print the monthly shares of the corona (popr_k), leakage (popr) or\n"
    "                        ice-melting (popr1) table and their sum, or store twelve shares and\n"
    "                        their sum when the sum is the table's target (1, 100, 100)\n";

namespace {

// A share as typed: digits with a point or a comma before the decimals.
std::optional<double> parseShare(std::string_view s) {
  // std::from_chars knows only the point as decimal separator, so a comma is replaced first: "8,5"
  // is read as 8.5.
  std::string t(s);
  for (char& c : t)
    if (c == ',') c = '.';
  // This also keeps out exponents and words such as "inf" and "nan", which from_chars would
  // accept.
  if (t.empty() || t.find_first_not_of("0123456789.-+") != std::string::npos) return std::nullopt;
  const char* b = t.data();
  // from_chars refuses a leading plus, so it is stepped over.
  if (*b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, t.data() + t.size(), v);
  // Stopping before the end means leftover text, as in "1.2.3", and refuses the whole word.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> parseSharesArgs(const std::vector<std::string_view>& rest, SharesArgs& out) {
  out = SharesArgs{};
  if (rest.empty()) return "shares needs the table: corona, leakage or ice";
  out.table = findDistribution(rest[0]);
  if (!out.table || rest[0] != out.table->key)
    return "shares takes corona, leakage or ice, not '" + std::string(rest[0]) + "'";
  if (rest.size() == 1) return std::nullopt;
  if (rest.size() != 13) return "shares takes either no shares or all twelve";
  std::array<double, 12> p{};
  for (std::size_t m = 0; m < 12; ++m) {
    const auto v = parseShare(rest[m + 1]);
    if (!v) return "share " + std::to_string(m + 1) + " must be a number, not '" + std::string(rest[m + 1]) + "'";
    p[m] = *v;
  }
  out.shares = p;
  return std::nullopt;
}

int runSharesCommand(Session& s, const SharesArgs& a) {
  const StartResult r = s.startup();
  // A busy folder counts as a stop; any other start-up result but Ready is an error.
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  const DistributionTable& d = *a.table;
  bool stored = true;
  s.errors().guard("shares " + std::string(d.table), [&] {
    store::Table& t = s.db().table(d.table);
    if (a.shares) {
      try {
        stored = storeShares(t, d, *a.shares);
      } catch (const store::io::IoError&) {
        // A table that cannot be written is a run-time error, not a refused value.
        throw;
      } catch (const store::StoreError& e) {
        // A value the table refuses is a refusal of the command line's value, told as such.
        s.ui().tell(e.what(), kErrorTitle, Icon::Stop);
        stored = false;
        return;
      }
      if (!stored) {
        s.ui().tell(d.message, kProgramTitle, Icon::Warning);
        return;
      }
    }
    // Printing and storing meet here, so new shares are shown as read back from the table.
    const Shares sh = refreshShares(t, d);
    for (int m = 1; m <= 12; ++m)
      std::cout << 'p' << m << '=' << cellText(t.field("p" + std::to_string(m)), sh.p[static_cast<std::size_t>(m - 1)])
                << '\n';
    std::cout << "p13=" << cellText(t.field("p13"), sh.p13) << '\n';
  });
  if (s.errors().failed()) return kExitError;
  return stored ? 0 : kExitStopped;
}

}  // namespace velt::cli
