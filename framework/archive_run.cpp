/*
 * Keeps, for each archive table, a list of runs of neighbouring records of one period, so that a
 * period's records and the delete marks are found without walking the table. The list comes from a
 * walk or from a memory file beside the table, which is accepted only after its checksum, heading,
 * file stamp, clock and record count agree. ArchiveRun shares these lists and an index of arx_sum
 * between several writings. Its order of calls matters: the writings report what they append or
 * mark, finish() then packs, and remember() comes last, since it stores the lists and drops them.
 */
#include "framework/archive_run.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "app/startup.h"
#include "app/table_memory.h"
#include "framework/block_actions.h"
#include "platform/files.h"
#include "store/database.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/utf8_path.h"

namespace velt {

namespace fs = std::filesystem;

namespace {

// First line of the memory file, compared exactly by recallPeriods(): a change in the layout of
// the lines below needs another text here, or old files would be parsed as new ones.
constexpr std::string_view kPeriodsHeading = "velt-st periods 1";

std::string stampText(const platform::FileStamp& id) {
  std::ostringstream out;
  out << id.device << ' ' << id.inode << ' ' << id.bytes << ' ' << id.mtimeSec << ' ' << id.mtimeNsec << ' '
      << id.ctimeSec << ' ' << id.ctimeNsec;
  return out.str();
}

// to_chars without a precision gives the shortest text that reads back as the same double, so
// periods taken from the memory still compare equal with ==. That text is at most 24 characters,
// so the buffer suffices.
std::string numberText(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

}  // namespace

// Builds the runs in ascending record order. With records 0 and 1 of one period, 2 deleted and 3
// of the same period again, the result is the runs (first 0, count 2) and (first 3, count 1),
// deleted_ 1 and firstDeleted_ 2.
ArchivePeriods ArchivePeriods::read(const store::Table& archive) {
  const int nom = fieldPosition(archive, "nom");
  const int nmec = fieldPosition(archive, "nmec");
  const int ngod = fieldPosition(archive, "ngod");
  ArchivePeriods p;
  p.size_ = archive.size();
  for (std::size_t rec = 0; rec < p.size_; ++rec) {
    if (archive.isDeleted(rec)) {
      if (p.deleted_++ == 0) p.firstDeleted_ = rec;
      continue;
    }
    const double n = archive.number(rec, nom), m = archive.number(rec, nmec), y = archive.number(rec, ngod);
    if (!p.runs_.empty()) {
      Run& last = p.runs_.back();
      // The place is compared as well as the period: a deleted record leaves a gap in the numbers,
      // and a run stretched over it would name a marked record as visible.
      if (last.first + last.count == rec && last.nom == n && last.nmec == m && last.ngod == y) {
        ++last.count;
        continue;
      }
    }
    p.runs_.push_back({n, m, y, rec, 1});
  }
  return p;
}

ArchivePeriods ArchivePeriods::of(const store::Table& archive) {
  if (std::optional<ArchivePeriods> known = recallPeriods(archive)) return std::move(*known);
  return read(archive);  // the walk teaches the table its marks
}

std::vector<std::size_t> ArchivePeriods::records(int nom, int nmec, int ngod) const {
  std::vector<std::size_t> out;
  for (const Run& r : runs_)
    if (r.of(nom, nmec, ngod))
      for (std::size_t i = 0; i < r.count; ++i) out.push_back(r.first + i);
  return out;
}

// Adds a run of its own even when the last one is of the same period and touches it; parse()
// accepts touching runs. Nothing appended leaves no run, as parse() refuses a count of 0.
void ArchivePeriods::appended(std::size_t first, std::size_t n, int nom, int nmec, int ngod) {
  if (n == 0) return;
  runs_.push_back({static_cast<double>(nom), static_cast<double>(nmec), static_cast<double>(ngod), first, n});
  size_ = std::max(size_, first + n);
}

// Moves the period's runs from the visible side to the marks, so that visible records plus
// deleted_ still make size_. The counting may sit in the predicate because remove_if calls it
// exactly once for each run.
void ArchivePeriods::markedPeriod(int nom, int nmec, int ngod) {
  const auto gone = std::remove_if(runs_.begin(), runs_.end(), [&](const Run& r) {
    if (!r.of(nom, nmec, ngod) || r.count == 0) return false;
    // With no marks yet firstDeleted_ is a meaningless 0, which min() would wrongly keep, so the
    // first run found replaces it.
    firstDeleted_ = deleted_ == 0 ? r.first : std::min(firstDeleted_, r.first);
    deleted_ += r.count;
    return true;
  });
  runs_.erase(gone, runs_.end());
}

void ArchivePeriods::packed() {
  // Every record is in a run or marked, so a run's place after the pack is the records of the
  // runs before it.
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  // Runs (first 0, count 3) and (first 5, count 2) become first 0 and first 3, with size_ 5.
  std::size_t at = 0;
  for (Run& r : runs_) {
    r.first = at;
    at += r.count;
  }
  size_ = at;
  deleted_ = 0;
  firstDeleted_ = 0;
}

// The equal size is asked even for an empty list of records, which otherwise passes: it shows only
// that the table has not changed in length.
bool ArchivePeriods::holds(const store::Table& archive, const std::vector<std::size_t>& recs, int nom, int nmec,
                           int ngod) const {
  if (archive.size() != size_) return false;
  const int fn = fieldPosition(archive, "nom"), fm = fieldPosition(archive, "nmec"),
            fy = fieldPosition(archive, "ngod");
  for (std::size_t rec : recs)
    if (rec >= archive.size() || archive.isDeleted(rec) || archive.number(rec, fn) != static_cast<double>(nom) ||
        archive.number(rec, fm) != static_cast<double>(nmec) || archive.number(rec, fy) != static_cast<double>(ngod))
      return false;
  return true;
}

std::string ArchivePeriods::serialise() const {
  std::ostringstream out;
  out << size_ << ' ' << deleted_ << ' ' << firstDeleted_ << '\n';
  for (const Run& r : runs_)
    out << numberText(r.nom) << ' ' << numberText(r.nmec) << ' ' << numberText(r.ngod) << ' ' << r.first << ' '
        << r.count << '\n';
  return out.str();
}

// Refuses the whole text on any flaw: a missing or extra number on a line, an empty run, runs out
// of order or overlapping, or counts that do not add up. A size of 10 with 2 deleted needs runs of
// 8 records in all.
std::optional<ArchivePeriods> ArchivePeriods::parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  ArchivePeriods p;
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  {
    std::istringstream head(line);
    std::string rest;
    if (!(head >> p.size_ >> p.deleted_ >> p.firstDeleted_) || head >> rest) return std::nullopt;
  }
  std::size_t visible = 0, end = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Run r;
    std::string rest;
    if (!(f >> r.nom >> r.nmec >> r.ngod >> r.first >> r.count) || f >> rest || r.count == 0) return std::nullopt;
    // Runs lie in stored order, apart, within the table.
    if (r.first < end || r.first + r.count > p.size_) return std::nullopt;
    end = r.first + r.count;
    visible += r.count;
    p.runs_.push_back(r);
  }
  // Visible and marked records must make up the table exactly, since packed() computes the new
  // places from the runs alone.
  if (visible + p.deleted_ != p.size_ || (p.deleted_ > 0 && p.firstDeleted_ >= p.size_)) return std::nullopt;
  return p;
}

