#include "store/upgrade.h"

#include "store/file_io.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/data_dirs.h"
#include "store/catalogue.h"

namespace velt::store {
namespace {

namespace fs = std::filesystem;
using Kind = UpgradeStep::Kind;

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The header's date of last update (bytes 1-3) is the only part a no-op may rewrite.
std::string withoutDate(std::string bytes) {
  for (std::size_t i = 1; i <= 3 && i < bytes.size(); ++i) bytes[i] = 0;
  return bytes;
}

// Keyed by file name, so a file added or removed shows as a difference just as a changed one does.
// With the dates blanked, a run that passes midnight compares equal.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> s;
  for (const auto& e : fs::directory_iterator(dir)) s[e.path().filename().string()] = withoutDate(bytesOf(e.path()));
  return s;
}

// A column's form without its name, such as "N 6.2" or "N 2.0 null", so that a mismatch prints
// readably.
std::string formOf(const Field& f) {
  std::ostringstream s;
  s << f.type << ' ' << f.width << '.' << f.decimals << (f.nullable ? " null" : "");
  return s.str();
}

std::string runPython(const fs::path& file) { return velt::test::runPythonTool("dbf_layout.py", file); }

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Records what the upgrade reported and answers with a fixed choice.
struct Sink {
  // Keeps copies of the texts because the exception does not outlive the call. Whether it was the
  // busy error is noted at once, while its real type can still be asked.
  struct Failure {
    std::string step;
    std::string what;
    bool busy;
  };
  std::vector<Failure> failures;
  bool goOn = true;

  UpgradeErrorSink fn() {
    // Captures the sink by address, so the sink must outlive the function and stay where it is.
    // goOn is read at each call, not when the function is made.
    return [this](const std::string& step, const std::exception& e) {
      failures.push_back({step, e.what(), dynamic_cast<const TableBusy*>(&e) != nullptr});
      return goOn;
    };
  }
  std::vector<std::string> steps() const {
    std::vector<std::string> v;
    for (const auto& f : failures) v.push_back(f.step);
    return v;
  }
};

class UpgradeFolder : public ::testing::Test {
 public:
  fs::path file(std::string_view table) const { return dir_ / pathFromUtf8(std::string(table) + ".dbf"); }

  // Replaces a table by one of the given columns holding no records.
  void recreate(std::string_view table, const std::vector<Field>& fields) {
    // Removed as the store removes a file, so that on Windows the name is free at once even
    // while the folder's database still holds the table open.
    io::removeIfExists(file(table));
    Table::create(file(table), fields).close();
  }
  std::vector<Field> currentWithout(std::string_view table, std::set<std::string> drop) {
    std::vector<Field> f;
    for (const auto& x : findLayout(table)->fields)
      if (!drop.count(x.name)) f.push_back(x);
    return f;
  }

