// velt-cli: the console front end. It runs the same start-up and procedures as the desktop
// program over a working folder, for scripted runs and for checks without a display.
//
// Everything the desktop shows in a message box is printed on stderr, one message a line; a
// question is answered OK (Yes) with --yes and Cancel (No) without it.
// Exit codes: 0 the procedure ran to its end; 1 a check or a Cancel stopped it (its message was
// printed); 2 the command line was refused; 3 a run-time error (the handler's message printed).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/error_handler.h"
#include "app/period.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/workdir.h"
#include "platform/ui.h"
#include "cli/aux_commands.h"
#include "cli/block_commands.h"
#include "cli/console_ui.h"
#include "cli/month_end.h"
#include "cli/shares_command.h"
#include "cli/sne_commands.h"
#include "cli/totals_commands.h"
#include "platform/data_dirs.h"
#include "platform/files.h"
#include "store/utf8_path.h"

namespace fs = std::filesystem;

using velt::cli::ConsoleUi;
using velt::cli::kExitError;
using velt::cli::kExitStopped;
using velt::cli::kExitUsage;
using velt::cli::parseInt;

namespace {

// usageText() replaces the marks %BLOCKS% and %SHARES% with the help texts of the command groups.
// Both marks are eight characters long, and the replacement relies on that.
constexpr std::string_view kUsageText =
    "usage: velt-cli [--workdir DIR] [--yes] COMMAND [ARGS]\n"
    "       velt-cli --version   the version and the data folders in use\n"
    "commands:\n"
    "  startup               run the start-up on the working folder\n"
    "  period [PERIOD YEAR]  show the calculation period, or set it first\n"
    "                        (PERIOD 1..12 a month, 13 the year; YEAR 2000..2099)\n"
    "  set-org TEXT          set the organisation name printed in headings\n"
    "  org                   show the organisation name\n"
    "%BLOCKS%"
    "%SHARES%"
    "Without --workdir the folder is $XDG_DATA_HOME/velt-st (~/.local/share/velt-st).\n"
    "Questions are answered OK with --yes and Cancel without it. Exit status: 0 done, 1 stopped\n"
    "by a check or a Cancel, 2 wrong command line, 3 run-time error.\n";

// The usage text with the block commands in their place.
std::string usageText() {
  std::string u(kUsageText);
  // The mark must be present in kUsageText: find() would otherwise give npos, and replace() at
  // npos throws std::out_of_range. The 8 is the length of the mark and must change with it.
  const std::size_t at = u.find("%BLOCKS%");
  u.replace(at, 8, std::string(velt::cli::kBlockUsage) + std::string(velt::cli::kSneUsage) +
                       std::string(velt::cli::kAuxUsage) + std::string(velt::cli::kTotalsUsage) +
                       std::string(velt::cli::kMonthEndUsage));
  // Searched for after the first replacement, which has moved everything behind %BLOCKS%; a
  // position taken earlier would be wrong.
  const std::size_t shares = u.find("%SHARES%");
  u.replace(shares, 8, velt::cli::kSharesUsage);
  return u;
}

// Prints the reason, unless it is empty, and then the whole usage text; the returned kExitUsage
// lets a caller refuse with `return usage(...)`.
int usage(std::string_view why) {
  if (!why.empty()) std::cerr << "velt-cli: " << why << '\n';
  std::cerr << usageText();
  return kExitUsage;
}

// The exit code of a start-up that did not reach its end, or 0 when it did without an error.
int startupExit(velt::Session& s, velt::StartResult r) {
  // Recorded errors outrank the result: a start-up that came back Ready but recorded an error
  // gives 3, and so does a busy folder with one.
  if (s.errors().failed()) return kExitError;
  switch (r) {
    case velt::StartResult::Ready: return 0;
    case velt::StartResult::FolderBusy: return kExitStopped;
    default: return kExitError;
  }
}

// startup() runs while the argument is evaluated, so startupExit() already sees the errors it
// recorded.
int runStartup(velt::Session& s) { return startupExit(s, s.startup()); }

// Sets the period when one was given, then prints what the table and the session now hold. `y` is
// dereferenced on the strength of `tper` alone, so the two must come together; main() passes both
// or neither.
int cmdPeriod(velt::Session& s, std::optional<int> tper, std::optional<int> y) {
  // A Ready start-up goes on even when it recorded an error; the failed() test at the end then
  // decides the exit code.
  if (const velt::StartResult r = s.startup(); r != velt::StartResult::Ready)
    return startupExit(s, r);
  if (tper) {
    if (!s.errors().guard("rasper: tper = " + std::to_string(*tper) + ", y = " + std::to_string(*y),
                          [&] { velt::setPeriod(s.db().table("rasper"), s.state(), *tper, *y); }))
      return kExitError;
  }
  // The lines are written one after another, so an exception in the middle leaves the earlier ones
  // on stdout. A script must go by the exit code, which comes from failed() below.
  s.errors().guard("rasper", [&] {
    const velt::store::Table& rasper = s.db().table("rasper");
    const std::size_t rec = velt::periodRecord(rasper);
    std::cout << "tper=" << std::lround(rasper.number(rec, "tper")) << '\n'
              << "y=" << std::lround(rasper.number(rec, "y")) << '\n'
              << "kol_day=" << s.state().kol_day << '\n'
              << "kol_dayg=" << s.state().kol_dayg.value_or(0) << '\n'
              << "mes_s=" << rasper.text(rec, "mes_s") << '\n';
  });
  return s.errors().failed() ? kExitError : 0;
}

}  // namespace

