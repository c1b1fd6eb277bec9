// A row-list block described once: its tables, its grid, the defaults of a new row, what goes
// to and comes from its archive, its reports, its sheet of the period workbook and its
// calculation. The common block screen, archive writing and viewing, loading from the archive,
// the console and the summation all read this description, so adding a block means writing
// one definition and listing it in the registry.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_state.h"
#include "store/table.h"

namespace velt {

class Session;
struct BlockDefinition;
struct BlockSheet;  // framework/workbook_export.h

enum class Control {
  Text,   // a plain text cell
  Combo,  // a drop-down list that also accepts a typed value
  List,   // a drop-down list that takes only its own items
};

// What a number typed into a cell must be for the block's calculation to take it.
enum class Entry {
  Any,
  NotNegative,  // 0 or more
  Positive,     // more than 0
};

struct GridColumn {
  std::string header;  // shown as it stands, leading blanks included
  std::string field;
  Control control = Control::Text;
  std::vector<std::string> items = {};  // the drop-down list of Combo and List cells
  int width = 0;                   // display width in characters; 0 takes the field's width
  bool marked = false;             // the heading is shown in red (the screen's note says why)
  // A List over a numeric field that stores the position (1..n) of the chosen item; a value
  // outside 1..n (null, 0) shows empty.
  bool storesPosition = false;
  // Decimals a number is shown with (the column's picture, "99999.99" is 2); < 0 the field's.
  // Its editor shows the stored value in full, so that confirming a cell never cuts a decimal.
  int decimals = -1;
  // Items that depend on the row (the catalogue's types of the row's own group, say); when
  // set, they take the place of `items` each time the cell is edited.
  std::function<std::vector<std::string>(Session& session, std::size_t rec)> rowItems = {};
  // Refusals at entry of what the calculation would stop on: a number out of its range, a cell
  // emptied that the row needs, a typed text of a drop-down that its list does not hold.
  Entry entry = Entry::Any;
  bool required = false;
  bool fromList = false;
};

// A button of the block screen: its caption, its hint and its status bar text (empty: none).
struct ButtonText {
  std::string caption;
  std::string tip;
  std::string status;
};

struct BlockDefinition;

// A further button of a block screen, acting on the enterprise's rows (`current` is the row the
// grid shows as current, if any); the screen shows the rows again afterwards.
struct ScreenButton {
  std::string name;  // object name
  ButtonText text;
  std::function<void(Session& session, const BlockDefinition& def,
                     std::optional<std::size_t> current)>
      action;
};

// A screen of a block's own that its block screen opens with a button: the button's object name
// and caption, and the name the front end knows the screen by, which also names the step in an
// error message (the monthly distribution table whose shares it edits: "popr_k", ...).
struct OwnScreen {
  std::string name;
  std::string caption;
  std::string screen;
};

// A field copied between the input table and the archive table; `to` empty keeps the name.
// `decimals` >= 0 rounds a number on the way (ROUND, halves away from zero).
struct FieldCopy {
  std::string from;
  std::string to;
  int decimals = -1;

  const std::string& target() const { return to.empty() ? from : to; }
};

// What the archive writing puts into the block's arx_sum record besides the bounds and levels.
// A field left unset is not written, so it keeps what the record held.
struct ArchiveSums {
  double sr = 0;  // the central total of the archived rows
  std::optional<double> sn;
  std::optional<double> kol;
};

// How a calculation ended.
enum class CalcOutcome {
  NoRows,   // the enterprise has no row: nothing computed, nothing written
  Stopped,  // a row failed its check: its message was shown; main and dw_u untouched
  Done,     // every row computed, or skipped with its message by a block that skips failing
            // rows (BlockCalculation::skipRow); main and dw_u written
};

// What a calculation works on: the session (tables, run state, Ui) and the block's input
// table with the enterprise's visible rows in stored order.
struct BlockContext {
  Session& session;
  const BlockDefinition& def;
  store::Table& input;
  std::vector<std::size_t> rows;
};

struct BlockDefinition {
  int number = 0;            // NOM_Z: 2..14 (13 is the summation, which is not a row-list block)
  std::string name;          // input table and the stem of the field names: "pbc", "pshr", ...
  std::string archiveTable;  // "arx_" + name
  std::string screen;        // "f_" + name
  std::string heading;       // heading of the block screen; empty: the screen has none
  std::string caption;       // the screen's window caption; empty: the program's title

