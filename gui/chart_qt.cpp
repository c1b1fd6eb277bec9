/*
 * Paints bar charts through QPainter and sets them into a QTextDocument as inline objects.
 * drawChart measures in the painter's device through Scale, then hands over to a column or a row
 * layout; both reserve bands for the texts first and give the plot what remains. installCharts
 * swaps chart images for object characters that carry the chart's name. From then on Qt's layout
 * calls ChartObject, which looks the name up in its own copy of the charts, reports a size and
 * paints through drawChart.
 */
#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextFrame>
#include <QTextObjectInterface>

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/chart_paint.h"
#include "platform/report/report.h"

// Qt's own resolution of the text layout's measures (margins, paddings), which its layout
// scales to the paint device; exported by Qt GUI, not declared in its public headers.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace velt::report {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Qt leaves the ids from UserObject and UserProperty upwards to applications. installCharts writes
// both into a character format and ChartObject reads the name back, so the two sides must keep
// using the same constants.
constexpr int kChartObjectType = QTextFormat::UserObject + 17;
constexpr int kChartNameProperty = QTextFormat::UserProperty + 17;

const QColor kBarFill(205, 205, 205);
const QColor kHatch(70, 70, 70);
const QColor kGrid(170, 170, 170);

// Sizes in millimetres and points of the device the painter paints on.
class Scale {
 public:
  // Without a device, or with one that reports no resolution, 96 dpi is taken, so mm() gives a
  // positive factor and the hatching step in drawBar cannot be zero.
  explicit Scale(const QPainter& p) {
    const QPaintDevice* d = p.device();
    dpi_ = d != nullptr && d->logicalDpiX() > 0 ? d->logicalDpiX() : 96.0;
    device_ = d;
  }
  // One inch is 25.4 mm: at 96 dpi, 10 mm make about 37.8 device units.
  double mm(double v) const { return v * dpi_ / 25.4; }
  // A line is at least one unit wide: at 96 dpi a 0.1 mm grid line would be 0.38 and is raised to
  // 1, while at 1200 dpi it keeps its 4.7.
  QPen pen(const QColor& c, double widthMm, Qt::PenStyle style = Qt::SolidLine) const {
    QPen p(c, std::max(mm(widthMm), 1.0), style, Qt::FlatCap, Qt::MiterJoin);
    return p;
  }
  QFont font(double points, bool bold = false, bool italic = false) const {
    QFont f;
    f.setFamilies(QStringList{"DejaVu Sans", "Liberation Sans", "Arial"});
    f.setPointSizeF(points);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    return f;
  }
  // Text has to be measured for the device it is painted on; metrics taken at another resolution
  // would not agree with the millimetre bands around the text.
  QFontMetricsF metrics(const QFont& f) const {
    return device_ != nullptr ? QFontMetricsF(f, device_) : QFontMetricsF(f);
  }

 private:
  double dpi_ = 96;
  const QPaintDevice* device_ = nullptr;
};

