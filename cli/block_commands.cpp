/*
 * Parses and runs the console commands that calculate a block and handle its archive.
 * parseBlockArgs checks the words against the known blocks without a session, and runBlockCommand
 * then starts the session, selects the enterprise, renumbers the rows where the command needs it
 * and calls one small function per command. Those functions run the framework's procedure inside
 * the error guard and turn its outcome into an exit status. Reports pass through ConsoleUi, from
 * which the last one is written to the file. parseInt and takeEnterprise also serve the auxiliary
 * commands.
 */
#include "cli/block_commands.h"

#include <charconv>
#include <iostream>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "framework/archive_viewer.h"
#include "framework/block.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "framework/workbook_export.h"
#include "platform/report/report_file.h"
#include "store/utf8_path.h"

namespace velt::cli {

const std::string_view kBlockUsage =
    "  calc BLOCK --enterprise N [--workbook] [--report FILE]\n"
    "                        compute block BLOCK for enterprise N over the stored rows and period,\n"
    "                        as \"Расчет\" does; --workbook writes its sheet of the period workbook,\n"
    "                        --report writes the calculation's report (.pdf or .html)\n"
    "  archive BLOCK --enterprise N\n"
    "                        write the block's archive of the period, as \"Запись в архив\" does\n"
    "  load BLOCK --enterprise N PERIOD YEAR\n"
    "                        replace the enterprise's rows with an archived period, as \"Заменить\"\n"
    "  archive-report BLOCK --enterprise N --entry PERIOD YEAR --from MONTH --report FILE\n"
    "                        print from the archive as \"За период\" does: the archived period, or\n"
    "                        the sum of the months MONTH..PERIOD of YEAR\n"
    "  archive-delete BLOCK --enterprise N PERIOD YEAR\n"
    "                        delete an archived period, as \"Удалить из архива\" does\n";

// The whole text must be a number: "8" passes, while "8a", " 8", "+8" and an empty text are
// refused, and so is a value that does not fit an int. A minus sign is accepted, so callers check
// the range themselves.
std::optional<int> parseInt(std::string_view s) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

namespace {

// Declared ahead because takeEnterprise, which other files can call, stands before the definition;
// both unnamed namespaces are the same one.
std::optional<int> inRange(std::string_view s, int lo, int hi);

}  // namespace

// Expects i on the option and leaves it on the value, so the caller's loop goes on with the next
// word. A returned text is the reason for a refusal, and enterprise is then unchanged.
std::optional<std::string> takeEnterprise(const std::vector<std::string_view>& rest, std::size_t& i,
                                          int& enterprise) {
  if (i + 1 >= rest.size()) return "--enterprise needs the number of the enterprise";
  const std::string_view v = rest[++i];
  // Zero lies outside the range, which lets both parsers use it for "not given".
  const auto n = inRange(v, 1, 3);
  if (!n) return "--enterprise must be 1, 2 or 3, not '" + std::string(v) + "'";
  enterprise = *n;
  return std::nullopt;
}

namespace {

// Both ends belong to the range; text that is no number and a number outside it give the same
// empty result.
std::optional<int> inRange(std::string_view s, int lo, int hi) {
  const auto v = parseInt(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

// An exact comparison of the listed spellings; a name without an extension is refused too.
bool reportExtensionKnown(const std::filesystem::path& p) {
  const std::string e = utf8FromPath(p.extension());
  return e == ".pdf" || e == ".PDF" || e == ".html" || e == ".htm";
}

// The archived years go back before the years a period can be set to.
constexpr int kFirstArchiveYear = 1999;
// The messages of parseBlockArgs spell out both years, so a change here has to be made there as
// well.
constexpr int kLastYear = 2099;

}  // namespace

// The last command has no test of its own in runBlockCommand; a name added here without a branch
// there would delete an archived period.
bool isBlockCommand(std::string_view c) {
  return c == "calc" || c == "archive" || c == "load" || c == "archive-report" ||
         c == "archive-delete";
}

std::optional<std::string> parseBlockArgs(std::string_view command,
                                          const std::vector<std::string_view>& rest,
                                          BlockArgs& out) {
  // Cleared first so that a reused object carries nothing over; after a refusal it may be half
  // filled.
  out = BlockArgs{};
  out.command = std::string(command);
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view a = rest[i];
    // Takes the next word by moving i, or gives nothing at the end of the list. It does not look
    // whether that word is itself an option.
    auto next = [&](std::string_view what) -> std::optional<std::string_view> {
      if (i + 1 >= rest.size()) return std::nullopt;
      (void)what;
      return rest[++i];
    };
    if (a == "--enterprise") {
      if (auto why = takeEnterprise(rest, i, out.enterprise)) return why;
    } else if (a == "--workbook" && command == "calc") {
      out.workbook = true;
    } else if (a == "--report" && (command == "calc" || command == "archive-report")) {
      const auto v = next("FILE");
      if (!v) return "--report needs a file name";
      out.report = pathFromUtf8(*v);
      // Checked now, so that a wrong extension is refused before a long calculation rather than
      // after it.
      if (!reportExtensionKnown(*out.report))
        return "--report writes .pdf or .html files, not '" + std::string(*v) + "'";
    } else if (a == "--entry" && command == "archive-report") {
      // The two calls must stay in this order, since each one moves on by a word: "--entry 3 2015"
      // gives period 3 and year 2015.
      const auto p = next("PERIOD");
      const auto y = next("YEAR");
      if (!p || !y) return "--entry needs PERIOD and YEAR";
      out.period = inRange(*p, 1, kYearPeriod);
      out.year = inRange(*y, kFirstArchiveYear, kLastYear);
      if (!out.period) return "PERIOD must be a number from 1 to 13, not '" + std::string(*p) + "'";
      if (!out.year)
        return "YEAR must be a number from 1999 to 2099, not '" + std::string(*y) + "'";
    } else if (a == "--from" && command == "archive-report") {
      const auto m = next("MONTH");
      if (!m) return "--from needs the first month";
      out.from = inRange(*m, 1, 12);
      if (!out.from) return "MONTH must be a number from 1 to 12, not '" + std::string(*m) + "'";
    } else if (a.starts_with("--")) {
      // An option that belongs to another command also ends here, such as --workbook given to
      // archive.
      return "unknown option " + std::string(a) + " for " + std::string(command);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return std::string(command) + " needs the block number";
  const auto block = parseInt(positional.front());
  if (!block) return "BLOCK must be a block number, not '" + std::string(positional.front()) + "'";
  // runBlockCommand dereferences the result of findBlock without a test and depends on this check.
  if (!findBlock(*block)) {
    std::string known;
    for (const BlockDefinition* d : blockDefinitions())
      known += (known.empty() ? "" : ", ") + std::to_string(d->number);
    return "block " + std::to_string(*block) + " cannot be computed here (blocks: " + known + ")";
  }
  out.block = *block;
  if (out.enterprise == 0) return std::string(command) + " needs --enterprise N";

  // These two commands take the period as free words, which may stand apart from the block number:
  // "load 5 --enterprise 1 3 2015" leaves 5, 3 and 2015.
  const bool takesPeriod = command == "load" || command == "archive-delete";
  if (takesPeriod) {
    if (positional.size() != 3) return std::string(command) + " needs BLOCK, PERIOD and YEAR";
    out.period = inRange(positional[1], 1, kYearPeriod);
    out.year = inRange(positional[2], kFirstArchiveYear, kLastYear);
    if (!out.period)
      return "PERIOD must be a number from 1 to 13, not '" + std::string(positional[1]) + "'";
    if (!out.year)
      return "YEAR must be a number from 1999 to 2099, not '" + std::string(positional[2]) + "'";
  } else if (positional.size() != 1) {
    return std::string(command) + " takes only the block number besides its options";
  }
  // archiveReport dereferences all three, so none may be missing once the parse has succeeded.
  if (command == "archive-report" && (!out.period || !out.from || !out.report))
    return "archive-report needs --entry PERIOD YEAR, --from MONTH and --report FILE";
  return std::nullopt;
}

namespace {

// The exit status once the procedure's own outcome is known: a run-time error anywhere wins.
int status(Session& s, bool ranToItsEnd) {
  if (s.errors().failed()) return kExitError;
  return ranToItsEnd ? 0 : kExitStopped;
}

// False either when no report was produced or when writing failed; calc looks at the list of
// reports to tell the two apart.
bool writeLastReport(Session& s, ConsoleUi& ui, const std::filesystem::path& file) {
  if (ui.reports().empty()) return false;
  return s.errors().guard("report " + utf8FromPath(file),
                          [&] { report::writeReportFile(ui.reports().back(), file); });
}

int calc(Session& s, ConsoleUi& ui, const BlockDefinition& def, const BlockArgs& a) {
  // The starting value also remains when the calculation throws, so the message about missing rows
  // is held back if an error was recorded.
  CalcOutcome outcome = CalcOutcome::NoRows;
  // Has to come before the calculation, because the report is produced during it and read from the
  // list afterwards.
  ui.keepReports(a.report.has_value());
  s.errors().guard("calc " + def.name, [&] {
    outcome = runCalculation(s, def, a.workbook, standardFinish());
  });
  if (outcome == CalcOutcome::NoRows && !s.errors().failed())
    std::cerr << "velt-cli: предприятие " << a.enterprise << " не имеет строк в таблице "
              << def.name << ": расчет не произведен\n";
  // The results are already stored at this point, so a failed report gets its own message, which
  // says so. The exit status still becomes an error through status.
  if (outcome == CalcOutcome::Done && a.report) {
    if (!writeLastReport(s, ui, *a.report) && !ui.reports().empty())
      std::cerr << "velt-cli: расчет выполнен и сохранен; отчет " << a.report->string() << " не записан: "
                << forConsole(s.errors().lastMessage()) << '\n';
  }
  // A sheet that could not be written leaves the results stored and the workbook as it was.
  if (outcome == CalcOutcome::Done && s.errors().failed() && s.errors().lastStep().starts_with("Velt-sostav"))
    std::cerr << "velt-cli: расчет выполнен и сохранен; лист " << def.sheet << " книги "
              << periodWorkbookName(currentPeriod(s).tper, currentPeriod(s).y) << " не записан: "
              << forConsole(s.errors().lastMessage()) << '\n';
  return status(s, outcome == CalcOutcome::Done);
}

int archive(Session& s, const BlockDefinition& def) {
  // Starts as a failure, so that an exception inside the guard cannot pass for a written archive;
  // load and the functions after it do the same.
  ArchiveOutcome outcome = ArchiveOutcome::NotComputed;
  s.errors().guard("archive " + def.archiveTable, [&] { outcome = writeArchive(s, def); });
  return status(s, outcome == ArchiveOutcome::Written);
}

int load(Session& s, const BlockDefinition& def, const BlockArgs& a) {
  LoadOutcome outcome = LoadOutcome::NoSuchDate;
  s.errors().guard("load " + def.archiveTable,
                   [&] { outcome = loadFromArchive(s, def, *a.period, *a.year); });
  return status(s, outcome == LoadOutcome::Loaded);
}

// The archived entry of a period, or an entry of period 0 when there is none: the viewer then
// refuses it as a wrong period, as the window does with an empty list.
ArchiveEntry findEntry(const std::vector<ArchiveEntry>& list, int period, int year) {
  for (const ArchiveEntry& e : list)
    if (e.nmes == period && e.ngod == year) return e;
  return ArchiveEntry{periodKey(period, year), 0, year};
}

int archiveReport(Session& s, ConsoleUi& ui, const BlockDefinition& def, const BlockArgs& a) {
  bool printed = false;
  s.errors().guard("archive-report " + def.archiveTable, [&] {
    const auto list = openArchiveList(s, def);
    // The entry is looked up in the list just opened, by period and year together.
    printed = printArchivePeriod(s, def, findEntry(list, *a.period, *a.year), *a.from) ==
              ArchivePrint::Printed;
  });
  // Nothing is written unless the printing succeeded, and the result of the writing then decides
  // the exit status.
  if (printed) printed = writeLastReport(s, ui, *a.report);
  return status(s, printed);
}

int archiveDelete(Session& s, const BlockDefinition& def, const BlockArgs& a) {
  bool deleted = false;
  s.errors().guard("archive-delete " + def.archiveTable, [&] {
    const auto list = openArchiveList(s, def);
    for (const ArchiveEntry& e : list)
      if (e.nmes == *a.period && e.ngod == *a.year) {
        deleted = deleteArchiveEntry(s, def, e);
        // Leaves only the lambda, after the first match, so the message below appears just when
        // the list holds no such entry.
        return;
      }
    s.ui().tell(std::string(kNoArchiveDate), kProgramTitle, Icon::Information);
  });
  return status(s, deleted);
}

}  // namespace

// Expects arguments that parseBlockArgs has accepted. The order is fixed: start-up, enterprise,
// current block, renumbering, then the command itself.
int runBlockCommand(Session& s, ConsoleUi& ui, const BlockArgs& a) {
  const StartResult r = s.startup();
  // A busy folder is reported as stopped and any other failed start as an error.
  if (r != StartResult::Ready) return r == StartResult::FolderBusy ? kExitStopped : kExitError;
  if (s.errors().failed()) return kExitError;
  const BlockDefinition& def = *findBlock(a.block);

  // The enterprise is chosen as in the main window: its record of main becomes the selected one.
  if (!s.errors().guard("main: nom = " + std::to_string(a.enterprise), [&] {
        if (!mainRecord(s.db().table("main"), a.enterprise))
          throw store::StoreError("Таблица main не содержит предприятия " +
                                  std::to_string(a.enterprise));
        // Reached only when the record exists, so a wrong number leaves the previous selection
        // alone.
        s.state().k_pes = a.enterprise;
      }))
    return kExitError;
  if (s.errors().failed()) return kExitError;
  s.state().NOM_Z = def.number;
  // Every button of the block screen is pressed on an open screen, and opening it renumbers the
  // enterprise's rows; the console does the same before the button's procedure.
  if (a.command == "calc" || a.command == "archive" || a.command == "load") {
    // Tests the recorded errors besides the guard's own result, so the command does not start
    // after a failed renumbering. The two remaining commands work from the archive list and skip
    // this step.
    if (!s.errors().guard("W_NPP " + def.name, [&] { activateBlock(s, def); }) || s.errors().failed())
      return kExitError;
  }

  if (a.command == "calc") return calc(s, ui, def, a);
  if (a.command == "archive") return archive(s, def);
  if (a.command == "load") return load(s, def, a);
  if (a.command == "archive-report") return archiveReport(s, ui, def, a);
  return archiveDelete(s, def, a);
}

}  // namespace velt::cli
