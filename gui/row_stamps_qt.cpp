/*
 * Splits one table row's HTML into a skeleton and its cell texts, learns from a laid-out document
 * how each cell's line is set, and then lays out other rows' texts in the same way without a
 * document. A second path records the shapes the document draws, leaving out its text, and replays
 * them on another painter. pieceText supplies the texts for both RowModel::read and
 * RowModel::layOut, and read must have returned true before layOut is used, because it fills
 * cells_. Whatever cannot be reproduced exactly is refused, by false, an empty PieceText or a
 * recording with complete set to false.
 */
#include "gui/row_stamps.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>

namespace velt::report {

namespace {

bool blank(QStringView s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); });
}

// The text of a run of HTML with its entities read; false for an entity this does not know.
bool decoded(QStringView run, QString& out) {
  // The caller's buffer is reused, so after a false return it holds the part decoded so far and
  // must not be used.
  out.clear();
  out.reserve(run.size());
  for (qsizetype i = 0; i < run.size(); ++i) {
    if (run[i] != u'&') {
      out += run[i];
      continue;
    }
    const qsizetype end = run.indexOf(u';', i);
    // Up to nine characters may stand between the ampersand and the semicolon, which is enough for
    // the highest code point in decimal, #1114111, with eight. A bare ampersand with no semicolon
    // near it is refused.
    if (end < 0 || end - i > 10) return false;
    const QStringView name = run.sliced(i + 1, end - i - 1);
    char32_t code = 0;
    // The no-break space passes keptAsWritten later, since that tests for the ordinary space.
    if (name == u"nbsp") code = 0xA0;
    else if (name == u"amp") code = '&';
    else if (name == u"lt") code = '<';
    else if (name == u"gt") code = '>';
    else if (name == u"quot") code = '"';
    else if (name == u"apos") code = '\'';
    else if (name.size() > 1 && name[0] == u'#') {
      bool ok = false;
      const bool hex = name[1] == u'x' || name[1] == u'X';
      // #x41 is read from its third character in base 16 and #65 from its second in base 10; both
      // give 65, the letter A. With no digits the conversion fails and ok stays false.
      code = hex ? name.sliced(2).toUInt(&ok, 16) : name.sliced(1).toUInt(&ok, 10);
      if (!ok || code == 0 || code > 0x10FFFF) return false;
    } else {
      return false;
    }
    // A code above 0xFFFF becomes two QChars here, so the output is not always one unit per
    // entity.
    out += QString::fromUcs4(&code, 1);
    // The loop's own increment then steps past the semicolon.
    i = end;
  }
  return true;
}

// A text the page shows as written: no blanks that the HTML reader would collapse or drop.
bool keptAsWritten(const QString& s) {
  // Answered first because front() and back() need at least one character.
  if (s.isEmpty()) return true;
  if (s.front() == u' ' || s.back() == u' ') return false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\f') return false;
    // Single spaces inside are kept: "a b" passes, while "a  b" fails at its second space.
    if (c == u' ' && i > 0 && s[i - 1] == u' ') return false;
  }
  return true;
}

bool startsTag(QStringView tag, QLatin1StringView name) {
  // The tag must be longer than the name so that the character after the name can be read below.
  if (tag.size() <= name.size() || !tag.startsWith(name, Qt::CaseInsensitive)) return false;
  const QChar next = tag[name.size()];
  // Without this test the name for a th cell would also match a thead tag.
  return next == u'>' || next.isSpace() || next == u'/';
}

// A format that draws nothing but its font's glyphs in the text colour.
bool plain(const QTextCharFormat& f) {
  return !f.hasProperty(QTextFormat::ForegroundBrush) && !f.hasProperty(QTextFormat::BackgroundBrush) &&
         !f.hasProperty(QTextFormat::TextOutline) && !f.isAnchor() && !f.fontUnderline() && !f.fontOverline() &&
         !f.fontStrikeOut() && f.underlineStyle() == QTextCharFormat::NoUnderline &&
         f.verticalAlignment() == QTextCharFormat::AlignNormal && f.objectType() == QTextFormat::NoObject;
}

