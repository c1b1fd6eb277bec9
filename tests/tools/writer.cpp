// Child process of the crash-safety tests and of the kill campaign.
//
//   velt_test_writer FILE                  restructures and packs the table in a loop until killed
//   velt_test_writer FILE in-place         moves a record from far back to the end in a loop until
//                                          killed, each move one action that packs in place
//   velt_test_writer prepare ACTION DIR    builds in DIR the folder the action starts from
//   velt_test_writer run ACTION DIR [--fsize BYTES]
//                                          runs the action once on DIR and exits
//   velt_test_writer settle ACTION DIR     does what "run" does before the action, and exits
//
// ACTION is load (block 2's rows of April 2015 loaded in place of May's), archive (block 2's
// May archive written again over the earlier one, after January to April), calc (block 2's calculation over 999 rows),
// upgrade (the upgrade group of pbc over a table of the earlier layout) or pack (start-up's
// compaction of a table mostly marked deleted), among others (runAction lists them all); wimport
// reads block 8's W of 999 rows back from enersne.xls, and period is the totals viewer's
// "За период" with tmp holding the list of another enterprise. "run" prints "ready" once the folder is taken and
// the action is about to start and "done" when it has ended, so that the parent can time its kill; --fsize limits the size of
// every file written from then on (SIGXFSZ ignored), as a full disk does. Everything the program
// tells the user is printed, one line each.
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/auxiliaries/ptsne.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "blocks/lines/distribution.h"
#include "platform/ui.h"
#include "blocks/substation/pbc.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "framework/row_import.h"
#include "store/database.h"
#include "store/journal.h"
#include "store/table.h"
#include "store/upgrade.h"
#include "totals/month_end.h"
#include "totals/summation.h"
#include "totals/totals_archive.h"

