#include "gui/report_pages.h"

#include "gui/row_stamps.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QTextFragment>
#include <QList>
#include <QPagedPaintDevice>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <map>

// The resolution QTextDocument::print lays its 2 cm margins out in (the screen's, 96 without
// one); exported by Qt GUI.
Q_GUI_EXPORT int qt_defaultDpiX();
Q_GUI_EXPORT int qt_defaultDpiY();

namespace velt::report {

namespace {

qsizetype find(const QString& s, QLatin1StringView what, qsizetype from) {
  return s.indexOf(what, from, Qt::CaseInsensitive);
}

// The end of the tag that starts at `at` (just past its '>'), or -1.
qsizetype tagEnd(const QString& s, qsizetype at) {
  const qsizetype close = s.indexOf(u'>', at);
  return close < 0 ? -1 : close + 1;
}

bool blank(QStringView s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); });
}

// The rows of a table body: <tr>...</tr> one after another, <tbody> tags and blanks between them;
// false when anything else stands there.
bool bodyRows(const QString& body, std::vector<QString>& rows) {
  qsizetype at = 0;
  while (at < body.size()) {
    if (body.at(at).isSpace()) {
      ++at;
    } else if (body.mid(at, 6).compare(QLatin1StringView("<tbody"), Qt::CaseInsensitive) == 0 ||
               body.mid(at, 7).compare(QLatin1StringView("</tbody"), Qt::CaseInsensitive) == 0) {
      at = tagEnd(body, at);
      if (at < 0) return false;
    } else if (body.mid(at, 3).compare(QLatin1StringView("<tr"), Qt::CaseInsensitive) == 0 &&
               (at + 3 < body.size() && (body.at(at + 3) == u'>' || body.at(at + 3).isSpace()))) {
      const qsizetype close = find(body, QLatin1StringView("</tr"), at);
      const qsizetype end = close < 0 ? -1 : tagEnd(body, close);
      if (end < 0) return false;
      rows.push_back(body.mid(at, end - at));
      at = end;
    } else {
      return false;
    }
  }
  return true;
}

// How many rows the row's cells reach over (its largest rowspan, 1 without one).
int rowReach(const QString& row) {
  static const QRegularExpression rowspan(QStringLiteral("rowspan\\s*=\\s*[\"']?(\\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  int reach = 1;
  for (auto it = rowspan.globalMatch(row); it.hasNext();) reach = std::max(reach, it.next().captured(1).toInt());
  return reach;
}

void parseTable(const QString& html, HtmlTable& t) {
  const qsizetype openEnd = tagEnd(html, t.begin);
  const qsizetype closeAt = html.lastIndexOf(QLatin1StringView("</table"), t.end - 1, Qt::CaseInsensitive);
  if (openEnd < 0 || closeAt < openEnd) return;
  t.open = html.mid(t.begin, openEnd - t.begin);
  const QString inside = html.mid(openEnd, closeAt - openEnd);
  const qsizetype head = find(inside, QLatin1StringView("<thead"), 0);
  if (head < 0 || !blank(QStringView(inside).first(head))) return;
  const qsizetype headStart = tagEnd(inside, head);
  const qsizetype headClose = find(inside, QLatin1StringView("</thead"), head);
  const qsizetype headEnd = headClose < 0 ? -1 : tagEnd(inside, headClose);
  if (headStart < 0 || headEnd < 0) return;
  t.head = inside.mid(headStart, headClose - headStart);
  std::vector<QString> rows;
  if (!bodyRows(inside.mid(headEnd), rows) || rows.empty()) return;
  std::size_t reachesTo = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i >= reachesTo) t.pieces.emplace_back();
    t.pieces.back() += rows[i];
    reachesTo = std::max(reachesTo, i + static_cast<std::size_t>(rowReach(rows[i])));
  }
  t.splittable = true;
}

QString headingTable(const HtmlTable& t) { return t.open + "<thead>" + t.head + "</thead>"; }

// A table of the heading and the pieces [first, last).
QString pageTable(const HtmlTable& t, std::size_t first, std::size_t last) {
  QString s = headingTable(t) + "<tbody>";
  for (std::size_t i = first; i < last; ++i) s += t.pieces[i];
  return s + "</tbody></table>";
}

// A table of the piece alone, without the heading.
QString pieceTable(const HtmlTable& t, std::size_t piece) { return t.open + "<tbody>" + t.pieces[piece] + "</tbody></table>"; }

// The piece each piece of each table is drawn from (see row_stamps.h), -1 for a piece laid out
// as a table of its own; empty for a table all of whose pieces are.
using Models = std::vector<std::vector<std::ptrdiff_t>>;

bool ownTable(const Models* models, std::size_t table, std::size_t piece) {
  return models == nullptr || (*models)[table].empty() || (*models)[table][piece] < 0;
}

// The HTML with each top-level table written anew by `write(i, out)`, which appends what stands
// in place of tables[i] to `out`, or returns false to keep the table as written.
template <class Write>
QString rewrittenTables(const QString& html, const std::vector<HtmlTable>& tables, Write write) {
  QString out;
  qsizetype at = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    out += QStringView(html).sliced(at, t.begin - at);
    if (!write(i, out)) out += QStringView(html).sliced(t.begin, t.end - t.begin);
    at = t.end;
  }
  out += QStringView(html).sliced(at);
  return out;
}

// The document for measuring a table's rows: the heading alone, the heading with the first
// piece, then every piece that is not drawn from a model row as a table of its own.
QString measuringHtml(const QString& html, const std::vector<HtmlTable>& tables, const Models* models = nullptr) {
  return rewrittenTables(html, tables, [&](std::size_t i, QString& out) {
    const HtmlTable& t = tables[i];
    if (!t.splittable) return false;
    out += headingTable(t) + "</table>" + pageTable(t, 0, 1);
    for (std::size_t p = 0; p < t.pieces.size(); ++p)
      if (ownTable(models, i, p)) out += pieceTable(t, p);
    return true;
  });
}