std::optional<ArchivePeriods> recallPeriods(const store::Table& archive) {
  const fs::path file = periodsMemoryFile(archive.path());
  const auto own = platform::fileStamp(file);
  const auto table = platform::fileStamp(archive.path());
  // A file above 8 MiB is not read into memory at all; the archive is walked instead.
  if (!own || !table || own->bytes > (8u << 20)) return std::nullopt;
  std::string bytes;
  try {
    bytes = store::io::readWhole(file);
  } catch (const store::StoreError&) {
    return std::nullopt;
  }
  // The checksum line is the last one, hence the search from the end, and it must begin a line.
  // All before it is the body the sum was made over.
  const auto sumAt = bytes.rfind("sum ");
  if (sumAt == std::string::npos || (sumAt > 0 && bytes[sumAt - 1] != '\n')) return std::nullopt;
  const std::string_view body = std::string_view(bytes).substr(0, sumAt);
  // Compares to the very end of the file, so bytes added after the checksum line are refused too.
  if (bytes.compare(sumAt, std::string::npos, memorySumLine(body)) != 0) return std::nullopt;
  const std::string heading = std::string(kPeriodsHeading) + '\n' + stampText(*table) + '\n';
  if (body.substr(0, heading.size()) != heading) return std::nullopt;
  // Changed in the tick the memory was written in, a table would show the same times.
  if (platform::latestChange(*table) >= own->mtimeSec * 1000000000LL + own->mtimeNsec) return std::nullopt;
  std::optional<ArchivePeriods> p = ArchivePeriods::parse(body.substr(heading.size()));
  // The stamp describes the file on disk, the size here the table as it is open; both must agree.
  if (!p || p->size() != archive.size()) return std::nullopt;
  return p;
}

