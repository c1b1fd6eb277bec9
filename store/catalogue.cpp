#include "store/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "store/file_io.h"
#include "store/utf8_path.h"

namespace velt::store {

namespace {

namespace fs = std::filesystem;

// Common forms, so that a value copied between tables always has the same form on both sides.
Field loss(std::string name) { return N(std::move(name), 14, 4); }  // thousand kWh
Field nom() { return N("nom", 3); }
Field npp() { return N("npp", 3); }
Field nmec() { return N("nmec", 2); }
Field ngod() { return N("ngod", 4); }
Field unom2() { return C("unom2", 4); }
Field count(std::string name) { return N(std::move(name), 6); }
Field power(std::string name) { return N(std::move(name), 10, 3); }  // MVA, Mvar, kV·A
Field hours(std::string name) { return N(std::move(name), 8, 2); }
Field factor(std::string name) { return N(std::move(name), 6, 3); }
Field percent(std::string name) { return N(std::move(name), 6, 2); }
Field name20(std::string name) { return C(std::move(name), 20); }

// Catalogue names (kat_tran.name) are copied into the type column of blocks 8 and 12.
Field transformerType(std::string name) { return C(std::move(name), 20); }

void append(std::vector<Field>& to, std::initializer_list<Field> more) { to.insert(to.end(), more); }

// The loss bounds and the period stamp that close every block row.
void appendResults(std::vector<Field>& to) {
  append(to, {loss("dwmn"), loss("dw"), loss("dwmx"), nmec(), ngod()});
}

// Lower bound, central value and upper bound of one block at each voltage level.
void appendLevels(std::vector<Field>& to, const std::string& block, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    std::string base = block + code;
    append(to, {loss(base + "mn"), loss(base), loss(base + "mx")});
  }
}

std::vector<Field> mainLayout() {
  // One record per network enterprise: its name and the bounds of each block's last calculation.
  std::vector<Field> f = {nom(), C("nob", 31)};
  append(f, {loss("pbcmn"), loss("pbcmx"), loss("pitmn"), loss("pitmx")});
  append(f, {N("pitmntt", 8, 2), N("pitmxtt", 8, 2), N("pitmnpr", 8, 2), N("pitmxpr", 8, 2)});
  append(f, {loss("snesr"), loss("snemn"), loss("snemx")});
  append(f, {loss("ptrmn"), loss("ptrmx"), loss("pshrmn"), loss("pshrmx"), loss("pirmmn"), loss("pirmmx")});
  append(f, {N("ptsnemn", 8, 2), N("ptsnemx", 8, 2)});
  append(f, {loss("pkmn"), loss("pkmx")});
  append(f, {N("ptuvlmn", 8, 2), N("ptuvlmx", 8, 2), N("ptuklmn", 8, 2), N("ptuklmx", 8, 2)});
  append(f, {N("ptdgrmn", 8, 2), N("ptdgrmx", 8, 2), N("pgmn", 8, 2), N("pgmx", 8, 2)});
  return f;
}

std::vector<Field> rasperLayout() {
  // The single record of the calculation period.
  return {N("y", 4), N("tper", 2), C("mes_s", 10), C("mes_po", 10), L("chk1"), L("chk2")};
}

std::vector<Field> dwuLayout() {
  // One record per enterprise: every block's losses by voltage level for one period.
  std::vector<Field> f = {nom(), N("nmes", 2), ngod()};
  appendLevels(f, "pbc", {"6", "35", "110", "220", "500"});
  appendLevels(f, "pit", {"04", "6", "35", "110", "220", "500"});
  appendLevels(f, "ptr", {"6", "35", "110", "220", "500"});
  appendLevels(f, "pshr", {"6", "35", "110", "220", "500"});
  appendLevels(f, "pirm", {"6", "35", "110", "220", "500"});
  appendLevels(f, "ptsne", {"6", "35", "110", "220", "500"});
  appendLevels(f, "pk", {"110", "220", "500"});
  appendLevels(f, "ptuvl", {"6", "35", "110", "220", "500"});
  appendLevels(f, "ptukl", {"6", "35", "110", "220"});
  appendLevels(f, "ptdgr", {"6", "35", "110", "220", "500"});
  // The 6-20 kV fields of block 14 keep the narrower form in which the upgrade adds them.
  append(f, {N("pg6mn", 8, 2), N("pg6", 8, 2), N("pg6mx", 8, 2)});
  appendLevels(f, "pg", {"35", "110", "220", "500"});
  for (const char* kind : {"tt", "th", "ch", "bh", "pn", "rv", "pr"})
    for (const char* level : {"04", "6", "35", "110", "220", "500"})
      f.push_back(N(std::string("pit") + level + kind, 8, 2));
  append(f, {loss("pt"), loss("ptmn"), loss("ptmx")});
  for (const char* level : {"6", "35", "110", "220", "500"}) {
    std::string base = std::string("pt") + level + "n";
    append(f, {loss(base), loss(base + "mn"), loss(base + "mx")});
  }
  return f;
}

std::vector<Field> arxSumLayout() {
  // One archived block total: period, block, enterprise (and substation for block 4).
  std::vector<Field> f = {C("mes_god", 7), N("nomz", 2), nom(), N("nom1", 3), N("nmes", 2), ngod()};
  append(f, {loss("mn"), loss("sr"), loss("mx"), loss("sn"), N("kol", 12, 1)});
  for (const char* level : {"04", "6", "35", "110", "220", "500"}) {
    std::string base = std::string("u") + level;
    append(f, {N(base + "mn", 8, 2), N(base, 8, 2), N(base + "mx", 8, 2)});
  }
  append(f, {N("ptmn", 8, 2), N("pt", 8, 2), N("ptmx", 8, 2)});
  for (const char* level : {"6", "35", "110", "220", "500"}) {
    std::string base = std::string("pt") + level + "n";
    append(f, {N(base + "mn", 8, 2), N(base, 8, 2), N(base + "mx", 8, 2)});
  }
  return f;
}

std::vector<Field> sumPerLayout() {
  // One month of the range shown by the totals archive viewer.
  std::vector<Field> f = {N("mes", 2), N("god", 4)};
  append(f, {loss("ssr1"), loss("mn1"), loss("mx1"), loss("ssr"), loss("mn"), loss("mx")});
  for (const char* level : {"04", "6", "35", "110", "220", "500"})
    append(f, {loss(std::string("ssr") + level), loss(std::string("mn") + level), loss(std::string("mx") + level)});
  return f;
}

// The consumption components of block 4 that both the record and its archive carry.
void appendSneResults(std::vector<Field>& f) {
  append(f, {loss("won"), loss("wo"), loss("wox"), loss("wopun"), loss("wopu"), loss("wopux")});
  append(f, {loss("wtrn"), loss("wtr"), loss("wtrx"), loss("wbn"), loss("wb"), loss("wbx")});
  append(f, {loss("wzn"), loss("wz"), loss("wzx"), loss("wskn"), loss("wsk"), loss("wskx")});
  append(f, {N("wotn", 11, 2), N("wot", 11, 2), N("wotx", 11, 2)});
  append(f, {N("wupr", 11, 2), N("wob", 11, 2), N("wbb", 11, 2)});
}

std::vector<Field> sneLayout() {
  // The counters of one substation, of an enterprise as a whole, or their sum (block 4).
  std::vector<Field> f = {nom(), N("nom1", 3), name20("nazv"), nmec(), ngod()};
  for (const char* c : {"n35", "n110_10", "n110_35", "n220", "n330", "n500"}) f.push_back(count(c));
  for (const char* c : {"nopu35", "nopu110_10", "nopu110_35", "nopu220", "nopu330", "nopu500"}) f.push_back(count(c));
  for (const char* c : {"nper35", "nper110_10", "nper110_35", "nm35", "nm110", "nm220"}) f.push_back(count(c));
  append(f, {N("npn35", 3), N("npn110", 3), N("npn220", 3), N("npn330", 3), N("npn500", 3)});
  for (const char* c : {"nb35", "nb110", "nb220", "nb330", "nb500"}) f.push_back(count(c));
  append(f, {N("nkz35", 3), N("nkz110", 3), N("nkz220", 3), N("nkz330", 3), N("nkz500", 3)});
  for (const char* c : {"npb", "npz", "nkp", "nkrz", "nks", "nkb", "npsk"}) f.push_back(count(c));
  append(f, {N("npsk2", 4), count("nsk"), power("ssk"), count("ntd"), N("std7", 6, 1), count("nts"), power("sts")});
  append(f, {N("spl", 7, 4), N("oxtr", 11, 2), N("oxb", 11, 2)});
  appendSneResults(f);
  return f;
}

std::vector<Field> arxSneLayout() {
  // The archived results of one block-4 record for one period.
  std::vector<Field> f = {nom(), N("nom1", 3), name20("nazv")};
  appendSneResults(f);
  append(f, {nmec(), ngod()});
  return f;
}

std::vector<Field> katTranLayout() {
  // One transformer type of one voltage group.
  return {transformerType("name"), power("s_tr"), N("r_t", 10, 4), N("x_t", 10, 4),
          N("px", 9, 3),           N("qx", 9, 3), N("priz", 1),    N("u", 3)};
}

// Input tables of the row blocks and their archives: the archive carries the input columns a
// block copies into it, with the same forms, followed by the results and the archived period.

std::vector<Field> pbcLayout() {
  // A capacitor bank or static compensator (block 2).
  std::vector<Field> f = {nom(), npp(), C("names", 15), C("tip", 3), power("sn"), hours("t"), unom2()};
  appendResults(f);
  return f;
}

std::vector<Field> pitLayout() {
  // A group of like instrument transformers, meters, arresters, HF devices or busbars (block 3).
  std::vector<Field> f = {nom(), npp(), C("names", 15), C("tip", 4), N("k", 6), C("unom", 3), unom2()};
  appendResults(f);
  return f;
}

std::vector<Field> ptrLayout(bool archive) {
  // A set of like current-limiting reactors (block 5); the archive keeps the current as inom.
  std::vector<Field> f = {nom(), npp(), C("names", 15), C("tip", 5), N("im", 7, 2), N(archive ? "inom" : "in", 8, 2),
                          N("dp", 4, 1), N("x", 9, 4), count("nf"), factor("kz"), N("tgf", 4, 2), N("w", 6),
                          unom2()};
  if (!archive) f.push_back(N("imax", 6));
  appendResults(f);
  return f;
}

std::vector<Field> pshrLayout() {
  // A group of shunt reactors of one nominal voltage (block 6).
  std::vector<Field> f = {nom(), npp(), C("names", 15), C("unom", 8), power("sn"), count("nr"), hours("tr"), unom2()};
  appendResults(f);
  return f;
}

std::vector<Field> pirmLayout() {
  // A synchronous compensator or a generator working as one (block 7).
  std::vector<Field> f = {nom(),        npp(),       name20("tx"), C("tip", 3), power("sn"), hours("tr"),
                          loss("wqg"), loss("wqp"), power("qm"),  unom2()};
  appendResults(f);
  return f;
}

std::vector<Field> ptsneLayout(bool archive) {
  // An auxiliary transformer with its metered consumption (block 8); the archive names the
  // substation names.
  std::vector<Field> f = {nom(),        npp(),       name20(archive ? "names" : "name"), N("priz", 1),
                          transformerType("tip"),   C("st", 2),   factor("tg"),  factor("kz"),
                          loss("w"),    unom2(),     N("otkl", 5, 1), N("unom", 3)};
  appendResults(f);
  return f;
}

std::vector<Field> pkLayout(bool archive) {
  // A group of overhead lines of one construction and voltage, for corona (block 9).
  std::vector<Field> f = {nom(),           npp(),          C(archive ? "names" : "name", 15), N("unom", 7, 2),
                          N("sf", 8, 2),   N("l", 9, 2),   count("nl"),   percent("td"),
                          percent("ts"),   percent("ti"),  N("otkl", 4, 1), Nnull("konstr", 2)};
  appendResults(f);
  return f;
}

std::vector<Field> ptuvlLayout() {
  // A set of overhead lines of one voltage, for insulator leakage (block 10).
  std::vector<Field> f = {nom(),           npp(),           name20("names"),  C("unom", 4), N("k", 9, 1),
                          N("td", 5, 1),   N("ts", 5, 1),   N("otkl", 5, 1),  N("tip", 2)};
  appendResults(f);
  return f;
}

std::vector<Field> ptuklLayout() {
  // A set of cable lines of one voltage and cross-section (block 11).
  std::vector<Field> f = {nom(),        npp(),        name20("names"), C("unom", 4), C("f", 4),
                          N("l", 7, 1), N("t", 5, 2), N("otkl", 5, 1)};
  appendResults(f);
  return f;
}

std::vector<Field> ptdgrLayout(bool archive) {
  // A group of like transformers feeding arc-suppression reactors (block 12); the archive names
  // the installation names.
  std::vector<Field> f = {nom(),        npp(),           name20(archive ? "names" : "name"), N("priz", 1),
                          transformerType("tip"),        N("k", 5),  N("otkl", 5, 1), unom2(), N("unom", 3)};
  appendResults(f);
  return f;
}

std::vector<Field> pgLayout() {
  // A set of lines of one conductor arrangement and ice wall, for ice melting (block 14).
  std::vector<Field> f = {nom(),        npp(),      name20("names"), C("unom", 6), N("k", 9, 1),
                          C("tip", 8),  unom2(),    N("w", 7, 3)};
  appendResults(f);
  return f;
}

// Twelve monthly shares of an annual value and their sum.
std::vector<Field> distributionLayout(int width, int decimals) {
  std::vector<Field> f;
  for (int m = 1; m <= 13; ++m) f.push_back(N("p" + std::to_string(m), width, decimals));
  return f;
}

struct Distribution {
  const char* table;
  double target;  // what the twelve shares add up to
};

constexpr std::array<Distribution, 3> kDistributions = {{{"popr", 100.0}, {"popr1", 100.0}, {"popr_k", 1.0}}};

std::vector<TableLayout> buildCatalogue() {
  std::vector<TableLayout> c = {
      {"main", mainLayout()},
      {"rasper", rasperLayout()},
      {"dw_u", dwuLayout()},
      {"arx_sum", arxSumLayout()},
      {"sum_per", sumPerLayout()},
      {"sne", sneLayout()},
      {"arx_sne", arxSneLayout()},
      {"kat_tran", katTranLayout()},
      {"pbc", pbcLayout()},
      {"arx_pbc", pbcLayout()},
      {"pit", pitLayout()},
      {"arx_pit", pitLayout()},
      {"ptr", ptrLayout(false)},
      {"arx_ptr", ptrLayout(true)},
      {"pshr", pshrLayout()},
      {"arx_pshr", pshrLayout()},
      {"pirm", pirmLayout()},
      {"arx_pirm", pirmLayout()},
      {"ptsne", ptsneLayout(false)},
      {"arx_ptsne", ptsneLayout(true)},
      {"pk", pkLayout(false)},
      {"arx_pk", pkLayout(true)},
      {"ptuvl", ptuvlLayout()},
      {"arx_ptuvl", ptuvlLayout()},
      {"ptukl", ptuklLayout()},
      {"arx_ptukl", ptuklLayout()},
      {"ptdgr", ptdgrLayout(false)},
      {"arx_ptdgr", ptdgrLayout(true)},
      {"pg", pgLayout()},
      {"arx_pg", pgLayout()},
      // Shares in per cent for leakage and ice melting, per unit for corona.
      {"popr", distributionLayout(6, 2)},
      {"popr1", distributionLayout(6, 2)},
      {"popr_k", distributionLayout(7, 4)},
  };
  return c;
}

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lo = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return lo(x) == lo(y);
  });
}