// The root frame's tables in order, or empty when the root holds other frames too.
QList<QTextTable*> rootTables(const QTextDocument& doc) {
  QList<QTextTable*> out;
  for (QTextFrame* f : doc.rootFrame()->childFrames()) {
    auto* t = qobject_cast<QTextTable*>(f);
    if (t == nullptr) return {};
    out.push_back(t);
  }
  return out;
}

// Where each table's frames begin among those of its measuring document: the heading alone, the
// heading with the first piece and the pieces for a table that can be cut, the table itself for
// another. Empty when the frames are not those.
std::vector<qsizetype> measuredFrames(const std::vector<HtmlTable>& tables, const QList<QTextTable*>& frames) {
  std::vector<qsizetype> firstFrame;
  qsizetype expected = 0;
  for (const HtmlTable& t : tables) {
    firstFrame.push_back(expected);
    expected += t.splittable ? static_cast<qsizetype>(t.pieces.size()) + 2 : 1;
  }
  if (frames.size() != expected) return {};
  return firstFrame;
}

// The frames of a measuring document written with `models`, one for every piece as
// measuredFrames() counts them: a piece drawn from another has the frame of that one. `logicalOf`
// gets where each frame of the document stands among them. Empty when the document's frames are
// not those.
QList<QTextTable*> piecesFrames(const std::vector<HtmlTable>& tables, const Models& models,
                                const QList<QTextTable*>& frames, std::vector<qsizetype>& logicalOf) {
  QList<QTextTable*> out;
  logicalOf.clear();
  qsizetype real = 0;
  const auto take = [&]() {
    if (real >= frames.size()) return false;
    logicalOf.push_back(out.size());
    out.push_back(frames[real++]);
    return true;
  };
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    if (!t.splittable) {
      if (!take()) return {};
      continue;
    }
    const qsizetype first = out.size() + 2;
    if (!take() || !take()) return {};
    for (std::size_t p = 0; p < t.pieces.size(); ++p) {
      if (ownTable(&models, i, p)) {
        if (!take()) return {};
      } else {
        out.push_back(out[first + models[i][p]]);
      }
    }
  }
  if (real != frames.size()) return {};
  return out;
}

// The layout QTextDocument::print gives a document without a page size of its own: the device's
// page, 2 cm margins in the default resolution scaled to the device's. Returns the height of the
// margins on the device.
struct Page {
  double height = 0, top = 0, bottom = 0;
  double contentBottom(int page) const { return (page + 1) * height - bottom; }
  double contentTop(int page) const { return page * height + top; }
  int of(double y) const { return static_cast<int>(std::floor(y / height)); }
};

Page layOutAsPrinted(QTextDocument& doc, QPagedPaintDevice& device, double pageHeight) {
  doc.documentLayout()->setPaintDevice(&device);
  const int horizontalMargin = int((2 / 2.54) * qt_defaultDpiX());
  const int verticalMargin = int((2 / 2.54) * qt_defaultDpiY());
  QTextFrameFormat fmt = doc.rootFrame()->frameFormat();
  fmt.setLeftMargin(horizontalMargin);
  fmt.setRightMargin(horizontalMargin);
  fmt.setTopMargin(verticalMargin);
  fmt.setBottomMargin(verticalMargin);
  doc.rootFrame()->setFrameFormat(fmt);
  doc.setPageSize(QSizeF(device.width(), pageHeight));
  Page p;
  p.height = device.height();
  p.top = p.bottom = verticalMargin * double(device.logicalDpiY()) / qt_defaultDpiY();
  return p;
}

// The first and the last block of a cell. A text cursor would tell them too, but making one lays
// the document out up to it.
QTextBlock firstBlock(const QTextTableCell& cell) { return cell.begin().currentBlock(); }

QTextBlock lastBlock(const QTextTableCell& cell) {
  QTextFrame::iterator it = cell.end();
  --it;
  return it.currentBlock();
}

// The widest line of a cell's text, which is what widens its column when it cannot wrap.
double cellTextWidth(const QTextTableCell& cell) {
  double w = 0;
  const QTextBlock last = lastBlock(cell);
  for (QTextBlock b = firstBlock(cell); b.isValid(); b = b.next()) {
    if (const QTextLayout* l = b.layout())
      for (int i = 0; i < l->lineCount(); ++i) w = std::max(w, l->lineAt(i).naturalTextWidth());
    if (b == last) break;
  }
  return w;
}

// How far each column of a laid-out table starts from the one before it, from where the text of
// its cells begins, and for the last column how far the table's edge is; -1 for a column that no
// cell of its own shows.
std::vector<double> columnSteps(const QTextDocument& doc, QTextTable* table) {
  const int columns = table->columns();
  std::vector<double> left(static_cast<std::size_t>(columns), -1);
  for (int r = table->rows() - 1; r >= 0; --r)
    for (int c = 0; c < columns; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.column() != c || cell.columnSpan() != 1) continue;
      const QRectF text = doc.documentLayout()->blockBoundingRect(firstBlock(cell));
      if (left[c] < 0) left[c] = text.left();
    }
  std::vector<double> out;
  for (std::size_t c = 0; c + 1 < left.size(); ++c) out.push_back(left[c] < 0 || left[c + 1] < 0 ? -1 : left[c + 1] - left[c]);
  out.push_back(left.back() < 0 ? -1 : doc.documentLayout()->frameBoundingRect(table).right() - left.back());
  return out;
}

