/*
 * Checks the table layouts the program is built on and the fresh installation created from them.
 * The first tests compare layouts in memory: names and sizes, fixed forms, and the fields that are
 * copied between tables. The later ones let createMissingTables fill a temporary folder and read
 * the result back, either through Table or through a Python tool whose JSON output JsonReader
 * parses. That second route shares no code with the store, so an error made alike in writing and
 * reading still shows.
 */
#include "store/catalogue.h"
#include "platform/data_dirs.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "store/upgrade.h"
#include "store/utf8_path.h"

namespace velt::store {
namespace {

namespace fs = std::filesystem;

// ---- a small JSON reader for the output of tests/tools/dbf_layout.py

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  // Tells which member below holds the value. The others keep their defaults, so asking a string
  // for its number gives 0 and not an error.
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // Kept in the order of the text. If a key occurs twice, the lookups below find the first one.
  std::vector<std::pair<std::string, Json>> members;

  // Lets a caller ask for an optional member, such as "error", which operator[] would answer with
  // an exception if it were absent.
  bool has(std::string_view key) const {
    for (const auto& [k, v] : members)
      if (k == key) return true;
    return false;
  }
  // The reference points into this object and lives no longer than it. A missing key throws, so a
  // wrong name fails the test instead of passing as an empty value.
  const Json& operator[](std::string_view key) const {
    for (const auto& [k, v] : members)
      if (k == key) return v;
    throw std::runtime_error("no member " + std::string(key));
  }
};

// A recursive-descent parser: value() calls itself for nested arrays and objects, and pos_ moves
// forward over the text. It keeps a view and not a copy, so the text must outlive the reader; the
// Json it returns owns its strings.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}

  Json document() {
    Json j = value();
    skipBlanks();
    // One value is the whole document, so "{} x" is refused.
    if (pos_ != s_.size()) fail("trailing characters");
    return j;
  }

 private:
  // The attribute tells the compiler that nothing runs after a call, so callers need no return
  // value behind it. The message gives the byte offset reached.
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("bad JSON at " + std::to_string(pos_) + ": " + why);
  }
  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  // Skips blanks even when the character is not there, which is harmless because blanks between
  // tokens mean nothing.
  bool take(char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected ") + c);
  }
  // Does not skip blanks, since value() has done so. It does not look past the word either:
  // "truex" is taken as true, and the x left over fails in the caller.
  bool word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  // The first character decides the kind. On return pos_ stands just behind the value, where the
  // caller looks for a comma or a closing bracket.
  Json value() {
    skipBlanks();
    if (pos_ >= s_.size()) fail("unexpected end");
    Json j;
    char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      j.kind = Json::Kind::Object;
      // The empty object is handled first because the loop always reads one member. For the same
      // reason a comma before the closing brace is refused: string() finds no quote there.
      if (take('}')) return j;
      do {
        skipBlanks();
        // The key is read in its own statement, as string() and value() both move pos_ and must
        // run in this order.
        std::string key = string();
        expect(':');
        j.members.emplace_back(std::move(key), value());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++pos_;
      j.kind = Json::Kind::Array;
      if (take(']')) return j;
      do j.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      j.kind = Json::Kind::String;
      j.text = string();
    } else if (word("true")) {
      j.kind = Json::Kind::Bool;
      j.boolean = true;
    } else if (word("false")) {
      // boolean is already false by default.
      j.kind = Json::Kind::Bool;
    } else if (word("null")) {
      j.kind = Json::Kind::Null;
    } else {
      // The run of characters a number may contain is cut out first, as std::stod needs a string
      // of its own. An empty run means that no kind of value starts here.
      std::size_t end = pos_;
      while (end < s_.size() && std::string_view("+-.eE0123456789").find(s_[end]) != std::string_view::npos) ++end;
      if (end == pos_) fail("unexpected character");
      j.kind = Json::Kind::Number;
      j.number = std::stod(std::string(s_.substr(pos_, end - pos_)));
      pos_ = end;
    }
    return j;
  }

  // Expects pos_ on the opening quote and leaves it behind the closing one. UTF-8 text is copied
  // byte by byte, which is sound because no byte of a multi-byte character equals a quote or a
  // backslash.
  std::string string() {
    if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a string");
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) fail("bad escape");
      char e = s_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // Four hex digits become UTF-8. For "043c", the letter м, the code lies below 0x800: the
          // first byte is 0xC0 | 0x10 = 0xD0 and the second 0x80 | 0x3C = 0xBC.
          unsigned cp = static_cast<unsigned>(std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16));
          pos_ += 4;
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        // An escaped quote, backslash or slash stands for itself.
        default: out += e;
      }
    }
    if (pos_ >= s_.size()) fail("unterminated string");
    ++pos_;
    return out;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Runs the independent readers on a file and returns their JSON.
