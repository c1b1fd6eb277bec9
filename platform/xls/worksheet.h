// Exchange of table rows through a one-sheet worksheet file (.xls): field names in the first
// line, one record a line below it.
//
// The file is written in the Excel 5.0 form (code page 1251), which every spreadsheet program
// reads. Reading also takes the same sheet saved again in the Excel 97-2003 form, and such
// files written by other programs; a file that cannot be read whole changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/xls/workbook.h"
#include "store/table.h"

namespace velt::xls {

// One line of a worksheet: field name (lower case) -> value. Empty cells have no entry.
using WorksheetRow = std::map<std::string, store::Value>;

// Writes the chosen columns of the visible records meeting the condition, in stored order,
// replacing the file (a new file is renamed into place). Numbers go as numbers, texts without
// their trailing blanks, logicals as logical values; a null leaves the cell empty.
void writeWorksheet(const store::Table& table, const std::vector<std::string>& fields,
                    const std::filesystem::path& path, const store::Condition& cond = {});

// The lines of the first sheet below the field names, in order; lines without any value are
// skipped. Numbers read as double, texts as UTF-8, logical cells as bool.
std::vector<WorksheetRow> readWorksheet(const std::filesystem::path& path);
// The same for the bytes of such a file held in memory; `path` names it in messages.
std::vector<WorksheetRow> readWorksheetBytes(const std::string& bytes, const std::filesystem::path& path);
// The same for a workbook already open, read from its first sheet as an Excel 97-2003 file is
// (the workbook's path names it in messages): a caller that has the workbook need not read the
// file again.
std::vector<WorksheetRow> readWorksheet(Workbook& book);

// The same lines with the names matched to the table's fields (letter case ignored) and each
// value converted to its field's type; columns the table lacks are left out. A value that
// does not fit its field is an XlsError naming the file, the line and the field; so is a file
// whose first line names none of the table's fields.
std::vector<WorksheetRow> readWorksheet(const std::filesystem::path& path, const store::Table& table);

// One line of the first sheet read by position: its number in the sheet (1 is the first line)
// and the values of its cells in the columns asked for (0 is column A); empty cells and cells
// of blanks have no entry.
struct WorksheetLine {
  std::uint32_t line = 0;
  std::map<int, store::Value> cells;
};

// Every line of the first sheet with a value in one of the first `columns` columns, the first
// line included, in order; numbers as double, texts as UTF-8, logical cells as bool.
std::vector<WorksheetLine> readWorksheetLines(const std::filesystem::path& path, int columns);

// Appends one record per line (fields missing from the file stay empty) after the whole file
// has been read and checked. Returns the number of records appended.
std::size_t appendWorksheet(store::Table& table, const std::filesystem::path& path);

}  // namespace velt::xls
