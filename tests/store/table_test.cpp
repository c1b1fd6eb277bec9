/*
 * Exercises the table store through its file format: tests write through Table, then check the
 * bytes on disk, reopen the file, or patch its bytes by hand to see how reading copes. Number
 * tests come first, because rounding and formatting decide the text a number column holds; table
 * tests follow, then TableUse and path names. Each test works in its own TempDir. Since an open
 * table holds its file exclusively, tests close it, or let it leave scope, before opening it
 * again. The read counter in io::FaultInjection is shared by the whole program, so the tests that
 * arm it also disarm it.
 */
#include "store/table.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <sys/wait.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>

#include "store/database.h"
#include "store/file_io.h"
#include "platform/files.h"
#include "store/journal.h"
#include "test_support.h"

using namespace velt::store;
using velt::test::readFile;
using velt::test::TempDir;
using velt::test::writeFile;

namespace {

// The null-admitting column stands last on purpose: the pack test drops it with pop_back to get a
// layout that no longer needs the Visual FoxPro format. Indexes 0, 1 and 2 are also used there
// directly, so the order of the first three columns matters.
std::vector<Field> sampleLayout() {
  return {N("nom", 3), C("names", 15), N("sn", 10, 3), N("dw", 14, 4), L("ok"), Nnull("konstr", 2)};
}

// The record count a file's header claims, read straight from the bytes on disk.
std::uint32_t headerCount(const std::string& bytes) {
  // The count is stored low byte first. Each byte goes through unsigned char because plain char
  // may be signed: a byte of 0xFF would otherwise widen to -1 and fill all the higher bits. The
  // string must hold at least 8 bytes.
  return static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8) |
         (static_cast<unsigned char>(bytes[6]) << 16) | (static_cast<unsigned char>(bytes[7]) << 24);
}

}  // namespace

// The comparison is exact, not within a tolerance, so round must return the very double that the
// decimal literal gives. For example 2.675 is stored slightly below the half, yet 2.68 is wanted.
TEST(Round, HalvesAwayFromZeroOnTheDecimalValue) {
  struct Case {
    double x;
    int n;
    double want;
  } cases[] = {
      {2.675, 2, 2.68}, {1.005, 2, 1.01}, {-2.5, 0, -3.0}, {2.5, 0, 3.0},   {0.125, 2, 0.13},
      {-1.005, 2, -1.01}, {19.6416, 2, 19.64}, {24.9984, 2, 25.0}, {0.0, 2, 0.0}, {99.995, 2, 100.0},
      {1.23456, 4, 1.2346}, {-0.004, 2, 0.0},  {1e-9, 2, 0.0},  {123456789.125, 2, 123456789.13},
  };
  for (const auto& c : cases) EXPECT_EQ(velt::store::round(c.x, c.n), c.want) << c.x << " to " << c.n;
  // EXPECT_EQ cannot see this, because -0.0 == 0.0 is true; only the sign bit tells them apart.
  EXPECT_FALSE(std::signbit(velt::store::round(-0.004, 2))) << "no negative zero";
}

// Products as a person computes them: the binary result lies just below the half (0.003 × 5 × 15
// is 0.22499999999999998), but the value read to 15 digits is the half, which goes up.
TEST(Round, TakesTheValueAsItReadsToFifteenDigits) {
  struct Case {
    double x;
    double want;
  } cases[] = {
      {0.003 * 5 * 15, 0.23}, {0.003 * 9 * 15, 0.41}, {0.225, 0.23},  {5.445, 5.45},
      {0.675, 0.68},          {2.675, 2.68},          {1.005, 1.01},   {1.1 * 1.1 * 100, 121.0},
      {0.1 + 0.2, 0.3},       {4.444999999, 4.44},    {0.0049999, 0.0},
  };
  // Every value is tried three ways: as it is, negated, and through formatNumber, so that the
  // number kept in memory and the text written to a file cannot drift apart in how they treat a
  // half.
  for (const auto& c : cases) {
    EXPECT_EQ(velt::store::round(c.x, 2), c.want) << c.x;
    EXPECT_EQ(velt::store::round(-c.x, 2), c.want == 0 ? 0.0 : -c.want) << -c.x;
    char buf[32];
    // The wanted value is already the double nearest to a two-decimal number, so printf only
    // spells it out. formatNumber gets the unrounded value instead: 0.225 has to become "
    // 0.23", the same text as 0.23 gives here.
    std::snprintf(buf, sizeof buf, "%8.2f", c.want);
    EXPECT_EQ(formatNumber(c.x, 8, 2), std::string(buf)) << "the stored text rounds alike";
  }
  // A number this large has no decimals to round and must come back unchanged, neither overflowing
  // nor losing digits on the way.
  EXPECT_EQ(velt::store::round(1e300, 2), 1e300);
  EXPECT_EQ(velt::store::round(123456.785, 2), 123456.79);
}

TEST(NumberDigits, AreTheDigitsAPersonWritesAndNeverMoreThanTwenty) {
  // Fifteen significant digits are kept, and large numbers are filled with zeros:
  // 12345678901234567890 shows as 123456789012346 followed by five zeros, exactly 20 characters.
  // 0.1 + 0.2 shows as 0.3 because its stray digit lies beyond the fifteenth.
  const std::pair<double, const char*> cases[] = {
      {110.0, "110"}, {6.5, "6.5"}, {-0.225, "-0.225"}, {0.1 + 0.2, "0.3"}, {200000.0, "200000"},
      {1e300, "1e300"}, {-1.5e-30, "-1.5e-30"}, {0.0, "0"}, {12345678901234567890.0, "12345678901234600000"},
      {std::nan(""), "nan"}, {-INFINITY, "-inf"},
  };
  for (const auto& [x, want] : cases) {
    EXPECT_EQ(numberDigits(x), want);
    // The limit counts digits, so two more characters are allowed for a minus and a decimal point.
    EXPECT_LE(numberDigits(x).size(), kMaxShownDigits + 2);
  }
}

