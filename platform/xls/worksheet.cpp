/*
 * Turns table records into a compound file holding one "Book" stream, and turns the bytes of an
 * .xls file back into rows. All reading goes through a sparse map of cells ordered by row and then
 * column. readGrid finds the stream, takes the version from its first record and fills the map
 * through readBiff5 or through the Workbook class. The functions that build rows depend on that
 * order: the line of field names comes first and the cells of one line stand together. Parsing
 * errors are turned into XlsError where the map is built, so callers meet one kind of exception
 * for a bad file.
 */
#include "platform/xls/worksheet.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/xls/biff.h"
#include "platform/xls/ole.h"
#include "store/journal.h"
#include "store/table.h"
#include "store/codepage.h"
#include "store/utf8_path.h"

namespace velt::xls {

using namespace detail;
namespace fs = std::filesystem;

namespace {

// Being noreturn, it can end a function that must return a value, as it does in the handlers of
// readGrid.
[[noreturn]] void fail(const std::string& text) { throw XlsError(text); }

// ---------------------------------------------------------------- writing (Excel 5.0 form)

std::string bof5(std::uint16_t kind) {
  // The kind is 0x0005 for the workbook globals and 0x0010 for the sheet; readGrid later finds the
  // version word, put first here, at offset 4 of the stream, behind the record header.
  std::string d;
  put16(d, kBiff5);
  put16(d, kind);
  put16(d, 0x0DBB);
  put16(d, 0x07CC);
  return d;
}

std::string font5() {
  std::string d;
  put16(d, 200);     // 10 points
  put16(d, 0);
  put16(d, 0x7FFF);  // automatic colour
  put16(d, 400);
  put16(d, 0);
  put8(d, 0);
  put8(d, 0);
  put8(d, 204);      // Cyrillic character set
  put8(d, 0);
  // The byte before the name is its length, so another font name needs another number there. The
  // height above is in twentieths of a point: 200 / 20 = 10.
  put8(d, 5);
  d += "Arial";
  return d;
}

std::string xf5(bool style) {
  std::string d;
  put16(d, 0);
  put16(d, 0);
  put16(d, style ? 0xFFF5 : 0x0001);
  put16(d, 0x0020);  // aligned to the bottom
  // Two colour numbers packed in one word, the second shifted by seven bits: 64 + 65 * 128 = 8384.
  put32(d, 64 | (65 << 7));  // automatic colours, no pattern, no lines
  put32(d, 0);
  return d;
}

// Code page 1251 has one byte per character, so the size after conversion is the number of
// characters and can be held to 255. The path serves only the messages.
std::string cp1251(std::string_view utf8, const fs::path& path) {
  std::optional<std::string> s = store::utf8ToCp1251(utf8);
  if (!s) fail("Текст \"" + std::string(utf8) + "\" нельзя записать в файл " + utf8FromPath(path) + " (знак вне кодировки 1251)");
  if (s->size() > 255) fail("Текст длиннее 255 знаков нельзя записать в файл " + utf8FromPath(path));
  return *s;
}

// The six bytes that open every cell record, row and column counted from 0. The casts lose
// nothing, because writeWorksheet refuses more than 16384 lines or 256 columns before it gets
// here.
std::string cellHead(std::size_t row, std::size_t col) {
  std::string d;
  put16(d, static_cast<std::uint16_t>(row));
  put16(d, static_cast<std::uint16_t>(col));
  put16(d, 15);  // the plain cell format
  return d;
}

}  // namespace

void writeWorksheet(const store::Table& table, const std::vector<std::string>& fields, const fs::path& path,
                    const store::Condition& cond) {
  std::vector<int> columns;
  for (const std::string& f : fields) {
    const int i = table.fieldIndex(f);
    if (i < 0) fail("В таблице " + table.name() + " нет поля " + f);
    columns.push_back(i);
  }
  if (columns.empty() || columns.size() > 256) fail("Неверный список полей для файла " + utf8FromPath(path));
  const std::vector<std::size_t> recs = table.select(cond);
  // The extra one is the line of field names: 16383 records fill the 16384 lines a sheet of this
  // form can have, and one more is refused rather than cut off.
  if (recs.size() + 1 > 16384) fail("Слишком много строк для файла " + utf8FromPath(path));

  // The sheet first: the globals need only its length to know where it starts.
  std::string sheet;
  writeRecord(sheet, op::kBof, bof5(0x0010));
  {
    std::string d;
    put16(d, 0);
    put16(d, static_cast<std::uint16_t>(recs.size() + 1));
    put16(d, 0);
    put16(d, static_cast<std::uint16_t>(columns.size()));
    put16(d, 0);
    writeRecord(sheet, op::kDimensions, d);
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::string d = cellHead(0, c);
    const std::string name = cp1251(table.fields()[static_cast<std::size_t>(columns[c])].name, path);
    put16(d, static_cast<std::uint16_t>(name.size()));
    d += name;
    writeRecord(sheet, op::kLabel, d);
  }
  for (std::size_t r = 0; r < recs.size(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // A value that is neither number, text nor logical matches none of the branches, so no
      // record is written and the cell stays empty.
      const store::Value v = table.value(recs[r], columns[c]);
      std::string d = cellHead(r + 1, c);
      if (const double* x = std::get_if<double>(&v)) {
        putDouble(d, *x);
        writeRecord(sheet, op::kNumber, d);
      } else if (const std::string* s = std::get_if<std::string>(&v)) {
        // Blanks are cut before the conversion, so they do not count towards the 255 characters; a
        // text of blanks alone leaves no cell.
        std::string t = *s;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (t.empty()) continue;
        t = cp1251(t, path);
        put16(d, static_cast<std::uint16_t>(t.size()));
        d += t;
        writeRecord(sheet, op::kLabel, d);
      } else if (const bool* b = std::get_if<bool>(&v)) {
        // The second byte tells a logical value (0) from an error code; readBiff5 tests the same
        // byte, at offset 7.
        put8(d, *b ? 1 : 0);
        put8(d, 0);
        writeRecord(sheet, op::kBoolErr, d);
      }
    }
  }
  writeRecord(sheet, op::kWindow2, recordOfWords(op::kWindow2, {0x06B6, 0, 0, 0, 0}).data);
  writeRecord(sheet, op::kEof, {});

  std::vector<Record> globals;
  globals.push_back({op::kBof, bof5(0x0005)});
  globals.push_back(recordOfWords(op::kCodePage, {1251}));
  globals.push_back(recordOfWords(op::kWindow1, {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258}));
  for (int i = 0; i < 4; ++i) globals.push_back({op::kFont, font5()});
  // These take format numbers 0 to 14, which makes the cell format pushed next number 15, the one
  // cellHead writes into every cell. Adding or removing a format here means changing that number
  // too.
  for (int i = 0; i < 15; ++i) globals.push_back({op::kXf, xf5(true)});
  globals.push_back({op::kXf, xf5(false)});
  globals.push_back(recordOfWords(op::kStyle, {0x8000, 0xFF00}));
  const std::string sheetName = cp1251(utf8FromPath(path.stem()).substr(0, 31), path);
  // BOUNDSHEET must hold the offset of the sheet within the stream, so the offset is worked out
  // from sizes before the record exists. Any further record of the globals has to be pushed above
  // this sum, or the offset will point short of the sheet.
  std::size_t size = 0;
  for (const Record& r : globals) size += 4 + r.data.size();
  // Record header, offset, the two-byte kind, the length byte and the name. A six-letter name
  // takes 4 + 4 + 2 + 1 + 6 = 17 bytes, and with the 4 bytes of EOF the sheet starts 21 bytes
  // after the records summed so far.
  const std::size_t boundSize = 4 + 4 + 2 + 1 + sheetName.size();
  const std::size_t sheetAt = size + boundSize + 4;  // after BOUNDSHEET and EOF
  Record bound{op::kBoundSheet, {}};
  put32(bound.data, static_cast<std::uint32_t>(sheetAt));
  put16(bound.data, 0);
  put8(bound.data, static_cast<std::uint8_t>(sheetName.size()));
  bound.data += sheetName;
  globals.push_back(std::move(bound));
  globals.push_back({op::kEof, {}});

  std::string stream;
  for (const Record& r : globals) writeRecord(stream, r.op, r.data);
  stream += sheet;
  // A compound file keeps streams under 4096 bytes in a separate area of small sectors; padding
  // lifts a short stream to the ordinary ones. The zeros lie after the sheet's EOF record.
  if (stream.size() < 4096) stream.resize(4096, '\0');
  OleFile file;
  file.entries.push_back(OleEntry{"Book", false, std::move(stream), {}});
  const std::string bytes = buildCompound(file);
  if (bytes.empty()) fail("Не удается записать файл " + utf8FromPath(path));
  try {
    // Comes before the replacement, and a failure here ends the call, so the target is not
    // replaced unless this step has succeeded.
    velt::store::protectFile(path);  // kept by the action running in its folder, as a workbook is
  } catch (const velt::store::StoreError& e) {
    fail("Не удается записать файл " + utf8FromPath(path) + ": " + e.what());
  }
  if (const int e = replaceFile(path, bytes); e != 0) {
    // These codes mean that the target is locked or may not be written, which the user can put
    // right; for others the system's own text is shown.
    if (e == EACCES || e == EPERM || e == EROFS || e == EBUSY || e == ETXTBSY)
      fail("Файл " + utf8FromPath(path) + " открыт другой программой или доступен только для чтения");
    fail("Не удается записать файл " + utf8FromPath(path) + ": " + std::strerror(e));
  }
}

// ---------------------------------------------------------------- reading

namespace {

using Grid = std::map<std::pair<std::uint32_t, std::uint32_t>, store::Value>;  // (row, col), 0-based

// The first worksheet of an Excel 5.0/95 stream.
Grid readBiff5(const std::string& stream) {
  std::size_t end = 0;
  const std::vector<Record> globals = readSubstream(stream, 0, end);
  // Stands when the globals have no code page record.
  std::uint16_t codePage = 1251;
  std::optional<std::uint32_t> sheetAt;
  for (const Record& r : globals) {
    if (r.op == op::kFilePass) throw Malformed("файл защищен паролем");
    if (r.op == op::kCodePage) codePage = get16(r.data, 0);
    // The first entry with a zero type byte wins, so charts and macro sheets standing before it
    // are passed over.
    if (r.op == op::kBoundSheet && !sheetAt && get8(r.data, 5) == 0) sheetAt = get32(r.data, 0);
  }
  if (!sheetAt) throw Malformed("в книге нет листа с ячейками");
  auto decode = [&](std::string_view bytes) {
    if (codePage == 1200) {
      // Gnumeric writes Excel 95 files marked as UTF-16 whose texts are UTF-16 where they need
      // it and single bytes where they do not; Cyrillic and Latin letters tell them apart.
      bool wide = bytes.size() % 2 == 0 && !bytes.empty();
      // Looks at the high byte of each UTF-16 unit: 0x00 for Latin letters, 0x04 for Cyrillic
      // ones. "Да" is 14 04 30 04 and passes; the single bytes of "ab" are 61 62, and 62 is too
      // large, so they are read as Latin-1. An odd length rules out UTF-16 at once.
      for (std::size_t i = 1; wide && i < bytes.size(); i += 2) wide = static_cast<unsigned char>(bytes[i]) <= 0x04;
      if (!wide) return latin1ToUtf8(bytes);
      std::u16string t;
      for (std::size_t i = 0; i < bytes.size(); i += 2)
        t.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
      return utf16ToUtf8(t);
    }
    // Code pages 1252 and 0x8000 are read as Latin-1, every other number as 1251.
    return codePage == 1252 || codePage == 0x8000 ? latin1ToUtf8(bytes) : store::cp1251ToUtf8(bytes);
  };
  const std::vector<Record> recs = readSubstream(stream, *sheetAt, end);
  Grid grid;
  // A sheet may enclose further BOF to EOF blocks, such as embedded charts, whose records must not
  // be taken for its cells. The sheet's own BOF raises the depth to 1 and an inner one to 2; only
  // records met at depth 1 are used. The test is made before the depth changes, and the BOF and
  // EOF records themselves fall to the default case.
  int depth = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const Record& r = recs[i];
    const bool own = depth == 1;
    if (r.op == op::kBof) ++depth;
    if (r.op == op::kEof) --depth;
    if (!own) continue;
    auto at = [&](std::uint32_t col) { return std::make_pair(static_cast<std::uint32_t>(get16(r.data, 0)), col); };
    switch (r.op) {
      case op::kLabel: case op::kRString: {
        const std::uint16_t n = get16(r.data, 6);
        // The text starts at offset 8, after the cell head and its length. The check is needed
        // because substr would quietly shorten a text that runs past the record; a longer record
        // is accepted, as RSTRING has formatting runs behind the text.
        if (r.data.size() < 8u + n) throw Malformed("текстовая ячейка короче своего текста");
        grid[at(get16(r.data, 2))] = decode(std::string_view(r.data).substr(8, n));
        break;
      }
      case op::kNumber: grid[at(get16(r.data, 2))] = getDouble(r.data, 6); break;
      case op::kRk: grid[at(get16(r.data, 2))] = rkValue(get32(r.data, 6)); break;
      case op::kMulRk: {
        // Row and first column, then six bytes a cell (format and packed number), then the last
        // column. Three cells make 6 + 3 * 6 = 24 bytes, with the numbers at offsets 6, 12 and 18.
        if (r.data.size() < 12 || (r.data.size() - 6) % 6 != 0) throw Malformed("запись группы ячеек повреждена");
        const std::uint32_t first = get16(r.data, 2);
        for (std::size_t k = 0; k < (r.data.size() - 6) / 6; ++k)
          grid[at(first + static_cast<std::uint32_t>(k))] = rkValue(get32(r.data, 4 + 6 * k + 2));
        break;
      }
      case op::kBoolErr:
        // An error such as a division by zero leaves no entry, so the cell reads as empty.
        if (get8(r.data, 7) == 0) grid[at(get16(r.data, 2))] = get8(r.data, 6) != 0;
        break;
      case op::kFormula:
        // The last result of the formula takes offsets 6 to 13. When its final word is 0xFFFF it
        // is not a number, and the byte at 6 gives the kind: 0 for a text held in the STRING
        // record that follows, 1 for a logical value at offset 8. Other kinds leave no entry.
        if (get16(r.data, 12) != 0xFFFF) {
          grid[at(get16(r.data, 2))] = getDouble(r.data, 6);
        } else if (get8(r.data, 6) == 0 && i + 1 < recs.size() && recs[i + 1].op == op::kString) {
          const std::string& s = recs[i + 1].data;
          const std::uint16_t n = get16(s, 0);
          if (s.size() < 2u + n) throw Malformed("значение формулы короче своего текста");
          grid[at(get16(r.data, 2))] = decode(std::string_view(s).substr(2, n));
        } else if (get8(r.data, 6) == 1) {
          grid[at(get16(r.data, 2))] = get8(r.data, 8) != 0;
        }
        break;
      default:
        break;
    }
  }
  return grid;
}

// The values of an open workbook's first sheet.
Grid gridOf(Workbook& book) {
  if (book.sheetCount() < 1) throw Malformed("в книге нет листов");
  Sheet s = book.sheet(1);
  Grid grid;
  s.forEachValue([&](int row, int col, const CellValue& v) {
    // Sheet counts rows and columns from 1, the grid from 0 as the records do.
    const auto key = std::make_pair(static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1));
    if (const double* d = std::get_if<double>(&v)) grid[key] = *d;
    if (const std::string* t = std::get_if<std::string>(&v)) grid[key] = *t;
  });
  return grid;
}