// Columns of the given widths (on the device) as fixed widths in the document's units.
QList<QTextLength> fixedColumns(const std::vector<double>& widths, double scale) {
  QList<QTextLength> out;
  for (double w : widths) out.push_back(QTextLength(QTextLength::FixedLength, w / scale));
  return out;
}

void setColumns(QTextTable* table, const QList<QTextLength>& columns) {
  QTextTableFormat fmt = table->format();
  fmt.setColumnWidthConstraints(columns);
  table->setFormat(fmt);
}

// The foot of the lowest line of text in the table's rows from `firstRow` on.
double lowestText(const QTextDocument& doc, QTextTable* table, int firstRow) {
  double low = 0;
  for (int r = firstRow; r < table->rows(); ++r)
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) continue;
      low = std::max(low, doc.documentLayout()->blockBoundingRect(lastBlock(cell)).bottom());
    }
  return low;
}

// The text of a laid-out table, from the top of its highest line to the foot of its lowest.
std::pair<double, double> textSpan(const QAbstractTextDocumentLayout& layout, QTextTable* table) {
  double lo = 1e18, hi = -1e18;
  for (int r = 0; r < table->rows(); ++r)
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) continue;
      lo = std::min(lo, layout.blockBoundingRect(firstBlock(cell)).top());
      hi = std::max(hi, layout.blockBoundingRect(lastBlock(cell)).bottom());
    }
  return {lo, hi};
}

// How far below the top of a page's text the table stands when a page break puts it there, as
// each page of a cut table after its first is put: the document up to the table, then the table's
// heading twice, the second after a page break. -1 when that cannot be laid out.
double continuedTableTop(const QString& html, const HtmlTable& t, const DocumentMaker& make,
                         QPagedPaintDevice& device) {
  const QString heading = headingTable(t) + "</table>";
  std::unique_ptr<QTextDocument> doc = make(html.left(t.begin) + heading + heading);
  const QList<QTextTable*> tables = rootTables(*doc);
  if (tables.size() < 2) return -1;
  QTextTableFormat fmt = tables.back()->format();
  fmt.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  tables.back()->setFormat(fmt);
  const Page page = layOutAsPrinted(*doc, device, device.height());
  const double top = doc->documentLayout()->frameBoundingRect(tables.back()).top();
  return top - page.contentTop(page.of(top));
}

// Where the rows of the measured document's tables go on the printed pages (see planPages).
struct Plan {
  std::vector<std::vector<PageRows>> rows;  // every page of each table followed, one for a short one
  // How far each piece table is drawn up over the table before it, so that the two meet as two
  // rows of one table: after the heading's table and after another piece.
  std::vector<std::pair<double, double>> overlaps;
  std::vector<double> shifts;  // how much lower each table stands printed than measured
  // A piece's height less what it shares with the row above, and how far below a table's top the
  // text of its first row under the heading stands.
  std::vector<double> shared, bodyText;
  std::size_t followed = 0;    // the tables followed; those after are left to Qt
  double shift = 0, end = 0;   // the same after the last table followed, and where it ends printed
};

// Follows the measured document (laid out on one long page) down the printed pages: `shift` is how
// much lower on the printed pages a point stands than on the long page. Stops where it can no
// longer foresee the printed layout (text or an uncut table running over a page break, a piece
// taller than a page).
Plan planPages(const QString& html, const std::vector<HtmlTable>& tables, const DocumentMaker& make,
               QPagedPaintDevice& device, const QTextDocument& doc, const QList<QTextTable*>& frames,
               const std::vector<qsizetype>& firstFrame, const Page& page,
               const std::vector<std::pair<double, double>>* spans = nullptr) {
  const QTextDocument* measured = &doc;
  const double scale = double(device.logicalDpiY()) / qt_defaultDpiY();
  QAbstractTextDocumentLayout* layout = measured->documentLayout();
  auto box = [&](qsizetype k) { return layout->frameBoundingRect(frames[k]); };
  Plan plan;
  plan.rows.resize(tables.size());
  plan.overlaps.resize(tables.size());
  plan.shifts.resize(tables.size());
  plan.shared.resize(tables.size());
  plan.bodyText.resize(tables.size());
  auto& overlaps = plan.overlaps;
  double& shift = plan.shift;
  double& end = plan.end;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    const qsizetype k = firstFrame[i];
    const double top = box(k).top() + shift;
    if (page.of(top) != page.of(std::max(end, 0.0))) break;
    plan.shifts[i] = shift;
    if (!t.splittable) {
      const double bottom = box(k).bottom() + shift;
      if (bottom > page.contentBottom(page.of(top))) break;
      end = bottom;
      plan.followed = i + 1;
      continue;
    }
    const qsizetype first = k + 2;
    const double heading = box(k).height();
    // A piece adds its height less the border it shares with the row above.
    const double shared = heading + box(first).height() - box(k + 1).height();
    const auto textTop = [&](qsizetype f, int row) {
      return layout->blockBoundingRect(firstBlock(frames[f]->cellAt(row, 0))).top();
    };
    const double pitch = box(first).height() - shared;
    plan.shared[i] = shared;
    plan.bodyText[i] = textTop(k + 1, frames[k]->format().headerRowCount()) - box(k + 1).top();
    overlaps[i] = {textTop(first, 0) - textTop(k + 1, frames[k]->format().headerRowCount()) - pitch,
                   t.pieces.size() > 1 ? textTop(first + 1, 0) - textTop(first, 0) - pitch : 0};
    // Qt moves a row to the next page when its text would come nearer the page's foot than the
    // cell's padding and the borders below it; its text ends `lift` below where the table starts.
    const QTextTableFormat fmt = frames[k]->format();
    const double foot = scale * (fmt.cellPadding() + fmt.cellSpacing() + 2 * fmt.border());
    const double lift = lowestText(*measured, frames[k + 1], fmt.headerRowCount()) - box(k + 1).top() -
                        (lowestText(*measured, frames[first], 0) - box(first).top());
    double again = -1;  // where the table stands on the pages after its first, found when needed
    int at = page.of(top);
    double y = top;  // where the table on this page starts
    double used = 0;  // the height of the rows put on this page
    std::vector<PageRows> rows{{0, 0, at, top}};
    bool fits = true;
    for (std::size_t p = 0; p < t.pieces.size(); ++p) {
      const QRectF piece = box(first + static_cast<qsizetype>(p));
      const qsizetype f = first + static_cast<qsizetype>(p);
      const double text = (spans != nullptr ? (*spans)[f].second : lowestText(*measured, frames[f], 0)) - piece.top();
      const double h = piece.height() - shared;
      if (y + lift + used + text > page.contentBottom(at) - foot) {
        if (again < 0) again = continuedTableTop(html, t, make, device);
        const double fresh = page.contentTop(at + 1) + again;
        if (again < 0 || rows.back().last == rows.back().first ||
            fresh + lift + text > page.contentBottom(at + 1) - foot) {
          fits = false;
          break;
        }
        ++at;
        y = fresh;
        used = 0;
        rows.push_back({p, p, at, y});
      }
      used += h;
      rows.back().last = p + 1;
    }
    if (!fits) break;
    plan.rows[i] = std::move(rows);
    // The table ends where its last page's rows end, however far down the long page it did.
    const double measuredEnd = box(first + static_cast<qsizetype>(t.pieces.size()) - 1).bottom();
    end = y + heading + used;
    shift = end - measuredEnd;
    plan.followed = i + 1;
  }
  return plan;
}