Json readWithPython(const fs::path& file) {
  // The tool's output lives until the end of this full expression, long enough for the reader's
  // view of it.
  return JsonReader(velt::test::runPythonTool("dbf_layout.py", file)).document();
}

// Binary mode keeps line-end bytes as they are, so two results can be compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Leaves out the name, so fields called differently in two tables can still be compared. A numeric
// field of width 7 with 3 decimals gives "N 7.3".
std::string formOf(const Field& f) {
  std::ostringstream s;
  s << f.type << ' ' << f.width << '.' << f.decimals << (f.nullable ? " null" : "");
  return s.str();
}

// The name must match exactly. The pointer leads into the layout itself and is null for an unknown
// field, so callers assert it before use.
const Field* fieldOf(const TableLayout& t, std::string_view name) {
  for (const auto& f : t.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Throws because a function that returns a reference cannot use gtest's ASSERT macros, which
// return without a value.
const TableLayout& layout(std::string_view name) {
  const TableLayout* t = findLayout(name);
  if (!t) throw std::runtime_error("no layout " + std::string(name));
  return *t;
}

class CatalogueFolder : public ::testing::Test {
 protected:
  velt::test::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it. gtest builds a new fixture for each
  // test, so no test sees another's tables.
  fs::path dir_ = tmp_.path();
};

// ---- the catalogue itself

TEST(CatalogueLayout, HoldsEveryTableWithSaneNamesAndForms) {
  // Compared as a whole set at the end, so a table added to the catalogue fails here until it is
  // listed, just like one that was dropped.
  const std::set<std::string> expected = {
      "main",  "rasper",    "dw_u",  "arx_sum",   "sum_per", "sne",      "arx_sne", "kat_tran", "pbc",
      "pit",   "ptr",       "pshr",  "pirm",      "ptsne",   "pk",       "ptuvl",   "ptukl",    "ptdgr",
      "pg",    "arx_pbc",   "arx_pit", "arx_ptr", "arx_pshr", "arx_pirm", "arx_ptsne", "arx_pk", "arx_ptuvl",
      "arx_ptukl", "arx_ptdgr", "arx_pg", "popr", "popr1",   "popr_k"};
  std::set<std::string> names;
  for (const auto& t : catalogue()) {
    EXPECT_TRUE(names.insert(t.name).second) << "table listed twice: " << t.name;
    std::set<std::string> fieldNames;
    // Every dBase record opens with one byte for the deletion mark.
    std::size_t recordLength = 1;
    for (const auto& f : t.fields) {
      SCOPED_TRACE(t.name + "." + f.name + " " + formOf(f));
      EXPECT_TRUE(fieldNames.insert(f.name).second) << "field listed twice";
      EXPECT_GE(f.name.size(), 1u);
      // The file header gives a field name 11 bytes, the last one for the terminator.
      EXPECT_LE(f.name.size(), 10u);
      EXPECT_TRUE(f.name[0] >= 'a' && f.name[0] <= 'z');
      for (char c : f.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
      recordLength += static_cast<std::size_t>(f.width);
      switch (f.type) {
        case 'C':
          EXPECT_GE(f.width, 1);
          EXPECT_LE(f.width, 254);
          EXPECT_EQ(f.decimals, 0);
          break;
        case 'N':
          EXPECT_GE(f.width, 1);
          EXPECT_LE(f.width, 20);
          // room for at least "0." before the decimals
          if (f.decimals > 0) {
            EXPECT_LE(f.decimals, f.width - 2);
          }
          break;
        case 'L':
          EXPECT_EQ(f.width, 1);
          break;
        default:
          ADD_FAILURE() << "unexpected type";
      }
      // Checked in both directions: konstr must admit null in pk and its archive, and no other
      // field may.
      bool mayBeNull = (t.name == "pk" || t.name == "arx_pk") && f.name == "konstr";
      EXPECT_EQ(f.nullable, mayBeNull);
    }
    EXPECT_LE(t.fields.size(), 255u) << t.name;
    // The header stores the record length in two bytes.
    EXPECT_LT(recordLength, 65536u) << t.name;
  }
  EXPECT_EQ(names, expected);

  // Equal pointers show that the lookup ignores letter case and finds the very same layout.
  EXPECT_EQ(findLayout("MAIN"), findLayout("main"));
  EXPECT_NE(findLayout("arx_pg"), nullptr);
  // Names outside the catalogue, the empty one and the bare archive prefix must find nothing, so a
  // partial match does not count.
  for (const char* work : {"tmp", "tmp1", "tmp2", "", "arx_"}) EXPECT_EQ(findLayout(work), nullptr) << work;
}

TEST(CatalogueLayout, FixedFormsAndSharedBlockFields) {
  // Forms that other tables, the reports and the upgrade rely on.
  struct Case {
    const char* table;
    const char* field;
    Field form;
  };
  const Case cases[] = {
      {"main", "nob", C("nob", 31)},           {"main", "pitmntt", N("pitmntt", 8, 2)},
      {"main", "pgmx", N("pgmx", 8, 2)},       {"rasper", "chk1", L("chk1")},
      {"rasper", "y", N("y", 4)},              {"rasper", "tper", N("tper", 2)},
      {"arx_sum", "mes_god", C("mes_god", 7)}, {"arx_sum", "nom1", N("nom1", 3)},
      {"arx_sum", "u04mn", N("u04mn", 8, 2)},  {"arx_sum", "pt500nmx", N("pt500nmx", 8, 2)},
      {"dw_u", "pit500pr", N("pit500pr", 8, 2)}, {"dw_u", "pg6", N("pg6", 8, 2)},
      {"kat_tran", "u", N("u", 3)},            {"sne", "spl", N("spl", 7, 4)},
      {"pk", "konstr", Nnull("konstr", 2)},    {"arx_pk", "names", C("names", 15)},
      {"pk", "name", C("name", 15)},           {"ptukl", "l", N("l", 7, 1)},
      {"pirm", "tip", C("tip", 3)},            {"pg", "w", N("w", 7, 3)},
      {"ptr", "w", N("w", 6)},                 {"ptsne", "unom", N("unom", 3)},
  };
  for (const auto& c : cases) {
    const Field* f = fieldOf(layout(c.table), c.field);
    ASSERT_NE(f, nullptr) << c.table << "." << c.field;
    EXPECT_EQ(*f, c.form) << c.table << "." << c.field << " is " << formOf(*f);
  }

  // ptukl.t holds codes like 5.98 and 12.99.
  const Field* t = fieldOf(layout("ptukl"), "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, 'N');
  EXPECT_GE(t->decimals, 2);
  // 12.99 takes five characters, so the width must allow for them beside the two decimals.
  EXPECT_TRUE(formatNumber(12.99, t->width, t->decimals).has_value());

  // Every block input table and its archive carry the enterprise, the row number, the period
  // and the loss bounds; the losses hold thousand kWh with at least two decimals.
  for (const char* b : {"pbc", "pit", "ptr", "pshr", "pirm", "ptsne", "pk", "ptuvl", "ptukl", "ptdgr", "pg"}) {
    for (const std::string& table : {std::string(b), std::string("arx_") + b}) {
      SCOPED_TRACE(table);
      const auto& l = layout(table);
      // ASSERT leaves the test at the first missing field, so the pointers can be dereferenced
      // without a check below.
      for (const char* name : {"nom", "npp", "nmec", "ngod", "dwmn", "dw", "dwmx"}) ASSERT_NE(fieldOf(l, name), nullptr) << name;
      EXPECT_EQ(*fieldOf(l, "npp"), N("npp", 3));
      EXPECT_EQ(*fieldOf(l, "nmec"), N("nmec", 2));
      EXPECT_EQ(*fieldOf(l, "ngod"), N("ngod", 4));
      for (const char* name : {"dwmn", "dw", "dwmx"}) {
        EXPECT_EQ(fieldOf(l, name)->type, 'N');
        EXPECT_GE(fieldOf(l, name)->decimals, 2);
        // With two decimals this amount takes nine characters, so a narrower loss field fails.
        EXPECT_TRUE(formatNumber(123456.78, fieldOf(l, name)->width, fieldOf(l, name)->decimals).has_value());
      }
      // Not every block has this field, but where it exists its form is fixed.
      if (fieldOf(l, "unom2")) {
        EXPECT_EQ(*fieldOf(l, "unom2"), C("unom2", 4));
      }
    }
  }
}

TEST(CatalogueLayout, CopiedFieldsHaveTheSameFormOnBothSides) {
  // Values copied from one table into another (the archive writing, loading from the archive,
  // catalogue lookups, the period stamp) must never overflow on the way.
  struct Copy {
    const char* from;
    const char* to;
    std::vector<std::pair<std::string, std::string>> fields;  // from-field, to-field
  };
  // Pairs each name with itself, for fields called alike in both tables.
  auto same = [](std::initializer_list<const char*> names) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const char* n : names) v.emplace_back(n, n);
    return v;
  };
  // Adds one pair whose names differ, such as "in" and "inom". The list is taken by value, so the
  // result is a new one.
  auto with = [](std::vector<std::pair<std::string, std::string>> v, std::string a, std::string b) {
    v.emplace_back(std::move(a), std::move(b));
    return v;
  };
  // Archive copies come first, then the catalogue lookups, the period stamps and the numbers that
  // go into arx_sum. Of the block input tables only pbc is paired with rasper, since the test
  // above holds nmec and ngod of the others to the same forms.
  const std::vector<Copy> copies = {
      {"pbc", "arx_pbc", same({"nom", "npp", "sn", "t", "names", "dwmn", "dw", "dwmx", "unom2", "tip", "nmec", "ngod"})},
      {"pit", "arx_pit", same({"nom", "npp", "tip", "k", "names", "unom", "unom2", "dwmn", "dw", "dwmx", "nmec", "ngod"})},
      {"ptr", "arx_ptr",
       with(same({"nom", "npp", "names", "tip", "im", "dp", "x", "nf", "kz", "tgf", "w", "unom2", "dwmn", "dw", "dwmx",
                  "nmec", "ngod"}),
            "in", "inom")},
      {"pshr", "arx_pshr",
       same({"nom", "npp", "names", "sn", "nr", "tr", "unom", "unom2", "dwmn", "dw", "dwmx", "nmec", "ngod"})},
      {"pirm", "arx_pirm",
       same({"nom", "npp", "sn", "tx", "tip", "tr", "wqg", "wqp", "qm", "unom2", "dwmn", "dw", "dwmx", "nmec", "ngod"})},
      {"ptsne", "arx_ptsne",
       with(same({"nom", "npp", "w", "unom", "unom2", "tip", "tg", "kz", "priz", "st", "dwmn", "dw", "dwmx", "otkl",
                  "nmec", "ngod"}),
            "name", "names")},
      {"pk", "arx_pk",
       with(same({"nom", "unom", "npp", "sf", "l", "nl", "ts", "td", "ti", "konstr", "dwmn", "dw", "dwmx", "otkl",
                  "nmec", "ngod"}),
            "name", "names")},
      {"ptuvl", "arx_ptuvl",
       same({"nom", "npp", "k", "names", "unom", "dwmn", "dw", "dwmx", "otkl", "td", "ts", "tip", "nmec", "ngod"})},
      {"ptukl", "arx_ptukl",
       same({"nom", "npp", "names", "f", "l", "t", "unom", "dwmn", "dw", "dwmx", "otkl", "nmec", "ngod"})},
      {"ptdgr", "arx_ptdgr",
       with(same({"nom", "npp", "otkl", "k", "tip", "priz", "unom2", "unom", "dwmn", "dw", "dwmx", "nmec", "ngod"}),
            "name", "names")},
      {"pg", "arx_pg",
       same({"nom", "npp", "tip", "k", "names", "unom", "dwmn", "dw", "dwmx", "w", "unom2", "nmec", "ngod"})},
      {"sne", "arx_sne",
       same({"nom", "nom1", "nazv", "won", "wo", "wox", "wopun", "wopu", "wopux", "wtrn", "wtr", "wtrx", "wbn", "wb",
             "wbx", "wzn", "wz", "wzx", "wskn", "wsk", "wskx", "wotn", "wot", "wotx", "wupr", "wob", "wbb", "nmec",
             "ngod"})},
      {"kat_tran", "ptsne", {{"name", "tip"}, {"u", "unom"}, {"priz", "priz"}}},
      {"kat_tran", "ptdgr", {{"name", "tip"}, {"u", "unom"}, {"priz", "priz"}}},
      {"rasper", "pbc", {{"tper", "nmec"}, {"y", "ngod"}}},
      {"rasper", "arx_sum", {{"tper", "nmes"}, {"y", "ngod"}}},
      {"rasper", "dw_u", {{"tper", "nmes"}, {"y", "ngod"}}},
      {"sne", "arx_sum", {{"nom1", "nom1"}}},
      {"main", "arx_sum", {{"nom", "nom"}}},
  };
  for (const auto& c : copies) {
    const auto& from = layout(c.from);
    const auto& to = layout(c.to);
    for (const auto& [a, b] : c.fields) {
      SCOPED_TRACE(std::string(c.from) + "." + a + " -> " + c.to + "." + b);
      const Field* fa = fieldOf(from, a);
      const Field* fb = fieldOf(to, b);
      ASSERT_NE(fa, nullptr);
      ASSERT_NE(fb, nullptr);
      // Compares type, width, decimals and whether null is admitted, but not the name. A null
      // konstr of pk therefore has a place in arx_pk as well.
      EXPECT_EQ(formOf(*fa), formOf(*fb));
    }
  }

  // Every column of an archive table has its counterpart in the input table.
  for (const auto& c : copies) {
    // rfind with position 0 tests for the prefix. arx_sum is left out because it is filled from
    // several tables, and each entry above names just some of its columns.
    if (std::string(c.to).rfind("arx_", 0) != 0 || std::string(c.to) == "arx_sum") continue;
    std::set<std::string> copied;
    for (const auto& fb : c.fields) copied.insert(fb.second);
    // The opposite direction of the loop above: an archive column that no copy fills fails here by
    // name.
    for (const auto& f : layout(c.to).fields) EXPECT_TRUE(copied.count(f.name)) << c.to << "." << f.name;
  }
}

TEST(CatalogueLayout, UpgradeFormsAgreeWithTheCatalogue) {
  // Running the upgrade on a freshly created table must find nothing to do.
  for (const auto& g : upgradeGroups()) {
    const TableLayout* t = findLayout(g.table);
    ASSERT_NE(t, nullptr) << g.table;
    for (const auto& s : g.steps) {
      // The other steps are compared by their field, which must already have in the catalogue the
      // form the upgrade would give it.
      if (s.kind == UpgradeStep::Kind::Pack) continue;
      SCOPED_TRACE(describe(g, s));
      const Field* f = fieldOf(*t, s.field.name);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(formOf(*f), formOf(s.field));
    }
  }
}

// ---- creating a fresh installation

struct Reading {
  std::string reader;
  const Json* json;
};

// Compares what one reader saw with the layout, in field order. The assertions end just this
// helper, so the caller has to look for "error" again before it reads the records.
void expectLayout(const Json& reading, const TableLayout& t) {
  ASSERT_FALSE(reading.has("error")) << reading["error"].text;
  EXPECT_EQ(reading["language_driver"].number, 0xC9);
  const auto& fields = reading["fields"].items;
  // The loop below uses one index for both lists, so their lengths must agree first.
  ASSERT_EQ(fields.size(), t.fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = t.fields[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fields[i]["name"].text, f.name);
    EXPECT_EQ(fields[i]["type"].text, std::string(1, f.type));
    EXPECT_EQ(fields[i]["width"].number, f.width);
    EXPECT_EQ(fields[i]["decimals"].number, f.decimals);
    EXPECT_EQ(fields[i]["nullable"].boolean, f.nullable);
  }
  // Visual FoxPro where a column admits null or dBase III's 128 columns are too few.
  bool anyNull = std::any_of(t.fields.begin(), t.fields.end(), [](const Field& f) { return f.nullable; });
  // The condition groups as (anyNull or more than 128 fields) before the choice. pk has few fields
  // but a nullable konstr, so it expects 0x30.
  EXPECT_EQ(reading["version"].number, anyNull || t.fields.size() > 128 ? 0x30 : 0x03);
}

// The shares of a distribution record add up to the target exactly at the stored precision and
// are as equal as that precision allows.
void expectShares(const Json& record, double target, int decimals) {
  // Counts in units of the last stored decimal, so that the sum is exact. At two decimals 8.34
  // becomes 834 and 8.33 becomes 833; four of the first and eight of the second give 10000, which
  // is 100 times the scale.
  double scale = std::pow(10.0, decimals);
  long long sum = 0, lo = 0, hi = 0;
  for (int m = 1; m <= 12; ++m) {
    const Json& v = record["p" + std::to_string(m)];
    ASSERT_EQ(v.kind, Json::Kind::Number) << "p" << m;
    long long units = std::llround(v.number * scale);
    EXPECT_NEAR(v.number * scale, static_cast<double>(units), 1e-6) << "p" << m << " has more decimals than stored";
    sum += units;
    // The first month sets both bounds; starting from zero would leave lo at 0 for good.
    lo = m == 1 ? units : std::min(lo, units);
    hi = m == 1 ? units : std::max(hi, units);
  }
  EXPECT_EQ(sum, std::llround(target * scale));
  // A spread of one unit is the least possible when the target does not divide by twelve.
  EXPECT_LE(hi - lo, 1);
  EXPECT_EQ(record["p13"].number, target);
}

TEST_F(CatalogueFolder, CreatesEveryTableOnceAndTheIndependentReadersAgree) {
  Database db(dir_);
  auto created = createMissingTables(db, 2015, 5, starterCatalogueFile());
  std::vector<std::string> all;
  for (const auto& t : catalogue()) all.push_back(t.name);
  // Also fixes the order: the names come back in the order of the catalogue.
  EXPECT_EQ(created, all);

  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.insert(e.path().filename().string());
  std::set<std::string> expectedFiles;
  for (const auto& n : all) expectedFiles.insert(n + ".dbf");
  EXPECT_EQ(files, expectedFiles) << "no side files are left behind";

  std::map<std::string, std::string> before;
  for (const auto& n : all) before[n] = bytesOf(dir_ / pathFromUtf8(n + ".dbf"));
  // Another period is passed on purpose. Had the second call rewritten rasper, its bytes would
  // differ, and the readers below would no longer find May 2015.
  EXPECT_TRUE(createMissingTables(db, 2016, 7, starterCatalogueFile()).empty());
  for (const auto& n : all) EXPECT_EQ(bytesOf(dir_ / pathFromUtf8(n + ".dbf")), before[n]) << n;

  struct Shares {
    const char* table;
    double target;
  };
  // The shares of popr and popr1 add up to 100, those of popr_k to 1.
  const Shares distributions[] = {{"popr", 100}, {"popr1", 100}, {"popr_k", 1}};

  for (const auto& t : catalogue()) {
    SCOPED_TRACE(t.name);
    Json out = readWithPython(dir_ / pathFromUtf8(t.name + ".dbf"));
    for (const char* reader : {"dbfread", "dbf"}) {
      SCOPED_TRACE(reader);
      const Json& r = out[reader];
      expectLayout(r, t);
      // expectLayout has already reported the error, and there are no records to go through.
      if (r.has("error")) continue;
      const auto& records = r["records"].items;
      if (t.name == "rasper") {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["y"].number, 2015);
        EXPECT_EQ(records[0]["tper"].number, 5);
        EXPECT_EQ(records[0]["mes_s"].text, "май");
        EXPECT_EQ(records[0]["mes_po"].text, "май");
        EXPECT_FALSE(records[0]["chk1"].boolean);
        EXPECT_FALSE(records[0]["chk2"].boolean);
        continue;
      }
      if (t.name == "kat_tran") {
        // The starter catalogue, as the independent readers see it: every type of a group
        // with its group's voltage and a power above zero.
        ASSERT_FALSE(records.empty());
        for (const auto& rec : records) {
          const double priz = rec["priz"].number;
          EXPECT_TRUE(priz >= 1 && priz <= 5) << priz;
          // EXPECT does not stop the test, so the range is tested again before priz is used as an
          // index. Group 1 is element 0, and a priz of 0 or 6 would read outside the array.
          if (priz >= 1 && priz <= 5) {
            EXPECT_EQ(rec["u"].number, kGroupVoltage[int(priz) - 1]);
          }
          EXPECT_GT(rec["s_tr"].number, 0);
          EXPECT_FALSE(rec["name"].text.empty());
        }
        continue;
      }
      bool seeded = false;
      for (const auto& d : distributions) {
        if (t.name != d.table) continue;
        seeded = true;
        ASSERT_EQ(records.size(), 1u);
        // The precision comes from the layout, so the check follows if p1 gets another number of
        // decimals.
        expectShares(records[0], d.target, fieldOf(t, "p1")->decimals);
      }
      if (!seeded) {
        // Tables without starter data must exist but hold no record.
        EXPECT_TRUE(records.empty());
      }
    }
  }
}

TEST_F(CatalogueFolder, SharesAreTheEvenSplitAtTheStoredPrecision) {
  Database db(dir_);
  createMissingTables(db, 2015, 1, starterCatalogueFile());
  // The units left after an even split go to the first months.
  struct Case {
    const char* table;
    double first4, other8, total;
  };
  // 100 / 12 is cut to 8.33, and twelve of those make 99.96. The missing 0.04 is four units of
  // 0.01, one for each of the first four months. For popr_k 0.0833 gives 0.9996, again four units
  // short.
  for (const Case& c : {Case{"popr", 8.34, 8.33, 100}, Case{"popr1", 8.34, 8.33, 100}, Case{"popr_k", 0.0834, 0.0833, 1}}) {
    Table t = Table::open(db.file(c.table));
    ASSERT_EQ(t.count(), 1u) << c.table;
    for (int m = 1; m <= 12; ++m)
      EXPECT_DOUBLE_EQ(t.number(0, "p" + std::to_string(m)), m <= 4 ? c.first4 : c.other8) << c.table << " p" << m;
    EXPECT_DOUBLE_EQ(t.number(0, "p13"), c.total) << c.table;
  }
}

TEST_F(CatalogueFolder, PeriodRecordNamesTheMonthOrTheYear) {
  struct Case {
    int month;
    const char* name;
  };
  for (const Case& c : {Case{1, "январь"}, Case{9, "сентябрь"}, Case{12, "декабрь"}, Case{13, "год"}}) {
    // Each case gets its own folder, since a rasper that already exists would not be written again
    // for the next month.
    fs::path sub = dir_ / pathFromUtf8(std::to_string(c.month));
    fs::create_directory(sub);
    Database db(sub);
    createMissingTables(db, 2018, c.month, starterCatalogueFile());
    Table t = Table::open(db.file("rasper"));
    ASSERT_EQ(t.count(), 1u);
    EXPECT_EQ(t.number(0, "y"), 2018);
    EXPECT_EQ(t.number(0, "tper"), c.month);
    EXPECT_EQ(t.text(0, "mes_s"), c.name);
    EXPECT_EQ(t.text(0, "mes_po"), c.name);
  }
  Database db(dir_);
  // 0 and 14 are the nearest values outside the accepted 1 to 13, where 13 means the whole year.
  EXPECT_THROW(createMissingTables(db, 2018, 0, starterCatalogueFile()), std::invalid_argument);
  EXPECT_THROW(createMissingTables(db, 2018, 14, starterCatalogueFile()), std::invalid_argument);
  EXPECT_FALSE(db.exists("main")) << "a refused period creates nothing";
}

TEST_F(CatalogueFolder, ExistingTablesAreNeverTouched) {
  // An older installation: a main of another layout under an upper-case name, and a rasper
  // of another period.
  {
    // The enclosing braces end both tables before their bytes are read and the folder is opened as
    // a database.
    Table m = Table::create(dir_ / "MAIN.DBF", {N("nom", 3), C("nob", 20)});
    m.set(m.appendBlank(), "nob", std::string("ПЭС №1"));
    Table r = Table::create(dir_ / "rasper.dbf", {N("y", 4), N("tper", 2)});
    std::size_t rec = r.appendBlank();
    r.set(rec, "y", 2009.0);
    r.set(rec, "tper", 3.0);
  }
  std::string mainBefore = bytesOf(dir_ / "MAIN.DBF");
  std::string rasperBefore = bytesOf(dir_ / "rasper.dbf");

  Database db(dir_);
  auto created = createMissingTables(db, 2015, 5, starterCatalogueFile());
  EXPECT_EQ(std::count(created.begin(), created.end(), "main"), 0);
  EXPECT_EQ(std::count(created.begin(), created.end(), "rasper"), 0);
  // Everything but the two existing tables is still created, so an incomplete folder is filled up.
  EXPECT_EQ(created.size(), catalogue().size() - 2);
  // One main in the folder, under its old name (on Windows "main.dbf" names that same file).
  std::vector<std::string> mains;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = utf8FromPath(e.path().filename());
    // Names are compared in lower case, because where the file system tells case apart a second
    // "main.dbf" could stand beside the old one. The list must hold the old name alone, which also
    // rules out a renaming.
    std::string lower = name;
    // std::tolower is undefined for negative values, which a plain char may have, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "main.dbf") mains.push_back(name);
  }
  EXPECT_EQ(mains, std::vector<std::string>{"MAIN.DBF"});
  EXPECT_EQ(bytesOf(dir_ / "MAIN.DBF"), mainBefore);
  EXPECT_EQ(bytesOf(dir_ / "rasper.dbf"), rasperBefore);
}

}  // namespace
}  // namespace velt::store
