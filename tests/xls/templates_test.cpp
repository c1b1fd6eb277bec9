// Workbooks generated from text descriptions, checked with python3-xlrd.
#include "platform/xls/templates.h"

#include <gtest/gtest.h>

#include "platform/xls/workbook.h"
#include "xls/xls_test_support.h"

namespace {

using namespace velt::xls;
using velt::test::TempDir;
using velt::test::xlrdCell;
namespace fs = std::filesystem;

const char* kDescription = R"(# A small template with one of everything
workbook "Шаблон.xls"

sheet "Блок 2"
width 1 5.5
width 2 30
height 3 40
text 1 2 "Потери в БСК" bold size 14   # a trailing comment
text 2 1 "Кавычка \" и \\ и # внутри"
text 3 2 "две\nстроки" wrap vcenter center
num 4 3 12.5 italic right
style 6 1 8 3 border
style 6 3 8 3 right-medium
style 8 1 8 3 bottom-medium
text 7 2 "в рамке" bold
merge 1 2 1 4

sheet "Second"
num 1 1 -3
)";

TEST(Templates, DescriptionBecomesTheWorkbookItDescribes) {
  TempDir dir;
  velt::test::writeFile(dir / "t.txt", kDescription);
  // The name comes from the workbook directive, while generateWorkbook writes to the path it is
  // given, so the two may differ.
  EXPECT_EQ(describedWorkbookName(dir / "t.txt"), "Шаблон.xls");
  const fs::path out = dir / "out.xls";
  generateWorkbook(dir / "t.txt", out);
  const auto dump = velt::test::xlrdDump(out);

  struct Cell {
    int sheet, row, col;
    // Lines are 0 none, 1 thin, 2 medium. Alignment is 0 general, 2 centre, 3 right for h and 1
    // centre, 2 bottom for v, so an unstyled cell ends in "0 2 0".
    std::string xlrd;  // kind value | bold italic size left right top bottom h v wrap
  };
  // Later styles change just the edges they name. Cell 8,3 gets 1 1 1 1 from border, then
  // right-medium and bottom-medium make it 1 2 1 2, while 6,3 lies outside the bottom range and
  // stays at 1 2 1 1. The cells with a style and no value must exist as blanks, or their frame
  // would be lost.
  const std::vector<Cell> cells = {
      {1, 1, 2, "text 'Потери в БСК' | 1 0 14 0 0 0 0 0 2 0"},
      {1, 2, 1, "text 'Кавычка \" и \\\\ и # внутри' | 0 0 10 0 0 0 0 0 2 0"},
      {1, 3, 2, "text 'две\\nстроки' | 0 0 10 0 0 0 0 2 1 1"},
      {1, 4, 3, "number 12.5 | 0 1 10 0 0 0 0 3 2 0"},
      {1, 6, 1, "blank '' | 0 0 10 1 1 1 1 0 2 0"},
      {1, 6, 3, "blank '' | 0 0 10 1 2 1 1 0 2 0"},
      {1, 7, 2, "text 'в рамке' | 1 0 10 1 1 1 1 0 2 0"},
      {1, 8, 1, "blank '' | 0 0 10 1 1 1 2 0 2 0"},
      {1, 8, 3, "blank '' | 0 0 10 1 2 1 2 0 2 0"},
      {2, 1, 1, "number -3 | 0 0 10 0 0 0 0 0 2 0"},
  };
  for (const Cell& c : cells) EXPECT_EQ(xlrdCell(dump, c.sheet, c.row, c.col), c.xlrd) << c.sheet << ":" << c.row << "," << c.col;
  auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
  EXPECT_TRUE(has("S 1 Блок 2"));
  EXPECT_TRUE(has("S 2 Second"));
  // The dump gives both rows before both columns: merge 1 2 1 4 (row 1 column 2 to row 1 column 4)
  // reads as sheet 1, rows 1 to 1, columns 2 to 4.
  EXPECT_TRUE(has("M 1 1 1 2 4"));
  // Widths are stored in 1/256 of a character: 30 * 256 = 7680, and the margins add about 0.71 *
  // 256 = 182.
  EXPECT_TRUE(has("W 1 2 7862")) << "30 characters with the cell margins";
  EXPECT_TRUE(has("H 1 3 800")) << "40 points in twips";
}

