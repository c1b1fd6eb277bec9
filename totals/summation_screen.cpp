/*
 * Shows the summation dialog: two buttons with their workbook boxes on the left, the charts of the
 * last summation on the right. Both buttons go through run(), which puts the work under the
 * session's error guard and closes the dialog once an end is requested. The summing itself is
 * runSummation's; the dialog passes it the box's state and spreads the resulting charts over two
 * ChartView widgets. The totals viewer arrives as a callback, and installSummationScreen ties it
 * all to the main window.
 */
#include "totals/summation_screen.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/period_window.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "platform/report/chart_paint.h"
#include "totals/summation.h"
#include "totals/totals_charts.h"
#include "totals/totals_viewer_window.h"

namespace velt {

namespace {

// The size is passed because a string_view need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

ChartView::ChartView(QString note, QWidget* parent) : QWidget(parent), note_(std::move(note)) {
  // Tells Qt not to clear the background, so paintEvent has to cover the whole rectangle itself;
  // its white fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(560, 240);
}

void ChartView::setChart(const report::Chart& chart) {
  chart_ = chart;
  has_ = true;
  update();
}

// The old chart stays in chart_ but is not drawn while has_ is false; the note takes its place.
void ChartView::clear() {
  has_ = false;
  update();
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(QColor(160, 160, 160));
  // Drawn one pixel smaller because a one-pixel pen would put the right and bottom edges outside
  // the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!has_) {
    p.setPen(Qt::black);
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }
  drawChart(p, QRectF(rect()).adjusted(8, 6, -8, -6), chart_, 8.0);
}

SummationScreen::SummationScreen(Session& session, TotalsOpener openTotals, QWidget* parent)
    : QDialog(parent), session_(session), openTotals_(std::move(openTotals)) {
  setObjectName(QStringLiteral("f_sum"));
  setWindowTitle(qs(kProgramTitle));
  setModal(true);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(18, 14, 18, 14);
  outer->setSpacing(18);
  auto* layout = new QVBoxLayout;
  outer->addLayout(layout);
  layout->setSpacing(8);

  auto* heading = new QLabel(qs(kSummationHeading), this);
  heading->setObjectName(QStringLiteral("heading"));
  QFont f = heading->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  heading->setFont(f);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  // Left without text here; showEvent and each activation fill it in.
  enterprise_ = new QLabel(this);
  enterprise_->setObjectName(QStringLiteral("enterprise"));
  enterprise_->setAlignment(Qt::AlignCenter);
  layout->addWidget(enterprise_);
  layout->addSpacing(10);

  sum_ = new QPushButton(qs(kSumButton), this);
  sum_->setObjectName(QStringLiteral("sum"));
  chk1_ = new QCheckBox(qs(kSumWorkbookBox), this);
  chk1_->setObjectName(QStringLiteral("chk1"));
  view_ = new QPushButton(qs(kViewTotalsButton), this);
  view_->setObjectName(QStringLiteral("viewArchive"));
  chk2_ = new QCheckBox(qs(kTotalsWorkbookBox), this);
  chk2_->setObjectName(QStringLiteral("chk2"));
  // Push buttons in a QDialog are auto-default unless told otherwise; with this off, pressing
  // Enter does not start a summation or open the viewer.
  for (QPushButton* b : {sum_, view_}) b->setAutoDefault(false);
  layout->addWidget(sum_);
  layout->addWidget(chk1_);
  layout->addSpacing(10);
  layout->addWidget(view_);
  layout->addWidget(chk2_);
  layout->addStretch(1);

  // The charts of the last summation, beside the buttons that make it.
  auto* charts = new QVBoxLayout;
  levels_ = new ChartView(qs(kChartsBeforeSum), this);
  levels_->setObjectName(QStringLiteral("levelsChart"));
  blocks_ = new ChartView(QString(), this);
  blocks_->setObjectName(QStringLiteral("blocksChart"));
  blocks_->setMinimumHeight(320);
  charts->addWidget(levels_, 4);
  charts->addWidget(blocks_, 5);
  outer->addLayout(charts, 1);

  // Without an opener the viewer's button and its box stay visible but greyed out.
  if (!openTotals_) {
    view_->setEnabled(false);
    chk2_->setEnabled(false);
  }

  connect(sum_, &QPushButton::clicked, this, [this] {
    const bool workbook = chk1_->isChecked();
    report::Charts shown;
    run("Суммирование результатов по блокам", [&] { runSummation(session_, workbook, &shown); });
    // A summation that printed nothing (the period not computed) leaves no charts of an earlier one.
    for (auto [view, name] : {std::pair{levels_, kLevelsChart}, std::pair{blocks_, kBlocksChart}}) {
      // Each view is looked up by its own chart name, so one missing chart clears only its own
      // view. This also works after run() has closed the dialog, since reject() hides it without
      // destroying the widgets.
      const auto it = shown.find(name);
      if (it != shown.end())
        view->setChart(it->second);
      else
        view->clear();
    }
  });
  connect(view_, &QPushButton::clicked, this, [this] {
    if (!openTotals_) return;
    const bool workbook = chk2_->isChecked();
    run("Просмотр архива суммарных потерь", [&] { openTotals_(this, workbook); });
  });
}

SummationScreen::~SummationScreen() = default;

bool SummationScreen::event(QEvent* e) {
  // Every activation shows the selected enterprise again.
  if (e->type() == QEvent::WindowActivate)
    session_.errors().guard("f_sum", [&] { enterprise_->setText(qs(enterpriseName(session_))); });
  // Passed on in every case, so the refresh of the label adds to Qt's own handling and does not
  // replace it.
  return QDialog::event(e);
}

void SummationScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  session_.errors().guard("f_sum", [&] { enterprise_->setText(qs(enterpriseName(session_))); });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred at show time, when the size is known. An area of 1920 by 1080 from 0,0 has its
    // centre at 959,539, a dialog of 800 by 500 at 399,249, so it moves to 560,290.
    move(area.center() - rect().center());
  }
}

void SummationScreen::run(std::string_view step, const std::function<void()>& action) {
  session_.errors().guard(step, action);
  // Rejecting ends the exec() loop that keeps the dialog open; a dialog already hidden is left
  // alone.
  if (session_.errors().endRequested() && isVisible()) reject();
}

// The session is held by reference and must outlive the returned opener. The viewer is shown
// without blocking and deletes itself on closing, so nobody keeps the pointer.
SummationScreen::TotalsOpener openTotalsViewer(Session& session) {
  return [&session](QWidget* parent, bool workbook) {
    auto* viewer = new TotalsViewerWindow(session, workbook, parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
  };
}

void installSummationScreen(MainWindow& window, Session& session) {
  window.setSummationScreen([&session](QWidget* parent) {
    // Built anew at each opening, so charts from an earlier visit are not kept; exec() holds the
    // callback until the dialog closes, and the screen then goes with the stack.
    SummationScreen screen(session, openTotalsViewer(session), parent);
    screen.exec();
  });
}

}  // namespace velt
