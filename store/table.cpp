#include "store/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <unordered_map>

#include "store/codepage.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/journal_hooks.h"
#include "store/utf8_path.h"

namespace velt::store {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kBacklinkSize = 263;  // Visual FoxPro: path of the database container
constexpr unsigned char kLanguageCp1251 = 0xC9;
constexpr unsigned char kEof = 0x1A;
constexpr std::size_t kReadChunk = 1 << 20;  // bytes read at once when walking records

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}


void putU16(unsigned char* p, std::size_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void putU32(unsigned char* p, std::size_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t getU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
std::uint16_t getU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void readAll(const io::File& f, void* data, std::size_t len, std::uint64_t at) {
  if (f.readAt(data, len, at) < len)
    throw StoreError("Файл " + utf8FromPath(f.path()) + " поврежден: он короче, чем указано в его заголовке");
}

bool isVfpVersion(unsigned char v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// The version bytes of dBase III+, FoxBASE/FoxPro and Visual FoxPro tables (with or without memo).
bool knownVersion(unsigned char v) {
  switch (v) {
    case 0x02: case 0x03: case 0x30: case 0x31: case 0x32: case 0x83: case 0x8B: case 0xF5:
    case 0xFB:
      return true;
    default:
      return false;
  }
}

// The decimal a person reads for x: its value to 15 significant digits, as integer digits and
// decimals without sign ("0.22499999999999998" reads as "0.225000000000000"). Fifteen digits
// are what a double always holds exactly, so a product that ought to end in 5 does end in 5.
struct Decimal {
  bool neg = false;
  std::string ip;  // at least one digit
  std::string fp;
};

Decimal readDecimal(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  Decimal d;
  if (!s.empty() && s[0] == '-') {
    d.neg = true;
    s.erase(0, 1);
  }
  const auto e = s.find('e');
  const int exp = std::stoi(s.substr(e + 1));
  std::string digits = s.substr(0, e);
  digits.erase(1, 1);  // the point after the first digit
  // digits = d0 d1 ... d14, value = d0.d1...d14 × 10^exp
  const int intLen = exp + 1;
  if (intLen <= 0) {
    d.ip = "0";
    d.fp = std::string(static_cast<std::size_t>(-intLen), '0') + digits;
  } else if (intLen >= static_cast<int>(digits.size())) {
    d.ip = digits + std::string(static_cast<std::size_t>(intLen) - digits.size(), '0');
  } else {
    d.ip = digits.substr(0, static_cast<std::size_t>(intLen));
    d.fp = digits.substr(static_cast<std::size_t>(intLen));
  }
  return d;
}

// ROUND of that decimal to `decimals` places, halves away from zero, as text.
std::string roundedText(double x, int decimals) {
  const Decimal dec = readDecimal(x);
  std::string fp = dec.fp;
  bool up = false;
  if (static_cast<int>(fp.size()) > decimals) {
    up = fp[static_cast<std::size_t>(decimals)] >= '5';
    fp.resize(static_cast<std::size_t>(decimals));
  }
  while (static_cast<int>(fp.size()) < decimals) fp.push_back('0');
  std::string digits = dec.ip + fp;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
      } else {
        ++digits[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  std::size_t intLen = digits.size() - fp.size();
  std::string out = digits.substr(0, intLen);
  // Strip leading zeros of the integer part but keep one.
  std::size_t nz = out.find_first_not_of('0');
  out = nz == std::string::npos ? "0" : out.substr(nz);
  if (decimals > 0) out += "." + digits.substr(intLen);
  bool allZero = out.find_first_not_of("0.") == std::string::npos;
  if (dec.neg && !allZero) out.insert(out.begin(), '-');
  return out;
}

// The number at the start of a text: a sign, digits and a point with decimals; nothing when
// the text does not begin with a digit.
std::optional<double> leadingNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  if (i == start || (i == start + 1 && t[start] == '.')) return std::nullopt;
  std::string digits(t.substr(t[0] == '+' ? 1 : 0, t[0] == '+' ? i - 1 : i));
  double v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (res.ec != std::errc()) return std::nullopt;
  return v;
}

// The most digits a plain decimal may have to be read by plainDecimal: below 2^53, so that
// its digits as an integer are exact in a double.
constexpr int kPlainDigits = 15;
constexpr double kPow10[kPlainDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A number as numeric fields nearly always hold it ("-12.345", "7", ".5", "5."): a minus, at
// most kPlainDigits digits and one point, nothing else. The digits read as an integer and
// the power of ten are both exact, so their quotient is the correctly rounded value of the
// decimal, the same double from_chars gives. std::nullopt for every other text, which the
// full parse then decides on.
std::optional<double> plainDecimal(std::string_view t) {
  const char* p = t.data();
  const char* const end = p + t.size();
  const bool neg = p != end && *p == '-';
  if (neg) ++p;
  std::uint64_t digits = 0;
  int count = 0, decimals = 0;
  bool point = false;
  for (; p != end; ++p) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
    if (d < 10) {
      digits = digits * 10 + d;
      ++count;
      decimals += point ? 1 : 0;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (count == 0 || count > kPlainDigits) return std::nullopt;
  const double v = static_cast<double>(digits) / kPow10[decimals];
  return neg ? -v : v;
}

// The full parse of a trimmed, non-blank field text: what from_chars takes (exponents, "inf"
// and "nan" included; the caller refuses what no column of its width holds), after a plus.
std::optional<double> fullNumber(std::string_view t) {
  if (t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

Field C(std::string name, int width) { return Field{std::move(name), 'C', width, 0, false}; }
Field N(std::string name, int width, int decimals) {
  return Field{std::move(name), 'N', width, decimals, false};
}
Field L(std::string name) { return Field{std::move(name), 'L', 1, 0, false}; }
Field Nnull(std::string name, int width, int decimals) {
  return Field{std::move(name), 'N', width, decimals, true};
}

std::string shownText(std::string_view s, std::size_t maxChars) {
  std::size_t chars = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
    if (chars == maxChars) return std::string(s.substr(0, i)) + "…";
    ++chars;
  }
  return std::string(s);
}

std::string numberDigits(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  Decimal d = readDecimal(x);
  while (!d.fp.empty() && d.fp.back() == '0') d.fp.pop_back();
  const bool zero = d.ip == "0" && d.fp.empty();
  std::string out;
  if (d.ip.size() + d.fp.size() <= kMaxShownDigits || zero) {
    out = d.ip;
    if (!d.fp.empty()) out += "." + d.fp;
  } else {
    // Too long to read as digits: the significant digits and a power of ten.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    std::string s(buf, res.ptr);
    const auto e = s.find('e');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    out = mant + "e" + std::to_string(std::stoi(s.substr(e + 1)));
  }
  if (d.neg && !zero) out.insert(out.begin(), '-');
  return out;
}

std::string describe(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return ".NULL.";
  if (auto* d = std::get_if<double>(&v)) return numberDigits(*d);
  if (auto* s = std::get_if<std::string>(&v)) return "\"" + shownText(*s) + "\"";
  return std::get<bool>(v) ? ".T." : ".F.";
}

std::string formText(const Field& f) {
  std::string s(1, f.type);
  if (f.type == 'C' || f.type == 'N' || f.type == 'F') {
    s += " " + std::to_string(f.width);
    if (f.decimals > 0) s += "." + std::to_string(f.decimals);
  }
  if (f.nullable) s += " null";
  return s;
}

double round(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  std::string s = roundedText(x, decimals);
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::optional<std::string> formatNumber(double x, int width, int decimals) {
  if (!std::isfinite(x)) return std::nullopt;
  std::string s = roundedText(x, decimals);
  if (static_cast<int>(s.size()) > width) return std::nullopt;
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

// ------------------------------------------------------------------------------------------

struct Table::Impl {
  fs::path path;
  std::string name;
  io::File file;
  Flavor flavor = Flavor::DBase3;
  std::vector<unsigned char> header;  // the whole header as on disk
  std::vector<Field> fields;
  std::vector<std::size_t> offsets;  // of each field within the record (after the delete flag)
  std::vector<int> nullBit;          // bit in _NullFlags, -1 when the field admits no null
  std::vector<int> echoBit;          // the field's position as a second null bit, or -1 (below)
  std::size_t nullFlagsOffset = 0;
  std::size_t nullFlagsWidth = 0;
  std::unordered_map<std::string, int> index;
  std::size_t headerLen = 0;
  std::size_t recordLen = 0;
  std::size_t nrec = 0;
  bool dateStamped = false;
  bool endChecked = false;  // bytes past the last counted record were looked for (cutTrailing)
  bool readOnly = false;    // opened by openReadOnly: every change is refused
  // What is known of the delete marks without reading the records again: among the records
  // [0, marksKnown) `marked` are marked deleted, the first of them at `firstMarked`. Learnt
  // from every block of records read in stored order from the first one on (a walk through
  // the table, the first count()) and kept up as records are marked, appended and packed, so
  // that count() costs nothing after that and a pack knows where its work starts.
  mutable std::size_t marksKnown = 0;
  mutable std::size_t marked = 0;
  mutable std::size_t firstMarked = 0;  // when marked > 0

  // The rollback journal this table writes through, looked up again when journals change.
  detail::Journal* journal = nullptr;
  std::uint64_t journalEpoch = 0;

  std::vector<char> scratch;    // a record being changed
  std::vector<char> appendBuf;  // records being appended, with the end mark
  std::vector<char> blank;    // an empty record of the current layout, made on first use

  mutable std::vector<char> buf;
  mutable std::size_t bufFirst = 0;
  mutable std::size_t bufCount = 0;

  ~Impl() {
    if (journal && detail::journalActive(journal)) detail::leave(*journal, *this);
  }

  // Every change of the file goes through here: the journal of an action keeps the bytes first.
  void guard(std::uint64_t offset, std::uint64_t length) {
    // Looked up again whenever a journal starts or ends: the one kept may be gone.
    if (journalEpoch != detail::journalEpoch()) {
      journalEpoch = detail::journalEpoch();
      journal = detail::journalFor(path);
    }
    if (journal) detail::beforeWrite(*journal, *this, path, file, offset, length);
  }

  void refuseIfReadOnly() const {
    if (readOnly) throw StoreError("Таблица " + utf8FromPath(path) + " открыта только для чтения");
  }

  void write(const void* data, std::size_t len, std::size_t at) {
    refuseIfReadOnly();
    if (!endChecked) cutTrailing();
    guard(at, len);
    file.writeAt(data, len, at);
  }

  std::size_t recordsEnd() const { return headerLen + nrec * recordLen; }

  // A cut append can leave bytes past the last counted record. They are not records (the
  // header's count says so), but readers that walk to the end mark would take them for one:
  // the first write cuts them, so that every reader sees the same records.
  bool cutTrailing() {
    refuseIfReadOnly();
    endChecked = true;
    const auto size = static_cast<std::size_t>(file.size());
    const std::size_t end = recordsEnd();
    unsigned char mark = 0;
    if (size > end) readAll(file, &mark, 1, end);
    if (size == end + 1 && mark == kEof) return false;
    if (size > end + 1) {
      guard(end + 1, size - end - 1);
      file.truncate(end + 1);
    }
    if (mark != kEof) {
      const unsigned char eof = kEof;
      guard(end, 1);
      file.writeAt(&eof, 1, end);
    }
    dropBuffer();
    return true;
  }

  int fieldIndexOrThrow(std::string_view fname) const {
    auto it = index.find(asciiLower(fname));
    if (it == index.end())
      throw StoreError("В таблице " + name + " нет поля " + asciiLower(fname));
    return it->second;
  }

  void checkRec(std::size_t rec) const {
    if (rec >= nrec)
      throw StoreError("Таблица " + name + ": нет записи " + std::to_string(rec + 1));
  }

  // The bytes of a record: from the read buffer when it holds it (every read of a scan but one
  // a block), else from the file.
  const char* record(std::size_t rec) const {
    if (rec < nrec && rec - bufFirst < bufCount) return buf.data() + (rec - bufFirst) * recordLen;
    return loadRecord(rec);
  }

  [[gnu::noinline]] const char* loadRecord(std::size_t rec) const {
    checkRec(rec);
    std::size_t per = std::max<std::size_t>(1, kReadChunk / recordLen);
    std::size_t n = std::min(per, nrec - rec);
    buf.resize(n * recordLen);
    readAll(file, buf.data(), buf.size(), headerLen + rec * recordLen);
    bufFirst = rec;
    bufCount = n;
    learnMarks(buf.data(), rec, n);
    return buf.data();
  }

  void dropBuffer() const { bufCount = 0; }

  // Takes in the delete marks of n records starting at `first`, held at `recs`, when they
  // continue what is known.
  void learnMarks(const char* recs, std::size_t first, std::size_t n) const {
    if (first != marksKnown) return;
    for (std::size_t k = 0; k < n; ++k)
      if (recs[k * recordLen] == '*') {
        if (marked == 0) firstMarked = first + k;
        ++marked;
      }
    marksKnown = first + n;
  }

  // Reads the delete marks not known yet.
  void learnAllMarks() const {
    while (marksKnown < nrec) {
      const std::size_t i = marksKnown;
      record(i);  // a block read from the file is learnt as it is loaded
      if (marksKnown == i) learnMarks(buf.data() + (i - bufFirst) * recordLen, i, bufFirst + bufCount - i);
    }
  }

  void forgetMarks() const { marksKnown = marked = 0; }
  void knowNoMarks() const {
    marksKnown = nrec;
    marked = 0;
  }

  bool nullFlag(const char* r, int bit) const {
    auto byte = static_cast<unsigned char>(r[nullFlagsOffset + static_cast<std::size_t>(bit / 8)]);
    return (byte >> (bit % 8)) & 1;
  }

  // FoxPro gives each null-admitting column the next bit of _NullFlags; python3-dbf instead
  // reads the bit at the column's position. Writing the null mark at both places, where the
  // second bit belongs to no other column, lets both read the same value.
  void markNull(char* r, int fi, bool on) const {
    setNullFlag(r, nullFlagsOffset, nullBit[static_cast<std::size_t>(fi)], on);
    int echo = echoBit[static_cast<std::size_t>(fi)];
    if (echo >= 0) setNullFlag(r, nullFlagsOffset, echo, on);
  }

  static void setNullFlag(char* r, std::size_t off, int bit, bool on) {
    auto& byte = reinterpret_cast<unsigned char&>(r[off + static_cast<std::size_t>(bit / 8)]);
    auto mask = static_cast<unsigned char>(1u << (bit % 8));
    byte = on ? static_cast<unsigned char>(byte | mask) : static_cast<unsigned char>(byte & ~mask);
  }

  Value decode(const char* r, int fi, std::size_t rec) const {
    const Field& f = fields[static_cast<std::size_t>(fi)];
    if (nullBit[static_cast<std::size_t>(fi)] >= 0 && nullFlag(r, nullBit[static_cast<std::size_t>(fi)]))
      return std::monostate{};
    std::string_view raw(r + offsets[static_cast<std::size_t>(fi)], static_cast<std::size_t>(f.width));
    switch (f.type) {
      case 'C':
        return cp1251ToUtf8(trimRight(raw));
      case 'D':
        return std::string(trim(raw));
      case 'L': {
        char c = raw.empty() ? ' ' : raw[0];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
      }
      case 'I':
        return intField(r, fi);
      default: {  // N, F
        auto v = numberField(r, fi, rec);
        if (!v) return std::monostate{};
        return *v;
      }
    }
  }

  bool isNullAt(const char* r, int fi) const {
    const int bit = nullBit[static_cast<std::size_t>(fi)];
    return bit >= 0 && nullFlag(r, bit);
  }

  // The number in an N or F field of record bytes r; std::nullopt when the field is blank, an
  // empty field as the other dBase programs read it. Throws when the text is no number.
  std::optional<double> numberField(const char* r, int fi, std::size_t rec) const {
    const char* p = r + offsets[static_cast<std::size_t>(fi)];
    const char* e = p + fields[static_cast<std::size_t>(fi)].width;
    while (e > p && (e[-1] == ' ' || e[-1] == '\0')) --e;  // as trim()
    while (p < e && *p == ' ') ++p;
    if (p == e) return std::nullopt;
    const std::string_view t(p, static_cast<std::size_t>(e - p));
    // A plain decimal has no more integer digits than the field is wide, so it always fits.
    if (auto v = plainDecimal(t)) return v;
    return otherNumber(t, fi, rec);
  }

  // The rare number that is no plain decimal, and the text that is no number.
  [[gnu::noinline]] double otherNumber(std::string_view t, int fi, std::size_t rec) const {
    const Field& f = fields[static_cast<std::size_t>(fi)];
    auto v = fullNumber(t);
    // "nan", "inf" or "1e300" are no values of a column of this width: refused as
    // damaged, like any other text that is not a number.
    if (!v || !std::isfinite(*v) || std::fabs(*v) > std::pow(10.0, f.width))
      throw StoreError("Таблица " + name + ", запись " + std::to_string(rec + 1) + ", поле " + f.name +
                       ": не число \"" + shownText(cp1251ToUtf8(t), kMaxShownDigits) + "\"");
    return *v;
  }

  double intField(const char* r, int fi) const {
    const auto* p = reinterpret_cast<const unsigned char*>(r + offsets[static_cast<std::size_t>(fi)]);
    return static_cast<double>(static_cast<std::int32_t>(getU32(p)));
  }

  void checkField(int fi) const {
    if (fi < 0 || static_cast<std::size_t>(fi) >= fields.size()) noSuchField(fi);
  }

  [[noreturn, gnu::noinline]] void noSuchField(int fi) const {
    throw StoreError("Таблица " + name + ": нет поля с номером " + std::to_string(fi));
  }

  [[noreturn, gnu::noinline]] void wrongKind(int fi, const char* kind) const {
    throw StoreError("Поле " + fields[static_cast<std::size_t>(fi)].name + " таблицы " + name + " не " + kind);
  }

  // Puts v into the record bytes r; throws naming the table, field and value when it does not fit.
  void encode(char* r, int fi, const Value& v) const {
    const Field& f = fields[static_cast<std::size_t>(fi)];
    char* dst = r + offsets[static_cast<std::size_t>(fi)];
    auto w = static_cast<std::size_t>(f.width);
    int bit = nullBit[static_cast<std::size_t>(fi)];
    auto refuse = [&](const std::string& why) {
      return StoreError("Значение " + describe(v) + " " + why + " поле " + f.name + " (" + formText(f) +
                        ") таблицы " + name);
    };
    if (std::holds_alternative<std::monostate>(v)) {
      // The empty value: the null mark where the column admits it, else a blank number.
      const bool blankNumber = f.type == 'N' || f.type == 'F';
      if (bit < 0 && !blankNumber) throw refuse("нельзя записать в");
      std::memset(dst, ' ', w);
      if (bit < 0) return;
      if (f.type == 'I') std::memset(dst, 0, w);
      markNull(r, fi, true);
      return;
    }
    if (bit >= 0) markNull(r, fi, false);
    switch (f.type) {
      case 'C': {
        auto* s = std::get_if<std::string>(&v);
        if (!s) throw refuse("нельзя записать в текстовое");
        auto bytes = utf8ToCp1251(*s);
        if (!bytes) throw refuse("содержит знаки вне кодовой страницы 1251 и не записано в");
        std::string_view b = trimRight(*bytes);
        if (b.size() > w) throw refuse("не помещается в");
        std::memset(dst, ' ', w);
        std::memcpy(dst, b.data(), b.size());
        return;
      }
      case 'D': {
        auto* s = std::get_if<std::string>(&v);
        std::string_view t = s ? trim(*s) : std::string_view();
        bool ok = s && (t.empty() || (t.size() == 8 && std::all_of(t.begin(), t.end(), ::isdigit)));
        if (!ok) throw refuse("не является датой ГГГГММДД и не записано в");
        std::memset(dst, ' ', w);
        std::memcpy(dst, t.data(), t.size());
        return;
      }
      case 'L': {
        auto* b = std::get_if<bool>(&v);
        if (!b) throw refuse("нельзя записать в логическое");
        dst[0] = *b ? 'T' : 'F';
        return;
      }
      case 'I': {
        auto* d = std::get_if<double>(&v);
        if (!d || *d != std::floor(*d) || *d < -2147483648.0 || *d > 2147483647.0)
          throw refuse("не помещается в");
        putU32(reinterpret_cast<unsigned char*>(dst), static_cast<std::uint32_t>(static_cast<std::int32_t>(*d)));
        return;
      }
      default: {
        auto* d = std::get_if<double>(&v);
        if (!d) throw refuse("нельзя записать в числовое");
        auto text = formatNumber(*d, f.width, f.decimals);
        if (!text) throw refuse("не помещается в");
        std::memcpy(dst, text->data(), w);
        return;
      }
    }
  }

  std::vector<char> blankRecord() const {
    std::vector<char> r(recordLen, ' ');
    if (nullFlagsWidth > 0) std::memset(r.data() + nullFlagsOffset, 0, nullFlagsWidth);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      if (f.nullable) {
        encode(r.data(), static_cast<int>(i), std::monostate{});
      } else if (f.type == 'N' || f.type == 'F') {
        // A number column of a new record holds 0, as the other dBase programs show it.
        encode(r.data(), static_cast<int>(i), 0.0);
      } else if (f.type == 'L') {
        encode(r.data(), static_cast<int>(i), false);
      } else if (f.type == 'I') {
        encode(r.data(), static_cast<int>(i), 0.0);
      }
    }
    r[0] = ' ';
    return r;
  }

  static void todayInto(unsigned char* d) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    d[0] = static_cast<unsigned char>(tm.tm_year % 256);
    d[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    d[2] = static_cast<unsigned char>(tm.tm_mday);
  }

  // Runs the writes of one change of records in place, the date of the last change in the
  // header first (once per open). When a write fails, the date is put back, so that a failed
  // change leaves the file as it was (within an action the journal does it as well).
  template <class F>
  void change(F&& writes) {
    unsigned char old[3];
    std::memcpy(old, header.data() + 1, 3);
    const bool stamping = !dateStamped;
    if (stamping) {
      unsigned char d[3];
      todayInto(d);
      write(d, 3, 1);
      std::memcpy(header.data() + 1, d, 3);
      dateStamped = true;
    }
    try {
      writes();
    } catch (...) {
      if (stamping) {
        std::memcpy(header.data() + 1, old, 3);
        dateStamped = false;
        try {
          file.writeAt(old, 3, 1);
        } catch (const StoreError&) {
          // Only the date of the last change stays new.
        }
      }
      throw;
    }
  }

  // Appends whole records: their bytes and the end mark first, then the date of the change and
  // the record count in one write, so that a process killed in between leaves the records as
  // they were (the bytes past the count are cut by the next write or start-up). A write that
  // fails (a full disk) cuts what it wrote and puts the header back, so a failed append leaves
  // the file as it was.
  void appendRaw(const std::vector<char>& bytes, std::size_t n) {
    if (n == 0) return;
    appendBuf.assign(bytes.begin(), bytes.end());
    appendBuf.push_back(static_cast<char>(kEof));
    const std::size_t first = nrec;
    const std::size_t end = recordsEnd();
    unsigned char old[7];
    std::memcpy(old, header.data() + 1, 7);
    try {
      write(appendBuf.data(), appendBuf.size(), end);
      unsigned char head[7];
      todayInto(head);
      putU32(head + 3, first + n);
      write(head, 7, 1);
      std::memcpy(header.data() + 1, head, 7);
      nrec = first + n;
      dateStamped = true;
      learnMarks(bytes.data(), first, n);
    } catch (...) {
      nrec = first;
      std::memcpy(header.data() + 1, old, 7);
      // A write that failed may have written part of its bytes. The file ended with the end
      // mark at `end` (cutTrailing saw to it), so it is cut back to that length, never grown.
      try {
        file.truncate(end + 1);
        const unsigned char eof = kEof;
        file.writeAt(&eof, 1, end);
        file.writeAt(old, 7, 1);
      } catch (const StoreError&) {
        // The count on disk is still the old one (or the journal puts it back); the bytes
        // past it are cut by the next write or start-up.
        endChecked = false;
      }
      dropBuffer();
      throw;
    }
    // Keep the new records in the read buffer when they continue it: a record is usually
    // filled in right after it is appended.
    if (bytes.size() > kReadChunk) {
      dropBuffer();
      return;
    }
    if (bufCount == 0 || bufFirst + bufCount != first || buf.size() + bytes.size() > 2 * kReadChunk) {
      buf.clear();
      bufFirst = first;
      bufCount = 0;
    }
    buf.insert(buf.end(), bytes.begin(), bytes.end());
    bufCount += n;
  }
};

namespace {

using Impl = Table::Impl;

// Width of _NullFlags: a bit per null-admitting column, and room for the second mark at the
// position of the last such column (see Impl::markNull).
std::size_t nullFlagsBytes(const std::vector<Field>& fields) {
  std::size_t bits = 0, lastPos = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].nullable) continue;
    ++bits;
    lastPos = i;
  }
  if (bits == 0) return 0;
  return std::max((bits + 7) / 8, lastPos / 8 + 1);
}

// The second null bit of each column: its position, when that bit is not another column's.
std::vector<int> echoBits(const std::vector<Field>& fields, std::size_t width) {
  int bits = 0;
  for (const auto& f : fields) bits += f.nullable ? 1 : 0;
  std::vector<int> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    bool usable = fields[i].nullable && static_cast<int>(i) >= bits && i < width * 8;
    out.push_back(usable ? static_cast<int>(i) : -1);
  }
  return out;
}

// Builds header bytes for a layout.
std::vector<unsigned char> buildHeader(const std::vector<Field>& fields, Flavor flavor, std::size_t nrec,
                                       std::size_t& headerLen, std::size_t& recordLen) {
  bool vfp = flavor == Flavor::VisualFoxPro;
  std::size_t nullWidth = nullFlagsBytes(fields);
  std::size_t ndesc = fields.size() + (nullWidth > 0 ? 1 : 0);
  headerLen = 32 + kDescriptorSize * ndesc + 1 + (vfp ? kBacklinkSize : 0);
  recordLen = 1;
  for (const auto& f : fields) recordLen += static_cast<std::size_t>(f.width);
  recordLen += nullWidth;
  std::vector<unsigned char> h(headerLen, 0);
  h[0] = vfp ? 0x30 : 0x03;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[1] = static_cast<unsigned char>(tm.tm_year % 256);
  h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  h[3] = static_cast<unsigned char>(tm.tm_mday);
  putU32(&h[4], nrec);
  putU16(&h[8], headerLen);
  putU16(&h[10], recordLen);
  h[29] = kLanguageCp1251;
  std::size_t pos = 32;
  std::size_t off = 1;
  auto put = [&](const std::string& nm, char type, std::size_t width, int dec, unsigned char flags) {
    unsigned char* d = &h[pos];
    std::string up = nm == "_NullFlags" ? nm : upper(nm);
    std::memcpy(d, up.data(), std::min<std::size_t>(up.size(), 10));
    d[11] = static_cast<unsigned char>(type);
    if (vfp) putU32(d + 12, off);
    d[16] = static_cast<unsigned char>(width & 0xFF);
    d[17] = static_cast<unsigned char>(dec);
    d[18] = flags;
    pos += kDescriptorSize;
    off += width;
  };
  for (const auto& f : fields) {
    put(f.name, f.type, static_cast<std::size_t>(f.width), f.decimals,
        static_cast<unsigned char>(f.nullable ? 0x02 : 0x00));
  }
  if (nullWidth > 0) put("_NullFlags", '0', nullWidth, 0, 0x05);
  h[pos] = 0x0D;
  return h;
}

// dBase III holds at most 128 columns and no null marks; Visual FoxPro is used beyond that.
Flavor flavorFor(const std::vector<Field>& fields, Flavor wanted) {
  bool anyNull = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.nullable; });
  return (anyNull || fields.size() > 128) ? Flavor::VisualFoxPro : wanted;
}

void validateLayout(const std::vector<Field>& fields, const fs::path& p) {
  if (fields.empty() || fields.size() > 254) throw StoreError("Недопустимое число полей для таблицы " + utf8FromPath(p));
  std::set<std::string> seen;
  for (const auto& f : fields) {
    std::string nm = asciiLower(f.name);
    bool okName = !nm.empty() && nm.size() <= 10 &&
                  std::all_of(nm.begin(), nm.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (!okName) throw StoreError("Недопустимое имя поля \"" + f.name + "\" для таблицы " + utf8FromPath(p));
    if (!seen.insert(nm).second) throw StoreError("Поле " + nm + " повторяется в таблице " + utf8FromPath(p));
    bool ok = false;
    switch (f.type) {
      case 'C': ok = f.width >= 1 && f.width <= 254 && f.decimals == 0; break;
      case 'N': case 'F': ok = f.width >= 1 && f.width <= 20 && f.decimals >= 0 && (f.decimals == 0 || f.decimals <= f.width - 2); break;
      case 'L': ok = f.width == 1; break;
      case 'D': ok = f.width == 8; break;
      case 'I': ok = f.width == 4; break;
      default: ok = false;
    }
    if (!ok) throw StoreError("Недопустимый вид поля " + nm + " (" + formText(f) + ") для таблицы " + utf8FromPath(p));
  }
}

// Fills the derived members of impl from its fields (offsets, null bits, index).
void layoutImpl(Impl& im) {
  im.offsets.clear();
  im.nullBit.clear();
  im.index.clear();
  std::size_t off = 1;
  int bit = 0;
  for (std::size_t i = 0; i < im.fields.size(); ++i) {
    im.offsets.push_back(off);
    off += static_cast<std::size_t>(im.fields[i].width);
    im.nullBit.push_back(im.fields[i].nullable ? bit++ : -1);
    im.index.emplace(im.fields[i].name, static_cast<int>(i));
  }
  im.nullFlagsOffset = off;
  im.nullFlagsWidth = nullFlagsBytes(im.fields);
  im.echoBit = echoBits(im.fields, im.nullFlagsWidth);
}

io::File openTableFile(const fs::path& p, io::Access access) {
  try {
    return io::File::open(p, access);
  } catch (const io::IoError& e) {
    if (e.cause() == io::Cause::NotFound) throw StoreError("Нет файла таблицы " + utf8FromPath(p));
    throw e.restated("Не удается открыть таблицу");
  }
}

io::File openLocked(const fs::path& p) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    io::File f = openTableFile(p, io::Access::ReadWrite);
    bool got = false;
    try {
      got = f.tryLock();
    } catch (const io::IoError& e) {
      throw e.restated("Не удается захватить таблицу");
    }
    if (!got)
      throw TableBusy("Таблица " + utf8FromPath(p) + " занята: ее использует другая программа или другая копия ВЕЛТ-ст");
    // The file may have been replaced by a rename between open and lock: then lock the new one.
    if (f.isAt(p)) return f;
  }
  throw StoreError("Не удается захватить таблицу " + utf8FromPath(p) + ": файл все время заменяется");
}

// Reads the header through `fd`, which stays the caller's.
std::unique_ptr<Impl> parse(const fs::path& p, const io::File& fd) {
  auto im = std::make_unique<Impl>();
  im->path = p;
  im->name = asciiLower(utf8FromPath(p.stem()));
  auto damaged = [&](const std::string& why) {
    return StoreError("Файл " + utf8FromPath(p) + " поврежден или не является таблицей dBase: " + why);
  };
  auto fileSize = static_cast<std::size_t>(fd.size());
  if (fileSize < 32) throw damaged("файл короче заголовка");
  unsigned char fixed[32];
  readAll(fd, fixed, 32, 0);
  if (!knownVersion(fixed[0])) throw damaged("неизвестный вид файла");
  im->nrec = getU32(fixed + 4);
  im->headerLen = getU16(fixed + 8);
  im->recordLen = getU16(fixed + 10);
  bool vfp = isVfpVersion(fixed[0]);
  im->flavor = vfp ? Flavor::VisualFoxPro : Flavor::DBase3;
  if (im->headerLen < 33 || im->headerLen > fileSize) throw damaged("неверная длина заголовка");
  if (im->recordLen < 1) throw damaged("неверная длина записи");
  if ((fileSize - im->headerLen) / im->recordLen < im->nrec) throw damaged("файл короче, чем указано в заголовке (обрезан)");
  im->header.resize(im->headerLen);
  readAll(fd, im->header.data(), im->headerLen, 0);

  std::size_t pos = 32;
  std::size_t cumulative = 1;
  bool sawNullFlags = false;
  std::size_t nullFlagsDisp = 0, nullFlagsLen = 0;
  std::vector<std::pair<Field, std::size_t>> raw;  // field and its offset
  std::vector<bool> rawNullable;
  while (true) {
    if (pos >= im->headerLen) throw damaged("нет конца описания полей");
    if (im->header[pos] == 0x0D) break;
    if (pos + kDescriptorSize > im->headerLen) throw damaged("описание полей обрезано");
    const unsigned char* d = &im->header[pos];
    std::string nm(reinterpret_cast<const char*>(d), 11);
    nm = nm.substr(0, nm.find('\0'));
    nm = std::string(trim(nm));
    char type = static_cast<char>(d[11]);
    std::size_t width = d[16];
    int dec = d[17];
    unsigned char flags = d[18];
    std::size_t disp = vfp ? getU32(d + 12) : 0;
    std::size_t off = (vfp && disp != 0) ? disp : cumulative;
    if (type == 'C' && !vfp) {
      width |= static_cast<std::size_t>(dec) << 8;  // Clipper stores long text widths this way
      dec = 0;
    }
    if (width == 0) throw damaged("поле " + nm + " нулевой длины");
    if (off + width > im->recordLen) throw damaged("поле " + nm + " выходит за пределы записи");
    cumulative = off + width;
    if (type == '0') {
      sawNullFlags = true;
      nullFlagsDisp = off;
      nullFlagsLen = width;
    } else {
      Field f;
      f.name = asciiLower(nm);
      f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
      f.width = static_cast<int>(width);
      f.decimals = dec;
      f.nullable = vfp && (flags & 0x02);
      bool ok = !f.name.empty();
      switch (f.type) {
        case 'C': break;
        case 'N': case 'F': ok = ok && width <= 20 && dec <= 18; break;
        case 'L': ok = ok && width == 1; break;
        case 'D': ok = ok && width == 8; break;
        case 'I': ok = ok && width == 4; break;
        default:
          throw StoreError("Таблица " + utf8FromPath(p) + ": поле " + f.name + " вида '" + std::string(1, type) +
                           "' не поддерживается");
      }
      if (!ok) throw damaged("неверное описание поля " + nm);
      if (f.type != 'N' && f.type != 'F') f.decimals = 0;
      raw.emplace_back(f, off);
    }
    pos += kDescriptorSize;
  }
  if (raw.empty()) throw damaged("в таблице нет полей");

  std::set<std::string> seen;
  int bits = 0;
  for (auto& [f, off] : raw) {
    if (!seen.insert(f.name).second) throw damaged("поле " + f.name + " повторяется");
    im->fields.push_back(f);
    im->offsets.push_back(off);
    im->nullBit.push_back(f.nullable ? bits++ : -1);
    im->index.emplace(f.name, static_cast<int>(im->fields.size() - 1));
  }
  if (bits > 0) {
    if (!sawNullFlags || nullFlagsLen * 8 < static_cast<std::size_t>(bits)) throw damaged("нет поля признаков NULL");
  }
  im->nullFlagsOffset = nullFlagsDisp;
  im->nullFlagsWidth = sawNullFlags ? nullFlagsLen : 0;
  im->echoBit = echoBits(im->fields, im->nullFlagsWidth);
  return im;
}

}  // namespace

