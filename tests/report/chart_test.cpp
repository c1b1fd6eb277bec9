// The chart model: the scale of the figures, empty charts, bars taken from a report's values,
// charts placed by a definition; and a chart drawn into a PDF, read back with poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "platform/report/chart.h"
#include "platform/report/report.h"
#include "platform/report/report_file.h"
#include "test_support.h"

namespace velt::report {
namespace {

namespace fs = std::filesystem;

// The first two numbers are what chartAxis is given; the rest is the axis expected from it.
struct AxisCase {
  double min, max;
  double lo, hi, step;
  int decimals;
};

// The step is chosen so that the axis has between 4 and 10 of them. For 123.45 a step of 10 would
// need 13, so it becomes 20 and the top 140. The decimals are those the step needs in order to be
// printed: 0.25 takes two, 0.001 three.
TEST(ChartAxis, CoversTheFiguresInRoundSteps) {
  const AxisCase cases[] = {
      {0, 0, 0, 1, 0.25, 2},             // nothing to show: a plain axis
      {0, 123.45, 0, 140, 20, 0},
      {0, 100, 0, 100, 10, 0},           // a figure on a step is the top
      {0, 7, 0, 7, 1, 0},
      {0, 2.4, 0, 2.5, 0.25, 2},
      {0, 0.01, 0, 0.01, 0.001, 3},
      {0, 1234567.89, 0, 1400000, 200000, 0},
      {-5, 30, -5, 30, 5, 0},            // a lower bound below zero
      {12, 50, 0, 50, 5, 0},             // zero is always on the axis
      {-3, -1, -3, 0, 0.5, 1},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    const ChartAxis a = chartAxis(c.min, c.max);
    EXPECT_DOUBLE_EQ(a.lo, c.lo);
    EXPECT_DOUBLE_EQ(a.hi, c.hi);
    EXPECT_DOUBLE_EQ(a.step, c.step);
    EXPECT_EQ(a.decimals, c.decimals);
    const auto t = a.ticks();
    ASSERT_GE(t.size(), 5u);  // at least 4 steps
    EXPECT_LE(t.size(), 11u);
    EXPECT_DOUBLE_EQ(t.front(), a.lo);
    EXPECT_DOUBLE_EQ(t.back(), a.hi);
    // Looks for an exact 0, so a tick that misses it by a rounding error, for example on the way
    // up from −3 in steps of 0.5, would fail.
    EXPECT_NE(std::find(t.begin(), t.end(), 0.0), t.end()) << "0 is a tick";
  }
}

TEST(ChartAxis, ScaleOfAChartTakesTheBoundsToo) {
  Chart c;
  // The values alone reach 40; the axis has to go to 50 because the second bar's upper bound is
  // 47.
  c.bars = {{"a", 10, 9, 11}, {"b", 40, 35, 47}};
  const ChartAxis a = chartAxis(c);
  EXPECT_DOUBLE_EQ(a.hi, 50) << "the upper bound 47 is inside";
  c.bars = {{"a", 0, 0, 0}, {"b", 0, 0, 0}};
  EXPECT_TRUE(chartEmpty(c));
  // A chart of zeros still needs an axis of some height, so it gets the plain one from 0 to 1.
  EXPECT_DOUBLE_EQ(chartAxis(c).hi, 1);
  c.bars[1].high = 0.01;
  EXPECT_FALSE(chartEmpty(c)) << "a bound alone is something to show";
  EXPECT_TRUE(chartEmpty(Chart{})) << "no bars";
}

// The figures are looked up by name and rounded in decimal. In binary 2.675 and 3.005 lie slightly
// below the written numbers, so plain rounding would give 2.67 and 3.00 where the table prints
// 2.68 and 3.01.
TEST(ChartBar, TakesTheReportsFiguresRoundedAsPrinted) {
  const Values v{{"mn", Number{2.675, 2}}, {"sr", Number{3.005, 2}}, {"mx", Number{3.3349, 2}},
                 {"text", std::string("x")}};
  const ChartBar b = chartBar(v, "0,4", "mn", "sr", "mx");
  EXPECT_EQ(b.label, "0,4");
  // The bar tells exactly what the table prints.
  EXPECT_EQ(formatNumber(b.low, 2), formatNumber(Number{2.675, 2}));
  EXPECT_DOUBLE_EQ(b.low, 2.68);
  EXPECT_DOUBLE_EQ(b.value, 3.01);
  EXPECT_DOUBLE_EQ(b.high, 3.33);
  // A name that is missing and a name that holds text are both errors; neither may turn into a bar
  // of height 0.
  EXPECT_THROW(chartBar(v, "x", "mn", "nosuch", "mx"), ReportError);
  EXPECT_THROW(chartBar(v, "x", "mn", "text", "mx"), ReportError);
}

TEST(ChartPlacement, TheDefinitionPlacesChartsTheDataMustHold) {
  // Images with a source beginning "chart:" are taken, in the order they stand; an ordinary
  // picture such as logo.png is passed over.
  EXPECT_EQ(chartsPlaced("<p><img src=\"chart:levels\"></p><img src=\"logo.png\"><img src=\"chart:blocks\">"),
            (std::vector<std::string>{"levels", "blocks"}));
  test::TempDir dir;
  // The stream is a temporary, so the file is closed at the end of this statement and complete
  // before render reads it.
  std::ofstream(dir / "rep_chart.mustache") << "<html><head><title>Проба</title></head><body><p>{{x}}</p>"
                                               "<img src=\"chart:levels\"></body></html>";
  ReportData data;
  data.set("x", std::string("текст"));
  // A placed chart without data must stop the report, not leave a gap in it.
  EXPECT_THROW(render("rep_chart", data, dir.path()), ReportError) << "a chart the data does not hold";
  Chart c;
  c.title = "По уровням";
  c.bars = {{"35", 1, 0.5, 1.5}};
  data.charts["levels"] = c;
  data.charts["unused"] = c;
  const ReportDocument doc = render("rep_chart", data, dir.path());
  ASSERT_EQ(doc.charts.size(), 1u) << "only the charts placed travel with the document";
  EXPECT_EQ(doc.charts.at("levels").title, "По уровням");
}

// Needs poppler's pdftotext on the machine that runs the tests; the dash sends the text to
// standard output.
std::string pdfText(const fs::path& pdf) { return test::run("pdftotext -layout " + test::quote(pdf) + " -").out; }

// Builds the finished document by hand, so the PDF tests do without a definition file and render.
// The key "c" has to agree with the source chart:c in the page.
ReportDocument chartReport(const Chart& chart) {
  ReportDocument doc{"rep_chart", "Проба",
                     "<html><head><meta charset=\"utf-8\"><title>Проба</title></head><body><p>Таблица</p>"
                     "<p align=\"center\"><img src=\"chart:c\"></p></body></html>"};
  doc.charts["c"] = chart;
  return doc;
}

TEST(ChartPdf, DrawnAsTextAndLinesWithItsFiguresAndTitles) {
  Chart c;
  c.title = "Потери по уровням напряжения";
  c.valueTitle = "Потери, тыс. кВт·ч";
  c.categoryTitle = "Уровень напряжения, кВ";
  // The last bar is all zeros on purpose: its category must still be printed, and it must not
  // bring up the note for an empty chart while the others have figures.
  c.bars = {{"6-20", 1234.56, 1100.1, 1300.25}, {"110", 80, 70, 90}, {"500-750", 0, 0, 0}};
  for (ChartKind kind : {ChartKind::Columns, ChartKind::Rows}) {
    SCOPED_TRACE(kind == ChartKind::Columns ? "columns" : "rows");
    c.kind = kind;
    // Made anew for each kind, so the second round cannot read the first round's file.
    test::TempDir dir;
    writeReportFile(chartReport(c), dir / "c.pdf");
    const std::string text = pdfText(dir / "c.pdf");
    for (const char* s : {"Таблица", "Потери по уровням напряжения", "Потери, тыс. кВт·ч", "6-20", "500-750",
                          "1 234,56", "80,00"})
      EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // The category title is asked for in the column chart alone.
    if (kind == ChartKind::Columns) {
      EXPECT_NE(text.find("Уровень напряжения, кВ"), std::string::npos) << text;
    }
    EXPECT_EQ(text.find(std::string(kChartEmptyNote)), std::string::npos);
    // Vector graphics: no picture is embedded.
    const auto images = test::run("pdfimages -list " + test::quote(dir / "c.pdf"));
    // pdfimages prints two heading lines even when it finds nothing, so two lines mean no
    // pictures.
    EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out;
  }
}

TEST(ChartPdf, AllZeroGivesAnAxisAndTheNote) {
  Chart c;
  c.valueTitle = "Потери, тыс. кВт·ч";
  c.bars = {{"январь", 0, 0, 0}, {"февраль", 0, 0, 0}};
  test::TempDir dir;
  writeReportFile(chartReport(c), dir / "z.pdf");
  const std::string text = pdfText(dir / "z.pdf");
  EXPECT_NE(text.find(std::string(kChartEmptyNote)), std::string::npos) << text;
  EXPECT_NE(text.find("январь"), std::string::npos) << text;
  // The step of the plain axis, printed with a decimal comma, shows that an axis was drawn
  // although there are no bars to see.
  EXPECT_NE(text.find("0,25"), std::string::npos) << "the plain axis 0..1\n" << text;
  // Without any bars there is no category to lay out either; the file must still be written, with
  // the note in it.
  c.bars.clear();  // not even a category
  writeReportFile(chartReport(c), dir / "e.pdf");
  EXPECT_NE(pdfText(dir / "e.pdf").find(std::string(kChartEmptyNote)), std::string::npos);
}

}  // namespace
}  // namespace velt::report
