// Helpers of the workbook tests: the dump of a workbook as python3-xlrd sees it, and its cells.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace velt::test {

// The lines that a command of tests/tools/xls_interop.py prints about a file.
inline std::vector<std::string> xlsInterop(const std::string& command, const std::filesystem::path& file) {
  RunResult r = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py " + command + " " + quote(file));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Lines of xls_interop.py dump: "S n name", "C n row col kind value | format", "M ...",
// "W ...", "H ...".
inline std::vector<std::string> xlrdDump(const std::filesystem::path& file) { return xlsInterop("dump", file); }

// How every worksheet prints, one "P n paper=... orientation=... fit=... pages=WxH scale=...
// margins=L,R,T,B records=SETUPs,WSBOOLs order=ok" line a sheet.
inline std::vector<std::string> xlsPageSetup(const std::filesystem::path& file) { return xlsInterop("page-setup", file); }

// The dump line of one cell without its "C n row col " prefix; empty when xlrd saw no cell.
inline std::string xlrdCell(const std::vector<std::string>& dump, int sheet, int row, int col) {
  const std::string prefix = "C " + std::to_string(sheet) + " " + std::to_string(row) + " " + std::to_string(col) + " ";
  for (const std::string& l : dump)
    if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
  return {};
}

// The cells of a workbook as python3-xlrd reads them: (sheet, row, col) -> "kind value", and
// the format words "bold italic size left right top bottom h v wrap" beside them.
struct XlsCell {
  std::string value;
  std::vector<std::string> format;
};
using XlsCells = std::map<std::tuple<int, int, int>, XlsCell>;

inline XlsCells readWorkbook(const std::filesystem::path& file) {
  XlsCells cells;
  for (const std::string& line : xlrdDump(file)) {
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

// Rows of a sheet from `firstRow` on, each given from column 1.
inline void expectSheetRows(const XlsCells& cells, int sheet, int firstRow,
                            const std::vector<std::vector<std::string>>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = firstRow + static_cast<int>(i);
    for (std::size_t c = 0; c < rows[i].size(); ++c) {
      const int col = static_cast<int>(c) + 1;
      EXPECT_EQ(xlsValue(cells, sheet, row, col), rows[i][c]) << "row " << row << " col " << col;
    }
  }
}

inline void makeWithXlwt(const std::string& what, const std::filesystem::path& file) {
  RunResult r = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py " + what + " " + quote(file));
  ASSERT_EQ(r.exitCode, 0) << r.out;
}

inline std::filesystem::path xlsTestData(const std::string& name) {
  return std::filesystem::path(VELT_TEST_TOOLS).parent_path() / "xls" / "data" / pathFromUtf8(name);
}

}  // namespace velt::test