const char* const kMonthNames[13] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь", "июль",
                                     "август", "сентябрь", "октябрь", "ноябрь", "декабрь", "год"};

// Twelve shares as equal as `decimals` allow, summing exactly to `target` at that precision:
// the units left over after an even split go one each to the first months.
std::array<double, 12> equalShares(double target, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  auto units = static_cast<std::int64_t>(round(target * scale, 0));
  std::array<double, 12> shares{};
  for (std::int64_t m = 0; m < 12; ++m) {
    std::int64_t u = units / 12 + (m < units % 12 ? 1 : 0);
    shares[static_cast<std::size_t>(m)] = static_cast<double>(u) / scale;
  }
  return shares;
}

std::string_view trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

double starterNumber(std::string_view text, const fs::path& file, int line) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw StoreError("Файл " + utf8FromPath(file) + ", строка " + std::to_string(line) + ": \"" +
                     std::string(text) + "\" не является числом");
  return v;
}

// The starter catalogue: one line per type with the figures of the standard tables; the
// catalogue's resistance, reactance and no-load reactive power are derived from them at the
// group's nominal voltage.
void seedTransformers(Table& t, const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw StoreError("Не удается прочитать начальный справочник трансформаторов " + utf8FromPath(file));
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const std::string_view l = trimmed(text);
    if (l.empty() || l.front() == '#') continue;
    std::vector<std::string_view> cols;
    std::string_view rest = l;
    for (;;) {
      const auto semi = rest.find(';');
      cols.push_back(trimmed(rest.substr(0, semi)));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    if (cols.size() != 7)
      throw StoreError("Файл " + utf8FromPath(file) + ", строка " + std::to_string(line) +
                       ": нужно 7 значений через точку с запятой");
    const double priz = starterNumber(cols[0], file, line);
    if (priz < 1 || priz > 5 || priz != std::floor(priz))
      throw StoreError("Файл " + utf8FromPath(file) + ", строка " + std::to_string(line) + ": группа вне 1..5");
    const double u = kGroupVoltage[static_cast<std::size_t>(priz) - 1];
    const double s = starterNumber(cols[2], file, line);
    const double px = starterNumber(cols[3], file, line);
    const double pk = starterNumber(cols[4], file, line);
    const double uk = starterNumber(cols[5], file, line);
    const double ix = starterNumber(cols[6], file, line);
    if (s <= 0) throw StoreError("Файл " + utf8FromPath(file) + ", строка " + std::to_string(line) + ": мощность не больше 0");
    t.append({{t.fieldIndex("name"), std::string(cols[1])},
              {t.fieldIndex("s_tr"), s},
              {t.fieldIndex("r_t"), round(pk * u * u / (s * s) * 1000, 4)},
              {t.fieldIndex("x_t"), round(uk * u * u / s * 10, 4)},
              {t.fieldIndex("px"), px},
              {t.fieldIndex("qx"), round(ix * s / 100, 3)},
              {t.fieldIndex("priz"), priz},
              {t.fieldIndex("u"), u}});
  }
}