void rememberPeriods(const store::Table& archive, const ArchivePeriods& periods) {
  const fs::path& archiveFile = archive.path();
  const fs::path file = periodsMemoryFile(archiveFile);
  // The temporary file lies in the same directory so that the rename stays within one file system,
  // and its unique suffix keeps two writers apart.
  const fs::path temp = file.parent_path() / pathFromUtf8(utf8FromPath(file.filename()) + "." + store::io::uniqueSuffix());
  try {
    // The stamp is taken before the wait and the writing: a change of the table made meanwhile
    // gives it another stamp, and the memory is then found stale.
    const auto table = platform::fileStamp(archiveFile);
    if (!table) throw store::StoreError("no stamp");
    // Periods of another number of records than the table holds are of another state of it.
    if (archive.size() != periods.size()) throw store::StoreError("another table");
    // The memory must be of a later tick of the file system's clock than the table's last
    // change, or a change in the same tick could not be told (recallPeriods).
    for (int i = 0; i < 50 && platform::fileClockNow() <= platform::latestChange(*table); ++i) platform::sleepMilliseconds(1);
    const std::string body = std::string(kPeriodsHeading) + '\n' + stampText(*table) + '\n' + periods.serialise();
    const std::string bytes = body + memorySumLine(body);
    {
      // No flush: a memory lost or cut by a crash is found damaged and read again.
      store::io::File f = store::io::File::open(temp, store::io::Access::ReadWrite, store::io::Create::New);
      f.writeAt(bytes.data(), bytes.size(), 0);
    }
    // Only a completely written file takes the final name, so readers meet the earlier memory or
    // the new one.
    store::io::rename(temp, file);
  } catch (const std::exception&) {
    try {
      store::io::removeIfExists(temp);
      store::io::removeIfExists(file);
    } catch (const std::exception&) {
      // Left stale: its stamp no longer matches the table.
    }
  }
}

// The reference points into the map and stays good while other archives are added, but not after
// forget() or remember(), nor after a later call that finds this table with another length.
ArchivePeriods& ArchiveRun::periods(const store::Table& archive) {
  auto it = periods_.find(archive.name());
  // A table of another length than the run last saw was changed by someone else: read again.
  if (it != periods_.end() && it->second.size() != archive.size()) {
    periods_.erase(it);
    it = periods_.end();
  }
  if (it == periods_.end()) it = periods_.emplace(archive.name(), ArchivePeriods::of(archive)).first;
  return it->second;
}