// The columns of each table with probe rows as wide as those of the whole table, as fixed widths
// for its parts: a probe table of the heading and the rows holding the widest cells gets the whole
// table's columns (the widths Qt gives a table follow the widest cells of each column), and the
// fixed widths are found through a second copy of the probe given them. Empty for a table without
// probe rows; empty altogether when the probes cannot be measured.
std::vector<QList<QTextLength>> wholeColumns(const QString& html, const std::vector<HtmlTable>& tables,
                                             const std::vector<std::vector<std::size_t>>& probeRows,
                                             const DocumentMaker& make, QPagedPaintDevice& device) {
  const double scale = double(device.logicalDpiY()) / qt_defaultDpiY();
  const QString probeHtml = rewrittenTables(html, tables, [&](std::size_t i, QString& out) {
    if (probeRows[i].empty()) return false;
    const HtmlTable& t = tables[i];
    QString probe = headingTable(t) + "<tbody>";
    for (std::size_t p : probeRows[i]) probe += t.pieces[p];
    probe += "</tbody></table>";
    out += probe + probe;
    return true;
  });
  std::unique_ptr<QTextDocument> probes = make(probeHtml);
  const QList<QTextTable*> probeFrames = rootTables(*probes);
  layOutAsPrinted(*probes, device, 1e9);
  std::vector<QList<QTextLength>> columns(tables.size());
  for (qsizetype i = 0, k = 0; i < static_cast<qsizetype>(tables.size()); ++i) {
    if (probeRows[i].empty()) {
      ++k;
      continue;
    }
    if (k + 1 >= probeFrames.size()) return {};
    const std::vector<double> wanted = columnSteps(*probes, probeFrames[k]);
    if (std::any_of(wanted.begin(), wanted.end(), [](double w) { return w < 0; })) return {};
    setColumns(probeFrames[k + 1], fixedColumns(wanted, scale));
    const std::vector<double> got = columnSteps(*probes, probeFrames[k + 1]);
    std::vector<double> fixed(wanted.size());
    for (std::size_t c = 0; c < wanted.size(); ++c) fixed[c] = 2 * wanted[c] - got[c];
    columns[i] = fixedColumns(fixed, scale);
    k += 2;
  }

  return columns;
}

}  // namespace

std::vector<HtmlTable> htmlTables(const QString& html) {
  std::vector<HtmlTable> out;
  qsizetype at = 0;
  while (true) {
    const qsizetype begin = find(html, QLatin1StringView("<table"), at);
    if (begin < 0) break;
    HtmlTable t;
    t.begin = begin;
    int depth = 0;
    bool nested = false;
    qsizetype pos = begin;
    while (true) {
      const qsizetype open = find(html, QLatin1StringView("<table"), pos);
      const qsizetype close = find(html, QLatin1StringView("</table"), pos);
      if (close < 0) return out;  // an unclosed table: nothing after it is cut
      if (open >= 0 && open < close) {
        nested = nested || depth > 0;
        ++depth;
        pos = open + 6;
      } else {
        --depth;
        pos = tagEnd(html, close);
        if (pos < 0) return out;
        if (depth == 0) break;
      }
    }
    t.end = pos;
    if (!nested) parseTable(html, t);
    out.push_back(std::move(t));
    at = pos;
  }
  return out;
}

QString pagedHtml(const QString& html, const std::vector<HtmlTable>& tables,
                  const std::vector<std::vector<PageRows>>& pages) {
  return rewrittenTables(html, tables, [&](std::size_t i, QString& out) {
    if (pages[i].empty()) return false;
    for (const PageRows& p : pages[i]) {
      out += pageTable(tables[i], p.first, p.first + 1);
      for (std::size_t r = p.first + 1; r < p.last; ++r) out += pieceTable(tables[i], r);
    }
    return true;
  });
}

