/*
 * Makes .xls workbooks from text descriptions in two passes. Parser turns the lines into a
 * Description, checking syntax and number ranges, and build replays its steps, sheet by sheet in
 * line order, on a new Workbook. Each step keeps its line number, so an error raised by the
 * workbook code in the second pass names its line just as a syntax error does. A file is saved
 * only after both passes have succeeded for it.
 */
#include "platform/xls/templates.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <variant>

#include "platform/data_dirs.h"
#include "platform/xls/workbook.h"
#include "store/utf8_path.h"

namespace velt::xls {

namespace fs = std::filesystem;

namespace {

// What style words ask for: a change of each cell, and medium lines on the outer edges of
// the range.
struct Style {
  FormatChange cell;
  // Set by every style word; text and num without one write their value and leave the cell's
  // format alone.
  bool any = false;
  // The order must match the edges array in apply, which walks both with one index.
  bool edge[4] = {false, false, false, false};  // left, right, top, bottom
};

struct Width { int col; double chars; };
struct Height { int row; double points; };
struct Text { int row, col; std::string text; Style style; };
struct Number { int row, col; double value; Style style; };
struct StyleRange { Range range; Style style; };
struct Merge { Range range; };
struct Page { PageSetup setup; };
using Op = std::variant<Width, Height, Text, Number, StyleRange, Merge, Page>;

// The line is kept for build, which runs when the parser and its line counter are gone.
struct Step {
  int line;
  Op op;
};

struct SheetDescription {
  int line;
  std::string name;
  std::vector<Step> steps;
};

struct Description {
  fs::path file;
  std::string workbook;
  std::vector<SheetDescription> sheets;
};

// The state is one line at a time: parse splits it into tokens_, and the reading methods take
// tokens from next_ onwards. An object serves one parse call, since line_ is never set back to the
// start.
class Parser {
 public:
  explicit Parser(fs::path file) : file_(std::move(file)) {}

  Description parse() {
    // Binary mode leaves line ends as stored, so the carriage return of a CRLF file is taken off
    // below.
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw XlsError("Не удается прочитать файл описания шаблона " + utf8FromPath(file_));
    Description d;
    d.file = file_;
    std::string text;
    while (std::getline(in, text)) {
      ++line_;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // Left in place, the mark would stick to the first word, and "workbook" would not be
      // recognised.
      if (line_ == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte-order mark
      tokens_ = tokenize(text);
      next_ = 0;
      if (tokens_.empty()) continue;
      const std::string word = bare("директива");
      if (d.workbook.empty() && word != "workbook") fail("первой должна идти директива workbook");
      if (word == "workbook") {
        if (!d.workbook.empty()) fail("директива workbook повторяется");
        d.workbook = quoted("имя файла книги");
        // The name is later joined to the working folder, where a separator or a dot name would
        // lead out of it.
        if (d.workbook.find_first_of("/\\") != std::string::npos || d.workbook == "." || d.workbook == "..")
          fail("имя файла книги не может содержать папку");
      } else if (word == "sheet") {
        d.sheets.push_back({line_, quoted("имя листа"), {}});
      } else {
        if (d.sheets.empty()) fail("директива " + word + " до первой директивы sheet");
        std::vector<Step>& steps = d.sheets.back().steps;
        Op op = cellDirective(word);
        // Only the steps of the current sheet are searched, so every sheet may have a page
        // directive of its own.
        if (std::holds_alternative<Page>(op) &&
            std::any_of(steps.begin(), steps.end(), [](const Step& s) { return std::holds_alternative<Page>(s.op); }))
          fail("директива page для листа повторяется");
        steps.push_back({line_, std::move(op)});
      }
      // Directives with a fixed number of values take just those: "merge 1 1 2 2 3" is read as a
      // range and then refused here for the 3.
      if (next_ < tokens_.size()) fail("лишнее в конце строки: " + tokens_[next_].text);
    }
    if (d.workbook.empty()) {
      line_ = 0;
      fail("нет директивы workbook");
    }
    if (d.sheets.empty()) fail("нет ни одной директивы sheet");
    return d;
  }

 private:
  // The flag keeps quoted text apart from words, so "bold" in quotes is not taken for a style, and
  // an empty text still counts as a token.
  struct Token {
    std::string text;
    bool quoted;
  };

  [[noreturn]] void fail(const std::string& what) const {
    throw XlsError("Файл описания шаблона " + utf8FromPath(file_) + ", строка " + std::to_string(line_) + ": " + what);
  }

  // A # opens a comment only where a token could begin: a#b stays one word, and inside quotes it
  // is text. A closing quote ends its token even without a blank, so "a"b gives two tokens.
  std::vector<Token> tokenize(const std::string& s) const {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
      if (s[i] == ' ' || s[i] == '\t') {
        ++i;
      } else if (s[i] == '#') {
        break;
      } else if (s[i] == '"') {
        std::string t;
        ++i;
        for (;;) {
          if (i >= s.size()) fail("текст не закрыт кавычкой");
          const char c = s[i++];
          if (c == '"') break;
          if (c != '\\') {
            t += c;
            continue;
          }
          if (i >= s.size()) fail("текст не закрыт кавычкой");
          const char e = s[i++];
          if (e == '"' || e == '\\') t += e;
          else if (e == 'n') t += '\n';
          else fail(std::string("неизвестная последовательность \\") + e);
        }
        out.push_back({std::move(t), true});
      } else {
        const std::size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        out.push_back({s.substr(b, i - b), false});
      }
    }
    return out;
  }