  std::vector<GridColumn> columns;
  // A note shown beside the grid, one text per line (empty: none).
  std::vector<std::string> note;
  // Values "Добавить строку" puts into a new row besides nom = k_pes.
  std::vector<std::pair<std::string, store::Value>> newRow;

  // Archive writing: the fields copied from each input row (nmec and ngod are set to the
  // period), and the sums for arx_sum (nullptr: sr = Σ dw as stored, no sn, no kol).
  std::vector<FieldCopy> toArchive;
  std::function<ArchiveSums(const store::Table& input, const std::vector<std::size_t>& rows)>
      archiveSums;
  // Rounding of mn and mx taken from main into arx_sum (< 0: as stored).
  int boundsDecimals = -1;
  // Further fields of the enterprise's dw_u record copied into arx_sum: {dw_u field, arx_sum field}.
  std::vector<std::pair<std::string, std::string>> dwuToArchive;
  // Loading from the archive: the fields copied back (nmec and ngod become the current period).
  std::vector<FieldCopy> fromArchive;

  // The row buttons and the calculation button.
  ButtonText addButton{"Добавить строку", "Добавить запись", ""};
  ButtonText deleteButton{"Удалить", "Удалить запись", "Удалить фидер"};
  ButtonText copyButton{"Копировать", "Копировать запись", ""};
  ButtonText calculateButton{"Расчет", "Расчет", ""};

  // "Вставить во все строки": unlabelled entry fields for these fields of the input table, in
  // order, filled from the first record of the table when the screen opens; the button writes
  // their values into every row of the enterprise. None: the screen has neither.
  std::vector<std::string> fillAllFields;
  // Screens of the block's own, each opened by a button under the archive buttons (the shares
  // of the block's monthly distribution table). None: no button.
  std::vector<OwnScreen> ownScreens;

  // Captions that differ between blocks (some carry a trailing blank).
  std::string archiveButton = "Запись в архив";
  std::string viewButton = "Просмотр архива";
  std::string replaceButton = "Заменить";
  std::string replaceQuestion = "Архив за эту дату существует. Заменить?";

  // Spreadsheet export: sheet of the period workbook (0: none, and the screen has no check box)
  // and the run-state flag the check box sets.
  int sheet = 0;
  int RunState::*workbookFlag = nullptr;
  // The content of the block's sheet after a calculation that computed every row.
  std::function<BlockSheet(BlockContext& ctx)> sheetContent;

  // Reports: of the calculation, of one archived period, of a sum over months.
  std::string report;
  // Decimals the calculation report prints for columns whose own differ (the loss columns
  // always take the block's decimals), and for the block's own values (k1, ...) where they are
  // not the block's decimals.
  std::map<std::string, int, std::less<>> reportDecimals;
  std::string archiveReport;
  std::string sumReport;

  // Archive viewer: fields added to tmp besides the common ones, and the fields of the
  // single-period listing, in order.
  std::vector<std::string> tmpExtras;
  std::vector<std::string> listingFields;

  // The calculation over ctx.rows; it writes the rows through BlockCalculation and ends with
  // finish() when every row passed.
  std::function<CalcOutcome(BlockContext& ctx)> calculate;

  // A check of a typed value before it is stored: returns the message to show, or nothing.
  std::function<std::optional<std::string>(const std::string& field, const store::Value& value)>
      checkEdit;
  // The same for a check that needs the row or the period: the message, or nothing.
  std::function<std::optional<std::string>(Session& session, const store::Table& input,
                                           std::size_t rec, const std::string& field,
                                           const store::Value& value)>
      checkRowEdit;
  // What follows a stored change of a cell: a field emptied with it, a warning.
  std::function<void(Session& session, store::Table& input, std::size_t rec,
                     const std::string& field)>
      afterEdit;
  // Further buttons of the screen, on a line under the archive buttons.
  std::vector<ScreenButton> extraButtons;
  // A warning about a typed value that is stored all the same (outage days beyond the period):
  // returns the message shown after the value has been written, or nothing.
  std::function<std::optional<std::string>(Session& session, const std::string& field,
                                           const store::Value& value)>
      editWarning;
  // The form in which the block keeps a typed value, where it has one (a voltage typed "6"
  // kept as the list's "  6"): returns the value to store, or nothing to store it as typed.
  std::function<std::optional<store::Value>(const std::string& field, const store::Value& value)>
      storedForm;
};

// The blocks that have a definition, by number.
const std::vector<const BlockDefinition*>& blockDefinitions();
// nullptr when block `number` has no definition (yet).
const BlockDefinition* findBlock(int number);

}  // namespace velt
