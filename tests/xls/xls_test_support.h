// Helpers of the workbook tests: the dump of a workbook as python3-xlrd sees it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace velt::test {

// Lines of tests/tools/xls_interop.py: "S n name", "C n row col kind value | format", "M ...",
// "W ...", "H ...".
inline std::vector<std::string> xlrdDump(const std::filesystem::path& file) {
  RunResult r = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py dump " + quote(file));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The dump line of one cell without its "C n row col " prefix; empty when xlrd saw no cell.
inline std::string xlrdCell(const std::vector<std::string>& dump, int sheet, int row, int col) {
  const std::string prefix = "C " + std::to_string(sheet) + " " + std::to_string(row) + " " + std::to_string(col) + " ";
  for (const std::string& l : dump)
    if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
  return {};
}

inline void makeWithXlwt(const std::string& what, const std::filesystem::path& file) {
  RunResult r = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/xls_interop.py " + what + " " + quote(file));
  ASSERT_EQ(r.exitCode, 0) << r.out;
}

inline std::filesystem::path xlsTestData(const std::string& name) {
  return std::filesystem::path(VELT_TEST_TOOLS).parent_path() / "xls" / "data" / name;
}

}  // namespace velt::test
