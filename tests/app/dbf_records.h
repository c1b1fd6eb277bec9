// The visible records of a table as python3-dbfread reads them, for the console tests that
// check what velt-cli wrote with a reader nobody here wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace velt::test {

using Record = std::map<std::string, std::string>;

inline std::vector<Record> readRecords(const std::filesystem::path& file) {
  std::vector<Record> out;
  const auto dumped = run(std::string(VELT_PYTHON) + " " + VELT_TEST_TOOLS + "/dbf_interop.py dump-dbfread " +
                          quote(file) + " 2>&1");
  EXPECT_EQ(dumped.exitCode, 0) << dumped.out;
  std::istringstream in(dumped.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("R ", 0) != 0) continue;
    Record r;
    std::istringstream fields(line.substr(2));
    for (std::string kv; std::getline(fields, kv, '|');) {
      const auto eq = kv.find('=');
      r[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    out.push_back(r);
  }
  return out;
}

inline std::vector<Record> ofEnterprise(const std::vector<Record>& all, int nom) {
  std::vector<Record> out;
  for (const auto& r : all)
    if (std::stod(r.at("nom")) == nom) out.push_back(r);
  return out;
}

inline double num(const Record& r, const std::string& field) { return std::stod(r.at(field)); }

}  // namespace velt::test
