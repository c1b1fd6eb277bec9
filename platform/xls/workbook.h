// Spreadsheet workbooks (.xls, the Excel 97-2003 form) read, changed and saved directly.
//
// A workbook is loaded whole into memory. The cells and formats the program changes are
// rewritten; every other record of the file (other sheets, labels, frames, merged cells,
// column widths, names, drawings, document properties) is written back as it was read, so a
// template edited in a spreadsheet program keeps its look. Saving builds the new file beside
// the old one and renames it into place: a failed save leaves the old file untouched.
//
// Rows and columns are counted from 1, as a person reads them (row 1 column 1 is A1).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace velt::xls {

// Any failure with a workbook or worksheet file. The message names the file and says, in
// Russian, what is wrong; it is meant to be shown to the user as it stands.
class XlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The content of a cell: empty, a number or a text. A formula reads as the value it last had;
// a logical value reads as 1 or 0.
using CellValue = std::variant<std::monostate, double, std::string>;

enum class Line : std::uint8_t { None = 0, Thin = 1, Medium = 2 };
enum class Edge : std::uint8_t { Left, Right, Top, Bottom };
enum class HAlign : std::uint8_t { General = 0, Left = 1, Center = 2, Right = 3 };
enum class VAlign : std::uint8_t { Top = 0, Center = 1, Bottom = 2 };

// How a sheet prints, on A4 paper. With fitWidth every column goes on one page width (the
// printout scaled down as far as needed) and the rows take as many pages as they need.
// Margins are in centimetres; one not given stays as the sheet has it (the spreadsheet
// program's own when the sheet has none).
enum class Orientation : std::uint8_t { Portrait, Landscape };
struct PageSetup {
  Orientation orientation = Orientation::Portrait;
  bool fitWidth = false;
  std::optional<double> left, right, top, bottom;
};

// A rectangle of cells, corners included.
struct Range {
  int row1 = 1, col1 = 1, row2 = 1, col2 = 1;
};

// How a cell looks, as far as the program sets it.
struct CellFormat {
  bool bold = false;
  bool italic = false;
  double size = 10;  // points
  Line left = Line::None, right = Line::None, top = Line::None, bottom = Line::None;
  HAlign horizontal = HAlign::General;
  VAlign vertical = VAlign::Bottom;
  bool wrap = false;
  bool operator==(const CellFormat&) const = default;
};

// A change of format: what is set is changed, the rest of the cell's format is kept.
struct FormatChange {
  std::optional<bool> bold, italic;
  std::optional<double> size;
  std::optional<Line> left, right, top, bottom;
  std::optional<HAlign> horizontal;
  std::optional<VAlign> vertical;
  std::optional<bool> wrap;
};

class Workbook;
namespace detail {
struct Book;
}

// One sheet of an open workbook, addressed by its position. It stays valid while the
// workbook lives (moving the workbook keeps it valid). Every call checks its row and column numbers (rows 1..65536, columns
// 1..256) and throws XlsError outside them.
class Sheet {
 public:
  std::string name() const;
  int position() const { return index_ + 1; }

  // ---- values
  CellValue value(int row, int col) const;
  void setNumber(int row, int col, double v);
  void setText(int row, int col, std::string_view utf8);
  void clear(int row, int col);           // contents and formats
  void clear(const Range& r);
  void emptyContents(const Range& r);     // contents only; formats stay
  // The last row and column holding a cell record (0 when the sheet has none).
  int lastRow() const;
  int lastColumn() const;
  // Calls fn for every cell holding a value, row by row, left to right.
  void forEachValue(const std::function<void(int row, int col, const CellValue& v)>& fn) const;

  // ---- formats
  CellFormat format(int row, int col) const;
  void change(const Range& r, const FormatChange& c);  // every cell of the range
  void setBold(const Range& r, bool bold);
  void setFontSize(const Range& r, double points);
  void setFrame(const Range& r, Line line);            // all four edges of each cell
  void setEdge(const Range& r, Edge edge, Line line);  // one outer edge of the range
  void setRowBold(int row, bool bold);                 // the whole row, cells and row format

  // ---- layout (used when generating templates)
  void setColumnWidth(int col, double chars);
  void setRowHeight(int row, double points);
  void merge(const Range& r);
  // Replaces the sheet's own paper, orientation, fitting and the given margins; the rest of
  // its print settings (headers, print quality, copies) stays.
  void setPageSetup(const PageSetup& p);

 private:
  friend class Workbook;
  Sheet(detail::Book* book, int index) : book_(book), index_(index) {}
  detail::Book* book_;
  int index_;
};

class Workbook {
 public:
  // Reads a workbook. Throws XlsError when the file is missing, unreadable, not a workbook,
  // damaged, protected by a password or of the older Excel 5.0/95 form.
  static Workbook open(const std::filesystem::path& path);
  // The same for the bytes of such a file held in memory; `path` names it in messages and is
  // where save() writes.
  static Workbook openBytes(std::string bytes, const std::filesystem::path& path);
  // A new workbook without sheets, held in memory until saveAs().
  static Workbook create();

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::filesystem::path& path() const;  // empty for a created workbook not yet saved
  int sheetCount() const;
  Sheet sheet(int position);  // 1-based; XlsError when there is no such sheet
  // The sheet that was shown when the workbook was last saved (1-based).
  int activeSheet() const;
  Sheet addSheet(std::string_view name);

  void save();  // in place; XlsError when the file cannot be written
  void saveAs(const std::filesystem::path& path);
  // The bytes a save would write, the workbook's file left untouched; XlsError as for save().
  std::string fileBytes();

  using Impl = detail::Book;

 private:
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velt::xls