// What another program left in a number column: a text that is no finite number of the
// column's width is refused when read, naming table, record and field, with the bytes shown
// as the letters they stand for in code page 1251 and never more than 20 of them.
TEST(Table, ReadingANumberColumnRefusesWhatIsNoNumberOfIt) {
  struct Case {
    const char* raw;  // 20 bytes of code page 1251
    // A null pointer here means that the text is valid and reading must not throw.
    const char* shown;
  } cases[] = {
      {"                 nan", "\"nan\""},
      {"                -inf", "\"-inf\""},
      {"               1e300", "\"1e300\""},
      {"            \xf7\xe8\xf1\xeb\xee 12", "\"число 12\""},
      {"99999999999999999999", nullptr},  // a number of 20 digits fits a column of 20
      {"                    ", nullptr},  // blank: empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    TempDir d;
    {
      // The inner scope closes the table before its bytes are patched, so nothing is patched under
      // an open table. Both records start blank, and only the second is overwritten.
      Table t = Table::create(d / "pshr.dbf", {C("tip", 3), N("sn", 20, 2)});
      t.appendBlank();
      t.appendBlank();
    }
    {
      // Opening for both input and output keeps the present contents; output alone would empty the
      // file.
      std::fstream f(d / "pshr.dbf", std::ios::in | std::ios::out | std::ios::binary);
      std::string bytes = readFile(d / "pshr.dbf");
      const std::size_t headerLen = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
      // A record is 1 mark byte + 3 for tip + 20 for sn = 24 bytes. Skipping the header, the whole
      // first record, then the mark and tip of the second lands on the sn of record index 1.
      f.seekp(static_cast<std::streamoff>(headerLen + 24 + 1 + 3));
      f.write(c.raw, 20);
    }
    Table t = Table::open(d / "pshr.dbf");
    // The untouched first record still reads, so a bad value in one record does not spoil the
    // others.
    EXPECT_EQ(t.number(0, "sn"), 0.0);
    if (!c.shown) {
      // The twenty nines parse to the double 1e20, which sits exactly on the limit for a column 20
      // wide, so the limit itself has to be accepted.
      EXPECT_NO_THROW(t.number(1, "sn"));
      continue;
    }
    try {
      t.number(1, "sn");
      ADD_FAILURE() << "read as a number";
    } catch (const StoreError& e) {
      const std::string msg = e.what();
      // Messages count records from 1, so index 1 is reported as "запись 2".
      for (const char* part : {"pshr", "запись 2", "sn", c.shown}) EXPECT_NE(msg.find(part), std::string::npos) << msg;
    }
  }
}

namespace {

// What a numeric field's text read as before plain decimals had a quicker way: blanks cut at
// both ends (and NULs at the end), a plus dropped, from_chars on the rest, and whatever is not
// finite or larger than the column's width allows refused.
std::optional<double> referenceNumber(std::string_view raw, int width) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
  while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
  // A blank field counts as zero, not as an error. This has to be settled before the plus is
  // looked at, so a lone "+" is not blank: it loses its sign, leaves nothing to parse and is
  // refused.
  if (raw.empty()) return 0.0;
  // from_chars takes no leading plus, so one is removed by hand. Only one goes: "+-3" therefore
  // reads as -3, while "-+3" fails.
  if (raw.front() == '+') raw.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  // Parsing has to use up the whole text. from_chars is content with a valid beginning, so "12a"
  // would pass as 12 and "0x10" as 0 without the check on the end pointer.
  if (res.ec != std::errc() || res.ptr != raw.data() + raw.size()) return std::nullopt;
  // from_chars accepts "nan" and "inf", so these are ruled out here. The limit is 10 to the power
  // of the width: at width 20 it lets 1e20 through and stops 1e300.
  if (!std::isfinite(v) || std::fabs(v) > std::pow(10.0, width)) return std::nullopt;
  return v;
}

// Comparing bits instead of values is what tells -0.0 from 0.0. memcpy is the well-defined way to
// look at a double's bytes as an integer.
std::uint64_t bitsOf(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

}  // namespace

// Every field text, plain decimal or not, reads as the very same double (sign of zero
// included) as the full parse gives, and what that refuses is refused.
TEST(Table, NumbersReadTheSameDoubleAsTheFullParse) {
  // The order of the first entries matters: the last checks of this test address "-0" as record 1
  // and ".5" as record 4. Adding a malformed text also changes the number of refusals expected
  // there.
  std::vector<std::string> cases = {
      "0", "-0", "-0.000", "0.", ".5", "-.5", "5.", "-5.", "00012", "-007.50",
      "123456789012345", "-123456789012345", "999999999999999", "1234567890123456", "9007199254740993",
      "12345678.1234567", "1234567.12345678", "0.00000000000001", "0.000000000000001", ".123456789012345",
      ".1234567890123456", "0.1", "0.3", "2.675", "1.005", "22.32", "-0.225", "99999999999999999999",
      " 1.5", "1.5 ", "   -2.25   ", std::string("5\0\0", 3), std::string("5\0 3", 4), "+3", "+.5", "+-3", "-+3",
      "1e5", "1E5", "-2.5e-3", "1e300", "nan", "inf", "-inf", ".", "-", "+", "-.", "1.2.3", "1 2", "--1", "1-",
      "0x10", "1,5", "12a", "", "        ",
  };
  // Random decimals of 1 to 17 digits, point anywhere or nowhere, with and without a minus,
  // right-aligned or not: both sides of the fifteen-digit limit.
  std::mt19937_64 rng(20151222);
  // The fixed seed gives the same texts on every run, so a failure can be repeated. The longest
  // text is 17 digits, a point and a minus, 19 characters, which fits the 20-wide column.
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    std::string s;
    for (int k = 0; k < digits; ++k) s.push_back(static_cast<char>('0' + rng() % 10));
    // The position runs from 0 to digits + 1. For 3 digits, 0 to 3 put the point before, between
    // or after them, and 4 means no point at all.
    const auto point = rng() % (digits + 2);
    if (point <= static_cast<unsigned>(digits)) s.insert(point, ".");
    if (rng() % 2) s.insert(0, "-");
    if (rng() % 2 && s.size() < 20) s.insert(0, std::string(20 - s.size(), ' '));
    cases.push_back(s);
  }
  TempDir d;
  const auto file = d / "pshr.dbf";
  // Creating an empty table supplies a correct header for a single 20-wide column; the records are
  // then appended to these bytes by hand.
  Table::create(file, {N("sn", 20, 2)}).close();
  // The texts go straight into the record bytes: set() would write each number its own way.
  std::string bytes = readFile(file);
  bytes.pop_back();  // the end mark
  for (const auto& c : cases) {
    ASSERT_LE(c.size(), 20u) << c;
    // Each record is the mark byte, a blank for "not deleted", followed by the text padded to the
    // full width of 20. A text of another length would shift every record after it.
    bytes += ' ' + c + std::string(20 - c.size(), ' ');
  }
  bytes.push_back('\x1A');
  // The header still claims no records, so the real count goes into bytes 4 to 7, low byte first.
  // Without it the opened table would not match the records written.
  for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<char>((cases.size() >> (8 * k)) & 0xFF);
  writeFile(file, bytes);

  Table t = Table::open(file);
  ASSERT_EQ(t.size(), cases.size());
  std::size_t refused = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("\"" + cases[i] + "\"");
    // The reference sees the text without its padding, which makes no difference because it trims
    // trailing blanks itself.
    const auto want = referenceNumber(cases[i], 20);
    if (!want) {
      ++refused;
      EXPECT_THROW(t.number(i, 0), StoreError);
      EXPECT_THROW(t.value(i, 0), StoreError);
      continue;
    }
    double got = 0;
    // The assignment sits inside the macro so that the value read is still at hand for the bit
    // comparison below.
    ASSERT_NO_THROW(got = t.number(i, 0));
    EXPECT_EQ(bitsOf(got), bitsOf(*want)) << got << " against " << *want;
    const Value v = t.value(i, 0);
    if (std::holds_alternative<std::monostate>(v)) {
      // An empty Value is right only where the full parse gives a plain positive zero. A "-0"
      // reported as empty would fail here, since its bits differ.
      EXPECT_EQ(bitsOf(*want), bitsOf(0.0)) << "only a blank field is empty";
    } else {
      ASSERT_TRUE(std::holds_alternative<double>(v));
      EXPECT_EQ(bitsOf(std::get<double>(v)), bitsOf(*want));
    }
  }
  // Pinning the number of refusals guards against the two readers agreeing by both refusing too
  // much. The random texts all hold a digit and at most one point, so none of them may be refused.
  EXPECT_EQ(refused, 17u) << "the garbage of the fixed cases, no random decimal";
  EXPECT_TRUE(std::signbit(t.number(1, 0))) << "\"-0\" keeps its sign";
  EXPECT_EQ(t.number(4, 0), 0.5);
}