// ------------------------------------------------------------------------------------------

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

void Table::close() { impl_.reset(); }
bool Table::isOpen() const { return impl_ != nullptr; }

Table::Impl* Table::live() const {
  if (!impl_) throw StoreError("Таблица уже закрыта");
  return impl_.get();
}

Table Table::openReadOnly(const fs::path& file) {
  io::File f = openTableFile(file, io::Access::Read);
  auto im = parse(file, f);
  im->file = std::move(f);
  im->readOnly = true;
  return Table(std::move(im));
}

bool Table::readOnly() const { return live()->readOnly; }

bool Table::mendEnd() { return live()->cutTrailing(); }

Table Table::open(const fs::path& file) {
  io::File f = openLocked(file);
  auto im = parse(file, f);
  im->file = std::move(f);
  return Table(std::move(im));
}

Table Table::create(const fs::path& file, const std::vector<Field>& fields) {
  bool anyNull = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.nullable; });
  return create(file, fields, anyNull ? Flavor::VisualFoxPro : Flavor::DBase3);
}

namespace {

std::vector<Field> normalised(std::vector<Field> fields) {
  for (auto& f : fields) {
    f.name = asciiLower(f.name);
    if (f.type == 'L') f.width = 1;
    if (f.type == 'D') f.width = 8;
    if (f.type == 'I') f.width = 4;
  }
  return fields;
}

// A table file being written beside the one it will replace: header placeholder first, records
// streamed in, then the real header, the end mark and a sync. The descriptor is locked from the
// start, so the file is held by us the moment it is renamed into place.
class NewFile {
 public:
  NewFile(fs::path tmp, std::vector<unsigned char> header) : tmp_(std::move(tmp)), header_(std::move(header)) {
    fd_ = io::File::open(tmp_, io::Access::ReadWrite, io::Create::New);
    made_ = true;
    try {
      if (!fd_.tryLock()) throw StoreError("Не удается захватить файл " + utf8FromPath(tmp_));
    } catch (...) {
      abandon();
      throw;
    }
    pos_ = header_.size();
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { abandon(); }

  void add(const char* data, std::size_t len) {
    if (len == 0) return;  // an empty result has no bytes, and its data() may be null
    if (used_ + len > kReadChunk) flush();
    if (len >= kReadChunk) {
      writeBlock(data, len);
      return;
    }
    // The block grows up to its full size as records come, so that a small table's rewrite does
    // not take (and clear) the memory of a large one's.
    if (used_ + len > pending_.size())
      pending_.resize(std::min(kReadChunk, std::max(2 * pending_.size(), used_ + len)));
    std::memcpy(pending_.data() + used_, data, len);
    used_ += len;
  }

  // Completes the file; returns it locked, for the caller to own.
  io::File finish(std::size_t nrec) {
    flush();
    putU32(&header_[4], nrec);
    fd_.writeAt(header_.data(), header_.size(), 0);
    unsigned char eof = kEof;
    fd_.writeAt(&eof, 1, pos_);
    fd_.sync();
    return std::move(fd_);
  }

  const std::vector<unsigned char>& header() const { return header_; }
  const fs::path& path() const { return tmp_; }

  // Removes the unfinished file (or the name of a finished one that was not renamed).
  void abandon() noexcept {
    fd_.close();
    if (made_) {
      made_ = false;
      try {
        io::removeIfExists(tmp_);
      } catch (const StoreError&) {
        // A leftover under a name start-up removes; the table itself is untouched.
      }
    }
  }

  // The file now has its final name: nothing to remove any more.
  void placed() { made_ = false; }

 private:
  void flush() {
    if (used_ == 0) return;
    writeBlock(pending_.data(), used_);
    used_ = 0;
  }

  void writeBlock(const char* data, std::size_t len) {
    fd_.writeAt(data, len, pos_);
    // Hands each block to the disk as soon as it is written, so that the sync in finish() finds
    // little left to wait for, in place of the whole file.
    fd_.startWriteBack(pos_, len);
    pos_ += len;
  }

  fs::path tmp_;
  std::vector<unsigned char> header_;
  io::File fd_;
  bool made_ = false;
  std::uint64_t pos_ = 0;
  std::vector<char> pending_;  // a block being filled, the first used_ bytes of it (at most kReadChunk)
  std::size_t used_ = 0;
};

// Puts a finished new file in place of `target` atomically. The caller makes the rename durable
// (io::syncFolder) once its own state follows the new file. On failure the new file is removed
// by the NewFile.
void replaceWith(NewFile& nf, const fs::path& target, Impl* im) {
  // Within an action the old file is kept until the action ends, so that it can be put back.
  if (detail::Journal* j = detail::journalFor(target)) {
    detail::beforeReplace(*j, target, im);
    if (im) {
      // The table is the journal's now: it leaves it when closed.
      im->journal = j;
      im->journalEpoch = detail::journalEpoch();
    }
  }
  try {
    io::rename(nf.path(), target);
  } catch (const io::IoError& e) {
    throw e.restated("Не удается заменить таблицу");
  }
  nf.placed();
}

// Lets go of a file a rewrite has replaced. Its name is gone and the new file is in place for
// good, so the close only frees its blocks; on a file system that discards freed blocks at once
// that takes about as long as writing the new file, and a thread of its own does it, since
// nothing needs to wait for it. A small file is closed at once: starting and ending a thread
// costs more than freeing its few blocks. The lock goes at once: a rollback may put this very
// file back and open it again.
void releaseReplaced(io::File& f, std::uint64_t size) {
  f.unlock();
  constexpr std::uint64_t kCloseAtOnce = 1 << 20;
  if (size < kCloseAtOnce) {
    f.close();
    return;
  }
  const std::intptr_t h = f.release();
  try {
    std::thread([h] { io::File::closeHandle(h); }).detach();
  } catch (...) {
    io::File::closeHandle(h);
  }
}

fs::path tempBeside(const fs::path& p) {
  return p.parent_path() / pathFromUtf8(utf8FromPath(p.filename()) + ".~" + io::uniqueSuffix());
}

}  // namespace

Table Table::create(const fs::path& file, const std::vector<Field>& fieldsIn, Flavor flavor) {
  auto fields = normalised(fieldsIn);
  validateLayout(fields, file);
  flavor = flavorFor(fields, flavor);
  if (io::exists(file)) throw StoreError("Таблица " + utf8FromPath(file) + " уже существует");
  std::size_t hl = 0, rl = 0;
  auto header = buildHeader(fields, flavor, 0, hl, rl);
  NewFile nf(tempBeside(file), header);
  io::File fd = nf.finish(0);
  // A new table inside an action is removed again when the action is undone: the journal
  // notes that there was none before the name appears.
  if (detail::Journal* j = detail::journalFor(file)) detail::beforeReplace(*j, file);
  // link() refuses to replace a file that appeared meanwhile, unlike rename().
  try {
    io::link(nf.path(), file);
  } catch (const io::IoError& e) {
    throw e.restated("Не удается создать таблицу");
  }
  nf.abandon();  // the side name; the table has its own now
  io::syncFolder(file.parent_path());
  auto im = std::make_unique<Impl>();
  im->path = file;
  im->name = asciiLower(utf8FromPath(file.stem()));
  im->file = std::move(fd);
  im->flavor = flavor;
  im->header = header;
  im->fields = fields;
  im->headerLen = hl;
  im->recordLen = rl;
  im->nrec = 0;
  im->dateStamped = true;
  layoutImpl(*im);
  return Table(std::move(im));
}

const fs::path& Table::path() const { return live()->path; }
const std::string& Table::name() const { return live()->name; }
Flavor Table::flavor() const { return live()->flavor; }
const std::vector<Field>& Table::fields() const { return live()->fields; }

int Table::fieldIndex(std::string_view nm) const {
  auto it = live()->index.find(asciiLower(nm));
  return it == live()->index.end() ? -1 : it->second;
}

const Field& Table::field(std::string_view nm) const {
  return live()->fields[static_cast<std::size_t>(live()->fieldIndexOrThrow(nm))];
}

std::size_t Table::size() const { return live()->nrec; }

bool Table::isDeleted(std::size_t rec) const { return live()->record(rec)[0] == '*'; }

std::size_t Table::count() const {
  const Impl& im = *live();
  im.learnAllMarks();
  return im.nrec - im.marked;
}

void Table::trustMarks(std::size_t marked, std::size_t firstMarked) {
  Impl& im = *live();
  if (im.marksKnown >= im.nrec || marked > im.nrec || (marked > 0 && firstMarked + marked > im.nrec)) return;
  im.marksKnown = im.nrec;
  im.marked = marked;
  im.firstMarked = firstMarked;
}

std::size_t Table::count(const Condition& cond) const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < live()->nrec; ++i)
    if (!isDeleted(i) && (!cond || cond(Row(*this, i)))) ++n;
  return n;
}

