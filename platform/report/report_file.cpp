#include "platform/report/report_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <system_error>

#include "platform/data_dirs.h"
#include "platform/files.h"
#include "platform/report/report.h"
#include "store/file_io.h"
#include "store/utf8_path.h"

namespace velt::report {

namespace {

std::string lowerExtension(const std::filesystem::path& file) {
  std::string ext = utf8FromPath(file.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
  throw ReportError("Отчет не записан в файл " + utf8FromPath(file) + ": " + reason);
}

// The HTML is written under a name of its own beside the file and renamed over it, so a failure
// never leaves half a report behind and an earlier report stays whole until the new one is.
// The cause is told in the system's own words, as for a PDF.
void writeHtml(const std::string& html, const std::filesystem::path& file) {
  try {
    store::io::replaceWhole(file, html);
  } catch (const store::io::IoError& e) {
    fail(file, e.reason());
  }
}

std::atomic<PdfFileWriter> g_linkedWriter{nullptr};

// What the module gives: its interface version and its writer (kPdfModuleWrite).
using ModuleVersion = int (*)();
using ModuleWrite = const char* (*)(const ReportDocument*, const char*);

struct LoadedModule {
  ModuleWrite write = nullptr;
  std::string refusal;  // why there is none
};

// Loaded once and kept for the life of the program: Qt is not made to be unloaded.
const LoadedModule& pdfModule() {
  static const LoadedModule loaded = [] {
    LoadedModule m;
    const std::filesystem::path file = pdfModulePath();
    if (file.empty()) {
      m.refusal = "не удается найти папку программы, а в ней модуль верстки " + std::string(kPdfModuleFile);
      return m;
    }
    std::string why;
    void* handle = platform::openLibrary(file, why);
    if (!handle) {
      std::error_code ec;
      m.refusal = std::filesystem::exists(file, ec) ? "модуль верстки " + utf8FromPath(file) + " не загружается: " + why
                                                    : "нет модуля верстки " + utf8FromPath(file);
      return m;
    }
    const auto version = reinterpret_cast<ModuleVersion>(platform::librarySymbol(handle, kPdfModuleVersion));
    const auto write = reinterpret_cast<ModuleWrite>(platform::librarySymbol(handle, kPdfModuleWrite));
    if (!version || !write || version() != kPdfModuleInterface) {
      m.refusal = "модуль верстки " + utf8FromPath(file) + " от другой версии программы";
      return m;
    }
    m.write = write;
    return m;
  }();
  return loaded;
}

void writePdf(const ReportDocument& report, const std::filesystem::path& file) {
  if (const PdfFileWriter linked = g_linkedWriter.load()) {
    linked(report, file);
    return;
  }
  const LoadedModule& m = pdfModule();
  if (!m.write) fail(file, m.refusal);
  // The module catches everything inside it and hands back the message of the failure.
  if (const char* error = m.write(&report, utf8FromPath(file).c_str())) throw ReportError(error);
}

}  // namespace

void setPdfFileWriter(PdfFileWriter writer) { g_linkedWriter.store(writer); }

std::filesystem::path pdfModulePath() {
  const std::filesystem::path folder = executableDir();
  if (folder.empty()) return {};
#ifdef _WIN32
  return folder / pathFromUtf8(kPdfModuleFile);  // beside the program, where the Qt libraries it needs are
#else
  return folder.parent_path() / "lib" / "velt-st" / kPdfModuleFile;
#endif
}

void writeReportFile(const ReportDocument& report, const std::filesystem::path& file) {
  const std::string ext = lowerExtension(file);
  if (ext == ".pdf")
    writePdf(report, file);
  else if (ext == ".html" || ext == ".htm")
    writeHtml(report.html, file);
  else
    fail(file, "неизвестный вид файла (допустимы .pdf, .html, .htm)");
}

}  // namespace velt::report
