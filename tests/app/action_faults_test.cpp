// The writing actions above the store with each of their file calls failing in turn (a full
// disk: the calls that change files refuse with "No space left on device"): no crash, an error
// told in the system's words, and the folder byte for byte as before; a run that took the fault
// in its stride is wholly done. The folders are the kill campaign's, made once per action by the
// test writer and copied for every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/startup.h"
#include "blocks/auxiliaries/ptsne.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "blocks/lines/distribution.h"
#include "blocks/substation/pbc.h"
#include "fake_ui.h"
#include "fault_injection.h"
#include "framework/block_actions.h"
#include "framework/row_import.h"
#include "store/journal.h"
#include "test_support.h"
#include "totals/month_end.h"
#include "totals/summation.h"
#include "totals/totals_archive.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

// The writer's folder of an action, made once and taken by the start-up once, so that a start-up
// in the action finds nothing to do.
const fs::path& preparedFolder(const std::string& action) {
  static test::TempDir root;
  static std::map<std::string, fs::path> made;
  auto it = made.find(action);
  if (it != made.end()) return it->second;
  const fs::path dir = root / action;
  fs::create_directories(dir);
  const std::string writer = VELT_TEST_WRITER;
  EXPECT_EQ(test::run(writer + " prepare " + action + " " + test::quote(dir)).exitCode, 0);
  EXPECT_EQ(test::run(writer + " settle " + action + " " + test::quote(dir)).exitCode, 0);
  return made.emplace(action, dir).first->second;
}

// A session started on the fixture before the faults are armed: the start-up is no part of the
// action, and a start-up on a disk that refuses every write ends before any action can run.
struct Started {
  test::FakeUi ui;
  std::unique_ptr<Session> session;
};

std::unique_ptr<Started>& started() {
  static std::unique_ptr<Started> s;
  return s;
}

void startOn(const fs::path& from, const fs::path& dir) {
  fs::copy(from, dir, fs::copy_options::recursive);
  auto st = std::make_unique<Started>();
  st->ui.showReports = false;
  // Every question of the action answered OK (the error question's Yes is not among them).
  st->ui.answers.assign(100, Answer::Ok);
  st->session = std::make_unique<Session>(dir, st->ui);
  ASSERT_EQ(st->session->startup(), StartResult::Ready);
  st->session->state().k_pes = 1;
  // The start-up's memory of the tables it checked knows the files by their inode, so it differs
  // for every copy of the folder; no action writes it.
  fs::remove(dir / ".velt-st.tables");
  started() = std::move(st);
}

// Runs `step` on the started session and ends it; the error the user was told, if any.
std::optional<std::string> inSession(const std::function<void(Session&)>& step) {
  std::unique_ptr<Started> st = std::move(started());
  if (!st) return std::string("no session was started");
  step(*st->session);
  std::optional<std::string> error;
  if (st->session->errors().failed()) error = st->session->errors().lastMessage();
  st->session->cleanup();
  return error;
}

struct ActionCase {
  const char* name;
  const char* folder;  // the writer's action whose folder it starts from
  std::function<void(Session&)> step;
};

std::vector<ActionCase> cases() {
  const auto guarded = [](const char* what, std::function<void(Session&)> fn) {
    return [what, fn](Session& s) { s.errors().guard(what, [&] { fn(s); }); };
  };
  return {
      {"month_end", "monthend",
       [](Session& s) {
         // One enterprise holds every kind of step (every block, block 4, the summation, the
         // archives); three would only repeat them, at three times the runs.
         MonthEndOptions o;
         o.enterprises = {1};
         o.archive = true;
         runMonthEnd(s, o);
       }},
      {"calculation", "calcbook", guarded("calc", [](Session& s) { runCalculation(s, pbcBlock(), false); })},
      {"archive", "calcbook", guarded("archive", [](Session& s) { writeArchive(s, pbcBlock()); })},
      {"load", "calcbook", guarded("load", [](Session& s) { loadFromArchive(s, pbcBlock(), 5, 2015); })},
      {"sum_substations", "sumsne", guarded("sum", [](Session& s) { sumSubstations(s); })},
      {"substation_add", "sumsne", guarded("add", [](Session& s) { addSubstation(s, std::string("ПС Новая")); })},
      {"substation_delete", "sumsne", guarded("delete", [](Session& s) { deleteSubstation(s, 1); })},
      {"import", "calcbook", guarded("import", [](Session& s) {
         // The rows of the prepared folder's own pbc.dbf, as a file brought from another computer.
         importRows(s, pbcBlock(), preparedFolder("calcbook") / "pbc.dbf", "pbc.dbf", {"nom"});
       })},
      {"shares", "calcbook", guarded("shares", [](Session& s) {
         std::array<double, 12> p{};
         p.fill(0.08);
         p[11] = 0.12;
         storeShares(s.db().table(coronaShares().table), coronaShares(), p);
       })},
      {"w_exchange", "sumsne", guarded("w", [](Session& s) {
         // "Запись столбца W" into enersne.xls, then "Чтение столбца W" back from it.
         exportW(s);
         importW(s);
       })},
      {"sne_set", "sumsne", guarded("sne-set", [](Session& s) {
         // What the console's sne-set does once its values are checked: n220, stored with its copy.
         const std::size_t rec = requireSneRecord(s, kEnterpriseRecord);
         store::Transaction tx(s.db(), "sne-set");
         if (const auto why = storeSneValue(s, rec, "n220", 2.0)) throw store::StoreError(*why);
         tx.commit();
       })},
      {"summation", "monthend", guarded("calc 13", [](Session& s) { runSummation(s, true); })},
      {"totals", "totals", guarded("totals", [](Session& s) { printTotalsOf(s, 5, 2015, 5, false); })},
  };
}

class ActionFaults : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionFaults, EveryFailingCallUndoesTheActionAndSaysWhy) {
  const ActionCase c = GetParam();
  const fs::path& from = preparedFolder(c.folder);
  test::FaultOptions o;
  o.ops = store::io::kChangingOps;
  const test::FaultReport r = test::runWithEachCallFailing(
      [&](const fs::path& dir) { startOn(from, dir); }, [&](const fs::path&) { return inSession(c.step); }, o);
  // The workbook layer names a full disk in Russian words, which name the cause as well.
  test::FaultReport kept = r;
  std::erase_if(kept.problems, [](const std::string& p) {
    return p.find("does not name the cause") != std::string::npos && p.find("нет места на диске") != std::string::npos;
  });
  EXPECT_TRUE(kept.problems.empty()) << kept;
  EXPECT_GT(r.failedRuns, 0u) << r;
}

INSTANTIATE_TEST_SUITE_P(Actions, ActionFaults, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace velt