Value Table::value(std::size_t rec, int fi) const {
  live()->checkField(fi);
  return live()->decode(live()->record(rec), fi, rec);
}
Value Table::value(std::size_t rec, std::string_view f) const { return value(rec, live()->fieldIndexOrThrow(f)); }

// number(), text() and logical() read the record bytes straight, without a Value between, and
// answer as value() would followed by the conversion: a null reads as the empty value, a
// damaged number is refused even where the column is of the wrong kind.
double Table::number(std::size_t rec, int fi) const {
  const Impl& im = *live();
  im.checkField(fi);
  const char* r = im.record(rec);
  if (im.isNullAt(r, fi)) return 0.0;
  switch (im.fields[static_cast<std::size_t>(fi)].type) {
    case 'N': case 'F': return im.numberField(r, fi, rec).value_or(0.0);
    case 'I': return im.intField(r, fi);
    default: im.wrongKind(fi, "числовое");
  }
}
double Table::number(std::size_t rec, std::string_view f) const { return number(rec, live()->fieldIndexOrThrow(f)); }

std::string Table::text(std::size_t rec, int fi) const {
  const Impl& im = *live();
  im.checkField(fi);
  const char* r = im.record(rec);
  if (im.isNullAt(r, fi)) return {};
  const Field& f = im.fields[static_cast<std::size_t>(fi)];
  const std::string_view raw(r + im.offsets[static_cast<std::size_t>(fi)], static_cast<std::size_t>(f.width));
  switch (f.type) {
    case 'C': return cp1251ToUtf8(trimRight(raw));
    case 'D': return std::string(trim(raw));
    case 'N': case 'F':
      if (!im.numberField(r, fi, rec)) return {};
      break;
    default: break;
  }
  im.wrongKind(fi, "текстовое");
}
std::string Table::text(std::size_t rec, std::string_view f) const { return text(rec, live()->fieldIndexOrThrow(f)); }

