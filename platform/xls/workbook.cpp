/*
 * Reads an Excel 97-2003 (BIFF8) workbook stream out of its OLE container, lets cells, formats and
 * page settings be changed in memory, and builds the whole stream anew on every save. Reading
 * splits the globals into raw records and placeholders, and each worksheet into the records before
 * the cell table, the table itself and the records after it; writing puts them back in that order.
 * Sheet methods take rows and columns from 1, while the maps and the file count from 0. Fonts,
 * formats and strings are shared by index across the book, and their lists grow only at the end,
 * so an index already stored in a cell stays valid. Sheet offsets depend on the size of the
 * globals, so those are laid out twice during a save.
 */
#include "platform/xls/workbook.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/xls/biff.h"
#include "platform/xls/ole.h"
#include "store/journal.h"
#include "store/table.h"
#include "store/utf8_path.h"

namespace velt::xls {

using namespace detail;
namespace fs = std::filesystem;

namespace {

// Limits for positions counted from 1. The largest cell, (65536, 256), is stored as row 65535 and
// column 255, which is why 16 and 8 bits are enough in cellKey.
constexpr int kMaxRow = 65536;
constexpr int kMaxCol = 256;
// The kind of a substream, the second word of its BOF record.
constexpr std::uint16_t kSheetGlobals = 0x0005;
constexpr std::uint16_t kSheetWorksheet = 0x0010;
constexpr std::uint16_t kSheetMacro = 0x0040;
constexpr std::uint16_t kNormalXf = 15;  // the cell format Excel gives a cell nobody formatted
constexpr std::uint16_t kAutoColour = 64;

// Keys sort by row and then by column, so the cells of a row are those from cellKey(row, 0) up to
// but not including cellKey(row + 1, 0). Row 2, column 3 gives 2 * 256 + 3 = 515. A column of 256
// or more would spill into the row bits, so callers check it first.
std::uint32_t cellKey(std::uint32_t row, std::uint32_t col) { return (row << 8) | col; }

// MULRK and MULBLANK count as cell records although each holds several cells; parseSheet splits
// them, so no CellRec carries either code.
bool isCellRecord(std::uint16_t o) {
  switch (o) {
    case op::kNumber: case op::kRk: case op::kLabelSst: case op::kLabel: case op::kBlank:
    case op::kBoolErr: case op::kFormula: case op::kRString: case op::kMulRk: case op::kMulBlank:
      return true;
    default:
      return false;
  }
}

// Records that belong to the cell record before them.
bool isAttached(std::uint16_t o) {
  return o == op::kString || o == op::kShrFmla || o == op::kArray || o == op::kTable ||
         o == op::kContinue;
}

// The least data each kind must have for the fixed offsets read later to lie inside it. A NUMBER
// has 6 bytes of row, column and format and 8 of value, 14 in all. For the grouped kinds 6 is only
// the floor; parseSheet checks their length more closely.
std::size_t minimalSize(std::uint16_t o) {
  switch (o) {
    case op::kNumber: return 14;
    case op::kRk: case op::kLabelSst: return 10;
    case op::kBoolErr: return 8;
    case op::kFormula: return 20;
    case op::kLabel: case op::kRString: return 9;
    default: return 6;
  }
}

// Adds no quotation marks; it only turns the path into UTF-8 for messages.
std::string quoted(const fs::path& p) { return utf8FromPath(p); }

// Being noreturn, it can end a function that has a result, as in the catch block of Sheet::value.
[[noreturn]] void fail(const std::string& text) { throw XlsError(text); }

// The first six bytes of the data are the same for every kind: row, column and format index, two
// bytes each. Content starts at offset 6. Row and column repeat the key in SheetData::cells, so
// both must agree when a cell is made.
struct CellRec {
  std::uint16_t op = op::kBlank;
  std::string data;            // the whole record data: row, column, format, content
  std::vector<Record> tail;    // STRING, SHRFMLA, ARRAY, TABLE, CONTINUE that follow it
  std::uint16_t xf() const { return get16(data, 4); }
};

// Written out as head, then ROW and cell records, then tail. Records in head and tail that nothing
// here interprets go back as they were read, so settings unknown to this code survive a save. A
// sheet without a cell table sits in head as a whole.
struct SheetData {
  std::string name;            // UTF-8
  // Two option bytes and then the name; a save puts a new stream offset in front.
  std::string boundRest;       // BOUNDSHEET data after the stream offset
  bool hasCells = false;       // a worksheet (or macro sheet) with a cell table
  std::vector<Record> head;    // records before the cell table (all records of other sheets)
  std::vector<Record> tail;    // records after it
  // The height and format flags are kept as read; sheetBytes refreshes the column bounds in its
  // own copy.
  std::map<std::uint32_t, std::string> rows;  // ROW record data by 0-based row
  std::map<std::uint32_t, CellRec> cells;     // by cellKey(row, col), 0-based
  bool indexed = false;        // the sheet had INDEX/DBCELL records and gets new ones
  // Areas added by Sheet::merge, counted from 1. Those read from the file stay in tail as raw
  // records.
  std::vector<Range> newMerges;
};

// One place in the order of the workbook globals. Only Raw uses rec; the other kinds mark where
// the fonts, formats, BOUNDSHEET records or strings of the book are written, so those lists can
// grow without disturbing the records around them.
struct GlobalItem {
  enum Kind { Raw, Fonts, Xfs, Sheets, Sst } kind = Raw;
  Record rec;
};

}  // namespace

// The state behind Workbook and the Sheet objects. A Sheet is made from the address of this object
// and a position, so it stays usable when the Workbook is moved, but not after the Workbook is
// destroyed.
struct detail::Book {
  fs::path path;
  // The whole container. Streams other than the workbook's own are kept here and written back by
  // fileBytes.
  OleFile ole;
  std::string streamName = "Workbook";
  std::vector<GlobalItem> globals;
  // The position in this list is not the font index that formats use; fontIndexOfRecord converts
  // it.
  std::vector<std::string> fonts;  // FONT record data in stored order
  std::vector<std::string> xfs;    // XF record data
  // setText appends even a text that is already there, and nothing is removed when a cell changes.
  // serialize leaves out the unused strings and joins the equal ones.
  std::vector<XlString> strings;   // the shared strings read, then those written
  // When set, a string table is written even if no cell uses a string.
  bool hadSst = false;
  std::vector<SheetData> sheets;

  // ---- parsing
  void parse(const std::string& stream);
  // Leaves i at the last CONTINUE record it used, so that the loop in parse goes on behind the
  // table.
  void parseSst(const std::vector<Record>& recs, std::size_t& i);
  void parseSheet(SheetData& s, std::vector<Record> recs);

  // ---- writing
  std::string serialize();
  std::string globalsBytes(const std::vector<std::uint32_t>& offsets,
                           const std::vector<const XlString*>& sst, std::uint32_t total);
  std::string sheetBytes(const SheetData& s, std::uint32_t base,
                         const std::vector<std::uint32_t>& sstMap);
  std::string fileBytes(const fs::path& target);  // the target names the file in messages
  void writeAtomically(const fs::path& target);

  // ---- formats
  std::uint16_t fontIndexOfRecord(std::size_t rec) const {
    // Font index 4 does not exist in this format: stored fonts 0 to 3 have indexes 0 to 3, and the
    // fifth one, at position 4, has index 5. fontOf does the reverse.
    return static_cast<std::uint16_t>(rec < 4 ? rec : rec + 1);
  }
  const std::string& fontOf(std::uint16_t xf) const;
  std::uint16_t defaultXf(const SheetData& s, std::uint32_t row, std::uint32_t col) const;
  std::uint16_t plainXf() const;
  // Cells may only use cell formats; some writers put a style format on rows or columns.
  bool isCellXf(std::size_t xf) const { return xf < xfs.size() && !(get16(xfs[xf], 4) & 0x0004); }
  std::uint16_t derive(std::uint16_t base, const FormatChange& c);
  std::uint16_t findOrAddFont(const std::string& font);
  CellFormat describe(std::uint16_t xf) const;

  const SheetData& cellSheet(int index) const;
  // The const overload makes the checks. The cast only takes off the const that as_const put on,
  // since this overload runs on a book that is not const.
  SheetData& cellSheet(int index) { return const_cast<SheetData&>(std::as_const(*this).cellSheet(index)); }
  std::string where() const { return path.empty() ? std::string("(новая книга)") : quoted(path); }
};

// ============================================================================ parsing

void Workbook::Impl::parse(const std::string& stream) {
  std::size_t end = 0;
  std::vector<Record> recs = readSubstream(stream, 0, end);
  const Record& bof = recs.front();
  const std::uint16_t version = get16(bof.data, 0);
  if (version != kBiff8 || get16(bof.data, 2) != kSheetGlobals) throw Malformed("нет описания книги в начале потока");

  std::vector<std::pair<std::uint32_t, std::string>> bound;  // offset, the rest of BOUNDSHEET
  bool fontsPlaced = false, xfsPlaced = false, sheetsPlaced = false;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    Record& r = recs[i];
    switch (r.op) {
      case op::kFilePass:
        // The data of the records after FILEPASS is encrypted, so the book is refused here and not
        // read as nonsense.
        fail("Книга " + quoted(path) + " защищена паролем; снимите защиту в программе электронных таблиц");
      case op::kFont:
        // The height, flags and weight are read at offsets 0, 2 and 6 later on without a further
        // check of the length.
        if (r.data.size() < 16) throw Malformed("описание шрифта слишком короткое");
        fonts.push_back(std::move(r.data));
        // Only the first FONT leaves a placeholder. Fonts found later join the same list and are
        // written in that one place; formats and sheets work the same way.
        if (!fontsPlaced) globals.push_back({GlobalItem::Fonts, {}});
        fontsPlaced = true;
        break;
      case op::kXf:
        // describe and derive read up to the four bytes at offset 14 without checking the length
        // again.
        if (r.data.size() < 20) throw Malformed("описание формата ячеек слишком короткое");
        xfs.push_back(std::move(r.data));
        if (!xfsPlaced) globals.push_back({GlobalItem::Xfs, {}});
        xfsPlaced = true;
        break;
      case op::kBoundSheet:
        if (r.data.size() < 8) throw Malformed("описание листа слишком короткое");
        // The offset is needed only for reading, as serialize computes a new one; the rest of the
        // record is kept as it is.
        bound.emplace_back(get32(r.data, 0), r.data.substr(4));
        if (!sheetsPlaced) globals.push_back({GlobalItem::Sheets, {}});
        sheetsPlaced = true;
        break;
      case op::kSst:
        // Moves i over the CONTINUE records of the table, which would otherwise land among the raw
        // globals.
        parseSst(recs, i);
        globals.push_back({GlobalItem::Sst, {}});
        hadSst = true;
        break;
      case op::kExtSst:
        break;  // rebuilt with the strings
      default:
        globals.push_back({GlobalItem::Raw, std::move(r)});
    }
  }
  if (xfs.empty() || fonts.empty()) throw Malformed("в книге нет описаний шрифтов и форматов");
  // A book without strings gets a place for them before its last globals record, so that text set
  // later can be written. globalsBytes leaves the place empty while no cell uses a string.
  if (!hadSst) globals.insert(globals.end() - 1, {GlobalItem::Sst, {}});

