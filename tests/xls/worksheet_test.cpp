// Rows of a table through a one-sheet worksheet file, checked with python3-xlrd and against
// worksheets that xlwt and LibreOffice wrote.
#include "platform/xls/worksheet.h"

#include <gtest/gtest.h>

#include "xls/xls_test_support.h"

namespace {

using namespace velt;
using velt::test::TempDir;
namespace fs = std::filesystem;

// Takes table rows out to a worksheet file and back, and checks what survives. sampleTable builds
// the shared table: the rows of kLines plus one record marked deleted, which no reader may return.
// linesOf turns whatever was read into Line values, so that files from different writers compare
// against the same expected list. The later tests repeat the check over files from several
// programs and over an open workbook, then feed in bad files and require a precise message and an
// untouched target table.
std::vector<store::Field> layout() {
  return {store::N("nom", 3), store::N("npp", 3), store::C("name", 20), store::N("w", 14, 4), store::N("priz", 1)};
}

// The rows every reader is expected to give back: npp, nom, name, w.
struct Line {
  // npp comes first here and in the exported column lists, while layout() has nom first, so a
  // mix-up of the two columns shows.
  double npp, nom;
  std::string name;
  double w;
};
// 120.5, 0.25 and 7 are exact in binary, so the tests can compare them without a tolerance. Ё lies
// outside the А-я run in Unicode, which makes it a good probe of text conversion.
const std::vector<Line> kLines = {{1, 2, "ТСН-1 ПС Северная", 120.5}, {2, 2, "ТСН-2", 0.25}, {3, 1, "Ёлка", 7}};

store::Table sampleTable(const fs::path& file) {
  store::Table t = store::Table::create(file, layout());
  // The numbers are field positions in layout(): 0 is nom, 1 is npp. priz gets 5 although no test
  // exports it, so a target that reads 0 there shows that nothing leaked across.
  for (const Line& l : kLines)
    t.append({{0, l.nom}, {1, l.npp}, {2, l.name}, {3, l.w}, {4, 5.0}});
  t.append({{0, 2.0}, {1, 9.0}, {2, std::string("удаленная")}, {3, 1.0}});
  t.markDeleted(t.size() - 1);
  return t;
}

// A field that is absent or of the wrong type becomes -1 or "?", values kLines never holds, so the
// comparison fails with a readable line instead of an exception.
std::vector<Line> linesOf(const std::vector<xls::WorksheetRow>& rows) {
  std::vector<Line> out;
  for (const auto& r : rows) {
    auto num = [&](const char* k) { return r.count(k) && std::holds_alternative<double>(r.at(k)) ? std::get<double>(r.at(k)) : -1.0; };
    auto txt = [&](const char* k) { return r.count(k) && std::holds_alternative<std::string>(r.at(k)) ? std::get<std::string>(r.at(k)) : "?"; };
    out.push_back({num("npp"), num("nom"), txt("name"), num("w")});
  }
  return out;
}

bool operator==(const Line& a, const Line& b) { return a.npp == b.npp && a.nom == b.nom && a.name == b.name && a.w == b.w; }
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Line.
void PrintTo(const Line& l, std::ostream* os) { *os << l.npp << "/" << l.nom << "/" << l.name << "/" << l.w; }

TEST(Worksheet, WrittenInExcel5FormReadsInXlrdAndBack) {
  TempDir dir;
  store::Table t = sampleTable(dir / "ptsne.dbf");
  const fs::path file = dir / "enersne.xls";
  xls::writeWorksheet(t, {"npp", "nom", "name", "w"}, file);
  // The explicit length 6 is needed because the pattern contains zero bytes; built from the bare
  // literal, the string would end after three.
  EXPECT_NE(velt::test::readFile(file).find(std::string("\x09\x08\x08\x00\x00\x05", 6)), std::string::npos)
      << "an Excel 5.0 BOF";

  const auto dump = velt::test::xlrdDump(file);
  struct Cell {
    int row, col;
    std::string value;  // kind and value as xlrd gives them
  };
  // Rows and columns count from 1 and row 1 holds the field names, so kLines[0] is on row 2 and
  // kLines[2] on row 4.
  const std::vector<Cell> cells = {{1, 1, "text 'npp'"}, {1, 4, "text 'w'"}, {2, 1, "number 1"},
                                   {2, 3, "text 'ТСН-1 ПС Северная'"}, {2, 4, "number 120.5"},
                                   {4, 3, "text 'Ёлка'"}, {4, 4, "number 7"}};
  for (const Cell& c : cells) {
    const std::string got = velt::test::xlrdCell(dump, 1, c.row, c.col);
    // Drops the format words after the bar. For a cell xlrd did not see, got is empty, find gives
    // npos and the comparison simply fails.
    EXPECT_EQ(got.substr(0, got.find(" |")), c.value) << c.row << "," << c.col;
  }
  EXPECT_EQ(velt::test::xlrdCell(dump, 1, 5, 1), "") << "the deleted record is not written";

  EXPECT_EQ(linesOf(xls::readWorksheet(file)), kLines);
  // Only the enterprise's rows, when asked.
  const fs::path mine = dir / "mine.xls";
  // The deleted record also has nom 2, so it passes this condition and must still be left out.
  xls::writeWorksheet(t, {"npp", "nom", "name", "w"}, mine, [](const store::Row& r) { return r.number("nom") == 2; });
  EXPECT_EQ(linesOf(xls::readWorksheet(mine)), (std::vector<Line>{kLines[0], kLines[1]}));
  // A file of that name is replaced.
  xls::writeWorksheet(t, {"npp"}, mine);
  // The file held two rows with four columns before; three rows without a name show that none of
  // the old content remains.
  EXPECT_EQ(xls::readWorksheet(mine).size(), 3u);
  EXPECT_EQ(xls::readWorksheet(mine)[0].count("name"), 0u);
}

struct Source {
  const char* name;
  // Must create the file at the given path; the table is there for a writer that exports it.
  std::function<void(const fs::path&, store::Table&)> make;
};

// Without this gtest would print the parameter as raw bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class WorksheetSource : public testing::TestWithParam<Source> {};

TEST_P(WorksheetSource, ReadsIntoRecordsOfTheTable) {
  TempDir dir;
  store::Table source = sampleTable(dir / "source.dbf");
  const fs::path file = dir / "enersne.xls";
  GetParam().make(file, source);
  store::Table target = store::Table::create(dir / "target.dbf", layout());
  EXPECT_EQ(xls::appendWorksheet(target, file), kLines.size());
  // Stops here on a wrong count, since the loop below would index rows that do not exist.
  ASSERT_EQ(target.size(), kLines.size());
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    EXPECT_EQ(target.number(i, "npp"), kLines[i].npp) << i;
    EXPECT_EQ(target.number(i, "nom"), kLines[i].nom) << i;
    EXPECT_EQ(target.text(i, "name"), kLines[i].name) << i;
    EXPECT_EQ(target.number(i, "w"), kLines[i].w) << i;
    EXPECT_EQ(target.number(i, "priz"), 0) << "a field the file lacks stays empty";
  }
}