TEST(FormatNumber, RightAlignsAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(formatNumber(2.675, 8, 2), "    2.68");
  EXPECT_EQ(formatNumber(-3.0, 3, 0), " -3");
  EXPECT_EQ(formatNumber(99999.99, 8, 2), "99999.99");
  // The width is checked after rounding: 99999.995 would fit before it, but 100000.00 takes 9
  // characters in a column of 8. The answer is an empty optional, not a shortened number.
  EXPECT_EQ(formatNumber(99999.995, 8, 2), std::nullopt);  // rounds to 100000.00
  EXPECT_EQ(formatNumber(std::nan(""), 8, 2), std::nullopt);
}

// The first table leaves its scope before the file is opened again, so the second half reads what
// reached the disk and not what the writer still had in memory.
TEST(Table, RoundTripsEveryKindOfValueThroughTheFile) {
  TempDir d;
  {
    Table t = Table::create(d / "pk.dbf", sampleLayout());
    EXPECT_EQ(t.flavor(), Flavor::VisualFoxPro);  // a null-admitting column needs it
    auto r = t.appendBlank();
    // A blank record reads as zero in an ordinary number column but as null in a null-admitting
    // one, so the two kinds of empty must not be confused.
    EXPECT_EQ(t.number(r, "sn"), 0.0);
    EXPECT_EQ(t.text(r, "names"), "");
    EXPECT_TRUE(t.isNull(r, "konstr"));
    t.set(r, "nom", 2.0);
    t.set(r, "names", std::string("Ёлкино-Щёкино"));
    t.set(r, "sn", 10.5);
    t.set(r, "dw", 22.32);
    t.set(r, "ok", true);
    t.set(r, "konstr", 7.0);
    auto r2 = t.appendBlank();
    t.set(r2, "NAMES", std::string("  отступ"));  // names are matched without regard to case
  }
  Table t = Table::open(d / "pk.dbf");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.number(0, "nom"), 2.0);
  EXPECT_EQ(t.text(0, "names"), "Ёлкино-Щёкино");
  EXPECT_EQ(t.number(0, "sn"), 10.5);
  EXPECT_EQ(t.number(0, "dw"), 22.32);
  EXPECT_TRUE(t.logical(0, "ok"));
  EXPECT_EQ(t.number(0, "konstr"), 7.0);
  EXPECT_FALSE(t.isNull(0, "konstr"));
  EXPECT_EQ(t.text(1, "names"), "  отступ") << "leading blanks are data, trailing ones padding";
  EXPECT_TRUE(t.isNull(1, "konstr"));
  EXPECT_EQ(t.field("konstr").nullable, true);
}

// The file is read while the table is still open, with no close or flush in between. A write held
// back in memory until closing would fail this test.
TEST(Table, EveryChangeIsInTheFileWhenTheCallReturns) {
  TempDir d;
  Table t = Table::create(d / "pbc.dbf", {C("names", 10), N("sn", 6, 2)});
  auto r = t.appendBlank();
  std::string bytes = readFile(d / "pbc.dbf");
  EXPECT_EQ(headerCount(bytes), 1u);
  t.set(r, "names", std::string("Юг"));
  t.set(r, "sn", 3.14159);
  bytes = readFile(d / "pbc.dbf");
  EXPECT_NE(bytes.find("\xDE\xE3"), std::string::npos) << "the text is on disk in code page 1251";
  EXPECT_NE(bytes.find("  3.14"), std::string::npos);
  t.markDeleted(r);
  bytes = readFile(d / "pbc.dbf");
  // The records start where bytes 8 and 9 say the header ends, and the first byte of a record is
  // its mark: '*' means deleted.
  std::size_t headerLen = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  EXPECT_EQ(bytes[headerLen], '*');
}

