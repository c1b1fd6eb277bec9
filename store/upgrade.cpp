#include "store/upgrade.h"

#include "store/codepage.h"
#include "store/journal.h"
#include "store/utf8_path.h"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace velt::store {

namespace {

using Kind = UpgradeStep::Kind;

UpgradeStep pack() { return {Kind::Pack, Field{}}; }
UpgradeStep add(Field f) { return {Kind::Add, std::move(f)}; }
UpgradeStep set(Field f) { return {Kind::Set, std::move(f)}; }

void append(std::vector<UpgradeStep>& to, std::initializer_list<UpgradeStep> more) {
  to.insert(to.end(), more);
}

// Several columns added with one form, in the order given.
void addAll(std::vector<UpgradeStep>& steps, std::initializer_list<const char*> names, int width, int decimals = 0) {
  for (const char* n : names) steps.push_back(add(N(n, width, decimals)));
}

// A value with its lower and upper bound: base + "mn", base, base + "mx", each N 8.2.
void addBounded(std::vector<UpgradeStep>& steps, const std::string& base) {
  for (const std::string& n : {base + "mn", base, base + "mx"}) steps.push_back(add(N(n, 8, 2)));
}

std::vector<UpgradeGroup> buildGroups() {
  std::vector<UpgradeGroup> g;
  auto group = [&](std::string table, std::vector<UpgradeStep> steps) {
    g.push_back({static_cast<int>(g.size()) + 1, std::move(table), std::move(steps)});
  };

  group("kat_tran", {set(N("u", 3))});
  group("rasper", {add(L("chk1")), add(L("chk2"))});
  {
    std::vector<UpgradeStep> s = {pack(), add(N("std7", 6, 1))};
    addAll(s, {"nkz35", "nkz110", "nkz220", "nkz330", "nkz500"}, 3);
    addAll(s, {"npn35", "npn110", "npn220", "npn330", "npn500"}, 3);
    addAll(s, {"wotn", "wot", "wotx"}, 11, 2);
    s.push_back(add(N("npsk2", 4)));
    s.push_back(add(N("spl", 7, 4)));
    s.push_back(set(N("spl", 7, 4)));
    addAll(s, {"oxtr", "oxb", "wupr", "wob", "wbb"}, 11, 2);
    append(s, {add(N("nom1", 3)), add(C("nazv", 20)), add(N("nmec", 2)), add(N("ngod", 4))});
    group("sne", std::move(s));
  }
  {
    std::vector<UpgradeStep> s;
    addAll(s, {"wupr", "wob", "wbb"}, 11, 2);
    append(s, {add(N("nom1", 3)), add(C("nazv", 20)), add(N("nmec", 2)), add(N("ngod", 4))});
    group("arx_sne", std::move(s));
  }
  {
    std::vector<UpgradeStep> s;
    addAll(s, {"ptsnemn", "ptsnemx", "ptuvlmn", "ptuvlmx", "pgmn", "pgmx", "ptuklmn", "ptuklmx", "ptdgrmn", "ptdgrmx",
               "pitmntt", "pitmxtt", "pitmnpr", "pitmxpr"},
           8, 2);
    s.push_back(set(C("nob", 31)));
    group("main", std::move(s));
  }
  group("pbc", {set(N("npp", 3)), add(C("names", 15)), add(C("unom2", 4)), add(C("tip", 3)), add(N("nmec", 2)),
                add(N("ngod", 4))});
  group("arx_pbc", {set(N("npp", 3)), add(C("unom2", 4)), add(C("tip", 3))});
  group("ptuvl", {set(N("npp", 3)), set(N("k", 9, 1)), add(N("td", 5, 1)), add(N("ts", 5, 1)), add(N("nmec", 2)),
                  add(N("ngod", 4)), add(N("otkl", 5, 1))});
  group("arx_ptuvl",
        {set(N("npp", 3)), set(N("k", 9, 1)), add(N("td", 5, 1)), add(N("ts", 5, 1)), add(N("otkl", 5, 1))});
  group("ptukl", {set(N("npp", 3)), set(N("l", 7, 1)), add(N("nmec", 2)), add(N("ngod", 4)), add(N("otkl", 5, 1))});
  group("arx_ptukl", {set(N("npp", 3)), set(N("l", 7, 1)), add(N("otkl", 5, 1))});
  group("pg", {set(N("npp", 3)), set(C("tip", 8)), set(N("k", 9, 1)), add(N("nmec", 2)), add(N("ngod", 4)),
               add(N("w", 7, 3)), add(C("unom2", 4))});
  group("arx_pg", {set(N("npp", 3)), set(C("tip", 8)), set(N("k", 9, 1)), add(N("w", 7, 3)), add(C("unom2", 4))});
  group("ptr", {add(C("unom2", 4)), add(C("names", 15)), add(N("dp", 4, 1)), add(N("w", 6)), add(N("imax", 6)),
                add(N("tgf", 4, 2)), add(N("nmec", 2)), add(N("ngod", 4)), set(C("tip", 5))});
  group("arx_ptr", {add(C("unom2", 4)), add(N("tgf", 4, 2)), set(C("tip", 5))});
  group("pshr", {set(N("npp", 3)), add(C("unom2", 4)), add(C("names", 15)), add(N("nmec", 2)), add(N("ngod", 4))});
  group("arx_pshr", {set(N("npp", 3)), add(C("unom2", 4))});
  group("pit", {set(N("npp", 3)), set(N("k", 6)), set(C("tip", 4)), set(C("unom", 3)), add(C("unom2", 4)),
                add(C("names", 15)), add(N("nmec", 2)), add(N("ngod", 4))});
  group("arx_pit", {set(N("npp", 3)), set(N("k", 6)), set(C("tip", 4)), set(C("unom", 3)), add(C("unom2", 4))});
  group("pk", {set(N("npp", 3)), add(N("otkl", 4, 1)), add(N("nmec", 2)), add(N("ngod", 4)), add(Nnull("konstr", 2))});
  group("arx_pk", {set(N("npp", 3)), add(C("names", 15)), add(Nnull("konstr", 2)), add(N("otkl", 4, 1))});
  group("ptsne", {add(C("st", 2)), add(C("unom2", 4)), add(N("nmec", 2)), add(N("ngod", 4)), add(N("otkl", 5, 1)),
                  set(N("unom", 3))});
  group("arx_ptsne", {add(C("st", 2)), add(C("unom2", 4)), add(N("otkl", 5, 1)), set(N("unom", 3))});
  group("pirm", {add(C("unom2", 4)), add(N("nmec", 2)), add(N("ngod", 4))});
  group("arx_pirm", {add(C("unom2", 4))});
  group("ptdgr", {add(N("k", 5)), add(N("nmec", 2)), add(N("ngod", 4)), add(C("unom2", 4)), add(N("priz", 1))});
  group("arx_ptdgr", {add(N("k", 5)), add(C("unom2", 4)), add(N("priz", 1))});
  {
    std::vector<UpgradeStep> s;
    for (const char* level : {"04", "6", "35", "110", "220", "500"}) {
      addBounded(s, std::string("u") + level);
    }
    addAll(s, {"ptmn", "pt", "ptmx"}, 8, 2);
    for (const char* level : {"6", "35", "110", "220", "500"}) {
      addBounded(s, std::string("pt") + level + "n");
    }
    s.push_back(add(N("nom1", 3)));
    group("arx_sum", std::move(s));
  }
  {
    std::vector<UpgradeStep> s;
    for (const char* kind : {"tt", "th", "ch", "bh", "pn", "rv", "pr"})
      for (const char* level : {"04", "6", "35", "110", "220", "500"})
        s.push_back(add(N(std::string("pit") + level + kind, 8, 2)));
    addAll(s, {"pg6mn", "pg6", "pg6mx"}, 8, 2);
    group("dw_u", std::move(s));
  }
  return g;
}

// Runs one step on the table; throws what the store throws.
void runStep(const std::filesystem::path& file, const UpgradeStep& s, std::set<std::string>& columns) {
  switch (s.kind) {
    case Kind::Pack: {
      // A table without marked records is left alone: its rewrite would give the same records
      // and change nothing but the file's times.
      Table t = Table::open(file);
      if (t.count() < t.size()) t.pack();
      return;
    }
    case Kind::Add: {
      // The test is against the columns read before the group's steps, as the table stood.
      if (columns.count(asciiLower(s.field.name))) return;
      Table t = Table::open(file);
      t.addColumn(s.field);
      columns.insert(asciiLower(s.field.name));
      return;
    }
    case Kind::Set: {
      // alterColumn leaves the file untouched when the column already has the form, so
      // this costs the same on every start whatever the size of the table.
      Table t = Table::open(file);
      t.alterColumn(s.field.name, s.field);
      return;
    }
  }
}

}  // namespace