  // Sheets are parsed in stream order and must not overlap: each byte of the stream is read
  // once, however many sheets a damaged file claims.
  std::vector<std::size_t> order(bound.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bound[a].first < bound[b].first; });
  // Results go to the position of the BOUNDSHEET record, not to the place in the stream. With
  // offsets 900 and 500 the second sheet is parsed first but stays the second sheet.
  sheets.resize(bound.size());
  // Starts at the end of the globals, and readSubstream moves it to the end of each sheet it
  // reads. The next sheet may begin exactly there, but not before.
  std::size_t parsedTo = end;
  for (std::size_t i : order) {
    auto& [offset, rest] = bound[i];
    if (offset < parsedTo) throw Malformed("листы книги накладываются друг на друга");
    SheetData& s = sheets[i];
    s.boundRest = rest;
    // The name follows the two option bytes. The reader only views the text, which stays in place
    // in `bound` during the loop.
    ContinuedReader nameReader({std::string_view(rest).substr(2)});
    s.name = utf16ToUtf8(readXlString(nameReader, false).text);
    parseSheet(s, readSubstream(stream, offset, parsedTo));
  }
}

// Joins the data of SST and of the CONTINUE records behind it into one reader, because a string
// may begin in one record and end in the next.
void Workbook::Impl::parseSst(const std::vector<Record>& recs, std::size_t& i) {
  std::vector<std::string_view> parts{recs[i].data};
  while (i + 1 < recs.size() && recs[i + 1].op == op::kContinue) parts.push_back(recs[++i].data);
  ContinuedReader in(std::move(parts));
  // Skips the count of uses by cells; serialize counts them afresh.
  in.skip(4);
  const std::uint32_t unique = in.u32();
  // The claimed number of strings is only an upper limit: reading stops where the data ends, and
  // no memory is set aside for the claim.
  for (std::uint32_t k = 0; k < unique && !in.atEnd(); ++k) strings.push_back(readXlString(in, true));
}

// Sorts the records of one sheet into head, cell table and tail. The first ROW, cell or DBCELL
// record sets inTable, and from then on records outside the table go to tail. `last` is the cell
// that a following STRING, SHRFMLA or similar record belongs to; other records of the sheet itself
// reset it.
void Workbook::Impl::parseSheet(SheetData& s, std::vector<Record> recs) {
  const std::uint16_t kind = get16(recs.front().data, 2);
  if (get16(recs.front().data, 0) != kBiff8) throw Malformed("лист записан в другом формате, чем книга");
  s.hasCells = kind == kSheetWorksheet || kind == kSheetMacro;
  if (!s.hasCells) {
    s.head = std::move(recs);
    return;
  }
  int depth = 0;
  bool inTable = false;
  CellRec* last = nullptr;
  for (Record& r : recs) {
    // Worked out before depth changes. The records of an embedded chart, its closing EOF included,
    // are met at depth 2 and kept as they stand, even where their codes equal those of cell
    // records.
    const bool own = depth == 1 && r.op != op::kBof;  // a record of the sheet, not of a chart in it
    if (r.op == op::kBof) ++depth;
    if (r.op == op::kEof) --depth;
    if (own) {
      if (isCellRecord(r.op)) {
        inTable = true;
        if (r.data.size() < minimalSize(r.op)) throw Malformed("запись ячейки слишком короткая");
        const std::uint32_t row = get16(r.data, 0), col = get16(r.data, 2);
        if (r.op == op::kMulRk || r.op == op::kMulBlank) {
          // A MULRK item is a format index and a value, 6 bytes; a MULBLANK item is a format index
          // alone. The other 6 bytes are the row, the first column and the last column. MULRK data
          // of 18 bytes thus holds (18 - 6) / 6 = 2 cells. minimalSize has already ensured the 6
          // bytes, so the subtraction cannot wrap.
          const std::size_t item = r.op == op::kMulRk ? 6 : 2;
          const std::size_t n = (r.data.size() - 6) / item;
          if (n == 0 || (r.data.size() - 6) % item != 0 || col + n > kMaxCol)
            throw Malformed("запись группы ячеек повреждена");
          for (std::size_t k = 0; k < n; ++k) {
            CellRec c;
            c.op = r.op == op::kMulRk ? op::kRk : op::kBlank;
            put16(c.data, static_cast<std::uint16_t>(row));
            put16(c.data, static_cast<std::uint16_t>(col + k));
            // An item begins with its format index, which lands at offset 4, where a single RK or
            // BLANK record has it.
            c.data.append(r.data.substr(4 + k * item, item));
            s.cells[cellKey(row, static_cast<std::uint32_t>(col + k))] = std::move(c);
          }
          last = nullptr;
          continue;
        }
        // The column must fit the 8 bits it has in cellKey. The row needs no check, since 16 bits
        // cannot exceed the last row.
        if (col >= kMaxCol) throw Malformed("номер столбца ячейки вне листа");
        // The globals are parsed before the sheets, so the string table is complete by now. Later
        // code uses this index without testing it again.
        if (r.op == op::kLabelSst && get32(r.data, 6) >= strings.size())
          throw Malformed("ячейка ссылается на строку, которой нет в таблице строк");
        // If a file holds the same cell twice, the later record replaces the earlier one together
        // with its attached records.
        CellRec& c = s.cells[cellKey(row, col)];
        c = CellRec{r.op, std::move(r.data), {}};
        last = &c;
        continue;
      }
      if (r.op == op::kRow) {
        inTable = true;
        // The flags at offset 12, which hold the row's format and fixed height, must be inside the
        // data.
        if (r.data.size() < 16) throw Malformed("запись строки слишком короткая");
        s.rows[get16(r.data, 0)] = std::move(r.data);
        last = nullptr;
        continue;
      }
      // DBCELL holds only positions in the stream, which change on a save. It is dropped, and
      // sheetBytes writes new ones while `indexed` is set.
      if (r.op == op::kDbCell) {
        inTable = true;
        s.indexed = true;
        last = nullptr;
        continue;
      }
      if (last && isAttached(r.op)) {
        last->tail.push_back(std::move(r));
        continue;
      }
      // Unlike DBCELL, the INDEX record is kept: it marks the place where sheetBytes writes the
      // new one.
      if (r.op == op::kIndex) s.indexed = true;
      last = nullptr;
    }
    (inTable ? s.tail : s.head).push_back(std::move(r));
  }
  if (!inTable) {
    // No cells: the table goes after DIMENSIONS, or before the window settings.
    std::size_t split = s.head.size() - 1;  // before the closing EOF
    for (std::size_t i = 0; i < s.head.size(); ++i) {
      if (s.head[i].op == op::kDimensions) {
        split = i + 1;
        break;
      }
      if (s.head[i].op == op::kWindow2) {
        split = i;
        break;
      }
    }
    // The records are moved to tail first and head is cut afterwards, so the cut drops only
    // emptied records.
    s.tail.assign(std::make_move_iterator(s.head.begin() + static_cast<std::ptrdiff_t>(split)),
                  std::make_move_iterator(s.head.end()));
    s.head.resize(split);
  }
}

// ============================================================================ formats

const std::string& Workbook::Impl::fontOf(std::uint16_t xf) const {
  const std::uint16_t idx = get16(xfs.at(xf), 0);
  // Undoes fontIndexOfRecord: index 3 is stored font 3 and index 5 is stored font 4. The missing
  // index 4, or one past the list, falls back to the first font; an opened or newly made book has
  // at least one.
  std::size_t rec = idx < 4 ? idx : static_cast<std::size_t>(idx - 1);
  if (idx == 4 || rec >= fonts.size()) rec = 0;
  return fonts[rec];
}

// Compares whole records, so fonts that differ in any attribute stay apart. A new font goes to the
// end, which leaves the indexes in existing formats valid. The result is a font index, not a list
// position: a font added at position 5 gives 6.
std::uint16_t Workbook::Impl::findOrAddFont(const std::string& font) {
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i] == font) return fontIndexOfRecord(i);
  fonts.push_back(font);
  return fontIndexOfRecord(fonts.size() - 1);
}

std::uint16_t Workbook::Impl::defaultXf(const SheetData& s, std::uint32_t row, std::uint32_t col) const {
  // A new cell takes the format of its row, else of its column, as in a spreadsheet program.
  if (auto it = s.rows.find(row); it != s.rows.end()) {
    // Bit 0x80 says that the row has a format of its own, and bits 16 to 27 hold its index. Flags
    // of 0x000F0180 mean format 15. Without the bit the index is ignored.
    const std::uint32_t flags = get32(it->second, 12);
    if (flags & 0x80) {
      const auto xf = static_cast<std::uint16_t>((flags >> 16) & 0x0FFF);
      if (isCellXf(xf)) return xf;
    }
  }
  for (const Record& r : s.head) {
    // One COLINFO covers a span of columns, both ends included. The first span that holds the
    // column and names a cell format decides.
    if (r.op == op::kColInfo && r.data.size() >= 8 && get16(r.data, 0) <= col && col <= get16(r.data, 2)) {
      const std::uint16_t xf = get16(r.data, 6);
      if (isCellXf(xf)) return xf;
    }
  }
  return plainXf();
}

// Format 15 is the plain one in files laid out in the usual way; in others the first cell format
// stands in for it. Zero is left for a book that has style formats only.
std::uint16_t Workbook::Impl::plainXf() const {
  if (isCellXf(kNormalXf)) return kNormalXf;
  for (std::size_t i = 0; i < xfs.size(); ++i)
    if (isCellXf(i)) return static_cast<std::uint16_t>(i);
  return 0;
}

namespace {

// The enumerator goes into the file as it is, so the values of Line must stay the line style codes
// of the format.
std::uint8_t lineCode(Line l) { return static_cast<std::uint8_t>(l); }

// Simplifies for reading only: a double line is reported as Medium, but its record keeps the
// double line until that side is changed through derive.
Line lineOf(unsigned code) {
  switch (code) {
    case 0: return Line::None;
    case 1: return Line::Thin;
    default: return Line::Medium;  // medium, thick, double and the dashed kinds: all heavy lines
  }
}

}  // namespace