// The last lambda makes each name part of a test name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Writers, WorksheetSource,
    testing::Values(
        Source{"ours", [](const fs::path& f, store::Table& table) { xls::writeWorksheet(table, {"npp", "nom", "name", "w"}, f); }},
        // xlwt writes the Excel 97-2003 form, with names in other letter case and npp as text.
        Source{"xlwt", [](const fs::path& f, store::Table&) { velt::test::makeWithXlwt("make-worksheet", f); }},
        // xlwt's worksheet saved by Gnumeric in the Excel 95 form (marked UTF-16, which
        // python3-xlrd cannot read).
        Source{"gnumeric", [](const fs::path& f, store::Table&) {
                 fs::copy_file(velt::test::xlsTestData("worksheet_excel95_by_gnumeric.xls"), f);
               }},
        // Our worksheet opened and saved again by LibreOffice Calc in the Excel 97-2003 form.
        Source{"libreoffice", [](const fs::path& f, store::Table&) {
                 fs::copy_file(velt::test::xlsTestData("worksheet_saved_by_libreoffice.xls"), f);
               }}),
    [](const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

// A workbook already open gives the lines its file gives, without the file being read again.
TEST(Worksheet, OpenWorkbookReadsAsItsFile) {
  TempDir dir;
  const fs::path byXlwt = dir / "xlwt.xls";
  velt::test::makeWithXlwt("make-worksheet", byXlwt);
  for (const fs::path& file : {byXlwt, velt::test::xlsTestData("worksheet_saved_by_libreoffice.xls")}) {
    xls::Workbook book = xls::Workbook::open(file);
    const auto fromFile = xls::readWorksheet(file);
    // Guards the next check, which two equally empty results would also pass.
    EXPECT_EQ(fromFile.size(), kLines.size()) << file;
    EXPECT_EQ(xls::readWorksheet(book), fromFile) << file;
  }
  xls::Workbook blank = xls::Workbook::create();
  blank.addSheet("Лист1");
  blank.saveAs(dir / "blank.xls");
  EXPECT_THROW(xls::readWorksheet(blank), xls::XlsError) << "no field names in the first line";
}

TEST(Worksheet, DamagedOrForeignFileIsAnErrorAndChangesNothing) {
  TempDir dir;
  store::Table source = sampleTable(dir / "source.dbf");
  xls::writeWorksheet(source, {"npp", "nom", "name", "w"}, dir / "good.xls");
  const std::string good = velt::test::readFile(dir / "good.xls");
  {
    // A text where the target has a number, on the third line of the sheet.
    store::Table texts = store::Table::create(dir / "texts.dbf", {store::C("npp", 5), store::C("w", 10)});
    texts.append({{0, std::string("1")}, {1, std::string("12,5")}});
    texts.append({{0, std::string("2")}, {1, std::string("много")}});
    xls::writeWorksheet(texts, {"npp", "w"}, dir / "texts.xls");
    // npp is 6 wide here but 3 in the target, so 12345 can be stored and exported yet does not fit
    // on reading.
    store::Table wide = store::Table::create(dir / "wide.dbf", {store::N("npp", 6), store::N("w", 14, 4)});
    wide.append({{0, 1.0}, {1, 5.0}});
    wide.append({{0, 12345.0}, {1, 5.0}});
    xls::writeWorksheet(wide, {"npp", "w"}, dir / "wide.xls");
  }
  velt::test::makeWithXlwt("make-styled", dir / "styled.xls");
  // The good file must be longer than 600 bytes: otherwise the unsigned subtraction wraps and
  // substr keeps it whole.
  velt::test::writeFile(dir / "truncated.xls", good.substr(0, good.size() - 600));
  velt::test::writeFile(dir / "text.xls", "npp;nom;name;w\n1;2;ТСН;3\n");
  std::string badLabel = good;
  // Overwrites the two bytes after the first 04 02, where a record header keeps its length; F0 7F
  // reads little-endian as 32752.
  badLabel.replace(badLabel.find(std::string("\x04\x02", 2)) + 2, 2, std::string("\xF0\x7F", 2));
  velt::test::writeFile(dir / "badlabel.xls", badLabel);

  struct Case {
    const char* file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"truncated.xls", "поврежден"},
      {"text.xls", "не является книгой Excel"},
      {"badlabel.xls", "поврежден"},
      {"styled.xls", "нет ни одного поля таблицы"},
      {"texts.xls", "строка 3, поле w: не число \"много\""},
      {"wide.xls", "строка 3, поле npp: число 12345 не помещается"},
      {"missing.xls", "не найден"},
  };
  store::Table target = store::Table::create(dir / "target.dbf", layout());
  // One existing row, with npp 7, so that "unchanged" is tested on a table that has something to
  // lose.
  target.append({{1, 7.0}});
  // Closed before its bytes are taken, as in the loop below, so both snapshots are of a closed
  // table.
  target.close();
  const std::string before = velt::test::readFile(dir / "target.dbf");
  for (const Case& c : cases) {
    store::Table t = store::Table::open(dir / "target.dbf");
    try {
      xls::appendWorksheet(t, dir / c.file);
      ADD_FAILURE() << c.file << ": read";
    } catch (const xls::XlsError& e) {
      // The message must name the full path as well as the reason.
      EXPECT_NE(std::string(e.what()).find((dir / c.file).string()), std::string::npos) << c.file << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.file << ": " << e.what();
    }
    t.close();
    EXPECT_EQ(velt::test::readFile(dir / "target.dbf"), before) << c.file;
  }
  // The texts that are numbers do convert: only the bad line stops the read.
  store::Table t = store::Table::open(dir / "target.dbf");
  EXPECT_THROW(xls::readWorksheet(dir / "texts.xls", t), xls::XlsError);
  // Without a target table there is no field type to meet, so the same file reads as two rows.
  EXPECT_EQ(xls::readWorksheet(dir / "texts.xls").size(), 2u);
}

// readWorksheet accepts the form writeWorksheet produces, but Workbook::open must refuse it and
// name the format in its message.
TEST(Worksheet, Excel5WorksheetIsNotOpenedAsAWorkbook) {
  TempDir dir;
  store::Table t = sampleTable(dir / "t.dbf");
  xls::writeWorksheet(t, {"npp"}, dir / "e5.xls");
  try {
    xls::Workbook::open(dir / "e5.xls");
    ADD_FAILURE() << "opened";
  } catch (const xls::XlsError& e) {
    EXPECT_NE(std::string(e.what()).find("Excel 5.0"), std::string::npos) << e.what();
  }
}

}  // namespace
