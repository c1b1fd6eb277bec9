// Kills a writer process (tests/tools/writer.cpp) at random instants of one action and checks
// that, once the folder is taken again, it equals the folder before the action or the folder
// after it, table by table and record by record. Shared by the crash test and the campaign tool.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/xls/workbook.h"
#include "platform/xls/worksheet.h"
#include "store/database.h"
#include "store/table.h"

namespace velt::test::campaign {

namespace fs = std::filesystem;

// The layout and record count of a table, then its visible records in stored order, each as
// the text of its values.
using Records = std::vector<std::string>;
// Every table of a folder by file name; std::nullopt for a table that cannot be read.
using FolderState = std::map<std::string, std::optional<Records>>;

inline std::optional<Records> tableRecords(const fs::path& file) {
  try {
    store::Table t = store::Table::open(file);
    Records out;
    std::string layout;
    for (const auto& f : t.fields()) layout += f.name + " " + store::formText(f) + ";";
    // The count of all records, those marked deleted included, tells a packed table apart.
    out.push_back(layout + " records " + std::to_string(t.size()));
    for (std::size_t rec : t.select()) {
      std::string line;
      for (std::size_t f = 0; f < t.fields().size(); ++f)
        line += store::describe(t.value(rec, static_cast<int>(f))) + "|";
      out.push_back(std::move(line));
    }
    return out;
  } catch (const store::StoreError&) {
    return std::nullopt;
  }
}

// A workbook as its cells: one line per sheet, then one per cell holding a value. The bytes
// of the file are not compared: the container's own dates differ from one save to the next.
inline std::optional<Records> workbookCells(const fs::path& file) {
  try {
    xls::Workbook book = xls::Workbook::open(file);
    Records out;
    for (int i = 1; i <= book.sheetCount(); ++i) {
      const xls::Sheet sheet = book.sheet(i);
      out.push_back("sheet " + std::to_string(i) + " " + sheet.name());
      sheet.forEachValue([&](int row, int col, const xls::CellValue& v) {
        std::string text;
        if (const double* d = std::get_if<double>(&v)) text = store::numberDigits(*d);
        if (const std::string* t = std::get_if<std::string>(&v)) text = *t;
        // The date of the run is no figure of it: runs on two days write the same figures.
        if (text.rfind("Дата расчета", 0) == 0) text = "Дата расчета";
        out.push_back(std::to_string(row) + "," + std::to_string(col) + " " + text);
      });
    }
    return out;
  } catch (const std::exception&) {
  }
  // A one-sheet file of the old format (enersne.xls): its lines as they are read back.
  try {
    Records out;
    for (const xls::WorksheetLine& line : xls::readWorksheetLines(file, 256))
      for (const auto& [col, v] : line.cells)
        out.push_back(std::to_string(line.line) + "," + std::to_string(col) + " " + store::describe(v));
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline bool endsWith(const std::string& name, const char* ext) {
  const std::size_t n = std::char_traits<char>::length(ext);
  return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
}

// The tables of a folder by file name, and its workbooks by file name with "book:" before it.
inline FolderState folderState(const fs::path& dir) {
  FolderState out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.empty() || name[0] == '.') continue;
    if (endsWith(name, ".dbf")) out[name] = tableRecords(e.path());
    if (endsWith(name, ".xls")) out["book:" + name] = workbookCells(e.path());
  }
  return out;
}

// The part of a folder's state that its tables or its workbooks make.
inline FolderState part(const FolderState& all, bool books) {
  FolderState out;
  for (const auto& [name, recs] : all)
    if ((name.rfind("book:", 0) == 0) == books) out[name] = recs;
  return out;
}

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Starts `writer run ACTION DIR [--fsize N]` and waits for its "ready"; the lines it printed
// before go into `printed`.
inline Child startWriter(const std::string& writer, const std::string& action, const fs::path& dir,
                         long fsize, std::string* printed = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const std::string fs = std::to_string(fsize);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    if (fsize > 0)
      ::execl(writer.c_str(), writer.c_str(), "run", action.c_str(), dir.c_str(), "--fsize", fs.c_str(),
              static_cast<char*>(nullptr));
    else
      ::execl(writer.c_str(), writer.c_str(), "run", action.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  Child c{pid, ::fdopen(fds[0], "r")};
  char line[4096];
  while (std::fgets(line, sizeof line, c.out)) {
    if (std::string(line) == "ready\n") return c;
    if (printed) *printed += line;
  }
  return c;  // ended before it was ready: the caller sees the exit status
}

// Reads what the child prints until it ends; returns its exit status (-1 when killed).
// `done`, when given, is called when the child says the action has ended.
inline int finish(Child& c, std::string* printed = nullptr, const std::function<void()>& done = {}) {
  char line[4096];
  while (c.out && std::fgets(line, sizeof line, c.out)) {
    if (done && std::string(line) == "done\n") done();
    if (printed) *printed += line;
  }
  if (c.out) std::fclose(c.out);
  c.out = nullptr;
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void copyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Takes the folder as the next start-up does (rolling back an unfinished action); the name of
// the action rolled back, if any.
inline std::optional<std::string> takeFolder(const fs::path& dir) {
  store::Database db(dir);
  db.lockFolder();
  return db.rolledBackAction();
}

// The name the start-up's notice gives each action of the writer when it rolls it back.
inline std::string actionName(const std::string& action) {
  if (action == "load") return "загрузка из архива, блок 2";
  if (action == "archive") return "запись в архив, блок 2";
  if (action == "calc") return "расчет, блок 2";
  if (action == "upgrade") return "обновление таблицы pbc";
  if (action == "monthend") return "закрытие месяца, май 2015";
  if (action == "sumsne") return "блок 4: сумма по подстанциям";
  if (action == "totals" || action == "period") return "сумма архива за период, блок 13";
  if (action == "wimport") return "чтение столбца W из enersne.xls";
  if (action == "calcbook") return "расчет, блок 2";
  if (action == "addsne") return "добавление подстанции ПС Новая";
  if (action == "delsne") return "блок 4: удаление подстанции";
  if (action == "sneset") return "sne-set";
  if (action == "calc13") return "суммирование, блок 13";
  if (action == "shares") return "доли по месяцам, popr_k";
  if (action == "import") return "добавление строк из pbc.dbf, pbc";
  return "упаковка таблицы pbc";
}

struct Counts {
  int kills = 0;        // writers killed in the middle of the action
  int finished = 0;     // writers that ended before their kill (not counted as kills)
  int unreadable = 0;   // tables that could not be read afterwards
  int lost = 0;         // records of the state before that are in neither state
  int mixed = 0;        // folders equal neither to the state before nor to the state after
  int before = 0;       // folders found as before the action
  int after = 0;        // folders found as after it
  int unnamed = 0;      // rollbacks whose notice named another action
  int mixedBooks = 0;   // folders whose workbooks are neither as before nor as after, or not
                        // on the same side as the tables
  std::string firstMixed;  // the tables of the first mixed folder not as before, for the report
};

class Action {
 public:
  // Builds the folder the action starts from under `root`, runs the action once to its end
  // to learn the state after it and how long it takes.
  Action(std::string writer, std::string action, fs::path root)
      : writer_(std::move(writer)), action_(std::move(action)), root_(std::move(root)) {
    const fs::path start = root_ / "start";
    fs::remove_all(start);
    fs::create_directories(start);
    const std::string cmd = writer_ + " prepare " + action_ + " '" + start.string() + "' > /dev/null";
    ok_ = std::system(cmd.c_str()) == 0;
    if (!ok_) return;
    // The state before is that of the folder once a writer has started on it: start-up's own
    // steps come before the action and are no part of it.
    const fs::path ref = root_ / "reference";
    copyFolder(start, ref);
    Child c = startWriter(writer_, action_, ref, 0);
    const auto t0 = std::chrono::steady_clock::now();
    ok_ = finish(c, nullptr, [&] { duration_ = std::chrono::steady_clock::now() - t0; }) == 0;
    after_ = folderState(ref);
    copyFolder(start, ref);
    const std::string settle = writer_ + " settle " + action_ + " '" + ref.string() + "' > /dev/null";
    ok_ = ok_ && std::system(settle.c_str()) == 0;
    before_ = folderState(ref);
    ok_ = ok_ && before_ != after_;
  }

  bool ok() const { return ok_; }
  const std::string& name() const { return action_; }
  std::chrono::duration<double> duration() const { return duration_; }
  const FolderState& before() const { return before_; }
  const FolderState& after() const { return after_; }
  fs::path start() const { return root_ / "start"; }

  // One kill at a random instant of the action; adds what it found to `counts`.
  void killOnce(std::mt19937& rng, Counts& counts) {
    const fs::path work = root_ / "work";
    copyFolder(start(), work);
    if (bound_ <= 0) bound_ = duration_.count() * 1.05;
    std::uniform_real_distribution<double> at(0, bound_);
    Child c = startWriter(writer_, action_, work, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(at(rng)));
    ::kill(c.pid, SIGKILL);
    if (finish(c) != -1) {
      // The action ran faster than when it was timed (a machine busy with other work makes its
      // pace uneven): the next instants are drawn from a shorter span.
      ++counts.finished;
      bound_ *= 0.8;
      return;
    }
    bound_ = std::min(bound_ * 1.05, duration_.count() * 1.05);
    ++counts.kills;
    const bool journalLeft = fs::exists(work / ".velt-st.journal");
    std::optional<std::string> named;
    try {
      named = takeFolder(work);
    } catch (const store::StoreError&) {
      ++counts.unreadable;
    }
    // A journal cut inside its heading names nothing, rightly: no table was touched yet.
    if (journalLeft && named && *named != actionName(action_)) ++counts.unnamed;
    check(folderState(work), counts);
  }

  // Compares a folder with the states before and after the action.
  void check(const FolderState& now, Counts& counts) const {
    for (const auto& [name, recs] : now)
      if (!recs) ++counts.unreadable;
    {
      const FolderState books = part(now, true);
      const FolderState tables = part(now, false);
      const bool booksBefore = books == part(before_, true), booksAfter = books == part(after_, true);
      const bool tablesBefore = tables == part(before_, false), tablesAfter = tables == part(after_, false);
      // Tables that are the same before and after (the action changes only a workbook) bind the
      // workbooks to neither side.
      if ((!booksBefore && !booksAfter) || (tablesBefore && !tablesAfter && !booksBefore) ||
          (tablesAfter && !tablesBefore && !booksAfter))
        ++counts.mixedBooks;
    }
    if (now == before_) {
      ++counts.before;
      return;
    }
    if (now == after_) {
      ++counts.after;
      return;
    }
    ++counts.mixed;
    for (const auto& [name, recs] : before_) {
      if (!recs) continue;
      std::multiset<std::string> have;
      auto it = now.find(name);
      if (it != now.end() && it->second) have.insert(it->second->begin(), it->second->end());
      auto a = after_.find(name);
      if (a != after_.end() && a->second) have.insert(a->second->begin(), a->second->end());
      for (const auto& r : *recs)
        if (!have.count(r)) ++counts.lost;
    }
    if (counts.firstMixed.empty()) {
      for (const auto& [name, recs] : now) {
        const auto b = before_.find(name);
        const auto a = after_.find(name);
        const bool asBefore = b != before_.end() && b->second == recs;
        const bool asAfter = a != after_.end() && a->second == recs;
        if (!asBefore) counts.firstMixed += name + (asAfter ? ":after " : ":neither ");
      }
    }
  }

 private:
  std::string writer_;
  std::string action_;
  fs::path root_;
  bool ok_ = false;
  std::chrono::duration<double> duration_{};
  double bound_ = 0;  // seconds: kill instants are drawn from [0, bound_)
  FolderState before_;
  FolderState after_;
};

}  // namespace velt::test::campaign
