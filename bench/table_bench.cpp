// Our table store against shapelib's DBF code on the same files: a full scan, an append of every
// record with every field set (field by field, and a whole record in one call), and a pack of a
// table with half its records marked deleted; the pack is also measured against a plain copy of
// the file as cp makes it, with and without an fsync of the copy.
// The files are built once, outside the timed regions; after the run main() prints the medians
// with the ratios to the references and the results of the cross-checks (each library reading
// what the other wrote).
//
// Environment: VELT_BENCH_RECORDS (default 1000000) and VELT_BENCH_DIR (default the system
// temporary folder) for shorter or relocated runs.

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <fcntl.h>
#include <shapefil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/codepage.h"
#include "store/table.h"

namespace {

namespace fs = std::filesystem;
using velt::store::Field;
using velt::store::Table;
using velt::store::Value;

constexpr int kIterations = 3;
constexpr int kDefaultRepetitions = 3;

// ---- the data: 20 columns of the kinds the block and archive tables hold

std::vector<Field> layout() {
  using velt::store::C;
  using velt::store::L;
  using velt::store::N;
  return {N("nom", 3),        C("nob", 20),       N("npp", 3),        C("names", 15),     C("tip", 8),
          N("k", 6),          N("sn", 10, 3),     N("dp", 10, 3),     C("unom2", 4),      N("l", 7, 1),
          N("otkl", 5, 1),    N("tmn", 8, 2),     N("tmx", 8, 2),     N("dwmn", 14, 4),   N("dw", 14, 4),
          N("dwmx", 14, 4),   C("prim", 12),      L("chk"),           N("nmec", 2),       N("ngod", 4)};
}

enum class Kind { Number, Text, Logical };

// Text values of each C column, in UTF-8 (ours) and code page 1251 (shapelib takes the bytes).
struct TextPool {
  std::vector<std::string> utf8;
  std::vector<std::string> cp1251;
  std::vector<Value> values;  // built once, so that the timed loop does not build strings
};

std::vector<std::string> poolOf(const std::string& name) {
  if (name == "nob")
    return {"ПС Северная", "ПС Заречная-2", "ПС Южная 110 кВ", "Подстанция Лесная", "ПС Промзона",
            "ПС Центральная", "ПС Речная-1"};
  if (name == "names")
    return {"Т-1",    "Т-2 ТДН-16000", "АТ-1",  "ВЛ-110 Восток", "КЛ-10 ф.12", "СК-1",
            "ШР-500", "БСК-35",        "ТСН-2", "ВЛ-35 Луч",     "ДГР-6"};
  if (name == "tip") return {"ТДН", "ТДТН", "ТМН", "АТДЦТН", "ТРДН"};
  if (name == "unom2") return {"6-10", "35", "110", "220"};
  return {"", "замена", "ремонт", "в резерве", "новый ввод", "демонтаж"};  // prim
}

struct Columns {
  std::vector<Field> fields = layout();
  std::vector<Kind> kinds;
  std::vector<TextPool> pools;  // by column index; empty for other kinds

  Columns() {
    pools.resize(fields.size());
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const char t = fields[j].type;
      kinds.push_back(t == 'C' ? Kind::Text : t == 'L' ? Kind::Logical : Kind::Number);
      if (t != 'C') continue;
      for (const std::string& s : poolOf(fields[j].name)) {
        pools[j].utf8.push_back(s);
        pools[j].cp1251.push_back(velt::store::utf8ToCp1251(s).value());
        pools[j].values.emplace_back(s);
      }
    }
  }
};

const Columns& columns() {
  static const Columns c;
  return c;
}