namespace {

using namespace velt;
namespace fs = std::filesystem;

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

// Moves a record from far back to the end, the original marked and packed away in place, one
// action at a time, until killed: the records after it span several pages of the journal, and
// only the pack writes most of them.
void loopPacksInPlace(const char* file) {
  using namespace velt::store;
  const fs::path dir = fs::path(file).parent_path();
  Table t = Table::open(file);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    Transaction tx(dir, "перенос записи");
    const std::size_t n = t.size(), back = n / 3;
    t.appendCopy(n - back);
    t.markDeleted(n - back);
    t.pack();
    if (t.size() != n) fail("the pack left " + std::to_string(t.size()) + " records");
    tx.commit();
  }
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

using Row = std::vector<std::pair<std::string, store::Value>>;

struct BlockRows {
  const char* table;
  std::vector<Row> rows;
};

// Rows of every block that compute without a stop.
std::vector<BlockRows> everyBlock() {
  const auto s = [](const char* text) { return store::Value(std::string(text)); };
  return {
      {"pbc", {{{"names", s("ПС Южная")}, {"tip", s("БСК")}, {"sn", 5.0}, {"t", 500.0}, {"unom2", s("110")}}}},
      {"pit",
       {{{"names", s("ПС Южная")}, {"tip", s("ТТ")}, {"k", 40.0}, {"unom", s("0.4")}, {"unom2", s("0.4")}},
        {{"names", s("ПС Южная")}, {"tip", s("ПС")}, {"k", 3.0}, {"unom", s("220")}, {"unom2", s("220")}}}},
      {"ptr",
       {{{"names", s("ПС Южная")}, {"tip", s("РБНГ")}, {"im", 10.0}, {"in", 600.0}, {"dp", 12.5}, {"x", 0.35},
         {"nf", 1.0}, {"kz", 0.85}, {"tgf", 0.4}, {"w", 3000.0}, {"unom2", s("110")}}}},
      {"pshr",
       {{{"names", s("ПС Озерная")}, {"unom", s("110")}, {"sn", 50.0}, {"nr", 2.0}, {"tr", 744.0},
         {"unom2", s("110")}}}},
      {"pirm",
       {{{"tx", s("ПС Лесная")}, {"tip", s("СК")}, {"sn", 20.0}, {"tr", 700.0}, {"wqg", 6000.0}, {"wqp", 1000.0},
         {"qm", 15.0}, {"unom2", s("110")}}}},
      {"ptsne",
       {{{"name", s("ПС Лесная")}, {"priz", 2.0}, {"tip", s("ТМ-100/10")}, {"st", s("НН")}, {"tg", 0.5},
         {"kz", 0.6}, {"w", 20.0}, {"unom2", s("110")}, {"otkl", 0.0}}}},
      {"pk",
       {{{"name", s("ВЛ 220")}, {"unom", 220.0}, {"sf", 300.0}, {"l", 100.0}, {"nl", 1.0}, {"td", 20.0},
         {"ts", 10.0}, {"ti", 2.0}, {"otkl", 0.0}, {"konstr", 7.0}}}},
      {"ptuvl",
       {{{"names", s("ВЛ 10 кВ")}, {"unom", s("10")}, {"k", 100.0}, {"td", 0.0}, {"ts", 0.0}, {"otkl", 0.0}}}},
      {"ptukl",
       {{{"names", s("КЛ 10 кВ")}, {"unom", s("10")}, {"f", s("120")}, {"l", 10.0}, {"otkl", 0.0}, {"t", 5.98}}}},
      {"ptdgr",
       {{{"name", s("ПС Лесная")}, {"priz", 2.0}, {"tip", s("ТМ-100/10")}, {"k", 2.0}, {"otkl", 0.0},
         {"unom2", s("6-20")}}}},
      {"pg",
       {{{"names", s("ВЛ Горная")}, {"unom", s("4x600")}, {"k", 20.0}, {"tip", s("20")}, {"unom2", s("220")},
         {"w", 0.0}}}},
  };
}

// The inputs of every block and block 4 of three enterprises, and the shares corona and ice
// melting read, for May 2015.
void fillEveryBlock(Session& s) {
  setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
  for (const BlockRows& b : everyBlock()) {
    store::Table& t = s.db().table(b.table);
    for (int nom = 1; nom <= 3; ++nom)
      for (const Row& row : b.rows) {
        const std::size_t rec = t.appendBlank();
        t.set(rec, "nom", static_cast<double>(nom));
        for (const auto& [field, value] : row) t.set(rec, field, value);
        // Each enterprise its own figures.
        if (t.hasField("sn") && t.number(rec, "sn") > 0) t.set(rec, "sn", t.number(rec, "sn") + nom);
      }
  }
  store::Table& popr_k = s.db().table("popr_k");
  for (int m = 1; m <= 10; ++m) popr_k.set(0, "p" + std::to_string(m), 0.1);
  popr_k.set(0, "p13", 1.0);
  s.db().table("popr").set(0, "p5", 8.33);
  s.db().table("popr1").set(0, "p5", 8.0);
  prov_sne(s);
  store::Table& sne = s.db().table("sne");
  for (int nom = 1; nom <= 3; ++nom) {
    s.state().k_pes = nom;
    const std::size_t rec = *sneRecord(s, kEnterpriseRecord);
    sne.set(rec, "n110_10", 3.0);
    sne.set(rec, "nm110", 5.0 + nom);
  }
}

// New inputs in every block, so that a second run changes every result.
void changeInputs(Session& s) {
  for (const BlockRows& b : everyBlock()) {
    store::Table& t = s.db().table(b.table);
    for (const char* f : {"sn", "k", "l", "w"})
      if (t.hasField(f)) {
        for (std::size_t rec : t.select()) t.set(rec, f, t.number(rec, f) + 1);
        break;
      }
  }
}

MonthEndOptions everyEnterprise() {
  MonthEndOptions o;
  o.enterprises = {1, 2, 3};
  o.workbook = o.archive = true;
  return o;
}

// Two substations of enterprise 1 computed for May 2015.
void computeSubstations(Session& s, double extra) {
  s.state().k_pes = 1;
  store::Table& sne = s.db().table("sne");
  for (const auto& sub : loadSubstations(s)) {
    const std::size_t rec = *sneRecord(s, sub.nom1);
    sne.set(rec, "n110_10", 1.0 + extra);
    sne.set(rec, "nm110", 2.0 + sub.nom1);
    if (calculateSne(s, sub.nom1) != SneCalcOutcome::Done) fail("a substation could not be computed");
  }
}

void startSession(Session& s) {
  if (s.startup() != StartResult::Ready) fail("start-up failed");
  s.state().k_pes = 2;
}

void prepare(const std::string& action, const fs::path& dir) {
  PrintingUi ui;
  if (action == "upgrade" || action == "pack") {
    using namespace velt::store;
    // pbc as the earlier edition wrote it: npp two digits wide, no names, unom2, tip or period.
    std::vector<Field> fields{N("nom", 2), N("npp", 2), N("sn", 8, 2), N("t", 6), N("dw", 10, 2)};
    if (action == "pack") fields = {N("nom", 2), N("npp", 3), C("names", 15), N("sn", 8, 2)};
    Table t = Table::create(dir / "pbc.dbf", fields);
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
  if (action == "wimport") {
    // Block 8's rows of the first enterprise, their W written into enersne.xls and then changed
    // in the table, so that reading the file back changes every row.
    setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
    s.state().k_pes = 1;
    store::Table& ptsne = s.db().table("ptsne");
    for (int i = 0; i < kRows; ++i)
      ptsne.append({{ptsne.fieldIndex("nom"), 1.0},
                    {ptsne.fieldIndex("npp"), double(i + 1)},
                    {ptsne.fieldIndex("name"), "ПС №" + std::to_string(i + 1)},
                    {ptsne.fieldIndex("w"), 10.0 + i % 500}});
    if (exportW(s) != WExchange::Done) fail("W could not be written into enersne.xls");
    for (std::size_t rec : ptsne.select()) ptsne.set(rec, "w", ptsne.number(rec, "w") + 5);
    return;
  }
  if (action == "monthend" || action == "totals" || action == "period" || action == "calcbook") {
    fillEveryBlock(s);
    // Run once, so that the next run replaces the archives and rewrites the workbook's sheets.
    if (runMonthEnd(s, everyEnterprise()).status != MonthEndStatus::Done) fail("the first month end failed");
    if (action == "totals" || action == "period") {
      s.state().k_pes = 1;
      if (printTotalsOf(s, 5, 2015, 5, true) != ArchivePrint::Printed) fail("no totals printed");
      // Another archive of May, so that the next sums differ.
      changeInputs(s);
      if (runMonthEnd(s, everyEnterprise()).status != MonthEndStatus::Done) fail("the second month end failed");
      // The viewer opened last for the second enterprise: tmp holds that one's list, which
      // "За период" of the first replaces.
      if (action == "period") {
        s.state().k_pes = 2;
        if (openTotalsList(s).empty()) fail("no list of the second enterprise");
      }
    } else {
      changeInputs(s);
    }
    return;
  }
  if (action == "calc13") {
    fillEveryBlock(s);
    if (runMonthEnd(s, everyEnterprise()).status != MonthEndStatus::Done) fail("the first month end failed");
    // Block 2 of the first enterprise computed again from new inputs, so that the sum changes.
    changeInputs(s);
    s.state().k_pes = 1;
    if (runCalculation(s, pbcBlock(), false) != CalcOutcome::Done) fail("block 2 could not be computed again");
    return;
  }
  if (action == "shares") {
    std::array<double, 12> p{};
    p.fill(0.08);
    p[11] = 0.12;
    if (!storeShares(s.db().table(coronaShares().table), coronaShares(), p)) fail("the shares were refused");
    return;
  }
  if (action == "import") {
    // The rows to bring in: a copy of pbc.dbf in a folder of its own, as from another computer.
    typeRows(s.db().table("pbc"));
    fs::create_directories(dir / "import");
    fs::copy_file(dir / "pbc.dbf", dir / "import" / "pbc.dbf");
    return;
  }
  if (action == "sumsne" || action == "addsne" || action == "delsne" || action == "sneset") {
    setPeriod(s.db().table("rasper"), s.state(), 5, 2015);
    s.state().k_pes = 1;
    prov_sne(s);
    addSubstation(s, std::string("ПС Северная"));
    addSubstation(s, std::string("ПС Южная"));
    computeSubstations(s, 0);
    if (sumSubstations(s) != SubstationSumOutcome::Written) fail("the first sum failed");
    computeSubstations(s, 2);
    return;
  }
  typeRows(s.db().table("pbc"));
  const BlockDefinition& def = pbcBlock();
  // For the archive writing, the first quarter archived before: the copy of May it replaces
  // then lies near the end of a longer archive, which is packed in place.
  for (int month = 1; action == "archive" && month <= 3; ++month) {
    setPeriod(s.db().table("rasper"), s.state(), month, 2015);
    if (runCalculation(s, def, false) != CalcOutcome::Done || writeArchive(s, def) != ArchiveOutcome::Written)
      fail("the first quarter could not be archived");
  }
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

void runAction(const std::string& action, const fs::path& dir, long fsize, bool settleOnly) {
  PrintingUi ui;
  auto limit = [&] {
    if (fsize <= 0) return;
#ifdef _WIN32
    fail("--fsize: Windows has no limit on the size of written files");
#else
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) fail("setrlimit");
#endif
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
  // On a full disk (--fsize) an action that does not end is the expected outcome: it is printed
  // for the parent to check; otherwise it means the folder was not what the action needs.
  const auto expect = [&](bool ended, const std::string& why) {
    if (ended) return;
    if (fsize <= 0) fail(why);
    std::printf("not done: %s\n", why.c_str());
  };
  bool returned = false;
  s.errors().guard(action, [&] {
    if (action == "monthend") {
      const MonthEndOutcome r = runMonthEnd(s, everyEnterprise());
      if (r.failure) std::printf("failed: %s: %s\n", r.failure->what.c_str(), r.failure->message.c_str());
      for (const MonthEndResult& e : r.enterprises)
        std::printf("results of %s: %zu blocks\n", e.enterpriseName.c_str(), e.blocks.size());
      expect(r.status == MonthEndStatus::Done, "the month end did not end");
    } else if (action == "totals") {
      s.state().k_pes = 1;
      expect(printTotalsOf(s, 5, 2015, 5, true) == ArchivePrint::Printed, "no totals printed");
    } else if (action == "period") {
      // The viewer's "За период" on its line of May 2015, from May.
      s.state().k_pes = 1;
      expect(printTotalsOf(s, 5, 2015, 5, true) == ArchivePrint::Printed, "no totals printed");
    } else if (action == "wimport") {
      s.state().k_pes = 1;
      expect(importW(s) == WExchange::Done, "nothing read from enersne.xls");
    } else if (action == "sumsne") {
      s.state().k_pes = 1;
      expect(sumSubstations(s) == SubstationSumOutcome::Written, "the sum did not end");
    } else if (action == "addsne") {
      s.state().k_pes = 1;
      expect(addSubstation(s, std::string("ПС Новая")).has_value(), "no substation added");
    } else if (action == "delsne") {
      s.state().k_pes = 1;
      expect(deleteSubstation(s, 1), "no substation deleted");
    } else if (action == "sneset") {
      // What the console's sne-set does once its values are checked.
      s.state().k_pes = 1;
      const std::size_t rec = requireSneRecord(s, kEnterpriseRecord);
      store::Transaction tx(s.db(), "sne-set");
      if (const auto why = storeSneValue(s, rec, "n220", 3.0)) fail(*why);
      tx.commit();
    } else if (action == "calc13") {
      s.state().k_pes = 1;
      expect(runSummation(s, true) == SumOutcome::Done, "the summation did not end");
    } else if (action == "shares") {
      std::array<double, 12> p{};
      p.fill(0.1);
      p[10] = 0.0;
      p[11] = 0.0;
      expect(storeShares(s.db().table(coronaShares().table), coronaShares(), p), "the shares were refused");
    } else if (action == "import") {
      s.state().k_pes = 1;
      expect(importRows(s, def, dir / "import" / "pbc.dbf", "pbc.dbf", {"nom"}) == ImportOutcome::Imported,
             "nothing imported");
    } else if (action == "calcbook") {
      s.state().k_pes = 1;
      expect(runCalculation(s, def, true, standardFinish()) == CalcOutcome::Done, "the calculation did not end");
    } else if (action == "load") {
      expect(loadFromArchive(s, def, 4, 2015) == LoadOutcome::Loaded, "nothing loaded");
    } else if (action == "archive") {
      expect(writeArchive(s, def) == ArchiveOutcome::Written, "nothing archived");
    } else if (action == "calc") {
      expect(runCalculation(s, def, false) == CalcOutcome::Done, "the calculation did not end");
    } else {
      fail("unknown action " + action);
    }
    returned = true;
  });
  if (!returned) expect(false, "the action ended with a run-time error");
  if (s.errors().failed()) std::printf("error: %s\n", s.errors().lastMessage().c_str());
  std::puts("done");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) loopRewrites(argv[1]);
  if (argc == 3 && std::strcmp(argv[2], "in-place") == 0) loopPacksInPlace(argv[1]);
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