  // Takes the next token as an unquoted word; the argument only names the expected item for the
  // error message. A failed check throws, so next_ moves only on success.
  std::string bare(const std::string& what) {
    if (next_ >= tokens_.size()) fail("не хватает: " + what);
    if (tokens_[next_].quoted) fail("ожидалось " + what + ", а не текст в кавычках");
    return tokens_[next_++].text;
  }

  std::string quoted(const std::string& what) {
    if (next_ >= tokens_.size()) fail("не хватает: " + what);
    if (!tokens_[next_].quoted) fail(what + " пишется в двойных кавычках");
    return tokens_[next_++].text;
  }

  double number(const std::string& what) {
    const std::string t = bare(what);
    double v = 0;
    // from_chars does not accept a leading plus, so it is stepped over. The parse ignores the
    // locale and must reach the end of the token: 1.5 is a number, while 1,5 stops at the comma
    // and is refused.
    const char* b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
    auto r = std::from_chars(b, t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) fail(what + ": не число \"" + t + "\"");
    return v;
  }

  int integer(const std::string& what, int low, int high) {
    const double v = number(what);
    // A fraction is lost in the cast and so shows up as a difference: 2.5 becomes 2 and is
    // refused, while 3.0 passes as 3.
    if (v != static_cast<int>(v) || v < low || v > high)
      fail(what + " должен быть целым числом от " + std::to_string(low) + " до " + std::to_string(high));
    return static_cast<int>(v);
  }

  // The limits of an .xls sheet, with rows and columns counted from 1.
  int row() { return integer("номер строки", 1, 65536); }
  int col() { return integer("номер столбца", 1, 256); }

  // Corners are given row first: "2 1 5 3" covers rows 2 to 5 and columns 1 to 3. Equal corners
  // are allowed and mean a single cell.
  Range range() {
    Range r;
    r.row1 = row();
    r.col1 = col();
    r.row2 = row();
    r.col2 = col();
    if (r.row1 > r.row2 || r.col1 > r.col2) fail("начало диапазона правее или ниже его конца");
    return r;
  }

  // Takes every token left on the line, so it has to be read last. Words act from left to right on
  // one change, and a later one replaces an earlier one on the same property: "center right" ends
  // as right.
  Style style() {
    Style s;
    while (next_ < tokens_.size()) {
      const std::string w = bare("слово стиля");
      FormatChange& c = s.cell;
      if (w == "bold") c.bold = true;
      else if (w == "italic") c.italic = true;
      else if (w == "size") {
        const double size = number("размер шрифта");
        if (size < 1 || size > 409) fail("размер шрифта должен быть от 1 до 409");
        c.size = size;
      } else if (w == "border") c.left = c.right = c.top = c.bottom = Line::Thin;
      else if (w == "border-medium") c.left = c.right = c.top = c.bottom = Line::Medium;
      else if (w == "left-medium") s.edge[0] = true;
      else if (w == "right-medium") s.edge[1] = true;
      else if (w == "top-medium") s.edge[2] = true;
      else if (w == "bottom-medium") s.edge[3] = true;
      else if (w == "center") c.horizontal = HAlign::Center;
      else if (w == "right") c.horizontal = HAlign::Right;
      else if (w == "vcenter") c.vertical = VAlign::Center;
      else if (w == "wrap") c.wrap = true;
      else fail("неизвестное слово стиля \"" + w + "\"");
      s.any = true;
    }
    return s;
  }

  // Words may come in any order, but the orientation must appear exactly once and margins at most
  // once. The four numbers after margins are read as left, right, top, bottom.
  PageSetup pageSetup() {
    PageSetup p;
    bool oriented = false, margins = false;
    while (next_ < tokens_.size()) {
      const std::string w = bare("слово директивы page");
      if (w == "portrait" || w == "landscape") {
        if (oriented) fail("ориентация страницы задана дважды");
        oriented = true;
        p.orientation = w == "portrait" ? Orientation::Portrait : Orientation::Landscape;
      } else if (w == "fit-width") {
        p.fitWidth = true;
      } else if (w == "margins") {
        if (margins) fail("поля страницы заданы дважды");
        margins = true;
        p.left = number("левое поле");
        p.right = number("правое поле");
        p.top = number("верхнее поле");
        p.bottom = number("нижнее поле");
      } else {
        fail("неизвестное слово директивы page \"" + w + "\"");
      }
    }
    if (!oriented) fail("не хватает: ориентация страницы (portrait или landscape)");
    return p;
  }