Grid readBiff8(std::string bytes, const fs::path& path) {
  // Takes the bytes of the whole compound file, not of the stream alone, since Workbook parses the
  // container itself.
  Workbook book = Workbook::openBytes(std::move(bytes), path);
  return gridOf(book);
}

std::string fileOf(const fs::path& path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    // Copied at once, because the calls that build the message may change errno.
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) fail("Файл " + utf8FromPath(path) + " не найден");
    if (e == EACCES || e == EPERM) fail("Нет доступа к файлу " + utf8FromPath(path));
    fail("Не удается прочитать файл " + utf8FromPath(path) + ": " + std::strerror(e));
  }
  return bytes;
}

Grid readGrid(const std::string& bytes, const fs::path& path) {
  OleProblem problem;
  std::optional<OleFile> ole = parseCompound(bytes, problem);
  if (!ole) {
    if (problem == OleProblem::Damaged) fail("Файл " + utf8FromPath(path) + " поврежден");
    fail("Файл " + utf8FromPath(path) + " не является книгой Excel");
  }
  // A file saved for both generations of Excel holds both streams; the newer form is preferred.
  const OleEntry* stream = findStream(*ole, "Workbook");
  if (!stream) stream = findStream(*ole, "Book");
  if (!stream) fail("Файл " + utf8FromPath(path) + " не является книгой Excel");
  try {
    // Eight bytes cover the record header, the version and the kind. The XlsError thrown here
    // passes both handlers below unchanged, since it is neither Malformed nor out_of_range.
    if (stream->data.size() < 8 || get16(stream->data, 0) != op::kBof)
      fail("Файл " + utf8FromPath(path) + " не является книгой Excel");
    const std::uint16_t version = get16(stream->data, 4);
    if (version == kBiff8) return readBiff8(bytes, path);
    if (version == kBiff5) return readBiff5(stream->data);
    fail("Файл " + utf8FromPath(path) + " записан в неизвестном формате Excel");
  } catch (const Malformed& m) {
    fail("Файл " + utf8FromPath(path) + " поврежден: " + m.what());
  } catch (const std::out_of_range&) {
    fail("Файл " + utf8FromPath(path) + " поврежден");
  }
}