std::unique_ptr<QTextDocument> pagedDocument(const QString& html, const DocumentMaker& make,
                                             QPagedPaintDevice& device) {
  const std::vector<HtmlTable> tables = htmlTables(html);
  if (std::none_of(tables.begin(), tables.end(), [](const HtmlTable& t) { return t.splittable && t.pieces.size() > 1; }))
    return nullptr;

  // One long page holds the whole document: its pieces are measured where nothing pushes them.
  std::unique_ptr<QTextDocument> measured = make(measuringHtml(html, tables));
  QList<QTextTable*> frames = rootTables(*measured);
  const std::vector<qsizetype> firstFrame = measuredFrames(tables, frames);
  if (firstFrame.empty()) return nullptr;
  // The body-only tables take the heading's columns, which the heading's cells give.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    const qsizetype k = firstFrame[i];
    if (!t.splittable) continue;
    const QList<QTextLength> widths = frames[k]->format().columnWidthConstraints();
    for (std::size_t p = 0; p < t.pieces.size(); ++p) {
      QTextTable* piece = frames[k + 2 + static_cast<qsizetype>(p)];
      QTextTableFormat fmt = piece->format();
      fmt.setColumnWidthConstraints(widths);
      piece->setFormat(fmt);
    }
  }
  const Page page = layOutAsPrinted(*measured, device, 1e9);
  const double scale = double(device.logicalDpiY()) / qt_defaultDpiY();

  const Plan plan = planPages(html, tables, make, device, *measured, frames, firstFrame, page);
  std::vector<std::vector<PageRows>> pages(tables.size());
  bool cut = false;
  for (std::size_t i = 0; i < plan.followed; ++i)
    if (plan.rows[i].size() > 1) {
      pages[i] = plan.rows[i];
      cut = true;
    }
  const auto& overlaps = plan.overlaps;
  if (!cut) return nullptr;

  // A cut table keeps the columns of the whole: the widths Qt gives a table follow the widest
  // cells of each column, which are on one page only (the totals, in bold). A probe table of the
  // heading and the rows holding those cells gets the whole table's columns; the page tables get
  // them as fixed widths, found through a second copy of the probe given them.
  std::vector<std::vector<std::size_t>> probeRows(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    const qsizetype k = firstFrame[i];
    if (!pages[i].empty()) {
      std::vector<double> widest;
      std::vector<std::size_t> rows;
      for (std::size_t p = 0; p < t.pieces.size(); ++p) {
        QTextTable* piece = frames[k + 2 + static_cast<qsizetype>(p)];
        widest.resize(std::max(widest.size(), std::size_t(piece->columns())), -1);
        rows.resize(widest.size(), 0);
        bool spans = false;
        for (int r = 0; r < piece->rows(); ++r)
          for (int c = 0; c < piece->columns(); ++c) {
            const QTextTableCell cell = piece->cellAt(r, c);
            if (cell.row() != r || cell.column() != c) continue;
            if (cell.columnSpan() > 1) {
              spans = true;
            } else if (const double w = cellTextWidth(cell); w > widest[c]) {
              widest[c] = w;
              rows[c] = p;
            }
          }
        if (spans) probeRows[i].push_back(p);
      }
      probeRows[i].insert(probeRows[i].end(), rows.begin(), rows.end());
      std::sort(probeRows[i].begin(), probeRows[i].end());
      probeRows[i].erase(std::unique(probeRows[i].begin(), probeRows[i].end()), probeRows[i].end());
    }
  }
  const std::vector<QList<QTextLength>> columns = wholeColumns(html, tables, probeRows, make, device);
  if (columns.empty()) return nullptr;

  std::unique_ptr<QTextDocument> doc = make(pagedHtml(html, tables, pages));
  QList<QTextTable*> printed = rootTables(*doc);
  qsizetype k = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (pages[i].empty()) {
      ++k;
      continue;
    }
    for (std::size_t p = 0; p < pages[i].size(); ++p) {
      // A page of the table: the heading with the first piece, then each piece a table of its
      // own, drawn up to meet the table above it: tables of one row are laid out in a fraction
      // of the time a row takes in a larger table.
      for (std::size_t r = pages[i][p].first; r < pages[i][p].last; ++r, ++k) {
        if (k >= printed.size()) return nullptr;
        QTextTableFormat fmt = printed[k]->format();
        fmt.setColumnWidthConstraints(columns[i]);
        if (r == pages[i][p].first) {
          // Each page of a table after its first begins a page, as Qt's own break of the table did.
          if (p > 0) fmt.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        } else {
          const double overlap = r == pages[i][p].first + 1 ? overlaps[i].first : overlaps[i].second;
          fmt.setTopMargin(fmt.topMargin() - overlap / scale);
        }
        printed[k]->setFormat(fmt);
      }
    }
  }
  if (k != printed.size()) return nullptr;
  return doc;
}