TEST(Table, RefusesValuesThatDoNotFitNamingTableFieldAndValue) {
  TempDir d;
  Table t = Table::create(d / "pbc.dbf", {C("tip", 3), N("sn", 6, 2), L("ok")});
  auto r = t.appendBlank();
  // A good value is stored first, so that the end of the test can show it survived every refused
  // write.
  t.set(r, "sn", 1.0);
  std::string before = readFile(d / "pbc.dbf");
  struct Case {
    const char* field;
    Value v;
    const char* shown;
  } cases[] = {
      {"sn", 1234.567, "1234.567"},          // 1234.57 needs 7 characters
      {"sn", 200000.0, "200000"},            // shown as typed, not as 2e+05
      {"sn", std::string("1"), "\"1\""},     // text into a number
      {"tip", std::string("БСКК"), "\"БСКК\""},
      {"tip", std::string("日本"), "\"日本\""},  // no such letters in code page 1251
      {"ok", 1.0, "1"},
      {"tip", std::monostate{}, ".NULL."},  // the column admits no null
  };
  // "БСКК" is refused for its length, four letters for three places. "日本" has only two letters, so
  // length cannot be the reason there: the letters themselves have no place in the code page.
  for (const auto& c : cases) {
    try {
      t.set(r, c.field, c.v);
      ADD_FAILURE() << "accepted " << c.shown << " into " << c.field;
    } catch (const StoreError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find("pbc"), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.field), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.shown), std::string::npos) << msg;
    }
  }
  EXPECT_EQ(readFile(d / "pbc.dbf"), before) << "a refused value leaves the file as it was";
  EXPECT_EQ(t.number(r, "sn"), 1.0);
}

TEST(Table, DeletedRecordsAreInvisibleUntilPackedAway) {
  TempDir d;
  Table t = Table::create(d / "ptr.dbf", {N("nom", 3), N("npp", 3)});
  for (int i = 1; i <= 6; ++i) t.set(t.appendBlank(), "npp", double(i));
  t.markDeleted(0);
  // The return value counts records newly marked. With npp 1 to 6 and record 0 already marked, the
  // even ones 2, 4 and 6 make three.
  EXPECT_EQ(t.markDeleted([](const Row& r) { return int(r.number("npp")) % 2 == 0; }), 3u);
  EXPECT_EQ(t.size(), 6u);
  EXPECT_EQ(t.count(), 2u);
  // select gives record positions, not values: positions 2 and 4 hold npp 3 and 5. Marked records
  // keep their positions until a pack, which is why size stays at 6 while count is 2.
  EXPECT_EQ(t.select(), (std::vector<std::size_t>{2, 4}));
  // npp 1 and 2 also satisfy the condition, but both are marked, so the first visible match is npp
  // 3 at position 2.
  EXPECT_EQ(t.locate([](const Row& r) { return r.number("npp") < 4; }), 2u);
  EXPECT_EQ(t.locate([](const Row& r) { return r.number("npp") == 2; }), std::nullopt);
  std::vector<double> seen;
  t.scan([&](const Row& r) { seen.push_back(r.number("npp")); });
  EXPECT_EQ(seen, (std::vector<double>{3, 5}));
  t.pack();
  EXPECT_EQ(t.size(), 2u);
  // Packing renumbers the records, so positions remembered from before it no longer hold: what was
  // record 2 is now record 0.
  EXPECT_EQ(t.number(0, "npp"), 3.0);
  EXPECT_EQ(t.number(1, "npp"), 5.0);
  t.close();
  Table again = Table::open(d / "ptr.dbf");
  EXPECT_EQ(again.size(), 2u);
  again.zap();
  EXPECT_EQ(again.size(), 0u);
  EXPECT_EQ(headerCount(readFile(d / "ptr.dbf")), 0u);
}

TEST(Table, AppendCopyDuplicatesEveryField) {
  TempDir d;
  Table t = Table::create(d / "pk.dbf", sampleLayout());
  auto r = t.appendBlank();
  t.set(r, "names", std::string("ВЛ-110"));
  t.set(r, "dw", 1.2345);
  auto c = t.appendCopy(r);
  EXPECT_EQ(t.text(c, "names"), "ВЛ-110");
  EXPECT_EQ(t.number(c, "dw"), 1.2345);
  // The null mark has to be copied too; otherwise the copy would read as zero instead of empty.
  EXPECT_TRUE(t.isNull(c, "konstr"));
}

#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST(Table, ExclusiveOpenRefusesASecondOpenerInThisProcessAndAnother) {
  TempDir d;
  Table holder = Table::create(d / "main.dbf", {N("nom", 3)});
  holder.appendBlank();
  EXPECT_THROW(Table::open(d / "main.dbf"), TableBusy);

  pid_t child = ::fork();
  // The child reports through its exit code: 7 for busy, 0 if the open succeeded, 9 for another
  // error. It leaves by _exit, because returning would unwind its copies of the parent's objects
  // and carry on with the remaining tests in a second process.
  if (child == 0) {
    try {
      Table::open(d / "main.dbf");
      ::_exit(0);
    } catch (const TableBusy&) {
      ::_exit(7);
    } catch (...) {
      ::_exit(9);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 7) << "another process gets the busy error";

  holder.set(0, "nom", 5.0);  // the holder goes on undisturbed
  // A pack may put a new file in place of the old one, so the hold has to carry over to it. The
  // second open below checks that no gap is left.
  holder.pack();              // and keeps the table held across a rewrite
  EXPECT_THROW(Table::open(d / "main.dbf"), TableBusy);
  holder.close();
  Table next = Table::open(d / "main.dbf");
  EXPECT_EQ(next.number(0, "nom"), 5.0);
}
#endif

