#include "store/journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <random>
#include <vector>

#include "store/database.h"
#include "store/file_io.h"
#include "store/journal_hooks.h"
#include "store/utf8_path.h"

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
  kAbsent = 'A',   // file name: there was no such file before the action
};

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
  std::optional<std::uint64_t> length;
  std::vector<std::pair<std::uint64_t, std::string>> pages;
  std::string backup;
  bool absent = false;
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
  auto fileOf = [&](const std::string& name) -> FileUndo& {
    for (auto& f : out.files)
      if (f.name == name) return f;
    out.files.push_back(FileUndo{name, std::nullopt, {}, {}, false});
    return out.files.back();
  };
  while (pos + kEntryOverhead <= in.size()) {
    const char kind = in[pos];
    const auto len = static_cast<std::size_t>(getU(in, pos + 1, 4));
    if (len > in.size() - pos - kEntryOverhead) break;
    const std::size_t body = pos + 5;
    const std::size_t end = body + len;
    const std::uint64_t entryNonce = getU(in, end, 8);
    const std::uint64_t sum = getU(in, end + 8, 8);
    if (check(in.data() + pos, 5 + len + 8) != sum) break;
    if (!out.heading) {
      if (kind != kHeading || len < sizeof kMagic || std::memcmp(in.data() + body, kMagic, sizeof kMagic) != 0)
        break;
      nonce = entryNonce;
      out.heading = true;
      out.action = in.substr(body + sizeof kMagic, len - sizeof kMagic);
    } else {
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
          if (ok) fileOf(name).pages.emplace_back(offset, in.substr(at, end - at));
          break;
        }
        case kBackup: {
          std::string backup;
          ok = getName(in, at, end, name) && getName(in, at, end, backup);
          if (ok) fileOf(name).backup = backup;
          break;
        }
        case kAbsent: {
          ok = getName(in, at, end, name);
          if (ok) fileOf(name).absent = true;
          break;
        }
        default:
          ok = false;
      }
      if (!ok) break;
    }
    pos = end + 16;
  }
  return out;
}

std::string readJournal(const fs::path& p) {
  try {
    return io::readWhole(p);
  } catch (const io::IoError& e) {
    throw e.restated("Не удается прочитать журнал");
  }
}

// Puts every file of the journal back as it was before the action. Safe to repeat: a cut
// rollback is finished by the next one.
void undo(const fs::path& dir, const ParsedJournal& j) {
  try {
    for (const FileUndo& f : j.files) {
      const fs::path target = dir / pathFromUtf8(f.name);
      if (f.absent) {
        // Made by the action: it goes, whatever was done to it since.
        io::removeIfExists(target);
        continue;
      }
      if (!f.backup.empty()) {
        const fs::path backup = dir / pathFromUtf8(f.backup);
        if (io::exists(backup)) io::rename(backup, target);
      }
      if (!f.length) continue;
      io::File fd = io::File::open(target, io::Access::ReadWrite);
      for (const auto& [offset, bytes] : f.pages) fd.writeAt(bytes.data(), bytes.size(), offset);
      if (fd.size() != *f.length) fd.truncate(*f.length);
      fd.sync();
    }
    io::syncFolder(dir);
  } catch (const io::IoError& e) {
    throw e.restated("Не удается вернуть файл");
  }
}

void removeBackups(const fs::path& dir) {
  const std::string prefix = backupPrefix();
  for (const auto& entry : io::list(dir)) {
    const std::string name = utf8FromPath(entry.filename());
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) io::removeIfExists(entry);
  }
}

