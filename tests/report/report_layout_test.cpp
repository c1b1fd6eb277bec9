// The six reports of blocks 2 and 6 laid out on A4 over the widest data they can be given: names
// of 15 wide letters, numbers of five integer digits in every column and in the bold totals. The
// PDF is read back word by word (pdftotext -bbox): a word broken over two lines comes back as two
// pieces that are no word of the report, a name or a number broken at a blank comes back on two
// lines, and a table wider than the page puts words beyond the heading's right edge or over the
// words of the next column.
//
// Set VELT_REPORT_PDF_DIR to a folder to keep the PDFs (and the HTML) there and look at them.
#include <gtest/gtest.h>

#include <QFile>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/settings.h"
#include "framework/archive_viewer.h"
#include "framework/block.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "framework/bounds.h"
#include "platform/report/report.h"
#include "platform/report/report_file.h"
#include "gui/report_pages.h"
#include "session_fixture.h"
#include "test_support.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

const std::string kNbsp = "\u00a0";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Entities as the reports and pdftotext write them, and the no-break space of digit groups read
// as a blank.
std::string plainText(std::string s) {
  s = replaceAll(s, kNbsp, " ");
  s = replaceAll(s, "&nbsp;", " ");
  s = replaceAll(s, "&quot;", "\"");
  s = replaceAll(s, "&#39;", "'");
  s = replaceAll(s, "&apos;", "'");
  s = replaceAll(s, "&lt;", "<");
  s = replaceAll(s, "&gt;", ">");
  return replaceAll(s, "&amp;", "&");
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined(const std::vector<std::string>& ws) {
  std::string out;
  for (const std::string& w : ws) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Markup removed (a line break read as a blank), entities decoded, blanks collapsed.
std::string textOf(const std::string& html) {
  std::string out;
  bool inTag = false;
  for (char ch : html) {
    if (ch == '<') {
      inTag = true;
      out += ' ';
    } else if (ch == '>') {
      inTag = false;
    } else if (!inTag) {
      out += ch;
    }
  }
  return joined(words(plainText(out)));
}

struct Cell {
  bool heading = false;  // <th>
  std::string text;
};

// The cells of every table of the report, in the order written.
std::vector<Cell> cellsOf(const std::string& html) {
  std::vector<Cell> cells;
  for (std::size_t at = html.find("<t"); at != std::string::npos; at = html.find("<t", at + 2)) {
    const bool th = html.compare(at, 3, "<th") == 0;
    if (!th && html.compare(at, 3, "<td") != 0) continue;
    const std::size_t open = html.find('>', at) + 1;
    const std::size_t close = html.find(th ? "</th>" : "</td>", open);
    cells.push_back({th, textOf(html.substr(open, close - open))});
  }
  return cells;
}

struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};

double attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(name + "=\"");
  return at == std::string::npos ? -1 : std::stod(tag.substr(at + name.size() + 2));
}

std::vector<Word> pdfWords(const fs::path& pdf) {
  const auto r = test::run("pdftotext -bbox " + test::quote(pdf) + " -");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<Word> out;
  int page = 0;
  for (std::size_t at = r.out.find('<'); at != std::string::npos; at = r.out.find('<', at + 1)) {
    const std::size_t end = r.out.find('>', at);
    const std::string tag = r.out.substr(at, end - at + 1);
    if (tag.rfind("<page ", 0) == 0) ++page;
    if (tag.rfind("<word ", 0) != 0) continue;
    const std::size_t close = r.out.find("</word>", end);
    out.push_back({page, attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                   attribute(tag, "yMax"), plainText(r.out.substr(end + 1, close - end - 1))});
  }
  return out;
}

// A PDF of A4 pages laid out as the program lays out its reports, printed by `how`.
void printTo(const fs::path& pdf, const std::function<void(QPdfWriter&)>& how) {
  QFile out(QString::fromStdString(pdf.string()));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  QPdfWriter writer(&out);
  report::setupPage(writer);
  how(writer);
}

// Every word on the same page at the same place, to a tenth of a point.
void expectSameWords(const std::vector<Word>& expected, const std::vector<Word>& got) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Word& a = expected[i];
    const Word& b = got[i];
    ASSERT_TRUE(a.text == b.text && a.page == b.page && std::abs(a.x0 - b.x0) < 0.1 && std::abs(a.y0 - b.y0) < 0.1)
        << "\"" << a.text << "\" on page " << a.page << " at " << a.x0 << "," << a.y0 << " is \"" << b.text
        << "\" on page " << b.page << " at " << b.x0 << "," << b.y0;
  }
}

