// The month-end run of the core: a block stopped at a row is an outcome of the run, which takes
// effect; a run cancelled between steps, or one whose step fails, is undone whole and tells no
// result.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/block_actions.h"
#include "session_fixture.h"
#include "store/journal.h"
#include "totals/month_end.h"

namespace velt {
namespace {

class MonthEndTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    test::SessionFixture::SetUp();
    // Enterprise 1: sound rows; enterprise 2: its second bank works longer than May has hours.
    append("pbc", {{"nom", 1.0}, {"names", std::string("ПС Южная")}, {"tip", std::string("БСК")}, {"sn", 5.0},
                   {"t", 500.0}, {"unom2", std::string("110")}});
    append("pbc", {{"nom", 2.0}, {"names", std::string("ПС Северная")}, {"tip", std::string("БСК")}, {"sn", 10.0},
                   {"t", 744.0}, {"unom2", std::string("110")}});
    append("pbc", {{"nom", 2.0}, {"names", std::string("ПС Западная")}, {"tip", std::string("БСК")}, {"sn", 2.0},
                   {"t", 800.0}, {"unom2", std::string("35")}});
    for (int nom : {1, 2})
      append("pshr", {{"nom", double(nom)}, {"names", std::string("ПС Озерная")}, {"unom", std::string("110")},
                      {"sn", 50.0}, {"nr", 2.0}, {"tr", 744.0}, {"unom2", std::string("110")}});
    options.enterprises = {1, 2};
    options.archive = true;
    hooks.progress = [&](const MonthEndStep& st) { steps.push_back(st); };
  }

  // Every table the run writes, record by record.
  std::map<std::string, test::TableImage> tables() {
    std::map<std::string, test::TableImage> out;
    for (const char* name : {"pbc", "pshr", "main", "dw_u", "arx_sum", "arx_pbc", "arx_pshr", "sne"})
      out[name] = test::imageOf(table(name));
    return out;
  }

  MonthEndOptions options;
  MonthEndHooks hooks;
  std::vector<MonthEndStep> steps;
};

TEST_F(MonthEndTest, AStoppedBlockIsAnOutcomeOfTheRunWhichTakesEffect) {
  const MonthEndOutcome r = runMonthEnd(s, options, hooks);
  ASSERT_EQ(r.status, MonthEndStatus::Stopped);
  ASSERT_EQ(r.enterprises.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / std::string(store::kJournalFile)));

  const MonthEndResult& first = r.enterprises[0];
  EXPECT_TRUE(first.stops.empty());
  ASSERT_EQ(first.blocks.size(), 2u);
  EXPECT_EQ(first.blocks[0].table, "pbc");
  EXPECT_GT(first.blocks[0].total.sr, 0);
  EXPECT_TRUE(first.summed);

  // Enterprise 2: block 2 stopped at its second row; the rows before it and block 6 are done.
  const MonthEndResult& second = r.enterprises[1];
  ASSERT_EQ(second.stops.size(), 1u);
  EXPECT_EQ(second.stops[0].block, 2);
  EXPECT_EQ(second.stops[0].row, 2);
  EXPECT_FALSE(second.stops[0].message.empty());
  ASSERT_EQ(second.blocks.size(), 1u);
  EXPECT_EQ(second.blocks[0].table, "pshr");
  const auto rows = rowsOf("pbc", 2);
  EXPECT_GT(table("pbc").number(rows[0], "dw"), 0) << "the row before the stop keeps its result";
  EXPECT_EQ(table("arx_pshr").count(), 2u);

  int stopped = 0, archived = 0;
  for (const MonthEndStep& st : steps) {
    stopped += st.outcome == StepOutcome::Stopped;
    archived += st.outcome == StepOutcome::Archived;
    EXPECT_NE(st.outcome, StepOutcome::Failed);
  }
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(archived, 3);  // pbc and pshr of enterprise 1, pshr of enterprise 2
}

// A run stopped by the user between steps, or by a step that fails (here the front end's own
// work for a step: a report file it cannot write), leaves every table as it was and no result.
TEST_F(MonthEndTest, ACancelledOrFailedRunIsUndoneWhole) {
  const auto before = tables();
  int asked = 0;
  hooks.cancelled = [&] { return ++asked == 4; };
  MonthEndOutcome r = runMonthEnd(s, options, hooks);
  EXPECT_EQ(r.status, MonthEndStatus::Cancelled);
  EXPECT_TRUE(r.enterprises.empty());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().outcome, StepOutcome::Cancelled);
  EXPECT_TRUE(tables() == before);
  EXPECT_FALSE(std::filesystem::exists(dir / std::string(store::kJournalFile)));

  steps.clear();
  hooks.cancelled = {};
  hooks.progress = [&](const MonthEndStep& st) {
    steps.push_back(st);
    if (st.outcome == StepOutcome::Archived && st.enterprise == 2)
      throw std::runtime_error("Отчет не записан в файл x.pdf: No space left on device");
  };
  ui.calls.clear();
  r = runMonthEnd(s, options, hooks);
  EXPECT_EQ(r.status, MonthEndStatus::Failed);
  EXPECT_TRUE(r.enterprises.empty());
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->enterprise, 2);
  EXPECT_EQ(r.failure->block, 6);
  EXPECT_EQ(r.failure->message, "Отчет не записан в файл x.pdf: No space left on device");
  EXPECT_EQ(steps.back().outcome, StepOutcome::Failed);
  EXPECT_TRUE(tables() == before) << "the enterprise run before the failure is undone as well";
  bool asksToEnd = false;
  for (const auto& c : ui.calls) asksToEnd = asksToEnd || c.text == "Закончить работу программы?";
  EXPECT_TRUE(asksToEnd) << "the failure goes to the error handler like any other";

  // The start-up names a run cut short by a kill by its period.
  EXPECT_EQ(monthEndActionName(5, 2015), "закрытие месяца, май 2015");
}

}  // namespace
}  // namespace velt
