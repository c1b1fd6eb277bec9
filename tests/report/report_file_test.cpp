// Report files read back with an independent reader (pdftotext of poppler).
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <string>

#include "platform/report/report.h"
#include "platform/report/report_file.h"
#include "fault_injection.h"
#include "test_support.h"

namespace velt::report {
namespace {

namespace fs = std::filesystem;

// The trailing dash sends the text to standard output, where the run helper collects it. The exit
// code is checked with EXPECT because ASSERT returns without a value and cannot stand in a
// function that returns a string.
std::string pdfText(const fs::path& pdf) {
  auto r = test::run("pdftotext -layout " + test::quote(pdf) + " -");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

// Gives -1 when pdfinfo prints no page count, so an unreadable file fails the caller's comparison
// instead of throwing out of stoi.
int pdfPages(const fs::path& pdf) {
  auto r = test::run("pdfinfo " + test::quote(pdf));
  auto at = r.out.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(r.out.substr(at + 6));
}

// The last line of text that is not blank, without its surrounding blanks.
std::string lastLine(const std::string& text) {
  // Each line that holds text overwrites the previous one, so blank lines at the end change
  // nothing. "Строка 200\n\n   3\n\f" gives "3": the form feed with which pdftotext ends a page
  // counts as a blank, otherwise it would be the last line itself.
  std::string last;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const auto first = line.find_first_not_of(" \f\r\t");
    if (first != std::string::npos) last = line.substr(first, line.find_last_not_of(" \f\r\t") - first + 1);
    // Without a final newline, end is the text's size, so start passes it and the loop stops.
    start = end + 1;
  }
  return last;
}

const ReportDocument kSmall{"rep_test", "Проба",
                            "<html><head><meta charset=\"utf-8\"><title>Проба</title></head>"
                            "<body><h3>Потери электроэнергии в БСК и СТК</h3>"
                            "<table border=\"1\"><tr><td>Итого</td><td>1\u00a0234,50</td></tr>"
                            "</table></body></html>"};

TEST(ReportFile, PdfHoldsTheTextOnA4Pages) {
  test::TempDir dir;
  writeReportFile(kSmall, dir / "r.pdf");
  const std::string text = pdfText(dir / "r.pdf");
  EXPECT_NE(text.find("Потери электроэнергии в БСК и СТК"), std::string::npos) << text;
  EXPECT_NE(text.find("Итого"), std::string::npos) << text;
  // Only the part after the no-break space is sought, so the check does not depend on how the
  // reader prints that space.
  EXPECT_NE(text.find("234,50"), std::string::npos) << text;
  EXPECT_EQ(pdfPages(dir / "r.pdf"), 1);
  auto info = test::run("pdfinfo " + test::quote(dir / "r.pdf"));
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Проба\n"), std::string::npos) << info.out;
  // The title stands nowhere in the body, so it must come from the document's properties. A
  // missing "Title:" gives npos, the largest value, and fails here too.
  EXPECT_LT(info.out.find("Title:"), info.out.find("Проба\n")) << info.out;
}

TEST(ReportFile, LongReportsBreakIntoNumberedPages) {
  test::TempDir dir;
  std::string html = "<html><body>";
  for (int i = 1; i <= 200; ++i) html += "<p>Строка " + std::to_string(i) + "</p>";
  html += "</body></html>";
  // The upper-case extension must choose the PDF format as well.
  writeReportFile({"rep_test", "Проба", html}, dir / "long.PDF");
  const int pages = pdfPages(dir / "long.PDF");
  // Stops the test here, since the page count, possibly -1, goes into the next command.
  ASSERT_GE(pages, 2);
  // The last page carries its own number at its foot.
  auto r = test::run("pdftotext -layout -f " + std::to_string(pages) + " -l " + std::to_string(pages) + " " +
                     test::quote(dir / "long.PDF") + " -");
  EXPECT_NE(r.out.find("Строка 200"), std::string::npos) << r.out;
  EXPECT_EQ(lastLine(r.out), std::to_string(pages)) << r.out;
}

TEST(ReportFile, HtmlIsWrittenAsItStandsInUtf8) {
  test::TempDir dir;
  writeReportFile(kSmall, dir / "r.html");
  EXPECT_EQ(test::readFile(dir / "r.html"), kSmall.html);
  writeReportFile(kSmall, dir / "r.htm");
  EXPECT_EQ(test::readFile(dir / "r.htm"), kSmall.html);
}

TEST(ReportFile, UnknownExtensionOrUnwritableFolderIsAnErrorNamingTheFile) {
  test::TempDir dir;
  // An unknown extension, no extension at all, and a missing folder for each of the two formats.
  for (const fs::path& file : {dir / "r.txt", dir / "r", dir / "missing" / "r.pdf", dir / "missing" / "r.html"}) {
    try {
      writeReportFile(kSmall, file);
      ADD_FAILURE() << "no error for " << file;
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST(ReportFile, AnExistingFileIsReplacedWhole) {
  test::TempDir dir;
  // The old file is far longer than the report, so writing over its start alone would leave a tail
  // of x.
  test::writeFile(dir / "r.html", std::string(100000, 'x'));
  writeReportFile(kSmall, dir / "r.html");
  EXPECT_EQ(test::readFile(dir / "r.html"), kSmall.html);
}

// A report that fails at any file call (a full disk) leaves the old report as it was and names
// the system's cause; nothing of the new one is left beside it.
TEST(ReportFile, AFailedWriteLeavesTheOldReportAndSaysWhy) {
  for (const char* name : {"r.pdf", "r.html"}) {
    const auto report = test::runWithEachCallFailing(
        [&](const fs::path& dir) { test::writeFile(dir / name, "старый отчет"); },
        test::throwing([&](const fs::path& dir) { writeReportFile(kSmall, dir / name); }),
        {.ops = store::io::kChangingOps});
    EXPECT_TRUE(report.problems.empty()) << name << "\n" << report;
    // The list of problems would also be empty if no call had failed, so a minimum of failed runs
    // is required.
    EXPECT_GT(report.failedRuns, 2u) << name;
  }
}

// The desktop makes its application font bold for the windows; the page must not inherit it.
TEST(ReportFile, PagesAreInRegularTypeWhateverTheApplicationFont) {
  test::TempDir dir;
  const QFont before = QGuiApplication::font();
  QFont bold = before;
  bold.setBold(true);
  QGuiApplication::setFont(bold);
  // No heading or bold tag here: a bold font in the PDF can then come only from the application
  // font.
  const ReportDocument plain{"plain", "Отчет", "<p>Потери 22,32</p>"};
  writeReportFile(plain, dir / "r.pdf");
  // The font is shared by the whole process, so it is put back before an assertion can end the
  // test.
  QGuiApplication::setFont(before);
  const auto fonts = test::run("pdffonts " + test::quote(dir / "r.pdf"));
  ASSERT_EQ(fonts.exitCode, 0) << fonts.out;
  EXPECT_EQ(fonts.out.find("Bold"), std::string::npos) << fonts.out;
}

}  // namespace
}  // namespace velt::report