bool Table::logical(std::size_t rec, int fi) const {
  const Impl& im = *live();
  im.checkField(fi);
  const char* r = im.record(rec);
  if (im.isNullAt(r, fi)) return false;
  switch (im.fields[static_cast<std::size_t>(fi)].type) {
    case 'L': {
      const char c = r[im.offsets[static_cast<std::size_t>(fi)]];
      return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    case 'N': case 'F':
      if (!im.numberField(r, fi, rec)) return false;
      break;
    default: break;
  }
  im.wrongKind(fi, "логическое");
}
bool Table::logical(std::size_t rec, std::string_view f) const { return logical(rec, live()->fieldIndexOrThrow(f)); }

bool Table::isNull(std::size_t rec, std::string_view f) const {
  int fi = live()->fieldIndexOrThrow(f);
  int bit = live()->nullBit[static_cast<std::size_t>(fi)];
  return bit >= 0 && live()->nullFlag(live()->record(rec), bit);
}

std::vector<std::size_t> Table::select(const Condition& cond) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < live()->nrec; ++i)
    if (!isDeleted(i) && (!cond || cond(Row(*this, i)))) out.push_back(i);
  return out;
}

void Table::scan(const std::function<void(const Row&)>& fn, const Condition& cond) const {
  for (std::size_t i = 0; i < live()->nrec; ++i)
    if (!isDeleted(i) && (!cond || cond(Row(*this, i)))) fn(Row(*this, i));
}

