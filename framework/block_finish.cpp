/*
 * Packs the report preview and the workbook sheet into two closures that the screen hands to
 * runCalculation and that later receive the block's context. calculationReport settles the
 * decimals and collects the data for the first; the second writes what the block's sheetContent
 * returns.
 */
#include "framework/block_finish.h"

#include "app/startup.h"
#include "framework/bounds.h"
#include "framework/report_data.h"
#include "framework/workbook_export.h"
#include "platform/report/report.h"

namespace velt {

ReportDocument calculationReport(BlockContext& ctx) {
  // A block without a bounds rule gets 2 decimals; reportDecimals names the fields that have their
  // own.
  const BlockBoundsRule* rule = findBlockBoundsRule(ctx.def.name);
  const int decimals = rule ? rule->decimals : 2;
  ColumnForms forms;
  for (const auto& [field, d] : ctx.def.reportDecimals) forms[field] = ColumnForm{d, {}};
  // The same names serve the columns and the block's own values (counts print without decimals).
  const report::ReportData data = blockReportData(ctx.session, ctx.input, ctx.rows, decimals,
                                                  std::move(forms), ctx.def.reportDecimals);
  return report::render(ctx.def.report, data);
}

CalculationFinish standardFinish() {
  CalculationFinish f;
  f.report = [](BlockContext& ctx) {
    if (ctx.def.report.empty() || !ctx.session.ui().showsReports()) return;
    ctx.session.errors().guard("REPORT FORM " + ctx.def.report + " PREVIEW", [&] {
      const ReportDocument doc = calculationReport(ctx);
      ctx.session.ui().preview(doc);
    });
  };
  f.sheet = [](BlockContext& ctx) {
    // The report comes first, and its failure may have led the user to end the program: no sheet
    // is begun then.
    if (!ctx.def.sheetContent || ctx.session.errors().endRequested()) return;
    ctx.session.errors().guard(
        "Velt-sostav: лист " + std::to_string(ctx.def.sheet),
        [&] { writeBlockSheet(ctx.session, ctx.def.sheetContent(ctx)); });
  };
  return f;
}

}  // namespace velt