namespace {

// The probe rows of every table that can be cut, chosen before the document is laid out: per
// column the rows whose cell text is, by the metrics of its fonts, within a twentieth of the widest
// (the few that may be widest when laid out), and every row with a cell over several columns.
std::vector<std::vector<std::size_t>> estimatedProbeRows(const QTextDocument& doc, const QList<QTextTable*>& frames,
                                                         const std::vector<qsizetype>& firstFrame,
                                                         const std::vector<HtmlTable>& tables, QPaintDevice& device,
                                                         const std::vector<std::vector<PieceText>>& texts,
                                                         const Models& models) {
  QHash<int, QFontMetricsF> metrics;
  const auto width = [&](const QTextFragment& f, const QString* text) {
    auto it = metrics.constFind(f.charFormatIndex());
    if (it == metrics.constEnd())
      it = metrics.insert(f.charFormatIndex(), QFontMetricsF(f.charFormat().font().resolve(doc.defaultFont()), &device));
    return it->horizontalAdvance(text != nullptr ? *text : f.text());
  };
  std::vector<std::vector<std::size_t>> out(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    if (!t.splittable) continue;
    std::vector<std::vector<std::pair<double, std::size_t>>> columns;
    for (std::size_t p = 0; p < t.pieces.size(); ++p) {
      QTextTable* piece = frames[firstFrame[i] + 2 + static_cast<qsizetype>(p)];
      // A piece drawn from another has that one's frame and fonts, and its own texts.
      const PieceText* own = ownTable(&models, i, p) ? nullptr : &texts[i][p];
      std::size_t index = 0;
      columns.resize(std::max(columns.size(), std::size_t(piece->columns())));
      bool spans = false;
      for (int r = 0; r < piece->rows(); ++r)
        for (int c = 0; c < piece->columns(); ++c) {
          const QTextTableCell cell = piece->cellAt(r, c);
          if (cell.row() != r || cell.column() != c) continue;
          const QString* text = own != nullptr && index < own->cells.size() ? &own->cells[index] : nullptr;
          ++index;
          if (cell.columnSpan() > 1) {
            spans = true;
            continue;
          }
          double w = 0;
          const QTextBlock last = doc.findBlock(cell.lastPosition());
          for (QTextBlock b = doc.findBlock(cell.firstPosition()); b.isValid(); b = b.next()) {
            double line = 0;
            for (auto f = b.begin(); !f.atEnd(); ++f) line += width(f.fragment(), text);
            w = std::max(w, line);
            if (b == last) break;
          }
          columns[c].push_back({w, p});
        }
      if (spans) out[i].push_back(p);
    }
    for (auto& column : columns) {
      std::sort(column.begin(), column.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (std::size_t n = 0; n < column.size() && n < 4 && column[n].first >= 0.95 * column[0].first; ++n)
        out[i].push_back(column[n].second);
    }
    if (out[i].empty()) out[i].push_back(0);
    std::sort(out[i].begin(), out[i].end());
    out[i].erase(std::unique(out[i].begin(), out[i].end()), out[i].end());
  }
  return out;
}

// A part of the laid-out document drawn on a page: the document's stretch [from, to) moved `dy`
// down (in the coordinates of the document's pages, page after page); or, for a row drawn from a
// model row, the model's drawing without its text and the row's own texts, moved `dy` down.
struct Slice {
  int page = 0;
  double from = 0, to = 0, dy = 0;
  const PaintRecording* drawing = nullptr;
  const std::vector<RowModel::Text>* texts = nullptr;
};

// Draws the slices page by page the way QTextDocument::print draws a document's pages: the whole
// page clipped, black text, the page number at the foot, right, inside the bottom margin.
void drawSlices(const QTextDocument& doc, QPagedPaintDevice& device, const std::vector<Slice>& slices) {
  QPainter painter(&device);
  if (!painter.isActive()) return;
  const double dpiY = device.logicalDpiY();
  const int horizontalMargin = int((2 / 2.54) * qt_defaultDpiX());
  const int verticalMargin = int((2 / 2.54) * qt_defaultDpiY());
  const QRectF body(0, 0, device.width(), device.height());
  const QPointF pageNumberPos(body.width() - horizontalMargin * dpiY / qt_defaultDpiY(),
                              body.height() - verticalMargin * dpiY / qt_defaultDpiY() +
                                  QFontMetrics(doc.defaultFont(), &device).ascent() + 5 * dpiY / 72.0);
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  const int pages = slices.empty() ? 1 : slices.back().page + 1;
  auto slice = slices.begin();
  for (int index = 0; index < pages; ++index) {
    if (index > 0 && !device.newPage()) return;
    painter.save();
    painter.translate(body.left(), body.top() - index * body.height());
    const QRectF view(0, index * body.height(), body.width(), body.height());
    painter.setClipRect(view);
    // Only the transformation changes between the parts of a page (the paint engine writes the
    // state anew after a restore).
    const QTransform page = painter.worldTransform();
    for (; slice != slices.end() && slice->page == index; ++slice) {
      const QTransform at = QTransform(page).translate(0, slice->dy);
      if (slice->drawing != nullptr) {
        slice->drawing->replay(painter, at);
        painter.setPen(QColor(Qt::black));
        for (const RowModel::Text& text : *slice->texts) text.layout->draw(&painter, text.origin);
        continue;
      }
      // Only the frames and blocks inside the stretch are drawn; it stops short of its ends so
      // that a table just touching it is left out.
      if (slice->to - slice->from < 0.02) continue;
      painter.setWorldTransform(at);
      QAbstractTextDocumentLayout::PaintContext ctx;
      ctx.clip = QRectF(0, slice->from + 0.01, body.width(), slice->to - slice->from - 0.02);
      ctx.palette.setColor(QPalette::Text, Qt::black);
      layout->draw(&painter, ctx);
    }
    painter.setWorldTransform(page);
    painter.setClipping(false);
    painter.setFont(QFont(doc.defaultFont()));
    const QString number = QString::number(index + 1);
    painter.drawText(qRound(pageNumberPos.x() - painter.fontMetrics().horizontalAdvance(number)),
                     qRound(pageNumberPos.y() + view.top()), number);
    painter.restore();
  }
}

// The models of the rows of each table that can be cut: a piece after the first two and before
// the last is drawn from the first piece with its markup (see row_stamps.h).
Models rowModels(const std::vector<HtmlTable>& tables, const std::vector<std::vector<PieceText>>& texts) {
  Models models(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (!tables[i].splittable) continue;
    const std::size_t n = tables[i].pieces.size();
    models[i].assign(n, -1);
    QHash<QString, std::ptrdiff_t> first;
    for (std::size_t p = 0; p < n; ++p) {
      const QString& skeleton = texts[i][p].skeleton;
      if (skeleton.isEmpty()) continue;
      const auto it = first.constFind(skeleton);
      if (it == first.constEnd()) {
        first.insert(skeleton, static_cast<std::ptrdiff_t>(p));
      } else if (p >= 2 && p + 1 < n) {
        models[i][p] = *it;
      }
    }
  }
  return models;
}

}  // namespace

bool printCut(const QString& html, const DocumentMaker& make, QPagedPaintDevice& device, bool modelRows) {
  const std::vector<HtmlTable> tables = htmlTables(html);
  if (std::none_of(tables.begin(), tables.end(), [](const HtmlTable& t) { return t.splittable && t.pieces.size() > 1; }))
    return false;
  std::vector<std::vector<PieceText>> texts(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i)
    for (const QString& piece : tables[i].pieces) texts[i].push_back(pieceText(piece));
  Models models = modelRows ? rowModels(tables, texts) : Models(tables.size());

  // The document of the headings, the model rows and the rows unlike them, laid out once; a row
  // that its model cannot stand for after all gets a table of its own, and the document is made
  // again.
  std::unique_ptr<QTextDocument> doc;
  QList<QTextTable*> frames;          // one for every piece: a model's for those drawn from it
  std::vector<qsizetype> logicalOf;   // where each table of the document stands among them
  std::vector<qsizetype> firstFrame;
  std::vector<QList<QTextLength>> columns;
  Page page;
  std::vector<std::vector<std::vector<RowModel::Text>>> rowTexts;  // of each piece drawn from a model
  // Each model used, by its table and piece: its cells read and its drawing recorded.
  struct ModelRow {
    RowModel row;
    PaintRecording drawing;
  };
  std::map<std::pair<std::size_t, std::ptrdiff_t>, ModelRow> modelRow;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 3) return false;
    doc = make(measuringHtml(html, tables, &models));
    frames = piecesFrames(tables, models, rootTables(*doc), logicalOf);
    firstFrame = measuredFrames(tables, frames);
    if (firstFrame.empty()) return false;
    // Every part of a table that can be cut gets the whole table's columns before the one layout.
    if (columns.empty()) {
      const auto probeRows = estimatedProbeRows(*doc, frames, firstFrame, tables, device, texts, models);
      columns = wholeColumns(html, tables, probeRows, make, device);
      if (columns.empty()) return false;
    }
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (tables[i].splittable)
        for (qsizetype f = 0; f < static_cast<qsizetype>(tables[i].pieces.size()) + 2; ++f)
          if (f < 2 || ownTable(&models, i, static_cast<std::size_t>(f - 2))) setColumns(frames[firstFrame[i] + f], columns[i]);
    page = layOutAsPrinted(*doc, device, 1e9);

