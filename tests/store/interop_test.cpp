// Our files read by programs nobody here wrote (Debian's python3-dbfread and python3-dbf), and
// their files read, changed and written back by ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/database.h"
#include "store/table.h"
#include "test_support.h"

using namespace velt::store;
using velt::test::quote;
using velt::test::run;
using velt::test::TempDir;

namespace {

std::string dump(const char* reader, const std::filesystem::path& file) {
  auto r = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/dbf_interop.py " + reader + " " + quote(file));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

}  // namespace

TEST(Interop, TablesWeWriteAreReadByDbfreadAndDbf) {
  TempDir d;
  {
    // The null-admitting column sits past the eighth place, as in the corona table, where the
    // two readers disagree on which bit of _NullFlags is the column's.
    Table t = Table::create(d / "pk.dbf", {N("nom", 3), C("name", 15), N("l", 10, 3), N("sf", 8, 2), N("nl", 6), N("td", 6, 2),
                                           N("ts", 6, 2), N("ti", 6, 2), N("otkl", 4, 1), Nnull("konstr", 2), L("ok")});
    auto a = t.appendBlank();
    t.set(a, "nom", 2.0);
    t.set(a, "name", std::string("ВЛ Южная-Ёрш"));
    t.set(a, "l", 12.345);
    t.set(a, "konstr", 7.0);
    t.set(a, "ok", true);
    auto b = t.appendBlank();  // konstr stays null
    t.set(b, "l", -0.5);
    t.markDeleted(t.appendCopy(a));
    Table db3 = Table::create(d / "pbc.dbf", {N("npp", 3), C("tip", 3), N("dw", 14, 4)});
    auto r = db3.appendBlank();
    db3.set(r, "npp", 1.0);
    db3.set(r, "tip", std::string("БСК"));
    db3.set(r, "dw", 22.32);
  }
  const std::string pkFields =
      "F nom N 3 0\nF name C 15 0\nF l N 10 3\nF sf N 8 2\nF nl N 6 0\nF td N 6 2\nF ts N 6 2\nF ti N 6 2\n"
      "F otkl N 4 1\nF konstr N 2 0";
  const std::string pkRecords =
      "R nom=2|name=ВЛ Южная-Ёрш|l=12.345|sf=0|nl=0|td=0|ts=0|ti=0|otkl=0|konstr=7|ok=T\n"
      "R nom=0|name=|l=-0.5|sf=0|nl=0|td=0|ts=0|ti=0|otkl=0|konstr=NULL|ok=F\n";
  EXPECT_EQ(dump("dump-dbf", d / "pk.dbf"), pkFields + " null\nF ok L 1 0\n" + pkRecords);
  EXPECT_EQ(dump("dump-dbfread", d / "pk.dbf"), pkFields + "\nF ok L 1 0\n" + pkRecords);
  const std::string pbc = "F npp N 3 0\nF tip C 3 0\nF dw N 14 4\nR npp=1|tip=БСК|dw=22.32\n";
  EXPECT_EQ(dump("dump-dbf", d / "pbc.dbf"), pbc);
  EXPECT_EQ(dump("dump-dbfread", d / "pbc.dbf"), pbc);
}

TEST(Interop, TablesWrittenByDbfAreReadChangedAndWrittenBack) {
  TempDir d;
  for (const char* kind : {"db3", "vfp"}) {
    auto file = d / (std::string(kind) + ".dbf");
    auto made = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/dbf_interop.py make " + quote(file) + " " + kind);
    ASSERT_EQ(made.exitCode, 0) << made.out;
    Table t = Table::open(file);
    if (std::string(kind) == "db3") {
      ASSERT_EQ(t.count(), 2u);
      EXPECT_EQ(t.text(0, "names"), "ПС Северная");
      EXPECT_EQ(t.number(1, "t"), 500.5);
      t.set(1, "sn", 6.25);
      t.set(t.appendBlank(), "names", std::string("ПС Новая"));
      t.addColumn(C("unom2", 4));
      t.set(0, "unom2", std::string("110"));
      t.close();
      EXPECT_EQ(dump("dump-dbf", file),
                "F names C 15 0\nF sn N 10 3\nF t N 7 1\nF unom2 C 4 0\n"
                "R names=ПС Северная|sn=10|t=744|unom2=110\n"
                "R names=ПС Южная|sn=6.25|t=500.5|unom2=\n"
                "R names=ПС Новая|sn=0|t=0|unom2=\n");
    } else {
      ASSERT_EQ(t.size(), 4u);
      EXPECT_TRUE(t.isDeleted(2));
      EXPECT_EQ(t.count(), 3u);
      EXPECT_TRUE(t.field("konstr").nullable);
      EXPECT_EQ(t.number(0, "konstr"), 0.0) << "an empty or null construction reads 0";
      EXPECT_EQ(t.number(1, "konstr"), 7.0);
      EXPECT_EQ(t.text(3, "names"), "Ёлка");
      t.set(0, "konstr", 3.0);
      t.set(1, "konstr", std::monostate{});
      t.set(3, "l", 99.875);
      t.pack();
      t.alterColumn("names", C("names", 20));
      t.close();
      EXPECT_EQ(dump("dump-dbf", file),
                "F names C 20 0\nF konstr N 2 0 null\nF l N 10 3\nF ok L 1 0\n"
                "R names=Линия-1|konstr=3|l=12.5|ok=T\n"
                "R names=Линия-2|konstr=NULL|l=3.25|ok=F\n"
                "R names=Ёлка|konstr=NULL|l=99.875|ok=T\n");
    }
  }
}

namespace {

// The records a dump lists, one "R ..." line each.
std::string recordLines(const std::string& dumpText) {
  std::string out;
  std::size_t pos = 0;
  while (pos < dumpText.size()) {
    std::size_t end = dumpText.find('\n', pos);
    if (end == std::string::npos) end = dumpText.size();
    if (dumpText.compare(pos, 2, "R ") == 0) out += dumpText.substr(pos, end - pos + 1);
    pos = end + 1;
  }
  return out;
}

std::filesystem::path threeRecords(const TempDir& d) {
  auto file = d / "pbc.dbf";
  Table t = Table::create(file, {N("npp", 3), C("names", 15)});
  for (int i = 1; i <= 3; ++i) t.append({{0, double(i)}, {1, "БК-" + std::to_string(i)}});
  return file;
}

}  // namespace

// A cut append leaves bytes past the records the header counts. The count decides what the
// table holds; the next write cuts the rest, and then dbfread, which reads up to the end mark,
// lists the same records as the program.
TEST(Interop, BytesPastTheCountedRecordsAreCutByTheNextWrite) {
  const std::string record = "  4БК-4           ";  // delete flag, npp N 3, names C 15
  struct Case {
    const char* what;
    std::string tail;  // written in place of the end mark
  };
  const Case cases[] = {
      {"a whole record without its end mark", record},
      {"part of a record", record.substr(0, 7)},
      {"a whole record with its end mark", record + "\x1a"},
      {"no end mark at all", ""},
  };
  for (const Case& c : cases) {
    TempDir d;
    auto file = threeRecords(d);
    const auto end = std::filesystem::file_size(file) - 1;
    {
      std::string bytes = velt::test::readFile(file).substr(0, end) + c.tail;
      velt::test::writeFile(file, bytes);
    }
    Table t = Table::open(file);
    EXPECT_EQ(t.size(), 3u) << c.what;
    t.set(0, "names", std::string("БК-1а"));
    EXPECT_EQ(std::filesystem::file_size(file), end + 1) << c.what;
    const std::string seen = recordLines(dump("dump-dbfread", file));
    EXPECT_EQ(seen, "R npp=1|names=БК-1а\nR npp=2|names=БК-2\nR npp=3|names=БК-3\n") << c.what;
  }
}

// An append that the disk cannot hold (a file-size limit, SIGXFSZ ignored) fails with a
// message and leaves no part record for another reader to find.
TEST(Interop, AnAppendOnAFullDiskLeavesNoPhantomRecord) {
  TempDir d;
  auto file = threeRecords(d);
  const auto size = std::filesystem::file_size(file);
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(size + 8), static_cast<rlim_t>(size + 8)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Table t = Table::open(file);
    try {
      t.append({{0, 4.0}, {1, std::string("БК-4")}});
    } catch (const StoreError& e) {
      ::_exit(std::string(e.what()).find("Ошибка записи в файл") != std::string::npos ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the append did not fail with the store's message";
  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(recordLines(dump("dump-dbfread", file)), "R npp=1|names=БК-1\nR npp=2|names=БК-2\nR npp=3|names=БК-3\n");
  EXPECT_EQ(Table::open(file).size(), 3u);
}

namespace {

// The visible records of a table file as they lie on disk, one after the other.
std::string visibleRecordBytes(const std::string& bytes) {
  auto u16 = [&](std::size_t at) {
    return std::size_t(static_cast<unsigned char>(bytes[at])) | (std::size_t(static_cast<unsigned char>(bytes[at + 1])) << 8);
  };
  const std::size_t n = std::size_t(static_cast<unsigned char>(bytes[4])) |
                        (std::size_t(static_cast<unsigned char>(bytes[5])) << 8) |
                        (std::size_t(static_cast<unsigned char>(bytes[6])) << 16);
  const std::size_t headerLen = u16(8), recordLen = u16(10);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = headerLen + i * recordLen;
    if (bytes[at] != '*') out += bytes.substr(at, recordLen);
  }
  return out;
}

}  // namespace

// A pack keeps every visible record as it was, byte for byte and in order, and both readers
// list the same records before and after it: for a dBase III table and a FoxPro one with null
// marks (each larger than the blocks the new file is written in), and for one python3-dbf made.
TEST(Interop, PackKeepsTheVisibleRecordsByteForByte) {
  TempDir d;
  auto check = [&](const std::filesystem::path& file, std::size_t visible) {
    SCOPED_TRACE(file.filename().string());
    const std::string before = velt::test::readFile(file);
    const std::string dbfreadBefore = dump("dump-dbfread", file), dbfBefore = dump("dump-dbf", file);
    {
      Table t = Table::open(file);
      t.pack();
      EXPECT_EQ(t.size(), visible);
      EXPECT_EQ(t.count(), visible);
    }
    const std::string after = velt::test::readFile(file);
    EXPECT_TRUE(visibleRecordBytes(before) == visibleRecordBytes(after)) << "records changed by the pack";
    EXPECT_EQ(after.back(), '\x1a');
    const std::size_t headerLen = std::size_t(static_cast<unsigned char>(after[8])) |
                                  (std::size_t(static_cast<unsigned char>(after[9])) << 8);
    EXPECT_EQ(after.size(), headerLen + visibleRecordBytes(after).size() + 1) << "nothing past the records but the end mark";
    EXPECT_EQ(dump("dump-dbfread", file), dbfreadBefore);
    EXPECT_EQ(dump("dump-dbf", file), dbfBefore);
  };
  for (bool foxpro : {false, true}) {
    const auto file = d / (foxpro ? "pk.dbf" : "pbc.dbf");
    std::vector<Field> layout = {N("nom", 3), C("names", 200), N("dw", 14, 4), L("ok")};
    if (foxpro) layout.push_back(Nnull("konstr", 2));
    std::size_t visible = 0;
    {
      Table t = Table::create(file, layout);
      ASSERT_EQ(t.flavor(), foxpro ? Flavor::VisualFoxPro : Flavor::DBase3);
      for (int i = 0; i < 6000; ++i) {
        std::vector<std::pair<int, Value>> v = {
            {0, double(i % 1000)}, {1, "Линия " + std::to_string(i)}, {2, i * 0.0625 - 100}, {3, i % 3 == 0}};
        if (foxpro && i % 4 != 0) v.emplace_back(4, double(i % 90));
        const std::size_t rec = t.append(v);
        if (i % 2 == 1 || i % 7 == 0) {
          t.markDeleted(rec);
        } else {
          ++visible;
        }
      }
    }
    check(file, visible);
  }
  const auto made = d / "vfp.dbf";
  auto r = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/dbf_interop.py make " + quote(made) + " vfp");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  check(made, 3);
}

TEST(Interop, StartUpCutsARecordPastTheCountSoThatDbfreadListsWhatWeList) {
  // An append killed before the header count was written: a 13th record past the 12 counted,
  // where the end mark should be.
  TempDir d;
  auto file = d / "sne.dbf";
  {
    Table t = Table::create(file, {N("nom", 2), N("nom1", 3), C("nazv", 20)});
    for (int i = 1; i <= 12; ++i) t.append({{0, 1.0}, {1, double(i)}, {2, "ПС " + std::to_string(i)}});
  }
  std::string bytes = velt::test::readFile(file);
  ASSERT_EQ(static_cast<unsigned char>(bytes.back()), 0x1A);
  const std::size_t recordLen = 1 + 2 + 3 + 20;
  std::string phantom = std::string(" ") + " 1" + " 13" + "PS New";
  phantom.resize(recordLen, ' ');
  bytes.back() = ' ';
  bytes += phantom.substr(1);
  velt::test::writeFile(file, bytes);
  const std::string twelve = recordLines(dump("dump-dbfread", file));
  ASSERT_NE(twelve.find("nom1=13"), std::string::npos) << "the fixture shows no phantom record";

  Database db(d.path());
  db.lockFolder();
  const std::string seen = recordLines(dump("dump-dbfread", file));
  EXPECT_EQ(seen.find("nom1=13"), std::string::npos) << seen;
  EXPECT_NE(seen.find("nom1=12"), std::string::npos) << seen;
  EXPECT_EQ(db.table("sne").size(), 12u);
  const std::string after = velt::test::readFile(file);
  EXPECT_EQ(static_cast<unsigned char>(after.back()), 0x1A);
  EXPECT_EQ(after.size(), 32 + 3 * 32 + 1 + 12 * recordLen + 1);
}
