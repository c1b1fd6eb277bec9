// Child process of the crash-safety tests and of the kill campaign.
//
//   velt_test_writer FILE                  restructures and packs the table in a loop until killed
//   velt_test_writer prepare ACTION DIR    builds in DIR the folder the action starts from
//   velt_test_writer run ACTION DIR [--fsize BYTES]
//                                          runs the action once on DIR and exits
//   velt_test_writer settle ACTION DIR     does what "run" does before the action, and exits
//
// ACTION is load (block 2's rows of April 2015 loaded in place of May's), archive (block 2's
// May archive written again over the earlier one), calc (block 2's calculation over 999 rows),
// upgrade (the upgrade group of pbc over a table of the earlier layout) or pack (start-up's
// compaction of a table mostly marked deleted). "run" prints "ready" once the folder is taken and
// the action is about to start and "done" when it has ended, so that the parent can time its kill; --fsize limits the size of
// every file written from then on (SIGXFSZ ignored), as a full disk does. Everything the program
// tells the user is printed, one line each.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "platform/ui.h"
#include "blocks/substation/pbc.h"
#include "framework/block_actions.h"
#include "store/table.h"
#include "store/upgrade.h"

namespace {

using namespace velt;

class PrintingUi : public Ui {
 public:
  Answer ask(std::string_view text, std::string_view, Buttons buttons, Icon, Answer def) override {
    std::printf("ask: %.*s\n", static_cast<int>(text.size()), text.data());
    return buttons == Buttons::OkCancel ? Answer::Ok : def;
  }
  void tell(std::string_view text, std::string_view, Icon) override {
    std::printf("tell: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void notice(std::string_view text, double) override {
    std::printf("notice: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void preview(const ReportDocument&) override {}
};

constexpr int kRows = 999;

void fail(const std::string& why) {
  std::fprintf(stderr, "velt_test_writer: %s\n", why.c_str());
  std::exit(2);
}

void loopRewrites(const char* file) {
  using namespace velt::store;
  Table t = Table::open(file);
  std::puts("ready");
  std::fflush(stdout);
  for (int i = 0;; ++i) {
    switch (i % 3) {
      case 0: t.pack(); break;
      case 1: t.alterColumn("val", N("val", 14, 3)); break;
      case 2: t.alterColumn("val", N("val", 12, 2)); break;
    }
  }
}

// Rows of block 2 for enterprise 2 (and a few of enterprise 1, which no action may touch).
void typeRows(store::Table& pbc) {
  const int names = pbc.fieldIndex("names"), tip = pbc.fieldIndex("tip"), sn = pbc.fieldIndex("sn"),
            t = pbc.fieldIndex("t"), unom2 = pbc.fieldIndex("unom2"), nom = pbc.fieldIndex("nom"),
            npp = pbc.fieldIndex("npp");
  static const char* const levels[] = {"6-20", "35", "110", "220", "500"};
  for (int i = 0; i < 5; ++i)
    pbc.append({{nom, 1.0}, {npp, double(i + 1)}, {names, "ПС Чужая " + std::to_string(i)}, {tip, std::string("БСК")},
                {sn, 7.0}, {t, 100.0}});
  for (int i = 0; i < kRows; ++i)
    pbc.append({{nom, 2.0},
                {npp, double(i + 1)},
                {names, "ПС №" + std::to_string(i + 1)},
                {tip, std::string(i % 3 ? "БСК" : "СТК")},
                {sn, 1.0 + i % 50},
                {t, 100.0 + i % 600},
                {unom2, std::string(levels[i % 5])}});
}

void startSession(Session& s) {
  if (s.startup() != StartResult::Ready) fail("start-up failed");
  s.state().k_pes = 2;
}

void prepare(const std::string& action, const std::string& dir) {
  PrintingUi ui;
  if (action == "upgrade" || action == "pack") {
    using namespace velt::store;
    // pbc as the earlier edition wrote it: npp two digits wide, no names, unom2, tip or period.
    std::vector<Field> fields{N("nom", 2), N("npp", 2), N("sn", 8, 2), N("t", 6), N("dw", 10, 2)};
    if (action == "pack") fields = {N("nom", 2), N("npp", 3), C("names", 15), N("sn", 8, 2)};
    Table t = Table::create(std::string(dir) + "/pbc.dbf", fields);
    for (int i = 0; i < (action == "pack" ? 20 * kRows : kRows); ++i) {
      std::vector<std::pair<int, Value>> v{{0, 2.0}, {1, double(i % 99 + 1)}, {2, double(i % 50)}, {3, double(i)}};
      if (action == "pack") v = {{0, 2.0}, {1, double(i % 999 + 1)}, {2, "ПС " + std::to_string(i)}, {3, double(i % 50)}};
      t.append(v);
      if (action == "pack" && i % 3 != 0) t.markDeleted(t.size() - 1);
    }
    return;
  }
  Session s(dir, ui);
  startSession(s);
  typeRows(s.db().table("pbc"));
  const BlockDefinition& def = pbcBlock();
  // April computed and archived (the rows a load brings back), then May computed and archived
  // once (the archive the writing replaces).
  setPeriod(s.db().table("rasper"), s.state(), 4, 2015);
  if (runCalculation(s, def, false) != CalcOutcome::Done || writeArchive(s, def) != ArchiveOutcome::Written)
    fail("April could not be archived");
  setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
  if (runCalculation(s, def, false) != CalcOutcome::Done || writeArchive(s, def) != ArchiveOutcome::Written)
    fail("May could not be archived");
  if (action == "archive") {
    // New inputs computed again, so that the writing replaces the archive with other figures.
    store::Table& pbc = s.db().table("pbc");
    for (std::size_t rec : blockRows(s, def)) pbc.set(rec, "sn", pbc.number(rec, "sn") + 1);
    if (runCalculation(s, def, false) != CalcOutcome::Done) fail("May could not be computed again");
  }
  if (action == "calc") {
    // The rows and results of another period, so that the calculation changes every row,
    // main and the dw_u record.
    setPeriod(s.db().table("rasper"), s.state(), 6, 2015);
  }
}

void runAction(const std::string& action, const std::string& dir, long fsize, bool settleOnly) {
  PrintingUi ui;
  auto limit = [&] {
    if (fsize <= 0) return;
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) fail("setrlimit");
  };
  auto ready = [&] {
    if (settleOnly) std::exit(0);
    std::puts("ready");
    std::fflush(stdout);
  };
  if (action == "upgrade" || action == "pack") {
    store::Database db(dir);
    db.lockFolder();
    limit();
    ready();
    ErrorHandler errors(ui);
    if (action == "upgrade") {
      errors.guard("runUpgrade 6", [&] {
        store::runUpgrade(db, 6, 6, [&](const std::string& step, const std::exception& e) { return errors.handle(e, step); });
      });
    } else {
      errors.guard("OPEN_DB(\"pbc\")", [&] { OPEN_DB(db, ui, "pbc"); });
    }
    std::puts("done");
    return;
  }
  Session s(dir, ui);
  startSession(s);
  const BlockDefinition& def = pbcBlock();
  limit();
  ready();
  s.errors().guard(action, [&] {
    if (action == "load") {
      if (loadFromArchive(s, def, 4, 2015) != LoadOutcome::Loaded) fail("nothing loaded");
    } else if (action == "archive") {
      if (writeArchive(s, def) != ArchiveOutcome::Written) fail("nothing archived");
    } else if (action == "calc") {
      if (runCalculation(s, def, false) != CalcOutcome::Done) fail("the calculation did not end");
    } else {
      fail("unknown action " + action);
    }
  });
  std::puts("done");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) loopRewrites(argv[1]);
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  long fsize = 0;
  if (argc >= 6 && std::strcmp(argv[4], "--fsize") == 0) fsize = std::atol(argv[5]);
  if (mode == "prepare") {
    prepare(argv[2], argv[3]);
  } else if (mode == "run" || mode == "settle") {
    runAction(argv[2], argv[3], fsize, mode == "settle");
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
