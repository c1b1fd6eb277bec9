// Any bytes given as a table file must give a clean error or a readable table: open it, read
// every field of every record, then exercise a change and a rewrite.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/table.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = [] {
    fs::path p = fs::temp_directory_path() / ("velt-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  const fs::path file = dir / "fuzz.dbf";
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