// The values of record i; the same for both libraries and cheap next to either. Signs are
// taken in integers: a -0.0 would be written "-0.000" by shapelib and "0.000" by ours.
double numberOf(std::size_t j, std::size_t i) {
  const auto v = static_cast<long long>(i);
  switch (j) {
    case 0: return static_cast<double>(v % 50 + 1);                        // nom N 3
    case 2: return static_cast<double>(v % 999 + 1);                       // npp N 3
    case 5: return static_cast<double>(v % 999999);                        // k N 6
    case 6: return static_cast<double>(v * 7919 % 1000000000) / 1000.0;    // sn N 10.3
    case 7: return static_cast<double>(-(v * 31 % 100000000)) / 1000.0;    // dp N 10.3
    case 9: return static_cast<double>(v % 999999) / 10.0;                 // l N 7.1
    case 10: return static_cast<double>(v % 1999 - 999) / 10.0;            // otkl N 5.1
    case 11: return static_cast<double>(v % 876000) / 100.0;               // tmn N 8.2
    case 12: return static_cast<double>(v * 3 % 9999999) / 100.0;          // tmx N 8.2
    case 13: return static_cast<double>(v * 104729 % 1000000000000) / 1e4;  // dwmn N 14.4
    case 14: return static_cast<double>(v * 7 % 1000000000000) / 1e4;      // dw N 14.4
    case 15: return static_cast<double>(-(v * 13 % 1000000000000)) / 1e4;  // dwmx N 14.4
    case 18: return static_cast<double>(v % 12 + 1);                       // nmec N 2
    case 19: return static_cast<double>(v % 30 + 2000);                    // ngod N 4
    default: return 0;
  }
}

std::size_t textIndexOf(std::size_t j, std::size_t i) {
  return (i / (j + 1)) % columns().pools[j].utf8.size();
}

bool logicalOf(std::size_t i) { return i % 5 == 0; }

// What a full scan adds up: equal sums show that every value came back as it was written.
struct Sums {
  double numbers = 0;
  std::size_t textBytes = 0;
  std::size_t trues = 0;
  bool operator==(const Sums&) const = default;
};

std::string describe(const Sums& s) {
  std::ostringstream o;
  o.precision(17);
  o << "numbers " << s.numbers << ", text bytes " << s.textBytes << ", true " << s.trues;
  return o.str();
}

// Expected sums over records 0..n-1, with text bytes counted in UTF-8 or in code page 1251.
Sums expectedSums(std::size_t n, bool utf8) {
  const Columns& c = columns();
  Sums s;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < c.fields.size(); ++j) switch (c.kinds[j]) {
        case Kind::Number: s.numbers += numberOf(j, i); break;
        case Kind::Text: {
          const TextPool& p = c.pools[j];
          s.textBytes += (utf8 ? p.utf8 : p.cp1251)[textIndexOf(j, i)].size();
          break;
        }
        case Kind::Logical: s.trues += logicalOf(i) ? 1 : 0; break;
      }
  return s;
}

// ---- the operations, one function per library

void appendOurs(const fs::path& file, std::size_t n) {
  const Columns& c = columns();
  Table t = Table::open(file);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t rec = t.appendBlank();
    for (std::size_t j = 0; j < c.fields.size(); ++j) {
      const int fi = static_cast<int>(j);
      switch (c.kinds[j]) {
        case Kind::Number: t.set(rec, fi, Value{numberOf(j, i)}); break;
        case Kind::Text: t.set(rec, fi, c.pools[j].values[textIndexOf(j, i)]); break;
        case Kind::Logical: t.set(rec, fi, Value{logicalOf(i)}); break;
      }
    }
  }
}

// The same records through Table::append: every field of a record encoded and written at once.
void appendOursOneWrite(const fs::path& file, std::size_t n) {
  const Columns& c = columns();
  Table t = Table::open(file);
  std::vector<std::pair<int, Value>> row(c.fields.size());
  for (std::size_t j = 0; j < row.size(); ++j) row[j].first = static_cast<int>(j);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < c.fields.size(); ++j) {
      switch (c.kinds[j]) {
        case Kind::Number: row[j].second = numberOf(j, i); break;
        case Kind::Text: row[j].second = c.pools[j].values[textIndexOf(j, i)]; break;
        case Kind::Logical: row[j].second = logicalOf(i); break;
      }
    }
    t.append(row);
  }
}