// Indexes only the records from sumSize_ on, so repeated calls do not reread arx_sum. A table
// shorter than sumSize_ has had its records renumbered, and the index starts afresh. Of records
// with equal keys try_emplace keeps the lowest number.
std::optional<std::size_t> ArchiveRun::sumRecord(const store::Table& arxSum, const std::string& mes_god, int nomz,
                                                 int nom) {
  if (!sumRead_ || arxSum.size() < sumSize_) {
    sumKeys_.clear();
    sumSize_ = 0;
    sumRead_ = true;
  }
  // Records appended since the last look (by this run's writings or by other steps) are added.
  if (sumSize_ < arxSum.size()) {
    const int keyField = fieldPosition(arxSum, "mes_god");
    const int nomzField = fieldPosition(arxSum, "nomz");
    const int nomField = fieldPosition(arxSum, "nom");
    for (std::size_t rec = sumSize_; rec < arxSum.size(); ++rec)
      if (!arxSum.isDeleted(rec))
        sumKeys_.try_emplace({arxSum.text(rec, keyField), arxSum.number(rec, nomzField), arxSum.number(rec, nomField)},
                             rec);
    sumSize_ = arxSum.size();
  }
  const auto it = sumKeys_.find({mes_god, static_cast<double>(nomz), static_cast<double>(nom)});
  if (it == sumKeys_.end()) return std::nullopt;
  return it->second;
}

void ArchiveRun::sumAppended(const std::string& mes_god, int nomz, int nom, std::size_t rec) {
  // The index must have no gaps. With sumSize_ 10 and a record appended at 12, records 10 and 11
  // were not looked at and would be skipped for good, so the index is dropped and read again on
  // demand.
  if (!sumRead_ || rec != sumSize_) {
    forget("arx_sum");
    return;
  }
  sumKeys_.try_emplace({mes_god, static_cast<double>(nomz), static_cast<double>(nom)}, rec);
  sumSize_ = rec + 1;
}

// An archive named several times is packed once, under the block given first.
void ArchiveRun::packLater(const std::string& archiveTable, int block) { toPack_.emplace(archiveTable, block); }

void ArchiveRun::forget(const std::string& table) {
  if (table == "arx_sum") {
    sumKeys_.clear();
    sumSize_ = 0;
    sumRead_ = false;
  }
  periods_.erase(table);
}

void ArchiveRun::finish(Session& session) {
  // A pack moves records, so the index of record numbers in arx_sum is not carried past this
  // point.
  forget("arx_sum");
  std::map<std::string, int, std::less<>> packs;
  packs.swap(toPack_);
  for (const auto& [table, block] : packs) {
    store::TableUse archive(session.db(), table);
    store::Transaction tx(session.db(), blockActionName(block, "запись в архив"));
    // What the run knows of the marks spares the pack a pass over the archive.
    auto known = periods_.find(table);
    // Counts of a table of another length must not reach trustMarks(). forget() erases the entry,
    // so the iterator is reset before it is tested again.
    if (known != periods_.end() && known->second.size() != archive.table().size()) {
      forget(table);
      known = periods_.end();
    }
    if (known != periods_.end()) archive.table().trustMarks(known->second.deleted(), known->second.firstDeleted());
    archive.table().pack();
    tx.commit();
    // Follows the commit: if the pack or the commit throws, the list still describes the archive
    // with its marks.
    if (known != periods_.end()) known->second.packed();
  }
}

// Each archive has its own try, so one that cannot be opened does not keep the others from being
// remembered.
void ArchiveRun::remember(Session& session) {
  for (const auto& [table, periods] : periods_) {
    try {
      store::TableUse archive(session.db(), table);
      rememberPeriods(archive.table(), periods);
    } catch (const std::exception&) {
      // Not remembered: the next writing reads the archive.
    }
  }
  periods_.clear();
}

}  // namespace velt
