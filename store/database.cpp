/*
 * Keeps the open tables of one folder in a map under lower-case names and guards the folder with
 * an flock on a lock file. Taking the lock also repairs the folder on disk, so it has to come
 * before the first table is opened. A scoped helper closes a table that was not open when the step
 * began.
 */
#include "store/database.h"

#include "store/codepage.h"
#include "store/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velt::store {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFile = ".velt-st.lock";

}  // namespace

Database::Database(fs::path dir) : dir_(std::move(dir)) {}

Database::~Database() {
  closeAll();
  // The tables are closed first, so that no other copy can take the folder while one is still
  // open.
  if (lockFd_ >= 0) ::close(lockFd_);
}

void Database::lockFolder() {
  if (lockFd_ >= 0) return;
  fs::path p = dir_ / kLockFile;
  // O_CLOEXEC keeps a program started from here from inheriting the descriptor and with it the
  // lock.
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    throw StoreError("Не удается открыть рабочую папку " + dir_.string() + ": " + std::strerror(errno));
  // The system drops the lock when the process dies, so a lock file left in the folder blocks
  // nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      throw TableBusy("Таблицы в папке " + dir_.string() + " уже используются другой копией программы ВЕЛТ-ст");
    throw StoreError("Не удается захватить рабочую папку " + dir_.string() + ": " + std::strerror(e));
  }
  lockFd_ = fd;
  // Before anything else reads a table: an action cut short is undone.
  rolledBack_ = recoverFolder(dir_);
  // Files left by a rewrite that was cut short (the original stayed in place): nobody else can
  // be writing them now that the folder is ours.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    std::string name = asciiLower(entry.path().filename().string());
    auto pos = name.find(".dbf.~");
    if (pos != std::string::npos && entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
  }
}

fs::path Database::file(std::string_view table) const {
  std::string want = asciiLower(table) + ".dbf";
  fs::path exact = dir_ / want;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (asciiLower(entry.path().filename().string()) == want) return entry.path();
  }
  // No such file yet: this is the path for creating it.
  return exact;
}

bool Database::exists(std::string_view table) const {
  std::error_code ec;
  return fs::exists(file(table), ec);
}

Table& Database::table(std::string_view name) {
  std::string key = asciiLower(name);
  auto it = open_.find(key);
  if (it != open_.end()) return it->second;
  // If opening throws, the map is unchanged. References to tables already open stay valid.
  auto [pos, ok] = open_.emplace(key, Table::open(file(key)));
  return pos->second;
}

bool Database::isOpen(std::string_view name) const { return open_.find(asciiLower(name)) != open_.end(); }

void Database::close(std::string_view name) {
  auto it = open_.find(asciiLower(name));
  if (it != open_.end()) open_.erase(it);
}

void Database::closeAll() { open_.clear(); }

TableUse::TableUse(Database& db, std::string name)
    : db_(db), name_(std::move(name)), wasOpen_(db.isOpen(name_)) {}

TableUse::~TableUse() {
  // A nested use finds the table open and leaves closing it to the outer one.
  if (!wasOpen_ && db_.isOpen(name_)) db_.close(name_);
}

}  // namespace velt::store