// Returns the number of writes shapelib refused (0 when all went in).
std::size_t appendShapelib(const fs::path& file, std::size_t n) {
  const Columns& c = columns();
  DBFHandle h = DBFOpen(file.c_str(), "r+b");
  if (!h) return n;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int rec = static_cast<int>(i);
    for (std::size_t j = 0; j < c.fields.size(); ++j) {
      const int fi = static_cast<int>(j);
      int ok = 0;
      switch (c.kinds[j]) {
        case Kind::Number: ok = DBFWriteDoubleAttribute(h, rec, fi, numberOf(j, i)); break;
        case Kind::Text: ok = DBFWriteStringAttribute(h, rec, fi, c.pools[j].cp1251[textIndexOf(j, i)].c_str()); break;
        case Kind::Logical: ok = DBFWriteLogicalAttribute(h, rec, fi, logicalOf(i) ? 'T' : 'F'); break;
      }
      if (!ok) ++refused;
    }
  }
  DBFClose(h);
  return refused;
}

Sums scanOurs(const fs::path& file) {
  const Columns& c = columns();
  Table t = Table::open(file);
  Sums s;
  const std::size_t n = t.size();
  for (std::size_t rec = 0; rec < n; ++rec)
    for (std::size_t j = 0; j < c.fields.size(); ++j) {
      const int fi = static_cast<int>(j);
      switch (c.kinds[j]) {
        case Kind::Number: s.numbers += t.number(rec, fi); break;
        case Kind::Text: s.textBytes += t.text(rec, fi).size(); break;
        case Kind::Logical: s.trues += t.logical(rec, fi) ? 1 : 0; break;
      }
    }
  return s;
}

std::optional<Sums> scanShapelib(const fs::path& file) {
  const Columns& c = columns();
  DBFHandle h = DBFOpen(file.c_str(), "rb");
  if (!h) return std::nullopt;
  Sums s;
  const int n = DBFGetRecordCount(h);
  for (int rec = 0; rec < n; ++rec)
    for (std::size_t j = 0; j < c.fields.size(); ++j) {
      const int fi = static_cast<int>(j);
      switch (c.kinds[j]) {
        case Kind::Number: s.numbers += DBFReadDoubleAttribute(h, rec, fi); break;
        case Kind::Text: s.textBytes += std::strlen(DBFReadStringAttribute(h, rec, fi)); break;
        case Kind::Logical: {
          const char* v = DBFReadLogicalAttribute(h, rec, fi);
          s.trues += v && *v == 'T' ? 1 : 0;
          break;
        }
      }
    }
  DBFClose(h);
  return s;
}

void packOurs(const fs::path& file) {
  Table t = Table::open(file);
  t.pack();
}

void syncPath(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// shapelib can mark records deleted but has no pack: the undeleted records are copied into an
// empty clone beside the file, which is then renamed over it. With `durable` the new file and the
// folder are synced as our pack does, so that the two figures can be told apart.
bool packShapelib(const fs::path& file, bool durable) {
  const fs::path tmp = file.parent_path() / (file.stem().string() + "_packing.dbf");
  DBFHandle src = DBFOpen(file.c_str(), "rb");
  if (!src) return false;
  DBFHandle dst = DBFCloneEmpty(src, tmp.c_str());
  if (!dst) {
    DBFClose(src);
    return false;
  }
  const int n = DBFGetRecordCount(src);
  int kept = 0;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    if (DBFIsRecordDeleted(src, i)) continue;
    ok = DBFWriteTuple(dst, kept++, const_cast<char*>(DBFReadTuple(src, i))) != 0;
  }
  DBFClose(dst);
  DBFClose(src);
  if (durable) syncPath(tmp);
  ok = ok && std::rename(tmp.c_str(), file.c_str()) == 0;
  if (durable) syncPath(file.parent_path());
  return ok;
}