// The printed lines: the words of a page standing on one baseline, left to right.
std::vector<std::string> printedLines(std::vector<Word> ws) {
  std::sort(ws.begin(), ws.end(), [](const Word& a, const Word& b) {
    return a.page != b.page ? a.page < b.page : a.y1 != b.y1 ? a.y1 < b.y1 : a.x0 < b.x0;
  });
  std::vector<std::string> lines;
  const Word* prev = nullptr;
  for (const Word& w : ws) {
    if (prev && prev->page == w.page && std::abs(prev->y1 - w.y1) < 0.5) {
      lines.back() += " " + w.text;
    } else {
      lines.push_back(w.text);
    }
    prev = &w;
  }
  return lines;
}

// How often `part` stands in the line as whole words.
int occurrences(const std::string& line, const std::string& part) {
  int n = 0;
  for (std::size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + 1)) {
    const bool starts = at == 0 || line[at - 1] == ' ';
    const bool ends = at + part.size() == line.size() || line[at + part.size()] == ' ';
    if (starts && ends) ++n;
  }
  return n;
}

// What is wrong with the report's layout in its PDF, one sentence a fault; empty when every word
// of the report is printed whole, every cell of the body on one line, and every word inside the
// width of the heading (the organisation on the left, the run date right-aligned) and clear of
// every other word.
std::vector<std::string> layoutFaults(const std::string& html, const fs::path& pdf) {
  std::vector<std::string> faults;
  const std::vector<Word> printed = pdfWords(pdf);
  if (printed.empty()) return {"no text in " + pdf.string()};

  // Words broken inside: every printed word is a word of the report (or a page number).
  const std::size_t body = html.find("<body");
  std::set<std::string> known;
  for (const std::string& w : words(textOf(html.substr(body == std::string::npos ? 0 : body))))
    known.insert(w);
  for (int page = 1; page <= printed.back().page; ++page) known.insert(std::to_string(page));
  for (const Word& w : printed)
    for (const std::string& part : words(w.text))
      if (!known.count(part)) faults.push_back("page " + std::to_string(w.page) + ": \"" + part +
                                               "\" is a piece of a word broken over two lines");

  // Cells of the body broken at a blank: each text stands whole on one line as often as the
  // report holds it.
  const std::vector<std::string> lines = printedLines(printed);
  std::map<std::string, int> wanted;
  for (const Cell& c : cellsOf(html))
    if (!c.heading && !c.text.empty()) ++wanted[c.text];
  for (const auto& [text, count] : wanted) {
    int found = 0;
    for (const std::string& line : lines) found += occurrences(line, text);
    if (found < count)
      faults.push_back("\"" + text + "\" is not on one line (" + std::to_string(found) + " of " +
                       std::to_string(count) + " found whole)");
  }

  // Nothing beyond the width the heading takes, nothing over another word.
  const std::vector<Cell> cells = cellsOf(html);
  const std::vector<std::string> org = words(cells.size() > 1 ? cells[0].text : "");
  const std::vector<std::string> date = words(cells.size() > 1 ? cells[1].text : "");
  if (org.empty() || date.empty()) {
    faults.push_back("the report has no heading");
    return faults;
  }
  double left = -1, right = -1;
  for (const Word& w : printed) {
    if (w.page != 1) continue;
    if (left < 0 && w.text == org.front()) left = w.x0;
    if (w.text == date.back()) right = w.x1;
  }
  if (left < 0 || right < 0) {
    faults.push_back("the heading is not printed");
    return faults;
  }
  const double tolerance = 0.5;
  for (const Word& w : printed) {
    if (w.x0 < left - tolerance || w.x1 > right + tolerance)
      faults.push_back("page " + std::to_string(w.page) + ": \"" + w.text + "\" stands outside the page's text (" +
                       std::to_string(w.x0) + ".." + std::to_string(w.x1) + " of " + std::to_string(left) +
                       ".." + std::to_string(right) + ")");
  }
  for (std::size_t i = 0; i < printed.size(); ++i)
    for (std::size_t j = i + 1; j < printed.size(); ++j) {
      const Word& a = printed[i];
      const Word& b = printed[j];
      if (a.page != b.page) continue;
      const double dx = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
      const double dy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      if (dx > tolerance && dy > tolerance)
        faults.push_back("page " + std::to_string(a.page) + ": \"" + a.text + "\" and \"" + b.text +
                         "\" are printed over each other");
    }
  return faults;
}

