/*
 * Recognises, parses and runs the console commands of block 4. isSneCommand claims a command line,
 * parseSneArgs turns it into an SneArgs without needing a session, and runSneCommand starts the
 * session, puts the enterprise and block into the shared state and passes control to the handler
 * of the command. The handlers do their main work under the error handler's guard and reduce the
 * result to a flag, from which status() makes the exit code. They dereference the optional
 * arguments without checking them, so only arguments that parseSneArgs accepted may be passed in.
 */
#include "cli/sne_commands.h"

#include <algorithm>
#include <iostream>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "cli/block_commands.h"
#include "framework/archive_viewer.h"
#include "framework/block_actions.h"
#include "platform/report/report_file.h"
#include "store/journal.h"
#include "store/utf8_path.h"

namespace velt::cli {

const std::string_view kSneUsage =
    "  substation list --enterprise N            the enterprise's substations: number and name\n"
    "  substation add --enterprise N [NAME]      add a substation, as \"Добавить ПС\" (prints its number)\n"
    "  substation rename --enterprise N NOM1 NAME\n"
    "  substation delete --enterprise N NOM1     delete a substation, as \"Удалить ПС\"\n"
    "  sne-set --enterprise N [--substation NOM1] FIELD=VALUE ...\n"
    "                        store counters and norms of block 4's enterprise record (or of a\n"
    "                        substation) as the screen does\n"
    "  norms [--cooling on|off] [--heating on|off]\n"
    "                        set and show the norm boxes chk1 and chk2 of block 4\n"
    "  calc 4 --enterprise N [--substation NOM1] [--report FILE] [--data-report FILE]\n"
    "  archive 4 --enterprise N [--substation NOM1]\n"
    "  sum-substations --enterprise N [--report FILE] [--data-report FILE]\n"
    "                        the sum over substations with its reports and its archive\n"
    "  archive-report 4 --enterprise N [--substation NOM1 | --sum] --entry PERIOD YEAR\n"
    "                   --from MONTH --report FILE\n"
    "  archive-delete 4 --enterprise N [--substation NOM1 | --sum] PERIOD YEAR\n"
    "                        without --substation block 4 works on the enterprise record\n";

namespace {

// The refusal texts in parseSneArgs spell out 1999 and 2099, so they must change together with
// these two bounds.
constexpr int kFirstArchiveYear = 1999;
constexpr int kLastYear = 2099;

// For these commands the first word that is no option is the block number: isSneCommand looks for
// it, and parseSneArgs removes it before it counts the other words.
bool takesBlock(std::string_view c) {
  return c == "calc" || c == "archive" || c == "archive-report" || c == "archive-delete";
}

// How many values follow an option of these commands.
int optionValues(std::string_view option) {
  // The count lets isSneCommand step over values, so that the 4 in "--entry 4 2024" is not taken
  // for the block number. An option that takes a value has to be listed here as well as in
  // parseSneArgs.
  if (option == "--entry") return 2;
  if (option == "--enterprise" || option == "--substation" || option == "--report" ||
      option == "--data-report" || option == "--from" || option == "--cooling" || option == "--heating")
    return 1;
  return 0;
}

// Both bounds are inclusive, and the empty result covers a word that is no number as well as one
// out of range.
std::optional<int> inRange(std::string_view s, int lo, int hi) {
  const auto v = parseInt(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

std::optional<bool> onOff(std::string_view s) {
  if (s == "on") return true;
  if (s == "off") return false;
  return std::nullopt;
}

bool reportExtensionKnown(const std::filesystem::path& p) {
  const std::string e = utf8FromPath(p.extension());
  return e == ".pdf" || e == ".PDF" || e == ".html" || e == ".htm";
}

int status(Session& s, bool ranToItsEnd) {
  // A recorded error outweighs the flag. A false flag without an error means the command was
  // refused, cancelled or had nothing to work on, and gives kExitStopped.
  if (s.errors().failed()) return kExitError;
  return ranToItsEnd ? 0 : kExitStopped;
}

// The last report of that name the command showed, written to the file.
bool writeReport(Session& s, ConsoleUi& ui, std::string_view name, const std::filesystem::path& file) {
  const auto& reports = ui.reports();
  // The search runs from the newest document back, so a report shown twice under one name is
  // written in its latest state.
  const auto it = std::find_if(reports.rbegin(), reports.rend(),
                               [&](const ReportDocument& d) { return d.name == name; });
  // No error is recorded here; the caller's flag turns false and the command ends with
  // kExitStopped.
  if (it == reports.rend()) return false;
  return s.errors().guard("report " + utf8FromPath(file), [&] { report::writeReportFile(*it, file); });
}

int substationCommand(Session& s, const SneArgs& a) {
  bool done = false;
  s.errors().guard("substation " + a.action, [&] {
    if (a.action == "list") {
      for (const Substation& sub : loadSubstations(s)) std::cout << sub.nom1 << ' ' << sub.nazv << '\n';
      done = true;
    } else if (a.action == "add") {
      // An empty result means that nothing was added: no number is printed and done stays false.
      if (const auto n = addSubstation(s, a.name)) {
        std::cout << *n << '\n';
        done = true;
      }
    } else if (a.action == "rename") {
      renameSubstation(s, *a.substation, *a.name);
      done = true;
    } else {
      // A number without a record is refused, and so are zero, negative numbers and those from
      // kSubstationTotal up, even where a record exists for them.
      if (!sneRecord(s, *a.substation) || *a.substation >= kSubstationTotal || *a.substation <= 0) {
        s.ui().tell("У ПЭС нет подстанции с номером " + std::to_string(*a.substation), kProgramTitle,
                    Icon::Information);
        return;
      }
      done = deleteSubstation(s, *a.substation);
    }
  });
  return status(s, done);
}

int sneSet(Session& s, const SneArgs& a) {
  bool done = false;
  s.errors().guard("sne-set", [&] {
    const std::size_t rec = requireSneRecord(s, a.substation.value_or(kEnterpriseRecord));
    // Every value is checked before the first is stored: a refused one stores nothing.
    std::vector<std::pair<std::string, store::Value>> values;
    for (const auto& [field, text] : a.assignments) {
      // The result holds either the parsed value or the reason of a refusal. checkSneValue runs
      // only on a parsed value, so the first reason found is the one told.
      auto parsed = parseSneText(s, field, text);
      std::optional<std::string> why;
      if (auto* w = std::get_if<std::string>(&parsed)) why = *w;
      else why = checkSneValue(s, field, std::get<store::Value>(parsed));
      if (why) {
        s.ui().tell(*why, kErrorTitle, Icon::Stop);
        return;
      }
      values.emplace_back(field, std::get<store::Value>(parsed));
    }
    // A refusal during storing is thrown and so skips the commit; it reaches the guard as an
    // error, while a refusal in the loop above is only told. Values are stored in the order typed,
    // so a field given twice ends with the later value.
    store::Transaction tx(s.db(), "sne-set");
    for (const auto& [field, v] : values)
      if (const auto why = storeSneValue(s, rec, field, v)) throw store::StoreError(*why);
    tx.commit();
    done = true;
  });
  return status(s, done);
}

int norms(Session& s, const SneArgs& a) {
  s.errors().guard("norms", [&] {
    // An option that was not typed arrives as an empty optional. The boxes are read again
    // afterwards, so the lines printed show the state after the change, or the present state when
    // no option was given.
    setNorms(s, a.cooling, a.heating);
    const SneNorms n = readNorms(s);
    std::cout << "chk1=" << (n.chk1 ? "on" : "off") << " (на охлаждение тр-ров)\n"
              << "chk2=" << (n.chk2 ? "on" : "off") << " (на обогрев выкл.)\n";
  });
  return status(s, true);
}

int calc(Session& s, ConsoleUi& ui, const SneArgs& a) {
  const int nom1 = a.substation.value_or(kEnterpriseRecord);
  // Starting from Refused means that an exception caught by the guard leaves ok false, and no
  // report is written from an unfinished calculation.
  SneCalcOutcome outcome = SneCalcOutcome::Refused;
  s.errors().guard("calc 4", [&] { outcome = calculateSne(s, nom1); });
  bool ok = outcome == SneCalcOutcome::Done;
  if (ok && a.report) ok = writeReport(s, ui, "rep_sne", *a.report);
  if (ok && a.dataReport) {
    // The data report is built and previewed here because writeReport only searches documents
    // already shown. A failed rep_sne leaves ok false, so this step is then skipped.
    s.errors().guard("data_sne", [&] { s.ui().preview(sneDataReport(s, nom1)); });
    ok = writeReport(s, ui, "data_sne", *a.dataReport);
  }
  return status(s, ok);
}

int archive(Session& s, const SneArgs& a) {
  ArchiveOutcome outcome = ArchiveOutcome::NotComputed;
  s.errors().guard("archive 4", [&] { outcome = writeSneArchive(s, a.substation.value_or(kEnterpriseRecord)); });
  // Every outcome other than Written, a kept archive included, ends with a non-zero status.
  return status(s, outcome == ArchiveOutcome::Written);
}

int sum(Session& s, ConsoleUi& ui, const SneArgs& a) {
  SubstationSumOutcome outcome = SubstationSumOutcome::NoneComputed;
  s.errors().guard("sum-substations", [&] { outcome = sumSubstations(s); });
  // The reports are made before the archive question: a kept archive still leaves them.
  const bool summed = outcome == SubstationSumOutcome::Written || outcome == SubstationSumOutcome::Cancelled;
  bool ok = summed;
  if (summed && a.report) ok = writeReport(s, ui, "rep_sne", *a.report) && ok;
  // writeReport stands before "&& ok" so that the second report is still tried when the first
  // could not be written.
  if (summed && a.dataReport) ok = writeReport(s, ui, "data_sne", *a.dataReport) && ok;
  // A cancelled archive leaves the requested reports written, yet the command ends with
  // kExitStopped.
  return status(s, ok && outcome == SubstationSumOutcome::Written);
}

ArchiveView viewOf(Session& s, const SneArgs& a) {
  // sneArchiveView gets only the session, so the choice of archive travels through the shared
  // state and has to be set before the call. Both callers put pr_999 back to 0 when they are done.
  s.state().pr_999 = a.sum ? 1 : 0;
  s.state().k_res = a.substation.value_or(kEnterpriseRecord);
  return sneArchiveView(s);
}

int archiveReport(Session& s, ConsoleUi& ui, const SneArgs& a) {
  bool printed = false;
  s.errors().guard("archive-report 4", [&] {
    const ArchiveView view = viewOf(s, a);
    // This entry, made from the typed period and year, is used when the list has no match;
    // printArchivePeriod then decides what comes of it. A listed entry replaces it whole, and its
    // own key with it.
    ArchiveEntry entry{periodKey(*a.period, *a.year), 0, *a.year};
    for (const ArchiveEntry& e : openArchiveList(s, view))
      if (e.nmes == *a.period && e.ngod == *a.year) entry = e;
    printed = printArchivePeriod(s, view, entry, *a.from) == ArchivePrint::Printed;
  });
  // Standing after the guard, the reset also happens when the work inside failed; otherwise later
  // archive work in this session would still find the sum selected.
  s.state().pr_999 = 0;
  // The report's name is not fixed here, so the name of the last document shown is used, and the
  // backward search finds that very document. With no documents at all writeReport returns false.
  if (printed) printed = writeReport(s, ui, ui.reports().empty() ? "" : ui.reports().back().name, *a.report);
  return status(s, printed);
}

int archiveDelete(Session& s, const SneArgs& a) {
  bool deleted = false;
  s.errors().guard("archive-delete 4", [&] {
    const ArchiveView view = viewOf(s, a);
    for (const ArchiveEntry& e : openArchiveList(s, view))
      if (e.nmes == *a.period && e.ngod == *a.year) {
        deleted = deleteArchiveEntry(s, view, e);
        // Leaves the lambda, so the message below is told only when no entry matched, not when
        // deleteArchiveEntry returned false.
        return;
      }
    s.ui().tell(std::string(kNoArchiveDate), kProgramTitle, Icon::Information);
  });
  s.state().pr_999 = 0;
  return status(s, deleted);
}

}  // namespace

bool isSneCommand(std::string_view command, const std::vector<std::string_view>& rest) {
  if (command == "substation" || command == "sne-set" || command == "norms" || command == "sum-substations")
    return true;
  if (!takesBlock(command)) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i].starts_with("--")) {
      // The loop's own increment then passes the option itself. In "calc --enterprise 4 13" the 4
      // is skipped, 13 is the first free word, and the line is not block 4's.
      i += static_cast<std::size_t>(optionValues(rest[i]));
      continue;
    }
    return rest[i] == "4";
  }
  // Without a block number the line is not claimed, so the "needs the block number" refusal of
  // parseSneArgs is not reached by way of this test.
  return false;
}

