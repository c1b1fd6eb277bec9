/*
 * Parses and runs the console commands that work on the transformer catalogue and on blocks 8 and
 * 4. parseAuxArgs fills an AuxArgs from the words alone, and runAuxCommand relies on its checks.
 * The run starts the session, prints the catalogue at once if that is asked, and otherwise selects
 * the enterprise before it touches a block. Each step runs inside the session's error guard, and
 * status turns the recorded errors and the procedure's outcome into the exit status.
 */
#include "cli/aux_commands.h"

#include <cstdio>
#include <iostream>

#include "app/common.h"
#include "app/startup.h"
#include "blocks/auxiliaries/kat_tran.h"
#include "blocks/auxiliaries/ptsne.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_import.h"
#include "framework/row_import.h"
#include "cli/block_commands.h"
#include "framework/block_actions.h"
#include "store/utf8_path.h"

namespace velt::cli {

const std::string_view kAuxUsage =
    "  catalogue [--group G]\n"
    "                        print the transformer catalogue (name, power, R, X, Px, Qx, group,\n"
    "                        U) in the screen's order, every group or group G (1..5)\n"
    "  w-export --enterprise N\n"
    "                        write the enterprise's W column of block 8 into enersne.xls of the\n"
    "                        working folder (the file must exist), as \"Запись столбца W\" does\n"
    "  w-import --enterprise N\n"
    "                        read the W column of block 8 back from enersne.xls\n"
    "  import 8 --enterprise N FILE\n"
    "                        append the enterprise's rows of FILE (a ptsne.dbf typed on another\n"
    "                        computer) to block 8, as \"Добавление данных...\" does\n"
    "  import 4 --enterprise N [--substation NOM1] FILE\n"
    "                        add the counters of FILE (a sne.dbf typed on another computer) into\n"
    "                        the enterprise's record of block 4 (or substation NOM1's), as\n"
    "                        \"Сложение данных с других комп-ров\" does\n";

// runAuxCommand takes what is none of the other commands for an import into block 8, so a name
// added here needs its own branch there.
bool isAuxCommand(std::string_view c) {
  return c == "catalogue" || c == "w-export" || c == "w-import" || c == "import";
}

std::optional<std::string> parseAuxArgs(std::string_view command,
                                        const std::vector<std::string_view>& rest, AuxArgs& out) {
  // Reset first, so nothing from an earlier parse survives. After a refusal the fields may be
  // partly filled and must not be used.
  out = AuxArgs{};
  out.command = std::string(command);
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    if (a == "--group" && command == "catalogue") {
      if (i + 1 >= rest.size()) return "--group needs the group number";
      // Steps onto the value, so the loop goes on after it and the message below can quote
      // rest[i].
      const auto g = parseInt(rest[++i]);
      if (!g || *g < 1 || *g > kCatalogueGroups)
        return "--group must be 1..5 (6, 10, 20, 35, 110 kV), not '" + std::string(rest[i]) + "'";
      out.group = *g;
    } else if (a == "--enterprise" && command != "catalogue") {
      if (auto why = takeEnterprise(rest, i, out.enterprise)) return why;
    } else if (a == "--substation" && command == "import") {
      if (i + 1 >= rest.size()) return "--substation needs the substation number";
      const auto n = parseInt(rest[++i]);
      if (!n || *n < 0 || *n > 999) return "--substation must be a number 0..999, not '" + std::string(rest[i]) + "'";
      out.substation = *n;
    } else if (command == "import" && !a.starts_with("--")) {
      // Free words are kept only for import; for the other commands they end in the refusal below.
      positional.push_back(a);
    } else {
      return "unknown argument " + std::string(a) + " for " + std::string(command);
    }
  }
  if (command == "catalogue") return std::nullopt;
  // Zero means not given, since takeEnterprise accepts only 1 to 3.
  if (out.enterprise == 0) return std::string(command) + " needs --enterprise N";
  if (command == "import") {
    // The order matters: the first word is the block, the second the file, wherever the options
    // stand between them.
    if (positional.size() != 2) return "import needs the block number and FILE";
    const auto b = parseInt(positional[0]);
    if (!b || (*b != 8 && *b != 4))
      return "import takes block 8 or 4, not '" + std::string(positional[0]) + "'";
    out.block = *b;
    // Tests whether the option was given, not its value, so --substation 0 is refused for block 8
    // as well.
    if (out.block == 8 && out.substation) return "--substation is for import 4 only";
    out.file = pathFromUtf8(positional[1]);
  }
  return std::nullopt;
}

namespace {

std::string number(const store::Table& t, std::size_t rec, const char* field) {
  return cellText(t.field(field), t.value(rec, field));
}

int printCatalogue(Session& s, const AuxArgs& a) {
  // An error midway leaves the lines already printed on the output; the exit status alone then
  // tells that the list is incomplete.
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

// A recorded error outranks the outcome; a procedure that merely did not finish its work gives
// kExitStopped.
int status(Session& s, bool ranToItsEnd) {
  if (s.errors().failed()) return kExitError;
  return ranToItsEnd ? 0 : kExitStopped;
}

}  // namespace

int runAuxCommand(Session& s, ConsoleUi& ui, const AuxArgs& a) {
  (void)ui;
  const StartResult r = s.startup();
  // A busy folder counts as stopped, not as an error, so a calling script can tell the two apart.
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  // Comes before the enterprise is selected because the catalogue takes none.
  if (a.command == "catalogue") return printCatalogue(s, a);

  if (!s.errors().guard("main: nom = " + std::to_string(a.enterprise), [&] {
        if (!mainRecord(s.db().table("main"), a.enterprise))
          throw store::StoreError("Таблица main не содержит предприятия " + std::to_string(a.enterprise));
        // Set only once the record is known to exist; the procedures below work on the enterprise
        // selected here.
        s.state().k_pes = a.enterprise;
      }))
    return kExitError;
  // Block 4 has its own path and returns here, without the numbering of rows that block 8 needs.
  // An omitted substation is passed as 0, which stands for the enterprise's own record.
  if (a.command == "import" && a.block == 4) {
    bool added = false;
    s.errors().guard("import 4 " + utf8FromPath(a.file), [&] {
      prov_sne(s);
      added = addSneCounters(s, a.substation.value_or(0), a.file) == ImportOutcome::Imported;
    });
    return status(s, added);
  }
  const BlockDefinition& def = ptsneBlock();
  s.state().NOM_Z = def.number;
  // The buttons are pressed on the open screen, which has numbered the rows.
  if (!s.errors().guard("W_NPP " + def.name, [&] { activateBlock(s, def); })) return kExitError;

  // Stays false when a guarded call throws, so status cannot report success, and the row count is
  // printed only after a completed import.
  bool done = false;
  if (a.command == "w-export") {
    s.errors().guard("w-export", [&] { done = exportW(s) == WExchange::Done; });
  } else if (a.command == "w-import") {
    std::size_t changed = 0;
    s.errors().guard("w-import", [&] { done = importW(s, &changed) == WExchange::Done; });
    if (done) std::cout << "rows=" << changed << '\n';
  } else {
    std::size_t appended = 0;
    s.errors().guard("import " + utf8FromPath(a.file), [&] {
      done = importRows(s, def, a.file, "ptsne.dbf", ptsneImportFields(), &appended) ==
             ImportOutcome::Imported;
    });
    if (done) std::cout << "rows=" << appended << '\n';
  }
  return status(s, done);
}

}  // namespace velt::cli