void seed(Table& t, std::string_view table, int year, int month, const fs::path& starterCatalogue) {
  if (table == "kat_tran") {
    seedTransformers(t, starterCatalogue);
    return;
  }
  if (table == "rasper") {
    std::size_t r = t.appendBlank();
    t.set(r, "y", static_cast<double>(year));
    t.set(r, "tper", static_cast<double>(month));
    t.set(r, "mes_s", std::string(kMonthNames[month - 1]));
    t.set(r, "mes_po", std::string(kMonthNames[month - 1]));
    return;
  }
  for (const auto& d : kDistributions) {
    if (table != d.table) continue;
    int decimals = t.field("p1").decimals;
    auto shares = equalShares(d.target, decimals);
    std::size_t r = t.appendBlank();
    for (int m = 1; m <= 12; ++m) t.set(r, "p" + std::to_string(m), shares[static_cast<std::size_t>(m - 1)]);
    t.set(r, "p13", d.target);
  }
}

constexpr std::size_t kDBase3MaxFields = 128;

bool isSeeded(std::string_view table) {
  if (table == "rasper" || table == "kat_tran") return true;
  return std::any_of(kDistributions.begin(), kDistributions.end(),
                     [&](const Distribution& d) { return table == d.table; });
}

}  // namespace

const std::vector<TableLayout>& catalogue() {
  static const std::vector<TableLayout> c = buildCatalogue();
  return c;
}