std::optional<std::string> parseSneArgs(std::string_view command,
                                        const std::vector<std::string_view>& rest, SneArgs& out) {
  // The result is cleared first, so nothing remains from an earlier parse. After a refusal it may
  // be half filled and must not be run.
  out = SneArgs{};
  out.command = std::string(command);
  std::vector<std::string_view> positional;
  const bool blockCommand = takesBlock(command);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    // Moves the loop index onto the value, so the loop goes on behind it. The next word is taken
    // whatever it looks like: in "--report --sum" the file name is "--sum", which the extension
    // check refuses.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= rest.size()) return std::nullopt;
      return rest[++i];
    };
    const auto fileOption = [&](std::optional<std::filesystem::path>& to) -> std::optional<std::string> {
      const auto v = value();
      if (!v) return std::string(a) + " needs a file name";
      to = pathFromUtf8(*v);
      if (!reportExtensionKnown(*to)) return std::string(a) + " writes .pdf or .html files, not '" + std::string(*v) + "'";
      return std::nullopt;
    };
    // Each branch also tests the command, so an option that belongs to another command falls
    // through to the "unknown option" refusal.
    if (a == "--enterprise" && command != "norms") {
      if (auto why = takeEnterprise(rest, i, out.enterprise)) return why;
    } else if (a == "--substation" &&
               (command == "sne-set" || command == "calc" || command == "archive" ||
                command == "archive-report" || command == "archive-delete")) {
      const auto v = value();
      // Zero is accepted here, while the NOM1 of rename and delete starts at 1.
      const auto n = v ? inRange(*v, 0, kLastSubstationNumber) : std::nullopt;
      if (!n) return "--substation needs a substation number from 0 to 998";
      out.substation = *n;
    } else if (a == "--sum" && (command == "archive-report" || command == "archive-delete")) {
      out.sum = true;
    } else if (a == "--report" && (command == "calc" || command == "sum-substations" || command == "archive-report")) {
      if (auto why = fileOption(out.report)) return why;
    } else if (a == "--data-report" && (command == "calc" || command == "sum-substations")) {
      if (auto why = fileOption(out.dataReport)) return why;
    } else if ((a == "--cooling" || a == "--heating") && command == "norms") {
      const auto v = value();
      const auto b = v ? onOff(*v) : std::nullopt;
      if (!b) return std::string(a) + " takes on or off";
      (a == "--cooling" ? out.cooling : out.heating) = *b;
    } else if (a == "--entry" && command == "archive-report") {
      // Two separate statements fix the order: the period is read first, then the year. Both are
      // tested for presence before either is converted.
      const auto p = value();
      const auto y = value();
      if (!p || !y) return "--entry needs PERIOD and YEAR";
      out.period = inRange(*p, 1, kYearPeriod);
      out.year = inRange(*y, kFirstArchiveYear, kLastYear);
      if (!out.period) return "PERIOD must be a number from 1 to 13, not '" + std::string(*p) + "'";
      if (!out.year) return "YEAR must be a number from 1999 to 2099, not '" + std::string(*y) + "'";
    } else if (a == "--from" && command == "archive-report") {
      const auto m = value();
      out.from = m ? inRange(*m, 1, 12) : std::nullopt;
      if (!out.from) return "--from needs the first month, a number from 1 to 12";
    } else if (a.starts_with("--")) {
      return "unknown option " + std::string(a) + " for " + std::string(command);
    } else {
      // Words with a single dash, such as "-5", are collected here too and are judged by the
      // checks below.
      positional.push_back(a);
    }
  }
  if (blockCommand) {
    if (positional.empty() || positional.front() != "4") return std::string(command) + " needs the block number";
    // With the block number gone, "archive-delete 4 13 2024" leaves just 13 and 2024 for the count
    // below.
    positional.erase(positional.begin());
  }
  // Zero is the initial value and stands for an enterprise that was not given.
  if (command != "norms" && out.enterprise == 0) return std::string(command) + " needs --enterprise N";
  if (out.sum && out.substation) return "--sum and --substation exclude each other";

  if (command == "substation") {
    if (positional.empty()) return "substation needs list, add, rename or delete";
    out.action = std::string(positional.front());
    const std::vector<std::string_view> args(positional.begin() + 1, positional.end());
    if (out.action == "list") {
      if (!args.empty()) return "substation list takes no arguments";
    } else if (out.action == "add") {
      if (args.size() > 1) return "substation add takes at most one NAME (quote a name with blanks)";
      if (!args.empty()) out.name = std::string(args.front());
    } else if (out.action == "rename" || out.action == "delete") {
      const std::size_t want = out.action == "rename" ? 2 : 1;
      if (args.size() != want)
        return out.action == "rename" ? "substation rename needs NOM1 and NAME" : "substation delete needs NOM1";
      // NOM1 shares the field with --substation, which is why runSneCommand leaves "substation"
      // out of its own check of the number.
      out.substation = inRange(args.front(), 1, kLastSubstationNumber);
      if (!out.substation) return "NOM1 must be a substation number from 1 to 998, not '" + std::string(args.front()) + "'";
      if (want == 2) out.name = std::string(args[1]);
    } else {
      return "substation needs list, add, rename or delete, not '" + out.action + "'";
    }
  } else if (command == "sne-set") {
    if (positional.empty()) return "sne-set needs FIELD=VALUE";
    const auto& fields = sneInputFields();
    for (std::string_view p : positional) {
      // Only the first "=" separates, so a value may contain further ones. "n35=" passes with an
      // empty text, which parseSneText judges later; "=5" has no field and is refused.
      const auto eq = p.find('=');
      if (eq == std::string_view::npos || eq == 0) return "sne-set takes FIELD=VALUE, not '" + std::string(p) + "'";
      std::string field(p.substr(0, eq));
      // Lowers ASCII letters only, independent of the locale, so "N35" finds n35 in the field
      // list.
      std::transform(field.begin(), field.end(), field.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      if (std::find(fields.begin(), fields.end(), field) == fields.end())
        return "unknown field '" + field + "' (fields typed on the screen: n35 ... spl, oxtr, oxb)";
      out.assignments.emplace_back(field, std::string(p.substr(eq + 1)));
    }
  } else if (command == "archive-delete") {
    if (positional.size() != 2) return "archive-delete 4 needs PERIOD and YEAR";
    out.period = inRange(positional[0], 1, kYearPeriod);
    out.year = inRange(positional[1], kFirstArchiveYear, kLastYear);
    if (!out.period) return "PERIOD must be a number from 1 to 13, not '" + std::string(positional[0]) + "'";
    if (!out.year) return "YEAR must be a number from 1999 to 2099, not '" + std::string(positional[1]) + "'";
  } else if (!positional.empty()) {
    return std::string(command) + " takes no further arguments: '" + std::string(positional.front()) + "'";
  }
  // archiveReport dereferences all of these. The year needs no test of its own, because --entry
  // either sets period and year together or is refused.
  if (command == "archive-report" && (!out.period || !out.from || !out.report))
    return "archive-report 4 needs --entry PERIOD YEAR, --from MONTH and --report FILE";
  return std::nullopt;
}