// The file copied as cp copies it: copy_file_range to the end (the kernel moves the bytes), or
// a read/write loop of 128 KiB blocks where the file system refuses that. With `durable` the
// copy is synced before it is closed, the least a durable copy costs.
bool copyLikeCp(const fs::path& from, const fs::path& to, bool durable) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true, byHand = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    byHand = true;  // the offsets stand where the kernel stopped
    break;
  }
  if (byHand) {
    std::vector<char> buf(128 * 1024);
    for (;;) {
      const ssize_t n = ::read(in, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      for (ssize_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno != EINTR) ok = false;
        if (w > 0) done += w;
      }
      if (!ok) break;
    }
  }
  if (durable && ::fsync(out) != 0) ok = false;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  return ok;
}

// ---- the files, built once on first use

std::size_t recordCount() {
  if (const char* e = std::getenv("VELT_BENCH_RECORDS")) return std::strtoull(e, nullptr, 10);
  return 1000000;
}

bool isPackDeleted(std::size_t i) { return i % 2 == 0; }

// The record of the full table that record k of the packed one holds (records 0, 2, 4 ... go).
std::size_t packSource(std::size_t k) { return 2 * k + 1; }

struct Files {
  std::size_t n = recordCount();
  fs::path dir;
  fs::path empty;   // the layout with no records: the start of both appends
  fs::path full;    // n records, written by our store
  fs::path marked;  // the same with every other record marked deleted
  Sums oursExpected;
  Sums shapelibExpected;
  std::size_t kept = 0;