std::optional<std::size_t> Table::locate(const Condition& cond, std::size_t from) const {
  for (std::size_t i = from; i < live()->nrec; ++i)
    if (!isDeleted(i) && (!cond || cond(Row(*this, i)))) return i;
  return std::nullopt;
}

void Table::set(std::size_t rec, int fi, const Value& v) {
  auto& im = *live();
  if (fi < 0 || static_cast<std::size_t>(fi) >= im.fields.size())
    throw StoreError("Таблица " + im.name + ": нет поля с номером " + std::to_string(fi));
  std::vector<char>& r = im.scratch;
  r.assign(im.record(rec), im.record(rec) + im.recordLen);
  im.encode(r.data(), fi, v);
  // The whole record in one write: a value and its null mark change together.
  im.change([&] { im.write(r.data() + 1, im.recordLen - 1, im.headerLen + rec * im.recordLen + 1); });
  if (rec >= im.bufFirst && rec < im.bufFirst + im.bufCount)
    std::memcpy(im.buf.data() + (rec - im.bufFirst) * im.recordLen, r.data(), im.recordLen);
}
void Table::set(std::size_t rec, std::string_view f, const Value& v) { set(rec, live()->fieldIndexOrThrow(f), v); }

void Table::set(std::size_t rec, const std::vector<std::pair<int, Value>>& values) {
  auto& im = *live();
  std::vector<char> r(im.record(rec), im.record(rec) + im.recordLen);
  for (const auto& [fi, v] : values) {
    if (fi < 0 || static_cast<std::size_t>(fi) >= im.fields.size())
      throw StoreError("Таблица " + im.name + ": нет поля с номером " + std::to_string(fi));
    im.encode(r.data(), fi, v);
  }
  im.change([&] { im.write(r.data() + 1, im.recordLen - 1, im.headerLen + rec * im.recordLen + 1); });
  if (rec >= im.bufFirst && rec < im.bufFirst + im.bufCount)
    std::memcpy(im.buf.data() + (rec - im.bufFirst) * im.recordLen, r.data(), im.recordLen);
}