// Rolls back the journal at `path` and removes it and the old files it kept.
std::optional<std::string> rollBackJournal(const fs::path& dir, const fs::path& path) {
  ParsedJournal j = parseJournal(readJournal(path));
  undo(dir, j);
  try {
    io::removeIfExists(path);
  } catch (const io::IoError& e) {
    throw e.restated("Не удается удалить журнал");
  }
  io::syncFolder(dir);
  // The journal is gone, so the action is undone for good; the old files are only litter now.
  try {
    removeBackups(dir);
  } catch (const StoreError&) {
  }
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

class Journal {
 public:
  Journal(fs::path dir, std::string action)
      : dir_(normalDir(dir)), path_(dir_ / pathFromUtf8(kJournalFile)), action_(std::move(action)) {
    std::random_device rd;
    nonce_ = (std::uint64_t(rd()) << 32) ^ rd() ^
             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (std::uint64_t(rd()) << 16);
    if (io::exists(path_))
      throw StoreError("В папке " + utf8FromPath(dir_) +
                       " осталась незавершенная операция, которую не удалось отменить; "
                       "перезапустите программу");
    auto& r = registry();
    r.active.push_back(this);
    ++r.epoch;
  }

  ~Journal() { retire(); }

  // The action is over (committed or undone): whatever the tables do from now on is no part of
  // it, even while the Transaction object lives on.
  void retire() {
    auto& r = registry();
    const auto it = std::find(r.active.begin(), r.active.end(), this);
    if (it == r.active.end()) return;
    r.active.erase(it);
    ++r.epoch;
    for (auto& m : members_) forgetJournal(*m.table);
    members_.clear();
  }

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const fs::path& dir() const { return dir_; }

  void change(Table::Impl& im, const fs::path& file, io::File& fd, std::uint64_t offset, std::uint64_t length) {
    usable();
    FileState& st = member(im, file, fd);
    if (st.replaced || st.absent || length == 0 || offset >= st.length) {
      if (dirty_) sync();
      return;
    }
    const std::uint64_t last = std::min(offset + length, st.length) - 1;
    for (std::uint64_t page = offset / kPage; page <= last / kPage; ++page) {
      if (page < st.saved.size() && st.saved[page]) continue;
      const std::uint64_t from = page * kPage;
      const std::uint64_t to = std::min(from + kPage, st.length);
      std::string bytes(static_cast<std::size_t>(to - from), '\0');
      // A file shorter than it was has nothing more to keep.
      bytes.resize(fd.readAt(bytes.data(), bytes.size(), from));
      std::string payload;
      putU(payload, from, 8);
      putName(payload, st.name);
      payload += bytes;
      add(kPageImage, payload);
      if (page >= st.saved.size()) st.saved.resize(page + 1, false);
      st.saved[page] = true;
    }
    if (dirty_) sync();
  }

  // Keeps `file` as it is now: a second name for it, or a note that it does not exist.
  void replace(const fs::path& file, Table::Impl* im) {
    usable();
    const std::string name = utf8FromPath(file.filename());
    auto it = files_.find(name);
    if (it != files_.end() && (it->second.replaced || it->second.absent)) {
      if (im) join(*im, it->second);
      return;
    }
    if (!io::exists(file)) {
      std::string payload;
      putName(payload, name);
      add(kAbsent, payload);
      sync();
      FileState& st = files_[name];
      st.name = name;
      st.absent = true;
      return;
    }
    if (it == files_.end()) {
      // A file not yet known to the journal: its length goes first, as for a table's first change.
      const std::uint64_t length = io::fileSize(file);
      stateOf(file, length);
      it = files_.find(name);
    }
    const fs::path backup = dir_ / pathFromUtf8(backupPrefix() + name);
    io::removeIfExists(backup);
    try {
      io::link(file, backup);
    } catch (const io::IoError& e) {
      throw e.restated("Не удается сохранить прежний файл");
    }
    backups_.push_back(backup);
    std::string payload;
    putName(payload, name);
    putName(payload, utf8FromPath(backup.filename()));
    add(kBackup, payload);
    sync();
    guarded([&] { io::syncFolder(dir_); });
    it->second.replaced = true;
    if (im) join(*im, it->second);
  }

  void leave(Table::Impl& im) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.table == &im; });
    if (it == members_.end()) return;
    members_.erase(it);
    if (!started_) return;
    try {
      tableFile(im).sync();
    } catch (const StoreError& e) {
      if (flushFailed_.empty()) flushFailed_ = e.what();
    }
  }

  void commit() {
    usable();
    if (!started_) {
      retire();
      return;
    }
    for (auto& m : members_) flushTable(*m.table);
    if (!flushFailed_.empty()) throw StoreError(flushFailed_);
    // A rewrite made its rename durable itself, so the folder needs no flush before the journal
    // goes.
    file_.close();
    try {
      io::unlink(path_);
    } catch (const io::IoError& e) {
      throw e.restated("Не удается удалить журнал");
    }
    started_ = false;
    retire();
    // The action is done once the journal is gone; the old files are only litter now, and a
    // start-up removes any left behind.
    try {
      io::syncFolder(dir_);
      for (const auto& b : backups_) io::removeIfExists(b);
    } catch (const StoreError&) {
    }
  }

  // Never throws: a rollback that fails leaves the journal for the next start-up. It reads the
  // journal back from the disk, so it works as well after a write of the journal failed.
  void rollback() noexcept {
    if (!started_) return;
    file_.close();
    try {
      rollBackJournal(dir_, path_);
      started_ = false;
    } catch (...) {
      return;
    }
    for (auto& m : members_) {
      try {
        reloadTable(*m.table);
      } catch (...) {
        // The file is as it was; the table reads it again when next opened.
      }
    }
    retire();
  }

 private:
  struct FileState {
    std::string name;
    std::uint64_t length = 0;
    std::vector<bool> saved;
    bool replaced = false;
    bool absent = false;  // made by the action: the whole file goes on rollback
  };
  struct Member {
    Table::Impl* table;
    FileState* state;  // std::map keeps its elements in place
  };

  // A journal whose write failed is never written again: what it holds on disk is all a
  // rollback may rely on, and the same failure is reported to every later change.
  void usable() const {
    if (poisoned_) std::rethrow_exception(poisoned_);
  }

  template <class F>
  void guarded(F&& f) {
    try {
      f();
    } catch (...) {
      poisoned_ = std::current_exception();
      throw;
    }
  }

  void join(Table::Impl& im, FileState& st) {
    for (auto& m : members_)
      if (m.table == &im) return;
    members_.push_back({&im, &st});
  }

  FileState& member(Table::Impl& im, const fs::path& file, io::File& fd) {
    for (auto& m : members_)
      if (m.table == &im) return *m.state;
    FileState& s = stateOf(file, fd.size());
    members_.push_back({&im, &s});
    return s;
  }

  // The state of a file, its length before the action written first when it is new to the
  // journal. Only a state whose entry is written is kept.
  FileState& stateOf(const fs::path& file, std::uint64_t length) {
    const std::string name = utf8FromPath(file.filename());
    auto it = files_.find(name);
    if (it != files_.end()) return it->second;
    std::string payload;
    putU(payload, length, 8);
    putName(payload, name);
    add(kTable, payload);
    FileState& s = files_[name];
    s.name = name;
    s.length = length;
    return s;
  }

  void start() {
    guarded([&] {
      file_ = io::File::open(path_, io::Access::ReadWrite, io::Create::New);
      started_ = true;
    });
    std::string payload(kMagic, sizeof kMagic);
    payload += action_;
    add(kHeading, payload);
    // The heading goes to disk with the first entries, in the flush before the first change.
  }

  void add(char kind, const std::string& payload) {
    usable();
    if (!started_) start();
    std::string e;
    e.reserve(payload.size() + kEntryOverhead);
    e.push_back(kind);
    putU(e, payload.size(), 4);
    e += payload;
    putU(e, nonce_, 8);
    putU(e, check(e.data(), e.size()), 8);
    guarded([&] { file_.writeAt(e.data(), e.size(), end_); });
    end_ += e.size();
    dirty_ = true;
  }

  void sync() {
    usable();
    guarded([&] {
      file_.syncData();
      dirty_ = false;
      if (!named_) {
        // The journal's name in the folder must be on disk too before a table relies on it.
        io::syncFolder(dir_);
        named_ = true;
      }
    });
  }

  fs::path dir_;
  fs::path path_;
  std::string action_;
  std::uint64_t nonce_ = 0;
  io::File file_;
  bool started_ = false;
  bool dirty_ = false;
  bool named_ = false;
  std::string flushFailed_;  // the first failure to flush a table that left the action
  std::exception_ptr poisoned_;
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

bool journalActive(const Journal* j) {
  const auto& a = registry().active;
  return std::find(a.begin(), a.end(), j) != a.end();
}

void beforeWrite(Journal& j, Table::Impl& im, const fs::path& file, io::File& f, std::uint64_t offset,
                 std::uint64_t length) {
  j.change(im, file, f, offset, length);
}

void beforeReplace(Journal& j, const fs::path& file, Table::Impl* im) { j.replace(file, im); }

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

std::optional<std::string> recoverFolder(const fs::path& dir) {
  const fs::path path = dir / pathFromUtf8(kJournalFile);
  if (!io::exists(path)) {
    removeBackups(dir);
    return std::nullopt;
  }
  return rollBackJournal(dir, path);
}

void protectFile(const fs::path& file) {
  if (detail::Journal* j = detail::journalFor(file)) detail::beforeReplace(*j, file, nullptr);
}

bool actionRunning(const fs::path& dir) { return detail::journalFor(normalDir(dir) / "x") != nullptr; }

}  // namespace velt::store