// Translates the packed XF and FONT records for callers. An index outside the list gives a default
// CellFormat and no error.
CellFormat Workbook::Impl::describe(std::uint16_t xf) const {
  CellFormat f;
  if (xf >= xfs.size()) return f;
  const std::string& x = xfs[xf];
  const std::string& font = fontOf(xf);
  // Heights are stored in twentieths of a point: 200 is 10 points.
  f.size = get16(font, 0) / 20.0;
  f.italic = (get16(font, 2) & 0x02) != 0;
  // The weight decides, not the bold flag; derive writes 700 for bold and 400 for normal, on
  // either side of this limit.
  f.bold = get16(font, 6) >= 600;
  // One byte packs three settings: horizontal alignment in bits 0 to 2, wrapping in bit 3,
  // vertical alignment in bits 4 to 6. The value 0x28 means general, wrapped and bottom.
  const std::uint8_t align = get8(x, 6);
  switch (align & 7) {
    case 1: f.horizontal = HAlign::Left; break;
    case 2: case 6: f.horizontal = HAlign::Center; break;
    case 3: f.horizontal = HAlign::Right; break;
    default: f.horizontal = HAlign::General;
  }
  f.wrap = (align & 0x08) != 0;
  const unsigned v = (align >> 4) & 7;
  f.vertical = v == 0 ? VAlign::Top : v == 1 ? VAlign::Center : VAlign::Bottom;
  // Each line style takes four bits, from the lowest: left, right, top, bottom. A low half of
  // 0x1111 means thin lines on all four sides.
  const std::uint32_t b = get32(x, 10);
  f.left = lineOf(b & 0xF);
  f.right = lineOf((b >> 4) & 0xF);
  f.top = lineOf((b >> 8) & 0xF);
  f.bottom = lineOf((b >> 12) & 0xF);
  return f;
}

// Returns the index of a format equal to the base with the given changes, adding one only if the
// book has none like it. It works on a copy, because other cells may share the base. Fields left
// unset in FormatChange keep the attribute of the base.
std::uint16_t Workbook::Impl::derive(std::uint16_t base, const FormatChange& c) {
  if (base >= xfs.size()) base = 0;
  std::string x = xfs[base];
  std::uint16_t flags = get16(x, 4);
  // A style's flags of 0xFFF5 become 0x0001: the style bit goes, the parent index in the upper
  // twelve bits becomes 0, and the lock bit stays.
  if (flags & 0x0004) flags = static_cast<std::uint16_t>(flags & 0x000B);  // a style format: make a cell format based on Normal
  set16(x, 4, flags);
  // The bits at offset 9 tell which groups of attributes the format sets itself instead of
  // following its parent style. Each branch below adds the bit of its group: 0x08 for the font,
  // 0x10 for alignment, 0x20 for lines.
  std::uint8_t used = get8(x, 9);

  if (c.bold || c.italic || c.size) {
    // The font is copied too, since formats share fonts; findOrAddFont then finds or stores the
    // changed copy.
    std::string font = fontOf(base);
    // The clamp keeps the stored height within 16 bits: 409 points become 8180. A size of 10.5 is
    // stored as 210.
    if (c.size) set16(font, 0, static_cast<std::uint16_t>(std::lround(std::clamp(*c.size, 1.0, 409.0) * 20)));
    if (c.italic) set16(font, 2, static_cast<std::uint16_t>((get16(font, 2) & ~0x02u) | (*c.italic ? 0x02u : 0u)));
    if (c.bold) {
      // The weight is what spreadsheet programs show; some readers look at the flag instead.
      set16(font, 6, *c.bold ? 700 : 400);
      set16(font, 2, static_cast<std::uint16_t>((get16(font, 2) & ~0x01u) | (*c.bold ? 0x01u : 0u)));
    }
    set16(x, 0, findOrAddFont(font));
    used |= 0x08;
  }
  if (c.horizontal || c.vertical || c.wrap) {
    std::uint8_t a = get8(x, 6);
    // The values of HAlign and VAlign go into the byte unchanged, so their numbering must stay
    // that of the file and match the decoding in describe.
    if (c.horizontal) a = static_cast<std::uint8_t>((a & ~0x07) | static_cast<std::uint8_t>(*c.horizontal));
    if (c.wrap) a = static_cast<std::uint8_t>((a & ~0x08) | (*c.wrap ? 0x08 : 0));
    if (c.vertical) a = static_cast<std::uint8_t>((a & ~0x70) | (static_cast<std::uint8_t>(*c.vertical) << 4));
    x[6] = static_cast<char>(a);
    used |= 0x10;
  }
  if (c.left || c.right || c.top || c.bottom) {
    // The line styles and the left and right colours share the word at offset 10; the top and
    // bottom colours are in the word at offset 14. Both are changed in memory and stored together
    // at the end.
    std::uint32_t b = get32(x, 10);
    std::uint32_t b2 = get32(x, 14);
    // The style goes into b for all four sides, the colour into the word passed as `colours`. For
    // left and right that is b itself, so the second statement builds on the result of the first.
    // Style code 1 on the left of an empty word gives 0x00400001: style 1 in the low bits and
    // colour 64 from bit 16.
    auto side = [&](const std::optional<Line>& l, unsigned styleShift, std::uint32_t& colours, unsigned colourShift) {
      if (!l) return;
      b = (b & ~(0xFu << styleShift)) | (static_cast<std::uint32_t>(lineCode(*l)) << styleShift);
      colours = (colours & ~(0x7Fu << colourShift)) | ((*l == Line::None ? 0u : kAutoColour) << colourShift);
    };
    side(c.left, 0, b, 16);
    side(c.right, 4, b, 23);
    side(c.top, 8, b2, 0);
    side(c.bottom, 12, b2, 7);
    set32(x, 10, b);
    set32(x, 14, b2);
    used |= 0x20;
  }
  x[9] = static_cast<char>(used);
  // Looking for an equal format first means that repeating a change does not add a format each
  // time.
  for (std::size_t i = 0; i < xfs.size(); ++i)
    if (xfs[i] == x) return static_cast<std::uint16_t>(i);
  // Programs that read this format accept only about 4000 cell formats. The limit also keeps a new
  // index below 4096, as setRowBold has just 12 bits for it.
  if (xfs.size() >= 4000) fail("В книге " + where() + " слишком много разных форматов ячеек");
  xfs.push_back(std::move(x));
  return static_cast<std::uint16_t>(xfs.size() - 1);
}

// ============================================================================ writing

namespace {

// The shared string table split into SST and CONTINUE records, with the bucket positions
// that EXTSST lists.
struct SstBlock {
  std::vector<std::string> records;  // data of SST, then of each CONTINUE
  // Where a listed string begins: the record, and the offset in its data, not counting the
  // four-byte record header.
  struct Bucket {
    std::size_t record, offset;
  };
  std::vector<Bucket> buckets;
  std::uint16_t perBucket = 8;
};

// Lays out the string table so that neither the header of a string nor a single character is cut
// by the border between records. `total` counts the uses by cells, while the length of `strings`
// gives the distinct ones.
SstBlock buildSst(const std::vector<const XlString*>& strings, std::uint32_t total) {
  SstBlock b;
  // Eight strings to a bucket, or more in a large table so that there are at most 1024 buckets:
  // 20000 strings give (20000 + 1023) / 1024 = 20 each. EXTSST then needs at most 2 + 1024 * 8 =
  // 8194 bytes and fits into one record.
  b.perBucket = static_cast<std::uint16_t>(std::max<std::size_t>(8, (strings.size() + 1023) / 1024));
  b.records.emplace_back();
  put32(b.records[0], total);
  put32(b.records[0], static_cast<std::uint32_t>(strings.size()));
  // Measured anew at each call, because the last record grows and is replaced by a new one along
  // the way.
  auto room = [&] { return kMaxRecordData - b.records.back().size(); };
  for (std::size_t k = 0; k < strings.size(); ++k) {
    const XlString& s = *strings[k];
    bool wide = false;
    // A single character above 0xFF makes the whole string use two bytes per character; otherwise
    // each takes one.
    for (char16_t ch : s.text) wide = wide || ch > 0xFF;
    const std::size_t charSize = wide ? 2 : 1;
    // Length and flags take 3 bytes. Formatting runs add a two-byte count, phonetic data a
    // four-byte size.
    const std::size_t header = 3 + (s.runs.empty() ? 0 : 2) + (s.phonetic.empty() ? 0 : 4);
    // The header and at least one character must go into the same record; if they do not fit, the
    // string starts a new CONTINUE.
    if (room() < header + (s.text.empty() ? 0 : charSize)) b.records.emplace_back();
    // Taken after the possible change of record, so that the bucket points to where the string
    // really starts.
    if (k % b.perBucket == 0) b.buckets.push_back({b.records.size() - 1, b.records.back().size()});
    std::string& r = b.records.back();
    put16(r, static_cast<std::uint16_t>(s.text.size()));
    put8(r, static_cast<std::uint8_t>((wide ? 0x01 : 0) | (s.phonetic.empty() ? 0 : 0x04) | (s.runs.empty() ? 0 : 0x08)));
    // The runs are kept as raw bytes, four to a run.
    if (!s.runs.empty()) put16(r, static_cast<std::uint16_t>(s.runs.size() / 4));
    if (!s.phonetic.empty()) put32(r, static_cast<std::uint32_t>(s.phonetic.size()));
    std::size_t i = 0;
    while (i < s.text.size()) {
      // Rounds down to whole characters: with 5 bytes left and two-byte characters, two fit and
      // the last byte stays unused.
      std::size_t fit = room() / charSize;
      // A CONTINUE that goes on in the middle of the characters must begin with a byte giving
      // their width. One that starts a new string, or carries runs or phonetic data, has no such
      // byte.
      if (fit == 0) {
        b.records.emplace_back(1, static_cast<char>(wide ? 1 : 0));  // characters go on, with their flag
        continue;
      }
      fit = std::min(fit, s.text.size() - i);
      for (std::size_t j = 0; j < fit; ++j, ++i) {
        if (wide)
          put16(b.records.back(), s.text[i]);
        else
          put8(b.records.back(), static_cast<std::uint8_t>(s.text[i]));
      }
    }
    // A run of four bytes is kept whole, while the phonetic data below may be split at any byte.
    for (std::size_t j = 0; j < s.runs.size(); j += 4) {
      if (room() < 4) b.records.emplace_back();
      b.records.back().append(s.runs.substr(j, 4));
    }
    std::size_t j = 0;
    while (j < s.phonetic.size()) {
      if (room() == 0) b.records.emplace_back();
      const std::size_t n = std::min(room(), s.phonetic.size() - j);
      b.records.back().append(s.phonetic.substr(j, n));
      j += n;
    }
  }
  return b;
}

void putRecord(std::string& out, std::uint16_t o, std::string_view data) { writeRecord(out, o, data); }

// A ROW record for a row that has none. Bit 0x80 is clear, so the format index 15 in the flags has
// no effect yet. The column bounds of 0 are filled in by sheetBytes.
std::string rowRecordFor(std::uint32_t row) {
  std::string d;
  put16(d, static_cast<std::uint16_t>(row));
  put16(d, 0);
  put16(d, 0);
  put16(d, 0x00FF);  // the default height of Arial 10
  put16(d, 0);
  put16(d, 0);
  put32(d, 0x000F0100);
  return d;
}

}  // namespace