// Copies the painter's state and shapes into a PaintRecording. QPainter reports state changes
// through updateState before the draw they apply to, so state_ is current when add() copies it
// into the new operation. A shape or state that cannot be replayed clears out_.complete, and
// nothing here sets it again.
class RecordingEngine final : public QPaintEngine {
 public:
  // Claiming all features makes QPainter hand over transforms, brushes and opacity as they are,
  // instead of emulating them with other drawing calls.
  explicit RecordingEngine(PaintRecording& out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& s) override {
    // Just the parts flagged as changed are taken; the others keep the value from an earlier call.
    const DirtyFlags f = s.state();
    if (f & DirtyPen) state_.pen = s.pen();
    if (f & DirtyBrush) state_.brush = s.brush();
    if (f & DirtyBrushOrigin) state_.brushOrigin = s.brushOrigin();
    if (f & DirtyTransform) state_.transform = s.transform();
    if (f & DirtyOpacity) state_.opacity = s.opacity();
    if (f & DirtyHints) state_.hints = s.renderHints();
    if (f & DirtyCompositionMode) state_.mode = s.compositionMode();
    if (f & DirtyBackgroundMode) opaque_ = s.backgroundMode() == Qt::OpaqueMode;
    if (f & (DirtyClipRegion | DirtyClipPath)) clipped_ = s.clipOperation() != Qt::NoClip;
    // Read after the clip itself, so when both change in one update the enabled flag decides.
    if (f & DirtyClipEnabled) clipped_ = s.isClipEnabled();
  }

  // The array belongs to the caller for the length of the call, so its contents are copied.
  void drawRects(const QRectF* r, int n) override { add(PaintRecording::Op::Rects).rects.assign(r, r + n); }
  void drawRects(const QRect* r, int n) override {
    auto& op = add(PaintRecording::Op::Rects);
    // Integer shapes are widened to floating point, so replay deals with one kind of coordinates.
    for (int i = 0; i < n; ++i) op.rects.emplace_back(r[i]);
  }
  void drawLines(const QLineF* l, int n) override { add(PaintRecording::Op::Lines).lines.assign(l, l + n); }
  void drawLines(const QLine* l, int n) override {
    auto& op = add(PaintRecording::Op::Lines);
    for (int i = 0; i < n; ++i) op.lines.emplace_back(l[i]);
  }
  void drawPath(const QPainterPath& path) override { add(PaintRecording::Op::Path).path = path; }
  void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
    auto& op = add(PaintRecording::Op::Polygon);
    op.polygon = QPolygonF(QList<QPointF>(p, p + n));
    op.polygonMode = mode;
  }
  void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override {
    auto& op = add(PaintRecording::Op::Polygon);
    for (int i = 0; i < n; ++i) op.polygon << QPointF(p[i]);
    op.polygonMode = mode;
  }
  // This and the other empty overrides below record no operation; they just make the recording
  // incomplete, so a caller has to test complete before relying on a replay.
  void drawEllipse(const QRectF&) override { out_.complete = false; }
  void drawEllipse(const QRect&) override { out_.complete = false; }
  void drawPoints(const QPointF*, int) override { out_.complete = false; }
  void drawPoints(const QPoint*, int) override { out_.complete = false; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { out_.complete = false; }
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { out_.complete = false; }
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    out_.complete = false;
  }
  // The text is what the rows drawn from this one replace.
  void drawTextItem(const QPointF&, const QTextItem&) override {}

 private:
  // The returned reference points into out_.ops and holds until the next operation is added, so
  // callers fill in their shape at once.
  PaintRecording::Op& add(PaintRecording::Op::Kind kind) {
    // An operation carries neither a clip nor a background mode, so a shape drawn under either
    // could not be replayed faithfully.
    if (clipped_ || opaque_) out_.complete = false;
    PaintRecording::Op& op = out_.ops.emplace_back(state_);
    op.kind = kind;
    return op;
  }

  // Not owned: the recording must outlive the engine, which recordDrawing ensures by declaring it
  // before the device.
  PaintRecording& out_;
  PaintRecording::Op state_;  // the painter's state as it was last told, without a shape
  bool clipped_ = false, opaque_ = false;
};