  // Must be declared before dir_, which is initialised from it.
  velt::test::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST(UpgradeGroups, RunInTheFixedOrder) {
  const char* tables[] = {"kat_tran", "rasper",   "sne",       "arx_sne",  "main",     "pbc",   "arx_pbc",   "ptuvl",
                          "arx_ptuvl", "ptukl",   "arx_ptukl", "pg",       "arx_pg",   "ptr",   "arx_ptr",   "pshr",
                          "arx_pshr", "pit",      "arx_pit",   "pk",       "arx_pk",   "ptsne", "arx_ptsne", "pirm",
                          "arx_pirm", "ptdgr",    "arx_ptdgr", "arx_sum",  "dw_u"};
  const auto& groups = upgradeGroups();
  ASSERT_EQ(groups.size(), std::size(tables));
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Groups are numbered from 1 while the vector counts from 0, so groups[27] further down is
    // group 28, arx_sum.
    EXPECT_EQ(groups[i].order, static_cast<int>(i) + 1);
    EXPECT_EQ(groups[i].table, tables[i]);
    for (std::size_t k = 0; k < groups[i].steps.size(); ++k)
      EXPECT_EQ(groups[i].steps[k].kind == Kind::Pack, i == 2 && k == 0) << "only sne starts with a pack";
  }
  // Spot checks of steps whose place matters: the first, a set after adds, the last.
  EXPECT_EQ(describe(groups[0], groups[0].steps.front()), "kat_tran: set u N 3");
  EXPECT_EQ(describe(groups[5], groups[5].steps[1]), "pbc: add names C 15");
  EXPECT_EQ(describe(groups[4], groups[4].steps.back()), "main: set nob C 31");
  EXPECT_EQ(describe(groups[13], groups[13].steps.back()), "ptr: set tip C 5");
  EXPECT_EQ(groups[27].steps.size(), 37u);
  EXPECT_EQ(groups[27].steps[35].field.name, "pt500nmx");
  EXPECT_EQ(groups[27].steps[36].field, N("nom1", 3));
  EXPECT_EQ(groups[28].steps.size(), 45u);
  EXPECT_EQ(groups[28].steps[1].field.name, "pit6tt");
  EXPECT_EQ(groups[28].steps[6].field.name, "pit04th");
  EXPECT_EQ(groups[28].steps.back().field, N("pg6mx", 8, 2));
  EXPECT_EQ(groups[19].steps.back().field, Nnull("konstr", 2));
}

TEST_F(UpgradeFolder, FreshInstallationIsLeftByteForByte) {
  Database db(dir_);
  createMissingTables(db, 2015, 5, starterCatalogueFile());
  auto before = snapshot(dir_);
  Sink sink;
  EXPECT_TRUE(runUpgrade(db, 1, 29, sink.fn()));
  EXPECT_TRUE(sink.failures.empty()) << sink.failures.front().step << ": " << sink.failures.front().what;
  EXPECT_EQ(snapshot(dir_), before);
}

// A folder written by an earlier edition: every upgraded table lacks the columns its group adds
// and has the columns its group sets in another form, with five rows of data.
TEST_F(UpgradeFolder, EarlierEditionFolderComesOutInTheCurrentLayoutWithItsData) {
  struct Old {
    const char* table;
    std::vector<Field> forms;         // columns in an older form than the default wider one
    std::vector<const char*> present; // columns the group adds that this table already has
  };
  // These override the default ageing done below. The two pit tables change k and unom between
  // text and number, and a column listed as present makes its add step find the work already done.
  const std::vector<Old> special = {
      {"main", {C("nob", 20)}, {}},
      {"pbc", {N("npp", 5)}, {}},
      {"arx_sum", {}, {"pt500nmn", "pt500nmx"}},
      {"pit", {C("k", 6), N("unom", 3)}, {}},  // number as text and text as number
      {"arx_pit", {N("k", 8, 1)}, {"unom2"}},
  };
  auto specialOf = [&](std::string_view t) -> const Old* {
    for (const auto& o : special)
      if (o.table == t) return &o;
    return nullptr;
  };

  constexpr int kRows = 5;
  // Value a row holds in a column of the old form, and what the current form shows of it.
  auto sample = [](const Field& old, const Field& now, int r) -> std::pair<Value, Value> {
    if (old.type == 'L') return {Value(r % 2 == 0), Value(r % 2 == 0)};
    if (old.type == 'C' && now.type == 'N') {
      return {Value(std::to_string(r + 1)), Value(static_cast<double>(r + 1))};
    }
    if (old.type == 'N' && now.type == 'C') {
      // Gives "100" to "104", three characters for a text column of three.
      double v = 100 + r;  // as many digits as the text column is wide
      return {Value(v), Value(std::to_string(100 + r))};
    }
    if (old.type == 'C') {
      // The narrower of the two widths decides, so the text fits both before and after and nothing
      // is lost on the way. The long sample is exactly 20 characters; the short one is two, and is
      // cut to its letter for a column of one.
      int w = std::min(old.width, now.width);
      std::string t = w >= 20 ? "ПЭС №" + std::to_string(r + 1) + " Южные сети ЖЭ" : "Я" + std::to_string(r + 1);
      // cut to w characters of UTF-8
      std::string cut;
      int chars = 0;
      for (std::size_t i = 0; i < t.size() && chars < w;) {
        // The lead byte tells how many bytes the character takes: Я starts with 0xD0 and takes 2,
        // № starts with 0xE2 and takes 3. Cutting by bytes could split a letter.
        auto lead = static_cast<unsigned char>(t[i]);
        std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        cut += t.substr(i, len);
        i += len;
        ++chars;
      }
      return {Value(cut), Value(cut)};
    }
    // Halves are used where both forms have decimals. Otherwise the values are whole, since
    // rounding would change a half.
    double v = std::min(old.decimals, now.decimals) > 0 ? r + 1.5 : r + 1;
    return {Value(v), Value(v)};
  };
  // What an added column must read as in old rows. A null number also reads as 0 through number(),
  // so konstr needs no case of its own.
  auto emptyOf = [](const Field& f) -> Value {
    if (f.type == 'C') return Value(std::string());
    if (f.type == 'L') return Value(false);
    return Value(0.0);
  };

  struct Expectation {
    std::vector<std::string> order;  // column order after the upgrade
    std::vector<std::size_t> rows;   // which of the written rows remain, in order
    std::map<std::string, std::vector<Value>> values;
  };
  std::map<std::string, Expectation> expected;

  // For each group this builds the old table and, beside it, what the upgrade should make of it.
  for (const auto& g : upgradeGroups()) {
    const TableLayout& now = *findLayout(g.table);
    const Old* sp = specialOf(g.table);
    std::set<std::string> added, setCols;
    for (const auto& s : g.steps) {
      if (s.kind == Kind::Add) added.insert(s.field.name);
      if (s.kind == Kind::Set) setCols.insert(s.field.name);
    }
    // A column taken out of added is created with the old table, so it keeps its sample values
    // instead of coming up empty.
    if (sp)
      for (const char* p : sp->present) added.erase(p);

    std::vector<Field> oldFields;
    for (const auto& f : now.fields) {
      if (added.count(f.name)) continue;
      Field o = f;
      // Columns the group sets are made wider than now, so the step has to narrow them; a special
      // form replaces this default afterwards.
      if (setCols.count(f.name)) {
        // by default a wider form that holds every value of the current one
        if (o.type == 'C') o.width += 6;
        if (o.type == 'N') o.width += 2;
      }
      if (sp)
        for (const auto& form : sp->forms)
          if (form.name == f.name) o = form;
      oldFields.push_back(o);
    }

    // Added columns go to the end in the order of their steps, behind those the table already had.
    // The result may therefore differ in order from the current layout.
    Expectation& e = expected[g.table];
    for (const auto& f : oldFields) e.order.push_back(f.name);
    for (const auto& s : g.steps)
      if (s.kind == Kind::Add && std::find(e.order.begin(), e.order.end(), s.field.name) == e.order.end())
        e.order.push_back(s.field.name);

    auto currentForm = [&](const std::string& name) -> const Field& {
      return *std::find_if(now.fields.begin(), now.fields.end(), [&](const Field& f) { return f.name == name; });
    };
    // Lives for one turn of the loop, so the file is closed before the upgrade wants it.
    Table t = Table::create(file(g.table), oldFields);
    for (int r = 0; r < kRows; ++r) {
      std::size_t rec = t.appendBlank();
      for (const auto& o : oldFields) t.set(rec, o.name, sample(o, currentForm(o.name), r).first);
    }
    // sne is packed first: two of its rows are marked deleted.
    if (g.table == "sne") {
      t.markDeleted(1);
      t.markDeleted(3);
      // Packing moves the remaining rows up: written row 2 is expected at index 1, and row 4 at
      // index 2.
      e.rows = {0, 2, 4};
    } else {
      e.rows = {0, 1, 2, 3, 4};
    }
    for (const auto& f : now.fields) {
      auto it = std::find_if(oldFields.begin(), oldFields.end(), [&](const Field& o) { return o.name == f.name; });
      // The sample is made from the row's original number, while its place in the list is the
      // index after the upgrade.
      for (std::size_t r : e.rows)
        e.values[f.name].push_back(it == oldFields.end() ? emptyOf(f) : sample(*it, f, static_cast<int>(r)).second);
    }
  }

  Database db(dir_);
  Sink sink;
  ASSERT_TRUE(runUpgrade(db, 1, 29, sink.fn()));
  for (const auto& f : sink.failures) ADD_FAILURE() << f.step << ": " << f.what;

  for (const auto& [name, e] : expected) {
    SCOPED_TRACE(name);
    // Opened directly while the database object still exists, which works because the run has
    // closed its tables again.
    Table t = Table::open(file(name));
    std::vector<std::string> order;
    std::map<std::string, std::string> forms;
    for (const auto& f : t.fields()) {
      order.push_back(f.name);
      forms[f.name] = formOf(f);
    }
    EXPECT_EQ(order, e.order);
    std::map<std::string, std::string> current;
    for (const auto& f : findLayout(name)->fields) current[f.name] = formOf(f);
    // Maps compare the forms by name, leaving the order to the check before.
    EXPECT_EQ(forms, current);

    ASSERT_EQ(t.size(), e.rows.size());
    for (const auto& [field, values] : e.values) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(field + " row " + std::to_string(i));
        const Value& want = values[i];
        if (std::holds_alternative<double>(want)) {
          EXPECT_DOUBLE_EQ(t.number(i, field), std::get<double>(want));
        } else if (std::holds_alternative<std::string>(want)) {
          EXPECT_EQ(t.text(i, field), std::get<std::string>(want));
        } else {
          EXPECT_EQ(t.logical(i, field), std::get<bool>(want));
        }
      }
    }
  }

  // A column admitting null turns a dBase III file into a Visual FoxPro one, read alike by both
  // readers although the null-admitting column stands past the eighth place.
  std::string pk = runPython(file("pk"));
  EXPECT_EQ(occurrences(pk, "\"error\""), 0u) << pk;
  EXPECT_EQ(occurrences(pk, R"({"dbfread": {"version": 48, "language_driver": 201, "fields": )"), 1u) << pk;
  // Twice, once for each reader. The closing bracket in the text also demands that konstr be the
  // last column.
  EXPECT_EQ(occurrences(pk, R"({"name": "konstr", "type": "N", "width": 2, "decimals": 0, "nullable": true}])"), 2u)
      << pk;
  EXPECT_EQ(occurrences(pk, R"("name": "Я5")"), 2u) << pk;
  // Five rows, each null in both readers, make ten.
  EXPECT_EQ(occurrences(pk, R"("konstr": null)"), 10u) << pk;
  // The widened names read back whole with both readers.
  std::string mainOut = runPython(file("main"));
  EXPECT_EQ(occurrences(mainOut, "\"error\""), 0u) << mainOut;
  EXPECT_EQ(occurrences(mainOut, R"({"name": "nob", "type": "C", "width": 31, "decimals": 0, "nullable": false})"), 2u);
  EXPECT_EQ(occurrences(mainOut, "\"nob\": \"ПЭС №5 Южные сети ЖЭ\""), 2u) << mainOut;

  // A second run finds nothing to do.
  auto before = snapshot(dir_);
  Sink again;
  EXPECT_TRUE(runUpgrade(db, 1, 29, again.fn()));
  EXPECT_TRUE(again.failures.empty());
  EXPECT_EQ(snapshot(dir_), before);
}