  Files() {
    const char* base = std::getenv("VELT_BENCH_DIR");
    dir = fs::path(base ? base : fs::temp_directory_path().c_str()) /
          ("velt_bench_table." + std::to_string(::getpid()));
    fs::create_directories(dir);
    empty = dir / "empty.dbf";
    full = dir / "full.dbf";
    marked = dir / "marked.dbf";
    Table::create(empty, columns().fields).close();
    fs::copy_file(empty, full);
    std::cerr << "building " << n << " records in " << full << " ..." << std::endl;
    appendOursOneWrite(full, n);
    fs::copy_file(full, marked);
    {
      Table t = Table::open(marked);
      for (std::size_t i = 0; i < n; ++i)
        if (isPackDeleted(i)) t.markDeleted(i);
    }
    kept = n / 2;
    // On the disk before any timing: else the kernel writes them back in the middle of some
    // later benchmark, which then shares the disk with 340 MB of write-back.
    syncPath(full);
    syncPath(marked);
    oursExpected = expectedSums(n, true);
    shapelibExpected = expectedSums(n, false);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path work(const std::string& name) const { return dir / (name + ".dbf"); }
};

bool filesBuilt = false;

Files& files() {
  static Files f;
  filesBuilt = true;
  return f;
}

// A fresh copy of `from` at `to`, made while the clock is stopped and synced, so that the
// timed work finds a file that is on the disk already, as a table packed in use would be, and
// does not share the disk with the write-back of the copy.
void freshCopy(const fs::path& from, const fs::path& to) {
  fs::remove(to);
  fs::copy_file(from, to);
  syncPath(to);
}

// ---- cross-checks: each library reads, record by record, what the other one wrote

std::vector<std::string>& checkLog() {
  static std::vector<std::string> log;
  return log;
}
bool checksFailed = false;

void note(bool ok, const std::string& what) {
  if (!ok) checksFailed = true;
  checkLog().push_back(std::string(ok ? "ok      " : "FAILED  ") + what);
}

constexpr std::size_t kCheckStride = 997;  // every 997th record, all of its fields

// Record k of `file` against record source(k) of the data, read by our store.
std::string checkWithOurs(const fs::path& file, std::size_t expectedSize, std::size_t (*source)(std::size_t)) {
  const Columns& c = columns();
  try {
    Table t = Table::open(file);
    if (t.size() != expectedSize) return "size " + std::to_string(t.size());
    for (std::size_t k = 0; k < t.size(); k += kCheckStride) {
      const std::size_t i = source(k);
      if (t.isDeleted(k)) return "record " + std::to_string(k) + " deleted";
      for (std::size_t j = 0; j < c.fields.size(); ++j) {
        const int fi = static_cast<int>(j);
        bool same = true;
        switch (c.kinds[j]) {
          case Kind::Number: same = t.number(k, fi) == numberOf(j, i); break;
          case Kind::Text: same = t.text(k, fi) == c.pools[j].utf8[textIndexOf(j, i)]; break;
          case Kind::Logical: same = std::get<bool>(t.value(k, fi)) == logicalOf(i); break;
        }
        if (!same) return "record " + std::to_string(k) + " field " + c.fields[j].name;
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::string checkWithShapelib(const fs::path& file, std::size_t expectedSize, std::size_t (*source)(std::size_t)) {
  const Columns& c = columns();
  DBFHandle h = DBFOpen(file.c_str(), "rb");
  if (!h) return "DBFOpen failed";
  std::string bad;
  const int n = DBFGetRecordCount(h);
  if (static_cast<std::size_t>(n) != expectedSize) bad = "size " + std::to_string(n);
  const char* cp = DBFGetCodePage(h);
  if (!cp || std::string_view(cp) != "LDID/201") bad = std::string("code page ") + (cp ? cp : "none");
  for (int k = 0; bad.empty() && k < n; k += static_cast<int>(kCheckStride)) {
    const std::size_t i = source(static_cast<std::size_t>(k));
    if (DBFIsRecordDeleted(h, k)) bad = "record " + std::to_string(k) + " deleted";
    for (std::size_t j = 0; bad.empty() && j < c.fields.size(); ++j) {
      const int fi = static_cast<int>(j);
      bool same = true;
      switch (c.kinds[j]) {
        case Kind::Number: same = DBFReadDoubleAttribute(h, k, fi) == numberOf(j, i); break;
        case Kind::Text:
          same = DBFReadStringAttribute(h, k, fi) == c.pools[j].cp1251[textIndexOf(j, i)];
          break;
        case Kind::Logical: {
          const char* v = DBFReadLogicalAttribute(h, k, fi);
          same = v && (*v == 'T') == logicalOf(i);
          break;
        }
      }
      if (!same) bad = "record " + std::to_string(k) + " field " + c.fields[j].name;
    }
  }
  DBFClose(h);
  return bad;
}

std::size_t identity(std::size_t k) { return k; }

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where two table files differ, the date of last change (header bytes 1..3) aside.
std::string compareBytes(const fs::path& a, const fs::path& b) {
  std::string x = readBytes(a), y = readBytes(b);
  if (x.size() != y.size())
    return "sizes differ: " + std::to_string(x.size()) + " and " + std::to_string(y.size()) + " bytes";
  for (std::size_t i = 1; i <= 3 && i < x.size(); ++i) x[i] = y[i] = 0;
  const auto diff = std::mismatch(x.begin(), x.end(), y.begin());
  if (diff.first == x.end()) return {};
  return "first difference at byte " + std::to_string(diff.first - x.begin());
}

void crossCheck(const std::string& what, const fs::path& ours, const fs::path& theirs, std::size_t size,
                std::size_t (*source)(std::size_t)) {
  if (!fs::exists(ours) || !fs::exists(theirs)) return;  // one side filtered out of the run
  std::string r = checkWithShapelib(ours, size, source);
  note(r.empty(), what + ": our file read back by shapelib" + (r.empty() ? "" : " - " + r));
  r = checkWithOurs(theirs, size, source);
  note(r.empty(), what + ": shapelib's file read back by ours" + (r.empty() ? "" : " - " + r));
  r = compareBytes(ours, theirs);
  checkLog().push_back(std::string(r.empty() ? "same    " : "note    ") + what +
                       ": the two files are byte for byte the same (date of change aside)" +
                       (r.empty() ? "" : " - no, " + r));
}

// ---- the benchmarks

void finish(benchmark::State& state, std::size_t n) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_ScanOurs(benchmark::State& state) {
  const Files& f = files();
  Sums s;
  for (auto _ : state) {
    s = scanOurs(f.full);
    benchmark::DoNotOptimize(s);
  }
  if (!(s == f.oursExpected))
    state.SkipWithError(("scan read " + describe(s) + ", expected " + describe(f.oursExpected)).c_str());
  finish(state, f.n);
}

void BM_ScanShapelib(benchmark::State& state) {
  const Files& f = files();
  std::optional<Sums> s;
  for (auto _ : state) {
    s = scanShapelib(f.full);
    benchmark::DoNotOptimize(s);
  }
  if (!s || !(*s == f.shapelibExpected))
    state.SkipWithError(("scan read " + (s ? describe(*s) : std::string("nothing")) + ", expected " +
                         describe(f.shapelibExpected))
                            .c_str());
  finish(state, f.n);
}

void BM_AppendOurs(benchmark::State& state) {
  const Files& f = files();
  const fs::path out = f.work("append_ours");
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(f.empty, out);
    state.ResumeTiming();
    appendOurs(out, f.n);
  }
  finish(state, f.n);
}

void BM_AppendOursOneWrite(benchmark::State& state) {
  const Files& f = files();
  const fs::path out = f.work("append_ours_one_write");
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(f.empty, out);
    state.ResumeTiming();
    appendOursOneWrite(out, f.n);
  }
  finish(state, f.n);
}

void BM_AppendShapelib(benchmark::State& state) {
  const Files& f = files();
  const fs::path out = f.work("append_shapelib");
  std::size_t refused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(f.empty, out);
    state.ResumeTiming();
    refused += appendShapelib(out, f.n);
  }
  if (refused) state.SkipWithError((std::to_string(refused) + " writes refused").c_str());
  finish(state, f.n);
}

void BM_PackOurs(benchmark::State& state) {
  const Files& f = files();
  const fs::path out = f.work("pack_ours");
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(f.marked, out);
    state.ResumeTiming();
    packOurs(out);
  }
  finish(state, f.n);
}

void packShapelibBench(benchmark::State& state, bool durable) {
  const Files& f = files();
  const fs::path out = f.work(durable ? "pack_shapelib_sync" : "pack_shapelib");
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(f.marked, out);
    state.ResumeTiming();
    ok = packShapelib(out, durable) && ok;
  }
  if (!ok) state.SkipWithError("the copy of the undeleted records failed");
  finish(state, f.n);
}