// A device of the given one's size and resolution that records what is drawn on it.
class RecordingDevice final : public QPaintDevice {
 public:
  RecordingDevice(const QPaintDevice& like, PaintRecording& out)
      : engine_(out),
        width_(like.width()),
        height_(like.height()),
        widthMM_(like.widthMM()),
        heightMM_(like.heightMM()),
        colors_(like.colorCount()),
        depth_(like.depth()),
        dpiX_(like.logicalDpiX()),
        dpiY_(like.logicalDpiY()),
        physicalDpiX_(like.physicalDpiX()),
        physicalDpiY_(like.physicalDpiY()),
        ratio_(like.devicePixelRatio()) {}

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  // QPaintDevice answers width(), logicalDpiX() and the like through this call, so the copied
  // numbers make fonts and lengths resolve as on the original device.
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return width_;
      case PdmHeight: return height_;
      case PdmWidthMM: return widthMM_;
      case PdmHeightMM: return heightMM_;
      case PdmNumColors: return colors_;
      case PdmDepth: return depth_;
      case PdmDpiX: return dpiX_;
      case PdmDpiY: return dpiY_;
      case PdmPhysicalDpiX: return physicalDpiX_;
      case PdmPhysicalDpiY: return physicalDpiY_;
      case PdmDevicePixelRatio: return int(ratio_);
      // The plain ratio above cuts 1.5 down to 1; this one is multiplied by Qt's fixed-point
      // factor first and so keeps the fraction.
      case PdmDevicePixelRatioScaled: return int(ratio_ * devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  // paintEngine() is const but must hand out an engine that can be written to.
  mutable RecordingEngine engine_;
  int width_, height_, widthMM_, heightMM_, colors_, depth_, dpiX_, dpiY_, physicalDpiX_, physicalDpiY_;
  double ratio_;
};

}  // namespace

// Walks the piece from tag to tag, copying tags and blank runs to the skeleton and putting a mark
// in place of each cell text. A row with the cells "12" and "" yields those two texts and a
// skeleton with one mark, in the first cell. Rows that differ just in the wording of filled cells
// thus share a skeleton, while an empty cell against a filled one makes the skeletons differ. Any
// refusal returns an empty result.
PieceText pieceText(const QString& piece) {
  PieceText out;
  QString skeleton;
  skeleton.reserve(piece.size());
  bool inCell = false, cellHasText = false;
  int rows = 0;
  QString text;
  qsizetype at = 0;
  while (at < piece.size()) {
    const qsizetype lt = piece.indexOf(u'<', at);
    const qsizetype runEnd = lt < 0 ? piece.size() : lt;
    if (runEnd > at) {
      const QStringView run = QStringView(piece).sliced(at, runEnd - at);
      if (blank(run)) {
        skeleton += run;
      } else {
        // Text outside a cell is refused, and so is a second run in the same cell, as in "a"
        // followed by a bold "b", because one cell stands for one text. decoded must run before
        // keptAsWritten, since it fills the text that is tested.
        if (!inCell || cellHasText || !decoded(run, text) || !keptAsWritten(text)) return {};
        out.cells.back() = text;
        cellHasText = true;
        skeleton += QChar(1);
      }
    }
    if (lt < 0) break;
    const qsizetype gt = piece.indexOf(u'>', lt);
    if (gt < 0) return {};
    const QStringView tag = QStringView(piece).sliced(lt, gt + 1 - lt);
    // Comments and declarations are refused, not skipped.
    if (tag.startsWith(u"<!")) return {};
    if (startsTag(tag, QLatin1StringView("<tr"))) {
      if (++rows > 1) return {};
    } else if (startsTag(tag, QLatin1StringView("<td")) || startsTag(tag, QLatin1StringView("<th"))) {
      if (inCell) return {};
      inCell = true;
      cellHasText = false;
      out.cells.emplace_back();
    } else if (startsTag(tag, QLatin1StringView("</td")) || startsTag(tag, QLatin1StringView("</th"))) {
      if (!inCell) return {};
      inCell = false;
    }
    // Tags are kept with their attributes, so a different width or style gives a different
    // skeleton.
    skeleton += tag;
    at = gt + 1;
  }
  // A cell left open or a piece without a row is refused here; a second row was already refused
  // above.
  if (inCell || rows != 1) return {};
  out.skeleton = std::move(skeleton);
  return out;
}