// Writes the globals in stored order, with the current fonts, formats, sheets and strings in place
// of their markers. Missing offsets are written as 0, so the length does not depend on them;
// serialize relies on that to measure the globals before the offsets are known.
std::string Workbook::Impl::globalsBytes(const std::vector<std::uint32_t>& offsets,
                                         const std::vector<const XlString*>& sst, std::uint32_t total) {
  std::string out;
  for (const GlobalItem& g : globals) {
    switch (g.kind) {
      case GlobalItem::Raw:
        putRecord(out, g.rec.op, g.rec.data);
        break;
      case GlobalItem::Fonts:
        for (const std::string& f : fonts) putRecord(out, op::kFont, f);
        break;
      case GlobalItem::Xfs:
        for (const std::string& x : xfs) putRecord(out, op::kXf, x);
        break;
      case GlobalItem::Sheets:
        for (std::size_t i = 0; i < sheets.size(); ++i) {
          std::string d;
          put32(d, i < offsets.size() ? offsets[i] : 0);
          d += sheets[i].boundRest;
          putRecord(out, op::kBoundSheet, d);
        }
        break;
      case GlobalItem::Sst: {
        // A book that was read without a string table stays without one until a cell needs it.
        if (sst.empty() && !hadSst) break;
        SstBlock b = buildSst(sst, total);
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < b.records.size(); ++i) {
          // The globals stand at the beginning of the stream, so the position in `out` is also the
          // position in the stream.
          starts.push_back(out.size());
          putRecord(out, i == 0 ? op::kSst : op::kContinue, b.records[i]);
        }
        std::string ext;
        put16(ext, b.perBucket);
        for (const auto& bucket : b.buckets) {
          // The 4 steps over the record header. For a record at 1000 and an offset of 8 the entry
          // is stream position 1012 and position 12 in the record.
          put32(ext, static_cast<std::uint32_t>(starts[bucket.record] + 4 + bucket.offset));
          put16(ext, static_cast<std::uint16_t>(4 + bucket.offset));
          put16(ext, 0);
        }
        putRecord(out, op::kExtSst, ext);
        break;
      }
    }
  }
  return out;
}

// Builds one sheet as it will stand at stream position `base`. INDEX comes early but lists
// positions that are known only later, so room is left for it and filled at the end. sstMap turns
// the string indexes of the cells into those of the table being written. The sheet itself is not
// changed, so editing can go on after a save.
std::string Workbook::Impl::sheetBytes(const SheetData& s, std::uint32_t base,
                                       const std::vector<std::uint32_t>& sstMap) {
  std::string out;
  if (!s.hasCells) {
    for (const Record& r : s.head) putRecord(out, r.op, r.data);
    return out;
  }
  // The rows of the table: those with a ROW record and those holding cells.
  std::map<std::uint32_t, std::string> rows = s.rows;
  std::uint32_t rowMin = UINT32_MAX, rowMax = 0, colMin = UINT32_MAX, colMax = 0;
  for (const auto& [key, cell] : s.cells) {
    const std::uint32_t row = key >> 8, col = key & 0xFF;
    rowMin = std::min(rowMin, row);
    rowMax = std::max(rowMax, row);
    colMin = std::min(colMin, col);
    colMax = std::max(colMax, col);
    // A row that holds cells must have a ROW record; the missing ones are added to the copy, not
    // to the sheet.
    if (!rows.count(row)) rows[row] = rowRecordFor(row);
  }
  std::vector<std::uint32_t> blocks;  // distinct row / 32, in order
  // Rows are written in blocks of 32. Rows 0, 5 and 40 give blocks 0 and 1; a block without rows
  // is left out and gets no entry in INDEX.
  for (const auto& [row, data] : rows)
    if (blocks.empty() || blocks.back() != row / 32) blocks.push_back(row / 32);

  std::size_t indexAt = std::string::npos;
  std::uint32_t defColWidthAt = 0;
  bool dimensionsWritten = false;
  // The end bounds are one past the last row and column: cells only within B2:C4 give rows 1 to 4
  // and columns 1 to 3. A sheet without cells has zeros throughout.
  auto putDimensions = [&] {
    std::string d;
    const bool any = !s.cells.empty();
    put32(d, any ? rowMin : 0);
    put32(d, any ? rowMax + 1 : 0);
    put16(d, static_cast<std::uint16_t>(any ? colMin : 0));
    put16(d, static_cast<std::uint16_t>(any ? colMax + 1 : 0));
    put16(d, 0);
    putRecord(out, op::kDimensions, d);
    dimensionsWritten = true;
  };
  for (const Record& r : s.head) {
    if (r.op == op::kIndex) {
      if (indexAt != std::string::npos) continue;
      indexAt = out.size();
      // Zeros hold the place, 16 bytes and 4 more for each block, so that everything behind INDEX
      // already stands at its final position.
      putRecord(out, op::kIndex, std::string(16 + 4 * blocks.size(), '\0'));
    } else if (r.op == op::kDimensions) {
      if (!dimensionsWritten) putDimensions();
    } else {
      // INDEX must give the position of this record in the whole stream, hence the added base.
      if (r.op == op::kDefColWidth) defColWidthAt = base + static_cast<std::uint32_t>(out.size());
      putRecord(out, r.op, r.data);
    }
  }
  // A sheet that came without DIMENSIONS gets one directly before the table.
  if (!dimensionsWritten) putDimensions();

  std::vector<std::uint32_t> dbcells;
  auto rowIt = rows.begin();
  for (std::uint32_t block : blocks) {
    const std::size_t firstRowAt = out.size();
    std::vector<std::uint32_t> blockRows;
    for (auto it = rowIt; it != rows.end() && it->first / 32 == block; ++it) {
      std::string d = it->second;
      auto first = s.cells.lower_bound(cellKey(it->first, 0));
      auto end = s.cells.lower_bound(cellKey(it->first + 1, 0));
      if (first != end) {
        // The bounds are the first column and one past the last: cells in columns 2 to 5 give 2
        // and 6. A row without cells keeps the bounds it had.
        set16(d, 2, static_cast<std::uint16_t>(first->first & 0xFF));
        set16(d, 4, static_cast<std::uint16_t>((std::prev(end)->first & 0xFF) + 1));
      }
      putRecord(out, op::kRow, d);
      blockRows.push_back(it->first);
    }
    const std::size_t firstRowEnd = firstRowAt + 4 + rows.at(blockRows.front()).size();
    std::vector<std::size_t> cellStarts;
    for (std::uint32_t row : blockRows) {
      cellStarts.push_back(out.size());
      auto it = s.cells.lower_bound(cellKey(row, 0));
      const auto end = s.cells.lower_bound(cellKey(row + 1, 0));
      while (it != end) {
        const CellRec& c = it->second;
        // Runs of plain numbers or blanks in neighbouring columns go into one record.
        if ((c.op == op::kRk || c.op == op::kBlank) && c.tail.empty()) {
          // A cell with attached records stays out of a run, since those records must follow it
          // directly. A gap in the columns or a change of kind ends the run too.
          auto runEnd = std::next(it);
          std::uint32_t nextCol = (it->first & 0xFF) + 1;
          while (runEnd != end && runEnd->second.op == c.op && runEnd->second.tail.empty() &&
                 (runEnd->first & 0xFF) == nextCol) {
            ++runEnd;
            ++nextCol;
          }
          if (std::distance(it, runEnd) >= 2) {
            // The grouped record has the row and first column once, then the format of each cell
            // (with its value for numbers), then the last column. For cells in columns 2, 3 and 4
            // nextCol ends at 5, so 4 is written.
            std::string d = c.data.substr(0, 4);
            for (auto k = it; k != runEnd; ++k) d += k->second.data.substr(4);
            put16(d, static_cast<std::uint16_t>(nextCol - 1));
            putRecord(out, c.op == op::kRk ? op::kMulRk : op::kMulBlank, d);
            it = runEnd;
            continue;
          }
        }
        if (c.op == op::kLabelSst) {
          std::string d = c.data;
          // Only the copy gets the new index; the stored cell goes on pointing into the full list
          // of strings.
          set32(d, 6, sstMap.at(get32(d, 6)));
          putRecord(out, c.op, d);
        } else {
          putRecord(out, c.op, c.data);
        }
        for (const Record& t : c.tail) putRecord(out, t.op, t.data);
        ++it;
      }
    }
    // Moves to the first row of a later block, passing over block numbers that have no rows.
    rowIt = rows.lower_bound((block + 1) * 32);
    if (s.indexed) {
      const std::size_t at = out.size();
      std::string d;
      // The distance back from this DBCELL to the first ROW record of its block.
      put32(d, static_cast<std::uint32_t>(at - firstRowAt));
      for (std::size_t i = 0; i < cellStarts.size(); ++i) {
        // The first entry is counted from the end of the block's first ROW record, each later one
        // from the start of the cells of the row before.
        const std::size_t from = i == 0 ? firstRowEnd : cellStarts[i - 1];
        put16(d, static_cast<std::uint16_t>(std::min<std::size_t>(cellStarts[i] - from, 0xFFFF)));
      }
      putRecord(out, op::kDbCell, d);
      dbcells.push_back(base + static_cast<std::uint32_t>(at));
    }
  }

  // New merged areas go after the existing ones, or after the window settings.
  std::size_t mergesBefore = s.tail.empty() ? 0 : s.tail.size() - 1;  // before the EOF
  if (!s.newMerges.empty()) {
    std::size_t lastMerge = std::string::npos, lastWindow = std::string::npos;
    for (std::size_t i = 0; i < s.tail.size(); ++i) {
      const std::uint16_t o = s.tail[i].op;
      if (o == op::kMergedCells) lastMerge = i;
      if (o == op::kWindow2 || o == op::kScl || o == op::kPane || o == op::kSelection) lastWindow = i;
    }
    // Areas already in the file come first; the window settings count only where there are none.
    // The areas are written before the tail record at mergesBefore, hence the step of one past the
    // record found.
    const std::size_t after = lastMerge != std::string::npos ? lastMerge : lastWindow;
    if (after != std::string::npos) mergesBefore = after + 1;
  }
  auto putMerges = [&] {
    // One record takes at most 1026 areas, 2 + 1026 * 8 = 8210 bytes. With 3000 areas there are
    // three records, of 1026, 1026 and 948.
    for (std::size_t i = 0; i < s.newMerges.size(); i += 1026) {
      const std::size_t n = std::min<std::size_t>(1026, s.newMerges.size() - i);
      std::string d;
      put16(d, static_cast<std::uint16_t>(n));
      for (std::size_t k = i; k < i + n; ++k) {
        const Range& m = s.newMerges[k];
        // The file counts from 0, and has both rows before both columns.
        put16(d, static_cast<std::uint16_t>(m.row1 - 1));
        put16(d, static_cast<std::uint16_t>(m.row2 - 1));
        put16(d, static_cast<std::uint16_t>(m.col1 - 1));
        put16(d, static_cast<std::uint16_t>(m.col2 - 1));
      }
      putRecord(out, op::kMergedCells, d);
    }
  };
  for (std::size_t i = 0; i < s.tail.size(); ++i) {
    if (i == mergesBefore) putMerges();
    putRecord(out, s.tail[i].op, s.tail[i].data);
  }
  // Covers a place at the end of tail, which the loop does not reach.
  if (mergesBefore >= s.tail.size()) putMerges();

  if (indexAt != std::string::npos) {
    std::string d;
    put32(d, 0);
    put32(d, rows.empty() ? 0 : rows.begin()->first);
    put32(d, rows.empty() ? 0 : rows.rbegin()->first + 1);
    put32(d, defColWidthAt);
    for (std::uint32_t p : dbcells) put32(d, p);
    // The 4 passes over the header of INDEX. With one position for each block the data has exactly
    // the length reserved, so nothing behind it moves.
    out.replace(indexAt + 4, d.size(), d);
  }
  return out;
}