TEST(Table, DamagedFilesAreRefusedNamingTheFileAndNeverRewritten) {
  TempDir d;
  {
    Table t = Table::create(d / "good.dbf", {C("names", 10), N("sn", 6, 2)});
    for (int i = 0; i < 3; ++i) t.set(t.appendBlank(), "sn", double(i));
  }
  const std::string good = readFile(d / "good.dbf");
  // Overwrites bytes in a copy of the good file without changing its length, so each case has a
  // single defect. Replacements that contain zero bytes are built with an explicit length, since a
  // plain literal would end at the first zero.
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // The offsets follow the header: version at 0, record count at 4, header length at 8, record
  // length at 10. Column descriptions of 32 bytes start at 32, with the column's width at byte 16
  // of each. Two columns put the terminator at 32 + 64 = 96.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 20)},
      {"truncated records", good.substr(0, good.size() - 10)},
      {"count beyond the file", patched(4, std::string("\xFF\x00\x00\x00", 4))},
      {"header length past the end", patched(8, std::string("\xFF\xFF", 2))},
      {"header length too small", patched(8, std::string("\x05\x00", 2))},
      {"record length zero", patched(10, std::string("\x00\x00", 2))},
      {"unknown version", patched(0, "\x7F")},
      {"field wider than record", patched(32 + 16, "\xF0")},
      {"no terminator", patched(32 + 64, "X")},
      {"text file", std::string("this is not a table at all, only some text that is long enough")},
  };
  for (const auto& c : cases) {
    auto p = d / "bad.dbf";
    writeFile(p, c.bytes);
    try {
      Table t = Table::open(p);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.dbf"), std::string::npos) << c.what << ": " << e.what();
    }
    // Compares the whole file, so even a well-meant repair of the header during a failed open
    // would be caught.
    EXPECT_EQ(readFile(p), c.bytes) << c.what << ": the file was changed";
  }
  // A number column holding garbage is reported when read, naming table, record and field.
  std::string garbage = good;
  std::size_t headerLen = static_cast<unsigned char>(good[8]) | (static_cast<unsigned char>(good[9]) << 8);
  // Skips the mark byte and the 10 bytes of names to reach the 6 bytes of sn in the first record.
  garbage.replace(headerLen + 1 + 10, 6, "******");
  writeFile(d / "bad.dbf", garbage);
  // The structure of this file is intact, so opening must succeed; the bad text comes to light
  // only when that field is read.
  Table t = Table::open(d / "bad.dbf");
  try {
    t.number(0, "sn");
    ADD_FAILURE() << "read garbage as a number";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("sn"), std::string::npos) << e.what();
  }
}

TEST(Table, StructuralIndexFlagWithoutIndexFileDoesNotStopTheOpen) {
  TempDir d;
  { Table::create(d / "arx_sum.dbf", {N("nom", 3)}).appendBlank(); }
  std::string s = readFile(d / "arx_sum.dbf");
  // Sets the flag that announces an index file beside the table, though none is created in this
  // folder.
  s[28] = 0x01;
  writeFile(d / "arx_sum.dbf", s);
  Table t = Table::open(d / "arx_sum.dbf");
  EXPECT_EQ(t.size(), 1u);
}

#ifndef _WIN32  // POSIX processes and file times; on Windows scripts/windows.sh checks this by other means
TEST(Table, AddAndAlterColumnsKeepValues) {
  TempDir d;
  Table t = Table::create(d / "pit.dbf", {N("nom", 3), N("unom", 3), C("k", 6), C("names", 20), N("dw", 10, 4)});
  auto r = t.appendBlank();
  t.set(r, "nom", 1.0);
  t.set(r, "unom", 6.0);
  t.set(r, "k", std::string("12"));
  t.set(r, "names", std::string("ПС Ключи"));
  t.set(r, "dw", 1.23456);
  // The copy becomes record 1 and is marked at once, so every column change below also has to
  // carry a deleted record along.
  t.markDeleted(t.appendCopy(r));

  t.addColumn(C("unom2", 4));
  t.addColumn(Nnull("konstr", 2));
  EXPECT_EQ(t.text(r, "unom2"), "");
  EXPECT_TRUE(t.isNull(r, "konstr"));
  EXPECT_EQ(t.flavor(), Flavor::VisualFoxPro);

  EXPECT_TRUE(t.alterColumn("unom", C("unom", 3)));
  EXPECT_EQ(t.text(r, "unom"), "6") << "a number becomes its own digits";
  EXPECT_TRUE(t.alterColumn("k", N("k", 6)));
  EXPECT_EQ(t.number(r, "k"), 12.0);
  EXPECT_TRUE(t.alterColumn("names", C("names", 31)));
  EXPECT_EQ(t.text(r, "names"), "ПС Ключи");
  EXPECT_TRUE(t.alterColumn("dw", N("dw", 8, 2)));
  // Losing decimals is allowed where losing the number is not: 1.23456 was stored as 1.2346 in
  // four places and becomes 1.23 in two.
  EXPECT_EQ(t.number(r, "dw"), 1.23);
  EXPECT_EQ(t.size(), 2u) << "a column change keeps the records marked deleted";
  EXPECT_TRUE(t.isDeleted(1));

  // Already of that form: nothing is written at all.
  struct stat before {};
  ::stat((d / "pit.dbf").c_str(), &before);
  std::string bytes = readFile(d / "pit.dbf");
  EXPECT_FALSE(t.alterColumn("names", C("names", 31)));
  struct stat after {};
  ::stat((d / "pit.dbf").c_str(), &after);
  // A rewrite through a new file would show up as another inode even if the bytes came out the
  // same.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(readFile(d / "pit.dbf"), bytes);

  // A value that cannot be kept fails the whole change; the file stays as it was.
  EXPECT_THROW(t.alterColumn("names", N("names", 5)), StoreError);
  // 1.23 needs four characters and the new column has three. The other attempts fail because a
  // name is no number, the column does not exist, or the name is already taken.
  EXPECT_THROW(t.alterColumn("dw", N("dw", 3, 2)), StoreError);
  EXPECT_THROW(t.alterColumn("nosuch", N("nosuch", 3)), StoreError);
  EXPECT_THROW(t.addColumn(N("nom", 3)), StoreError);
  EXPECT_EQ(readFile(d / "pit.dbf"), bytes);
  t.close();
  EXPECT_EQ(Table::open(d / "pit.dbf").text(0, "names"), "ПС Ключи");
}
#endif

TEST(Table, AppendFromMatchesFieldsByNameAndCondition) {
  TempDir d;
  {
    Table other = Table::create(d / "import.dbf", {C("names", 15), N("nom", 3), N("w", 8, 2), C("extra", 5)});
    for (int nom : {1, 2, 2, 3}) {
      auto r = other.appendBlank();
      other.set(r, "nom", double(nom));
      other.set(r, "names", "ПС-" + std::to_string(nom));
      other.set(r, "w", nom * 1.5);
    }
    // Position 2 is the second of the two records with nom 2, so exactly one visible record is
    // left for the condition below.
    other.markDeleted(2);
  }
  Table t = Table::create(d / "ptsne.dbf", {N("nom", 3), N("npp", 3), C("names", 20), N("w", 10, 3)});
  t.appendBlank();
  auto n = t.appendFrom(d / "import.dbf", [](const Row& r) { return r.number("nom") == 2; });
  EXPECT_EQ(n, 1u) << "the deleted record of enterprise 2 stays behind";
  ASSERT_EQ(t.size(), 2u);
  // The blank record appended first takes position 0, so the imported one is at 1. The column
  // extra has no counterpart here and is dropped, while npp has no source and stays empty.
  EXPECT_EQ(t.text(1, "names"), "ПС-2");
  EXPECT_EQ(t.number(1, "w"), 3.0);
  EXPECT_EQ(t.number(1, "npp"), 0.0);
}