    bool again = false;
    rowTexts.clear();
    rowTexts.resize(tables.size());
    modelRow.clear();
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (models[i].empty()) continue;
      rowTexts[i].resize(models[i].size());
      for (std::size_t p = 0; p < models[i].size(); ++p) {
        const std::ptrdiff_t m = models[i][p];
        if (m < 0) continue;
        const auto key = std::make_pair(i, m);
        auto it = modelRow.find(key);
        if (it == modelRow.end()) {
          it = modelRow.emplace(key, ModelRow()).first;
          QTextTable* table = frames[firstFrame[i] + 2 + m];
          bool usable = it->second.row.read(*doc, table, texts[i][static_cast<std::size_t>(m)], device);
          if (usable) {
            const auto [lo, hi] = textSpan(*doc->documentLayout(), table);
            it->second.drawing = recordDrawing(*doc, QRectF(0, lo + 0.01, device.width(), hi - lo - 0.02), device);
            usable = it->second.drawing.complete;
          }
          if (!usable) {
            // The model's markup is laid out as a table in every row.
            for (std::ptrdiff_t& other : models[i])
              if (other == m) other = -1;
            again = true;
            continue;
          }
        }
        if (!it->second.row.layOut(texts[i][p], device, rowTexts[i][p])) {
          models[i][p] = -1;
          again = true;
        }
      }
    }
    if (!again) break;
  }

  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  // What is drawn of the long page is chosen by a clip on the text of each table (the frame
  // rectangles of tables with a heading stand lower than their borders, so they cannot tell where
  // one table ends and the next begins).
  std::vector<std::pair<double, double>> spans;
  spans.reserve(static_cast<std::size_t>(frames.size()));
  {
    // Measured once for each table of the document; a piece drawn from a model shares its span.
    QHash<const QTextTable*, std::pair<double, double>> own;
    for (QTextTable* f : rootTables(*doc)) own.insert(f, textSpan(*layout, f));
    for (QTextTable* f : frames) spans.push_back(own.value(f));
  }
  const Plan plan = planPages(html, tables, make, device, *doc, frames, firstFrame, page, &spans);
  if (plan.followed != tables.size() ||
      std::none_of(plan.rows.begin(), plan.rows.end(), [](const auto& r) { return r.size() > 1; }))
    return false;
  auto box = [&](qsizetype k) { return layout->frameBoundingRect(frames[k]); };
  // What stands between the cut tables (text, other tables): the span of each stretch, the one
  // before the first cut table, between two, after the last.
  std::vector<std::pair<double, double>> between(tables.size() + 1, {1e18, -1e18});
  {
    std::vector<int> owner(static_cast<std::size_t>(frames.size()), -1);  // the cut table of each frame
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (tables[i].splittable)
        for (qsizetype f = 0; f < static_cast<qsizetype>(tables[i].pieces.size()) + 2; ++f)
          owner[static_cast<std::size_t>(firstFrame[i] + f)] = static_cast<int>(i);
    std::size_t gap = 0;
    qsizetype real = -1;
    const auto take = [&](double lo, double hi) {
      between[gap].first = std::min(between[gap].first, lo);
      between[gap].second = std::max(between[gap].second, hi);
    };
    for (auto it = doc->rootFrame()->begin(); !it.atEnd(); ++it) {
      if (it.currentFrame() != nullptr) {
        const qsizetype f = logicalOf[static_cast<std::size_t>(++real)];
        const int i = owner[static_cast<std::size_t>(f)];
        if (i >= 0) {
          gap = static_cast<std::size_t>(i) + 1;
        } else {
          take(spans[f].first, spans[f].second);
        }
      } else if (const QTextBlock b = it.currentBlock(); b.length() > 1) {
        const QRectF r = layout->blockBoundingRect(b);
        take(r.top(), r.bottom());
      }
    }
  }
  // Where the parts of a cut table stand on the long page, as the tables of its pages are put one
  // under the other: the heading's tables as much higher than their frame rectangles as the piece
  // under the heading with the first piece stands higher than where that table ends.
  std::vector<Slice> slices;
  double shift = 0;  // how much lower the stretch after the last table drawn stands printed
  std::size_t gap = 0;
  const auto stretch = [&](std::size_t g, double dy) {
    const auto [lo, hi] = between[g];
    if (lo < hi) slices.push_back({page.of(lo + dy), lo, hi, dy});
    return lo < hi ? hi + dy : -1.0;
  };
  double gapEnd = -1;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const HtmlTable& t = tables[i];
    const qsizetype k = firstFrame[i];
    if (!t.splittable) continue;  // drawn with the text around it
    if (std::abs(plan.shifts[i] - shift) > 0.5) return false;
    gapEnd = stretch(gap, shift);
    if (gapEnd >= 0 && (page.of(gapEnd) != plan.rows[i].front().page || gapEnd > page.contentBottom(page.of(gapEnd))))
      return false;
    gap = i + 1;
    const qsizetype first = k + 2;
    const qsizetype pieces = static_cast<qsizetype>(t.pieces.size());
    const double lowered = box(k + 1).bottom() - box(first).top();
    const auto top = [&](qsizetype f) { return box(f).top() - (f < first ? lowered : 0); };
    const auto bottom = [&](qsizetype f) { return top(f) + box(f).height(); };
    // The pieces' tables follow one another on the long page with the same space between them;
    // a piece drawn from a model stands where its own table would.
    const double spacing = pieces > 1 ? top(first + 1) - bottom(first) : 0;
    for (qsizetype f = first + 1, before = first; f < first + pieces; ++f) {
      if (!ownTable(&models, i, static_cast<std::size_t>(f - first))) continue;
      if (std::abs(top(f) - bottom(before) - spacing) > 1e-6) return false;
      before = f;
    }
    const auto frame = [&](qsizetype f, int onPage, double dy) {
      const std::size_t p = static_cast<std::size_t>(f - first);
      if (f >= first && !ownTable(&models, i, p)) {
        Slice s{onPage, 0, 0, dy};
        s.drawing = &modelRow.at({i, models[i][p]}).drawing;
        s.texts = &rowTexts[i][p];
        slices.push_back(s);
      } else {
        slices.push_back({onPage, spans[f].first, spans[f].second, dy});
      }
    };
    const double firstText = layout->blockBoundingRect(firstBlock(frames[first]->cellAt(0, 0))).top() - top(first);
    double dy = 0;
    for (std::size_t p = 0; p < plan.rows[i].size(); ++p) {
      const PageRows& rows = plan.rows[i][p];
      // The plan puts a table's top where frameBoundingRect() has it.
      const double y = rows.top - lowered;
      const qsizetype a = first + static_cast<qsizetype>(rows.first);
      double headingHeight = 0;  // the height of the table of the heading and the first piece
      if (p == 0) {
        frame(k + 1, rows.page, y - top(k + 1));
        headingHeight = box(k + 1).height();
      } else {
        // The heading, and under it the page's first piece where it stands in a table of both.
        frame(k, rows.page, y - top(k));
        frame(a, rows.page, y + plan.bodyText[i] + box(k + 1).top() - top(k + 1) - firstText - top(a));
        headingHeight = box(k).height() + box(a).height() - plan.shared[i];
      }
      dy = y + headingHeight - bottom(a);
      double printed = top(a) + dy;  // where the piece's table stands printed
      for (qsizetype f = a + 1; f < first + static_cast<qsizetype>(rows.last); ++f) {
        // Qt lays out in 64ths of a unit: the overlap is taken as it took the top margin.
        printed += box(f - 1).height() + spacing -
                   std::round(64 * (f == a + 1 ? plan.overlaps[i].first : plan.overlaps[i].second)) / 64;
        dy = printed - top(f);
        frame(f, rows.page, dy);
      }
    }
    shift = dy;  // the table's last piece, drawn or in the table with the heading
  }
  // What follows the last table has to end on the page that table ends on.
  const int lastPage = slices.back().page;
  gapEnd = stretch(gap, shift);
  if (gapEnd >= 0 && (page.of(gapEnd) != lastPage || gapEnd > page.contentBottom(lastPage))) return false;
  if (gapEnd >= 0) slices.back().page = lastPage;
  drawSlices(*doc, device, slices);
  return true;
}

}  // namespace velt::report
