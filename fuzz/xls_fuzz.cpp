// Any bytes given as a workbook or worksheet file must give a clean XlsError or a readable
// workbook, never a crash. Each input is tried three ways: as a whole file, as the workbook
// stream inside a valid container (so that mutations reach the record parser rather than
// stopping at the container), and as an Excel 5.0 stream ("Book") inside one. The whole file
// and the workbook stream go to both readers, the workbook's and the worksheet's, each input
// parsed once per form: a workbook that opens is handed to the worksheet reader as it is, then
// read, changed, saved to bytes and opened again. The "Book" stream goes to the worksheet reader
// alone: the workbook reader refuses it unread, the same way every time. Nothing touches the
// disk: the readers take the bytes in memory, so a run is not bound by file calls.
#include <gsf/gsf-infile-msole.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/xls/ole.h"
#include "platform/xls/workbook.h"
#include "platform/xls/worksheet.h"

namespace fs = std::filesystem;
using namespace velt::xls;

// libgsf 1.14.50 leaks the directory entries that the root entry's sibling links name
// (fuzz/gsf_msole_leak.c shows it against libgsf alone). That one call is excused: this target
// is linked with --wrap=gsf_infile_msole_new, so the reader's calls come here, and what libgsf
// allocates inside it is not counted as a leak; every other allocation still is. A suppression
// by frame name cannot do it: glib and libgsf keep no frame pointers, so the stacks that
// LeakSanitizer records at allocation time end at g_malloc and never name the frame.
extern "C" GsfInfile* __real_gsf_infile_msole_new(GsfInput* source, GError** err);
extern "C" GsfInfile* __wrap_gsf_infile_msole_new(GsfInput* source, GError** err) {
  __lsan::ScopedDisabler libgsfLeaks;
  return __real_gsf_infile_msole_new(source, err);
}

namespace {

std::string wrapped(const std::string& stream, const char* name) {
  detail::OleFile f;
  f.entries.push_back(detail::OleEntry{name, false, stream, {}});
  return detail::buildCompound(f);
}

void worksheet(const std::string& bytes) {
  try {
    (void)readWorksheetBytes(bytes, "fuzz.xls");
  } catch (const XlsError&) {
  }
}

// Both readers. A workbook that opens gives the worksheet reader its lines as it is (the same
// reading the reader does on such a file, done once); any other bytes go to the reader whole,
// for the Excel 5.0 form and for its own refusals.
void exercise(const std::string& bytes) {
  const fs::path name = "fuzz.xls";
  std::optional<Workbook> opened;
  try {
    opened.emplace(Workbook::openBytes(bytes, name));
  } catch (const XlsError&) {
    worksheet(bytes);
    return;
  }
  Workbook& book = *opened;
  try {
    (void)readWorksheet(book);
  } catch (const XlsError&) {
  }
  try {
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
    Workbook again = Workbook::openBytes(book.fileBytes(), name);
    (void)again.sheetCount();
  } catch (const XlsError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  exercise(bytes);
  exercise(wrapped(bytes, "Workbook"));
  worksheet(wrapped(bytes, "Book"));
  return 0;
}