// Collects the strings in use, measures the globals, writes the sheets at the offsets that follow
// from that size, and then writes the globals again with those offsets.
std::string Workbook::Impl::serialize() {
  // The shared strings that cells still use, each once, in the order the cells come.
  std::vector<std::uint32_t> sstMap(strings.size(), 0);
  std::vector<const XlString*> unique;
  std::unordered_map<std::string, std::uint32_t> seen;
  std::uint32_t total = 0;
  for (const SheetData& s : sheets) {
    for (const auto& [key, c] : s.cells) {
      if (c.op != op::kLabelSst) continue;
      ++total;
      const std::uint32_t old = get32(c.data, 6);
      const XlString& str = strings[old];
      std::string k;
      // The lengths stand before the text and the runs so that two strings whose parts are divided
      // differently cannot give the same key.
      put32(k, static_cast<std::uint32_t>(str.text.size()));
      k.append(reinterpret_cast<const char*>(str.text.data()), str.text.size() * 2);
      put32(k, static_cast<std::uint32_t>(str.runs.size()));
      k += str.runs;
      k += str.phonetic;
      // If the string is new, the current size of `unique` is the index it is about to get; if
      // not, emplace returns the entry made earlier.
      auto [it, inserted] = seen.emplace(std::move(k), static_cast<std::uint32_t>(unique.size()));
      // Points into `strings`, so that list must not grow until the stream is built.
      if (inserted) unique.push_back(&str);
      sstMap[old] = it->second;
    }
  }
  // Only the size counts here. The offsets are written as zeros of the same four bytes, so the
  // second call below gives the same length.
  const std::size_t globalsSize = globalsBytes({}, unique, total).size();
  std::vector<std::uint32_t> offsets;
  std::string body;
  for (const SheetData& s : sheets) {
    const std::size_t at = globalsSize + body.size();
    // Positions in the stream are stored in 32 bits; a sheet that would start near that limit is
    // refused.
    if (at > UINT32_MAX - 65536) fail("Книга " + where() + " слишком велика");
    offsets.push_back(static_cast<std::uint32_t>(at));
    body += sheetBytes(s, static_cast<std::uint32_t>(at), sstMap);
  }
  std::string stream = globalsBytes(offsets, unique, total);
  stream += body;
  // A workbook stream shorter than 4096 bytes would sit in the small-block area of the
  // container, which some spreadsheet programs refuse.
  if (stream.size() < 4096) stream.resize(4096, '\0');
  return stream;
}

// Puts the new stream into a copy of the container. The other streams of the file are kept, and
// the open book is unchanged, so it can be saved again.
std::string Workbook::Impl::fileBytes(const fs::path& target) {
  const std::string stream = serialize();
  OleFile file = ole;
  if (OleEntry* e = findStream(file, streamName)) {
    e->data = stream;
  } else {
    // The container of a book made by create has no workbook stream yet.
    file.entries.insert(file.entries.begin(), OleEntry{streamName, false, stream, {}});
  }
  if (!file.classId) {
    // The class of Excel workbooks.
    file.classId = std::array<std::uint8_t, 16>{0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  }
  std::string bytes = buildCompound(file);
  if (bytes.empty()) fail("Не удается записать файл " + quoted(target) + ": ошибка построения файла");
  return bytes;
}

// All bytes are built before the disk is touched, so a fault in the book leaves the target as it
// was. Then comes the test whether the file can be written, then the journal, then the
// replacement; the journal must come before the old file is gone.
void Workbook::Impl::writeAtomically(const fs::path& target) {
  const std::string bytes = fileBytes(target);
  std::error_code ec;
  if (fs::exists(target, ec) && !platform::fileWritable(target))
    fail("Файл " + quoted(target) + " открыт другой программой или доступен только для чтения");
  // Within an action in the workbook's folder the journal keeps the old workbook (or notes
  // that there was none) until the action ends, so that undoing the action puts it back.
  try {
    velt::store::protectFile(target);
  } catch (const velt::store::StoreError& e) {
    fail("Не удается записать файл " + quoted(target) + ": " + e.what());
  }
  // The result is an errno code, with 0 for success; the common codes get messages of their own.
  if (const int e = replaceFile(target, bytes); e != 0) {
    if (e == EACCES || e == EPERM || e == EROFS || e == EBUSY || e == ETXTBSY)
      fail("Файл " + quoted(target) + " открыт другой программой или доступен только для чтения");
    if (e == ENOENT) fail("Не удается записать файл " + quoted(target) + ": нет такой папки");
    if (e == ENOSPC) fail("Не удается записать файл " + quoted(target) + ": нет места на диске");
    fail("Не удается записать файл " + quoted(target) + ": " + std::strerror(e));
  }
}

// ============================================================================ Workbook

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and the destructor are defined here, where Impl is a complete type, as
// destroying a unique_ptr requires.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const fs::path& path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    // Copied at once, because later calls may change errno.
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) fail("Файл " + quoted(path) + " не найден");
    if (e == EACCES || e == EPERM) fail("Нет доступа к файлу " + quoted(path));
    fail("Не удается прочитать файл " + quoted(path) + ": " + std::strerror(e));
  }
  return openBytes(std::move(bytes), path);
}

// Reads nothing from `path`: it names the book in messages and is where save will write.
Workbook Workbook::openBytes(std::string bytes, const fs::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  OleProblem problem;
  std::optional<OleFile> ole = parseCompound(bytes, problem);
  if (!ole) {
    if (problem == OleProblem::Damaged) fail("Файл " + quoted(path) + " поврежден");
    fail("Файл " + quoted(path) + " не является книгой Excel");
  }
  impl->ole = std::move(*ole);
  const OleEntry* stream = findStream(impl->ole, "Workbook");
  if (!stream) {
    // Excel 5.0/95 keeps its workbook in a stream called Book. Looking for it gives a message that
    // tells the user what to do.
    if (findStream(impl->ole, "Book"))
      fail("Книга " + quoted(path) + " записана в формате Excel 5.0/95; сохраните ее в формате Excel 97-2003");
    fail("Файл " + quoted(path) + " не является книгой Excel");
  }
  impl->streamName = stream->name;
  // Malformed and out_of_range come from readers that do not know the file; both are turned into
  // an error that names it. Errors from fail, such as the one for a password, already have their
  // full text.
  try {
    // A book in the older format may also sit under the newer stream name. It is recognised before
    // parse, which would report it as damaged. The version is at offset 4 because the record
    // header takes the first four bytes.
    if (stream->data.size() >= 8 && get16(stream->data, 0) == op::kBof && get16(stream->data, 4) == kBiff5)
      fail("Книга " + quoted(path) + " записана в формате Excel 5.0/95; сохраните ее в формате Excel 97-2003");
    impl->parse(stream->data);
  } catch (const Malformed& m) {
    fail("Файл " + quoted(path) + " поврежден: " + m.what());
  } catch (const std::out_of_range&) {
    fail("Файл " + quoted(path) + " поврежден");
  }
  // The stream is rebuilt on save; its old bytes need not stay in memory twice.
  if (OleEntry* e = findStream(impl->ole, impl->streamName)) e->data.clear();
  return Workbook(std::move(impl));
}

namespace {

// The first two words, version and kind, are those that parse and parseSheet check when the file
// is read again.
std::string bofData(std::uint16_t kind) {
  std::string d;
  put16(d, kBiff8);
  put16(d, kind);
  put16(d, 0x0DBB);
  put16(d, 0x07CC);
  put32(d, 0);
  put32(d, 6);
  return d;
}

// The size is given in points and stored in twentieths: 10 becomes 200. The name follows 14 fixed
// bytes.
std::string fontData(double size, bool bold) {
  std::string d;
  put16(d, static_cast<std::uint16_t>(size * 20));
  put16(d, 0);
  put16(d, 0x7FFF);
  put16(d, bold ? 700 : 400);
  put16(d, 0);
  put8(d, 0);
  put8(d, 0);
  put8(d, 204);  // Cyrillic character set
  put8(d, 0);
  putXlString(d, u"Arial", false);
  return d;
}

// Makes exactly 20 bytes, the least that parse accepts, all based on font 0.
std::string xfData(bool style) {
  std::string d;
  put16(d, 0);                            // font
  put16(d, 0);                            // number format: General
  put16(d, style ? 0xFFF5 : 0x0001);      // locked; a style has no parent
  put8(d, 0x20);                          // aligned to the bottom
  put8(d, 0);
  put8(d, 0);
  put8(d, style ? 0xF4 : 0x00);
  put32(d, 0);                            // no lines
  put32(d, 0);
  // Two colour indexes of seven bits each in one word: 64 + 65 * 128 = 8384.
  put16(d, static_cast<std::uint16_t>(kAutoColour | (65 << 7)));
  return d;
}

}  // namespace

// Makes a book without sheets and without a path, so addSheet gives it its first cells and saveAs
// its first file. The records are written in the order they are added here, and programs expect
// the globals in a set order, so a new record belongs in its proper place.
Workbook Workbook::create() {
  auto impl = std::make_unique<Impl>();
  auto& g = impl->globals;
  auto raw = [&](Record r) { g.push_back({GlobalItem::Raw, std::move(r)}); };
  raw({op::kBof, bofData(kSheetGlobals)});
  raw(recordOfWords(0x00E1, {0x04B0}));  // INTERFACEHDR
  raw(recordOfWords(0x00C1, {0}));       // MMS
  raw(recordOfWords(0x00E2, {}));        // INTERFACEEND
  {
    Record w{0x005C, {}};      // WRITEACCESS: the author's name, padded with blanks
    putXlString(w.data, u"velt", true);
    w.data.resize(112, ' ');
    raw(std::move(w));
  }
  raw(recordOfWords(op::kCodePage, {0x04B0}));
  raw(recordOfWords(0x0161, {0}));       // DSF
  raw(recordOfWords(0x013D, {}));        // TABID, one id per sheet added
  raw(recordOfWords(0x009C, {14}));      // FNGROUPCOUNT
  raw(recordOfWords(0x0019, {0}));       // WINDOWPROTECT
  raw(recordOfWords(0x0012, {0}));       // PROTECT
  raw(recordOfWords(0x0013, {0}));       // PASSWORD
  raw(recordOfWords(0x01AF, {0}));       // PROT4REV
  raw(recordOfWords(0x01BC, {0}));       // PROT4REVPASS
  raw(recordOfWords(op::kWindow1, {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258}));
  raw(recordOfWords(0x0040, {0}));       // BACKUP
  raw(recordOfWords(0x008D, {0}));       // HIDEOBJ
  raw(recordOfWords(0x0022, {0}));       // DATEMODE: dates from 1900
  raw(recordOfWords(0x000E, {1}));       // PRECISION
  raw(recordOfWords(0x01B7, {0}));       // REFRESHALL
  raw(recordOfWords(0x00DA, {0}));       // BOOKBOOL
  g.push_back({GlobalItem::Fonts, {}});
  // Five fonts fill the positions up to the missing index 4: the last has index 5, and the first
  // one added by derive gets 6.
  for (int i = 0; i < 5; ++i) impl->fonts.push_back(fontData(10, false));
  g.push_back({GlobalItem::Xfs, {}});
  // Formats 0 to 14 are style formats, which puts the first cell format at 15, where kNormalXf
  // expects it.
  for (int i = 0; i < 15; ++i) impl->xfs.push_back(xfData(true));
  impl->xfs[0][9] = 0;  // Normal holds every attribute
  impl->xfs.push_back(xfData(false));
  raw(recordOfWords(op::kStyle, {0x8000, 0xFF00}));  // the built-in style Normal on format 0
  raw(recordOfWords(0x0160, {1}));       // USESELFS
  g.push_back({GlobalItem::Sheets, {}});
  raw(recordOfWords(0x008C, {7, 7}));    // COUNTRY
  g.push_back({GlobalItem::Sst, {}});
  // A new book is written with a string table even while it has no text.
  impl->hadSst = true;
  raw({op::kEof, {}});
  return Workbook(std::move(impl));
}

