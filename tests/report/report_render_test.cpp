// Rendering report definitions: numbers in their printed form, and the definitions or data at
// fault named in the error instead of an empty or partial document.
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "framework/report_data.h"
#include "test_support.h"

namespace velt::report {
namespace {

namespace fs = std::filesystem;

// The characters expected in printed numbers: a no-break space between digit groups and the true
// minus sign U+2212, not the ASCII hyphen. Both are easily mistaken for their plain forms in a
// failure message.
const std::string kNbsp = "\u00a0";
const std::string kMinus = "\u2212";

struct FormatCase {
  double value;
  int decimals;
  bool grouped;
  std::string expected;
};

TEST(ReportNumberForm, RussianFormRoundedHalfAwayFromZero) {
  const FormatCase cases[] = {
      {0, 2, true, "0,00"},
      {-0.001, 2, true, "0,00"},  // rounds to zero: no minus
      {-0.0, 0, true, "0"},
      {22.32, 2, true, "22,32"},
      {1234.5, 2, true, "1" + kNbsp + "234,50"},
      {999.5, 2, true, "999,50"},
      {999.995, 2, true, "1" + kNbsp + "000,00"},  // the carry reaches a new group
      {2.675, 2, true, "2,68"},   // just below the half in binary, rounded as read
      {1.005, 2, true, "1,01"},
      {-2.5, 0, true, kMinus + "3"},
      {0.5, 0, true, "1"},
      {-1234567.891, 2, true, kMinus + "1" + kNbsp + "234" + kNbsp + "567,89"},
      {-15.004, 2, true, kMinus + "15,00"},
      {123456, 0, true, "123" + kNbsp + "456"},
      {12345.6789, 4, true, "12" + kNbsp + "345,6789"},
      {12345.6789, 3, true, "12" + kNbsp + "345,679"},
      {2015, 0, false, "2015"},
      {1234567.5, 1, false, "1234567,5"},
      {100, 0, true, "100"},
      {1000, 0, true, "1" + kNbsp + "000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatNumber(c.value, c.decimals, c.grouped), c.expected)
        << c.value << " with " << c.decimals << " decimals";
  }
  // The overload for Number takes the decimals and the grouping from the value itself: 40.5484
  // with 2 decimals gives 40,55.
  EXPECT_EQ(formatNumber(Number{40.5484, 2, true}), "40,55");
}

// The block totals print with the block's decimals and digit groups; a count the block names
// with 0 decimals prints as the archive reports print it, without groups.
TEST(ReportNumberForm, BlockTotalsAndCounts) {
  RunState st;
  st.sdw = 12345.678;
  st.block_values["snr"] = 12345;
  st.block_values["share"] = 1234.5;
  // The 2 is the number of decimals for the block, and the map overrides it by name. So sdw and
  // share get two decimals and digit groups, while snr, listed with 0, prints 12345 with no group
  // separator.
  const Values v = velt::blockTotalValues(st, 2, {{"snr", 0}});
  // A missing name makes at() throw, and a value that is not a Number makes std::get throw, so
  // either one fails the test.
  auto text = [&](const char* name) { return formatNumber(std::get<Number>(v.at(name))); };
  EXPECT_EQ(text("sdw"), "12\u00a0345,68");
  EXPECT_EQ(text("snr"), "12345");
  EXPECT_EQ(text("share"), "1\u00a0234,50");
}

// Two kinds of error are kept apart: a value with no printed form is a ReportError, which callers
// can report as a fault of the data, while a number of decimals out of range is a mistake of the
// calling code and gives std::invalid_argument.
TEST(ReportNumberForm, RefusesWhatCannotBePrinted) {
  EXPECT_THROW(formatNumber(std::nan(""), 2), ReportError);
  EXPECT_THROW(formatNumber(std::numeric_limits<double>::infinity(), 2), ReportError);
  EXPECT_THROW(formatNumber(1.0, -1), std::invalid_argument);
  EXPECT_THROW(formatNumber(1.0, 16), std::invalid_argument);
}

// A folder of definitions written by the test.
class RenderTest : public ::testing::Test {
 protected:
  // Defining a name again replaces its text. Several tests below do so between renderings and rely
  // on the new text being read each time.
  void define(const std::string& name, const std::string& text) {
    test::writeFile(dir / (name + ".mustache"), text);
  }
  // The ReportError message of rendering `name`; fails the test when rendering succeeds.
  std::string errorOf(const std::string& name, const ReportData& d) {
    // Only ReportError is caught. An exception of another type leaves the helper and fails the
    // test, so the kind of error is checked along with its message.
    try {
      render(name, d, dir.path());
    } catch (const ReportError& e) {
      return e.what();
    }
    // This failure does not stop the test. The empty string returned then also fails the caller's
    // searches for a part of the message.
    ADD_FAILURE() << "no ReportError for " << name;
    return {};
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  test::TempDir dir;
  ReportData data;
};

TEST_F(RenderTest, ValuesListsPartialsAndTitle) {
  define("_head", "<p>{{ao_energo}}</p>\n");
  define("rep_x", "<html><head><title>Потери  &amp; проба</title></head><body>{{>_head}}"
                  "{{#rows}}<td>{{npp}}</td><td>{{names}}</td><td>{{dw}}</td>{{/rows}}"
                  "{{^empty}}нет строк{{/empty}}{{#flag}}флаг{{/flag}}<b>{{sdw}}</b></body></html>");
  // The value holds all five characters that need escaping in HTML, and the expected document
  // shows each as an entity.
  data.set("ao_energo", "АО \"Энерго\" <Юг> & Co'").set("sdw", Number{1234.5, 2}).set("flag", true);
  data.lists["rows"] = {{{"npp", Number{1, 0, false}}, {"names", "ПС-1"}, {"dw", Number{22.324, 2}}},
                        {{"npp", Number{2, 0, false}}, {"names", "ПС-2"}, {"dw", Number{-0.5, 2}}}};
  // An empty list still has to be entered in the data: the inverted section prints its text for a
  // list that is present and empty, while a name that is absent is an error.
  data.lists["empty"] = {};

  const ReportDocument doc = render("rep_x", data, dir.path());
  EXPECT_EQ(doc.name, "rep_x");
  // The title is read as a browser would show it, with the entity decoded and the two spaces made
  // one, while the HTML itself keeps both as written.
  EXPECT_EQ(doc.title, "Потери & проба");
  EXPECT_EQ(doc.html,
            "<html><head><title>Потери  &amp; проба</title></head><body>"
            "<p>АО &quot;Энерго&quot; &lt;Юг&gt; &amp; Co&#39;</p>\n"
            "<td>1</td><td>ПС-1</td><td>22,32</td><td>2</td><td>ПС-2</td><td>" + kMinus + "0,50</td>"
            "нет строкфлаг<b>1" + kNbsp + "234,50</b></body></html>");
}

TEST_F(RenderTest, MissingOrUnreadableDefinitionNamesTheReportAndTheFile) {
  std::string e = errorOf("rep_none", data);
  EXPECT_TRUE(has(e, "rep_none")) << e;
  EXPECT_TRUE(has(e, (dir / "rep_none.mustache").string())) << e;
  EXPECT_TRUE(has(e, "не найден")) << e;

  // A directory bearing the definition's file name exists but cannot be read as a text, which
  // separates this case from a file that is not there.
  fs::create_directory(dir / "rep_dir.mustache");
  e = errorOf("rep_dir", data);
  EXPECT_TRUE(has(e, (dir / "rep_dir.mustache").string())) << e;

  // A name that is not a plain name never reaches the file system.
  for (const char* bad : {"../rep_bc", "", "rep bc", "rep/bc"}) {
    try {
      render(bad, data, dir.path());
      ADD_FAILURE() << "no error for \"" << bad << "\"";
    } catch (const ReportError& err) {
      EXPECT_TRUE(has(err.what(), bad)) << err.what();
    }
  }
}

TEST_F(RenderTest, BrokenDefinitionNamesTheFileAndTheReason) {
  // Both names used by the broken definitions are present in the data, so the errors can come only
  // from the syntax and not from an unknown name.
  data.set("sdw", Number{1, 2});
  data.lists["rows"] = {};
  const std::pair<const char*, const char*> broken[] = {
      {"rep_open", "<p>{{#rows}}<td>x</td></p>"},           // section never closed
      {"rep_tag", "<p>{{sdw</p>"},                         // tag never closed
      {"rep_cross", "{{#rows}}{{#sdw}}{{/rows}}{{/sdw}}"},  // sections closed out of order
  };
  for (const auto& [name, text] : broken) {
    define(name, text);
    const std::string e = errorOf(name, data);
    EXPECT_TRUE(has(e, name)) << e;
    // The name is a plain C string, so it is made a std::string before the suffix can be appended.
    EXPECT_TRUE(has(e, (dir / (std::string(name) + ".mustache")).string())) << e;
    EXPECT_TRUE(has(e, "ошибка в описании")) << e;
  }
}

TEST_F(RenderTest, NameTheDataDoesNotHoldIsAnErrorNamingIt) {
  data.set("sdw", Number{1, 2}).set("nob", "ПЭС №1");
  // The list needs a row: the misspelt field stands inside the section, whose content is rendered
  // once per row.
  data.lists["pbc"] = {{{"dw", Number{1, 2}}}};
  const std::pair<const char*, const char*> cases[] = {
      {"sdvv", "<b>{{sdvv}}</b>"},                         // a misspelt value
      {"dww", "{{#pbc}}<td>{{dww}}</td>{{/pbc}}"},         // a misspelt field of the rows
      {"pbk", "{{#pbk}}<td>{{dw}}</td>{{/pbk}}"},          // a misspelt list
      {"pbk", "{{^pbk}}нет строк{{/pbk}}"},                // also where its absence would print
      {"nob2", "{{{nob2}}}"},
      {"nob.x", "{{nob.x}}"},
  };
  for (const auto& [missing, text] : cases) {
    define("rep_m", text);
    const std::string e = errorOf("rep_m", data);
    // Looking for the name together with the word before it ties the match to the message about a
    // missing value, not to a chance occurrence elsewhere in the text.
    EXPECT_TRUE(has(e, std::string("значения ") + missing)) << text << ": " << e;
    EXPECT_TRUE(has(e, "rep_m")) << e;
  }
  // Known names print, also those of the program-wide values inside a row.
  define("rep_ok", "{{#pbc}}{{dw}}/{{sdw}}/{{nob}}{{/pbc}}");
  // Inside a row, dw comes from the row itself, while sdw and nob are not among its fields and are
  // looked up in the values outside it.
  EXPECT_EQ(render("rep_ok", data, dir.path()).html, "1,00/1,00/ПЭС №1");
}

// One report is rendered again and again while its partials change: absent, broken, circular,
// using an unknown name, and at last correct. Each stage replaces the file at fault in the stage
// before, so the order of the steps matters.
TEST_F(RenderTest, PartialsMissingBrokenOrIncludingThemselvesAreErrors) {
  define("rep_p", "<p>{{> _part }}</p>");
  std::string e = errorOf("rep_p", data);
  EXPECT_TRUE(has(e, (dir / "_part.mustache").string())) << e;
  EXPECT_TRUE(has(e, "rep_p")) << e;

  define("_part", "{{#x}}");
  e = errorOf("rep_p", data);
  // The error has to name the partial's own file, since the definition that includes it is well
  // formed.
  EXPECT_TRUE(has(e, (dir / "_part.mustache").string())) << e;
  EXPECT_TRUE(has(e, "ошибка в описании")) << e;

  define("_part", "<i>{{>_inner}}</i>");
  // The circle runs through two files, _part to _inner and back, so a check for a partial naming
  // itself directly would not find it. Unless stopped, the inclusion would never end.
  define("_inner", "{{>_part}}");
  e = errorOf("rep_p", data);
  EXPECT_TRUE(has(e, "_part")) << e;
  EXPECT_TRUE(has(e, "само себя")) << e;

  define("_inner", "{{unknown}}");
  e = errorOf("rep_p", data);
  EXPECT_TRUE(has(e, "значения unknown")) << e;

  define("_inner", "ok");
  EXPECT_EQ(render("rep_p", data, dir.path()).html, "<p><i>ok</i></p>");
}

TEST_F(RenderTest, ValueAndListOfOneNameAreRefused) {
  define("rep_x", "{{#pbc}}{{/pbc}}");
  // The same name is given as a value and as a list, so the section in the definition could mean
  // either one, and rendering refuses instead of choosing.
  data.set("pbc", "text");
  data.lists["pbc"] = {};
  EXPECT_TRUE(has(errorOf("rep_x", data), "pbc"));
}

TEST_F(RenderTest, NumberThatCannotBePrintedNamesTheValue) {
  define("rep_x", "{{sdw}}");
  // Setting the value succeeds, as the error is expected only from rendering, where the number is
  // formatted. The message must name sdw, because a report holds many numbers and the fault alone
  // would not tell which one to look for.
  data.set("sdw", Number{std::nan(""), 2});
  EXPECT_TRUE(has(errorOf("rep_x", data), "sdw"));
}

TEST_F(RenderTest, TitleFallsBackToTheReportName) {
  define("rep_x", "<p>без заголовка</p>");
  // With no title element in the definition, the document still gets a title that is not empty.
  EXPECT_EQ(render("rep_x", data, dir.path()).title, "rep_x");
}

}  // namespace
}  // namespace velt::report
