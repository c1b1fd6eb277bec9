// dBase table files: the only code that knows the file format.
//
// A Table is one .dbf file held for exclusive use from open() until it is closed or destroyed.
// Reads go through a small buffer; every change is written to the file before the call returns
// (record bytes first, then the record count in the header), so a killed process loses nothing
// that a call reported as done. Operations that rewrite the whole file (zap, column changes, a
// pack with marked records early in the file) build a new file beside the old one and rename
// it into place; a pack whose marked records lie near the end moves the records after them in
// place, under the rollback journal.
//
// Text is code page 1251 on disk and UTF-8 in the program. Field names are matched without
// regard to letter case and reported in lower case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velt::store {

// Any failure of the table store: the message names the file (and the field and value where
// one is involved) and is meant to be shown to the user as it stands.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A second opener of a table that is already held, in this process or another.
class TableBusy : public StoreError {
 public:
  using StoreError::StoreError;
};

struct Field {
  std::string name;       // lower case, at most 10 characters
  char type = 'C';        // C text, N/F number, L logical, D date (YYYYMMDD), I 4-byte integer
  int width = 0;          // characters on disk (fixed for L 1, D 8, I 4)
  int decimals = 0;       // N and F only
  bool nullable = false;  // Visual FoxPro null-admitting column

  bool operator==(const Field&) const = default;
};

Field C(std::string name, int width);
Field N(std::string name, int width, int decimals = 0);
Field L(std::string name);
Field Nnull(std::string name, int width, int decimals = 0);  // N admitting the null value

// std::monostate is the null value of a null-admitting column.
using Value = std::variant<std::monostate, double, std::string, bool>;

std::string describe(const Value& v);  // for messages: the value as a person would type it

// A number as a person writes it: its value to 15 significant digits without trailing zeros
// ("110", "6.5", "-0.225"); one that would take more than kMaxShownDigits digits is given with a
// power of ten ("1e300"), so that no message is flooded with digits.
inline constexpr std::size_t kMaxShownDigits = 20;
std::string numberDigits(double x);
// A text for a message: at most maxChars characters, longer ones cut with "…".
std::string shownText(std::string_view s, std::size_t maxChars = 60);
std::string formText(const Field& f);  // for messages: "N 8.2", "C 15", "N 2 null"

enum class Flavor : std::uint8_t {
  DBase3,        // version byte 0x03
  VisualFoxPro,  // version byte 0x30, with the _NullFlags column when a column admits null
};

class Table;

// Read-only view of one record, handed to filters and conditions.
class Row {
 public:
  Row(const Table& t, std::size_t rec) : table_(&t), rec_(rec) {}
  std::size_t recno() const { return rec_; }
  const Table& table() const { return *table_; }
  Value value(std::string_view field) const;
  double number(std::string_view field) const;  // null or blank reads 0
  std::string text(std::string_view field) const;  // trailing blanks removed
  bool logical(std::string_view field) const;
  bool isNull(std::string_view field) const;

 private:
  const Table* table_;
  std::size_t rec_;
};

using Condition = std::function<bool(const Row&)>;

class Table {
 public:
  // Opens an existing file for exclusive use. Throws TableBusy when another holder has it,
  // StoreError when the file is missing, damaged or truncated (it is never rewritten then).
  static Table open(const std::filesystem::path& file);
  // Opens an existing file for reading only, without holding it: for a file the user chose to
  // read from (an import, the source of appendFrom), which may lie on a read-only medium or be
  // open in another program. Every change through it is refused with a StoreError.
  static Table openReadOnly(const std::filesystem::path& file);

  // Creates a new empty file (refusing to replace an existing one) and opens it.
  // Visual FoxPro is chosen automatically when a column admits null.
  static Table create(const std::filesystem::path& file, const std::vector<Field>& fields);
  static Table create(const std::filesystem::path& file, const std::vector<Field>& fields,
                      Flavor flavor);

  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;
  ~Table();
  void close();
  bool isOpen() const;
  bool readOnly() const;

  const std::filesystem::path& path() const;
  const std::string& name() const;  // file stem in lower case, for messages: "pbc"
  Flavor flavor() const;

  // ---- columns
  const std::vector<Field>& fields() const;
  int fieldIndex(std::string_view name) const;  // -1 when there is no such column
  bool hasField(std::string_view name) const { return fieldIndex(name) >= 0; }
  const Field& field(std::string_view name) const;  // throws StoreError when missing