const fs::path& Workbook::path() const { return impl_->path; }
int Workbook::sheetCount() const { return static_cast<int>(impl_->sheets.size()); }

// Positions count from 1 for callers and from 0 in the Sheet.
Sheet Workbook::sheet(int position) {
  if (position < 1 || position > sheetCount())
    fail("В книге " + impl_->where() + " нет листа " + std::to_string(position));
  return Sheet(impl_.get(), position - 1);
}

int Workbook::activeSheet() const {
  for (const GlobalItem& g : impl_->globals) {
    if (g.kind == GlobalItem::Raw && g.rec.op == op::kWindow1 && g.rec.data.size() >= 12) {
      // The stored tab counts from 0. The clamp handles a file that names a tab it does not have,
      // and gives 1 for a book without sheets.
      const int tab = get16(g.rec.data, 10) + 1;
      return std::clamp(tab, 1, std::max(1, sheetCount()));
    }
  }
  return 1;
}

// Builds head and tail in the form that parseSheet gives, so new sheets and those read from a file
// are edited and written by the same code.
Sheet Workbook::addSheet(std::string_view name) {
  // The limit of 31 applies to UTF-16 units, not to the bytes of the UTF-8 name.
  const std::u16string wide = utf8ToUtf16(name);
  if (wide.empty() || wide.size() > 31 || wide.find_first_of(u"[]:*?/\\") != std::u16string::npos)
    fail("Неверное имя листа \"" + std::string(name) + "\": до 31 знака, без [ ] : * ? / \\");
  for (const SheetData& s : impl_->sheets)
    if (s.name == name) fail("В книге " + impl_->where() + " уже есть лист \"" + std::string(name) + "\"");
  const bool first = impl_->sheets.empty();
  SheetData s;
  s.name = std::string(name);
  put8(s.boundRest, 0);  // visible
  put8(s.boundRest, 0);  // worksheet
  putXlString(s.boundRest, wide, false);
  s.hasCells = true;
  s.indexed = true;
  auto& h = s.head;
  h.push_back({op::kBof, bofData(kSheetWorksheet)});
  // Only the place of INDEX and of DIMENSIONS below matters here; sheetBytes writes their content
  // from the cells.
  h.push_back({op::kIndex, std::string(16, '\0')});
  h.push_back(recordOfWords(0x000D, {1}));        // CALCMODE: automatic
  h.push_back(recordOfWords(0x000C, {100}));      // CALCCOUNT
  h.push_back(recordOfWords(0x000F, {1}));        // REFMODE: A1
  h.push_back(recordOfWords(0x0011, {0}));        // ITERATION
  {
    Record delta{0x0010, {}};
    putDouble(delta.data, 0.001);
    h.push_back(std::move(delta));
  }
  h.push_back(recordOfWords(0x005F, {1}));        // SAVERECALC
  h.push_back(recordOfWords(0x002A, {0}));        // PRINTHEADERS
  h.push_back(recordOfWords(0x002B, {0}));        // PRINTGRIDLINES
  h.push_back(recordOfWords(0x0082, {1}));        // GRIDSET
  h.push_back(recordOfWords(0x0080, {0, 0, 0, 0}));  // GUTS
  h.push_back(recordOfWords(0x0225, {0, 0x00FF}));   // DEFAULTROWHEIGHT
  h.push_back(recordOfWords(op::kWsBool, {0x04C1}));  // WSBOOL
  h.push_back(recordOfWords(op::kHCenter, {0}));  // HCENTER
  h.push_back(recordOfWords(op::kVCenter, {0}));  // VCENTER
  h.push_back(recordOfWords(op::kDefColWidth, {8}));
  h.push_back({op::kDimensions, std::string(14, '\0')});
  s.tail.push_back(recordOfWords(op::kWindow2, {static_cast<std::uint16_t>(first ? 0x06B6 : 0x00B6), 0, 0,
                                      kAutoColour, 0, 0, 0, 0, 0}));
  s.tail.push_back({op::kEof, {}});
  impl_->sheets.push_back(std::move(s));
  // Adds the new sheet's number to the list of ids: in a new book the record holds 1, 2, 3 after
  // the third sheet.
  for (GlobalItem& g : impl_->globals)
    if (g.kind == GlobalItem::Raw && g.rec.op == 0x013D) put16(g.rec.data, static_cast<std::uint16_t>(impl_->sheets.size()));
  return Sheet(impl_.get(), static_cast<int>(impl_->sheets.size()) - 1);
}

void Workbook::save() {
  if (impl_->path.empty()) fail("Новая книга еще не записана в файл");
  impl_->writeAtomically(impl_->path);
}

void Workbook::saveAs(const fs::path& path) {
  // The path changes only after the write has succeeded, so a failed saveAs leaves the book tied
  // to its former file.
  impl_->writeAtomically(path);
  impl_->path = path;
}

std::string Workbook::fileBytes() { return impl_->fileBytes(impl_->path); }

// The Sheet methods for cells and page settings get their data here, so a chart sheet, which has
// no cell table, is refused with a message.
const SheetData& Workbook::Impl::cellSheet(int index) const {
  const SheetData& s = sheets.at(static_cast<std::size_t>(index));
  if (!s.hasCells) fail("Лист " + std::to_string(index + 1) + " книги " + where() + " не содержит ячеек");
  return s;
}

// ============================================================================ Sheet

namespace {

// After this test row - 1 fits 16 bits and col - 1 fits 8, which the casts in cellData and keyOf
// rely on.
void checkCell(const Workbook::Impl& w, int row, int col) {
  if (row < 1 || row > kMaxRow || col < 1 || col > kMaxCol)
    fail("Ячейка (" + std::to_string(row) + ", " + std::to_string(col) + ") вне листа книги " + w.where());
}

// Both corners belong to the range and must be in order, since the loops over a range run upwards
// from row1 and col1.
void checkRange(const Workbook::Impl& w, const Range& r) {
  checkCell(w, r.row1, r.col1);
  checkCell(w, r.row2, r.col2);
  if (r.row1 > r.row2 || r.col1 > r.col2) fail("Неверный диапазон ячеек в книге " + w.where());
}

// Makes the six bytes that begin every cell record; kinds with content append theirs at offset 6.
std::string cellData(int row, int col, std::uint16_t xf) {
  std::string d;
  put16(d, static_cast<std::uint16_t>(row - 1));
  put16(d, static_cast<std::uint16_t>(col - 1));
  put16(d, xf);
  return d;
}

std::uint32_t keyOf(int row, int col) {
  return cellKey(static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1));
}

}  // namespace

std::string Sheet::name() const { return book_->sheets.at(static_cast<std::size_t>(index_)).name; }

// An absent or blank cell and an error value give an empty CellValue; a logical value comes as 0
// or 1. A formula gives the result last stored in the file; nothing is calculated.
CellValue Sheet::value(int row, int col) const {
  checkCell(*book_, row, col);
  const Workbook::Impl& w = *book_;
  const SheetData& s = w.cellSheet(index_);
  auto it = s.cells.find(keyOf(row, col));
  if (it == s.cells.end()) return {};
  const CellRec& c = it->second;
  try {
    // The text of such a cell may run on in CONTINUE records. The reader only views the cell's
    // data, which stays in the map while it is read.
    auto continued = [&](std::size_t from) {
      std::vector<std::string_view> parts{std::string_view(c.data).substr(from)};
      for (const Record& t : c.tail)
        if (t.op == op::kContinue) parts.push_back(t.data);
      return ContinuedReader(std::move(parts));
    };
    switch (c.op) {
      case op::kNumber: return getDouble(c.data, 6);
      case op::kRk: return rkValue(get32(c.data, 6));
      case op::kLabelSst: return utf16ToUtf8(w.strings.at(get32(c.data, 6)).text);
      case op::kLabel: case op::kRString: {
        ContinuedReader in = continued(6);
        return utf16ToUtf8(readXlString(in, true).text);
      }
      case op::kBoolErr:
        // Byte 7 is 0 for a logical value; otherwise byte 6 holds an error code, which has no
        // CellValue.
        if (get8(c.data, 7) == 0) return static_cast<double>(get8(c.data, 6) != 0);
        return {};
      case op::kFormula:
        // The result takes 8 bytes from offset 6. It is a double unless its last two bytes are
        // 0xFFFF, a pattern that no finite number has. Then byte 6 gives the kind: 0 for text, 1
        // for logical, 2 for an error, 3 for empty text.
        if (get16(c.data, 12) != 0xFFFF) return getDouble(c.data, 6);
        switch (get8(c.data, 6)) {
          case 0:
            // The text is in a STRING record after the formula. A SHRFMLA, ARRAY or TABLE record
            // may stand between them, so the whole tail is searched.
            for (std::size_t i = 0; i < c.tail.size(); ++i) {
              if (c.tail[i].op != op::kString) continue;
              std::vector<std::string_view> parts{c.tail[i].data};
              for (std::size_t j = i + 1; j < c.tail.size() && c.tail[j].op == op::kContinue; ++j)
                parts.push_back(c.tail[j].data);
              ContinuedReader in(std::move(parts));
              return utf16ToUtf8(readXlString(in, true).text);
            }
            return std::string();
          case 1: return static_cast<double>(get8(c.data, 8) != 0);
          case 3: return std::string();
          default: return {};
        }
      default:
        return {};
    }
  } catch (const Malformed& m) {
    fail("Файл " + w.where() + " поврежден: " + m.what());
  }
}