void BM_PackShapelib(benchmark::State& state) { packShapelibBench(state, false); }
void BM_PackShapelibSynced(benchmark::State& state) { packShapelibBench(state, true); }

// The reference of the pack: a copy of the whole table it packs (twice the bytes it writes).
void copyBench(benchmark::State& state, bool durable) {
  const Files& f = files();
  const fs::path out = f.work(durable ? "copy_cp_fsync" : "copy_cp");
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    ok = copyLikeCp(f.marked, out, durable) && ok;
  }
  if (!ok || fs::file_size(out) != fs::file_size(f.marked)) state.SkipWithError("the copy failed");
  finish(state, f.n);
}

void BM_CopyCp(benchmark::State& state) { copyBench(state, false); }
void BM_CopyCpSynced(benchmark::State& state) { copyBench(state, true); }

// ---- ours and the anchor in pairs (bench_support.h): the figures the goals are stated in

void BM_PairedScan(benchmark::State& state) {
  const Files& f = files();
  std::vector<velt::bench::PairTimes> pairs;
  Sums ours;
  std::optional<Sums> theirs;
  for (auto _ : state)
    pairs.push_back(velt::bench::runPair({}, [&] { ours = scanOurs(f.full); }, {},
                                         [&] { theirs = scanShapelib(f.full); }));
  if (!(ours == f.oursExpected) || !theirs || !(*theirs == f.shapelibExpected))
    state.SkipWithError("a scan read other values than were written");
  velt::bench::pairCounters(state, pairs);
}

void pairedPack(benchmark::State& state, bool durable) {
  const Files& f = files();
  const fs::path packed = f.work("paired_pack"), copied = f.work("paired_copy");
  std::vector<velt::bench::PairTimes> pairs;
  bool ok = true;
  for (auto _ : state)
    pairs.push_back(velt::bench::runPair([&] { freshCopy(f.marked, packed); }, [&] { packOurs(packed); },
                                         [&] { fs::remove(copied); },
                                         [&] { ok = copyLikeCp(f.marked, copied, durable) && ok; }));
  if (!ok || fs::file_size(copied) != fs::file_size(f.marked)) state.SkipWithError("the copy failed");
  velt::bench::pairCounters(state, pairs);
}