TEST(Table, AppendFromIsAllOrNothingWhenAValueDoesNotFit) {
  TempDir d;
  {
    Table other = Table::create(d / "import.dbf", {N("w", 12, 2)});
    other.set(other.appendBlank(), "w", 1.0);
    // The value that does not fit comes second on purpose: the first one would fit, and a copy
    // made record by record would already have written it by the time this one fails.
    other.set(other.appendBlank(), "w", 123456789.0);
  }
  Table t = Table::create(d / "ptsne.dbf", {N("w", 6, 2)});
  std::string before = readFile(d / "ptsne.dbf");
  EXPECT_THROW(t.appendFrom(d / "import.dbf"), StoreError);
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(readFile(d / "ptsne.dbf"), before);
}

TEST(Table, SelectDistinctBuildsANewTableInStoredOrder) {
  TempDir d;
  Table t = Table::create(d / "arx_sum.dbf", {C("mes_god", 7), N("nomz", 3), N("nom", 3), N("sr", 14, 4)});
  struct R {
    const char* mg;
    int nomz, nom;
    double sr;
  } rows[] = {{" 5/2015", 2, 1, 1.0}, {" 5/2015", 2, 2, 2.0}, {" 6/2015", 2, 1, 3.0},
              {" 5/2015", 2, 1, 1.0}, {" 7/2015", 6, 1, 4.0}, {" 8/2015", 2, 1, 5.0}};
  // Of these six rows, the condition keeps positions 0, 2 and 3, since 5 is marked. Position 3
  // repeats the mes_god and sr of position 0, so two rows are left.
  for (const auto& r : rows) {
    auto i = t.appendBlank();
    t.set(i, "mes_god", std::string(r.mg));
    t.set(i, "nomz", double(r.nomz));
    t.set(i, "nom", double(r.nom));
    t.set(i, "sr", r.sr);
  }
  t.markDeleted(5);
  t.selectDistinctInto(d / "tmp.dbf", {"mes_god", "sr"},
                       [](const Row& r) { return r.number("nom") == 1 && r.number("nomz") == 2; });
  Table out = Table::open(d / "tmp.dbf");
  ASSERT_EQ(out.fields().size(), 2u);
  EXPECT_EQ(out.fields()[1], N("sr", 14, 4));
  ASSERT_EQ(out.size(), 2u) << "the duplicate and the deleted row are left out";
  EXPECT_EQ(out.text(0, "mes_god"), " 5/2015");
  EXPECT_EQ(out.text(1, "mes_god"), " 6/2015");
  // Rebuilding replaces the old result, but not while someone holds it.
  EXPECT_THROW(t.selectDistinctInto(d / "tmp.dbf", {"mes_god"}), TableBusy);
  out.close();
  t.selectDistinctInto(d / "tmp.dbf", {"nom"});
  // The table opened here is a temporary and closes at the end of the statement; held any longer,
  // it would make the next rebuild fail as busy.
  EXPECT_EQ(Table::open(d / "tmp.dbf").size(), 2u);
  // Only the records named are looked at; the deleted one stays out even when named.
  const std::vector<std::size_t> among{2, 4, 5};
  // The empty condition lets every named record through, so position 4 with its nomz of 6 now
  // appears, though the first selection left it out.
  t.selectDistinctInto(d / "tmp.dbf", {"mes_god"}, {}, &among);
  Table some = Table::open(d / "tmp.dbf");
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some.text(0, "mes_god"), " 6/2015");
  EXPECT_EQ(some.text(1, "mes_god"), " 7/2015");
}

TEST(Table, CreateRefusesToReplaceAnExistingFile) {
  TempDir d;
  Table::create(d / "main.dbf", {N("nom", 3)}).close();
  EXPECT_THROW(Table::create(d / "main.dbf", {N("nom", 3)}), StoreError);
  EXPECT_THROW(Table::create(d / "bad.dbf", {N("much_too_long_name", 3)}), StoreError);
  // Column names are matched without regard to case, so "a" and "A" would be the same column.
  EXPECT_THROW(Table::create(d / "bad.dbf", {N("a", 3), N("A", 3)}), StoreError);
}

TEST(Table, MoreThan128ColumnsMakeAVisualFoxProTable) {
  TempDir d;
  Table t = Table::create(d / "dw_u.dbf", {N("nom", 3)});
  EXPECT_EQ(t.flavor(), Flavor::DBase3);
  // With nom there are 131 columns at the end, so the limit is passed during one of these calls
  // and the table changes its format while open and in use.
  for (int i = 1; i <= 130; ++i) t.addColumn(N("f" + std::to_string(i), 8, 2));
  EXPECT_EQ(t.flavor(), Flavor::VisualFoxPro) << "dBase III has room for 128 columns only";
  t.set(t.appendBlank(), "f130", 1.5);
  t.close();
  EXPECT_EQ(Table::open(d / "dw_u.dbf").number(0, "f130"), 1.5);
}

TEST(Table, SeveralFieldsAreWrittenTogetherOrNotAtAll) {
  TempDir d;
  Table t = Table::create(d / "arx_pbc.dbf", {N("nom", 3), C("names", 15), N("sn", 6, 2), Nnull("konstr", 2)});
  // The forms that write several fields take column positions instead of names, so the positions
  // are looked up once beforehand.
  const int nom = t.fieldIndex("nom"), names = t.fieldIndex("names"), sn = t.fieldIndex("sn");
  auto r = t.append({{nom, 2.0}, {names, std::string("ПС Восток")}, {sn, 10.5}});
  EXPECT_EQ(t.text(r, "names"), "ПС Восток");
  EXPECT_TRUE(t.isNull(r, "konstr")) << "fields not given stay empty";
  t.set(r, {{sn, 7.25}, {t.fieldIndex("konstr"), 3.0}});
  std::string before = readFile(d / "arx_pbc.dbf");
  // In both refused calls the first value is fine and the second is not: 12345.00 needs 8
  // characters out of 6, and the long name has 24 letters for 15 places. Writing field by field
  // would leave the first value behind.
  EXPECT_THROW(t.append({{nom, 1.0}, {sn, 12345.0}}), StoreError);
  EXPECT_THROW(t.set(r, {{nom, 9.0}, {names, std::string("слишком длинное название")}}), StoreError);
  EXPECT_EQ(readFile(d / "arx_pbc.dbf"), before) << "a refused value writes nothing";
  t.close();
  Table again = Table::open(d / "arx_pbc.dbf");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again.number(0, "nom"), 2.0);
  EXPECT_EQ(again.number(0, "sn"), 7.25);
  EXPECT_EQ(again.number(0, "konstr"), 3.0);
}

