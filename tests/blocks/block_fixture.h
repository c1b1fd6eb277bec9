// A working folder after start-up for the tests of the real blocks: period May 2015, enterprise
// 2 selected, an organisation name for the headings; helpers to type rows into a block's table,
// to take a picture of a table and to read rendered reports and written workbooks back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "framework/block_actions.h"
#include "test_support.h"

namespace velt::test {

using Fields = std::vector<std::pair<std::string, store::Value>>;

inline std::string rowCheckText(int position) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10d", position);
  return std::string("Проверьте исходные данные в ") + buf + " строке";
}

// Every record of a table with its deletion mark, to show that a step changed nothing.
using TableImage = std::vector<std::pair<bool, std::vector<store::Value>>>;
inline TableImage imageOf(const store::Table& t) {
  TableImage im;
  for (std::size_t rec = 0; rec < t.size(); ++rec) {
    std::vector<store::Value> v;
    for (std::size_t f = 0; f < t.fields().size(); ++f) v.push_back(t.value(rec, static_cast<int>(f)));
    im.emplace_back(t.isDeleted(rec), std::move(v));
  }
  return im;
}

class BlockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.startup(), StartResult::Ready);
    period(5, 2015);
    s.state().k_pes = 2;
    s.state().ao_energo = "АО \"Энерго-Юг\"";
    ui.calls.clear();
  }

  void period(int tper, int y) { setPeriod(s.db().table("rasper"), s.state(), tper, y); }

  store::Table& table(const std::string& name) { return s.db().table(name); }

  std::size_t append(const std::string& name, const Fields& fields) {
    store::Table& t = table(name);
    std::vector<std::pair<int, store::Value>> values;
    for (const auto& [f, v] : fields) {
      const int i = t.fieldIndex(f);
      EXPECT_GE(i, 0) << f;
      values.emplace_back(i, v);
    }
    return t.append(values);
  }

  std::vector<std::size_t> rowsOf(const std::string& name, int nom) {
    return table(name).select(enterpriseRows(nom));
  }

  double mainValue(int nom, const std::string& field) {
    store::Table& main = table("main");
    return main.number(*mainRecord(main, nom), field);
  }

  std::size_t dwuRecord(int nom) {
    const auto rec = table("dw_u").locate(enterpriseRows(nom));
    EXPECT_TRUE(rec.has_value()) << "no dw_u record of enterprise " << nom;
    return rec.value_or(0);
  }
  double dwu(int nom, const std::string& field) { return table("dw_u").number(dwuRecord(nom), field); }

  // A stored result the test can tell from anything a calculation writes.
  void presetResults(const std::string& block) {
    store::Table& main = table("main");
    main.set(*mainRecord(main, 2), block + "mn", 111.0);
    main.set(*mainRecord(main, 2), block + "mx", 222.0);
    store::Table& dw = table("dw_u");
    const std::size_t rec = dw.appendBlank();
    dw.set(rec, {{dw.fieldIndex("nom"), 2.0}, {dw.fieldIndex("nmes"), 4.0}, {dw.fieldIndex("ngod"), 2015.0},
                 {dw.fieldIndex(block + "110"), 333.0}});
  }

  TempDir dir;
  FakeUi ui;
  Session s{dir.path(), ui};
};

// The text of each table row of a report's HTML, cells separated by '|', tags removed and
// blanks collapsed.
inline std::vector<std::string> htmlTableRows(const std::string& html) {
  std::vector<std::string> rows;
  for (std::size_t at = html.find("<tr"); at != std::string::npos; at = html.find("<tr", at + 3)) {
    const std::size_t end = html.find("</tr>", at);
    const std::string tr = html.substr(at, end - at);
    std::string row;
    bool first = true;
    for (std::size_t c = tr.find("<t", 3); c != std::string::npos; c = tr.find("<t", c + 2)) {
      if (tr.compare(c, 3, "<td") != 0 && tr.compare(c, 3, "<th") != 0) continue;
      const std::size_t open = tr.find('>', c) + 1;
      const std::size_t close = tr.find("</t", open);
      std::string cell;
      bool inTag = false, blank = false;
      for (char ch : tr.substr(open, close - open)) {
        if (ch == '<') {
          inTag = true;
        } else if (ch == '>') {
          inTag = false;
        } else if (!inTag) {
          if (ch == ' ' || ch == '\n') {
            blank = !cell.empty();
          } else {
            if (blank) cell += ' ';
            blank = false;
            cell += ch;
          }
        }
      }
      if (!first) row += '|';
      row += cell;
      first = false;
    }
    rows.push_back(row);
  }
  return rows;
}

// The cells of a workbook as python3-xlrd reads them: (sheet, row, col) -> "kind value", and
// the format words "bold italic size left right top bottom h v wrap" beside them.
struct XlsCell {
  std::string value;
  std::vector<std::string> format;
};
using XlsCells = std::map<std::tuple<int, int, int>, XlsCell>;

inline XlsCells readWorkbook(const std::filesystem::path& file) {
  const auto dumped = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py dump " + quote(file));
  EXPECT_EQ(dumped.exitCode, 0) << dumped.out;
  XlsCells cells;
  std::istringstream in(dumped.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream l(line.substr(2));
    int sheet = 0, r = 0, c = 0;
    l >> sheet >> r >> c;
    std::string rest;
    std::getline(l, rest);
    rest = rest.substr(1);
    const std::size_t bar = rest.find(" | ");
    XlsCell cell;
    cell.value = rest.substr(0, bar);
    std::istringstream f(rest.substr(bar + 3));
    for (std::string w; f >> w;) cell.format.push_back(w);
    cells[{sheet, r, c}] = cell;
  }
  return cells;
}

inline std::string xlsValue(const XlsCells& cells, int sheet, int row, int col) {
  const auto it = cells.find({sheet, row, col});
  return it == cells.end() ? "" : it->second.value;
}

// Line style of one edge of a cell: 0 none, 1 thin, 2 medium. `edge` 3 left, 4 right, 5 top, 6 bottom.
inline std::string xlsEdge(const XlsCells& cells, int sheet, int row, int col, int edge) {
  const auto it = cells.find({sheet, row, col});
  if (it == cells.end() || it->second.format.size() <= static_cast<std::size_t>(edge)) return "?";
  return it->second.format[static_cast<std::size_t>(edge)];
}
inline std::string xlsBold(const XlsCells& cells, int sheet, int row, int col) {
  const auto it = cells.find({sheet, row, col});
  return it == cells.end() || it->second.format.empty() ? "?" : it->second.format[0];
}

}  // namespace velt::test