namespace {

// The last value of a formula, as a cell of its own.
CellRec formulaValue(Workbook::Impl& w, const CellRec& f) {
  // Starts as a blank cell with the place and format of the formula. The cases below set the kind
  // and append the content; empty text and unknown kinds stay blank.
  CellRec v{op::kBlank, f.data.substr(0, 6), {}};
  if (get16(f.data, 12) != 0xFFFF) {
    v.op = op::kNumber;
    v.data += f.data.substr(6, 8);
    return v;
  }
  switch (get8(f.data, 6)) {
    case 0: {
      XlString text;
      for (std::size_t i = 0; i < f.tail.size(); ++i) {
        if (f.tail[i].op != op::kString) continue;
        std::vector<std::string_view> parts{f.tail[i].data};
        for (std::size_t j = i + 1; j < f.tail.size() && f.tail[j].op == op::kContinue; ++j) parts.push_back(f.tail[j].data);
        ContinuedReader in(std::move(parts));
        // A STRING that cannot be read leaves the text empty and raises no error, so the change to
        // the other cell can still go through.
        try {
          text.text = readXlString(in, true).text;
        } catch (const Malformed&) {
        }
        break;
      }
      w.strings.push_back(std::move(text));
      v.op = op::kLabelSst;
      put32(v.data, static_cast<std::uint32_t>(w.strings.size() - 1));
      break;
    }
    case 1: case 2:
      v.op = op::kBoolErr;
      // BOOLERR has the value or error code first, then 1 for an error or 0 for a logical value.
      put8(v.data, get8(f.data, 8));
      put8(v.data, get8(f.data, 6) == 2 ? 1 : 0);
      break;
    default:
      break;
  }
  return v;
}

// A formula shared over a range (or an array formula, or a data table) is stored once, with
// the first cell of the range; the other cells only point at that cell. Before that cell
// changes, the cells pointing at it keep their last values instead, so that no cell is left
// pointing at nothing.
void releaseFormulaHost(Workbook::Impl& w, SheetData& s, std::uint32_t key) {
  auto host = s.cells.find(key);
  if (host == s.cells.end()) return;
  bool shared = false;
  for (const Record& t : host->second.tail)
    shared = shared || t.op == op::kShrFmla || t.op == op::kArray || t.op == op::kTable;
  // The scan of all cells below is needed only for a cell that really holds such a formula.
  if (!shared) return;
  const std::uint32_t row = key >> 8, col = key & 0xFF;
  for (auto& [k, c] : s.cells) {
    // The tokens of a formula start at offset 22, after their two-byte length. A cell that points
    // to another has just five bytes of them: the token, then the row and column of the host.
    // Hence the length of 5 and the least size of 22 + 5 = 27.
    if (k == key || c.op != op::kFormula || c.data.size() < 27 || get16(c.data, 20) != 5) continue;
    const std::uint8_t ptg = get8(c.data, 22);
    // Replaces the cell's value in the map without adding or removing an entry, so iterators held
    // by callers such as emptyContents stay valid.
    if ((ptg == 0x01 || ptg == 0x02) && get16(c.data, 23) == row && get16(c.data, 25) == col) c = formulaValue(w, c);
  }
}

// Replaces the content of a cell, keeping its format (a new cell takes its row's or column's).
CellRec& placeCell(Workbook::Impl& w, SheetData& s, int row, int col, std::uint16_t o) {
  const std::uint32_t key = keyOf(row, col);
  // Must come before the tail is cleared, because the records there are what identify the host of
  // a shared formula.
  releaseFormulaHost(w, s, key);
  auto it = s.cells.find(key);
  const std::uint16_t xf = it != s.cells.end()
                               ? it->second.xf()
                               : w.defaultXf(s, static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1));
  // The result holds only row, column and format. The caller has to append the content that
  // belongs to kind `o`, or the record is too short.
  CellRec& c = s.cells[key];
  c.op = o;
  c.data = cellData(row, col, xf);
  c.tail.clear();
  return c;
}

}  // namespace

void Sheet::setNumber(int row, int col, double v) {
  checkCell(*book_, row, col);
  // A cell cannot hold infinity or NaN as a number. The test comes before placeCell, so the old
  // content stays when the value is refused.
  if (!std::isfinite(v)) fail("Число для ячейки (" + std::to_string(row) + ", " + std::to_string(col) + ") не конечно");
  Workbook::Impl& w = *book_;
  CellRec& c = placeCell(w, w.cellSheet(index_), row, col, op::kNumber);
  putDouble(c.data, v);
}

void Sheet::setText(int row, int col, std::string_view utf8) {
  checkCell(*book_, row, col);
  Workbook::Impl& w = *book_;
  // Converted and measured before placeCell, so that a text that is refused leaves the cell as it
  // was.
  std::u16string text = utf8ToUtf16(utf8);
  if (text.size() > 32767) fail("Текст для ячейки (" + std::to_string(row) + ", " + std::to_string(col) + ") длиннее 32767 знаков");
  SheetData& s = w.cellSheet(index_);
  CellRec& c = placeCell(w, s, row, col, op::kLabelSst);
  w.strings.push_back(XlString{std::move(text), {}, {}});
  put32(c.data, static_cast<std::uint32_t>(w.strings.size() - 1));
}

void Sheet::clear(int row, int col) { clear(Range{row, col, row, col}); }

// Removes content and format, unlike emptyContents. In a bold row a removed cell would show as
// bold, so it is replaced by a blank cell with the plain format.
void Sheet::clear(const Range& r) {
  checkRange(*book_, r);
  Workbook::Impl& w = *book_;
  SheetData& s = w.cellSheet(index_);
  for (int row = r.row1; row <= r.row2; ++row) {
    for (int col = r.col1; col <= r.col2; ++col) {
      releaseFormulaHost(w, s, keyOf(row, col));
      s.cells.erase(keyOf(row, col));
      // Where the row or column has a format of its own, the cleared cell shows the plain one.
      const std::uint16_t plain = w.plainXf();
      if (w.defaultXf(s, static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)) != plain)
        s.cells[keyOf(row, col)] = CellRec{op::kBlank, cellData(row, col, plain), {}};
    }
  }
}

// Keeps the format of each cell and makes no new cells: places in the range that hold nothing are
// passed over.
void Sheet::emptyContents(const Range& r) {
  checkRange(*book_, r);
  Workbook::Impl& w = *book_;
  SheetData& s = w.cellSheet(index_);
  for (int row = r.row1; row <= r.row2; ++row) {
    auto it = s.cells.lower_bound(keyOf(row, r.col1));
    const auto end = s.cells.upper_bound(keyOf(row, r.col2));
    for (; it != end; ++it) {
      releaseFormulaHost(w, s, it->first);
      CellRec& c = it->second;
      // Row, column and format remain, which is all that a blank cell has.
      c.data = c.data.substr(0, 6);
      c.op = op::kBlank;
      c.tail.clear();
    }
  }
}

// The keys sort by row first, so the last one holds the last row. Blank cells that only carry a
// format count too. A sheet without cells gives 0.
int Sheet::lastRow() const {
  const SheetData& s = book_->cellSheet(index_);
  return s.cells.empty() ? 0 : static_cast<int>(s.cells.rbegin()->first >> 8) + 1;
}

// Calls fn row by row and from left to right, with positions from 1, and passes over cells without
// a value. fn must not add or remove cells of this sheet, as the loop walks the live map.
void Sheet::forEachValue(const std::function<void(int, int, const CellValue&)>& fn) const {
  const SheetData& s = book_->cellSheet(index_);
  for (const auto& [key, c] : s.cells) {
    if (c.op == op::kBlank) continue;
    const int row = static_cast<int>(key >> 8) + 1, col = static_cast<int>(key & 0xFF) + 1;
    const CellValue v = value(row, col);
    if (!std::holds_alternative<std::monostate>(v)) fn(row, col, v);
  }
}

// The column is the lower part of the key, so the order of the map does not help and all cells are
// looked at.
int Sheet::lastColumn() const {
  const SheetData& s = book_->cellSheet(index_);
  int last = 0;
  for (const auto& [key, c] : s.cells) last = std::max(last, static_cast<int>(key & 0xFF) + 1);
  return last;
}

// For a cell that does not exist, gives the format it would take if it were written now.
CellFormat Sheet::format(int row, int col) const {
  checkCell(*book_, row, col);
  const Workbook::Impl& w = *book_;
  const SheetData& s = w.cellSheet(index_);
  auto it = s.cells.find(keyOf(row, col));
  return w.describe(it != s.cells.end() ? it->second.xf()
                                        : w.defaultXf(s, static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)));
}

// A format needs a cell to hold it, so empty places in the range become blank cells, starting from
// the format of their row or column.
void Sheet::change(const Range& r, const FormatChange& c) {
  checkRange(*book_, r);
  Workbook::Impl& w = *book_;
  SheetData& s = w.cellSheet(index_);
  std::map<std::uint16_t, std::uint16_t> derived;  // the same change gives the same format
  for (int row = r.row1; row <= r.row2; ++row) {
    for (int col = r.col1; col <= r.col2; ++col) {
      const std::uint32_t key = keyOf(row, col);
      auto it = s.cells.find(key);
      if (it == s.cells.end()) {
        const std::uint16_t xf = w.defaultXf(s, static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1));
        it = s.cells.emplace(key, CellRec{op::kBlank, cellData(row, col, xf), {}}).first;
      }
      const std::uint16_t base = it->second.xf();
      auto d = derived.find(base);
      // derive runs once for each different format in the range: a thousand cells with two formats
      // need two calls.
      if (d == derived.end()) d = derived.emplace(base, w.derive(base, c)).first;
      set16(it->second.data, 4, d->second);
    }
  }
}

void Sheet::setBold(const Range& r, bool bold) {
  FormatChange c;
  c.bold = bold;
  change(r, c);
}

void Sheet::setFontSize(const Range& r, double points) {
  FormatChange c;
  c.size = points;
  change(r, c);
}

// Each cell gets all four lines, so the lines between the cells are drawn as well. setEdge is the
// way to draw only an outline, one side at a time.
void Sheet::setFrame(const Range& r, Line line) {
  FormatChange c;
  c.left = c.right = c.top = c.bottom = line;
  change(r, c);
}

void Sheet::setEdge(const Range& r, Edge edge, Line line) {
  // Checked before the range is narrowed, because a strip cut from a reversed range could pass the
  // test in change.
  checkRange(*book_, r);
  FormatChange c;
  Range cells = r;
  switch (edge) {
    // The range shrinks to the strip along the edge: for the left edge of B2:D5 only B2:B5 is
    // changed.
    case Edge::Left: c.left = line; cells.col2 = r.col1; break;
    case Edge::Right: c.right = line; cells.col1 = r.col2; break;
    case Edge::Top: c.top = line; cells.row2 = r.row1; break;
    case Edge::Bottom: c.bottom = line; cells.row1 = r.row2; break;
  }
  change(cells, c);
}