std::size_t Table::append(const std::vector<std::pair<int, Value>>& values) {
  auto& im = *live();
  if (im.blank.empty()) im.blank = im.blankRecord();
  std::vector<char> r = im.blank;
  for (const auto& [fi, v] : values) {
    if (fi < 0 || static_cast<std::size_t>(fi) >= im.fields.size())
      throw StoreError("Таблица " + im.name + ": нет поля с номером " + std::to_string(fi));
    im.encode(r.data(), fi, v);
  }
  im.appendRaw(r, 1);
  return im.nrec - 1;
}

std::size_t Table::appendBlank() {
  if (live()->blank.empty()) live()->blank = live()->blankRecord();
  live()->appendRaw(live()->blank, 1);
  return live()->nrec - 1;
}

std::size_t Table::appendCopy(std::size_t rec) {
  std::vector<char> r(live()->record(rec), live()->record(rec) + live()->recordLen);
  r[0] = ' ';
  live()->appendRaw(r, 1);
  return live()->nrec - 1;
}

void Table::markDeleted(std::size_t rec) {
  auto& im = *live();
  im.checkRec(rec);
  char mark = '*';
  // A record past what is known of the marks is learnt with its mark when it is read.
  const bool counted = rec < im.marksKnown && im.record(rec)[0] != '*';
  im.change([&] { im.write(&mark, 1, im.headerLen + rec * im.recordLen); });
  if (rec >= im.bufFirst && rec < im.bufFirst + im.bufCount) im.buf[(rec - im.bufFirst) * im.recordLen] = mark;
  if (counted) {
    im.firstMarked = im.marked == 0 ? rec : std::min(im.firstMarked, rec);
    ++im.marked;
  }
}

std::size_t Table::markDeleted(const Condition& cond) {
  auto recs = select(cond);
  if (recs.size() > 1 && !detail::journalFor(path())) {
    // Several records: all of them marked or none, like any other action.
    Transaction tx(path().parent_path().empty() ? fs::path(".") : path().parent_path(),
                   "удаление записей из таблицы " + name());
    for (auto r : recs) markDeleted(r);
    tx.commit();
    return recs.size();
  }
  for (auto r : recs) markDeleted(r);
  return recs.size();
}