TEST_F(UpgradeFolder, UnusableTablesFailTheirStepsAndTheRestStillRuns) {
  Database db(dir_);
  createMissingTables(db, 2015, 5, starterCatalogueFile());
  fs::remove(file("pbc"));                                       // missing
  Table held = Table::open(file("arx_pbc"));                     // busy
  { std::ofstream(file("ptuvl"), std::ios::binary | std::ios::trunc) << "not a table"; }  // damaged
  recreate("ptukl", currentWithout("ptukl", {"l", "otkl"}));     // a set on a column it lacks
  recreate("dw_u", currentWithout("dw_u", {"pit04tt"}));         // the last group
  {
    // a set whose values cannot be converted: a count typed as a text that begins with no number
    auto old = currentWithout("pit", {"unom2"});
    for (auto& f : old)
      if (f.name == "k") f = C("k", 6);
    recreate("pit", old);
    Table t = Table::open(file("pit"));
    t.set(t.appendBlank(), "k", std::string("12"));
    t.set(t.appendBlank(), "k", std::string("шт 12"));
  }
  std::string heldBytes = bytesOf(file("arx_pbc"));

  Sink sink;
  EXPECT_TRUE(runUpgrade(db, 1, 29, sink.fn()));

  // A table that cannot be opened is reported once, not once for every step of its group.
  std::vector<std::string> want = {"pbc: open pbc.dbf", "arx_pbc: open arx_pbc.dbf", "ptuvl: open ptuvl.dbf"};
  want.push_back("ptukl: set l N 7.1");
  want.push_back("pit: set k N 6");
  EXPECT_EQ(sink.steps(), want);
  for (const auto& f : sink.failures) {
    SCOPED_TRACE(f.step);
    EXPECT_FALSE(f.what.empty());
    bool ofHeld = f.step.rfind("arx_pbc:", 0) == 0;
    EXPECT_EQ(f.busy, ofHeld);
    if (f.step.rfind("ptuvl:", 0) == 0) {
      EXPECT_NE(f.what.find("ptuvl"), std::string::npos) << f.what;
    }
  }

  EXPECT_EQ(bytesOf(file("ptuvl")), "not a table") << "an unreadable file is never rewritten";
  EXPECT_EQ(bytesOf(file("arx_pbc")), heldBytes);
  EXPECT_EQ(held.fields(), findLayout("arx_pbc")->fields) << "the holder is not disturbed";
  EXPECT_FALSE(fs::exists(file("pbc")));
  held.close();

  // The steps after a failed one, in its group and in later groups, have run.
  EXPECT_TRUE(Table::open(file("ptukl")).hasField("otkl"));
  EXPECT_FALSE(Table::open(file("ptukl")).hasField("l"));
  EXPECT_EQ(Table::open(file("dw_u")).field("pit04tt"), N("pit04tt", 8, 2));
  Table pit = Table::open(file("pit"));
  EXPECT_EQ(pit.field("k"), C("k", 6)) << "a failed conversion leaves the column as it was";
  EXPECT_EQ(pit.text(1, "k"), "шт 12");
  EXPECT_EQ(pit.field("unom2"), C("unom2", 4));
}

