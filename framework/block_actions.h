// What every row-list block screen does with its rows, written once over the block's
// definition: adding, deleting and copying rows, renumbering when the screen becomes active,
// loading an archived period back into the screen, writing the archive and running the
// calculation. The screen only calls these; the console and the tests call them the same way.
//
// Every action either completes or leaves the tables as they were: each runs under a
// store::Transaction named by blockActionName(), so a failure, a kill or a full disk at any
// instant undoes all its writes; besides, every value is checked against its field before the
// first write, so a value the table would refuse stops the action before anything is touched.
// Failures are thrown (with a message naming table, field and value where one is involved) for
// the error handler.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/block.h"
#include "store/table.h"

namespace velt {

class Session;
class ArchiveRun;

inline constexpr std::string_view kWarningTitle = "Предупреждение";
inline constexpr std::string_view kProgramTitle = "ВЕЛТ-ст";
inline constexpr std::string_view kDeleteQuestion = "Удалить запись?";
inline constexpr std::string_view kNoArchiveDate = "В архиве нет такой даты";
inline constexpr std::string_view kReplaceRowsQuestion =
    "Вы хотите заменить данные в окне без возможности восстановления?";
inline constexpr std::string_view kNotComputed = "Расчет не произведен";

// The period of rasper as the actions use it (read only; tper below 1 reads as 1).
struct CurrentPeriod {
  int tper = 1;
  int y = 0;
};
CurrentPeriod currentPeriod(Session& session);

// The block's input table, opened on first use and kept open by the session's database.
store::Table& blockInput(Session& session, const BlockDefinition& def);

// The selected enterprise's visible rows of the input table, in stored order.
std::vector<std::size_t> blockRows(Session& session, const BlockDefinition& def);

// The selected enterprise's name (main.nob); empty when main has no record for it.
std::string enterpriseName(Session& session);

// The name of a block's action, as a notice names it should the action be cut short and undone
// at the next start: blockActionName(def, "запись в архив") is "запись в архив, блок 2".
std::string blockActionName(const BlockDefinition& def, std::string_view what);
std::string blockActionName(int number, std::string_view what);

// The screen became active: renumbers the enterprise's rows 1..n and returns the first, the
// row the screen then shows as current.
std::optional<std::size_t> activateBlock(Session& session, const BlockDefinition& def);

// "Добавить строку": a blank row with nom = k_pes and the definition's defaults, rows
// renumbered. Returns the new row (the last one).
std::size_t addBlockRow(Session& session, const BlockDefinition& def);

// "Удалить": asks kDeleteQuestion; on OK marks `current` deleted and renumbers. Returns
// whether the row was deleted. With no current row nothing is asked and nothing marked.
bool deleteBlockRow(Session& session, const BlockDefinition& def,
                    std::optional<std::size_t> current);

// "Копировать": a new row holding every field of `current` (results and period included),
// rows renumbered. Returns the new row (the last one).
std::size_t copyBlockRow(Session& session, const BlockDefinition& def, std::size_t current);

// The values the "Вставить во все строки" fields start with: the definition's fillAllFields
// of the table's first record (empty values when the table has none).
std::vector<store::Value> fillAllDefaults(Session& session, const BlockDefinition& def);

// "Вставить во все строки": writes `values` (one per fillAllFields entry) into every row of the
// enterprise. Every value is checked against its field first, so a refused one changes nothing.
void fillAllRows(Session& session, const BlockDefinition& def, const std::vector<store::Value>& values);

enum class LoadOutcome {
  NoSuchDate,  // the archive holds no row of the enterprise for that period: told, nothing changed
  Cancelled,   // the user kept the rows
  Loaded,      // the enterprise's rows are the archived ones now
};

// "Заменить": replaces the enterprise's rows with those archived for period `tper` (1..13) of
// year `y`, the definition's fromArchive fields copied, nmec and ngod set to the current
// period, losses empty. The loaded rows keep their archived npp. `first`, when given,
// receives the first loaded row.
LoadOutcome loadFromArchive(Session& session, const BlockDefinition& def, int tper, int y,
                            std::optional<std::size_t>* first = nullptr);

enum class ArchiveOutcome {
  NotComputed,  // no row of the enterprise computed for the current period: told, nothing written
  Cancelled,    // an archive of the period exists and the user kept it
  Written,
};

// The visible records of an enterprise's archived period in a block archive (nmec, ngod, nom),
// its columns looked up once rather than by name for every record of a large archive.
store::Condition archivedPeriod(const store::Table& archive, int nom, int nmec, int ngod);

// The period key of arx_sum: the period right-aligned in 2 characters, "/", the year: " 5/2015".
std::string periodKey(int tper, int y);

// "Запись в архив": copies the enterprise's rows into the block's archive table (replacing an
// earlier archive of the current period after the definition's question) and writes the
// block's arx_sum record of the period: bounds from main, the sums, and the level values of
// dw_u when the enterprise's dw_u record holds the current period (0 otherwise).
// With a run (see framework/archive_run.h) the archive is read once for all the run's writings
// and packed at the run's end.
ArchiveOutcome writeArchive(Session& session, const BlockDefinition& def, ArchiveRun* run = nullptr);

// What follows a calculation that computed every row. The report and the workbook sheet are
// written by their own helpers; the caller passes them here. `sheet` is called only when the
// check box was ticked. Either may be empty.
struct CalculationFinish {
  std::function<void(BlockContext& ctx)> report;
  std::function<void(BlockContext& ctx)> sheet;
};

// "Расчет": stores the check box into the definition's run-state flag, runs the block's
// calculation over the enterprise's rows and, when it is Done, the finish steps.
CalcOutcome runCalculation(Session& session, const BlockDefinition& def, bool workbookTicked,
                           const CalculationFinish& finish = {});

// ---- checks shared with the screen

// The most rows one enterprise can have in a block: the largest number its npp field holds
// (999 for N 3).
std::size_t blockRowLimit(const store::Table& input);
// Throws Refusal (a message for the user, not a run-time error) when `rows` rows of one
// enterprise would exceed blockRowLimit; `consequence` says what did not happen.
void checkRowLimit(const store::Table& input, std::size_t rows, std::string_view consequence);

// The position of `field` in the table, for loops that read it record by record by position
// rather than by name; throws store::StoreError naming table and field when there is none.
int fieldPosition(const store::Table& table, std::string_view field);

// Throws store::StoreError (naming table, field and value, as the table itself would) when
// the table would refuse `v` for `field`, or when there is no such field.
void checkFieldValue(const store::Table& table, std::string_view field, const store::Value& v);

// The value a person typed into a cell of `field`: text as typed; a number with a point or a
// comma (blank is 0); a logical as T/F, Y/N or Д/Н. Throws store::StoreError with a message
// for the user when the text is not a value of that kind.
store::Value parseCellText(const store::Table& table, std::string_view field,
                           std::string_view text);

// The text a cell shows for a stored value: numbers with the field's decimals, texts without
// their trailing blanks.
std::string cellText(const store::Field& field, const store::Value& v);

}  // namespace velt