std::string listed(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& f : faults) out += f + "\n";
  return out;
}

// The widest texts the fields of a row can hold: 15 characters (the width of names) of wide
// letters, with a hyphen, with a blank.
const std::vector<std::string> kNames = {"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ", "Усть-Илимская-2", "ПС Северо-Запад"};

class ReportLayoutTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    writeOrgName(dir.path(), "АО \"Энерго-Юг\"");
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    for (const std::string& n : kNames) {
      std::size_t chars = 0;
      for (unsigned char ch : n) chars += (ch & 0xC0) != 0x80;
      ASSERT_EQ(chars, 15u) << n;
    }
  }

  // One row of a block: five integer digits in every number but the row number (three, the width
  // of npp), the three rows together still under 100 000 so that the totals, bold and so the
  // widest, have five digits too.
  struct Row {
    int npp;
    std::string names, tip, unom, unom2;
    double sn, count, hours, dwmn, dw, dwmx;
  };
  // `plainRows` small rows come before them, to fill pages.
  int plainRows = 0;
  std::vector<Row> rows() const {
    std::vector<Row> out;
    for (int i = 1; i <= plainRows; ++i)
      out.push_back({i, "ПС " + std::to_string(i), "БСК", "35", "35", 1.25, 1, 744, 0.01, 0.02, 0.03});
    out.insert(out.end(),
               {{997, kNames[0], "СТК", "6-10(1ф)", "6-20", 23456.78, 11111, 12345.67, 27654.32, 30123.45, 32592.58},
                {998, kNames[1], "БСК", "6-10(3ф)", "220", 34567.89, 22222, 23456.78, 26654.32, 29123.45, 31592.58},
                {999, kNames[2], "СТК", "500", "500", 12345.67, 33333, 34567.89, 25654.32, 28123.45, 30592.58}});
    return out;
  }

  // The rows in the block's input table and in its archive for November 2014, their totals left by
  // the calculation and archived, with two smaller months before it.
  void fill(const BlockDefinition& def) {
    const bool shunt = def.number == 6;
    const bool units = def.number == 3;
    RunState& st = s.state();
    st.clearBlockTotals();
    double kol = 0;
    for (const Row& r : rows()) {
      for (const std::string& table : {def.name, def.archiveTable}) {
        test::Fields f = {{"nom", 1.0}, {"npp", double(r.npp)}, {"names", r.names}, {"sn", r.sn},
                          {"unom2", r.unom2}, {"dwmn", r.dwmn}, {"dw", r.dw}, {"dwmx", r.dwmx},
                          {"nmec", table == def.name ? 5.0 : 11.0}, {"ngod", table == def.name ? 2015.0 : 2014.0}};
        if (shunt) {
          f.insert(f.end(), {{"unom", r.unom}, {"nr", r.count}, {"tr", r.hours}});
        } else if (units) {
          // Block 3 has no power: its kind, count and the three characters of its voltage.
          f.erase(std::remove_if(f.begin(), f.end(), [](const auto& kv) { return kv.first == "sn"; }), f.end());
          f.insert(f.end(), {{"tip", std::string("СППС")}, {"k", r.count * 9}, {"unom", r.unom2.substr(0, 3)}});
        } else {
          f.insert(f.end(), {{"tip", r.tip}, {"t", r.hours}});
        }
        append(table, f);
      }
      st.ssn += r.sn;
      st.sdw += r.dw;
      st.sdwmn += r.dwmn;
      st.sdwmx += r.dwmx;
      const Level l = *levelOf(r.unom2);
      st.sdw_level[l] = r.dw;
      st.sdwmn_level[l] = r.dwmn;
      st.sdwmx_level[l] = r.dwmx;
      kol += r.count;
    }
    st.block_values[shunt ? "k4" : units ? "k3" : "k1"] = 1;
    if (shunt) st.block_values["snr"] = kol;
    if (units) {
      // The totals by kind and by kind and level, as wide as the block's.
      for (const char* kind : {"tt", "th", "ch", "bh", "pn", "rv", "pr"})
        for (const std::string& at : {std::string(), std::string("1"), std::string("2"), std::string("3"),
                                      std::string("4"), std::string("5"), std::string("6")})
          for (const char* part : {"sdw", "sdwmn", "sdwmx"})
            st.block_values[part + at + kind] = 87654.32;
      st.sdw_level[L04] = 87654.32;
    }
    s.db().close(def.archiveTable);

    const char* level[] = {"", "u04", "u6", "u35", "u110", "u220", "u500"};
    test::Fields total = {{"mes_god", periodKey(11, 2014)}, {"nomz", double(def.number)}, {"nom", 1.0},
                          {"nmes", 11.0}, {"ngod", 2014.0}, {"mn", st.sdwmn}, {"sr", st.sdw},
                          {"mx", st.sdwmx}, {"sn", st.ssn}, {"kol", shunt ? kol : units ? kol * 9 : 0.0}};
    for (int l = L6; l <= L500; ++l) {
      total.push_back({std::string(level[l]) + "mn", st.sdwmn_level[l]});
      total.push_back({level[l], st.sdw_level[l]});
      total.push_back({std::string(level[l]) + "mx", st.sdwmx_level[l]});
    }
    append("arx_sum", total);
    for (int m : {9, 10})
      append("arx_sum", {{"mes_god", periodKey(m, 2014)}, {"nomz", double(def.number)}, {"nom", 1.0},
                         {"nmes", double(m)}, {"ngod", 2014.0}, {"mn", 2345.67}, {"sr", 2456.78},
                         {"mx", 2567.89}, {"sn", 3456.78}, {"kol", shunt ? 111.0 : 0.0},
                         {"u110mn", 2345.67}, {"u110", 2456.78}, {"u110mx", 2567.89}});
    s.db().close("arx_sum");
  }

  // The calculation report, the listing of November and the sum of September to November.
  std::vector<ReportDocument> reportsOf(int number) {
    const BlockDefinition* def = findBlock(number);
    if (!def) return {};
    fill(*def);
    std::vector<ReportDocument> docs;
    BlockContext ctx{s, *def, blockInput(s, *def), blockRows(s, *def)};
    docs.push_back(calculationReport(ctx));

    const std::vector<ArchiveEntry> list = openArchiveList(s, *def);
    const auto november = std::find_if(list.begin(), list.end(),
                                       [](const ArchiveEntry& e) { return e.mes_god == "11/2014"; });
    EXPECT_NE(november, list.end());
    if (november == list.end()) return docs;
    ui.reports.clear();
    EXPECT_EQ(printArchivePeriod(s, *def, *november, 11), ArchivePrint::Printed);
    EXPECT_EQ(printArchivePeriod(s, *def, *november, 9), ArchivePrint::Printed);
    docs.insert(docs.end(), ui.reports.begin(), ui.reports.end());
    return docs;
  }

  void expectWhole(int number, const std::vector<std::string>& names) {
    const std::vector<ReportDocument> docs = reportsOf(number);
    if (docs.empty()) GTEST_SKIP() << "block " << number << " has no definition in this build";
    std::vector<std::string> made;
    for (const ReportDocument& d : docs) made.push_back(d.name);
    ASSERT_EQ(made, names);
    const char* keep = std::getenv("VELT_REPORT_PDF_DIR");
    for (const ReportDocument& doc : docs) {
      SCOPED_TRACE(doc.name);
      const fs::path pdf = (keep && *keep ? fs::path(keep) : dir.path()) / pathFromUtf8(doc.name + ".pdf");
      report::writeReportFile(doc, pdf);
      if (keep && *keep) report::writeReportFile(doc, fs::path(keep) / pathFromUtf8(doc.name + ".html"));
      const std::vector<std::string> faults = layoutFaults(doc.html, pdf);
      EXPECT_TRUE(faults.empty()) << listed(faults);
      // The widest values are all there to be checked.
      if (doc.name.rfind("reps_", 0) != 0) {
        for (const std::string& n : kNames) EXPECT_NE(doc.html.find(n), std::string::npos) << n;
      }
      EXPECT_TRUE(std::regex_search(doc.html, std::regex("<b>[0-9]{2}\xC2\xA0[0-9]{3},[0-9]{2}</b>")))
          << "no bold total of five digits";
    }
  }
};

