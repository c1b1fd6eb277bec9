// Injected I/O faults, call by call: the harness of the store's failure tests.
//
// An action is given as a function over a fixture folder. runWithEachCallFailing() builds a
// fresh fixture, runs the action once without faults (the state after it, and how many file
// calls it makes), and then once more for each call n = 1, 2, 3 ... with the nth call of the
// layer (store/file_io.h) failing, until a run completes without reaching the fault. After
// each run in which the fault fired it checks:
//   - an error was reported (the action threw, or returned an error text) and its text names
//     the system's cause ("No space left on device"), and the folder's files are byte for byte
//     as before the action (after the recovery a start-up does, for persistent faults);
//   - or, when the action took the failure in its stride and reported success, the folder is
//     as after a run without faults (after start-up's recovery, which removes litter).
// A crash ends the test program, which is a failure as well.
//
//   auto report = velt::test::runWithEachCallFailing(
//       [](const fs::path& dir) { makeTables(dir); },
//       velt::test::throwing([](const fs::path& dir) {
//         Table t = Table::open(dir / "pbc.dbf");
//         t.append({{0, 1.0}});
//       }));
//   EXPECT_TRUE(report.problems.empty()) << report;
//   EXPECT_GT(report.failedRuns, 0u);
//
// FaultOptions chooses the kinds of call (io::kChangingOps for a full disk), the fault, and
// whether it persists from the nth call on.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/file_io.h"
#include "test_support.h"

namespace velt::test {


// Every file under `dir` (relative name → bytes), the folder lock file excepted: it is made
// empty by the first lock of the folder and holds nothing. The archives' memories of their
// periods (and one being written) are left out too: they know the tables by their inode, so
// they differ for every copy of a folder, and one missing or stale is only read past.
inline std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
      continue;
    }
    if (rel == ".velt-st.lock" || rel.rfind(".velt-st.periods.", 0) == 0) continue;
    out[rel] = readFile(e.path());
  }
  return out;
}

// The same with the date of last change in each table header (bytes 1..3) blanked: the one
// thing two runs of the same action may write differently (across midnight).
inline std::map<std::string, std::string> withoutTableDates(std::map<std::string, std::string> s) {
  for (auto& [name, bytes] : s) {
    const bool dbf = name.size() > 4 && (name.compare(name.size() - 4, 4, ".dbf") == 0 ||
                                         name.compare(name.size() - 4, 4, ".DBF") == 0);
    if (dbf && bytes.size() >= 4) bytes.replace(1, 3, 3, '\0');
  }
  return s;
}

// The names whose bytes differ between two snapshots, for a message.
inline std::string snapshotDifference(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) out += " -" + name;
    else if (it->second != bytes) out += " ~" + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += " +" + name;
  return out;
}

// What an action reports: nothing when it succeeded, else its error text.
using FaultAction = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// An action that reports failure by throwing.
inline FaultAction throwing(std::function<void(const std::filesystem::path&)> fn) {
  return [fn = std::move(fn)](const std::filesystem::path& dir) -> std::optional<std::string> {
    fn(dir);
    return std::nullopt;
  };
}

// What a start-up does first: the unfinished action undone, litter removed, table ends mended.
inline void startUpRecovery(const std::filesystem::path& dir) {
  store::Database db(dir);
  db.lockFolder();
}

struct FaultOptions {
  store::io::OpMask ops = store::io::kAllOps;
  store::io::Fault fault = store::io::Fault::NoSpace;
  bool persistent = false;
  // Run with faults off after a run, before the folder is compared with the state after a run
  // without faults, and (persistent faults only) with the state before.
  std::function<void(const std::filesystem::path&)> recover = startUpRecovery;
  std::size_t maxCalls = 20000;  // a guard against an action that never ends
};

struct FaultReport {
  std::size_t calls = 0;       // calls of the chosen kinds in a run without faults
  std::size_t failedRuns = 0;  // runs that reported the injected failure
  std::size_t absorbedRuns = 0;  // runs in which the fault fired but the action succeeded
  std::vector<std::string> problems;
};

inline std::ostream& operator<<(std::ostream& os, const FaultReport& r) {
  os << r.calls << " calls, " << r.failedRuns << " failed runs, " << r.absorbedRuns << " absorbed";
  for (const auto& p : r.problems) os << "\n  " << p;
  return os;
}

inline FaultReport runWithEachCallFailing(const std::function<void(const std::filesystem::path&)>& makeFixture,
                                          const FaultAction& action, const FaultOptions& opt = {}) {
  namespace io = store::io;
  FaultReport report;
  auto runOnce = [&](const std::filesystem::path& dir, std::optional<std::size_t> nth) {
    std::optional<std::string> error;
    if (nth) io::FaultInjection::arm({*nth, opt.ops, opt.fault, opt.persistent});
    try {
      error = action(dir);
    } catch (const std::exception& e) {
      error = std::string(e.what());
    } catch (...) {
      error = std::string("(an exception that is no std::exception)");
    }
    io::FaultInjection::disarm();
    return error;
  };

  // The run without faults: the state after the action and the number of calls.
  std::map<std::string, std::string> after;
  {
    TempDir d;
    makeFixture(d.path());
    io::FaultInjection::arm({static_cast<std::size_t>(-1), opt.ops, opt.fault, false});
    std::optional<std::string> error;
    try {
      error = action(d.path());
    } catch (const std::exception& e) {
      error = std::string(e.what());
    }
    report.calls = io::FaultInjection::counted();
    io::FaultInjection::disarm();
    if (error) {
      report.problems.push_back("the action fails without any fault: " + *error);
      return report;
    }
    if (opt.recover) opt.recover(d.path());
    after = withoutTableDates(folderSnapshot(d.path()));
  }

  const std::string reason = io::FaultInjection::reason(opt.fault);
  for (std::size_t n = 1; n <= opt.maxCalls; ++n) {
    TempDir d;
    makeFixture(d.path());
    const auto before = folderSnapshot(d.path());
    const std::optional<std::string> error = runOnce(d.path(), n);
    const bool fired = io::FaultInjection::fired();
    const std::string at = "call " + std::to_string(n) + ": ";
    if (!fired) {
      if (error) report.problems.push_back(at + "fails without the fault: " + *error);
      break;
    }
    if (!error) {
      ++report.absorbedRuns;
      if (opt.recover) opt.recover(d.path());
      const auto now = withoutTableDates(folderSnapshot(d.path()));
      if (now != after)
        report.problems.push_back(at + "reported success but the folder is not as after the action:" +
                                  snapshotDifference(after, now));
      continue;
    }
    ++report.failedRuns;
    // A full disk may be told in the program's own words, as the workbooks tell it.
    const bool named = error->find(reason) != std::string::npos ||
                       (opt.fault == io::Fault::NoSpace && error->find("нет места на диске") != std::string::npos);
    if (!named)
      report.problems.push_back(at + "the message does not name the cause (" + reason + "): " + *error);
    auto now = folderSnapshot(d.path());
    if (now != before && opt.persistent && opt.recover) {
      opt.recover(d.path());
      now = folderSnapshot(d.path());
    }
    if (now != before)
      report.problems.push_back(at + "the folder is not as before (" + *error + "):" +
                                snapshotDifference(before, now));
  }
  return report;
}

}  // namespace velt::test
