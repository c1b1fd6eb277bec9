#include "app/table_memory.h"

#include "store/file_io.h"
#include "app/settings.h"
#include "platform/files.h"
#include "store/utf8_path.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace velt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeading = "velt-st tables 1";


std::int64_t nanos(std::int64_t sec, std::int64_t nsec) { return sec * 1000000000LL + nsec; }


std::int64_t coarseNow() { return platform::fileClockNow(); }

fs::path memoryPath(const fs::path& dir) { return dir / pathFromUtf8(kTableMemoryFile); }

template <class Map>
std::string serialise(const Map& entries) {
  std::ostringstream out;
  out << kHeading << '\n';
  for (const auto& [name, e] : entries) {
    out << name << ' ' << e.records << ' ' << e.visible << ' ' << e.id.device << ' ' << e.id.inode << ' '
        << e.id.bytes << ' ' << e.id.mtimeSec << ' ' << e.id.mtimeNsec << ' ' << e.id.ctimeSec << ' '
        << e.id.ctimeNsec << '\n';
  }
  std::string body = out.str();
  return body + memorySumLine(body);
}

bool sameEntries(const auto& a, const auto& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !(ia->second.id == ib->second.id) || ia->second.records != ib->second.records ||
        ia->second.visible != ib->second.visible)
      return false;
  }
  return true;
}

}  // namespace

std::optional<FileIdentity> identityOf(const fs::path& file) { return platform::fileStamp(file); }

std::string memorySumLine(std::string_view body) {
  // FNV-1a: a file cut short or garbled is seen as damaged.
  std::uint64_t h = 1469598103934665603ULL;
  for (const unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char line[40];
  std::snprintf(line, sizeof line, "sum %016llx\n", static_cast<unsigned long long>(h));
  return line;
}

bool isTableMemoryTemp(std::string_view name) {
  const std::string prefix = std::string(kTableMemoryFile) + ".";
  return name.size() > prefix.size() && name.rfind(prefix, 0) == 0;
}

namespace {
constexpr std::string_view kPeriodsPrefix = ".velt-st.periods.";
}

fs::path periodsMemoryFile(const fs::path& archiveFile) {
  return archiveFile.parent_path() / pathFromUtf8(std::string(kPeriodsPrefix) + utf8FromPath(archiveFile.stem()));
}

bool isPeriodsMemoryTemp(std::string_view name) {
  // ".velt-st.periods.<table>.<suffix>": the table names hold no point.
  if (name.rfind(kPeriodsPrefix, 0) != 0) return false;
  const std::string_view rest = name.substr(kPeriodsPrefix.size());
  const auto dot = rest.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < rest.size();
}

TableMemory TableMemory::load(const fs::path& dir) {
  TableMemory m;
  m.dir_ = dir;
  const fs::path file = memoryPath(dir);
  const auto own = identityOf(file);
  if (!own) return m;
  std::string bytes;
  try {
    if (store::io::fileSize(file) > (1u << 20)) return m;
    bytes = store::io::readWhole(file);
  } catch (const store::StoreError&) {
    return m;  // a memory that cannot be read is none
  }
  if (bytes.size() > (1u << 20)) return m;

  // The last line is the checksum of everything before it.
  const auto sumAt = bytes.rfind("sum ");
  if (sumAt == std::string::npos || (sumAt > 0 && bytes[sumAt - 1] != '\n')) return m;
  if (bytes.compare(sumAt, std::string::npos, memorySumLine(std::string_view(bytes).substr(0, sumAt))) != 0) return m;

  std::istringstream lines(bytes.substr(0, sumAt));
  std::string line;
  if (!std::getline(lines, line) || line != kHeading) return m;
  const std::int64_t written = nanos(own->mtimeSec, own->mtimeNsec);
  std::map<std::string, Entry, std::less<>> entries;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string name;
    Entry e;
    if (!(f >> name >> e.records >> e.visible >> e.id.device >> e.id.inode >> e.id.bytes >> e.id.mtimeSec >>
          e.id.mtimeNsec >> e.id.ctimeSec >> e.id.ctimeNsec))
      return m;  // damaged: trust none of it
    std::string rest;
    if (f >> rest || e.visible > e.records || entries.count(name)) return m;
    // Changed in the tick the memory was written in: a later change in that tick would not show.
    if (platform::latestChange(e.id) >= written) continue;
    entries.emplace(std::move(name), e);
  }
  m.old_ = std::move(entries);
  return m;
}

bool TableMemory::unchanged(const store::Table& t) const {
  const auto it = old_.find(t.name());
  if (it == old_.end()) return false;
  const auto now = identityOf(t.path());
  return now && *now == it->second.id && t.size() == it->second.records;
}

std::size_t TableMemory::visibleCount(const store::Table& t) {
  if (unchanged(t)) {
    const auto& e = old_.find(t.name())->second;
    Entry copy = e;
    copy.file = t.path();
    seen_[t.name()] = copy;
    return static_cast<std::size_t>(e.visible);
  }
  const std::size_t visible = t.count();
  remember(t, visible);
  return visible;
}

void TableMemory::remember(const store::Table& t, std::size_t visible) {
  const auto id = identityOf(t.path());
  if (!id) {
    forget(t.name());
    return;
  }
  seen_[t.name()] = Entry{*id, t.size(), visible, t.path()};
}

void TableMemory::forget(std::string_view table) {
  const auto it = seen_.find(table);
  if (it != seen_.end()) seen_.erase(it);
}

void TableMemory::save() {
  wrote_ = false;
  // Only what is still true: a table changed after it was counted is left for the next start.
  std::map<std::string, Entry, std::less<>> keep;
  std::int64_t latest = 0;
  for (const auto& [name, e] : seen_) {
    const auto now = identityOf(e.file);
    if (!now || !(*now == e.id)) continue;
    keep.emplace(name, e);
    latest = std::max(latest, platform::latestChange(e.id));
  }
  // The memory must be written in a later tick of the clock the file system stamps files with
  // than every table it describes (see load()); a table this start wrote may share the tick.
  // The wait is a few milliseconds at most, and only after a start that changed a table.
  for (int i = 0; i < 50 && coarseNow() <= latest; ++i) platform::sleepMilliseconds(1);
  const std::int64_t now = coarseNow();
  for (auto it = keep.begin(); it != keep.end();) {
    if (platform::latestChange(it->second.id) >= now) {
      it = keep.erase(it);  // stamped in the future: it could never be trusted
    } else {
      ++it;
    }
  }
  if (sameEntries(keep, old_)) return;
  const fs::path file = memoryPath(dir_);
  replaceFileWhole(file, serialise(keep), "Не удается записать файл " + utf8FromPath(file));
  wrote_ = true;
}

}  // namespace velt
