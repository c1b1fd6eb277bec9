/*
 * Reads and writes the little-endian fields, records and strings of an Excel BIFF stream. A
 * substream is cut into records first; fields are then read by offset, or through a reader that
 * treats a record and its continuations as one run of bytes. Writing goes the other way: fields
 * are appended to a string, which is then split into records of the allowed size. Broken record
 * structure is reported by throwing Malformed, while bad characters in text conversion become
 * U+FFFD and the conversion goes on.
 */
#include "platform/xls/biff.h"

#include <cstring>

namespace velt::xls::detail {

namespace {

[[noreturn]] void shortRecord() { throw Malformed("запись короче, чем требует ее содержание"); }

void need(std::string_view s, std::size_t pos, std::size_t n) {
  // Subtracts instead of adding pos and n, whose sum could wrap round for a huge offset and pass
  // the test.
  if (pos > s.size() || s.size() - pos < n) shortRecord();
}

}  // namespace

std::uint8_t get8(std::string_view s, std::size_t pos) {
  need(s, pos, 1);
  return static_cast<std::uint8_t>(s[pos]);
}

std::uint16_t get16(std::string_view s, std::size_t pos) {
  need(s, pos, 2);
  // Each byte goes through an unsigned type first: a plain char of 0x80 or more may be negative
  // and would fill the upper bits with ones. The bytes 34 12 give 0x1234.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[pos]) |
                                    (static_cast<std::uint8_t>(s[pos + 1]) << 8));
}

std::uint32_t get32(std::string_view s, std::size_t pos) {
  need(s, pos, 4);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[pos + static_cast<std::size_t>(i)]);
  return v;
}