void PaintRecording::replay(QPainter& painter, const QTransform& base) const {
  // last starts as the identity, so without this flag a first operation with an identity transform
  // would be drawn without base.
  bool first = true;
  QTransform last;
  for (const Op& op : ops) {
    if (first || op.transform != last) {
      // The recorded transform applies first and base after it: a point moved by 10 in the
      // recording and by 30 in base lands 40 further on.
      painter.setWorldTransform(op.transform * base);
      last = op.transform;
      first = false;
    }
    painter.setPen(op.pen);
    painter.setBrush(op.brush);
    painter.setBrushOrigin(op.brushOrigin);
    painter.setOpacity(op.opacity);
    if (painter.renderHints() != op.hints) {
      // setRenderHints switches the named hints and leaves others alone, so surplus ones are
      // cleared first. With A and B set and B and C wanted, this clears A and the next call sets B
      // and C.
      painter.setRenderHints(painter.renderHints() & ~op.hints, false);
      painter.setRenderHints(op.hints, true);
    }
    if (painter.compositionMode() != op.mode) painter.setCompositionMode(op.mode);
    switch (op.kind) {
      case Op::Rects: painter.drawRects(op.rects.data(), static_cast<int>(op.rects.size())); break;
      case Op::Lines: painter.drawLines(op.lines.data(), static_cast<int>(op.lines.size())); break;
      case Op::Path: painter.drawPath(op.path); break;
      case Op::Polygon:
        // A polyline stays open and unfilled; drawPolygon would close it and fill it with the
        // brush.
        if (op.polygonMode == QPaintEngine::PolylineMode)
          painter.drawPolyline(op.polygon);
        else
          painter.drawPolygon(op.polygon, op.polygonMode == QPaintEngine::WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        break;
    }
  }
  // The painter is left at base, not at its former transform, and its pen, brush, opacity, hints
  // and mode stay as the last operation set them. A caller that needs its own state must save it
  // around the call.
  painter.setWorldTransform(base);
}

PaintRecording recordDrawing(const QTextDocument& doc, const QRectF& clip, const QPaintDevice& like) {
  PaintRecording out;
  RecordingDevice device(like, out);
  QPainter painter(&device);
  if (!painter.isActive()) {
    out.complete = false;
    return out;
  }
  QAbstractTextDocumentLayout::PaintContext ctx;
  // The clip goes to the layout and is not set on the painter, where it would make add() mark the
  // recording incomplete.
  ctx.clip = clip;
  ctx.palette.setColor(QPalette::Text, Qt::black);
  doc.documentLayout()->draw(&painter, ctx);
  painter.end();
  return out;
}

// Lays the text out as a single line with the cell's font, option, width and positions. It
// succeeds when the whole text fits on that line and the line's vertical measures equal the
// recorded ones.
bool RowModel::layOutCell(const Cell& cell, const QString& text, const QPaintDevice& device,
                          QTextLayout& layout) const {
  layout.setText(cell.shown(text));
  // Binding the font to the device makes its point size resolve at that device's resolution.
  layout.setFont(QFont(cell.font, &device));
  layout.setTextOption(cell.option);
  layout.setPosition(cell.layoutPosition);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return false;
  }
  line.setLineWidth(cell.lineWidth);
  line.setPosition(cell.linePosition);
  // A second valid line means the text wrapped at the cell's width.
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  // The comparison is exact on purpose: a character taken from a fallback font can raise the
  // ascent, and the row would then no longer have the model's height.
  return !more && line.textLength() == layout.text().size() && line.ascent() == cell.ascent &&
         line.descent() == cell.descent && line.height() == cell.height;
}

