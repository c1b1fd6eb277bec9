#include "platform/report/report_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/data_dirs.h"
#include "platform/report/report.h"

namespace velt::report {

namespace {

std::string lowerExtension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
  throw ReportError("Отчет не записан в файл " + file.string() + ": " + reason);
}

// The HTML is written under a name of its own beside the file and renamed over it, so a failure
// never leaves half a report behind and an earlier report stays whole until the new one is.
void writeHtml(const std::string& html, const std::filesystem::path& file) {
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::string tmp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) fail(file, std::strerror(errno));
  // The file gets the mode an ordinary new file gets, or keeps the one it had.
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < html.size();) {
    const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(tmp.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tmp.c_str());
    fail(file, std::strerror(error));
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
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      std::error_code ec;
      m.refusal = std::filesystem::exists(file, ec)
                      ? "модуль верстки " + file.string() + " не загружается: " + (why ? why : "")
                      : "нет модуля верстки " + file.string();
      return m;
    }
    const auto version = reinterpret_cast<ModuleVersion>(::dlsym(handle, kPdfModuleVersion));
    const auto write = reinterpret_cast<ModuleWrite>(::dlsym(handle, kPdfModuleWrite));
    if (!version || !write || version() != kPdfModuleInterface) {
      m.refusal = "модуль верстки " + file.string() + " от другой версии программы";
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
  if (const char* error = m.write(&report, file.c_str())) throw ReportError(error);
}

}  // namespace

void setPdfFileWriter(PdfFileWriter writer) { g_linkedWriter.store(writer); }

std::filesystem::path pdfModulePath() {
  const std::filesystem::path folder = executableDir();
  if (folder.empty()) return {};
  return folder.parent_path() / "lib" / "velt-st" / kPdfModuleFile;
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
