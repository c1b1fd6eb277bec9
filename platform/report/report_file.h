// Report files, and laying a rendered report out on paper (A4) with Qt's text layout: the
// preview, the printer and the PDF file all print the same layout.
//
// writeReportFile() needs no Qt itself: HTML is written as it stands, and a PDF is laid out by
// the layout the program links in (the desktop program and the tests name it with
// setPdfFileWriter(&writePdfFile)) or else by the module velt_report_pdf, which the console
// loads the first time it writes a PDF, so that a console run without a PDF never loads Qt GUI.
// The module is looked for in one place, relative to the running program:
//     <folder of the program>/../lib/velt-st/velt_report_pdf.so
// (build/bin/velt-cli finds build/lib/velt-st/velt_report_pdf.so; an installed /usr/bin/velt-cli
// finds /usr/lib/velt-st/velt_report_pdf.so).
//
// The layout functions below (ensureGuiApplication() to writePdfFile()) are Qt's and live in
// report_file_qt.cpp: in velt_gui for the programs that link Qt, and in the module.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/ui.h"

class QGuiApplication;
class QPagedPaintDevice;
class QTextDocument;

namespace velt::report {

// Holds a QGuiApplication made on the offscreen platform while it lives, when the program had
// none; holds nothing when one exists already.
class GuiApplicationScope;
[[nodiscard]] GuiApplicationScope ensureGuiApplication();

class GuiApplicationScope {
 public:
  GuiApplicationScope();
  ~GuiApplicationScope();
  GuiApplicationScope(GuiApplicationScope&&) noexcept;
  GuiApplicationScope& operator=(GuiApplicationScope&&) noexcept;
  GuiApplicationScope(const GuiApplicationScope&) = delete;
  GuiApplicationScope& operator=(const GuiApplicationScope&) = delete;

  bool created() const { return app_ != nullptr; }

 private:
  friend GuiApplicationScope ensureGuiApplication();
  std::unique_ptr<QGuiApplication> app_;
};

// Makes sure a QGuiApplication exists for as long as the returned scope lives. Throws
// ReportError when the program runs a plain QCoreApplication, which cannot lay out text.
[[nodiscard]] GuiApplicationScope ensureGuiApplication();

// The report's HTML as a text document with the report's font; laid out when printed.
std::unique_ptr<QTextDocument> layoutReport(const ReportDocument& report);

// A4 portrait with the margins of the report pages.
void setupPage(QPagedPaintDevice& device);

// Prints the document onto a printer or PDF writer: broken into pages of the device, with the
// page number at the foot of each page.
void printReport(const QTextDocument& document, QPagedPaintDevice& device);

// Lays the report out on A4 pages into a PDF file; a file that cannot be written is a
// ReportError naming the file, and the file is replaced whole or not at all.
void writePdfFile(const ReportDocument& report, const std::filesystem::path& file);

// ---- without Qt

// Writes the report to a file by its extension: ".pdf" laid out on A4 pages, ".html" or ".htm"
// the HTML as UTF-8. Any other extension, or a file that cannot be written, is a ReportError
// naming the file; the file is replaced whole or not at all. A PDF that cannot be laid out
// because the layout module is missing or broken is a ReportError saying where it was looked for.
void writeReportFile(const ReportDocument& report, const std::filesystem::path& file);

// The PDF layout linked into the program; without one (nullptr) the module is loaded.
using PdfFileWriter = void (*)(const ReportDocument&, const std::filesystem::path&);
void setPdfFileWriter(PdfFileWriter writer);

// Where the layout module is looked for (empty when the program's own folder is unknown).
std::filesystem::path pdfModulePath();

// The module's file and what it exports: the version of this interface, and the writer, which
// takes a ReportDocument and a file name and returns nullptr when the file is written, else the
// message of the failure (kept by the module until its next call).
#ifdef _WIN32
inline constexpr std::string_view kPdfModuleFile = "velt_report_pdf.dll";  // beside velt-cli.exe
#else
inline constexpr std::string_view kPdfModuleFile = "velt_report_pdf.so";
#endif
inline constexpr const char* kPdfModuleVersion = "velt_report_pdf_version";
inline constexpr const char* kPdfModuleWrite = "velt_report_pdf_write";
inline constexpr int kPdfModuleInterface = 1;

}  // namespace velt::report
