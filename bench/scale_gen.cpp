// Makes a working folder of the largest installation with `years` years of archives, for
// bench/scale.py:
//
//   velt_bench_scale_gen DIR YEARS
//
// Every enterprise (1..3) gets 999 rows in every row block (sound rows that each block computes
// without a stop) and the corona shares of every month. Each block is then computed and archived
// for one period through the program's own actions, which gives real archive records and real
// arx_sum records; those records are copied, byte for byte but for their period fields, to every
// period of the years asked for, written straight into the files (a few seconds for 20 years, ~1
// GB). The years end with the current one, 2026: its periods 1..11 are archived, the period of
// rasper is left at 12/2026, which is not.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/period.h"
#include "app/startup.h"
#include "platform/ui.h"
#include "framework/block.h"
#include "framework/block_actions.h"
#include "store/database.h"
#include "store/table.h"

namespace fs = std::filesystem;
using namespace velt;

namespace {

// The years asked for are counted back from this one: 20 years run from 2007 to 2026.
constexpr int kCurrentYear = 2026;
constexpr int kRows = 999;

// Lets the blocks run unattended: a question is answered Ok whatever default it offers, and
// messages are dropped, so a failure shows only in the results that main() checks.
class QuietUi : public Ui {
 public:
  Answer ask(std::string_view, std::string_view, Buttons, Icon, Answer) override { return Answer::Ok; }
  void tell(std::string_view, std::string_view, Icon) override {}
  void notice(std::string_view, double) override {}
  void preview(const ReportDocument&) override {}
  bool showsReports() const override { return false; }
};

using Row = std::vector<std::pair<std::string, store::Value>>;

// The row patterns of one table. main() goes through them in turn until each enterprise has
// `count` rows, so one pattern gives equal rows and two alternate.
struct BlockRows {
  const char* table;
  std::vector<Row> rows;
  int count = kRows;  // fewer where 999 such rows would give totals wider than arx_sum's fields
};

// The fields left out here are nom and npp, which main() fills in itself. A field name the table
// does not have ends the run there. The two patterns of pit are shared out by row number: of 999
// rows the first gets 500 and the second 499.
std::vector<BlockRows> everyBlock() {
  const auto s = [](const char* text) { return store::Value(std::string(text)); };
  return {
      {"pbc", {{{"names", s("ПС Южная")}, {"tip", s("БСК")}, {"sn", 1.0}, {"t", 10.0}, {"unom2", s("110")}}}},
      {"pit",
       {{{"names", s("ПС Южная")}, {"tip", s("ТТ")}, {"k", 1.0}, {"unom", s("0.4")}, {"unom2", s("0.4")}},
        {{"names", s("ПС Южная")}, {"tip", s("ПС")}, {"k", 1.0}, {"unom", s("220")}, {"unom2", s("220")}}}},
      {"ptr",
       {{{"names", s("ПС Южная")}, {"tip", s("РБНГ")}, {"im", 10.0}, {"in", 600.0}, {"dp", 12.5}, {"x", 0.35},
         {"nf", 1.0}, {"kz", 0.85}, {"tgf", 0.4}, {"w", 3000.0}, {"unom2", s("110")}}}},
      {"pshr",
       {{{"names", s("ПС Озерная")}, {"unom", s("110")}, {"sn", 1.0}, {"nr", 2.0}, {"tr", 10.0},
         {"unom2", s("110")}}}},
      {"pirm",
       {{{"tx", s("ПС Лесная")}, {"tip", s("СК")}, {"sn", 20.0}, {"tr", 700.0}, {"wqg", 6000.0}, {"wqp", 1000.0},
         {"qm", 15.0}, {"unom2", s("110")}}},
       400},
      {"ptsne",
       {{{"name", s("ПС Лесная")}, {"priz", 2.0}, {"tip", s("ТМ-100/10")}, {"st", s("НН")}, {"tg", 0.5},
         {"kz", 0.6}, {"w", 20.0}, {"unom2", s("110")}, {"otkl", 0.0}}}},
      {"pk",
       {{{"name", s("ВЛ 220")}, {"unom", 220.0}, {"sf", 300.0}, {"l", 1.0}, {"nl", 1.0}, {"td", 20.0},
         {"ts", 10.0}, {"ti", 2.0}, {"otkl", 0.0}, {"konstr", 7.0}}}},
      {"ptuvl",
       {{{"names", s("ВЛ 10 кВ")}, {"unom", s("10")}, {"k", 1.0}, {"td", 0.0}, {"ts", 0.0}, {"otkl", 0.0}}}},
      {"ptukl",
       {{{"names", s("КЛ 10 кВ")}, {"unom", s("10")}, {"f", s("120")}, {"l", 1.0}, {"otkl", 0.0}, {"t", 5.98}}}},
      {"ptdgr",
       {{{"name", s("ПС Лесная")}, {"priz", 2.0}, {"tip", s("ТМ-100/10")}, {"k", 1.0}, {"otkl", 0.0},
         {"unom2", s("6-20")}}}},
      {"pg",
       {{{"names", s("ВЛ Горная")}, {"unom", s("4x600")}, {"k", 1.0}, {"tip", s("20")}, {"unom2", s("220")},
         {"w", 0.0}}}},
  };
}

// The order in which the blocks are computed for each enterprise. The same list later picks the
// archives to multiply and to count, so a block missing here is missing from all three steps.
constexpr int kBlockOrder[] = {2, 3, 5, 6, 7, 8, 10, 11, 12, 14, 9};

// The layout of a table file, read from its header.
struct Layout {
  std::size_t headerLen = 0, recordLen = 0, records = 0;
  struct Col {
    // The offset is counted from the start of the record, whose byte 0 is the deletion mark and no
    // part of a field.
    int offset, width, decimals;
  };
  std::map<std::string, Col> cols;
};

// Reads the dBASE header: the counts in bytes 4 to 11, low byte first, then one 32-byte
// description for each field. Field offsets are not read but summed from the widths, so the
// descriptions must be taken in file order.
Layout layoutOf(const std::string& header) {
  Layout l;
  // char may be signed; without the cast a byte above 127 would turn negative and spoil the sums
  // below.
  const auto u = [&](std::size_t at) { return static_cast<unsigned char>(header[at]); };
  // Bytes E7 03 00 00 give 231 + 3 * 256 = 999 records. The top byte is widened before its shift,
  // since 128 or more shifted by 24 does not fit a 32-bit int.
  l.records = u(4) | u(5) << 8 | u(6) << 16 | static_cast<std::size_t>(u(7)) << 24;
  l.headerLen = u(8) | u(9) << 8;
  l.recordLen = u(10) | u(11) << 8;
  // Starts past the deletion mark: a field of width 10 followed by one of width 3 gets offsets 1
  // and 11.
  int offset = 1;
  // The list of fields ends at a carriage return; the length check stops the loop if there is
  // none.
  for (std::size_t at = 32; at + 32 <= l.headerLen && header[at] != '\r'; at += 32) {
    // A name may fill all 11 bytes with no closing zero, hence the bounded length.
    std::string name(header.data() + at, strnlen(header.data() + at, 11));
    // Lower case, because putNumber and putText look the fields up by lower-case names.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int width = u(at + 16), decimals = u(at + 17);
    l.cols[name] = {offset, width, decimals};
    offset += width;
  }
  return l;
}

// Overwrites the field in place, so the record keeps its length. A field the table lacks is passed
// over; a number that does not fit its width stops the run.
void putNumber(std::string& rec, const Layout& l, const char* field, double v) {
  const auto it = l.cols.find(field);
  if (it == l.cols.end()) return;
  const auto text = store::formatNumber(v, it->second.width, it->second.decimals);
  if (!text) throw std::runtime_error(std::string("no room for ") + field);
  rec.replace(static_cast<std::size_t>(it->second.offset), text->size(), *text);
}

void putText(std::string& rec, const Layout& l, const char* field, const std::string& v) {
  const auto it = l.cols.find(field);
  if (it == l.cols.end()) return;
  std::string t = v;
  // Pads with spaces or cuts to exactly the field's width; another length would overwrite the next
  // field or leave old text behind.
  t.resize(static_cast<std::size_t>(it->second.width), ' ');
  rec.replace(static_cast<std::size_t>(it->second.offset), t.size(), t);
}

// Copies the records of the file (all of one period) to every other period of the list.
void replicate(const fs::path& file, const std::vector<std::pair<int, int>>& periods, bool isSum) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Layout l = layoutOf(bytes);
  const std::string header = bytes.substr(0, l.headerLen);
  // Cut by the header's record count, which leaves out the end-of-file byte after the last record;
  // main() closes its session before this is read.
  const std::string base = bytes.substr(l.headerLen, l.records * l.recordLen);
  std::string out;
  out.reserve(base.size() * periods.size());
  // The result replaces the whole file, so the list must also hold the period the records were
  // archived for, or that period would be lost.
  for (const auto& [tper, y] : periods) {
    for (std::size_t r = 0; r < l.records; ++r) {
      std::string rec = base.substr(r * l.recordLen, l.recordLen);
      // Deleted records are not carried over.
      if (rec[0] == '*') continue;
      if (isSum) {
        // arx_sum holds its period twice, as the text key mes_god and as nmes with ngod, and both
        // have to agree. The block archives name the period field nmec instead.
        putText(rec, l, "mes_god", periodKey(tper, y));
        putNumber(rec, l, "nmes", tper);
      } else {
        putNumber(rec, l, "nmec", tper);
      }
      putNumber(rec, l, "ngod", y);
      out += rec;
    }
  }
  std::string head = header;
  // Counted from what was written, not from the old header, as deleted records were dropped.
  const std::size_t n = out.size() / l.recordLen;
  // Low byte first, as layoutOf reads it: 773226 records become 6A CC 0B 00. The rest of the
  // header stays valid because the record layout is unchanged.
  for (int i = 0; i < 4; ++i) head[4 + static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  const fs::path tmp = file.string() + ".gen";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(head.data(), static_cast<std::streamsize>(head.size()));
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    // The end-of-file mark of a dBASE table.
    o.put('\x1A');
    if (!o) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velt_bench_scale_gen DIR YEARS\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const int years = std::stoi(argv[2]);
  // A folder that already has main.dbf is refused, so an existing installation is not filled with
  // generated rows.
  if (years < 1 || years > 60 || fs::exists(dir / "main.dbf")) {
    std::cerr << "velt_bench_scale_gen: YEARS 1..60 and a folder without tables\n";
    return 2;
  }
  fs::create_directories(dir);
  try {
    QuietUi ui;
    const int firstYear = kCurrentYear - years + 1;
    {
      // This session lives in its own block so that it is over before replicate() rewrites the
      // table files behind it.
      Session s(dir, ui);
      if (s.startup() != StartResult::Ready) throw std::runtime_error("start-up failed");
      for (const BlockRows& b : everyBlock()) {
        store::Table& t = s.db().table(b.table);
        for (int nom = 1; nom <= 3; ++nom)
          for (int i = 0; i < b.count; ++i) {
            std::vector<std::pair<int, store::Value>> values{{t.fieldIndex("nom"), double(nom)},
                                                            {t.fieldIndex("npp"), double(i + 1)}};
            // The patterns repeat by the remainder: with two of them, rows 0, 2, 4 take the first
            // and rows 1, 3, 5 the second.
            for (const auto& [f, v] : b.rows[static_cast<std::size_t>(i) % b.rows.size()]) {
              if (t.fieldIndex(f) < 0) throw std::runtime_error(std::string(b.table) + " has no " + f);
              values.emplace_back(t.fieldIndex(f), v);
            }
            t.append(values);
          }
      }
      for (const char* shares : {"popr", "popr1"}) {
        store::Table& t = s.db().table(shares);
        // Changes record 0 in place, so it relies on the start-up having left a first record in
        // both tables.
        for (int m = 1; m <= 12; ++m) t.set(0, "p" + std::to_string(m), 1.0);
      }
      // One period computed and archived by the program itself.
      setPeriod(s.db().table("rasper"), s.state(), 1, firstYear);
      for (int nom = 1; nom <= 3; ++nom) {
        // The enterprise and the block number go into the state before the block is activated,
        // computed and archived. The archive is written only after a calculation that ended as
        // Done.
        s.state().k_pes = nom;
        for (int n : kBlockOrder) {
          const BlockDefinition* def = findBlock(n);
          if (!def) continue;
          s.state().NOM_Z = n;
          activateBlock(s, *def);
          if (runCalculation(s, *def, false) != CalcOutcome::Done)
            throw std::runtime_error("block " + std::to_string(n) + " did not compute");
          if (writeArchive(s, *def) != ArchiveOutcome::Written)
            throw std::runtime_error("block " + std::to_string(n) + " not archived");
        }
      }
      setPeriod(s.db().table("rasper"), s.state(), 12, kCurrentYear);
      s.cleanup();
    }
    std::vector<std::pair<int, int>> periods;
    // Full years have periods 1 to 13 and the last one stops at 11, so 20 years make 19 * 13 + 11
    // = 258 periods. Period 1 of the first year, the one really computed, is among them.
    for (int y = firstYear; y <= kCurrentYear; ++y)
      for (int p = 1; p <= (y == kCurrentYear ? 11 : 13); ++p) periods.emplace_back(p, y);
    for (int n : kBlockOrder)
      if (const BlockDefinition* def = findBlock(n)) replicate(dir / (def->archiveTable + ".dbf"), periods, false);
    // Uses the same periods as the block archives, so that the sums and the records behind them
    // cover the same time.
    replicate(dir / "arx_sum.dbf", periods, true);
    // A start that sees the folder as it is now, as the day's first start would.
    Session s(dir, ui);
    if (s.startup() != StartResult::Ready) throw std::runtime_error("start-up failed");
    std::size_t records = 0;
    for (int n : kBlockOrder)
      if (const BlockDefinition* def = findBlock(n)) records += s.db().table(def->archiveTable).size();
    std::cout << dir.string() << ": " << years << " years, " << records << " archive records, arx_sum "
              << s.db().table("arx_sum").size() << '\n';
    s.cleanup();
  } catch (const std::exception& e) {
    // The folder is left as it stands; if it already holds main.dbf, another run needs a new or
    // emptied one.
    std::cerr << "velt_bench_scale_gen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
