// The working folder: one folder of table files, held by one copy of the program at a time.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_io.h"
#include "store/table.h"

namespace velt::store {

class Database {
 public:
  explicit Database(std::filesystem::path dir);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Takes the folder for this copy of the program (a lock file beside the tables).
  // Throws TableBusy when another copy holds it. Once the folder is ours, an action left
  // unfinished by a copy that was killed is rolled back (see store/journal.h), the files of
  // cut-short rewrites and saves are removed, and every table is made to end where its header
  // says (mendTableEnds).
  void lockFolder();

  // The name of the action lockFolder() rolled back, if it did.
  const std::optional<std::string>& rolledBackAction() const { return rolledBack_; }

  // The file of a table: "<name>.dbf" in the folder; an existing file whose name differs only
  // in letter case (MAIN.DBF from an older installation) is found as well.
  std::filesystem::path file(std::string_view table) const;
  bool exists(std::string_view table) const;

  // Opens the table for exclusive use and keeps it open until close(); a second call returns
  // the same open table.
  Table& table(std::string_view name);
  bool isOpen(std::string_view name) const;
  void close(std::string_view name);
  void closeAll();

 private:
  std::filesystem::path dir_;
  std::map<std::string, Table, std::less<>> open_;
  io::File lock_;
  std::optional<std::string> rolledBack_;
};

// Cuts the bytes past the header's record count of every table (.dbf) in the folder and puts
// the end mark back where it is missing, so that every dBase reader lists the records the
// header counts and no more (a process killed in an append can leave a record's bytes past
// the count). A table that cannot be read is left as it is, for its open to report. Returns the
// tables mended. No table of the folder may be open elsewhere.
std::vector<std::string> mendTableEnds(const std::filesystem::path& dir);

// Whether a file name is litter that a cut-short action leaves and start-up removes: the side
// file of a rewrite ("pbc.dbf.~…"), of a save (io::replaceWhole) or of the writability probe.
bool isLeftover(std::string_view fileName);

// A table opened for one step: closed again when the step ends, however it ends, unless it
// was already open before (then whoever opened it keeps it).
class TableUse {
 public:
  TableUse(Database& db, std::string name);
  ~TableUse();
  TableUse(const TableUse&) = delete;
  TableUse& operator=(const TableUse&) = delete;
  Table& table() { return db_.table(name_); }

 private:
  Database& db_;
  std::string name_;
  bool wasOpen_;
};

}  // namespace velt::store