TEST(Templates, PageDirectiveSetsHowEachSheetPrints) {
  TempDir dir;
  velt::test::writeFile(dir / "p.txt", R"(workbook "p.xls"
sheet "Wide"
page landscape fit-width margins 1.5 1.5 2 2.5
width 1 40
text 1 1 "a"
sheet "Tall"
text 1 1 "b"
page portrait        # after the cells: the directive is the sheet's, wherever it stands
sheet "Plain"
num 1 1 1
)");
  const fs::path out = dir / "p.xls";
  generateWorkbook(dir / "p.txt", out);
  // Margins run left, right, top, bottom. In pages=1x0 the width is held to one page and the 0
  // leaves the number of pages down free. A dash marks a value the sheet does not set, and
  // "Plain", which has no directive, gets no page set-up record of its own, hence records=0,1.
  const std::vector<std::string> made = {
      "P 1 paper=9 orientation=landscape fit=1 pages=1x0 scale=100 margins=1.5,1.5,2,2.5 records=1,1 order=ok",
      "P 2 paper=9 orientation=portrait fit=0 pages=1x1 scale=100 margins=-,-,-,- records=1,1 order=ok",
      "P 3 paper=- orientation=- fit=0 pages=- scale=- margins=-,-,-,- records=0,1 order=ok",
  };
  EXPECT_EQ(velt::test::xlsPageSetup(out), made);
  // The records stand before the column defaults that the row index points at.
  EXPECT_EQ(velt::test::xlsInterop("check-index", out), std::vector<std::string>{"index ok 3"});
  const auto dump = velt::test::xlrdDump(out);
  EXPECT_EQ(xlrdCell(dump, 1, 1, 1), "text 'a' | 0 0 10 0 0 0 0 0 2 0");

  // The period workbook is this file opened, written into and saved: its page set-up stays
  // as it was, once.
  {
    Workbook book = Workbook::open(out);
    // Row 6 is new to this sheet, so the save has to write a changed sheet around the page
    // records.
    book.sheet(1).setNumber(6, 1, 42);
    book.save();
  }
  // Comparing with the same list also catches a second set of page records, since the counts must
  // still be 1,1.
  EXPECT_EQ(velt::test::xlsPageSetup(out), made);
}

