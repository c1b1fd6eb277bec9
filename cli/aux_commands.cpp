#include "cli/aux_commands.h"

#include <cstdio>
#include <iostream>

#include "app/common.h"
#include "app/startup.h"
#include "blocks/auxiliaries/kat_tran.h"
#include "cli/block_commands.h"
#include "framework/block_actions.h"

namespace velt::cli {

const std::string_view kAuxUsage =
    "  catalogue [--group G]\n"
    "                        print the transformer catalogue (name, power, R, X, Px, Qx, group,\n"
    "                        U) in the screen's order, every group or group G (1..5)\n";

bool isAuxCommand(std::string_view c) { return c == "catalogue"; }

std::optional<std::string> parseAuxArgs(std::string_view command,
                                        const std::vector<std::string_view>& rest, AuxArgs& out) {
  out = AuxArgs{};
  out.command = std::string(command);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    if (a == "--group" && command == "catalogue") {
      if (i + 1 >= rest.size()) return "--group needs the group number";
      const auto g = parseInt(rest[++i]);
      if (!g || *g < 1 || *g > kCatalogueGroups)
        return "--group must be 1..5 (6, 10, 20, 35, 110 kV), not '" + std::string(rest[i]) + "'";
      out.group = *g;
    } else {
      return "unknown argument " + std::string(a) + " for " + std::string(command);
    }
  }
  return std::nullopt;
}

namespace {

std::string number(const store::Table& t, std::size_t rec, const char* field) {
  return cellText(t.field(field), t.value(rec, field));
}

int printCatalogue(Session& s, const AuxArgs& a) {
  s.errors().guard("catalogue", [&] {
    const store::Table& kat = catalogueTable(s);
    std::cout << "name\ts_tr\tr_t\tx_t\tpx\tqx\tpriz\tu\n";
    for (int g = 1; g <= kCatalogueGroups; ++g) {
      if (a.group && *a.group != g) continue;
      for (std::size_t rec : catalogueRows(kat, g)) {
        std::cout << kat.text(rec, "name") << '\t' << number(kat, rec, "s_tr") << '\t'
                  << number(kat, rec, "r_t") << '\t' << number(kat, rec, "x_t") << '\t'
                  << number(kat, rec, "px") << '\t' << number(kat, rec, "qx") << '\t'
                  << number(kat, rec, "priz") << '\t' << number(kat, rec, "u") << '\n';
      }
    }
  });
  return s.errors().failed() ? kExitError : 0;
}

}  // namespace

int runAuxCommand(Session& s, ConsoleUi& ui, const AuxArgs& a) {
  (void)ui;
  const StartResult r = s.startup();
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  return printCatalogue(s, a);
}

}  // namespace velt::cli