int runSneCommand(Session& s, ConsoleUi& ui, const SneArgs& a) {
  const StartResult r = s.startup();
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  // Has to come before the enterprise is chosen: norms takes no --enterprise, so the number is
  // still 0.
  if (a.command == "norms") return norms(s, a);

  // As in the main window: the enterprise chosen, then the block-4 button pressed.
  if (!s.errors().guard("main: nom = " + std::to_string(a.enterprise), [&] {
        if (!mainRecord(s.db().table("main"), a.enterprise))
          throw store::StoreError("Таблица main не содержит предприятия " + std::to_string(a.enterprise));
        // The enterprise and block are set before the two calls below, which receive only the
        // session. The test above comes first, so an unknown enterprise does not get into the
        // state.
        s.state().k_pes = a.enterprise;
        s.state().NOM_Z = kAuxiliariesBlock;
        prov_sne(s);
        loadSubstations(s);
      }) ||
      s.errors().failed())
    return kExitError;
  // The other commands need an existing record, so a wrong number stops here before a handler
  // starts. "substation" deals with its number itself.
  if (a.substation && a.command != "substation") {
    if (!sneRecord(s, *a.substation)) {
      std::cerr << "velt-cli: у предприятия " << a.enterprise << " нет подстанции с номером "
                << *a.substation << '\n';
      return kExitStopped;
    }
  }
  s.state().k_res = a.substation.value_or(kEnterpriseRecord);

  if (a.command == "substation") return substationCommand(s, a);
  if (a.command == "sne-set") return sneSet(s, a);
  if (a.command == "calc") return calc(s, ui, a);
  if (a.command == "archive") return archive(s, a);
  if (a.command == "sum-substations") return sum(s, ui, a);
  if (a.command == "archive-report") return archiveReport(s, ui, a);
  // The last command needs no test: the names isSneCommand accepts are all handled above except
  // archive-delete.
  return archiveDelete(s, a);
}

}  // namespace velt::cli