// Works in stages: leading options, the command and its arguments, the working folder, then the
// command itself. `org` and `set-org` finish without a Session; the other commands run on the one
// made near the end.
int main(int argc, char** argv) {
  // Owns the argument text: `args`, `command` and `rest` are views into these strings, so `given`
  // must stay alive and unchanged until the end.
  const std::vector<std::string> given = velt::platform::consoleArguments(argc, argv);
  std::vector<std::string_view> args;
  for (std::size_t k = 1; k < given.size(); ++k) args.push_back(given[k]);
  std::optional<fs::path> workdir;
  bool yes = false;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--workdir") {
      if (i + 1 >= args.size()) return usage("--workdir needs a folder");
      workdir = velt::pathFromUtf8(args[++i]);
    } else if (args[i] == "--yes") {
      yes = true;
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << usageText();
      return 0;
    } else if (args[i] == "--version") {
      std::cout << "velt-cli " << VELT_VERSION << '\n'
                << "data: " << velt::utf8FromPath(velt::dataDirs().data) << '\n'
                << "reports: " << velt::utf8FromPath(velt::dataDirs().reports) << '\n';
      return 0;
    } else if (args[i].starts_with("--")) {
      return usage("unknown option " + std::string(args[i]));
    } else {
      // The first word that is no option ends the global options. A --yes typed after the command
      // lands in `rest`: `startup --yes` is refused because startup takes no arguments.
      break;
    }
  }
  if (i >= args.size()) return usage("no command given");
  const std::string_view command = args[i];
  // For `--yes period 3 2024` i is 1, so `command` is `period` and `rest` holds `3` and `2024`.
  const std::vector<std::string_view> rest(args.begin() + static_cast<long>(i) + 1, args.end());

  // Check the arguments before touching any folder.
  std::optional<int> tper;
  std::optional<int> year;
  std::string orgName;
  velt::cli::BlockArgs blockArgs;
  velt::cli::SneArgs sneArgs;
  velt::cli::AuxArgs auxArgs;
  velt::cli::SharesArgs sharesArgs;
  velt::cli::TotalsArgs totalsArgs;
  velt::cli::MonthEndArgs monthEndArgs;
  // These two tests look at the arguments as well as the name. Their answers are kept in flags
  // because the run chain below must pick the same command whose arguments were parsed here.
  const bool sneCommand = velt::cli::isSneCommand(command, rest);
  const bool totalsCommand = !sneCommand && velt::cli::isTotalsCommand(command, rest);
  if (sneCommand) {
    if (const auto why = velt::cli::parseSneArgs(command, rest, sneArgs)) return usage(*why);
  } else if (totalsCommand) {
    if (const auto why = velt::cli::parseTotalsArgs(command, rest, totalsArgs)) return usage(*why);
  } else if (velt::cli::isBlockCommand(command)) {
    // isBlockCommand() is asked before isAuxCommand() here, while the run chain asks
    // isAuxCommand() and leaves block commands to its last else. A name must therefore belong to
    // one of the two, or it would run with auxArgs unfilled.
    if (const auto why = velt::cli::parseBlockArgs(command, rest, blockArgs)) return usage(*why);
  } else if (velt::cli::isAuxCommand(command)) {
    if (const auto why = velt::cli::parseAuxArgs(command, rest, auxArgs)) return usage(*why);
  } else if (command == "month-end") {
    if (const auto why = velt::cli::parseMonthEndArgs(rest, monthEndArgs)) return usage(*why);
  } else if (command == "shares") {
    if (const auto why = velt::cli::parseSharesArgs(rest, sharesArgs)) return usage(*why);
  } else if (command == "startup" || command == "org") {
    if (!rest.empty()) return usage(std::string(command) + " takes no arguments");
  } else if (command == "period") {
    if (rest.size() == 2) {
      tper = parseInt(rest[0]);
      year = parseInt(rest[1]);
      if (!tper || *tper < 1 || *tper > velt::kYearPeriod)
        return usage("PERIOD must be a number from 1 to 13 (13 = the whole year), not '" +
                     std::string(rest[0]) + "'");
      if (!year || *year < 2000 || *year > 2099)
        return usage("YEAR must be a number from 2000 to 2099, not '" + std::string(rest[1]) + "'");
    } else if (!rest.empty()) {
      return usage("period takes either no arguments or PERIOD and YEAR");
    }
  } else if (command == "set-org") {
    if (rest.empty()) return usage("set-org needs the organisation name");
    // The words are joined with one blank, so `set-org One Two` stores `One Two` without needing
    // quotes.
    for (std::size_t k = 0; k < rest.size(); ++k) {
      if (k) orgName += ' ';
      orgName += rest[k];
    }
  } else {
    // The run chain depends on this refusal: its last else takes whatever is left as a block
    // command, so an unknown name must not get past this point.
    return usage("unknown command " + std::string(command));
  }

  // A folder named on the command line that is not there is the command line's fault; a
  // default folder that cannot be made ends the run.
  const velt::WorkFolder folder = velt::resolveWorkFolder(workdir);
  if (!folder.usable()) {
    if (workdir) return usage(folder.refusal);
    std::cerr << "velt-cli: " << folder.refusal << '\n';
    return kExitError;
  }
  // A reference into `folder`, which therefore has to live as long as `dir` is used.
  const fs::path& dir = folder.dir;

  try {
    if (command == "org") {
      std::cout << velt::readOrgName(dir) << '\n';
      return 0;
    }
    if (command == "set-org") {
      // The settings belong to the folder: written only while no other copy works in it.
      if (!velt::folderWritable(dir)) {
        std::cerr << "velt-cli: " << velt::readOnlyFolderMessage(dir) << '\n';
        return kExitError;
      }
      velt::store::Database db(dir);
      // A busy folder is caught here, inside the outer handlers, to give 1, which neither of them
      // returns.
      try {
        db.lockFolder();
      } catch (const velt::store::TableBusy& e) {
        std::cerr << "velt-cli: " << e.what() << '\n';
        return kExitStopped;
      }
      if (const auto& undone = db.rolledBackAction())
        std::cerr << "velt-cli: Последняя операция (" << *undone << ") не была завершена и отменена\n";
      velt::writeOrgName(dir, orgName);
      return 0;
    }
  } catch (const std::invalid_argument& e) {
    // std::invalid_argument derives from std::exception, so this handler must stand first; the
    // other way round a refused value would give 3 and not 2.
    return usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "velt-cli: " << e.what() << '\n';
    return kExitError;
  }

  // Declared before the session that uses it, so it is destroyed after it.
  ConsoleUi ui(yes);
  velt::Session session(dir, ui);
  // No branch below returns directly: the code is kept in `rc` so that cleanup() runs before the
  // exit whatever the command answered.
  int rc = 0;
  if (command == "startup")
    rc = runStartup(session);
  else if (command == "period")
    rc = cmdPeriod(session, tper, year);
  else if (sneCommand)
    rc = velt::cli::runSneCommand(session, ui, sneArgs);
  else if (totalsCommand)
    rc = velt::cli::runTotalsCommand(session, ui, totalsArgs);
  else if (velt::cli::isAuxCommand(command))
    rc = velt::cli::runAuxCommand(session, ui, auxArgs);
  else if (command == "month-end")
    rc = velt::cli::runMonthEnd(session, ui, monthEndArgs);
  else if (command == "shares")
    rc = velt::cli::runSharesCommand(session, sharesArgs);
  else
    rc = velt::cli::runBlockCommand(session, ui, blockArgs);
  session.cleanup();
  return rc;
}