const TableLayout* findLayout(std::string_view name) {
  for (const auto& t : catalogue())
    if (sameName(t.name, name)) return &t;
  return nullptr;
}

std::vector<std::string> createMissingTables(Database& db, int year, int month,
                                             const std::filesystem::path& starterCatalogue) {
  if (month < 1 || month > 13) throw std::invalid_argument("period must be 1..13, got " + std::to_string(month));
  std::vector<std::string> created;
  for (const auto& layout : catalogue()) {
    if (db.exists(layout.name)) continue;
    fs::path file = db.file(layout.name);
    // dBase III stops at 128 columns; the wider tables take the Visual FoxPro header, as the
    // earlier edition's files have.
    Flavor flavor = layout.fields.size() > kDBase3MaxFields ? Flavor::VisualFoxPro : Flavor::DBase3;
    if (!isSeeded(layout.name)) {
      Table::create(file, layout.fields, flavor).close();
    } else {
      // A table that ships with a record is built under a side name and linked into place only
      // when complete, so a crash never leaves it empty (which no later start would repair).
      fs::path side = db.dir() / pathFromUtf8("~new_" + layout.name + ".dbf");
      auto removeSide = [&] {
        try {
          io::removeIfExists(side);
        } catch (const StoreError&) {
          // Start-up removes it as a leftover.
        }
      };
      removeSide();
      try {
        Table t = Table::create(side, layout.fields, flavor);
        seed(t, layout.name, year, month, starterCatalogue);
        t.close();
        io::link(side, file);
      } catch (const io::IoError& e) {
        removeSide();
        throw e.restated("Не удается создать таблицу");
      } catch (...) {
        removeSide();
        throw;
      }
      removeSide();
    }
    created.push_back(layout.name);
  }
  return created;
}

}  // namespace velt::store