  // ---- records; record numbers are 0-based positions in stored order
  std::size_t size() const;   // all records, those marked deleted included
  // Records not marked deleted. The marks are learnt from every walk through the table in
  // stored order and kept up as records are marked, appended and packed, so that after such a
  // walk (or the first call) it costs nothing, and count() != size() is a free test of whether
  // a pack has anything to remove.
  std::size_t count() const;
  std::size_t count(const Condition& cond) const;
  bool isDeleted(std::size_t rec) const;
  // Takes the word of a memory kept outside the table for its delete marks (`marked` records,
  // the first of them at `firstMarked`), so that count() and pack() need not read them; marks
  // made since are kept up as usual. Only for a memory that knows the file exactly as it is now.
  // Figures that cannot be (more marks than records) are ignored, as is the word when the marks
  // are known already.
  void trustMarks(std::size_t marked, std::size_t firstMarked);

  Value value(std::size_t rec, std::string_view field) const;
  Value value(std::size_t rec, int fieldIndex) const;
  double number(std::size_t rec, std::string_view field) const;
  double number(std::size_t rec, int fieldIndex) const;
  std::string text(std::size_t rec, std::string_view field) const;
  std::string text(std::size_t rec, int fieldIndex) const;
  bool logical(std::size_t rec, std::string_view field) const;
  bool logical(std::size_t rec, int fieldIndex) const;
  bool isNull(std::size_t rec, std::string_view field) const;
  Row row(std::size_t rec) const { return Row(*this, rec); }

  // Visible records (not marked deleted) meeting the condition, in stored order.
  std::vector<std::size_t> select(const Condition& cond = {}) const;
  // Calls fn for every visible record meeting the condition, in stored order. fn may change
  // fields of the record it is given; it must not append, delete or restructure.
  void scan(const std::function<void(const Row&)>& fn, const Condition& cond = {}) const;
  std::optional<std::size_t> locate(const Condition& cond, std::size_t from = 0) const;

  // ---- changes, each in the file when the call returns
  void set(std::size_t rec, std::string_view field, const Value& v);
  void set(std::size_t rec, int fieldIndex, const Value& v);
  // Several fields of one record in one write: all of them or, when one is refused, none.
  void set(std::size_t rec, const std::vector<std::pair<int, Value>>& values);
  std::size_t appendBlank();  // numbers 0, texts blank, logicals false, nullable columns null
  std::size_t appendCopy(std::size_t rec);  // a new record holding every field of rec
  // A new record with the given fields set (the others empty), written at once; a refused
  // value appends nothing.
  std::size_t append(const std::vector<std::pair<int, Value>>& values);
  void markDeleted(std::size_t rec);
  std::size_t markDeleted(const Condition& cond);  // returns how many were marked
  // How pack() goes about it. Every way leaves the same bytes; they differ in what they write.
  enum class Packing {
    Cheapest,  // in place when the records from the first marked one on are few, else a rewrite
    InPlace,   // the records after the first marked one moved down, where the layout allows
    Rewrite,   // a new file written beside the old one and renamed over it
  };
  // Removes the marked records for good; the order of the others is kept.
  void pack(Packing way = Packing::Cheapest);
  void zap();   // removes every record

  // ---- structure, each done by a rewrite beside the old file and an atomic rename
  void addColumn(const Field& f);  // existing records get the empty value
  // Gives a column a new type and width keeping its values; a value that cannot be kept
  // (a number too wide, a text not a number) fails the whole change and the file stays as it
  // was. Returns false without touching the file when the column already has that form.
  bool alterColumn(std::string_view name, const Field& newForm);

  // Appends the visible records of another table file that meet the condition, fields
  // matched by name (fields the other file lacks stay empty). Returns the number appended.
  // The other file is only read (openReadOnly).
  std::size_t appendFrom(const std::filesystem::path& other, const Condition& cond = {});

  // Builds a new table file from the visible records meeting the condition, with the given
  // columns (all when empty) in that order, duplicates removed; replaces `out` if it exists.
  // When `among` is given, only those records (in ascending order) are looked at: a caller that
  // knows where the records it wants lie spares the reading of the others.
  void selectDistinctInto(const std::filesystem::path& out, const std::vector<std::string>& columns,
                          const Condition& cond = {}, const std::vector<std::size_t>* among = nullptr) const;

  // Cuts bytes past the header's record count and puts the end mark back where it is missing
  // (what a cut append can leave). Returns whether the file changed.
  bool mendEnd();

  struct Impl;

 private:
  explicit Table(std::unique_ptr<Impl> impl);
  Impl* live() const;  // the open table; a closed one is an error, not a crash
  std::unique_ptr<Impl> impl_;
};

// ROUND(x, n): halves away from zero, on the decimal value a person reads, so that
// round(2.675, 2) = 2.68 and round(1.005, 2) = 1.01 although the binary doubles lie just below.
double round(double x, int decimals);

// The text a numeric column of that form holds for x (right-aligned, rounded as round());
// std::nullopt when it does not fit.
std::optional<std::string> formatNumber(double x, int width, int decimals);

}  // namespace velt::store