const std::vector<UpgradeGroup>& upgradeGroups() {
  static const std::vector<UpgradeGroup> g = buildGroups();
  return g;
}

std::string describe(const UpgradeGroup& g, const UpgradeStep& s) {
  switch (s.kind) {
    case Kind::Pack:
      return g.table + ": pack";
    case Kind::Add:
      return g.table + ": add " + s.field.name + " " + formText(s.field);
    case Kind::Set:
      return g.table + ": set " + s.field.name + " " + formText(s.field);
  }
  return g.table;
}

bool runUpgrade(Database& db, int firstOrder, int lastOrder, const UpgradeErrorSink& onError) {
  for (const auto& g : upgradeGroups()) {
    if (g.order < firstOrder || g.order > lastOrder) continue;
    std::filesystem::path file = db.file(g.table);

    // The column list is read once, with the table held only for that moment. A table that
    // cannot be read is reported once: every step of its group needs it, and asking the same
    // question for each of them would tell the user nothing more.
    std::set<std::string> columns;
    try {
      Table t = Table::open(file);
      for (const auto& f : t.fields()) columns.insert(asciiLower(f.name));
    } catch (const std::exception& e) {
      if (onError && !onError(g.table + ": open " + utf8FromPath(file.filename()), e)) return false;
      continue;
    }

    // A group is one action: a kill in the middle of its rewrites leaves the table as it was
    // before the group. A step that fails changes nothing and the others go on; when the user
    // ends the program there, the group is undone as a whole.
    Transaction tx(db, "обновление таблицы " + g.table);
    for (const auto& s : g.steps) {
      try {
        runStep(file, s, columns);
      } catch (const std::exception& e) {
        if (onError && !onError(describe(g, s), e)) return false;
      }
    }
    tx.commit();
  }
  return true;
}

}  // namespace velt::store
