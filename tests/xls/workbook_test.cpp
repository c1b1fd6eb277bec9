// Workbooks written and changed by us, checked with python3-xlrd and with our own reader.
#include "platform/xls/workbook.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <csignal>
#include <set>

#include "platform/xls/ole.h"
#include "xls/xls_test_support.h"

namespace {

using namespace velt::xls;
using velt::test::TempDir;
using velt::test::xlrdCell;
using velt::test::xlrdDump;
namespace fs = std::filesystem;

// Gives a marker for any other kind of value, so a wrong kind shows up as a failed comparison with
// a readable text and not as an exception from std::get.
std::string text(const CellValue& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>"; }
// Returns a number no sample cell holds when the value is not a number, so an empty cell cannot
// pass for zero.
double number(const CellValue& v) { return std::holds_alternative<double>(v) ? std::get<double>(v) : -999999; }

// Position of the first record with that opcode in the workbook stream of a file we wrote
// (libgsf stores a large stream in consecutive sectors).
std::size_t findRecord(const std::string& file, std::uint16_t op, std::size_t nth = 0) {
  // The explicit length is needed because the bytes contain zeros, at which a plain literal would
  // end. They begin with the same header the loop reads: opcode 0x0809, then length 16, low byte
  // first.
  const std::string bof("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
  std::size_t pos = file.find(bof);
  // A header takes four bytes, so the walk stops when fewer are left, even if a damaged length has
  // carried pos past the end.
  while (pos != std::string::npos && pos + 4 <= file.size()) {
    const auto o = static_cast<std::uint16_t>(static_cast<unsigned char>(file[pos]) | (static_cast<unsigned char>(file[pos + 1]) << 8));
    const auto len = static_cast<std::size_t>(static_cast<unsigned char>(file[pos + 2]) | (static_cast<unsigned char>(file[pos + 3]) << 8));
    // nth goes down only on records with the wanted opcode: with nth = 1 the first match lowers it
    // to 0 and the second is returned.
    if (o == op && nth-- == 0) return pos;
    // Zero opcode and zero length mean the padding after the stream; without this stop the walk
    // would go on through it in steps of four bytes.
    if (o == 0 && len == 0) break;
    // The length counts the data only, so the four header bytes are added to reach the next
    // record.
    pos += 4 + len;
  }
  return std::string::npos;
}

// The workbook most tests start from: two sheets, values and formats of every kind we write.
void fillSample(Workbook& book) {
  Sheet s = book.addSheet("Лист 1");
  // The second sheet is added while s is still in use, so the writes below also check that a
  // handle survives the growth of its book.
  book.addSheet("Второй").setNumber(1, 1, 7);
  s.setText(1, 1, "Итого");
  s.setBold(Range{1, 1, 1, 1}, true);
  s.setNumber(2, 1, 3.25);
  s.setNumber(2, 2, -1234567.875);
  s.setFontSize(Range{2, 1, 2, 2}, 14);
  s.setText(3, 1, "Дата расчета 01.05.2015");
  s.setText(3, 2, "Latin only");
  s.setText(3, 3, "Ω ≤ 5 кВ");
  s.setText(4, 4, "replaced");
  // Writing over a text must replace the cell, leaving one number and no trace of the string.
  s.setNumber(4, 4, 5);
  s.setFrame(Range{5, 1, 6, 3}, Line::Thin);
  // An edge applies to the outer side of the whole range, not to each cell: only column 3 gets the
  // medium right line, and with the next call only row 6 gets the medium bottom.
  s.setEdge(Range{5, 1, 6, 3}, Edge::Right, Line::Medium);
  s.setEdge(Range{5, 1, 6, 3}, Edge::Bottom, Line::Medium);
  s.setText(5, 2, "в рамке");  // a value written into a framed cell keeps the frame
  s.setText(8, 1, "до");
  // Has to reach the cell already written in column 1 as well as the one written after it in
  // column 2.
  s.setRowBold(8, true);
  s.setText(8, 2, "после");     // a new cell of a bold row is bold too
  s.setText(9, 1, "x");
  // clear removes the cell itself, unlike a framed cell without a value, which stays in the file
  // as a blank.
  s.clear(9, 1);
}

// One cell of the dump, addressed from 1, with the line xlrdCell should return for it.
struct Expected {
  int sheet, row, col;
  std::string xlrd;  // kind value | bold italic size left right top bottom h v wrap
};

// An empty string means that the dump has no such cell, while "blank ''" is a cell with a format
// and no value. The four border numbers are 1 for thin and 2 for medium: cell 6,3 is the corner
// where both medium edges meet, hence 1 2 1 2, and cell 5,3 keeps its thin bottom because row 6
// lies below it.
const std::vector<Expected> kSample = {
    {1, 1, 1, "text 'Итого' | 1 0 10 0 0 0 0 0 2 0"},
    {1, 2, 1, "number 3.25 | 0 0 14 0 0 0 0 0 2 0"},
    {1, 2, 2, "number -1234567.875 | 0 0 14 0 0 0 0 0 2 0"},
    {1, 3, 1, "text 'Дата расчета 01.05.2015' | 0 0 10 0 0 0 0 0 2 0"},
    {1, 3, 2, "text 'Latin only' | 0 0 10 0 0 0 0 0 2 0"},
    {1, 3, 3, "text 'Ω ≤ 5 кВ' | 0 0 10 0 0 0 0 0 2 0"},
    {1, 4, 4, "number 5 | 0 0 10 0 0 0 0 0 2 0"},
    {1, 5, 1, "blank '' | 0 0 10 1 1 1 1 0 2 0"},
    {1, 5, 2, "text 'в рамке' | 0 0 10 1 1 1 1 0 2 0"},
    {1, 5, 3, "blank '' | 0 0 10 1 2 1 1 0 2 0"},
    {1, 6, 1, "blank '' | 0 0 10 1 1 1 2 0 2 0"},
    {1, 6, 3, "blank '' | 0 0 10 1 2 1 2 0 2 0"},
    {1, 8, 1, "text 'до' | 1 0 10 0 0 0 0 0 2 0"},
    {1, 8, 2, "text 'после' | 1 0 10 0 0 0 0 0 2 0"},
    {1, 9, 1, ""},
    {2, 1, 1, "number 7 | 0 0 10 0 0 0 0 0 2 0"},
};

TEST(Workbook, NewWorkbookReadsBackInXlrdAndInOurReader) {
  TempDir dir;
  const fs::path file = dir / "new.xls";
  {
    Workbook book = Workbook::create();
    fillSample(book);
    book.saveAs(file);
    // saveAs also makes the new file the one the book belongs to, so a later save() would go
    // there.
    EXPECT_EQ(book.path(), file);
  }
  const auto dump = xlrdDump(file);
  EXPECT_EQ(dump.front(), "S 1 Лист 1");
  for (const Expected& e : kSample)
    EXPECT_EQ(xlrdCell(dump, e.sheet, e.row, e.col), e.xlrd) << "cell " << e.sheet << ":" << e.row << "," << e.col;

  // A fresh book is opened, so the values below come from the file and not from the memory of the
  // book that wrote it.
  Workbook book = Workbook::open(file);
  ASSERT_EQ(book.sheetCount(), 2);
  EXPECT_EQ(book.sheet(2).name(), "Второй");
  EXPECT_EQ(book.activeSheet(), 1);
  Sheet s = book.sheet(1);
  EXPECT_EQ(text(s.value(3, 3)), "Ω ≤ 5 кВ");
  EXPECT_EQ(number(s.value(2, 2)), -1234567.875);
  // A removed cell and a framed blank both read as no value; only the format tells them apart.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s.value(9, 1)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s.value(5, 1)));
  CellFormat corner;
  corner.left = corner.top = Line::Thin;
  corner.right = corner.bottom = Line::Medium;
  // The whole format is compared, so anything not set on corner must still have its default: no
  // bold, usual size, no wrapping.
  EXPECT_EQ(s.format(6, 3), corner);
  EXPECT_TRUE(s.format(8, 2).bold);
  EXPECT_TRUE(s.format(8, 200).bold);  // the row format reaches cells never written
  EXPECT_EQ(s.format(2, 1).size, 14);
}

TEST(Workbook, RowIndexPointsAtTheRowsAndCells) {
  // Spreadsheet programs find rows through INDEX and DBCELL; a wrong offset there goes
  // unnoticed by readers that scan the whole stream.
  TempDir dir;
  const fs::path file = dir / "index.xls";
  {
    Workbook book = Workbook::create();
    fillSample(book);
    Sheet s = book.sheet(1);
    // Every third row from 20 to 140, with the column moving between 1 and 5 (row 20 goes to
    // column 1, row 23 to column 4), so that rows differ in where their cells start.
    for (int r = 20; r <= 140; r += 3) s.setNumber(r, 1 + r % 5, r);
    s.setRowHeight(70, 30);  // a row without cells inside a block
    book.saveAs(file);
  }
  // Runs the checker on the file as it is at the time of the call, so the same lambda serves both
  // saves.
  auto check = [&] { return velt::test::run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py check-index " + velt::test::quote(file)).out; };
  // A block covers 32 rows: rows 1 to 32 are block 0 and rows 129 to 160 are block 4, so sheet 1
  // has five and the single row of sheet 2 makes the sixth.
  EXPECT_EQ(check(), "index ok 6\n");  // rows 1-9 and 20-140 make blocks 0..4 on sheet 1, one on sheet 2
  {
    Workbook book = Workbook::open(file);
    book.sheet(1).setText(200, 3, "дальше");
    // Empties rows 20 to 40 without losing a block: block 0 still has rows 1 to 9 and block 1
    // still has row 41 and on. Row 200 falls into block 6, and block 5, which has no rows, is not
    // counted, so the total goes from 6 to 7.
    book.sheet(1).clear(Range{20, 1, 40, 5});
    book.save();
  }
  EXPECT_EQ(check(), "index ok 7\n");  // row 200 opens a block of its own
}

TEST(Workbook, StringsBeyondOneRecordSurviveWriteAndRead) {
  // Enough text to split the shared string table over several CONTINUE records, with long
  // strings of both widths crossing the record boundaries.
  TempDir dir;
  const fs::path file = dir / "strings.xls";
  std::vector<std::string> texts;
  // Cyrillic and Latin texts alternate, so the table mixes two-byte and one-byte strings all the
  // way through.
  for (int i = 0; i < 1500; ++i) texts.push_back((i % 2 ? "строка номер " : "line number ") + std::to_string(i));
  std::string longCyr, longLat;
  // 9000 letters take 18000 bytes at two bytes each, and the Latin text below takes 20000 at one
  // byte each. A record holds at most 8224 bytes of data, so each of them has to be split more
  // than once.
  for (int i = 0; i < 9000; ++i) longCyr += "Ж";
  for (int i = 0; i < 20000; ++i) longLat += static_cast<char>('a' + i % 26);
  texts.push_back(longCyr);
  texts.push_back(longLat);
  texts.push_back(texts[3]);  // a repeated string is stored once and read twice
  {
    Workbook book = Workbook::create();
    Sheet s = book.addSheet("S");
    for (std::size_t i = 0; i < texts.size(); ++i) s.setText(static_cast<int>(i) + 1, 1, texts[i]);
    book.saveAs(file);
  }
  const auto dump = xlrdDump(file);
  // Samples the short strings at the start, middle and end, then the two long ones at 1500 and
  // 1501 and the repeat at 1502. Our own reader checks every string below.
  for (std::size_t i : {std::size_t{0}, std::size_t{777}, std::size_t{1499}, texts.size() - 3, texts.size() - 2, texts.size() - 1})
    EXPECT_EQ(xlrdCell(dump, 1, static_cast<int>(i) + 1, 1), "text '" + texts[i] + "' | 0 0 10 0 0 0 0 0 2 0") << i;
  Workbook book = Workbook::open(file);
  Sheet s = book.sheet(1);
  // Stops at the first difference, since one misread string would shift those after it and flood
  // the output.
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(text(s.value(static_cast<int>(i) + 1, 1)), texts[i]) << i;
}

// ---- workbooks written by others keep everything we do not touch

struct Foreign {
  // make must create the workbook at the path it is given. Each source has to produce the same
  // three sheets, because the tests name cells and values in them.
  const char* name;
  std::function<void(const fs::path&)> make;
};

// Lets GoogleTest show the source by name in place of the raw bytes of the struct.
void PrintTo(const Foreign& f, std::ostream* os) { *os << f.name; }

class ForeignWorkbook : public testing::TestWithParam<Foreign> {};

TEST_P(ForeignWorkbook, KeepsEverythingNotTouched) {
  TempDir dir;
  const fs::path file = dir / "book.xls";
  GetParam().make(file);
  const auto before = xlrdDump(file);
  // Guards the comparison below: two nearly empty dumps would be equal and prove nothing.
  ASSERT_GT(before.size(), 20u);
  {
    Workbook book = Workbook::open(file);
    ASSERT_EQ(book.sheetCount(), 3);
    Sheet s = book.sheet(1);
    EXPECT_EQ(text(s.value(1, 1)), "Состав потерь ПЭС");
    EXPECT_EQ(number(s.value(2, 2)), 42);
    s.setText(2, 2, "новое");     // framed cell: keeps its frame
    s.setNumber(13, 2, 99.5);     // a number cell of the long list
    s.clear(12, 1);
    s.setBold(Range{14, 1, 14, 1}, true);
    book.save();
  }
  const auto after = xlrdDump(file);
  // These are beginnings of dump lines for the four cells changed above. The space at the end
  // matters: without it "C 1 2 2" would also excuse changes in column 20 of the same row.
  const std::set<std::string> changed = {"C 1 2 2 ", "C 1 13 2 ", "C 1 12 1 ", "C 1 14 1 "};
  auto isChanged = [&](const std::string& l) {
    for (const auto& p : changed)
      if (l.compare(0, p.size(), p) == 0) return true;
    return false;
  };
  std::vector<std::string> keptBefore, keptAfter;
  for (const auto& l : before)
    if (!isChanged(l)) keptBefore.push_back(l);
  for (const auto& l : after)
    if (!isChanged(l)) keptAfter.push_back(l);
  // Compares contents and order, so a lost, added or moved line fails, whether it is a cell, a
  // width or a sheet.
  EXPECT_EQ(keptBefore, keptAfter);
  auto formatOf = [](const std::string& line) { return line.substr(line.find('|')); };
  EXPECT_EQ(xlrdCell(after, 1, 2, 2), "text 'новое' " + formatOf(xlrdCell(before, 1, 2, 2)));
  EXPECT_EQ(xlrdCell(after, 1, 13, 2), "number 99.5 " + formatOf(xlrdCell(before, 1, 13, 2)));
  EXPECT_EQ(xlrdCell(after, 1, 12, 1), "");
  // The old format starts with "| 0 0 10"; substr(3) drops the bar, the space and the bold digit,
  // and "| 1" takes their place. So bold must change and nothing else.
  EXPECT_EQ(xlrdCell(after, 1, 14, 1), "text 'строка 13' | 1" + formatOf(xlrdCell(before, 1, 14, 1)).substr(3));

  // Saving what we saved changes nothing more, byte for byte.
  const std::string once = velt::test::readFile(file);
  // Opened and saved with no change in between. Anything the writer renumbers, reorders or adds on
  // each pass would show up here.
  Workbook::open(file).save();
  EXPECT_EQ(velt::test::readFile(file), once);
}

TEST_P(ForeignWorkbook, PageSetupIsKeptAndAGivenOneTakesItsPlace) {
  TempDir dir;
  const fs::path file = dir / "book.xls";
  GetParam().make(file);
  // Taken from the file itself, since the two sources differ in the margins and scale they store.
  const auto before = velt::test::xlsPageSetup(file);
  ASSERT_EQ(before.size(), 3u);
  {
    Workbook book = Workbook::open(file);
    book.sheet(1).setNumber(20, 5, 1);
    book.save();
  }
  EXPECT_EQ(velt::test::xlsPageSetup(file), before);

  // The sheet's own records are changed where they stand, none added beside them; the
  // margins not given stay the sheet's.
  auto field = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=") + key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
  };
  const std::string margins = field(before[0], "margins");
  PageSetup p;
  p.orientation = Orientation::Landscape;
  p.fitWidth = true;
  // Only the left margin is given; the other three stay unset, which is how the caller asks to
  // keep those of the sheet.
  p.left = 2;
  {
    Workbook book = Workbook::open(file);
    book.sheet(1).setPageSetup(p);
    book.save();
  }
  const auto after = velt::test::xlsPageSetup(file);
  ASSERT_EQ(after.size(), 3u);
  // The old margins are cut at their first comma, so the expected line is the new left margin
  // followed by the old other three. The scale stays in the record although fitting to the width
  // is now on.
  EXPECT_EQ(after[0], "P 1 paper=9 orientation=landscape fit=1 pages=1x0 scale=" + field(before[0], "scale") +
                          " margins=2" + margins.substr(margins.find(',')) + " records=1,1 order=ok");
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  const auto index = velt::test::xlsInterop("check-index", file);
  ASSERT_EQ(index.size(), 1u);
  // Only the start is compared, because the number of blocks depends on the source and is not the
  // point here.
  EXPECT_EQ(index[0].rfind("index ok", 0), 0u) << index[0];
}

TEST_P(ForeignWorkbook, KeepsOtherStreamsOfTheContainer) {
  TempDir dir;
  const fs::path file = dir / "book.xls";
  GetParam().make(file);
  // Lists the streams in their order with their bytes. The data of the Workbook stream is left out
  // because the edit is meant to change it, but its name and place still count.
  auto names = [](const fs::path& f) {
    velt::xls::detail::OleProblem problem;
    auto ole = velt::xls::detail::parseCompound(velt::test::readFile(f), problem);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : ole.value().entries)
      out.emplace_back(e.name, e.name == "Workbook" ? std::string() : e.data);
    return out;
  };
  const auto before = names(file);
  Workbook book = Workbook::open(file);
  book.sheet(2).setNumber(1, 1, 1);
  book.save();
  EXPECT_EQ(names(file), before);
}

// The last argument supplies the end of each test name, so the names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, ForeignWorkbook,
    testing::Values(Foreign{"xlwt", [](const fs::path& f) { velt::test::makeWithXlwt("make-styled", f); }},
                    // The same workbook saved by LibreOffice Calc: INDEX and DBCELL records,
                    // EXTSST, formulas with their values, document property streams.
                    Foreign{"libreoffice", [](const fs::path& f) { fs::copy_file(velt::test::xlsTestData("saved_by_libreoffice.xls"), f); }}),
    [](const testing::TestParamInfo<Foreign>& i) { return std::string(i.param.name); });

TEST(Workbook, FormulaCellsReadAsTheirLastValue) {
  Workbook book = Workbook::open(velt::test::xlsTestData("saved_by_libreoffice.xls"));
  // B2 holds 42, so the stored result is 84. It is read from the file as saved, with nothing
  // computed.
  EXPECT_EQ(number(book.sheet(1).value(2, 3)), 84);  // =B2*2
}

TEST(Workbook, CellsSharingAFormulaKeepTheirValuesWhenItsFirstCellChanges) {
  // LibreOffice stores B1:B40 (=A1*2 filled down) as one shared formula kept with B1.
  struct Case {
    const char* name;
    std::function<void(Sheet&)> change;
  };
  // Three ways for B1 to lose the formula the other cells depend on: the cell removed together
  // with its neighbours down to row 10, given a number, or left in place without contents.
  const std::vector<Case> cases = {
      {"cleared", [](Sheet& s) { s.clear(Range{1, 1, 10, 2}); }},
      {"overwritten", [](Sheet& s) { s.setNumber(1, 2, -1); }},
      {"emptied", [](Sheet& s) { s.emptyContents(Range{1, 2, 1, 2}); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir / "shared.xls";
    // Works on a copy, because save() writes back to the file the book was opened from.
    fs::copy_file(velt::test::xlsTestData("shared_formula_by_libreoffice.xls"), file);
    {
      Workbook book = Workbook::open(file);
      Sheet s = book.sheet(1);
      c.change(s);
      // Checked before the save as well, to tell a fault in the change itself from one in the
      // writing. The cell shows twice A40, so 80.
      EXPECT_EQ(number(s.value(40, 2)), 80) << c.name;
      book.save();
    }
    const std::string check = velt::test::run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS +
                                              "/xls_interop.py check-formulas " + velt::test::quote(file)).out;
    EXPECT_EQ(check.rfind("formulas ok", 0), 0u) << c.name << ": " << check;
    const auto dump = xlrdDump(file);
    // Row 11 is the first one below the cleared range, where 11 * 2 = 22. The nine characters
    // compared are the kind and the value, without the format.
    EXPECT_EQ(xlrdCell(dump, 1, 11, 2).substr(0, 9), "number 22") << c.name;
    EXPECT_EQ(xlrdCell(dump, 1, 40, 2).substr(0, 9), "number 80") << c.name;
  }
}

// ---- damaged and foreign files

TEST(Workbook, DamagedOrForeignFilesGiveAnErrorNamingTheFile) {
  TempDir dir;
  std::string good;
  {
    Workbook book = Workbook::create();
    fillSample(book);
    book.saveAs(dir / "good.xls");
    good = velt::test::readFile(dir / "good.xls");
  }
  // Makes a damaged copy of the good file. The offset counts from the start of the record, so 2 is
  // its length field and 4 its first data byte. As many bytes are replaced as are given, which
  // leaves every other record where it was.
  auto patched = [&](std::uint16_t op, std::size_t offset, const std::string& bytes) {
    std::string s = good;
    const std::size_t at = findRecord(s, op);
    EXPECT_NE(at, std::string::npos);
    s.replace(at + offset, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // The numbers are stored low byte first: the string index becomes 32767, far beyond the table,
  // and the record length becomes 65520. Lengths are passed to std::string because the bytes
  // contain zeros.
  const std::vector<Case> cases = {
      {"empty", "", "не является книгой Excel"},
      {"text", "npp;nom;name;w\n1;2;ТСН;3\n", "не является книгой Excel"},
      {"truncated container", good.substr(0, good.size() / 3), "поврежден"},
      {"string index past the table", patched(0x00FD, 10, std::string("\xFF\x7F\x00\x00", 4)), "поврежден"},
      {"sheet offset past the stream", patched(0x0085, 4, std::string("\x00\x00\x00\x7F", 4)), "поврежден"},
      {"record longer than the stream", patched(0x00FC, 2, std::string("\xF0\xFF", 2)), "поврежден"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".xls");
    velt::test::writeFile(file, c.bytes);
    try {
      Workbook::open(file);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const XlsError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  EXPECT_THROW(Workbook::open(dir / "missing.xls"), XlsError);
}

TEST(Workbook, AddressesOutsideTheBookAreErrors) {
  Workbook book = Workbook::create();
  Sheet s = book.addSheet("A");
  EXPECT_THROW(book.sheet(2), XlsError);
  EXPECT_THROW(book.sheet(0), XlsError);
  EXPECT_THROW(s.setNumber(0, 1, 1), XlsError);
  EXPECT_THROW(s.setNumber(1, 257, 1), XlsError);
  EXPECT_THROW(s.value(65537, 1), XlsError);
  EXPECT_THROW(s.setFrame(Range{5, 1, 4, 1}, Line::Thin), XlsError);
  EXPECT_THROW(book.addSheet("A"), XlsError);
  EXPECT_THROW(book.addSheet("a/b"), XlsError);
  EXPECT_NO_THROW(s.setNumber(65536, 256, 1));
  // A sheet handle follows its workbook when the workbook is moved.
  Workbook moved = std::move(book);
  s.setNumber(1, 1, 2);
  EXPECT_EQ(number(moved.sheet(1).value(1, 1)), 2);
}

// ---- a failed save

#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST(Workbook, FailedSaveLeavesTheOldFileAsItWas) {
  TempDir dir;
  const fs::path file = dir / "book.xls";
  {
    Workbook book = Workbook::create();
    fillSample(book);
    book.saveAs(file);
  }
  const std::string old = velt::test::readFile(file);
  Workbook book = Workbook::open(file);
  for (int r = 1; r <= 2000; ++r) book.sheet(1).setText(r, 5, "длинный текст, который не поместится " + std::to_string(r));

  // The disk refuses the new file half-way (a file size limit stands in for a full disk).
  {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = old.size() + 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(book.save(), XlsError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(velt::test::readFile(file), old);
  }
  // A folder that does not let us write (root may write anywhere, so only for others).
  if (::geteuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
    try {
      book.save();
      ADD_FAILURE() << "saved into a read-only folder";
    } catch (const XlsError& e) {
      EXPECT_NE(std::string(e.what()).find("доступен только для чтения"), std::string::npos) << e.what();
    }
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(velt::test::readFile(file), old);
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"book.xls"});  // no temporary file stays behind
  try {
    book.saveAs(dir / "no such folder" / "book.xls");
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const XlsError& e) {
    EXPECT_NE(std::string(e.what()).find("no such folder"), std::string::npos) << e.what();
  }
}
#endif

// A workbook held in memory reads as its file does, names that file in its messages and keeps
// it untouched until saved; the bytes it gives are the file a save writes.
TEST(Workbook, BytesInMemoryReadAndWriteAsTheFileDoes) {
  TempDir dir;
  const fs::path file = dir / "book.xls";
  {
    Workbook book = Workbook::create();
    fillSample(book);
    book.saveAs(file);
  }
  const std::string old = velt::test::readFile(file);
  Workbook book = Workbook::openBytes(old, file);
  EXPECT_EQ(book.path(), file);
  EXPECT_EQ(text(book.sheet(1).value(1, 1)), "Итого");
  book.sheet(1).setNumber(2, 1, 42);
  const std::string changed = book.fileBytes();
  EXPECT_EQ(velt::test::readFile(file), old);
  EXPECT_EQ(number(Workbook::openBytes(changed, file).sheet(1).value(2, 1)), 42);
  book.save();
  EXPECT_EQ(velt::test::readFile(file), changed);

  try {
    (void)Workbook::openBytes(old.substr(0, 600), file);
    ADD_FAILURE() << "a cut workbook opened";
  } catch (const XlsError& e) {
    EXPECT_NE(std::string(e.what()).find(file.filename().string()), std::string::npos) << e.what();
  }
}

// A root directory entry with sibling links (which a sound file never has) reads as the same
// file without them; libgsf would otherwise keep the entries they name and never free them.
TEST(WorkbookOpen, RootEntrySiblingLinksAreIgnored) {
  Workbook made = Workbook::create();
  fillSample(made);
  const std::string sound = made.fileBytes();
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(sound[at + static_cast<std::size_t>(k)]);
    return v;
  };
  const std::size_t root = (static_cast<std::size_t>(u32(48)) + 1) << (u32(30) & 0xFFFF);
  ASSERT_EQ(u32(root + 68), 0xFFFFFFFFu);
  ASSERT_EQ(u32(root + 72), 0xFFFFFFFFu);
  const std::string child(sound, root + 76, 4);  // the root's first child: the workbook stream
  for (std::size_t link : {68u, 72u}) {
    std::string linked = sound;
    linked.replace(root + link, 4, child);
    Workbook book = Workbook::openBytes(linked, "linked.xls");
    ASSERT_EQ(book.sheetCount(), made.sheetCount()) << link;
    EXPECT_EQ(text(book.sheet(1).value(1, 1)), "Итого") << link;
  }
}

}  // namespace