namespace {

// Converts a value read from one column form into another; throws when it cannot be kept.
Value convertValue(const Value& v, const Field& from, const Field& to, const std::string& table) {
  auto fail = [&]() {
    return StoreError("Значение " + describe(v) + " поля " + from.name + " таблицы " + table +
                      " нельзя сохранить в виде " + formText(to));
  };
  if (std::holds_alternative<std::monostate>(v)) {
    if (to.nullable) return v;
    switch (to.type) {
      case 'C': case 'D': return std::string();
      case 'L': return false;
      case 'I': return 0.0;
      default: return v;
    }
  }
  bool toNum = to.type == 'N' || to.type == 'F' || to.type == 'I';
  bool toText = to.type == 'C';
  if (auto* d = std::get_if<double>(&v)) {
    if (toNum) return v;
    if (toText) {
      // The number's own digits ("110", not "110.0"), as a person would type them.
      std::string s = numberDigits(*d);
      if (static_cast<int>(s.size()) > to.width) throw fail();
      return s;
    }
    throw fail();
  }
  if (auto* s = std::get_if<std::string>(&v)) {
    if (toText || to.type == 'D') return v;
    if (toNum) {
      // The number the text begins with ("6-10" gives 6), as the conversion of the dBase
      // programs reads it; a blank text stays empty.
      std::string_view t = trim(*s);
      if (t.empty()) return to.type == 'I' ? Value{0.0} : Value{std::monostate{}};
      auto d = leadingNumber(t);
      if (!d) throw fail();
      return *d;
    }
    if (to.type == 'L') {
      std::string_view t = trim(*s);
      return !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y');
    }
    throw fail();
  }
  bool b = std::get<bool>(v);
  if (to.type == 'L') return v;
  if (toText) return std::string(b ? "T" : "F");
  if (toNum) return b ? 1.0 : 0.0;
  throw fail();
}

}  // namespace

// Rewrites the whole file with a new layout beside the old one, then renames it into place.
// `keep` decides which records survive; values move by column name and are converted.
enum class Keep { All, Undeleted, None };

static fs::path folderOf(const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); }

// The layout a rewrite gives the file: `next` is laid out for it and `header` holds its header
// (record count 0, today's date). Returns whether records of the old layout move byte for byte.
static bool planRewrite(const Impl& im, const std::vector<Field>& newFieldsIn, Flavor& flavor, Impl& next,
                        std::vector<unsigned char>& header) {
  auto newFields = normalised(newFieldsIn);
  validateLayout(newFields, im.path);
  flavor = flavorFor(newFields, flavor);
  next.path = im.path;
  next.name = im.name;
  next.fields = newFields;
  next.flavor = flavor;
  header = buildHeader(newFields, flavor, 0, next.headerLen, next.recordLen);
  layoutImpl(next);
  // Keep the code page mark of the old file (its text bytes are copied as they are); a
  // structural index would no longer match the rewritten records, so the new file claims none.
  header[29] = im.header.size() > 29 && im.header[29] != 0 ? im.header[29] : kLanguageCp1251;
  header[28] = 0;
  // The place of _NullFlags only counts where there is one: a file without it leaves the
  // offset unset, the layout puts it at the end.
  return newFields == im.fields && next.recordLen == im.recordLen && next.offsets == im.offsets &&
         next.nullFlagsWidth == im.nullFlagsWidth &&
         (next.nullFlagsWidth == 0 || next.nullFlagsOffset == im.nullFlagsOffset);
}

static void rewriteTable(Impl& im, const std::vector<Field>& newFieldsIn, Flavor flavor, Keep keep) {
  im.refuseIfReadOnly();
  // A rewrite is an action of its own when none is running: a failure after the rename (the
  // folder not flushed) then still puts the old file back.
  std::optional<Transaction> own;
  if (!detail::journalFor(im.path)) own.emplace(folderOf(im.path), "изменение таблицы " + im.name);
  Impl next;
  std::vector<unsigned char> header;
  // Records of the same layout move byte for byte.
  const bool sameLayout = planRewrite(im, newFieldsIn, flavor, next, header);
  const std::vector<Field>& newFields = next.fields;
  // Source column of each new column, or -1, and whether it keeps its form.
  std::vector<int> src;
  std::vector<char> unchanged;
  for (const auto& f : newFields) {
    auto it = im.index.find(f.name);
    src.push_back(it == im.index.end() ? -1 : it->second);
    unchanged.push_back(it != im.index.end() && im.fields[static_cast<std::size_t>(it->second)] == f);
  }
  std::vector<char> blank = next.blankRecord();
  NewFile nf(tempBeside(im.path), header);
  std::size_t kept = 0;
  std::vector<char> nr;
  if (sameLayout && keep != Keep::None) {
    // A block of records at a time as it is read, each run of kept records copied in one piece.
    for (std::size_t i = 0; i < im.nrec;) {
      const char* r = im.record(i);
      const std::size_t n = im.bufFirst + im.bufCount - i;
      const char* run = r;
      for (std::size_t k = 0; k < n; ++k, r += im.recordLen) {
        if (keep == Keep::Undeleted && *r == '*') {
          if (r > run) nf.add(run, static_cast<std::size_t>(r - run));
          run = r + im.recordLen;
        } else {
          ++kept;
        }
      }
      if (r > run) nf.add(run, static_cast<std::size_t>(r - run));
      i += n;
    }
  }
  for (std::size_t i = 0; !sameLayout && keep != Keep::None && i < im.nrec; ++i) {
    const char* r = im.record(i);
    if (keep == Keep::Undeleted && r[0] == '*') continue;
    nr = blank;
    nr[0] = r[0];
    for (std::size_t k = 0; k < newFields.size(); ++k) {
      if (src[k] < 0) continue;
      auto sk = static_cast<std::size_t>(src[k]);
      const Field& from = im.fields[sk];
      std::string_view raw(r + im.offsets[sk], static_cast<std::size_t>(from.width));
      bool isNull = im.nullBit[sk] >= 0 && im.nullFlag(r, im.nullBit[sk]);
      const bool same = unchanged[k];
      bool empty = !same && !isNull && from.type != 'I' && from.type != 'L' && trim(raw).empty();
      if (same || (empty && newFields[k].type != 'I' && newFields[k].type != 'L')) {
        // Unchanged columns, and empty values, move byte for byte: other programs tell a
        // blank number from a zero, and a rewrite must not turn one into the other.
        std::size_t w = static_cast<std::size_t>(newFields[k].width);
        std::memset(nr.data() + next.offsets[k], ' ', w);
        if (same) std::memcpy(nr.data() + next.offsets[k], raw.data(), w);
        if (next.nullBit[k] >= 0) next.markNull(nr.data(), static_cast<int>(k), isNull);
        continue;
      }
      Value v = im.decode(r, src[k], i);
      next.encode(nr.data(), static_cast<int>(k), convertValue(v, from, newFields[k], im.name));
    }
    nf.add(nr.data(), nr.size());
    ++kept;
  }
  io::File fd = nf.finish(kept);
  header = nf.header();
  replaceWith(nf, im.path, &im);
  releaseReplaced(im.file, std::uint64_t(im.headerLen) + std::uint64_t(im.nrec) * im.recordLen);
  im.file = std::move(fd);
  im.flavor = flavor;
  im.header = header;
  im.fields = std::move(next.fields);
  im.offsets = std::move(next.offsets);
  im.nullBit = std::move(next.nullBit);
  im.nullFlagsOffset = next.nullFlagsOffset;
  im.nullFlagsWidth = next.nullFlagsWidth;
  im.echoBit = std::move(next.echoBit);
  im.blank.clear();
  im.index = std::move(next.index);
  im.headerLen = next.headerLen;
  im.recordLen = next.recordLen;
  im.nrec = kept;
  im.dateStamped = true;
  im.endChecked = true;
  im.dropBuffer();
  if (keep != Keep::All) im.knowNoMarks();
  io::syncFolder(folderOf(im.path));
  if (own) own->commit();
}

