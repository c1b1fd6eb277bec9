// Finding the tables of a report's HTML that can be cut into pages, and writing them cut.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "gui/report_pages.h"
#include "gui/row_stamps.h"

namespace velt::report {
namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

TEST(ReportPages, TablesAreFoundWithTheirHeadingAndTheirRowsKeptTogetherBySpans) {
  struct Case {
    const char* html;
    std::vector<bool> splittable;   // for every top-level table
    std::vector<int> pieces;        // the pieces of each splittable one
  };
  const std::vector<Case> cases = {
      // the heading table (no <thead>) before the rows table
      {"<table><tr><td>АО</td></tr></table><p>x</p><table border=\"1\"><thead><tr><th>N</th></tr></thead>"
       "<tbody><tr><td>1</td></tr>\n<tr><td>2</td></tr><tr><td>3</td></tr></tbody></table><p>end</p>",
       {false, true}, {3}},
      // a cell that reaches down over the next row keeps the two rows together; THEAD in capitals
      {"<TABLE><THEAD><TR><TH>a</TH></TR></THEAD><TR><TD rowspan=\"2\">1</TD><TD>x</TD></TR>"
       "<TR><TD>y</TD></TR><TR><TD colspan=2>3</TD></TR></TABLE>",
       {true}, {2}},
      // a table inside a cell: the outer table is left whole, the inner one is no top-level table
      {"<table><thead><tr><th>a</th></tr></thead><tr><td><table><tr><td>in</td></tr></table></td></tr>"
       "<tr><td>2</td></tr></table>",
       {false}, {}},
      // something else than rows in the body
      {"<table><thead><tr><th>a</th></tr></thead><caption>c</caption><tr><td>1</td></tr></table>", {false}, {}},
      // a table never closed is not taken at all
      {"<table><thead><tr><th>a</th></tr></thead><tr><td>1</td></tr>", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const std::vector<HtmlTable> tables = htmlTables(q(c.html));
    std::vector<bool> splittable;
    std::vector<int> pieces;
    for (const HtmlTable& t : tables) {
      splittable.push_back(t.splittable);
      if (t.splittable) pieces.push_back(static_cast<int>(t.pieces.size()));
    }
    EXPECT_EQ(splittable, c.splittable);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(ReportPages, CutTablesRepeatTheOpeningTagAndTheHeadingOnEveryPageTheOtherRowsTablesOfTheirOwn) {
  const QString html = q("<p>a</p><table class=\"rows\" border=\"1\"><thead><tr><th>N</th></tr></thead><tbody>"
                         "<tr><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></tbody></table><p>b</p>");
  const std::vector<HtmlTable> tables = htmlTables(html);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(pagedHtml(html, tables, {{{0, 2}, {2, 3}}}),
            q("<p>a</p>"
              "<table class=\"rows\" border=\"1\"><thead><tr><th>N</th></tr></thead><tbody>"
              "<tr><td>1</td></tr></tbody></table>"
              "<table class=\"rows\" border=\"1\"><tbody><tr><td>2</td></tr></tbody></table>"
              "<table class=\"rows\" border=\"1\"><thead><tr><th>N</th></tr></thead><tbody>"
              "<tr><td>3</td></tr></tbody></table>"
              "<p>b</p>"));
  // A table with no pages given stays as it was written.
  EXPECT_EQ(pagedHtml(html, tables, {{}}), html);
}

// A body row is drawn from another row only when its markup tells what the page shows: one row,
// every text inside a cell and read as written.
TEST(ReportPages, RowsOfTheSameMarkupDifferInTheirTextsOnly) {
  struct Case {
    const char* piece;
    bool drawnFromAModel;
    std::vector<const char*> cells;
  };
  const std::vector<Case> cases = {
      {"<tr>\n<td align=\"right\" class=\"n\">12\u00a0345,67</td>\n<td><b>ПС Северная-1</b></td><td></td>\n</tr>",
       true, {"12\u00a0345,67", "ПС Северная-1", ""}},
      {"<tr><td>a&amp;b &lt;c&gt; &quot;d&quot; &#39;e&#39; &#x41;&nbsp;</td><TH>x</TH></tr>",
       true, {"a&b <c> \"d\" 'e' A\u00a0", "x"}},
      {"<tr><td> </td><td>1</td></tr>", true, {"", "1"}},
      // what the page shows otherwise than written, or cannot be told from the markup
      {"<tr><td rowspan=\"2\">1</td></tr><tr><td>2</td></tr>", false, {}},
      {"<tr>x<td>1</td></tr>", false, {}},
      {"<tr><td><b>1</b> 2</td></tr>", false, {}},
      {"<tr><td>&copy;</td></tr>", false, {}},
      {"<tr><td>a  b</td></tr>", false, {}},
      {"<tr><td>a\nb</td></tr>", false, {}},
      {"<tr><td> a</td></tr>", false, {}},
      {"<tr><td><!-- c --></td></tr>", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const PieceText t = pieceText(q(c.piece));
    EXPECT_EQ(!t.skeleton.isEmpty(), c.drawnFromAModel);
    if (!c.drawnFromAModel) continue;
    std::vector<QString> cells;
    for (const char* cell : c.cells) cells.push_back(q(cell));
    EXPECT_EQ(t.cells, cells);
  }
  // Rows of one line of a template have one skeleton, rows of another line another.
  const auto skeleton = [](const char* piece) { return pieceText(q(piece)).skeleton; };
  EXPECT_EQ(skeleton("<tr><td class=\"n\">1</td><td>a</td></tr>"), skeleton("<tr><td class=\"n\">25</td><td>b c</td></tr>"));
  EXPECT_NE(skeleton("<tr><td class=\"n\">1</td><td>a</td></tr>"), skeleton("<tr><td class=\"n\"><b>1</b></td><td>a</td></tr>"));
  EXPECT_NE(skeleton("<tr><td class=\"n\">1</td><td>a</td></tr>"), skeleton("<tr><td class=\"n\">1</td><td></td></tr>"));
}

}  // namespace
}  // namespace velt::report