TEST_F(UpgradeFolder, ASinkThatSaysStopEndsTheRun) {
  struct Case {
    const char* what;
    std::function<void(UpgradeFolder&)> damage;
    std::string failedStep;
    std::vector<std::pair<const char*, const char*>> notAdded;  // table, column that must still be missing
  };
  const Case cases[] = {
      {"first group",
       [](UpgradeFolder& f) {
         fs::remove(f.file("kat_tran"));
         f.recreate("rasper", f.currentWithout("rasper", {"chk1", "chk2"}));
       },
       "kat_tran: open kat_tran.dbf",
       {{"rasper", "chk1"}}},
      {"inside a group",
       [](UpgradeFolder& f) {
         f.recreate("pbc", f.currentWithout("pbc", {"npp", "names"}));
         f.recreate("arx_pbc", f.currentWithout("arx_pbc", {"tip"}));
       },
       "pbc: set npp N 3",
       {{"pbc", "names"}, {"arx_pbc", "tip"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path sub = dir_ / c.what;
    fs::create_directory(sub);
    // the fixture's helpers work on dir_; point it at the case's folder until the case ends
    struct Restore {
      fs::path& dir;
      fs::path saved;
      ~Restore() { dir = saved; }
    } restore{dir_, dir_};
    dir_ = sub;
    Database db(dir_);
    createMissingTables(db, 2015, 5, starterCatalogueFile());
    c.damage(*this);

    Sink sink;
    sink.goOn = false;
    EXPECT_FALSE(runUpgrade(db, 1, 29, sink.fn()));
    EXPECT_EQ(sink.steps(), std::vector<std::string>{c.failedStep});
    for (const auto& [table, column] : c.notAdded) EXPECT_FALSE(Table::open(file(table)).hasField(column)) << table << "." << column;
  }
}

TEST_F(UpgradeFolder, OldPitKeepsItsVoltagesAndCountsAsAPersonReadsThem) {
  Database db(dir_);
  createMissingTables(db, 2015, 5, starterCatalogueFile());
  auto old = currentWithout("pit", {"unom2", "names", "nmec", "ngod"});
  for (auto& f : old) {
    if (f.name == "unom") f = N("unom", 5, 1);
    if (f.name == "k") f = C("k", 8);
  }
  recreate("pit", old);
  {
    Table t = Table::open(file("pit"));
    const std::pair<double, const char*> rows[] = {{110, "6-10"}, {35, ""}, {0.4, "12 шт"}};
    for (const auto& [unom, k] : rows) {
      const auto rec = t.appendBlank();
      t.set(rec, "unom", unom);
      t.set(rec, "k", std::string(k));
    }
  }
  Sink sink;
  EXPECT_TRUE(runUpgrade(db, 18, 18, sink.fn()));
  for (const auto& f : sink.failures) ADD_FAILURE() << f.step << ": " << f.what;
  Table pit = Table::open(file("pit"));
  EXPECT_EQ(pit.field("unom"), C("unom", 3));
  EXPECT_EQ(pit.text(0, "unom"), "110") << "the number's own digits, not 110.0";
  EXPECT_EQ(pit.text(1, "unom"), "35");
  EXPECT_EQ(pit.text(2, "unom"), "0.4");
  EXPECT_EQ(pit.number(0, "k"), 6.0) << "the number the text begins with";
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pit.value(1, "k"))) << "an empty text stays empty";
  EXPECT_EQ(pit.number(2, "k"), 12.0);

  // A value that still does not fit is refused, naming the table, the field and the value.
  for (auto& f : old)
    if (f.name == "unom") f = N("unom", 6, 1);
  recreate("pit", old);
  {
    Table t = Table::open(file("pit"));
    t.set(t.appendBlank(), "unom", 1150.0);
  }
  Sink refused;
  EXPECT_TRUE(runUpgrade(db, 18, 18, refused.fn()));
  ASSERT_EQ(refused.steps(), std::vector<std::string>{"pit: set unom C 3"});
  const std::string& what = refused.failures.front().what;
  for (const char* part : {"pit", "unom", "1150"}) EXPECT_NE(what.find(part), std::string::npos) << what;
  EXPECT_EQ(Table::open(file("pit")).number(0, "unom"), 1150.0);
}

TEST_F(UpgradeFolder, RunsOnlyTheGroupsInRange) {
  Database db(dir_);
  createMissingTables(db, 2015, 5, starterCatalogueFile());
  recreate("kat_tran", [&] {
    auto f = currentWithout("kat_tran", {});
    for (auto& x : f)
      if (x.name == "u") x = N("u", 5, 1);
    return f;
  }());
  recreate("rasper", currentWithout("rasper", {"chk1"}));
  recreate("dw_u", currentWithout("dw_u", {"pg6mx"}));

  Sink sink;
  EXPECT_TRUE(runUpgrade(db, 2, 28, sink.fn()));
  EXPECT_TRUE(sink.failures.empty());
  EXPECT_EQ(Table::open(file("kat_tran")).field("u"), N("u", 5, 1));
  EXPECT_TRUE(Table::open(file("rasper")).hasField("chk1"));
  EXPECT_FALSE(Table::open(file("dw_u")).hasField("pg6mx"));

  EXPECT_TRUE(runUpgrade(db, 1, 1, sink.fn()));
  EXPECT_EQ(Table::open(file("kat_tran")).field("u"), N("u", 3));
  EXPECT_TRUE(runUpgrade(db, 29, 29, sink.fn()));
  EXPECT_EQ(Table::open(file("dw_u")).field("pg6mx"), N("pg6mx", 8, 2));
  EXPECT_TRUE(sink.failures.empty());
}

}  // namespace
}  // namespace velt::store
