#include "store/database.h"

#include <utility>

#include "store/codepage.h"
#include "store/journal.h"
#include "store/utf8_path.h"

namespace velt::store {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFile = ".velt-st.lock";
// The writability probe of start-up writes a file of this name when the system has no files
// without a name.
constexpr std::string_view kProbePrefix = ".velt-probe.";

bool endsWithDbf(const std::string& lowerName) {
  return lowerName.size() > 4 && lowerName.compare(lowerName.size() - 4, 4, ".dbf") == 0;
}

}  // namespace

bool isLeftover(std::string_view fileName) {
  const std::string name = asciiLower(fileName);
  if (name.find(".dbf.~") != std::string::npos) return true;
  if (name.compare(0, kProbePrefix.size(), kProbePrefix) == 0) return true;
  return io::isReplaceLeftover(fileName);
}

std::vector<std::string> mendTableEnds(const fs::path& dir) {
  std::vector<std::string> mended;
  for (const auto& p : io::list(dir)) {
    const std::string name = asciiLower(utf8FromPath(p.filename()));
    if (!endsWithDbf(name) || name.front() == '.') continue;
    std::optional<Table> t;
    try {
      t.emplace(Table::open(p));
    } catch (const StoreError&) {
      continue;  // damaged, missing or held: its own open reports it
    }
    if (t->mendEnd()) mended.push_back(t->name());
  }
  return mended;
}

Database::Database(fs::path dir) : dir_(std::move(dir)) {}

Database::~Database() { closeAll(); }

void Database::lockFolder() {
  if (lock_.isOpen()) return;
  const fs::path p = dir_ / kLockFile;
  io::File f;
  try {
    f = io::File::open(p, io::Access::ReadWrite, io::Create::IfNone);
  } catch (const io::IoError& e) {
    throw StoreError("Не удается открыть рабочую папку " + utf8FromPath(dir_) + ": " + e.reason());
  }
  bool got = false;
  try {
    got = f.tryLock();
  } catch (const io::IoError& e) {
    throw StoreError("Не удается захватить рабочую папку " + utf8FromPath(dir_) + ": " + e.reason());
  }
  if (!got) throw TableBusy("Таблицы в папке " + utf8FromPath(dir_) + " уже используются другой копией программы ВЕЛТ-ст");
  lock_ = std::move(f);
  // Before anything else reads a table: an action cut short is undone.
  rolledBack_ = recoverFolder(dir_);
  // Files left by a rewrite or a save that was cut short (the original stayed in place), and
  // by the probe: nobody else can be writing them now that the folder is ours.
  for (const auto& entry : io::list(dir_)) {
    if (!isLeftover(utf8FromPath(entry.filename()))) continue;
    try {
      io::removeIfExists(entry);
    } catch (const StoreError&) {
      // Litter that stays does no harm; the next start tries again.
    }
  }
  // An append cut short may have left bytes past a table's count.
  mendTableEnds(dir_);
}

fs::path Database::file(std::string_view table) const {
  std::string want = asciiLower(table) + ".dbf";
  fs::path exact = dir_ / pathFromUtf8(want);
  if (io::exists(exact)) return exact;
  std::vector<fs::path> names;
  try {
    names = io::list(dir_);
  } catch (const StoreError&) {
    return exact;  // the open of the table reports what is wrong with the folder
  }
  for (const auto& entry : names)
    if (asciiLower(utf8FromPath(entry.filename())) == want) return entry;
  return exact;
}

bool Database::exists(std::string_view table) const { return io::exists(file(table)); }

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