// A bar: grey, hatched with diagonal lines a millimetre and a half apart, outlined in black.
void drawBar(QPainter& p, const Scale& s, QRectF r) {
  // Callers give the corner at zero and the corner at the value, so a positive column arrives with
  // a negative height, since y grows downwards, and a negative row with a negative width. A value
  // of zero leaves no area and draws no bar.
  r = r.normalized();
  if (r.width() <= 0 || r.height() <= 0) return;
  p.fillRect(r, kBarFill);
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  p.setPen(s.pen(kHatch, 0.12));
  const double gap = s.mm(1.5);
  // The lines rise at 45 degrees, so they start one bar height left of the bar to reach its top
  // left corner; the clip cuts what lies outside. The gap is counted along the base.
  for (double x = r.left() - r.height(); x < r.right(); x += gap)
    p.drawLine(QPointF(x, r.bottom()), QPointF(x + r.height(), r.top()));
  // The clip has to go before the outline, which is centred on the edge and would lose its outer
  // half.
  p.restore();
  p.setPen(s.pen(Qt::black, 0.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

// An error bar from a to b (along the bar), with caps across it of `cap` length.
void drawErrorBar(QPainter& p, const Scale& s, QPointF a, QPointF b, double cap, bool upright) {
  p.setPen(s.pen(Qt::black, 0.3));
  p.drawLine(a, b);
  const QPointF across = upright ? QPointF(cap / 2, 0) : QPointF(0, cap / 2);
  p.drawLine(a - across, a + across);
  p.drawLine(b - across, b + across);
}

QString number(double v, int decimals) { return qs(formatNumber(v, decimals)); }

// The largest point size not above `points` (and not below 4.5) at which every text fits `width`.
double fittingSize(const Scale& s, const QStringList& texts, double width, double points) {
  // Steps down by half a point: from 6.3 it tries 6.3, 5.8, 5.3 and 4.8. After that 4.5 is
  // returned untested, so the texts may still be wider than `width`. An empty list fits at once.
  for (double pt = points; pt > 4.5; pt -= 0.5) {
    const QFontMetricsF fm = s.metrics(s.font(pt));
    const bool fits = std::all_of(texts.begin(), texts.end(),
                                  [&](const QString& t) { return fm.horizontalAdvance(t) <= width; });
    if (fits) return pt;
  }
  return 4.5;
}

struct Frame {
  QRectF plot;
  QRectF title;
};

void drawTitle(QPainter& p, const Scale& s, const QRectF& r, const Chart& c, double pt) {
  p.setPen(Qt::black);
  p.setFont(s.font(pt * 1.1, true));
  p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, qs(c.title));
}

// Measures with the same font and wrapping as drawTitle; a change to one must be made to the
// other, or the title runs into the plot. The height of 1e6 lets the title wrap to as many lines
// as it needs, and 2 mm are left below it.
double titleHeight(const Scale& s, const QRectF& area, const Chart& c, double pt) {
  if (c.title.empty()) return 0;
  const QFontMetricsF fm = s.metrics(s.font(pt * 1.1, true));
  return fm.boundingRect(QRectF(0, 0, area.width(), 1e6), Qt::AlignHCenter | Qt::TextWordWrap, qs(c.title)).height() +
         s.mm(2);
}

void drawEmptyNote(QPainter& p, const Scale& s, const QRectF& plot, double pt) {
  p.setPen(Qt::black);
  p.setFont(s.font(pt, false, true));
  p.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, qs(std::string(kChartEmptyNote)));
}

// What both kinds of chart start from: the scale, whether there is anything to show, the font.
struct Setup {
  // The layouts unpack these fields by position, so their order must match the bindings in
  // drawColumns and drawRows.
  ChartAxis axis;
  std::vector<double> ticks;
  bool empty;
  QFont font;
  QFontMetricsF fm;
};

Setup setup(const Scale& s, const Chart& c, double pt) {
  const ChartAxis axis = chartAxis(c);
  const QFont font = s.font(pt);
  return {axis, axis.ticks(), chartEmpty(c), font, s.metrics(font)};
}

// Works from the outside in: widths and heights of the texts, then the plot, then the value scale,
// then the drawing.
void drawColumns(QPainter& p, const Scale& s, const QRectF& area, const Chart& c, double pt) {
  const auto [axis, ticks, empty, font, fm] = setup(s, c, pt);

  double tickWidth = 0;
  for (double t : ticks) tickWidth = std::max(tickWidth, fm.horizontalAdvance(number(t, axis.decimals)));
  const double top = area.top() + titleHeight(s, area, c, pt);
  // The value title is turned on its side, so the height of its line takes up width here.
  const double axisTitleBand = c.valueTitle.empty() ? 0 : fm.height() + s.mm(1.5);
  // As high as the tallest category label, wrapped into its slot (at most two lines).
  const double slotGuess = (area.width() - axisTitleBand - tickWidth - s.mm(2.5)) /
                           static_cast<double>(std::max<std::size_t>(c.bars.size(), 1));
  // The label height must be known before the plot exists, so the slot is computed ahead. It
  // agrees with the later `slot`, because the 2.5 mm are the 1.5 mm left and 1 mm right of the
  // plot. With no bars the divisor is 1.
  double labelHeight = fm.height();
  for (const ChartBar& b : c.bars)
    labelHeight = std::max(labelHeight, fm.boundingRect(QRectF(0, 0, slotGuess, 1e6), Qt::AlignHCenter | Qt::TextWordWrap,
                                                        qs(b.label)).height());
  const double categoryBand = std::min(labelHeight, 2 * fm.height()) + s.mm(1.5);
  const double categoryTitleBand = c.categoryTitle.empty() ? 0 : fm.height() + s.mm(1);
  const double valueBand = fm.height() + s.mm(1);  // the figures over the highest bars
  QRectF plot(area.left() + axisTitleBand + tickWidth + s.mm(1.5), top + valueBand, 0, 0);
  plot.setRight(area.right() - s.mm(1));
  plot.setBottom(area.bottom() - categoryBand - categoryTitleBand);
  // An area too small for its texts gets nothing at all, not even the title.
  if (plot.width() <= 0 || plot.height() <= 0) return;
  // Turns a value into a height on the page, larger values higher up. With an axis from 0 to 10
  // and a plot 100 high ending at 200, 2.5 gives 200 - 25 = 175. It needs axis.hi to differ from
  // axis.lo.
  const auto y = [&](double v) { return plot.bottom() - (v - axis.lo) / (axis.hi - axis.lo) * plot.height(); };

  drawTitle(p, s, QRectF(area.left(), area.top(), area.width(), top - area.top()), c, pt);

  // Grid, tick labels and the axes.
  p.setFont(font);
  for (double t : ticks) {
    const double yt = y(t);
    // The comparison is exact: a tick of 0 gets the solid black line the bars stand on, the others
    // a dashed grey one.
    p.setPen(t == 0 ? s.pen(Qt::black, 0.25) : s.pen(kGrid, 0.1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), yt), QPointF(plot.right(), yt));
    p.setPen(Qt::black);
    p.drawText(QRectF(plot.left() - s.mm(1.5) - tickWidth, yt - fm.height() / 2, tickWidth, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, number(t, axis.decimals));
  }
  p.setPen(s.pen(Qt::black, 0.25));
  p.drawLine(plot.topLeft(), plot.bottomLeft());
  if (!c.valueTitle.empty()) {
    p.save();
    // After the quarter turn x runs up the page and y to the right, so a box centred on the origin
    // spans the plot's height and fills the band at the area's left edge.
    p.translate(area.left(), plot.center().y());
    p.rotate(-90);
    p.setPen(Qt::black);
    p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), fm.height()),
               Qt::AlignCenter, qs(c.valueTitle));
    p.restore();
  }

  const double slot = plot.width() / static_cast<double>(std::max<std::size_t>(c.bars.size(), 1));
  QStringList figures;
  for (const ChartBar& b : c.bars) figures << number(b.value, c.decimals);
  // One size serves all figures, so the longest decides it and the columns stay alike.
  const double figurePt = fittingSize(s, figures, slot * 0.98, pt * 0.9);
  const QFont figureFont = s.font(figurePt);
  const QFontMetricsF ffm = s.metrics(figureFont);
  for (std::size_t i = 0; i < c.bars.size(); ++i) {
    const ChartBar& b = c.bars[i];
    const double cx = plot.left() + slot * (static_cast<double>(i) + 0.5);
    const double w = slot * 0.55;
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(cx - slot / 2, plot.bottom() + s.mm(1), slot, 2 * fm.height()),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, qs(b.label));
    // An empty chart keeps its axes and labels; the note drawn at the end takes the place of the
    // bars.
    if (empty) continue;
    drawBar(p, s, QRectF(QPointF(cx - w / 2, y(0)), QPointF(cx + w / 2, y(b.value))));
    // Equal bounds mean there is no interval to show.
    if (b.low != b.high) drawErrorBar(p, s, QPointF(cx, y(b.low)), QPointF(cx, y(b.high)), w * 0.45, true);
    // The smallest y is the highest point on the page, so the figure clears both bar and error
    // bar. For a value of -3 with bounds -4 and -2 that point is the zero line.
    const double above = std::min({y(b.value), y(b.high), y(b.low), y(0)});
    p.setFont(figureFont);
    p.setPen(Qt::black);
    p.drawText(QRectF(cx - slot / 2, above - s.mm(0.7) - ffm.height(), slot, ffm.height()),
               Qt::AlignHCenter | Qt::AlignBottom, number(b.value, c.decimals));
  }
  if (!c.categoryTitle.empty()) {
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(plot.left(), area.bottom() - categoryTitleBand, plot.width(), categoryTitleBand),
               Qt::AlignHCenter | Qt::AlignBottom, qs(c.categoryTitle));
  }
  if (empty) drawEmptyNote(p, s, plot, pt);
}

