/*
 * Makes a group of table changes take effect as a whole by keeping an undo journal beside the
 * tables. Before old bytes are overwritten, they are appended to the journal and flushed; before a
 * file is replaced, the old one is kept under a second name. Commit flushes the tables and then
 * deletes the journal, which makes the action final. A rollback, at once or at the next start-up,
 * reads the journal back and restores the files from it. A registry of running journals lets table
 * code find the one for its folder.
 */
#include "store/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "store/database.h"
#include "store/journal_hooks.h"

namespace velt::store {

namespace fs = std::filesystem;

namespace {

// Bytes are saved in pages of the table file, so that a walk over many records costs a few
// flushes of the journal rather than one per record.
constexpr std::uint64_t kPage = 64 * 1024;
constexpr char kMagic[8] = {'V', 'E', 'L', 'T', 'J', 'R', 'N', '1'};
// The payload stands between length and nonce, so an entry with 20 bytes of payload takes 41.
constexpr std::size_t kEntryOverhead = 1 + 4 + 8 + 8;  // kind, length, nonce, check

enum Kind : char {
  kHeading = 'H',  // magic, action name
  kTable = 'T',    // length of the file before the action, file name
  kPageImage = 'P',  // offset, file name, the bytes before the action
  kBackup = 'B',   // file name, name of the old file kept beside it
};

// Reads errno, so nothing that may change it can run between the failed call and this one.
std::string sysError(const std::string& what, const fs::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

// Xor and multiply, wrapping at 64 bits; used to tell a fully written entry from a torn one.
std::uint64_t check(const char* data, std::size_t len, std::uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < len; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 1099511628211ull;
  }
  return h;
}

// Lowest byte first, whatever the machine's own order: 300 in two bytes is 0x2C 0x01.
void putU(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does not check the range: the caller makes sure that `at + bytes` lies inside `in`.
std::uint64_t getU(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

void putName(std::string& out, const std::string& name) {
  // The length has two bytes, so a name must be shorter than 65536 bytes.
  putU(out, name.size(), 2);
  out += name;
}

// Reads a name written by putName at `at`; moves `at` past it. False when it runs past `end`.
bool getName(const std::string& in, std::size_t& at, std::size_t end, std::string& name) {
  if (at + 2 > end) return false;
  auto n = static_cast<std::size_t>(getU(in, at, 2));
  at += 2;
  if (at + n > end) return false;
  name = in.substr(at, n);
  at += n;
  return true;
}

// A file created, renamed or deleted is sure to stay so after a power cut only once its folder has
// been flushed too.
void syncDir(const fs::path& dir) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) throw StoreError(sysError("Не удается открыть папку", dir));
  int rc = ::fsync(d);
  // Kept across the close, which may overwrite errno before the message is built.
  int e = errno;
  ::close(d);
  errno = e;
  if (rc != 0) throw StoreError(sysError("Ошибка записи в папку", dir));
}

void writeAt(int fd, const char* data, std::size_t len, std::uint64_t at, const fs::path& p) {
  // pwrite may take only part of the data, so the rest is offered again from where it stopped.
  while (len > 0) {
    ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StoreError(sysError("Ошибка записи в файл", p));
    }
    data += n;
    len -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
}

// Folders are compared as paths, so the same folder must always come out spelled the same, whether
// given as relative or absolute.
fs::path normalDir(const fs::path& dir) {
  std::error_code ec;
  fs::path a = fs::absolute(dir, ec);
  if (ec) a = dir;
  a = a.lexically_normal();
  // A trailing slash leaves an empty last part: "/data/t/" becomes "/data/t", while the root stays
  // as it is.
  if (!a.has_filename() && a.has_parent_path() && a != a.root_path()) a = a.parent_path();
  return a;
}

std::string backupPrefix() { return std::string(kJournalFile) + "."; }

// ---- reading a journal back

struct FileUndo {
  std::string name;
  // Without a length, undo() does not touch the contents of the file.
  std::optional<std::uint64_t> length;
  std::vector<std::pair<std::uint64_t, std::string>> pages;
  std::string backup;
};

struct ParsedJournal {
  // False when not even the heading could be read; `files` is then empty and there is nothing to
  // undo.
  bool heading = false;
  std::string action;
  std::vector<FileUndo> files;  // in the order they were first changed
};

// Takes every complete entry from the start; the first one that is cut or does not check is
// where the writing stopped, and nothing after it was relied on (the journal is flushed before
// a table is touched), so it ends the reading.
ParsedJournal parseJournal(const std::string& in) {
  ParsedJournal out;
  std::uint64_t nonce = 0;
  std::size_t pos = 0;
  // The reference holds only until the next new file is added, so each use below is immediate.
  auto fileOf = [&](const std::string& name) -> FileUndo& {
    for (auto& f : out.files)
      if (f.name == name) return f;
    out.files.push_back(FileUndo{name, std::nullopt, {}, {}});
    return out.files.back();
  };
  while (pos + kEntryOverhead <= in.size()) {
    const char kind = in[pos];
    const auto len = static_cast<std::size_t>(getU(in, pos + 1, 4));
    // Compared with what remains rather than added to `pos`, so a garbage length cannot overflow;
    // the loop condition keeps the subtraction from going below zero.
    if (len > in.size() - pos - kEntryOverhead) break;
    const std::size_t body = pos + 5;
    const std::size_t end = body + len;
    const std::uint64_t entryNonce = getU(in, end, 8);
    const std::uint64_t sum = getU(in, end + 8, 8);
    // The sum covers everything before it: kind and length (5 bytes), the payload and the nonce
    // (8).
    if (check(in.data() + pos, 5 + len + 8) != sum) break;
    if (!out.heading) {
      if (kind != kHeading || len < sizeof kMagic || std::memcmp(in.data() + body, kMagic, sizeof kMagic) != 0)
        break;
      nonce = entryNonce;
      out.heading = true;
      out.action = in.substr(body + sizeof kMagic, len - sizeof kMagic);
    } else {
      // An entry that checks but carries another journal's nonce is a leftover and ends the
      // reading too.
      if (entryNonce != nonce) break;
      std::size_t at = body;
      std::string name;
      bool ok = true;
      switch (kind) {
        case kTable: {
          ok = len >= 8;
          if (!ok) break;
          const std::uint64_t length = getU(in, at, 8);
          at += 8;
          ok = getName(in, at, end, name);
          if (ok) fileOf(name).length = length;
          break;
        }
        case kPageImage: {
          ok = len >= 8;
          if (!ok) break;
          const std::uint64_t offset = getU(in, at, 8);
          at += 8;
          ok = getName(in, at, end, name);
          // The image has no length of its own: it is whatever follows the name.
          if (ok) fileOf(name).pages.emplace_back(offset, in.substr(at, end - at));
          break;
        }
        case kBackup: {
          std::string backup;
          ok = getName(in, at, end, name) && getName(in, at, end, backup);
          if (ok) fileOf(name).backup = backup;
          break;
        }
        default:
          ok = false;
      }
      // A break inside the switch leaves only the switch; this one ends the reading at a malformed
      // entry.
      if (!ok) break;
    }
    // Steps over nonce and check. With 20 bytes of payload at position 0, `end` is 25 and the next
    // entry starts at 41.
    pos = end + 16;
  }
  return out;
}

std::string readWhole(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw StoreError(sysError("Не удается прочитать журнал", p));
  std::string out;
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      throw StoreError(sysError("Не удается прочитать журнал", p));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Puts every file of the journal back as it was before the action. Safe to repeat: a cut
// rollback is finished by the next one.
void undo(const fs::path& dir, const ParsedJournal& j) {
  for (const FileUndo& f : j.files) {
    const fs::path target = dir / f.name;
    if (!f.backup.empty()) {
      const fs::path backup = dir / f.backup;
      std::error_code ec;
      // The old file must be back before the pages are written, because they were taken from it. A
      // missing backup means that an earlier, cut rollback already moved it. If the file had not
      // been replaced yet, both names are the same file and the rename changes nothing.
      if (fs::exists(backup, ec) && ::rename(backup.c_str(), target.c_str()) != 0)
        throw StoreError(sysError("Не удается вернуть таблицу", target));
    }
    if (!f.length) continue;
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw StoreError(sysError("Не удается вернуть таблицу", target));
    try {
      for (const auto& [offset, bytes] : f.pages) writeAt(fd, bytes.data(), bytes.size(), offset, target);
      // Cuts off what the action appended: a file of 100000 bytes that grew to 130000 is 100000
      // again.
      if (::ftruncate(fd, static_cast<off_t>(*f.length)) != 0)
        throw StoreError(sysError("Не удается вернуть таблицу", target));
      // The restored bytes must be on disk before the journal that can restore them is deleted.
      if (::fsync(fd) != 0) throw StoreError(sysError("Ошибка записи в файл", target));
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  syncDir(dir);
}

void removeBackups(const fs::path& dir) {
  const std::string prefix = backupPrefix();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The prefix ends with a dot after the journal's name, so the journal itself never matches.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
      fs::remove(entry.path(), ec);
  }
}

// Rolls back the journal at `path` and removes it and the old files it kept.
std::optional<std::string> rollBackJournal(const fs::path& dir, const fs::path& path) {
  ParsedJournal j = parseJournal(readWhole(path));
  // The journal is deleted only after every file is restored and flushed; if this throws, it stays
  // for another try.
  undo(dir, j);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw StoreError(sysError("Не удается удалить журнал", path));
  syncDir(dir);
  removeBackups(dir);
  // The heading is flushed before the first change to a table, so without one no table had been
  // touched.
  if (!j.heading) return std::nullopt;
  return j.action;
}

struct Registry {
  std::vector<detail::Journal*> active;
  // Grows whenever a journal starts or ends, so an answer from journalFor() holds as long as the
  // epoch is the same.
  std::uint64_t epoch = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

namespace detail {

// The undo journal of one running action. Nothing is written until the first change, so an action
// that only reads leaves no trace on disk. The destructor neither commits nor rolls back; that is
// up to Transaction.
class Journal {
 public:
  Journal(fs::path dir, std::string action)
      : dir_(normalDir(dir)), path_(dir_ / kJournalFile), action_(std::move(action)) {
    std::random_device rd;
    // Needs only to differ from one journal to the next, so several sources are mixed in case one
    // repeats.
    nonce_ = (std::uint64_t(rd()) << 32) ^ rd() ^
             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (std::uint64_t(::getpid()) << 16);
    std::error_code ec;
    // That journal holds the only undo data of the earlier action, so no new one may start over
    // it.
    if (fs::exists(path_, ec))
      throw StoreError("В папке " + dir_.string() +
                       " осталась незавершенная операция, которую не удалось отменить; "
                       "перезапустите программу");
    auto& r = registry();
    // Registered last: when the check above throws, the destructor does not run and could not take
    // the entry out again.
    r.active.push_back(this);
    ++r.epoch;
  }

  ~Journal() {
    auto& r = registry();
    r.active.erase(std::remove(r.active.begin(), r.active.end(), this), r.active.end());
    ++r.epoch;
    for (auto& m : members_) forgetJournal(*m.table);
  }

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const fs::path& dir() const { return dir_; }

  void change(Table::Impl& im, const fs::path& file, int fd, std::uint64_t offset, std::uint64_t length) {
    FileState& st = member(im, file, fd);
    // Nothing to save: the old file is already kept whole, or the write starts past the original
    // end and truncation will undo it. The table's entry may still be new, and that truncation
    // needs its length on disk, hence the flush.
    if (st.replaced || length == 0 || offset >= st.length) {
      if (dirty_) sync();
      return;
    }
    // With an original length of 100000, a write of 1000 bytes at 65000 ends at 65999 and so
    // touches pages 0 and 1; page 1 is saved as the 34464 bytes from 65536 to the original end.
    const std::uint64_t last = std::min(offset + length, st.length) - 1;
    for (std::uint64_t page = offset / kPage; page <= last / kPage; ++page) {
      // Only the first image shows the page as it was before the action; a later one would hold
      // the action's own changes.
      if (page < st.saved.size() && st.saved[page]) continue;
      if (page >= st.saved.size()) st.saved.resize(page + 1, false);
      const std::uint64_t from = page * kPage;
      const std::uint64_t to = std::min(from + kPage, st.length);
      std::string bytes(static_cast<std::size_t>(to - from), '\0');
      std::size_t got = 0;
      while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw StoreError(sysError("Ошибка чтения файла", file));
        if (n == 0) break;  // the file is shorter than it was: nothing more to keep
        got += static_cast<std::size_t>(n);
      }
      bytes.resize(got);
      std::string payload;
      putU(payload, from, 8);
      putName(payload, st.name);
      payload += bytes;
      add(kPageImage, payload);
      st.saved[page] = true;
    }
    // One flush for all pages of this write, and none when they were saved before. The caller may
    // write only after this returns.
    if (dirty_) sync();
  }

  void replace(const fs::path& file) {
    std::error_code ec;
    // A file that does not exist yet has no old contents to keep.
    if (!fs::exists(file, ec)) return;
    // If the file was already changed in place, this returns its earlier state, and the pages
    // saved then still apply to the kept file.
    FileState& st = stateOf(file, static_cast<std::uint64_t>(fs::file_size(file, ec)));
    if (st.replaced) return;
    const fs::path backup = dir_ / (backupPrefix() + st.name);
    ::unlink(backup.c_str());
    // A hard link keeps the old contents without copying them; renaming a new file over the table
    // leaves this second name alone.
    if (::link(file.c_str(), backup.c_str()) != 0)
      throw StoreError(sysError("Не удается сохранить прежний файл таблицы", file));
    backups_.push_back(backup);
    std::string payload;
    putName(payload, st.name);
    putName(payload, backup.filename().string());
    add(kBackup, payload);
    sync();
    // sync() flushes the folder only the first time, but each new link has to be on disk before
    // its table is replaced.
    syncDir(dir_);
    st.replaced = true;
  }

  void leave(Table::Impl& im) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.table == &im; });
    if (it == members_.end()) return;
    members_.erase(it);
    // commit() will no longer see this table, so it is flushed now; a failure is remembered and
    // makes the commit fail.
    if (started_ && ::fsync(tableFd(im)) != 0) flushFailed_ = true;
  }

  void commit() {
    if (!started_) return;
    // All table data must be on disk before the journal goes, or a power cut could lose both the
    // new state and the way back.
    for (auto& m : members_) flushTable(*m.table);
    if (flushFailed_) throw StoreError("Ошибка записи таблиц в папке " + dir_.string());
    // A rewrite made its rename durable itself, so the folder needs no flush before the journal
    // goes.
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    // The point of no return. Up to here an exception leaves `started_` set, so the owning
    // Transaction still rolls back.
    if (::unlink(path_.c_str()) != 0) throw StoreError(sysError("Не удается удалить журнал", path_));
    started_ = false;
    // The action is done once the journal is gone; the old files are only litter now, and a
    // start-up removes any left behind.
    try {
      syncDir(dir_);
    } catch (const StoreError&) {
    }
    for (const auto& b : backups_) ::unlink(b.c_str());
  }

  // Never throws: a rollback that fails leaves the journal for the next start-up.
  void rollback() noexcept {
    if (!started_) return;
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    try {
      // Works from the file, exactly as a start-up does, rather than from the state in memory.
      rollBackJournal(dir_, path_);
      started_ = false;
    } catch (...) {
      return;
    }
    // Open tables may hold values read or changed during the action, so they are read again from
    // the restored files.
    for (auto& m : members_) {
      try {
        reloadTable(*m.table);
      } catch (...) {
        // The file is as it was; the table reads it again when next opened.
      }
    }
  }

 private:
  struct FileState {
    std::string name;
    // The length before the action; it is not updated when the file grows.
    std::uint64_t length = 0;
    // By page number; a page beyond the end of the vector has not been saved.
    std::vector<bool> saved;
    bool replaced = false;
  };
  struct Member {
    Table::Impl* table;
    // Points into `files_`, a map whose elements stay in place when others are added.
    FileState* state;
  };

  FileState& member(Table::Impl& im, const fs::path& file, int fd) {
    for (auto& m : members_)
      if (m.table == &im) return *m.state;
    // Runs before the table's first write in the action, so the size is still the old one.
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw StoreError(sysError("Не удается прочитать", file));
    FileState& s = stateOf(file, static_cast<std::uint64_t>(st.st_size));
    members_.push_back({&im, &s});
    return s;
  }

  FileState& stateOf(const fs::path& file, std::uint64_t length) {
    const std::string name = file.filename().string();
    auto it = files_.find(name);
    // A table closed and reopened within the action keeps its original length and its saved pages.
    if (it != files_.end()) return it->second;
    FileState& s = files_[name];
    s.name = name;
    s.length = length;
    std::string payload;
    putU(payload, length, 8);
    putName(payload, name);
    // Written before any page or backup entry of the file, so a reader learns the length first.
    add(kTable, payload);
    return s;
  }

  void start() {
    // O_EXCL refuses to reuse a journal that appeared after the constructor looked.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw StoreError(sysError("Не удается создать журнал", path_));
    // Set before add(), which would otherwise call start() again.
    started_ = true;
    std::string payload(kMagic, sizeof kMagic);
    payload += action_;
    add(kHeading, payload);
    // The heading goes to disk with the first entries, in the flush before the first change.
  }

  void add(char kind, const std::string& payload) {
    if (!started_) start();
    std::string e;
    e.reserve(payload.size() + kEntryOverhead);
    e.push_back(kind);
    putU(e, payload.size(), 4);
    e += payload;
    putU(e, nonce_, 8);
    // The sum is taken over the entry so far, nonce included, before its own eight bytes are
    // appended.
    putU(e, check(e.data(), e.size()), 8);
    writeAt(fd_, e.data(), e.size(), end_, path_);
    // Moves only after a complete write, so a failed entry is overwritten by the next one instead
    // of leaving a gap.
    end_ += e.size();
    dirty_ = true;
  }

  void sync() {
    if (::fdatasync(fd_) != 0) throw StoreError(sysError("Ошибка записи в файл", path_));
    dirty_ = false;
    if (!named_) {
      // The journal's name in the folder must be on disk too before a table relies on it.
      syncDir(dir_);
      named_ = true;
    }
  }

  fs::path dir_;
  fs::path path_;
  std::string action_;
  std::uint64_t nonce_ = 0;
  int fd_ = -1;
  bool started_ = false;
  bool dirty_ = false;
  bool named_ = false;
  bool flushFailed_ = false;
  std::uint64_t end_ = 0;
  std::map<std::string, FileState> files_;
  std::vector<Member> members_;
  std::vector<fs::path> backups_;
};

std::uint64_t journalEpoch() { return registry().epoch; }

Journal* journalFor(const fs::path& file) {
  auto& r = registry();
  if (r.active.empty()) return nullptr;
  // A bare file name has no parent path and means the current folder.
  const fs::path dir = normalDir(file.parent_path().empty() ? fs::path(".") : file.parent_path());
  for (Journal* j : r.active)
    if (j->dir() == dir) return j;
  return nullptr;
}

void beforeWrite(Journal& j, Table::Impl& im, const fs::path& file, int fd, std::uint64_t offset,
                 std::uint64_t length) {
  j.change(im, file, fd, offset, length);
}

void beforeReplace(Journal& j, const fs::path& file) { j.replace(file); }

void leave(Journal& j, Table::Impl& im) { j.leave(im); }

}  // namespace detail

Transaction::Transaction(Database& db, std::string action) : Transaction(db.dir(), std::move(action)) {}

Transaction::Transaction(const fs::path& dir, std::string action) {
  // journalFor() takes a file and looks only at its folder, so any file name will do.
  const fs::path probe = normalDir(dir) / "x";
  // Without a journal of its own, commit() and the destructor do nothing here; the outer action
  // decides for both.
  if (detail::journalFor(probe)) return;  // joins the action already running in the folder
  journal_ = std::make_unique<detail::Journal>(dir, std::move(action));
}

Transaction::~Transaction() {
  // Also reached when commit() threw, since `committed_` is set only after it succeeds.
  if (journal_ && !committed_) journal_->rollback();
}

void Transaction::commit() {
  if (!journal_ || committed_) return;
  journal_->commit();
  committed_ = true;
}

// Call it only while holding the folder's lock: the journal of another running copy would look
// just like an abandoned one.
std::optional<std::string> recoverFolder(const fs::path& dir) {
  const fs::path path = dir / kJournalFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    // No journal means that the last action was finished, so old files still kept are not needed.
    removeBackups(dir);
    return std::nullopt;
  }
  return rollBackJournal(dir, path);
}

}  // namespace velt::store