void BM_PairedPackCp(benchmark::State& state) { pairedPack(state, false); }
void BM_PairedPackCpFsync(benchmark::State& state) { pairedPack(state, true); }

struct Pair {
  const char* operation;
  const char* ours;
  const char* theirs;
};

// Rows of the summary: each of ours against the figure it is measured against.
constexpr Pair kPairs[] = {
    {"scan / shapelib", "scan/ours", "scan/shapelib"},
    {"append / shapelib", "append/ours", "append/shapelib"},
    {"append one write / shapelib", "append/ours_one_write", "append/shapelib"},
    {"pack (half deleted) / shapelib", "pack/ours", "pack/shapelib"},
    {"pack / shapelib synced", "pack/ours", "pack/shapelib_synced"},
    {"pack / cp of the file", "pack/ours", "copy/cp"},
    {"pack / (cp + fsync)", "pack/ours", "copy/cp_fsync"},
};

void registerAll() {
  const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
      {"scan/ours", BM_ScanOurs},         {"scan/shapelib", BM_ScanShapelib},
      {"append/ours", BM_AppendOurs},     {"append/ours_one_write", BM_AppendOursOneWrite},
      {"append/shapelib", BM_AppendShapelib},
      {"pack/ours", BM_PackOurs},         {"pack/shapelib", BM_PackShapelib},
      {"pack/shapelib_synced", BM_PackShapelibSynced},
      {"copy/cp", BM_CopyCp},             {"copy/cp_fsync", BM_CopyCpSynced},
      {"paired/scan_shapelib", BM_PairedScan},
      {"paired/pack_cp", BM_PairedPackCp},
      {"paired/pack_cp_fsync", BM_PairedPackCpFsync},
  };
  for (const auto& [name, fn] : all)
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// The console report, keeping the median of each benchmark for the summary (the one figure
// there is when it ran without repetitions).
void printSummary(const velt::bench::MedianReporter& rep) {
  std::printf("\nMedians of %d repetitions of %d iterations, wall time, %zu records\n", rep.repetitions,
              kIterations, files().n);
  std::printf("%-31s %10s %15s %7s\n", "ours / reference", "ours, ms", "reference, ms", "ratio");
  for (const Pair& p : kPairs) {
    const auto a = rep.medians.find(p.ours), b = rep.medians.find(p.theirs);
    if (a == rep.medians.end() || b == rep.medians.end()) continue;
    std::printf("%-31s %10.1f %15.1f %7.2f\n", p.operation, a->second, b->second, a->second / b->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const velt::bench::Options options = velt::bench::initialize(argc, argv, kDefaultRepetitions);
  if (!options.ok) return 1;
  const bool console = options.console;
  const bool color = options.color;

  registerAll();
  velt::bench::MedianReporter reporter(color ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None);
  if (console)
    benchmark::RunSpecifiedBenchmarks(&reporter);
  else
    benchmark::RunSpecifiedBenchmarks();

  if (filesBuilt) {  // nothing to check when the filter matched no benchmark
    const Files& f = files();
    crossCheck("append", f.work("append_ours"), f.work("append_shapelib"), f.n, identity);
    crossCheck("append, one write", f.work("append_ours_one_write"), f.work("append_shapelib"), f.n, identity);
    crossCheck("pack", f.work("pack_ours"), f.work("pack_shapelib"), f.kept, packSource);
    crossCheck("pack, synced", f.work("pack_ours"), f.work("pack_shapelib_sync"), f.kept, packSource);
    if (console) {
      printSummary(reporter);
      std::printf("\nCross-checks (every %zu-th record, all fields):\n", kCheckStride);
      for (const std::string& line : checkLog()) std::printf("  %s\n", line.c_str());
    } else {
      for (const std::string& line : checkLog()) std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  benchmark::Shutdown();
  return checksFailed ? 1 : 0;
}
