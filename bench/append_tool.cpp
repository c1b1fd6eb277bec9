// The yardstick of the console benchmark: a process that creates a table with block 2's row
// layout and appends N records to it through the store, one Table::append a record, every
// field of the row given. It pays the same process start as velt-cli does, so the ratio of the
// two says what a calculation costs beyond starting a program and writing rows.
//
//   velt_bench_append FILE N      (FILE must not exist; exit 0 when all N were appended)

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "store/catalogue.h"
#include "store/table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velt_bench_append FILE N\n");
    return 2;
  }
  int n = 0;
  const std::string_view count(argv[2]);
  if (std::from_chars(count.data(), count.data() + count.size(), n).ec != std::errc() || n < 0) {
    std::fprintf(stderr, "velt_bench_append: N must be a whole number, not '%s'\n", argv[2]);
    return 2;
  }
  try {
    using velt::store::Table;
    const velt::store::TableLayout* layout = velt::store::findLayout("pbc");
    if (!layout) throw std::runtime_error("no layout of pbc in the catalogue");
    Table t = Table::create(argv[1], layout->fields);
    const auto at = [&](const char* field) {
      const int fi = t.fieldIndex(field);
      if (fi < 0) throw std::runtime_error(std::string("pbc has no field ") + field);
      return fi;
    };
    const int nom = at("nom"), npp = at("npp"), names = at("names"), tip = at("tip"), sn = at("sn"),
              hours = at("t"), unom2 = at("unom2"), dwmn = at("dwmn"), dw = at("dw"), dwmx = at("dwmx"),
              nmec = at("nmec"), ngod = at("ngod");
    static const char* const levels[] = {"6-20", "35", "110", "220", "500"};
    for (int i = 0; i < n; ++i) {
      const double loss = 0.003 * (1.0 + i % 50) * (100.0 + i % 600);
      t.append({{nom, 2.0}, {npp, double(i % 999 + 1)}, {names, "ПС №" + std::to_string(i + 1)},
                {tip, std::string(i % 3 ? "БСК" : "СТК")}, {sn, 1.0 + i % 50}, {hours, 100.0 + i % 600},
                {unom2, std::string(levels[i % 5])}, {dwmn, velt::store::round(loss * 0.88, 2)},
                {dw, loss}, {dwmx, velt::store::round(loss * 1.12, 2)}, {nmec, 5.0}, {ngod, 2015.0}});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velt_bench_append: %s\n", e.what());
    return 3;
  }
  return 0;
}
