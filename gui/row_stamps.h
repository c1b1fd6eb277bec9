// Body rows of a long table printed from another row of the same markup. Most rows of a report's
// table are written by one line of its template: they differ in their texts only. Laying out and
// drawing each of them as a table costs far more in Qt than the text they carry, so one row of each
// markup is laid out by Qt, and the others take its geometry: its borders and backgrounds are
// drawn again where the row stands, and each cell's text is laid out on its own in the place and
// with the font, alignment and line width Qt gave the same cell of that row. Everything is checked
// against Qt's layout of the model row; a row that does not fit it is laid out by Qt itself.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTransform>

#include <memory>
#include <vector>

class QPaintDevice;
class QTextDocument;
class QTextTable;

namespace velt::report {

// The markup of a piece of a table's body with its texts taken out, and the text of each cell
// as the page shows it. The skeleton is empty for a piece that cannot be drawn from another: more
// than one row, text outside a cell, two texts in one cell, an entity this does not know, blanks
// the page would collapse.
struct PieceText {
  QString skeleton;
  std::vector<QString> cells;
};
PieceText pieceText(const QString& piece);

// What Qt draws of a part of a laid-out document but its text: fills and lines with the pen,
// brush and transformation each was drawn with. `complete` is false when the drawing holds
// anything else (clips, images, ellipses), and then it cannot stand for the part.
class PaintRecording {
 public:
  struct Op {
    enum Kind { Rects, Lines, Path, Polygon } kind = Rects;
    QPen pen;
    QBrush brush;
    QPointF brushOrigin;
    QTransform transform;
    double opacity = 1;
    QPainter::RenderHints hints;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    std::vector<QRectF> rects;
    std::vector<QLineF> lines;
    QPainterPath path;
    QPolygonF polygon;
    int polygonMode = 0;
  };
  std::vector<Op> ops;
  bool complete = true;

  // Draws it again, `base` applied after the transformation each part was drawn with.
  void replay(QPainter& painter, const QTransform& base) const;
};

// Records the drawing of the document's stretch `clip` (the document laid out for `like`).
PaintRecording recordDrawing(const QTextDocument& doc, const QRectF& clip, const QPaintDevice& like);

// A row of a laid-out table and the cells' texts of other rows laid out as its cells are.
class RowModel {
 public:
  // Reads the model row from the laid-out table of one row whose texts `own` are; false when
  // the row cannot stand for others (a cell of several blocks or lines, a text the page shows
  // differently, a format that draws more than its font, text Qt lays out otherwise than alone).
  bool read(const QTextDocument& doc, QTextTable* table, const PieceText& own, const QPaintDevice& device);

  // The texts of a row laid out in the model's cells, each with the point it is drawn at: where
  // the model's cell stands in the laid-out document (the row is drawn moved from there as the
  // model's drawing is). False when a text would take another line or line height than the model's.
  struct Text {
    std::unique_ptr<QTextLayout> layout;
    QPointF origin;
  };
  bool layOut(const PieceText& row, const QPaintDevice& device, std::vector<Text>& out) const;

 private:
  struct Cell {
    QFont font;
    QTextOption option;
    QPointF layoutPosition, linePosition, origin;
    double lineWidth = 0, ascent = 0, descent = 0, height = 0;
    bool empty = true, noBreak = false;
    QString shown(const QString& text) const {
      return noBreak ? QString(text).replace(u' ', QChar(QChar::Nbsp)) : text;
    }
  };
  std::vector<Cell> cells_;
  bool layOutCell(const Cell& cell, const QString& text, const QPaintDevice& device, QTextLayout& layout) const;
};


}  // namespace velt::report