  Op cellDirective(const std::string& word) {
    if (word == "width") {
      const int c = col();
      const double chars = number("ширина столбца");
      if (chars < 0 || chars > 255) fail("ширина столбца должна быть от 0 до 255");
      return Width{c, chars};
    }
    if (word == "height") {
      const int r = row();
      const double points = number("высота строки");
      if (points < 0 || points > 409) fail("высота строки должна быть от 0 до 409");
      return Height{r, points};
    }
    if (word == "text") {
      // The declarations run in order, so the row is taken before the column; as arguments of one
      // function call their order would not be fixed.
      const int r = row(), c = col();
      std::string t = quoted("текст");
      // Braces evaluate from left to right, and the text has been taken already, so style() starts
      // at the token after it.
      return Text{r, c, std::move(t), style()};
    }
    if (word == "num") {
      const int r = row(), c = col();
      const double v = number("число");
      return Number{r, c, v, style()};
    }
    if (word == "style") {
      const Range r = range();
      return StyleRange{r, style()};
    }
    if (word == "merge") return Merge{range()};
    if (word == "page") return Page{pageSetup()};
    fail("неизвестная директива \"" + word + "\"");
  }

  fs::path file_;
  int line_ = 0;
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
};

// The change of the cells comes first so that the medium edges are laid over its borders: "border
// left-medium" gives thin lines on every cell, then a medium left edge for the range.
void apply(Sheet& sheet, const Range& r, const Style& s) {
  sheet.change(r, s.cell);
  const Edge edges[4] = {Edge::Left, Edge::Right, Edge::Top, Edge::Bottom};
  for (int i = 0; i < 4; ++i)
    if (s.edge[i]) sheet.setEdge(r, edges[i], Line::Medium);
}

Workbook build(const Description& d) {
  Workbook book = Workbook::create();
  // Declared outside the try and set before each sheet and step, so the handler knows which line
  // was being carried out.
  int line = 0;
  try {
    for (const SheetDescription& sd : d.sheets) {
      line = sd.line;
      Sheet sheet = book.addSheet(sd.name);
      for (const Step& step : sd.steps) {
        line = step.line;
        std::visit(
            [&](const auto& op) {
              using T = std::decay_t<decltype(op)>;
              if constexpr (std::is_same_v<T, Width>) {
                sheet.setColumnWidth(op.col, op.chars);
              } else if constexpr (std::is_same_v<T, Height>) {
                sheet.setRowHeight(op.row, op.points);
              } else if constexpr (std::is_same_v<T, Text>) {
                sheet.setText(op.row, op.col, op.text);
                if (op.style.any) apply(sheet, Range{op.row, op.col, op.row, op.col}, op.style);
              } else if constexpr (std::is_same_v<T, Number>) {
                sheet.setNumber(op.row, op.col, op.value);
                if (op.style.any) apply(sheet, Range{op.row, op.col, op.row, op.col}, op.style);
              } else if constexpr (std::is_same_v<T, StyleRange>) {
                apply(sheet, op.range, op.style);
              } else if constexpr (std::is_same_v<T, Merge>) {
                sheet.merge(op.range);
              } else {
                // Reached by Page alone. Another type added to Op lands here too, and does not
                // compile unless it has a setup member.
                sheet.setPageSetup(op.setup);
              }
            },
            step.op);
      }
    }
  } catch (const XlsError& e) {
    throw XlsError("Файл описания шаблона " + utf8FromPath(d.file) + ", строка " + std::to_string(line) + ": " + e.what());
  }
  return book;
}

}  // namespace

fs::path templateSourceDir() { return dataDirs().data / "templates"; }

// The whole description is parsed for this one name, so a syntax error further down throws here as
// well. Errors that only build meets do not show.
std::string describedWorkbookName(const fs::path& description) { return Parser(description).parse().workbook; }

void generateWorkbook(const fs::path& description, const fs::path& output) {
  Workbook book = build(Parser(description).parse());
  book.saveAs(output);
}

std::vector<fs::path> createMissingTemplates(const fs::path& workdir, const fs::path& sources) {
  std::vector<fs::path> descriptions;
  // With the error code, a folder that cannot be opened gives an empty range, so the result is an
  // empty list and not an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(sources, ec))
    if (e.is_regular_file() && e.path().extension() == ".txt") descriptions.push_back(e.path());
  // Directory order is unspecified. Sorting fixes the order of the result, and also which
  // description wins when two name the same workbook: the first makes it and the second finds it
  // there.
  std::sort(descriptions.begin(), descriptions.end());
  std::vector<fs::path> made;
  for (const fs::path& p : descriptions) {
    // The name stands inside the description, so each one is parsed even if its workbook exists.
    // An error in one ends the run; workbooks saved before it stay.
    const Description d = Parser(p).parse();
    const fs::path target = workdir / pathFromUtf8(d.workbook);
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and is left alone.
    if (fs::exists(fs::symlink_status(target))) continue;
    build(d).saveAs(target);
    made.push_back(target);
  }
  return made;
}

}  // namespace velt::xls