TEST(Table, AClosedOrMovedFromTableIsAnErrorNotACrash) {
  TempDir d;
  Table t = Table::create(d / "main.dbf", {N("nom", 3)});
  t.appendBlank();
  Table moved = std::move(t);
  EXPECT_THROW(t.size(), StoreError);
  moved.close();
  EXPECT_FALSE(moved.isOpen());
  EXPECT_THROW(moved.number(0, "nom"), StoreError);
  EXPECT_THROW(moved.appendBlank(), StoreError);
  EXPECT_THROW(moved.pack(), StoreError);
}

TEST(TableUse, ClosesOnlyATableItOpenedItselfHoweverTheStepEnds) {
  TempDir d;
  Table::create(d / "arx_sum.dbf", {N("nom", 3)}).close();
  Table::create(d / "main.dbf", {N("nom", 3)}).close();
  Database db(d.path());

  {
    TableUse sum(db, "arx_sum");
    sum.table().appendBlank();
    EXPECT_TRUE(db.isOpen("arx_sum"));
  }
  EXPECT_FALSE(db.isOpen("arx_sum")) << "closed when the step ends";

  try {
    TableUse sum(db, "arx_sum");
    sum.table();
    // The exception unwinds through sum before the handler runs, so closing has to happen in its
    // destructor and cannot depend on the step reaching its end.
    throw StoreError("step failed");
  } catch (const StoreError&) {
  }
  EXPECT_FALSE(db.isOpen("arx_sum")) << "closed when the step fails as well";

  // Opens the table through the database first, so that the TableUse below finds it open and has
  // to leave it that way.
  db.table("main");
  {
    TableUse main(db, "main");
    main.table().appendBlank();
  }
  EXPECT_TRUE(db.isOpen("main")) << "a table held open before stays open";
  EXPECT_EQ(db.table("main").size(), 1u);
}

TEST(Table, CountIsKeptUpWithoutReadingTheRecordsAgain) {
  TempDir d;
  Table t = Table::create(d / "pbc.dbf", {N("nom", 2), C("names", 15)});
  for (int i = 0; i < 50; ++i) t.append({{0, double(i % 3)}, {1, std::string("x")}});
  t.markDeleted(3);
  t.close();
  t = Table::open(d / "pbc.dbf");
  EXPECT_EQ(t.count(), 49u);  // the first count reads the records
  // The fault is set at the largest possible position, so no read here reaches it; arming it
  // serves only to count reads.
  io::FaultInjection::arm({static_cast<std::size_t>(-1), io::opMask({io::Op::Read}), io::Fault::IoError, false});
  EXPECT_EQ(t.count(), 49u);
  EXPECT_EQ(io::FaultInjection::counted(), 0u);
  io::FaultInjection::disarm();
  // Marking a marked record again must not lower the count. From 49, marking record 4 gives 48 and
  // the appended blank brings it back to 49.
  t.markDeleted(3);  // already marked
  t.markDeleted(4);
  t.appendBlank();
  EXPECT_EQ(t.count(), 49u);
  // Seventeen of the 50 records have nom 1 (1, 4, up to 49), but record 4 is already marked, so 16
  // are new and 49 - 16 = 33 remain.
  EXPECT_EQ(t.markDeleted([](const Row& r) { return r.number("nom") == 1; }), 16u);
  EXPECT_EQ(t.count(), 33u);
  t.addColumn(C("tip", 3));  // keeps the marks
  EXPECT_EQ(t.count(), 33u);
  t.pack();
  EXPECT_EQ(t.count(), t.size());
  EXPECT_EQ(t.size(), 33u);
  {
    // Undone marks are counted again from the file.
    Transaction tx(d.path(), "проба");
    // The transaction is never committed, so leaving the scope undoes this mark. A count kept only
    // in memory would stay at 32 afterwards.
    t.markDeleted(0);
    EXPECT_EQ(t.count(), 32u);
  }
  EXPECT_EQ(t.count(), 33u);
  t.zap();
  EXPECT_EQ(t.count(), 0u);
}

TEST(Table, AWalkThroughTheRecordsLearnsTheirMarks) {
  TempDir d;
  // A record takes 1 + 2 + 200 = 203 bytes, so 12000 of them come to about 2.4 million bytes and
  // span three blocks of 1 MiB.
  Table t = Table::create(d / "pbc.dbf", {N("nom", 2), C("names", 200)});
  // Several read blocks of 1 MiB, marks in the first and the last.
  for (int i = 0; i < 12000; ++i) t.append({{0, double(i % 3)}, {1, std::string("x")}});
  t.markDeleted(5);
  t.markDeleted(11990);
  t.close();
  t = Table::open(d / "pbc.dbf");
  t.markDeleted(11000);  // past what is known: learnt with its mark when read
  // The marked records 5, 11000 and 11990 all have nom 2, so none of them is missing from the 4000
  // matches. What matters is that the walk passes every record and notes its mark on the way.
  EXPECT_EQ(t.select([](const Row& r) { return r.number("nom") == 1; }).size(), 4000u);
  io::FaultInjection::arm({static_cast<std::size_t>(-1), io::opMask({io::Op::Read}), io::Fault::IoError, false});
  EXPECT_EQ(t.count(), 11997u);
  EXPECT_EQ(io::FaultInjection::counted(), 0u) << "the walk learnt every mark";
  io::FaultInjection::disarm();
}

namespace {

// The bytes of a table file with the date of its last change blanked.
std::string undated(std::string bytes) {
  // The date takes the three bytes after the version. Blanking it keeps the comparison from
  // failing when the two files are finished on different days.
  if (bytes.size() > 4) bytes.replace(1, 3, 3, '\0');
  return bytes;
}

// Tells whether a file was changed in place or replaced: the same inode means the same file. The
// path must name an existing file.
std::uint64_t inodeOf(const std::filesystem::path& p) { return velt::platform::fileStamp(p)->inode; }

}  // namespace

