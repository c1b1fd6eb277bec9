// A working folder after start-up for the tests that work on a session: period May 2015 and the
// scripted Ui's record of the start-up forgotten; helpers to type rows into a table, to read the
// stored results, to take a picture of a table and to read the rows of a rendered report.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "fake_ui.h"
#include "store/table.h"
#include "test_support.h"

namespace velt::test {

using Fields = std::vector<std::pair<std::string, store::Value>>;

// The notice of a row whose data a calculation cannot take, the row's position right-aligned.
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

// The text of each table row of a report's HTML, cells separated by '|', tags removed and
// blanks collapsed (the no-break space of digit groups stays).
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

class SessionFixture : public ::testing::Test {
 protected:
  // A fixture that needs something in the folder before the start-up (the organisation's
  // settings) puts it there and then calls this.
  void SetUp() override {
    ASSERT_EQ(s.startup(), StartResult::Ready);
    period(5, 2015);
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

  TempDir dir;
  FakeUi ui;
  Session s{dir.path(), ui};
};

}  // namespace velt::test
