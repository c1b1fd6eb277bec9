// The tests of the real blocks: the working folder of SessionFixture with enterprise 2 selected
// and an organisation name for the headings, one block's calculation and the message it stops
// with; the workbook readers come along for the tests of the blocks' sheets.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "framework/block.h"
#include "framework/block_actions.h"
#include "framework/block_finish.h"
#include "session_fixture.h"
#include "xls/xls_test_support.h"

namespace velt::test {

class BlockFixture : public SessionFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
    s.state().k_pes = 2;
    s.state().ao_energo = "АО \"Энерго-Юг\"";
  }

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

  // main and dw_u together, to show that a step left the stored results alone.
  std::pair<TableImage, TableImage> storedResults() { return {imageOf(table("main")), imageOf(table("dw_u"))}; }

  // The one thing the Ui was given: the program's message box with this text.
  void expectOnlyTheMessage(const std::string& text) {
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Tell);
    EXPECT_EQ(ui.calls[0].text, text);
    EXPECT_EQ(ui.calls[0].title, "ВЕЛТ-ст");
  }
};

// The tests of one block over the rows of enterprise 2 in its table.
class SingleBlockFixture : public BlockFixture {
 protected:
  explicit SingleBlockFixture(const BlockDefinition& block) : def(block) {}

  store::Table& input() { return table(def.name); }
  void clearRows() {
    for (std::size_t rec : rowsOf(def.name, 2)) input().markDeleted(rec);
  }
  CalcOutcome compute(bool ticked = false, const CalculationFinish& finish = {}) {
    return runCalculation(s, def, ticked, finish);
  }

  // A full calculation (report and workbook of May 2015 asked for) that stops: its message is
  // all the user gets, no report and no workbook.
  void expectTheFullCalculationToStopWith(const std::string& message) {
    ui.calls.clear();
    EXPECT_EQ(compute(true, standardFinish()), CalcOutcome::Stopped);
    ASSERT_NO_FATAL_FAILURE(expectOnlyTheMessage(message));
    EXPECT_TRUE(ui.reports.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "Velt-sostav_5.2015.xls"));
  }

  const BlockDefinition& def;
};

}  // namespace velt::test