// Builds the model from a one-row table and the texts that produced it. After a false return
// cells_ may hold just the first cells, so the model must not be used.
bool RowModel::read(const QTextDocument& doc, QTextTable* table, const PieceText& own, const QPaintDevice& device) {
  cells_.clear();
  if (table->rows() != 1) return false;
  const QAbstractTextDocumentLayout* layout = doc.documentLayout();
  for (int c = 0; c < table->columns(); ++c) {
    const QTextTableCell cell = table->cellAt(0, c);
    // cellAt gives the same cell for every column it spans. A cell over columns 0 and 1 is taken
    // at column 0 and passed over at column 1, so index counts cells, not columns.
    if (cell.row() != 0 || cell.column() != c) continue;
    const std::size_t index = cells_.size();
    if (index >= own.cells.size()) return false;
    const QTextBlock b = doc.findBlock(cell.firstPosition());
    // Both ends must lie in the same block, so a cell with several paragraphs is refused.
    if (!b.isValid() || doc.findBlock(cell.lastPosition()) != b) return false;
    Cell m;
    m.empty = own.cells[index].isEmpty();
    // Text that must not wrap is kept together by no-break spaces.
    m.noBreak = b.blockFormat().nonBreakableLines();
    if (b.text() != m.shown(own.cells[index])) return false;
    // An empty cell needs no measures, because layOut skips it.
    if (m.empty) {
      cells_.push_back(std::move(m));
      continue;
    }
    const QTextLayout* tl = b.layout();
    if (tl == nullptr || tl->lineCount() != 1) return false;
    int fragments = 0;
    QTextCharFormat format = b.charFormat();
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
      ++fragments;
      format = it.fragment().charFormat();
    }
    // More than one fragment means the format changes within the text, which a single font cannot
    // reproduce.
    if (fragments > 1 || !plain(format)) return false;
    const QTextLine line = tl->lineAt(0);
    m.font = format.font();
    m.option = tl->textOption();
    m.layoutPosition = tl->position();
    m.linePosition = line.position();
    m.lineWidth = line.width();
    m.ascent = line.ascent();
    m.descent = line.descent();
    m.height = line.height();
    // QTextDocumentLayout draws a block's layout at the origin of its cell, which is where the
    // block's rectangle stands less the layout's own position.
    m.origin = layout->blockBoundingRect(b).topLeft() - tl->position();
    // The model is tried on the row's own text first: if that does not come out like the
    // document's line, other texts would not either.
    QTextLayout mine;
    if (!layOutCell(m, own.cells[index], device, mine)) return false;
    const QTextLine l = mine.lineAt(0);
    // The cursor positions at both ends also catch a difference in alignment, which the width
    // alone would not show.
    if (l.naturalTextWidth() != line.naturalTextWidth() || l.cursorToX(0) != line.cursorToX(0) ||
        l.cursorToX(l.textLength()) != line.cursorToX(line.textLength()))
      return false;
    cells_.push_back(std::move(m));
  }
  // Texts left over without a table cell make the model invalid too.
  return cells_.size() == own.cells.size();
}

// Fills out with one layout per non-empty cell, so it can be shorter than the row. After a false
// return it may hold the layouts made before the failure.
bool RowModel::layOut(const PieceText& row, const QPaintDevice& device, std::vector<Text>& out) const {
  out.clear();
  if (row.cells.size() != cells_.size()) return false;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    // An empty cell of the model has no font or measures to lay a text out with, so the pattern of
    // empty cells must match.
    if (cells_[i].empty != row.cells[i].isEmpty()) return false;
    if (cells_[i].empty) continue;
    auto layout = std::make_unique<QTextLayout>();
    if (!layOutCell(cells_[i], row.cells[i], device, *layout)) return false;
    // The layout already carries its position within the cell, so it is to be drawn at the cell's
    // origin.
    out.push_back({std::move(layout), cells_[i].origin});
  }
  return true;
}

}  // namespace velt::report