TEST_F(ReportLayoutTest, BankReportsPrintEveryWordNameAndNumberWhole) {
  expectWhole(2, {"rep_bc", "rep1_bc", "reps_bc"});
}

TEST_F(ReportLayoutTest, UnitReportsPrintEveryWordNameAndNumberWhole) {
  expectWhole(3, {"rep_pit", "rep1_pit", "reps_pit"});
}

TEST_F(ReportLayoutTest, ShuntReportsPrintEveryWordNameAndNumberWhole) {
  expectWhole(6, {"rep_pshr", "rep1_pshr", "reps_pshr"});
}

// A report over several pages is printed one table a page; the pages are those Qt prints of the
// whole table: every word on the same page at the same place (heading rows repeated, no row on
// another page, the columns as wide as the whole table's, which its bold totals widen). Both ways
// of printing the cut tables are held to that: the rows drawn from the one long page the program
// prints with, and the document of page tables Qt prints where that way cannot be taken.
TEST_F(ReportLayoutTest, LongReportsPrintTheSamePagesAsTheWholeTable) {
  plainRows = 140;
  for (int number : {2, 6}) {
    const std::vector<ReportDocument> docs = reportsOf(number);
    if (docs.empty()) continue;
    for (const ReportDocument& doc : {docs[0], docs[1]}) {
      SCOPED_TRACE(doc.name);
      const report::GuiApplicationScope app = report::ensureGuiApplication();
      const auto make = [&doc](const QString& html) {
        return report::layoutReport({doc.name, doc.title, html.toStdString(), doc.charts});
      };
      const QString html = QString::fromStdString(doc.html);
      const fs::path whole = dir / (doc.name + "_whole.pdf"), pages = dir / (doc.name + "_pages.pdf");
      // Qt's own pages of the one long table.
      printTo(whole, [&](QPdfWriter& w) { report::layoutReport(doc)->print(&w); });
      printTo(pages, [&](QPdfWriter& w) {
        const auto paged = report::pagedDocument(html, make, w);
        ASSERT_NE(paged, nullptr);
        paged->print(&w);
      });
      printTo(dir / (doc.name + "_cut.pdf"), [&](QPdfWriter& w) { EXPECT_TRUE(report::printCut(html, make, w)); });
      // The program's way is the drawn one.
      const fs::path written = dir / (doc.name + ".pdf");
      report::writeReportFile(doc, written);
      const std::vector<Word> expected = pdfWords(whole);
      ASSERT_GT(expected.back().page, 2);
      for (const fs::path& pdf : {pages, written}) {
        SCOPED_TRACE(pdf.filename().string());
        expectSameWords(expected, pdfWords(pdf));
      }
    }
  }
}

