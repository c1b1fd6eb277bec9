// Laying a rendered report out on paper (A4) with Qt's text layout: the preview, the printer and
// the PDF file all print the same layout. Needs a QGuiApplication; the console, which has none,
// takes one on the offscreen platform with ensureGuiApplication().
#pragma once

#include <filesystem>
#include <memory>

#include "app/ui.h"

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

// Writes the report to a file by its extension: ".pdf" laid out on A4 pages, ".html" or ".htm"
// the HTML as UTF-8. Any other extension, or a file that cannot be written, is a ReportError
// naming the file; the file is replaced whole or not at all.
void writeReportFile(const ReportDocument& report, const std::filesystem::path& file);

}  // namespace velt::report