// Packs the file where it lies: the records after the first marked one move down over the
// marked ones, the file is cut after the last, and the header is the one a rewrite would write,
// so the file ends byte for byte as the rewrite leaves it. Everything it overwrites or cuts is
// kept in the journal's page images before it is touched, so that a failure or a kill at any
// instant leaves the table as before the pack (or, inside an action, as before the action).
// Returns false, touching nothing, where a rewrite is to do it: the header would come out of
// another length, the records of another layout, or, for Packing::Cheapest, the records to
// move (the journal's copy of them and their move) would cost more than writing the kept ones
// into a new file.
static bool packInPlace(Impl& im, Table::Packing way) {
  im.refuseIfReadOnly();
  Flavor flavor = im.flavor;
  Impl next;
  std::vector<unsigned char> header;
  if (!planRewrite(im, im.fields, flavor, next, header) || next.headerLen != im.headerLen) return false;
  im.learnAllMarks();
  const std::size_t first = im.marked > 0 ? im.firstMarked : im.nrec;
  const std::size_t tail = im.nrec - first;
  if (way == Table::Packing::Cheapest && 2 * tail > im.nrec - im.marked) return false;
  std::optional<Transaction> own;
  if (!detail::journalFor(im.path)) own.emplace(folderOf(im.path), "изменение таблицы " + im.name);
  const std::size_t rl = im.recordLen;
  const std::uint64_t from = im.headerLen + std::uint64_t(first) * rl;
  std::size_t kept = first;
  try {
    const std::uint64_t size = im.file.size();
    im.guard(from, size - from);
    im.guard(0, im.headerLen);
    // Each block is read before anything is written over it: the records kept never move up.
    const std::size_t per = std::max<std::size_t>(1, kReadChunk / rl);
    std::vector<char> in, out;
    for (std::size_t src = first; src < im.nrec;) {
      const std::size_t n = std::min(per, im.nrec - src);
      in.resize(n * rl);
      readAll(im.file, in.data(), in.size(), im.headerLen + std::uint64_t(src) * rl);
      out.clear();
      for (std::size_t k = 0; k < n; ++k)
        if (in[k * rl] != '*') out.insert(out.end(), in.begin() + std::ptrdiff_t(k * rl), in.begin() + std::ptrdiff_t((k + 1) * rl));
      if (!out.empty()) im.file.writeAt(out.data(), out.size(), im.headerLen + std::uint64_t(kept) * rl);
      kept += out.size() / rl;
      src += n;
    }
    const std::uint64_t end = im.headerLen + std::uint64_t(kept) * rl;
    const unsigned char eof = kEof;
    im.file.writeAt(&eof, 1, end);
    if (size != end + 1) im.file.truncate(end + 1);
    putU32(&header[4], kept);
    im.file.writeAt(header.data(), header.size(), 0);
  } catch (...) {
    // The file is left to the rollback, which reads it again; until then nothing read of it
    // before may be trusted.
    im.dropBuffer();
    im.forgetMarks();
    im.endChecked = false;
    throw;
  }
  im.flavor = flavor;
  im.header = header;
  im.nrec = kept;
  im.dateStamped = true;
  im.endChecked = true;
  im.dropBuffer();
  im.knowNoMarks();
  if (own) own->commit();
  return true;
}

void Table::pack(Packing way) {
  auto& im = *live();
  if (way != Packing::Rewrite && packInPlace(im, way)) return;
  rewriteTable(im, im.fields, im.flavor, Keep::Undeleted);
}

void Table::zap() {
  auto& im = *live();
  rewriteTable(im, im.fields, im.flavor, Keep::None);
}

void Table::addColumn(const Field& f) {
  auto& im = *live();
  if (hasField(f.name)) throw StoreError("Поле " + asciiLower(f.name) + " уже есть в таблице " + im.name);
  auto nf = im.fields;
  nf.push_back(f);
  rewriteTable(im, nf, im.flavor, Keep::All);
}

bool Table::alterColumn(std::string_view nm, const Field& newFormIn) {
  auto& im = *live();
  int fi = im.fieldIndexOrThrow(nm);
  Field newForm = normalised({newFormIn}).front();
  newForm.name = im.fields[static_cast<std::size_t>(fi)].name;
  if (im.fields[static_cast<std::size_t>(fi)] == newForm) return false;
  auto nf = im.fields;
  nf[static_cast<std::size_t>(fi)] = newForm;
  rewriteTable(im, nf, im.flavor, Keep::All);
  return true;
}

std::size_t Table::appendFrom(const fs::path& other, const Condition& cond) {
  auto& im = *live();
  im.refuseIfReadOnly();
  Table src = Table::openReadOnly(other);
  std::vector<std::pair<int, int>> map;  // source column -> our column
  for (std::size_t k = 0; k < src.fields().size(); ++k) {
    int ours = fieldIndex(src.fields()[k].name);
    if (ours >= 0) map.emplace_back(static_cast<int>(k), ours);
  }
  std::vector<char> blank = im.blankRecord();
  std::vector<char> out;
  std::size_t n = 0;
  // Every record is converted before anything is written, so a value that does not fit
  // leaves the table as it was.
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src.isDeleted(i) || (cond && !cond(Row(src, i)))) continue;
    std::vector<char> r = blank;
    for (auto [s, d] : map) {
      Value v = src.value(i, s);
      r.data()[0] = ' ';
      im.encode(r.data(), d,
                convertValue(v, src.fields()[static_cast<std::size_t>(s)], im.fields[static_cast<std::size_t>(d)], im.name));
    }
    out.insert(out.end(), r.begin(), r.end());
    ++n;
  }
  im.appendRaw(out, n);
  return n;
}

void Table::selectDistinctInto(const fs::path& out, const std::vector<std::string>& columns, const Condition& cond,
                               const std::vector<std::size_t>* among) const {
  auto& im = *live();
  std::vector<int> cols;
  if (columns.empty()) {
    for (std::size_t i = 0; i < im.fields.size(); ++i) cols.push_back(static_cast<int>(i));
  } else {
    for (const auto& c : columns) cols.push_back(im.fieldIndexOrThrow(c));
  }
  std::vector<Field> fields;
  for (int c : cols) fields.push_back(im.fields[static_cast<std::size_t>(c)]);
  std::set<std::string> names;
  for (const auto& f : fields)
    if (!names.insert(f.name).second) throw StoreError("Поле " + f.name + " выбрано дважды из таблицы " + im.name);
  Flavor flavor = flavorFor(fields, Flavor::DBase3);
  Impl next;
  next.path = out;
  next.name = asciiLower(utf8FromPath(out.stem()));
  next.fields = fields;
  next.flavor = flavor;
  auto header = buildHeader(fields, flavor, 0, next.headerLen, next.recordLen);
  layoutImpl(next);
  std::set<std::string> seen;
  std::vector<char> bytes;
  std::size_t n = 0;
  const std::size_t looked = among ? among->size() : im.nrec;
  for (std::size_t j = 0; j < looked; ++j) {
    const std::size_t i = among ? (*among)[j] : j;
    if (isDeleted(i) || (cond && !cond(Row(*this, i)))) continue;
    const char* r = im.record(i);
    std::vector<char> nr(next.recordLen, ' ');
    if (next.nullFlagsWidth > 0) std::memset(nr.data() + next.nullFlagsOffset, 0, next.nullFlagsWidth);
    for (std::size_t k = 0; k < cols.size(); ++k) {
      auto c = static_cast<std::size_t>(cols[k]);
      std::memcpy(nr.data() + next.offsets[k], r + im.offsets[c], static_cast<std::size_t>(fields[k].width));
      if (next.nullBit[k] >= 0) next.markNull(nr.data(), static_cast<int>(k), im.nullFlag(r, im.nullBit[c]));
    }
    if (!seen.insert(std::string(nr.begin(), nr.end())).second) continue;
    bytes.insert(bytes.end(), nr.begin(), nr.end());
    ++n;
  }
  // An existing result may be held by someone: taking it first keeps the exclusive-use promise.
  std::optional<Table> old;
  if (io::exists(out)) old.emplace(Table::open(out));
  std::optional<Transaction> own;
  if (!detail::journalFor(out)) own.emplace(folderOf(out), "построение таблицы " + next.name);
  NewFile nf(tempBeside(out), header);
  if (!bytes.empty()) nf.add(bytes.data(), bytes.size());
  io::File fd = nf.finish(n);
  replaceWith(nf, out, nullptr);
  fd.close();
  io::syncFolder(folderOf(out));
  if (own) own->commit();
}

// ------------------------------------------------------------------------------------------

namespace detail {

void flushTable(Table::Impl& im) { im.file.sync(); }

void reloadTable(Table::Impl& im) {
  if (!im.file.isAt(im.path)) {
    // The file was put back from the copy the journal kept: hold that one now.
    im.file = openLocked(im.path);
  }
  std::unique_ptr<Impl> fresh = parse(im.path, im.file);
  im.flavor = fresh->flavor;
  im.header = std::move(fresh->header);
  im.fields = std::move(fresh->fields);
  im.offsets = std::move(fresh->offsets);
  im.nullBit = std::move(fresh->nullBit);
  im.echoBit = std::move(fresh->echoBit);
  im.nullFlagsOffset = fresh->nullFlagsOffset;
  im.nullFlagsWidth = fresh->nullFlagsWidth;
  im.index = std::move(fresh->index);
  im.headerLen = fresh->headerLen;
  im.recordLen = fresh->recordLen;
  im.nrec = fresh->nrec;
  im.blank.clear();
  im.dateStamped = false;
  im.endChecked = false;
  im.forgetMarks();
  im.dropBuffer();
}

void forgetJournal(Table::Impl& im) { im.journal = nullptr; }

io::File& tableFile(Table::Impl& im) { return im.file; }

}  // namespace detail

Value Row::value(std::string_view f) const { return table_->value(rec_, f); }
double Row::number(std::string_view f) const { return table_->number(rec_, f); }
std::string Row::text(std::string_view f) const { return table_->text(rec_, f); }
bool Row::logical(std::string_view f) const { return table_->logical(rec_, f); }
bool Row::isNull(std::string_view f) const { return table_->isNull(rec_, f); }

}  // namespace velt::store