// Works in two parts: the row's own format, which cells made later take over, and the formats of
// the cells already there, which do not follow the row.
void Sheet::setRowBold(int row, bool bold) {
  checkCell(*book_, row, 1);
  Workbook::Impl& w = *book_;
  SheetData& s = w.cellSheet(index_);
  const auto r = static_cast<std::uint32_t>(row - 1);
  auto it = s.rows.find(r);
  if (it == s.rows.end()) it = s.rows.emplace(r, rowRecordFor(r)).first;
  std::uint32_t flags = get32(it->second, 12);
  const std::uint16_t base = (flags & 0x80) ? static_cast<std::uint16_t>((flags >> 16) & 0x0FFF) : w.plainXf();
  FormatChange c;
  c.bold = bold;
  const std::uint16_t xf = w.derive(base < w.xfs.size() ? base : 0, c);
  // Sets the bit that makes the row format count and puts the index into bits 16 to 27. Format 20
  // on flags of 0x000F0100 gives 0x00140180.
  flags = (flags & 0xF000FFFFu) | 0x80u | (static_cast<std::uint32_t>(xf) << 16);
  set32(it->second, 12, flags);
  std::map<std::uint16_t, std::uint16_t> derived;
  for (auto cell = s.cells.lower_bound(cellKey(r, 0)); cell != s.cells.lower_bound(cellKey(r + 1, 0)); ++cell) {
    const std::uint16_t b = cell->second.xf();
    auto d = derived.find(b);
    if (d == derived.end()) d = derived.emplace(b, w.derive(b, c)).first;
    set16(cell->second.data, 4, d->second);
  }
}

// Column settings are stored for spans of columns, so setting one column may split a span; if no
// span holds the column, a new record is inserted.
void Sheet::setColumnWidth(int col, double chars) {
  checkCell(*book_, 1, col);
  SheetData& s = book_->cellSheet(index_);
  // Stored in 1/256 of a digit's width, with the cell margins that a typed width leaves out.
  const auto width = static_cast<std::uint16_t>(std::clamp((chars * 7 + 5) / 7 * 256, 0.0, 65535.0));
  const auto c = static_cast<std::uint16_t>(col - 1);
  auto colInfo = [](std::uint16_t first, std::uint16_t last, std::uint16_t w, std::uint16_t xf, std::uint16_t flags) {
    return recordOfWords(op::kColInfo, {first, last, w, xf, flags, 0});
  };
  // Becomes the place after the last COLINFO passed, or after DEFCOLWIDTH where there is none.
  std::size_t insertAt = std::string::npos;
  for (std::size_t i = 0; i < s.head.size(); ++i) {
    Record& r = s.head[i];
    if (r.op == op::kDefColWidth && insertAt == std::string::npos) insertAt = i + 1;
    if (r.op != op::kColInfo || r.data.size() < 10) continue;
    insertAt = i + 1;
    const std::uint16_t first = get16(r.data, 0), last = get16(r.data, 2);
    if (c < first || c > last) continue;
    const std::uint16_t xf = get16(r.data, 6), flags = get16(r.data, 8), old = get16(r.data, 4);
    // Splits the span into up to three records. Column 3 in a span of 2 to 5 gives 2, then 3 with
    // the new width, then 4 to 5; the outer parts keep the old width, and all keep the format.
    std::vector<Record> parts;
    if (first < c) parts.push_back(colInfo(first, static_cast<std::uint16_t>(c - 1), old, xf, flags));
    parts.push_back(colInfo(c, c, width, xf, static_cast<std::uint16_t>(flags | 0x0002)));
    if (c < last) parts.push_back(colInfo(static_cast<std::uint16_t>(c + 1), last, old, xf, flags));
    s.head.erase(s.head.begin() + static_cast<std::ptrdiff_t>(i));
    s.head.insert(s.head.begin() + static_cast<std::ptrdiff_t>(i), parts.begin(), parts.end());
    return;
  }
  if (insertAt == std::string::npos) insertAt = s.head.size();
  // Column records stand in column order.
  while (insertAt > 0 && s.head[insertAt - 1].op == op::kColInfo && get16(s.head[insertAt - 1].data, 0) > c) --insertAt;
  s.head.insert(s.head.begin() + static_cast<std::ptrdiff_t>(insertAt), colInfo(c, c, width, kNormalXf, 0x0002));
}

void Sheet::setRowHeight(int row, double points) {
  checkCell(*book_, row, 1);
  SheetData& s = book_->cellSheet(index_);
  const auto r = static_cast<std::uint32_t>(row - 1);
  auto it = s.rows.find(r);
  if (it == s.rows.end()) it = s.rows.emplace(r, rowRecordFor(r)).first;
  // Stored in twentieths of a point: 15 points become 300.
  set16(it->second, 6, static_cast<std::uint16_t>(std::lround(std::clamp(points, 0.0, 409.0) * 20)));
  set32(it->second, 12, get32(it->second, 12) | 0x40u);  // the height no longer follows the font
}

// Only notes the area; sheetBytes writes it on a save. The cells under it keep their contents.
void Sheet::merge(const Range& r) {
  checkRange(*book_, r);
  book_->cellSheet(index_).newMerges.push_back(r);
}

namespace {

constexpr std::uint16_t kFitToPages = 0x0100;  // WSBOOL: the printout fits a number of pages
constexpr std::uint16_t kPortrait = 0x0002, kNoPrinterData = 0x0004, kNoOrientation = 0x0040;  // SETUP flags
constexpr std::uint16_t kPaperA4 = 9;

// Where a page setting stands among the others of a sheet; -1 for any other record.
int pageOrder(std::uint16_t o) {
  // The place in this list is the rank of the record, so a new kind must be put in where the file
  // expects it, not at the end.
  constexpr std::uint16_t order[] = {op::kHPageBreaks, op::kVPageBreaks, op::kHeader,      op::kFooter,
                                     op::kHCenter,     op::kVCenter,     op::kLeftMargin,  op::kRightMargin,
                                     op::kTopMargin,   op::kBottomMargin, op::kPls,        op::kSetup,
                                     op::kBitmap};
  for (std::size_t i = 0; i < std::size(order); ++i)
    if (order[i] == o) return static_cast<int>(i);
  return -1;
}

// Page settings must stand before the first of these records.
bool startsColumnsOrCells(std::uint16_t o) {
  return o == op::kDefColWidth || o == op::kColInfo || o == op::kDimensions;
}

// Inserts a record before `at`, moved past the CONTINUE records of the one before it (a
// printer's PLS data goes on in them).
void insertRecord(std::vector<Record>& head, std::size_t at, Record r) {
  // A caller that found no place passes npos, which this turns into the end of the list.
  at = std::min(at, head.size());
  while (at < head.size() && head[at].op == op::kContinue) ++at;
  head.insert(head.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
}

// A page setting replaces the sheet's own, or goes where the order of the page settings puts
// it: after those that come before it, else before those after it, else after the sheet
// options. Programs that read records in a set order skip one found out of place.
void placePageRecord(std::vector<Record>& head, Record r) {
  // A record already there gets the new data where it stands, so its position in the file does not
  // change.
  for (Record& h : head) {
    if (h.op == r.op) {
      h.data = std::move(r.data);
      return;
    }
  }
  const int rank = pageOrder(r.op);
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const int k = pageOrder(head[i].op);
    // The last match counts. A FOOTER, rank 3, goes after the HEADER if there is one, else after
    // the last page break record.
    if (k >= 0 && k < rank) at = i + 1;
  }
  // Runs only if nothing of lower rank was found, and stops at the first hit because `at` is then
  // set.
  for (std::size_t i = 0; at == std::string::npos && i < head.size(); ++i)
    if (pageOrder(head[i].op) > rank || startsColumnsOrCells(head[i].op)) at = i;
  insertRecord(head, at, std::move(r));
}

}  // namespace

void Sheet::setPageSetup(const PageSetup& p) {
  SheetData& s = book_->cellSheet(index_);
  const std::pair<const std::optional<double>*, std::uint16_t> margins[] = {
      {&p.left, op::kLeftMargin}, {&p.right, op::kRightMargin}, {&p.top, op::kTopMargin}, {&p.bottom, op::kBottomMargin}};
  // All margins are tested before anything is changed, so a refused call leaves the sheet as it
  // was. The condition is written as a negation so that NaN is refused too.
  for (const auto& [cm, o] : margins)
    if (*cm && !(**cm >= 0 && **cm <= 10)) fail("Поле страницы должно быть от 0 до 10 см");

  // The fitting is switched on in the sheet options, which stand before the page settings.
  auto options = std::find_if(s.head.begin(), s.head.end(), [](const Record& r) { return r.op == op::kWsBool; });
  if (options == s.head.end()) {
    std::size_t at = s.head.size();
    for (std::size_t i = 0; i < s.head.size(); ++i) {
      if (pageOrder(s.head[i].op) >= 0 || startsColumnsOrCells(s.head[i].op)) {
        at = i;
        break;
      }
    }
    insertRecord(s.head, at, recordOfWords(op::kWsBool, {0x04C1}));
    // Searched again because the insertion made the iterator invalid.
    options = std::find_if(s.head.begin(), s.head.end(), [](const Record& r) { return r.op == op::kWsBool; });
  }
  if (options->data.size() < 2) options->data = recordOfWords(op::kWsBool, {0x04C1}).data;
  const std::uint16_t flags = get16(options->data, 0);
  // Without fitWidth the bit is cleared, which also switches off a fitting that the file had.
  set16(options->data, 0, static_cast<std::uint16_t>(p.fitWidth ? flags | kFitToPages : flags & ~kFitToPages));

  for (const auto& [cm, o] : margins) {
    if (!*cm) continue;
    Record m{o, {}};
    putDouble(m.data, **cm / 2.54);  // stored in inches
    placePageRecord(s.head, std::move(m));
  }

  // An existing SETUP is the starting point, so fields not set below, such as the header and
  // footer distances, are kept. One shorter than the 34 bytes of a full record is ignored and
  // built anew.
  std::string d;
  for (const Record& r : s.head)
    if (r.op == op::kSetup && r.data.size() >= 34) d = r.data;
  // A record built here also counts as having no printer data; the block further down then only
  // writes the same numbers into it again.
  const bool printerDataValid = !d.empty() && !(get16(d, 10) & kNoPrinterData);
  if (d.empty()) {
    for (std::uint16_t w : {kPaperA4, std::uint16_t{100}, std::uint16_t{1}, std::uint16_t{1}, std::uint16_t{1},
                            std::uint16_t{0}, std::uint16_t{600}, std::uint16_t{600}})
      put16(d, w);
    putDouble(d, 0.5);  // header and footer distance from the edge, in inches
    putDouble(d, 0.5);
    put16(d, 1);        // copies
  }
  if (!printerDataValid) {
    // Scale, resolution and copies were left to the printer; they are ours to give now.
    set16(d, 2, 100);
    set16(d, 12, 600);
    set16(d, 14, 600);
    set16(d, 32, 1);
  }
  // The paper is set to A4 whatever the sheet had before.
  set16(d, 0, kPaperA4);
  if (p.fitWidth) {
    set16(d, 6, 1);  // one page wide
    set16(d, 8, 0);  // as many tall as the rows need
  }
  // All three bits are cleared first, so that a mark for missing printer data or orientation does
  // not hide the values given here. Landscape is simply the absence of the portrait bit.
  const auto setupFlags = static_cast<std::uint16_t>(get16(d, 10) & ~(kPortrait | kNoPrinterData | kNoOrientation));
  set16(d, 10, static_cast<std::uint16_t>(setupFlags | (p.orientation == Orientation::Portrait ? kPortrait : 0)));
  placePageRecord(s.head, Record{op::kSetup, std::move(d)});
}

}  // namespace velt::xls
