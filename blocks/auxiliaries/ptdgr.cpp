/*
 * Turns each row into a loss with its bounds and tells the block framework how rows are edited,
 * archived and exported. calculate stores unom in the row and passes the loss to BlockCalculation;
 * sheet and archiveSums read the stored fields, so their results are those of the last
 * calculation. makeDefinition joins these functions in one BlockDefinition, which ptdgrBlock
 * builds once and shares.
 */
#include "blocks/auxiliaries/ptdgr.h"

#include <cstdio>
#include <utility>

#include "app/startup.h"
#include "blocks/auxiliaries/kat_tran.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "framework/bounds.h"
#include "framework/workbook_export.h"

namespace velt {

namespace {

// One less than the catalogue holds: rowType answers a 110 kV row with a message, and the priz
// list below offers the same four positions.
constexpr int kGroups = 4;  // 6, 10, 20 and 35 kV

// The first row that fails a check ends the run through stopCalculation, so calc.finish is reached
// only when every row has passed. The position in the messages counts from 1 in the order of
// ctx.rows and is not the row's npp.
CalcOutcome calculate(BlockContext& ctx) {
  BlockCalculation calc(ctx.session, *findBlockBoundsRule("ptdgr"));
  RunState& state = ctx.session.state();
  const double days = state.kol_day;
  // A reference into block_values, so each addition in the loop is published at once. Zeroing it
  // first keeps a second run from adding to the count of the one before.
  double& skk = state.block_values["skk"];
  skk = 0;
  const store::Table& kat = catalogueTable(ctx.session);

  store::Table& ptdgr = ctx.input;
  int position = 0;
  for (std::size_t rec : ctx.rows) {
    ++position;
    const RowType t = rowType(kat, position, ptdgr.number(rec, "priz"), ptdgr.text(rec, "tip"), kGroups);
    if (!t.type) return stopCalculation(ctx, t.message);
    const double k = ptdgr.number(rec, "k");
    const double otkl = ptdgr.number(rec, "otkl");
    if (k < 0 || otkl < 0) return stopCalculation(ctx, rowCheckMessage(position));

    // Days switched off beyond the period leave the group out of service the whole period:
    // the loss is never negative.
    double inService = days - otkl;
    // An outage equal to the period needs no warning, as the subtraction already gives zero. A
    // warned row still counts: its loss is zero and its k goes into skk.
    if (otkl > days) {
      ctx.session.ui().tell(outageBeyondPeriodMessage(position), kProgramTitle, Icon::Warning);
      inService = 0;
    }
    // px is in kW, and the division by 1000 gives thousands of kW·h: two transformers of 1.5 kW in
    // service for 30 days lose 1.5 * 2 * 24 * 30 / 1000 = 2.16.
    const double dw = t.type->px * k * 24 * inService / 1000;
    ptdgr.set(rec, "unom", t.type->u);
    calc.addRow(rec, dw, 1.5);
    skk += k;
  }
  calc.finish();
  return CalcOutcome::Done;
}

BlockSheet sheet(BlockContext& ctx) {
  const store::Table& ptdgr = ctx.input;
  BlockSheet s;
  s.sheet = ctx.def.sheet;
  s.columns = 10;
  for (std::size_t rec : ctx.rows)
    s.lines.push_back({{1, ptdgr.number(rec, "npp")},
                       {2, sheetName(ptdgr.text(rec, "name"))},
                       {3, trimmedText(ptdgr.text(rec, "tip"))},
                       {4, ptdgr.number(rec, "unom")},
                       {5, ptdgr.number(rec, "k")},
                       {6, ptdgr.number(rec, "otkl")},
                       {7, reportingVoltage(ptdgr.text(rec, "unom2"))},
                       {8, ptdgr.number(rec, "dwmn")},
                       {9, computedLoss(ctx.session.state(), ptdgr, rec)},
                       {10, ptdgr.number(rec, "dwmx")}});
  s.separatorsLeft = {2, 8};
  s.lossColumns = {8, 9, 10};
  s.levelLabelColumn = 6;
  setSheetTotals(s, ctx.session.state());
  return s;
}

ArchiveSums archiveSums(const store::Table& ptdgr, const std::vector<std::size_t>& rows) {
  ArchiveSums sums;
  double kol = 0;
  for (std::size_t rec : rows) {
    sums.sr += ptdgr.number(rec, "dw");
    kol += ptdgr.number(rec, "k");
  }
  sums.kol = kol;
  return sums;
}

void afterEdit(Session& session, store::Table& ptdgr, std::size_t rec, const std::string& field) {
  // A new group takes its types from its own list: the type of the old group goes.
  if (field == "priz") ptdgr.set(rec, "tip", std::string());
  // The entry stays as typed; calculate later takes the service time as zero. Here the message
  // names the row by its npp.
  if (field == "otkl" && ptdgr.number(rec, "otkl") > session.state().kol_day)
    session.ui().tell(outageBeyondPeriodMessage(static_cast<int>(ptdgr.number(rec, "npp"))),
                      kProgramTitle, Icon::Warning);
}

BlockDefinition makeDefinition() {
  BlockDefinition d;
  d.number = 12;
  d.name = "ptdgr";
  d.archiveTable = "arx_ptdgr";
  d.screen = "f_ptdgr";
  d.heading = "Потери электроэнергии в трансформаторах дугогасящих реакторов";
  GridColumn type{"Тип тр-ра", "tip", Control::List, {}, 20};
  // The lambda is only stored here. Calling ptdgrBlock while makeDefinition runs would re-enter
  // the initialisation of its static definition. rowItems must be set before d.columns copies
  // type.
  type.rowItems = [](Session& s, std::size_t rec) {
    return rowTypeNames(s, blockInput(s, ptdgrBlock()), rec);
  };
  d.columns = {
      {"№ п/п", "npp", Control::Text, {}, 0},
      {"Наименование", "name", Control::Text, {}, 0},
      {.header = " Uном", .field = "priz", .control = Control::List,
       .items = {"6 кВ", "10 кВ", "20 кВ", "35 кВ"}, .storesPosition = true},
      type,
      {"Число тр-ров", "k", Control::Text, {}, 0},
      {"Откл., дней", "otkl", Control::Text, {}, 0},
      {"U отчет", "unom2", Control::List, {"6-20", "35", "110", "220", "330", "500", "750"}, 0},
  };
  // What the calculation stops on is refused as it is typed.
  setEntryRules(d, {{"k", Entry::NotNegative}, {"otkl", Entry::NotNegative}});
  d.newRow = {{"unom2", store::Value{std::string("110")}}};
  d.toArchive = sameFields({"nom", "npp", "otkl", "k", "tip", "priz", "unom2", "unom", "dwmn", "dw", "dwmx"});
  d.toArchive.push_back({"name", "names", -1});
  d.archiveSums = archiveSums;
  d.fromArchive = sameFields({"nom", "npp", "otkl", "k", "tip", "priz", "unom2"});
  d.fromArchive.push_back({"names", "name", -1});
  d.copyButton = {"Копия", "Копировать запись", ""};
  d.archiveButton = "Запись в архив ";
  d.viewButton = "Просмотр архива";
  d.replaceButton = "Заменить? ";
  d.sheet = 6;
  d.workbookFlag = &RunState::chk10;
  d.sheetContent = sheet;
  d.report = "rep_ptdgr";
  d.reportDecimals = {{"k", 0}, {"otkl", 1}, {"skk", 0}};
  d.archiveReport = "rep1_ptdgr";
  d.sumReport = "reps_ptdgr";
  d.tmpExtras = {"kol"};
  d.listingFields = {"nom", "ngod", "nmec", "npp", "unom",  "tip",  "otkl",
                     "k",   "dwmn", "dw",   "dwmx", "names", "unom2"};
  d.calculate = calculate;
  d.afterEdit = afterEdit;
  return d;
}

}  // namespace

std::string outageBeyondPeriodMessage(int position) {
  // The padding also makes the gap after "в": position 3 gives nine blanks and the digit.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%10d", position);
  return std::string("Число дней отключения больше расчетного периода в") + buf +
         " строке.\n\rТрансформаторы считаются отключенными весь период.";
}

const BlockDefinition& ptdgrBlock() {
  static const BlockDefinition def = makeDefinition();
  return def;
}

}  // namespace velt
