// Finding the tables of a report's HTML that can be cut into pages, and writing them cut.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "platform/report/report_pages.h"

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

}  // namespace
}  // namespace velt::report
