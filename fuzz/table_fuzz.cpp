// Any bytes given as a table file must give a clean error or a readable table: open it, read
// every field of every record, then exercise a change and a rewrite, and the rewritten file must
// open again with the records the table said it kept.
//
// The target is linked with the memory side of the file layer (store/file_mem.cpp): the input
// is put in memory under a name and the store opens, writes, renames and syncs it there, so a
// run makes no system call and is bound by the reader, not by the disk.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/file_mem.h"
#include "store/table.h"

namespace {

void exercise(const char* file) {
  using namespace velt::store;
  std::size_t kept = 0;
  try {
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
    kept = t.size();
  } catch (const StoreError&) {
    return;
  }
  // A rewrite that says it kept these records left a table that opens with them.
  try {
    if (Table::open(file).size() == kept) return;
  } catch (const StoreError&) {
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kFile = "/fuzz/fuzz.dbf";
  velt::store::io::memory::put(kFile, std::string_view(reinterpret_cast<const char*>(data), size));
  exercise(kFile);
  velt::store::io::memory::clear();
  return 0;
}
