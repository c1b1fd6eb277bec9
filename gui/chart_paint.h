// Drawing the bar charts of platform/report/chart.h with QPainter: on a PDF page, a printer page
// or a window, always the same code and vector graphics (no picture in between). Black lines,
// grey hatched bars and black error bars, so that a black-and-white print reads as well as the
// screen.
#pragma once

#include "platform/report/chart.h"

class QPainter;
class QRectF;
class QTextDocument;

namespace velt::report {

// Draws the chart into `area`. Sizes are physical (millimetres and points of the painter's
// device), so the chart looks the same on paper at any resolution and on the screen.
void drawChart(QPainter& painter, const QRectF& area, const Chart& chart, double fontPoints = 7.0);

// Puts the charts into a report's text document: every <img src="chart:NAME"> the HTML placed
// becomes an object drawn by drawChart over charts[NAME], as wide as the chart's share of the
// text width. Images of other names are left alone. The document owns what it needs to draw.
void installCharts(QTextDocument& document, const Charts& charts);

}  // namespace velt::report