TEST(Templates, FaultsNameTheFileAndLineAndWriteNothing) {
  TempDir dir;
  struct Case {
    std::string text;
    // A fragment of the expected text, looked for anywhere in the message, because the file name
    // is part of it too.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sheet \"A\"\n", "строка 1: первой должна идти директива workbook"},
      {"workbook \"a.xls\"\ntext 1 1 \"x\"\n", "строка 2: директива text до первой директивы sheet"},
      {"workbook \"a.xls\"\nsheet \"A\"\n\n# note\ncell 1 1\n", "строка 5: неизвестная директива \"cell\""},
      {"workbook \"a.xls\"\nsheet \"A\"\ntext 1 1 \"open\n", "строка 3: текст не закрыт кавычкой"},
      {"workbook \"a.xls\"\nsheet \"A\"\nnum 0 1 5\n", "строка 3: номер строки должен быть целым"},
      {"workbook \"a.xls\"\nsheet \"A\"\nnum 1 257 5\n", "строка 3: номер столбца должен быть целым"},
      {"workbook \"a.xls\"\nsheet \"A\"\nnum 1 1 5,5\n", "строка 3: число: не число \"5,5\""},
      {"workbook \"a.xls\"\nsheet \"A\"\nstyle 1 1 2 2 thick\n", "строка 3: неизвестное слово стиля \"thick\""},
      {"workbook \"a.xls\"\nsheet \"A\"\nstyle 3 1 2 2 bold\n", "строка 3: начало диапазона правее или ниже"},
      {"workbook \"a.xls\"\nsheet \"A\"\nmerge 1 1 2\n", "строка 3: не хватает: номер столбца"},
      {"workbook \"a.xls\"\nsheet \"A\"\nwidth 1 8 9\n", "строка 3: лишнее в конце строки: 9"},
      {"workbook \"a.xls\"\nsheet \"A\"\ntext 1 1 \"x\" size\n", "строка 3: не хватает: размер шрифта"},
      {"workbook \"a.xls\"\nsheet \"A\"\nsheet \"A\"\n", "строка 3: В книге (новая книга) уже есть лист \"A\""},
      {"workbook \"../a.xls\"\nsheet \"A\"\n", "строка 1: имя файла книги не может содержать папку"},
      {"workbook \"a.xls\"\n", "нет ни одной директивы sheet"},
      {"workbook \"a.xls\"\npage landscape\n", "строка 2: директива page до первой директивы sheet"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage sideways\n", "строка 3: неизвестное слово директивы page \"sideways\""},
      {"workbook \"a.xls\"\nsheet \"A\"\npage fit-width\n", "строка 3: не хватает: ориентация страницы"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage landscape portrait\n", "строка 3: ориентация страницы задана дважды"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage landscape margins 1 1 1\n", "строка 3: не хватает: нижнее поле"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage landscape margins 1 1 1 10.5\n", "строка 3: Поле страницы должно быть от 0 до 10 см"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage landscape margins 1 -1 1 1\n", "строка 3: Поле страницы должно быть от 0 до 10 см"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage landscape\nnum 1 1 1\npage portrait\n", "строка 5: директива page для листа повторяется"},
      {"workbook \"a.xls\"\nsheet \"A\"\npage portrait\nsheet \"B\"\npage portrait margins 1 1 x 1\n", "строка 5: верхнее поле: не число \"x\""},
  };
  for (const Case& c : cases) {
    velt::test::writeFile(dir / "bad.txt", c.text);
    try {
      generateWorkbook(dir / "bad.txt", dir / "out.xls");
      // This records the failure and lets the loop go on, so one accepted description does not
      // hide the results of the rest.
      ADD_FAILURE() << c.text << ": generated";
    } catch (const XlsError& e) {
      EXPECT_NE(std::string(e.what()).find((dir / "bad.txt").string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Many faults come after a valid workbook and sheet line, so this shows that nothing is
    // written before the whole description has been read. All cases share out.xls: a file left by
    // one would fail the later ones as well.
    EXPECT_FALSE(fs::exists(dir / "out.xls")) << c.text;
  }
}

TEST(Templates, MissingTemplatesAreMadeAndExistingOnesKept) {
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "work");
  velt::test::writeFile(dir / "src" / "a.txt", "workbook \"A.xls\"\nsheet \"A\"\ntext 1 1 \"made\"\n");
  velt::test::writeFile(dir / "src" / "b.txt", "workbook \"Б.xls\"\nsheet \"B\"\nnum 1 1 2\n");
  // The content is a valid description, so only the file's extension can keep C.xls from being
  // made.
  velt::test::writeFile(dir / "src" / "notes.md", "workbook \"C.xls\"\nsheet \"C\"\n");
  // These bytes are no workbook at all: a file of that name is enough to count as present, and it
  // must not be opened or replaced.
  velt::test::writeFile(dir / "work" / velt::pathFromUtf8("Б.xls"), "the user's own workbook");

  // The result lists just the files made by this call, under the names from their workbook
  // directives: a.txt gives A.xls, and the existing Б.xls is left out.
  EXPECT_EQ(createMissingTemplates(dir / "work", dir / "src"), std::vector<fs::path>{dir / "work" / "A.xls"});
  EXPECT_EQ(velt::test::readFile(dir / "work" / velt::pathFromUtf8("Б.xls")), "the user's own workbook");
  EXPECT_FALSE(fs::exists(dir / "work" / "C.xls"));
  EXPECT_EQ(std::get<std::string>(Workbook::open(dir / "work" / "A.xls").sheet(1).value(1, 1)), "made");
  // A second start-up finds everything in place.
  EXPECT_TRUE(createMissingTemplates(dir / "work", dir / "src").empty());
  // No descriptions at all is not an error.
  EXPECT_TRUE(createMissingTemplates(dir / "work", dir / "nowhere").empty());
}

}  // namespace