// The same scheme turned on its side: the first bar is at the top and values grow to the right.
void drawRows(QPainter& p, const Scale& s, const QRectF& area, const Chart& c, double pt) {
  const auto [axis, ticks, empty, font, fm] = setup(s, c, pt);

  double labelWidth = 0;
  for (const ChartBar& b : c.bars) labelWidth = std::max(labelWidth, fm.horizontalAdvance(qs(b.label)));
  // Long labels may take at most 42% of the width; beyond that they wrap inside their slot.
  labelWidth = std::min(labelWidth + s.mm(1), area.width() * 0.42);
  double figureWidth = 0;
  for (const ChartBar& b : c.bars) figureWidth = std::max(figureWidth, fm.horizontalAdvance(number(b.value, c.decimals)));
  const double lastTick = fm.horizontalAdvance(number(ticks.empty() ? 0 : ticks.back(), axis.decimals));
  const double top = area.top() + titleHeight(s, area, c, pt);
  const double tickBand = fm.height() + s.mm(1);
  const double axisTitleBand = c.valueTitle.empty() ? 0 : fm.height() + s.mm(1);
  QRectF plot(area.left() + labelWidth + s.mm(2), top, 0, 0);
  // The right margin holds either the figure after the longest bar or the half of the last tick
  // label that sticks out past the plot, whichever is wider. The figure's 2 mm are the 1 mm gap
  // before its box and the 1 mm added to the box below.
  plot.setRight(area.right() - std::max(figureWidth + s.mm(2), lastTick / 2 + s.mm(0.5)));
  plot.setBottom(area.bottom() - tickBand - axisTitleBand);
  if (plot.width() <= 0 || plot.height() <= 0) return;
  const auto x = [&](double v) { return plot.left() + (v - axis.lo) / (axis.hi - axis.lo) * plot.width(); };

  drawTitle(p, s, QRectF(area.left(), area.top(), area.width(), top - area.top()), c, pt);

  p.setFont(font);
  for (double t : ticks) {
    const double xt = x(t);
    p.setPen(t == 0 ? s.pen(Qt::black, 0.25) : s.pen(kGrid, 0.1, Qt::DashLine));
    p.drawLine(QPointF(xt, plot.top()), QPointF(xt, plot.bottom()));
    p.setPen(Qt::black);
    // The box is just wide enough to centre the label on its tick; it does not set the spacing.
    const double w = s.mm(30);
    p.drawText(QRectF(xt - w / 2, plot.bottom() + s.mm(1), w, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               number(t, axis.decimals));
  }
  p.setPen(s.pen(Qt::black, 0.25));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  if (!c.valueTitle.empty())
    p.drawText(QRectF(plot.left(), area.bottom() - axisTitleBand, plot.width(), axisTitleBand),
               Qt::AlignHCenter | Qt::AlignBottom, qs(c.valueTitle));

  const double slot = plot.height() / static_cast<double>(std::max<std::size_t>(c.bars.size(), 1));
  for (std::size_t i = 0; i < c.bars.size(); ++i) {
    const ChartBar& b = c.bars[i];
    const double cy = plot.top() + slot * (static_cast<double>(i) + 0.5);
    const double h = slot * 0.6;
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), cy - slot / 2, labelWidth, slot), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap,
               qs(b.label));
    if (empty) continue;
    drawBar(p, s, QRectF(QPointF(x(0), cy - h / 2), QPointF(x(b.value), cy + h / 2)));
    if (b.low != b.high) drawErrorBar(p, s, QPointF(x(b.low), cy), QPointF(x(b.high), cy), h * 0.6, false);
    // Here the largest x is the outermost point, so a negative bar has its figure to the right of
    // the zero line.
    const double after = std::max({x(b.value), x(b.high), x(b.low), x(0)});
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(after + s.mm(1), cy - fm.height() / 2, figureWidth + s.mm(1), fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, number(b.value, c.decimals));
  }
  if (empty) drawEmptyNote(p, s, plot, pt);
}

