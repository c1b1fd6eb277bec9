// What archive writing reads of the archives, read in one pass and, over a run of several
// writings, only once.
//
// A block's archive table grows by a whole period of rows at each writing, so that after twenty
// years it holds hundreds of thousands of records. Writing a period needs two things of it: the
// visible records of the earlier copy of that period (to mark them) and whether any record is
// marked (to pack). ArchivePeriods takes both from one pass over the table.
//
// The month-end run writes every block's archive for every enterprise, and arx_sum for each of
// them. An ArchiveRun keeps, for the length of such a run, what was read of each archive and the
// keys of arx_sum, and each writing keeps it up to date with what it wrote; the packs the
// writings would make are put off to finish(), which packs each archive once. While a run lasts,
// only the writings handed the run may change the block archives and arx_sum (records appended
// to arx_sum by other steps of the run are picked up); a writing that fails drops what the run
// holds of the tables it touched, which are then read again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "store/table.h"

namespace velt {

class Session;

class ArchivePeriods {
 public:
  // One pass over the archive table (its nom, nmec and ngod columns and the delete marks).
  static ArchivePeriods read(const store::Table& archive);
  // What the memory beside the archive says of it, when the table's file is exactly as it was
  // when that was remembered (recallPeriods below), else one pass over it.
  static ArchivePeriods of(const store::Table& archive);

  // The visible records of the period of the enterprise, in stored order.
  std::vector<std::size_t> records(int nom, int nmec, int ngod) const;
  // Records marked deleted, and the first of them (when there are any).
  std::size_t deleted() const { return deleted_; }
  std::size_t firstDeleted() const { return firstDeleted_; }
  // All records of the table as it was read (or kept up to date).
  std::size_t size() const { return size_; }

  // `n` records of the period appended at `first` (the end of the table).
  void appended(std::size_t first, std::size_t n, int nom, int nmec, int ngod);
  // Every visible record of the period marked deleted.
  void markedPeriod(int nom, int nmec, int ngod);
  // The marked records packed away: the others closed up in their order.
  void packed();

  // Whether the records of the period lie where this says, by their nom, nmec and ngod: a
  // memory is only acted on after this check of the records it would mark.
  bool holds(const store::Table& archive, const std::vector<std::size_t>& records, int nom, int nmec,
             int ngod) const;

  std::string serialise() const;
  static std::optional<ArchivePeriods> parse(std::string_view text);

 private:
  // Consecutive visible records of one period.
  struct Run {
    double nom = 0, nmec = 0, ngod = 0;
    std::size_t first = 0, count = 0;
    bool of(int n, int m, int y) const {
      return nom == static_cast<double>(n) && nmec == static_cast<double>(m) && ngod == static_cast<double>(y);
    }
  };
  std::vector<Run> runs_;
  std::size_t deleted_ = 0;
  std::size_t firstDeleted_ = 0;  // when deleted_ > 0
  std::size_t size_ = 0;
};

// The memory of an archive's periods, a file beside the table (periodsMemoryFile) that
// holds the periods together with the table file's stamp (device, inode, size, modification and
// change times). It is trusted only while the file's stamp is exactly the one remembered and
// older than the memory itself, so that any change made since, by this program or another,
// makes the table be read again. A missing, damaged or stale memory is no error.
std::optional<ArchivePeriods> recallPeriods(const store::Table& archive);
// Remembers the periods of the table file as it stands now (an action that changed it being
// committed). Never fails: a memory that cannot be written is removed, or left to be found stale.
void rememberPeriods(const store::Table& archive, const ArchivePeriods& periods);

class ArchiveRun {
 public:
  ArchiveRun() = default;
  ArchiveRun(const ArchiveRun&) = delete;
  ArchiveRun& operator=(const ArchiveRun&) = delete;

  // What the run knows of the open archive table, read in one pass the first time it is asked
  // for (and again when the table no longer has the records it had).
  ArchivePeriods& periods(const store::Table& archive);

  // The first visible arx_sum record of the key (the period text, nomz, nom).
  std::optional<std::size_t> sumRecord(const store::Table& arxSum, const std::string& mes_god, int nomz, int nom);
  // A record of that key appended to arx_sum at `rec`.
  void sumAppended(const std::string& mes_god, int nomz, int nom, std::size_t rec);

  // The archive holds marked records that finish() is to pack; `block` names the action.
  void packLater(const std::string& archiveTable, int block);
  // Forgets what was read of the table, which is then read again when next asked for.
  void forget(const std::string& table);

  // Packs, each under its own transaction, every archive that packLater() named. The archives
  // are whole at every instant: marked records are a table's sound state until its pack.
  void finish(Session& session);
  // Once the action around the run is committed: the memory of each archive the run read or
  // wrote is renewed (see rememberPeriods), and everything read is forgotten.
  void remember(Session& session);

 private:
  std::map<std::string, ArchivePeriods, std::less<>> periods_;
  std::map<std::tuple<std::string, double, double>, std::size_t> sumKeys_;
  std::size_t sumSize_ = 0;  // arx_sum records looked at
  bool sumRead_ = false;
  std::map<std::string, int, std::less<>> toPack_;
};

}  // namespace velt