// The lines below the field names, each by the names of the first line.
std::vector<WorksheetRow> rowsOf(const Grid& grid, const fs::path& path) {
  std::map<std::uint32_t, std::string> names;  // column -> field name
  // Row 0 sorts first, so the loop can stop at the first cell of another row. Heading cells that
  // are not texts, or are blank, give no name, and their columns are ignored further down.
  for (auto it = grid.begin(); it != grid.end() && it->first.first == 0; ++it)
    if (const std::string* s = std::get_if<std::string>(&it->second))
      if (std::string n = store::asciiLower(store::trimBlanks(*s)); !n.empty()) names[it->first.second] = n;
  if (names.empty()) fail("В первой строке файла " + utf8FromPath(path) + " нет имен полей");
  std::vector<WorksheetRow> rows;
  std::uint32_t current = 0;
  for (const auto& [at, value] : grid) {
    if (at.first == 0) continue;
    auto name = names.find(at.second);
    if (name == names.end()) continue;
    if (const std::string* s = std::get_if<std::string>(&value); s && store::trimBlanks(*s).empty()) continue;
    // A row is opened by its first usable cell, so lines without one produce nothing. The first
    // row is caught by the empty test, as current has no meaning until then.
    if (rows.empty() || current != at.first) {
      rows.emplace_back();
      current = at.first;
    }
    // When two columns bear the same name the one further right replaces the value, but only on
    // lines where it has one.
    rows.back()[name->second] = value;
  }
  return rows;
}

}  // namespace

