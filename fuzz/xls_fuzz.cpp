// Any bytes given as a workbook or worksheet file must give a clean XlsError or a readable
// workbook, never a crash. Each input is tried three ways: as a whole file, as the workbook
// stream inside a valid container (so that mutations reach the record parser rather than
// stopping at the container), and as an Excel 5.0 stream for the worksheet reader. A workbook
// that opens is read, changed and saved again.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/xls/ole.h"
#include "platform/xls/workbook.h"
#include "platform/xls/worksheet.h"

namespace fs = std::filesystem;
using namespace velt::xls;

namespace {

void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string wrapped(const std::string& stream, const char* name) {
  detail::OleFile f;
  f.entries.push_back(detail::OleEntry{name, false, stream, {}});
  return detail::buildCompound(f);
}

void exercise(const fs::path& file, const fs::path& saved) {
  try {
    Workbook book = Workbook::open(file);
    (void)book.activeSheet();
    for (int i = 1; i <= book.sheetCount() && i <= 8; ++i) {
      Sheet s = book.sheet(i);
      try {
        const int rows = std::min(s.lastRow(), 64), cols = std::min(s.lastColumn(), 16);
        for (int r = 1; r <= rows; ++r)
          for (int c = 1; c <= cols; ++c) {
            (void)s.value(r, c);
            (void)s.format(r, c);
          }
        s.setText(2, 2, "проверка");
        s.setNumber(3, 3, 1.5);
        s.setFrame(Range{1, 1, 3, 3}, Line::Thin);
        s.setRowBold(4, true);
        s.clear(Range{1, 1, 1, 2});
      } catch (const XlsError&) {
      }
    }
    book.saveAs(saved);
    Workbook again = Workbook::open(saved);
    (void)again.sheetCount();
  } catch (const XlsError&) {
  }
  try {
    (void)readWorksheet(file);
  } catch (const XlsError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = [] {
    fs::path p = fs::temp_directory_path() / ("velt-fuzz-xls-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = dir / "fuzz.xls";
  const fs::path saved = dir / "saved.xls";
  writeBytes(file, bytes);
  exercise(file, saved);
  writeBytes(file, wrapped(bytes, "Workbook"));
  exercise(file, saved);
  writeBytes(file, wrapped(bytes, "Book"));
  exercise(file, saved);
  return 0;
}