double getDouble(std::string_view s, std::size_t pos) {
  need(s, pos, 8);
  std::uint64_t v = 0;
  // The number is put together from its highest byte down and then copied bit for bit, so the
  // result does not depend on the byte order of the machine.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[pos + static_cast<std::size_t>(i)]);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

void put8(std::string& s, std::uint8_t v) { s.push_back(static_cast<char>(v)); }

void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putDouble(std::string& s, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Overwrites bytes already written, for values known only later, and never lengthens the string.
void set16(std::string& s, std::size_t pos, std::uint16_t v) {
  need(s, pos, 2);
  s[pos] = static_cast<char>(v & 0xFF);
  s[pos + 1] = static_cast<char>(v >> 8);
}

void set32(std::string& s, std::size_t pos, std::uint32_t v) {
  need(s, pos, 4);
  for (std::size_t i = 0; i < 4; ++i) s[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Unpacks a number held in 32 bits. Bit 1 tells a 30-bit signed integer from the upper 30 bits of
// a double, and bit 0 asks for division by 100. So 49383, which is 12345 * 4 + 3, gives 123.45,
// and 0x3FF00000 gives 1.0.
double rkValue(std::uint32_t rk) {
  double v;
  if (rk & 2) {
    // Shifted as a signed number so that the sign survives: 0xFFFFFFFE gives -1.
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

Record recordOfWords(std::uint16_t op, std::initializer_list<std::uint16_t> words) {
  Record r{op, {}};
  for (std::uint16_t w : words) put16(r.data, w);
  return r;
}

// Starts at a BOF record and takes everything up to its matching EOF, both included. `end` is set
// just past that EOF, and only on success.
std::vector<Record> readSubstream(std::string_view stream, std::size_t pos, std::size_t& end) {
  std::vector<Record> out;
  int depth = 0;
  for (;;) {
    if (pos > stream.size() || stream.size() - pos < 4)
      throw Malformed("поток книги обрывается до конца листа");
    Record r;
    r.op = get16(stream, pos);
    const std::uint16_t len = get16(stream, pos + 2);
    // The check above left at least the four header bytes, so this subtraction cannot go below
    // zero.
    if (stream.size() - pos - 4 < len) throw Malformed("поток книги обрывается посреди записи");
    r.data.assign(stream.substr(pos + 4, len));
    pos += 4u + len;
    if (out.empty() && r.op != op::kBof) throw Malformed("лист не начинается записью BOF");
    // Substreams may nest: BOF, BOF, EOF, EOF runs the depth through 1, 2, 1, 0, and only the last
    // EOF ends the loop.
    if (r.op == op::kBof) ++depth;
    const bool closing = r.op == op::kEof;
    out.push_back(std::move(r));
    if (closing && --depth == 0) break;
  }
  end = pos;
  return out;
}

void writeRecord(std::string& out, std::uint16_t opcode, std::string_view data) {
  std::size_t done = 0;
  std::uint16_t current = opcode;
  // The body runs at least once, so a record without data still gets its header. Data one byte
  // over the limit goes out as a full record and a Continue record of one byte.
  do {
    const std::size_t n = std::min(kMaxRecordData, data.size() - done);
    put16(out, current);
    put16(out, static_cast<std::uint16_t>(n));
    out.append(data.substr(done, n));
    done += n;
    current = op::kContinue;
  } while (done < data.size());
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The default for a byte that starts no valid sequence: one replacement character and one byte
    // forward, so C3 28 becomes U+FFFD and "(".
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(1)) {
      cp = ((c & 0x1Fu) << 6) | bits(1);
      len = 2;
      // Overlong forms, surrogates and values past U+10FFFF are replaced too, but their whole
      // sequence is used up: C0 80 gives a single U+FFFD.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = ((c & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::uint32_t cp = t[i];
    // Only a high surrogate directly followed by a low one makes a pair; one standing alone
    // becomes U+FFFD below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(t[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::u16string t;
  t.reserve(bytes.size());
  // In Latin-1 the byte is the code point: E9 becomes U+00E9 and leaves as C3 A9.
  for (char c : bytes) t.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return utf16ToUtf8(t);
}

// ---- ContinuedReader

void ContinuedReader::nextPartIfDone() {
  // A loop, since a continuation may be empty. When it returns, there is a byte to read at pos_.
  while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
    ++part_;
    pos_ = 0;
  }
  if (part_ >= parts_.size()) throw Malformed("запись обрывается посреди строки или поля");
}

std::uint8_t ContinuedReader::u8() {
  nextPartIfDone();
  return static_cast<std::uint8_t>(parts_[part_][pos_++]);
}

std::uint16_t ContinuedReader::u16() {
  // Read in a statement of its own, because C++ does not fix which side of "|" runs first. The two
  // bytes may lie in different parts.
  const std::uint16_t lo = u8();
  return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::uint32_t ContinuedReader::u32() {
  const std::uint32_t lo = u16();
  return lo | (static_cast<std::uint32_t>(u16()) << 16);
}

void ContinuedReader::skip(std::size_t n) {
  while (n > 0) {
    nextPartIfDone();
    const std::size_t k = std::min(n, parts_[part_].size() - pos_);
    pos_ += k;
    n -= k;
  }
}

std::string ContinuedReader::bytes(std::size_t n) {
  // Checked before allocating: a damaged count must not ask for gigabytes.
  std::size_t left = 0;
  // What is left of the current part plus all of the later ones.
  for (std::size_t i = part_; i < parts_.size(); ++i) left += parts_[i].size() - (i == part_ ? pos_ : 0);
  if (n > left) throw Malformed("запись обрывается посреди строки или поля");
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    nextPartIfDone();
    const std::size_t k = std::min(n - out.size(), parts_[part_].size() - pos_);
    out.append(parts_[part_].substr(pos_, k));
    pos_ += k;
  }
  return out;
}

std::u16string ContinuedReader::chars(std::size_t count, bool highByte) {
  std::u16string out;
  out.reserve(std::min<std::size_t>(count, 65536));
  while (out.size() < count) {
    // Tested only while characters are still due, so a string that ends with its part does not use
    // up a byte of the next one. The width may change here: a string can begin with one byte a
    // character and go on with two.
    if (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
      // The characters go on in the next record, which starts with its own flag.
      ++part_;
      pos_ = 0;
      if (part_ >= parts_.size() || parts_[part_].empty())
        throw Malformed("запись обрывается посреди строки");
      highByte = (static_cast<std::uint8_t>(parts_[part_][pos_++]) & 1) != 0;
    }
    if (part_ >= parts_.size()) throw Malformed("запись обрывается посреди строки");
    const std::string_view p = parts_[part_];
    if (highByte) {
      if (p.size() - pos_ < 2) throw Malformed("запись обрывается посреди строки");
      out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(p[pos_]) |
                                          (static_cast<std::uint8_t>(p[pos_ + 1]) << 8)));
      pos_ += 2;
    } else {
      out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(p[pos_])));
      ++pos_;
    }
  }
  return out;
}

// Moves past used-up parts as it looks, like nextPartIfDone, but reports the end instead of
// throwing.
bool ContinuedReader::atEnd() {
  while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
    ++part_;
    pos_ = 0;
  }
  return part_ >= parts_.size();
}

XlString readXlString(ContinuedReader& in, bool longCount) {
  // The fields are read in stream order, with both optional sizes ahead of the characters and
  // their data after them. Flags of 0x09 mean two-byte characters and formatting runs; two runs
  // then take 8 bytes.
  const std::size_t count = longCount ? in.u16() : in.u8();
  const std::uint8_t flags = in.u8();
  const std::size_t runs = (flags & 0x08) ? in.u16() : 0;
  const std::size_t phonetic = (flags & 0x04) ? in.u32() : 0;
  XlString s;
  s.text = in.chars(count, (flags & 0x01) != 0);
  s.runs = in.bytes(runs * 4);
  s.phonetic = in.bytes(phonetic);
  return s;
}

// One character above 0xFF makes the whole string two bytes a character. The text must fit its
// count, 255 units for the short one and 65535 for the long one, as the size is cut to that width.
void putXlString(std::string& out, std::u16string_view text, bool longCount) {
  bool wide = false;
  for (char16_t c : text) wide = wide || c > 0xFF;
  if (longCount)
    put16(out, static_cast<std::uint16_t>(text.size()));
  else
    put8(out, static_cast<std::uint8_t>(text.size()));
  put8(out, wide ? 1 : 0);
  for (char16_t c : text) {
    if (wide)
      put16(out, c);
    else
      put8(out, static_cast<std::uint8_t>(c));
  }
}

}  // namespace velt::xls::detail