std::vector<WorksheetRow> readWorksheet(const fs::path& path) { return readWorksheetBytes(fileOf(path), path); }

std::vector<WorksheetRow> readWorksheetBytes(const std::string& bytes, const fs::path& path) {
  return rowsOf(readGrid(bytes, path), path);
}

std::vector<WorksheetRow> readWorksheet(Workbook& book) {
  Grid grid;
  // gridOf is called here without readGrid, so the same exceptions have to be turned into XlsError
  // again.
  try {
    grid = gridOf(book);
  } catch (const Malformed& m) {
    fail("Файл " + utf8FromPath(book.path()) + " поврежден: " + m.what());
  } catch (const std::out_of_range&) {
    fail("Файл " + utf8FromPath(book.path()) + " поврежден");
  }
  return rowsOf(grid, book.path());
}

std::vector<WorksheetLine> readWorksheetLines(const fs::path& path, int columns) {
  std::vector<WorksheetLine> lines;
  for (const auto& [at, value] : readGrid(fileOf(path), path)) {
    // A count of zero or below leaves out every cell, and the result is empty.
    if (at.second >= static_cast<std::uint32_t>(std::max(columns, 0))) continue;
    if (const std::string* s = std::get_if<std::string>(&value); s && store::trimBlanks(*s).empty()) continue;
    if (lines.empty() || lines.back().line != at.first + 1) lines.push_back({at.first + 1, {}});
    lines.back().cells[static_cast<int>(at.second)] = value;
  }
  return lines;
}