// The object of the text layout that stands for a chart: as wide as its share of the text.
class ChartObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  // Holds its own copy of the charts, since the document may be laid out and painted long after
  // the caller's are gone.
  ChartObject(Charts charts, QObject* parent) : QObject(parent), charts_(std::move(charts)) {}

  // A text width of 500 with a share of 0.5 and a ratio of 0.6 gives 250 by 150. The clamps keep
  // extreme shares and ratios from yielding a vanishing or endless object. A name without a chart
  // gets no valid size, and drawObject paints nothing for it.
  QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override {
    const Chart* c = find(format);
    if (c == nullptr) return {};
    const double width = textWidth(doc) * std::clamp(c->widthShare, 0.05, 1.0);
    return {width, width * std::clamp(c->heightRatio, 0.05, 3.0)};
  }

  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
    if (const Chart* c = find(format)) {
      painter->save();
      drawChart(*painter, rect, *c);
      painter->restore();
    }
  }

 private:
  // The pointer leads into charts_, which is not changed after construction.
  const Chart* find(const QTextFormat& format) const {
    const auto it = charts_.find(format.property(kChartNameProperty).toString().toStdString());
    return it == charts_.end() ? nullptr : &it->second;
  }

  // The width of the page's text: the page less the frame's margins, which the layout scales
  // from Qt's resolution to the device's; a document without a page (laid out for a screen)
  // takes its text width.
  static double textWidth(const QTextDocument* doc) {
    double w = doc->pageSize().width();
    if (!(w > 0)) w = doc->textWidth();
    // With neither a page nor a text width set, a fixed width is used and the margins are not
    // taken off.
    if (!(w > 0)) return 600;
    const QTextFrameFormat f = doc->rootFrame()->frameFormat();
    double scale = 1;
    if (const QPaintDevice* d = doc->documentLayout()->paintDevice(); d != nullptr && qt_defaultDpiY() > 0)
      scale = d->logicalDpiY() / static_cast<double>(qt_defaultDpiY());
    // With a 1200 dpi device and a Qt default of 96, the scale is 12.5: a width of 9000 with
    // margins of 100 on each side leaves 6500.
    w -= (f.leftMargin() + f.rightMargin() + 2 * f.padding() + 2 * f.border()) * scale;
    // A slip of the width keeps the object from being pushed past the right edge by rounding.
    return std::max(w * 0.995, 10.0);
  }

  Charts charts_;
};

}  // namespace

