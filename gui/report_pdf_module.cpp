// The entry of the velt_report_pdf module: the Qt layout of report_file_qt.cpp behind two plain
// functions that the console finds with dlsym (names and interface in report_file.h). Nothing
// is thrown across the boundary: a failure comes back as its message.
#include <exception>
#include <string>

#include "store/utf8_path.h"
#include "platform/report/report_file.h"

namespace {

std::string g_error;  // the message of the last failure, kept until the next call

}  // namespace

extern "C" __attribute__((visibility("default"))) int velt_report_pdf_version() {
  return velt::report::kPdfModuleInterface;
}

extern "C" __attribute__((visibility("default"))) const char* velt_report_pdf_write(
    const velt::ReportDocument* report, const char* file) {
  try {
    velt::report::writePdfFile(*report, velt::pathFromUtf8(file));
    return nullptr;
  } catch (const std::exception& e) {
    g_error = e.what();
  } catch (...) {
    g_error = std::string("Отчет не записан в файл ") + file + ": неизвестная ошибка верстки";
  }
  return g_error.c_str();
}