std::vector<WorksheetRow> readWorksheet(const fs::path& path, const store::Table& table) {
  // Works on the cells themselves, so that a message can name the line of the sheet.
  const Grid grid = readGrid(fileOf(path), path);
  std::map<std::uint32_t, int> columns;  // sheet column -> field index
  // Headings that match no field are skipped here, which is what later drops their columns.
  for (auto it = grid.begin(); it != grid.end() && it->first.first == 0; ++it)
    if (const std::string* s = std::get_if<std::string>(&it->second))
      if (const int f = table.fieldIndex(store::trimBlanks(*s)); f >= 0) columns[it->first.second] = f;
  if (columns.empty())
    fail("В первой строке файла " + utf8FromPath(path) + " нет ни одного поля таблицы " + table.name());

  std::vector<WorksheetRow> rows;
  std::uint32_t current = 0;
  for (const auto& [at, value] : grid) {
    if (at.first == 0) continue;
    auto col = columns.find(at.second);
    if (col == columns.end()) continue;
    const store::Field& f = table.fields()[static_cast<std::size_t>(col->second)];
    const std::uint32_t line = at.first + 1;
    // Always throws, and the conversions below count on it: nothing after a call to it runs for
    // that value.
    auto bad = [&](const std::string& why) {
      fail("Файл " + utf8FromPath(path) + ", строка " + std::to_string(line) + ", поле " + f.name + ": " + why);
    };
    const std::string* text = std::get_if<std::string>(&value);
    const double* num = std::get_if<double>(&value);
    const bool* flag = std::get_if<bool>(&value);
    // Past this point a text has at least one character that is not a blank, so the number branch
    // may look at its first character.
    if (text && store::trimBlanks(*text).empty()) continue;
    store::Value v;
    switch (f.type) {
      case 'N': case 'F': case 'I': {
        double x = 0;
        if (num) {
          x = *num;
        } else if (flag) {
          x = *flag ? 1 : 0;
        } else {
          // Accepts a decimal comma and a leading plus, which from_chars does not take by itself:
          // "+1,5" becomes 1.5. The whole text must be used up, so "12 kg" is refused.
          std::string t(store::trimBlanks(*text));
          for (char& ch : t)
            if (ch == ',') ch = '.';
          const char* b = t.data() + (t[0] == '+' ? 1 : 0);
          auto r = std::from_chars(b, t.data() + t.size(), x);
          if (r.ec != std::errc() || r.ptr != t.data() + t.size()) bad("не число \"" + store::shownText(*text, store::kMaxShownDigits) + "\"");
        }
        // from_chars also reads words such as "inf" and "nan", which no field can hold.
        if (!std::isfinite(x)) bad("не число");
        // An 'I' field takes whole numbers from -2147483647 to 2147483647; for the other two types
        // the test is whether the number can be written in the field's width and decimals.
        if (f.type == 'I' ? (x != std::trunc(x) || std::fabs(x) > 2147483647.0) : !store::formatNumber(x, f.width, f.decimals))
          bad("число " + store::numberDigits(x) + " не помещается в поле " + store::formText(f));
        v = x;
        break;
      }
      case 'L': {
        if (flag) {
          v = *flag;
        } else if (num) {
          // Workbooks in the newer form give a logical cell as the number 1 or 0, so numbers must
          // be taken here too.
          v = *num != 0;
        } else {
          const std::string t = store::asciiLower(store::trimBlanks(*text));
          if (t == "t" || t == "y" || t == "1" || t == "true" || t == ".t." || t == "д" || t == "да") v = true;
          else if (t == "f" || t == "n" || t == "0" || t == "false" || t == ".f." || t == "н" || t == "нет") v = false;
          else bad("не логическое значение \"" + *text + "\"");
        }
        break;
      }
      default: {  // texts and dates
        // A number goes in by its digits, so a code or a date that the spreadsheet holds as a
        // number can still enter a text or date field.
        std::string t = num ? store::numberDigits(*num) : flag ? (*flag ? "T" : "F") : *text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        // The width is compared in bytes of code page 1251, where "Да" takes 2, not in UTF-8,
        // where it takes 4. The value stored is still the UTF-8 text.
        const std::optional<std::string> bytes = store::utf8ToCp1251(t);
        if (!bytes) bad("знак вне кодировки 1251 в тексте \"" + t + "\"");
        if (static_cast<int>(bytes->size()) > f.width) bad("текст \"" + t + "\" длиннее поля " + store::formText(f));
        if (f.type == 'D' && (bytes->size() != 8 || bytes->find_first_not_of("0123456789") != std::string::npos))
          bad("не дата ГГГГММДД \"" + t + "\"");
        v = t;
      }
    }
    // Reached only after the value has been converted, so a line is opened by a value that is
    // really stored in it.
    if (rows.empty() || current != at.first) {
      rows.emplace_back();
      current = at.first;
    }
    rows.back()[f.name] = std::move(v);
  }
  return rows;
}

std::size_t appendWorksheet(store::Table& table, const fs::path& path) {
  // Every conversion error is thrown from this call, before the first record is appended.
  const std::vector<WorksheetRow> rows = readWorksheet(path, table);
  for (const WorksheetRow& row : rows) {
    std::vector<std::pair<int, store::Value>> values;
    // The names are the table's own spelling, put there by readWorksheet, so each is found again.
    for (const auto& [name, v] : row) values.emplace_back(table.fieldIndex(name), v);
    table.append(values);
  }
  return rows.size();
}

}  // namespace velt::xls
