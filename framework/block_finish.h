// What every block does after a calculation that computed every row: its report is shown and,
// when the check box was ticked, its sheet of the period workbook is written.
#pragma once

#include "platform/ui.h"
#include "framework/block.h"
#include "framework/block_actions.h"

namespace velt {

// The report of the calculation: the block's report definition over the enterprise's rows and
// the totals just computed. Throws report::ReportError when the definition is missing or broken.
ReportDocument calculationReport(BlockContext& ctx);

// The report, then the sheet. Each runs under the error handler on its own, so a failing report
// still lets the sheet be written and a failing workbook leaves the stored results and the
// report as they are.
CalculationFinish standardFinish();

}  // namespace velt
