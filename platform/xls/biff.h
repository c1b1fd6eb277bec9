// Records of the BIFF streams inside .xls files: reading them with every length checked,
// writing them with CONTINUE records where they are too long, and the string forms they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velt::xls::detail {

// The stream does not hold what its records claim. The text says what, for the user; the
// caller adds the file name.
class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace op {
constexpr std::uint16_t kFormula = 0x0006, kEof = 0x000A, kContinue = 0x003C, kFilePass = 0x002F,
                        kCodePage = 0x0042, kWindow1 = 0x003D, kFont = 0x0031,
                        kDefColWidth = 0x0055, kBoundSheet = 0x0085, kColInfo = 0x007D,
                        kMulRk = 0x00BD, kMulBlank = 0x00BE, kRString = 0x00D6, kDbCell = 0x00D7,
                        kXf = 0x00E0, kMergedCells = 0x00E5, kLabelSst = 0x00FD, kSst = 0x00FC,
                        kExtSst = 0x00FF, kDimensions = 0x0200, kBlank = 0x0201,
                        kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205, kString = 0x0207,
                        kRow = 0x0208, kIndex = 0x020B, kArray = 0x0221, kTable = 0x0236,
                        kWindow2 = 0x023E, kRk = 0x027E, kStyle = 0x0293, kFormat = 0x041E,
                        kShrFmla = 0x04BC, kBof = 0x0809, kSelection = 0x001D, kPane = 0x0041,
                        kScl = 0x00A0;
// The sheet options and the page settings that stand after them, in the order of a sheet.
constexpr std::uint16_t kWsBool = 0x0081, kHPageBreaks = 0x001B, kVPageBreaks = 0x001A,
                        kHeader = 0x0014, kFooter = 0x0015, kHCenter = 0x0083, kVCenter = 0x0084,
                        kLeftMargin = 0x0026, kRightMargin = 0x0027, kTopMargin = 0x0028,
                        kBottomMargin = 0x0029, kPls = 0x004D, kSetup = 0x00A1, kBitmap = 0x00E9;
}

// The version word of a BOF record: Excel 5.0/95 and Excel 97-2003.
constexpr std::uint16_t kBiff5 = 0x0500, kBiff8 = 0x0600;

// Longest record data; longer contents go on in CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;

struct Record {
  std::uint16_t op = 0;
  std::string data;
};

// ---- little-endian fields, checked against the data they are read from
std::uint8_t get8(std::string_view s, std::size_t pos);
std::uint16_t get16(std::string_view s, std::size_t pos);
std::uint32_t get32(std::string_view s, std::size_t pos);
double getDouble(std::string_view s, std::size_t pos);
void put8(std::string& s, std::uint8_t v);
void put16(std::string& s, std::uint16_t v);
void put32(std::string& s, std::uint32_t v);
void putDouble(std::string& s, double v);
void set16(std::string& s, std::size_t pos, std::uint16_t v);
void set32(std::string& s, std::size_t pos, std::uint32_t v);
// The number an RK field holds: a 30-bit integer or the top of a double, hundredths when flagged.
double rkValue(std::uint32_t rk);

// The records of one substream, from the BOF at `pos` to its closing EOF (substreams nested
// in it, like embedded charts, included). `end` receives the position after the EOF.
std::vector<Record> readSubstream(std::string_view stream, std::size_t pos, std::size_t& end);

// A record whose data is these 16-bit fields.
Record recordOfWords(std::uint16_t op, std::initializer_list<std::uint16_t> words);

// Appends one record; data longer than kMaxRecordData is split into CONTINUE records.
void writeRecord(std::string& out, std::uint16_t op, std::string_view data);

// ---- text
std::u16string utf8ToUtf16(std::string_view utf8);  // invalid sequences become U+FFFD
std::string utf16ToUtf8(std::u16string_view text);
std::string latin1ToUtf8(std::string_view bytes);

// A record and the CONTINUE records after it read as one run of bytes. Characters of a
// Unicode string that go on in the next record start there with a fresh compression flag.
class ContinuedReader {
 public:
  explicit ContinuedReader(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  void skip(std::size_t n);
  std::string bytes(std::size_t n);
  std::u16string chars(std::size_t count, bool highByte);
  bool atEnd();

 private:
  void nextPartIfDone();
  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t pos_ = 0;
};

// A BIFF8 Unicode string with what may follow its characters: formatting runs and the
// phonetic block, both kept as raw bytes.
struct XlString {
  std::u16string text;
  std::string runs;     // 4 bytes a run
  std::string phonetic;
  bool operator==(const XlString&) const = default;
};

// Reads an XLUnicodeString (16-bit count when longCount, else 8-bit count).
XlString readXlString(ContinuedReader& in, bool longCount);
// Appends an XLUnicodeString without runs, stored compressed when every character fits a byte.
void putXlString(std::string& out, std::u16string_view text, bool longCount);

}  // namespace velt::xls::detail
