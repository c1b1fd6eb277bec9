// Any bytes given as a table file must give a clean error or a readable table: open it, read
// every field of every record, then exercise a change and a rewrite.
//
// The store reads tables through file descriptors only, so each input is put in a file; the
// folder is in a memory file system (/dev/shm) where there is one, so that no input and none of
// the rewrite's syncs reach a disk, and a run is bound by the reader rather than by the disk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/table.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The folder goes when the run ends normally; after a crash it is left with the input.
  static const struct Folder {
    fs::path path;
    Folder() {
      std::error_code ec;
      const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
      path = base / ("velt-fuzz-" + std::to_string(::getpid()));
      fs::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } dir;
  const fs::path file = dir.path / "fuzz.dbf";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    using namespace velt::store;
    Table t = Table::open(file);
    for (std::size_t r = 0; r < t.size() && r < 64; ++r) {
      for (int f = 0; f < static_cast<int>(t.fields().size()); ++f) {
        try {
          (void)t.value(r, f);
        } catch (const StoreError&) {
        }
      }
    }
    if (t.size() > 0 && !t.fields().empty()) {
      try {
        t.set(0, 0, t.value(0, 0));
      } catch (const StoreError&) {
      }
    }
    t.appendBlank();
    t.markDeleted(0);
    t.pack();
  } catch (const velt::store::StoreError&) {
  }
  return 0;
}