// A grey picture (PGM, as pdftoppm writes it).
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[std::size_t(y) * width + x]); }
};

Grey readGrey(const fs::path& file) {
  std::istringstream in(test::readFile(file));
  std::string magic;
  int depth = 0;
  Grey g;
  in >> magic >> g.width >> g.height >> depth;
  in.get();
  g.pixels.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(g.pixels.size(), std::size_t(g.width) * g.height);
  return g;
}

// How many pixels of one picture have no pixel of like shade in the other at their place or one
// pixel above or below it: a line drawn a pixel lower, which rounding makes of a line that stands
// on the boundary of two pixels, is no difference; a line, a fill or a letter missing is. -1 when
// the sizes differ.
long differingPixels(const Grey& a, const Grey& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  const auto near = [](const Grey& p, const Grey& q, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      if (y + dy >= 0 && y + dy < q.height && std::abs(p.at(x, y) - q.at(x, y + dy)) <= 60) return true;
    return false;
  };
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) n += !near(a, b, x, y) || !near(b, a, x, y);
  return n;
}

// Rows drawn from a model row of the same markup are printed where Qt prints the whole table and
// look as they do laid out by Qt themselves, border for border; the rows a model cannot stand for
// (a text that wraps in its cell, a coloured text, an entity read by Qt alone, an empty cell) are
// laid out by Qt among them.
TEST_F(ReportLayoutTest, RowsDrawnFromAModelRowLookAsTheRowsQtLaysOut) {
  std::string html =
      "<html><head><style>td.l { white-space: nowrap; }</style></head><body><p>Проба</p>"
      "<table class=\"rows\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
      "style=\"border-collapse: collapse; border-style: solid; border-color: #000000\"><thead>"
      "<tr bgcolor=\"#eeeeee\"><th width=\"8%\">N</th><th width=\"27%\">Подстанция</th>"
      "<th width=\"40%\">Примечание</th><th width=\"25%\">Потери</th></tr></thead><tbody>\n";
  for (int i = 1; i <= 150; ++i) {
    std::string note = i % 17 == 0 ? "длинное примечание, которое не уместится в одну строку своей ячейки никак"
                       : i % 29 == 0 ? "знак &copy; 2015"
                                     : "ремонт " + std::to_string(i * 7);
    std::string cell = "<td>" + note + "</td>";
    if (i % 23 == 0) cell = "<td><font color=\"#ff0000\">" + note + "</font></td>";
    if (i % 31 == 0) cell = "<td></td>";
    const std::string bg = i % 37 == 0 ? " bgcolor=\"#dddddd\"" : "";
    html += "<tr" + bg + "><td align=\"center\">" + std::to_string(i) + "</td><td class=\"l\">ПС Северная-" +
            std::to_string(100 + i) + "</td>" + cell + "<td align=\"right\">" + std::to_string(i * 13) +
            kNbsp + "345,67</td></tr>\n";
  }
  html += "<tr><td colspan=\"3\"><b>Итого</b></td><td align=\"right\"><b>98" + kNbsp + "765,43</b></td></tr>"
          "</tbody></table><p>Конец</p></body></html>";
  const ReportDocument doc{"rep_test", "Проба", html};
  const report::GuiApplicationScope app = report::ensureGuiApplication();
  const auto make = [&doc](const QString& h) { return report::layoutReport({doc.name, doc.title, h.toStdString()}); };
  const QString source = QString::fromStdString(html);
  const char* keep = std::getenv("VELT_REPORT_PDF_DIR");
  const fs::path out = keep && *keep ? fs::path(keep) : dir.path();
  const fs::path whole = out / "whole.pdf", modelled = out / "modelled.pdf", laidOut = out / "laid_out.pdf";
  printTo(whole, [&](QPdfWriter& w) { report::layoutReport(doc)->print(&w); });
  printTo(modelled, [&](QPdfWriter& w) { EXPECT_TRUE(report::printCut(source, make, w)); });
  printTo(laidOut, [&](QPdfWriter& w) { EXPECT_TRUE(report::printCut(source, make, w, false)); });

  const std::vector<Word> expected = pdfWords(whole);
  ASSERT_GT(expected.back().page, 2);
  expectSameWords(expected, pdfWords(modelled));
  // The pages as pictures: every pixel of the rows drawn from models as Qt draws them.
  for (const auto& [pdf, prefix] : {std::pair{modelled, "m"}, std::pair{laidOut, "q"}}) {
    const auto r = test::run("pdftoppm -r 200 -gray " + test::quote(pdf) + " " + test::quote(out / prefix));
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  int pages = 0;
  for (int page = 1;; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "-%d.pgm", page);
    const fs::path m = out / pathFromUtf8(std::string("m") + name), q = out / pathFromUtf8(std::string("q") + name);
    if (!fs::exists(m) && !fs::exists(q)) break;
    ASSERT_TRUE(fs::exists(m) && fs::exists(q)) << "page " << page;
    EXPECT_EQ(differingPixels(readGrey(m), readGrey(q)), 0) << "page " << page;
    ++pages;
  }
  EXPECT_EQ(pages, expected.back().page);
}