// Saves and restores the painter, so pens, fonts and hints set here do not reach the caller's
// later drawing.
void drawChart(QPainter& painter, const QRectF& area, const Chart& chart, double fontPoints) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  const Scale s(painter);
  if (chart.kind == ChartKind::Rows)
    drawRows(painter, s, area, chart, fontPoints);
  else
    drawColumns(painter, s, area, chart, fontPoints);
  painter.restore();
}

void installCharts(QTextDocument& document, const Charts& charts) {
  // Places are collected first and changed afterwards, because inserting text would alter the
  // fragments being walked.
  std::vector<std::pair<int, QString>> found;
  const QString scheme = qs(std::string(kChartScheme));
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid() || !frag.charFormat().isImageFormat()) continue;
      const QString src = frag.charFormat().toImageFormat().name();
      if (!src.startsWith(scheme)) continue;
      // Equal images side by side make one fragment: each of its characters is a chart.
      for (int i = 0; i < frag.length(); ++i) found.emplace_back(frag.position() + i, src.mid(scheme.size()));
    }
  if (found.empty()) return;

  // The document is the parent and deletes the handler with itself. The handler is registered with
  // the document's present layout before the first insertion, so the layout can already size the
  // new characters.
  auto* handler = new ChartObject(charts, &document);
  document.documentLayout()->registerHandler(kChartObjectType, handler);
  // From the end, so that the positions still to come stay where they were found.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    // Selecting one character and inserting one in its place keeps the text length unchanged.
    QTextCursor cursor(&document);
    cursor.setPosition(it->first);
    cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setObjectType(kChartObjectType);
    f.setProperty(kChartNameProperty, it->second);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
  }
}

}  // namespace velt::report

#include "chart_qt.moc"
