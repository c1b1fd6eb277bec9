// The period workbook: one .xls per period in the working folder, made from the template, in
// which every block that is computed with its check box ticked writes a sheet of its own.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/bounds.h"
#include "platform/xls/workbook.h"

namespace velt {

class Session;

inline constexpr std::string_view kPeriodTemplate = "Velt-sostav-шаблон.xls";
// Sheets 1 to 10 of the blocks and 11 of the summation.
inline constexpr int kPeriodSheets = 11;
inline constexpr std::string_view kLevelsCaption = "В том числе потери, отнесенные к уровню:";

// "Velt-sostav_" + period + "." + year + ".xls": Velt-sostav_5.2015.xls for May 2015.
std::string periodWorkbookName(int tper, int y);

// "Дата расчета " followed by the date of the run, day, month and year.
std::string calculationDateText();

// Refuses to write a workbook that a spreadsheet program holds open (its lock file lies beside
// it) or that may not be written: writing under it would lose either our figures or the user's
// unsaved edits. `retry` ends the message, saying what to do again once the book is closed.
void refuseWorkbookOpenElsewhere(const std::filesystem::path& file,
                                 std::string_view retry = "повторите расчет");

// The workbook of the current period, opened; the template is copied to it first when the
// period has none (an existing workbook is reused as it stands). A missing template or a file
// that cannot be copied or opened is an error naming the file.
xls::Workbook openPeriodWorkbook(Session& session);

// The header cells every sheet carries: (2, 2) the enterprise, (2, 3) the organisation, (3, 3)
// the period name, (3, 4) the year, and the date text at `dateRow`, `dateCol`.
void writeSheetHeader(Session& session, xls::Sheet& sheet, int dateRow = 3, int dateCol = 8);

// A value of one cell of a data line; numbers are written rounded to `decimals` (2 unless the
// block's sheet says otherwise).
using SheetValue = std::variant<double, std::string>;
struct SheetCell {
  int col = 0;
  SheetValue value;
  int decimals = 2;
};

// A line of a sheet under the rows, written as it is given.
struct SheetLine {
  std::vector<SheetCell> cells;
  bool bold = false;
};

// A group of total lines under the rows of a block's sheet: the group line in bold with its
// caption and bounds, and under it one line per voltage level with the level's bounds.
struct SheetGroup {
  std::string caption;
  TotalBounds total;
  std::vector<TotalBounds> levels;  // in the order of BlockSheet::levelLabels
};

// The sheet of a block, in the common shape: its lines from row 6, the "Итого" line and the
// five level lines under them. A block with more totals gives its own groups of lines instead.
struct BlockSheet {
  int sheet = 0;    // position in the workbook
  int columns = 0;  // columns of the block's table
  // Columns emptied and set to regular type over the data lines when they are more than the
  // framed ones (0: the same).
  int formatColumns = 0;
  int dateColumn = 8;  // of the "Дата расчета" text in row 3
  std::vector<std::vector<SheetCell>> lines;  // one per input row, in stored order
  // Heavier vertical separators over the data lines: on the left of these columns, and on the
  // right of the last column; a heavier line closes the last data line.
  std::vector<int> separatorsLeft;
  int separatorRight = 0;  // 0: the last column
  // Whether the right edge of the table and the line under the last row are heavier; a block
  // whose sheet has only its column separators turns both off.
  bool heavyOutline = true;
  // Whether the "Итого" line is framed like the data lines; a block whose sheet frames only the
  // data lines turns it off.
  bool frameTotalLine = true;
  int totalLabelColumn = 2;
  std::array<int, 3> lossColumns{7, 8, 9};  // lower bound, central value, upper bound
  TotalBounds total;
  // 6-20, 35, 110, 220-330 and 500-750 kV, in that order.
  std::array<TotalBounds, 5> levels{};
  int levelLabelColumn = 6;

  // Where given, these groups follow the rows in place of the "Итого" line and its levels, with
  // their level lines labelled by levelLabels (levelLineLabels() when empty).
  std::vector<SheetGroup> groups;
  std::vector<std::string> levelLabels;
  // Where given, these lines follow the rows in place of every total line above: a block whose
  // total lines hold more than bounds (consumption beside losses) writes them itself.
  std::vector<SheetLine> trailer;
  // The earlier content is cleared down to n + clearedBelow (n the number of rows).
  int clearedBelow = 16;
};

// Labels of the level lines, in the order of BlockSheet::levels.
const std::array<std::string_view, 5>& levelLineLabels();

// Within an action (a store::Transaction of the working folder), the journal keeps the workbook
// file as it was until the action ends, as it keeps the old file of a rewritten table: an
// action undone by a failure or at the next start-up after a kill puts the old workbook back,
// or removes one it made. Called before every save of a workbook of the working folder and
// before one is made from the template; outside an action it does nothing.
void keepWorkbookForAction(const std::filesystem::path& file);

// Writes the block's sheet into the period workbook and saves it.
void writeBlockSheet(Session& session, const BlockSheet& content);

// The same on a sheet of an open workbook, without saving (the test and the writer share it).
void fillBlockSheet(Session& session, xls::Sheet& sheet, const BlockSheet& content);

}  // namespace velt