// The check finds the faults it looks for: a table far wider than its narrow page breaks its
// heading inside words, wraps the name and pushes numbers beyond the heading's edge.
TEST_F(ReportLayoutTest, CheckFindsBrokenWordsAndCellsOutsideThePage) {
  std::string html =
      "<html><body><table width=\"100%\" cellpadding=\"0\"><tr><td>АО</td><td align=\"right\">Дата "
      "05.06.2015</td></tr></table><table width=\"100%\" border=\"1\"><tr><th width=\"5%\">Число 3-ф "
      "групп</th><th width=\"5%\">верхняя граница</th><td width=\"5%\">Усть-Илимская-2</td>";
  for (int i = 0; i < 12; ++i)
    html += "<td style=\"white-space: nowrap\">12" + kNbsp + "345,67</td>";
  html += "</tr></table></body></html>";
  const fs::path pdf = dir / "narrow.pdf";
  report::writeReportFile({"rep_test", "Проба", html}, pdf);
  const std::string faults = listed(layoutFaults(html, pdf));
  EXPECT_NE(faults.find("broken over two lines"), std::string::npos) << faults;
  EXPECT_NE(faults.find("\"Усть-Илимская-2\" is not on one line"), std::string::npos) << faults;
  EXPECT_NE(faults.find("outside the page"), std::string::npos) << faults;
}

}  // namespace
}  // namespace velt
