/*
 * Converts text between code page 1251 and UTF-8 through one array that gives the code point of
 * each byte from 0x80 up. Two lookup tables are derived from it on first use and only read
 * afterwards: code point to byte for encoding, and byte to ready-made UTF-8 for decoding. Bytes
 * below 0x80 are ASCII and pass both ways unchanged. Two small helpers fold Latin letters and
 * strip blanks.
 */
#include "store/codepage.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace velt::store {
namespace {

// Upper half of code page 1251. 0x98 has no character; it maps to U+0098 so that any byte
// survives a read and a write unchanged.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const std::unordered_map<char32_t, unsigned char>& reverseTable() {
  static const auto table = [] {
    std::unordered_map<char32_t, unsigned char> m;
    // The byte is the array index plus 0x80: U+0410 stands at index 64, so it encodes as 0xC0.
    for (unsigned i = 0; i < kHigh.size(); ++i) m.emplace(kHigh[i], static_cast<unsigned char>(0x80 + i));
    return m;
  }();
  return table;
}

// Handles code points up to U+FFFF only, which covers the array, whose largest entry is U+2122.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+0410 becomes 0xD0 0x90: the upper five bits, then the lower six.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The UTF-8 bytes of each byte of the upper half, made once, so that a conversion is a count of
// the output length and one copy into a string of that size.
struct HighUtf8 {
  std::array<std::array<char, 3>, 128> bytes{};
  // Two or three, since no entry of the array is below 0x80; a two-byte character leaves its third
  // byte zero.
  std::array<unsigned char, 128> len{};
};

const HighUtf8& highUtf8() {
  static const HighUtf8 table = [] {
    HighUtf8 t;
    for (unsigned i = 0; i < kHigh.size(); ++i) {
      std::string s;
      appendUtf8(s, kHigh[i]);
      t.len[i] = static_cast<unsigned char>(s.size());
      for (std::size_t k = 0; k < s.size(); ++k) t.bytes[i][k] = s[k];
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string cp1251ToUtf8(std::string_view bytes) {
  const HighUtf8& high = highUtf8();
  std::size_t n = 0;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    n += b < 0x80 ? 1 : high.len[b - 0x80];
  }
  // The size was counted from the same table that the copy below uses, so the write pointer
  // finishes exactly at the end of the string.
  std::string out(n, '\0');
  char* o = out.data();
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      *o++ = ch;
    } else {
      const auto& u = high.bytes[b - 0x80];
      const unsigned len = high.len[b - 0x80];
      o[0] = u[0];
      o[1] = u[1];
      if (len == 3) o[2] = u[2];
      o += len;
    }
  }
  return out;
}

std::optional<std::string> utf8ToCp1251(std::string_view text) {
  std::string out;
  // Each sequence of one to four bytes yields one output byte, so the input length is enough.
  out.reserve(text.size());
  const auto& rev = reverseTable();
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      // A continuation byte in lead position, or a byte from 0xF8 up, starts no sequence.
      return std::nullopt;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // fails here.
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (cb & 0x3F);
    }
    i += len;
    auto it = rev.find(c);
    // One character outside the code page fails the whole text; nothing is replaced or dropped.
    if (it == rev.end()) return std::nullopt;
    out.push_back(static_cast<char>(it->second));
  }
  return out;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view trimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace velt::store
