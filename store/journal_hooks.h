// Between the table files and the rollback journal: only table.cpp and journal.cpp use this.
#pragma once

#include <cstdint>
#include <filesystem>

#include "store/table.h"

namespace velt::store::io {
class File;
}

namespace velt::store::detail {

class Journal;

// Changes whenever a journal starts or ends, so that a table can keep what journalFor() told it.
std::uint64_t journalEpoch();

// The active journal of the folder holding `file`, or nullptr.
Journal* journalFor(const std::filesystem::path& file);
// Whether `j` is still an active journal (a table may hold one that has ended meanwhile).
bool journalActive(const Journal* j);

// The table `im` (open file `f`) is about to write bytes [offset, offset + length) of its
// file, or to cut it at `offset` (length = the bytes cut). Throws StoreError when the journal
// cannot be written; the table is then left untouched.
void beforeWrite(Journal& j, Table::Impl& im, const std::filesystem::path& file, io::File& f,
                 std::uint64_t offset, std::uint64_t length);

// `file` is about to be replaced by a rewrite or created: the journal keeps the old file, or
// notes that there was none.
// `im`, when given, is the open table of that file: it is read again should the action be undone.
void beforeReplace(Journal& j, const std::filesystem::path& file, Table::Impl* im = nullptr);

// An open table of the journal is being closed.
void leave(Journal& j, Table::Impl& im);

// Implemented by the table store for the journal:
void flushTable(Table::Impl& im);      // its changes on disk (fsync)
void reloadTable(Table::Impl& im);     // read again after its file was put back
void forgetJournal(Table::Impl& im);   // the journal ended
io::File& tableFile(Table::Impl& im);

}  // namespace velt::store::detail