// A pack in place leaves the same bytes as a rewrite, wherever the marks lie, in either kind of
// file, and after a cut append left bytes past the records.
TEST(Table, PackInPlaceLeavesTheBytesOfARewrite) {
  struct Case {
    const char* name;
    std::vector<int> marks;
    bool vfp;
    std::string litter;  // bytes left past the last record
  };
  std::vector<int> endMarks, all;
  for (int i = 0; i < 60; ++i) all.push_back(i);
  for (int i = 50; i < 60; i += 2) endMarks.push_back(i);
  const std::vector<Case> cases = {
      {"none", {}, true, ""},          {"the last", {59}, true, ""},     {"near the end", endMarks, true, ""},
      {"middle", {25, 30, 31}, true, ""}, {"the first", {0}, false, ""}, {"all", all, false, ""},
      {"after a cut append", {57}, false, std::string(40, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    std::vector<Field> layout = sampleLayout();
    // Removing this column is enough to change the file format, so the same loop covers both kinds
    // of file.
    if (!c.vfp) layout.pop_back();  // no null-admitting column: a dBase III file
    std::vector<double> expected;
    {
      Table t = Table::create(d / "a.dbf", layout);
      for (int i = 0; i < 60; ++i) t.append({{0, double(i)}, {1, "Имя " + std::to_string(i)}, {2, i * 0.125}});
      for (int i : c.marks) t.markDeleted(static_cast<std::size_t>(i));
      for (int i = 0; i < 60; ++i)
        if (std::find(c.marks.begin(), c.marks.end(), i) == c.marks.end()) expected.push_back(i);
    }
    if (!c.litter.empty()) writeFile(d / "a.dbf", readFile(d / "a.dbf") + c.litter);
    // Copying the finished file gives both packs the same starting bytes, litter included, so any
    // difference at the end comes from the packing alone.
    std::filesystem::copy_file(d / "a.dbf", d / "b.dbf");
    const std::uint64_t inodeA = inodeOf(d / "a.dbf"), inodeB = inodeOf(d / "b.dbf");
    {
      Table a = Table::open(d / "a.dbf");
      // Both ways of packing are asked for by name here, because a plain pack() would pick one by
      // itself.
      a.pack(Table::Packing::InPlace);
      Table b = Table::open(d / "b.dbf");
      b.pack(Table::Packing::Rewrite);
      std::vector<double> seen;
      for (std::size_t r = 0; r < a.size(); ++r) seen.push_back(a.number(r, "nom"));
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(a.count(), expected.size());
      // The table goes on from its packed state.
      a.append({{0, 99.0}});
      // The same record goes into the second file as well; without it the final byte comparison
      // could not hold.
      b.append({{0, 99.0}});
    }
    EXPECT_EQ(inodeOf(d / "a.dbf"), inodeA) << "packed in place";
    // This holds for the case without marks too: an explicit rewrite replaces the file even when
    // there is nothing to remove.
    EXPECT_NE(inodeOf(d / "b.dbf"), inodeB) << "rewritten";
    EXPECT_EQ(undated(readFile(d / "a.dbf")), undated(readFile(d / "b.dbf")));
    // Packing in place may not leave its journal behind once it is done.
    EXPECT_FALSE(std::filesystem::exists(d / ".velt-st.journal"));
  }
}

// The cheapest pack moves records in place only when few follow the first marked one.
TEST(Table, ThePackMovesRecordsInPlaceOnlyWhenFewFollowTheFirstMark) {
  struct Case {
    std::vector<int> marks;
    bool inPlace;
  };
  // What counts is the first mark, not how many there are. After record 60 only 39 records follow
  // and are moved; after 40 there are 59 and the file is rewritten. With 0 and 99 marked, nearly
  // everything follows the first mark, so that is a rewrite as well.
  for (const Case& c : std::vector<Case>{{{90, 95, 99}, true}, {{60}, true}, {{40}, false}, {{0, 99}, false}}) {
    TempDir d;
    {
      Table t = Table::create(d / "a.dbf", {N("nom", 3)});
      for (int i = 0; i < 100; ++i) t.append({{0, double(i)}});
      for (int i : c.marks) t.markDeleted(static_cast<std::size_t>(i));
    }
    const std::uint64_t before = inodeOf(d / "a.dbf");
    // The table is a temporary, closed when the statement ends, so the file is free to be opened
    // again for the size check.
    Table::open(d / "a.dbf").pack();
    EXPECT_EQ(inodeOf(d / "a.dbf") == before, c.inPlace) << "first mark " << c.marks.front();
    EXPECT_EQ(Table::open(d / "a.dbf").size(), 100u - c.marks.size());
  }
}

// Windows takes a narrow string given to a path in the ANSI code page: a Cyrillic name made from
// the program's UTF-8 text would then be another file, and a path shown as text would throw or
// come out garbled. Made and shown through the two helpers, it is the same name both ways.
TEST(Utf8Path, ACyrillicNameIsTheFileTheFolderListsAndItsMessagesShow) {
  TempDir d;
  const std::string folder = "Рабочая папка №1", file = "Отчет за май.dbf";
  const std::filesystem::path dir = d.path() / velt::pathFromUtf8(folder);
  std::filesystem::create_directory(dir);
  Table::create(dir / velt::pathFromUtf8(file), {N("nom", 2)}).close();
  std::vector<std::string> names;
  for (const auto& p : io::list(dir)) names.push_back(velt::utf8FromPath(p.filename()));
  // The list must hold exactly this one name: a garbled name, or a second file created under
  // another spelling, would both show up here.
  EXPECT_EQ(names, std::vector<std::string>{file});
  EXPECT_EQ(velt::utf8FromPath(dir.filename()), folder);
  EXPECT_EQ(Table::open(dir / velt::pathFromUtf8(file)).size(), 0u);
  try {
    Table::open(dir / velt::pathFromUtf8("Нет такой.dbf"));
    ADD_FAILURE() << "a missing table opened";
  } catch (const StoreError& e) {
    // The folder and the file name are looked for as UTF-8 text, so the message has to convert the
    // whole path, not just its last part.
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Нет такой.dbf"), std::string::npos) << e.what();
  }
}
