// What the start-up remembers of the tables it checked, so that a table nobody changed since
// the last start is not read through again only to count its deleted records.
//
// For every table it remembers the file's identity (device, inode, size in bytes, modification
// and change times to the nanosecond) together with the record counts read at that identity.
// A remembered count is used only when the file's identity is exactly the same now; any other
// change (another program's edit, a rollback, a rewrite, a copy) makes it a stranger that is
// read in full. The memory lives in ".velt-st.tables" in the working folder, replaced whole
// through a temporary file and a rename; a missing, damaged or foreign file is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "store/table.h"

namespace velt {

inline constexpr std::string_view kTableMemoryFile = ".velt-st.tables";

using FileIdentity = platform::FileStamp;

// The identity of the file now; nothing when it cannot be looked at.
std::optional<FileIdentity> identityOf(const std::filesystem::path& file);

class TableMemory {
 public:
  // Reads the folder's memory. A missing or damaged file gives an empty memory, as does an
  // entry whose times are not older than the memory file itself: its table may have been
  // changed again within the same tick of the file system's clock, which the times cannot show.
  static TableMemory load(const std::filesystem::path& dir);

  // The visible records of the open table: the remembered count when its file is exactly as it
  // was when that count was taken, otherwise counted by reading the table. Either way the
  // answer is remembered for the table's file as it stands.
  std::size_t visibleCount(const store::Table& t);

  // Whether the open table's file is exactly as it was remembered at the end of the last start.
  bool unchanged(const store::Table& t) const;

  // Remembers the visible count of the open table's file as it stands now.
  void remember(const store::Table& t, std::size_t visible);
  // Forgets the table: the next start reads it in full.
  void forget(std::string_view table);

  // Writes what this start learnt, replacing the old memory, unless it holds just what the file
  // already says. An entry whose file changed after it was remembered is left out. Throws
  // std::runtime_error when the file cannot be written (the old one then stays whole).
  void save();

  // Whether save() wrote the file (for tests and benchmarks).
  bool wrote() const { return wrote_; }

 private:
  struct Entry {
    FileIdentity id;
    std::uint64_t records = 0;  // all records, those marked deleted included
    std::uint64_t visible = 0;
    std::filesystem::path file;  // not stored: the file it was taken from in this run
  };

  std::filesystem::path dir_;
  std::map<std::string, Entry, std::less<>> old_;   // trusted entries of the file read
  std::map<std::string, Entry, std::less<>> seen_;  // what this start found
  bool wrote_ = false;
};

// The last line of a memory file: "sum " and a checksum of the lines above it, in hex.
std::string memorySumLine(std::string_view body);

// Whether a file name is one of the temporary files save() renames into place.
bool isTableMemoryTemp(std::string_view name);

// The file beside an archive table that remembers its periods (framework/archive_run.h):
// ".velt-st.periods.<table>"; and whether a file name is one written to be renamed into that place.
std::filesystem::path periodsMemoryFile(const std::filesystem::path& archiveFile);
bool isPeriodsMemoryTemp(std::string_view name);

}  // namespace velt
