/*
 * Builds a modal dialog that runs the summation for the selected enterprise and shows its loss
 * bounds by voltage level beside two charts. A press of the sum button sends runSummation through
 * run(), and the report data it fills goes to showSummation, which refreshes the charts and the
 * table from that one object. The status line is then composed from the outcome, the undone text
 * and the session's failure count. The archive button goes through the same run() but hands over
 * to the supplied opener. The two functions at the end connect the dialog to the archive viewer
 * and to the main window.
 */
#include "desktop/totals/summation_screen.h"

#include "desktop/framework/screen_action.h"

#include <array>
#include <optional>

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"
#include "app/period.h"
#include "framework/block_actions.h"
#include "framework/workbook_export.h"
#include "gui/chart_paint.h"
#include "totals/summation.h"
#include "totals/totals_charts.h"
#include "desktop/totals/totals_viewer_window.h"
#include "store/utf8_path.h"

namespace velt {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The rows of the figures beside the charts: the level totals and the total, by their names in sump.
constexpr std::array<std::pair<const char*, const char*>, 7> kFigureRows{{{"0,4 кВ", "04"},
                                                                        {"6-20 кВ", "6"},
                                                                        {"35 кВ", "35"},
                                                                        {"110 кВ", "110"},
                                                                        {"220-330 кВ", "220"},
                                                                        {"500-750 кВ", "500"},
                                                                        {"Итого", ""}}};

// A name that is missing, or whose value is not a number, gives an empty string, so its cell stays
// blank instead of showing a zero.
QString printed(const report::Values& v, const std::string& name) {
  const auto it = v.find(name);
  const report::Number* n = it == v.end() ? nullptr : std::get_if<report::Number>(&it->second);
  return n != nullptr ? qs(report::formatNumber(*n)) : QString();
}

}  // namespace

ChartView::ChartView(QString note, QWidget* parent) : QWidget(parent), note_(std::move(note)) {
  // Qt no longer erases the background before painting, so paintEvent has to fill the whole
  // rectangle itself; without that fill old pixels could remain.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(560, 240);
}

void ChartView::setChart(const report::Chart& chart) {
  chart_ = chart;
  has_ = true;
  update();
}

void ChartView::clear() {
  // The old chart data stays in chart_; has_ alone decides whether paintEvent and chart() use it.
  has_ = false;
  update();
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(QColor(160, 160, 160));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the shrink:
  // a view 560 wide gets its right edge on pixel 559, the last one visible.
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
  enterprise_ = new QLabel(this);
  enterprise_->setObjectName(QStringLiteral("enterprise"));
  enterprise_->setAlignment(Qt::AlignCenter);
  layout->addWidget(enterprise_);
  // The period every figure of the screen belongs to.
  period_ = new QLabel(this);
  period_->setObjectName(QStringLiteral("period"));
  period_->setAlignment(Qt::AlignCenter);
  layout->addWidget(period_);
  layout->addSpacing(10);

  // The ampersand makes the caption's first letter the Alt shortcut.
  sum_ = new QPushButton(QStringLiteral("&") + qs(kSumButton), this);
  sum_->setObjectName(QStringLiteral("sum"));
  chk1_ = new QCheckBox(qs(kSumWorkbookBox), this);
  chk1_->setObjectName(QStringLiteral("chk1"));
  view_ = new QPushButton(QStringLiteral("&") + qs(kViewTotalsButton), this);
  view_->setObjectName(QStringLiteral("viewArchive"));
  chk2_ = new QCheckBox(qs(kTotalsWorkbookBox), this);
  chk2_->setObjectName(QStringLiteral("chk2"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
  // one of these.
  for (QPushButton* b : {sum_, view_}) b->setAutoDefault(false);
  layout->addWidget(sum_);
  layout->addWidget(chk1_);
  layout->addSpacing(10);
  layout->addWidget(view_);
  layout->addWidget(chk2_);
  layout->addSpacing(14);

  auto* figuresTitle = new QLabel(QStringLiteral("Условно-постоянные потери, тыс. кВт·ч"), this);
  figuresTitle->setAlignment(Qt::AlignCenter);
  layout->addWidget(figuresTitle);
  figures_ = new QTableWidget(static_cast<int>(kFigureRows.size()), 3, this);
  figures_->setObjectName(QStringLiteral("levelFigures"));
  figures_->setHorizontalHeaderLabels({QStringLiteral("нижняя\nграница"), QStringLiteral("расчетное\nзначение"),
                                       QStringLiteral("верхняя\nграница")});
  QStringList rowNames;
  for (const auto& [label, code] : kFigureRows) rowNames << QString::fromUtf8(label);
  figures_->setVerticalHeaderLabels(rowNames);
  figures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  figures_->setSelectionMode(QAbstractItemView::NoSelection);
  figures_->setFocusPolicy(Qt::NoFocus);
  figures_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  figures_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  figures_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  figures_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With both scroll bars off, the table must be exactly as tall as its content or rows would be
  // cut. With a header of 40, a frame of 1 and seven rows of 30 the height is 40 + 2 + 210 = 252.
  int tableHeight = figures_->horizontalHeader()->sizeHint().height() + 2 * figures_->frameWidth();
  for (int r = 0; r < figures_->rowCount(); ++r) tableHeight += figures_->verticalHeader()->sectionSize(r);
  figures_->setFixedHeight(tableHeight);
  layout->addWidget(figures_);
  // What the last summation did: summed, written into the workbook, or why not.
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  layout->addWidget(status_);
  layout->addStretch(1);

  // The charts of the last summation, beside the buttons that make it.
  auto* charts = new QVBoxLayout;
  levels_ = new ChartView(qs(kChartsBeforeSum), this);
  levels_->setObjectName(QStringLiteral("levelsChart"));
  blocks_ = new ChartView(QString(), this);
  blocks_->setObjectName(QStringLiteral("blocksChart"));
  blocks_->setMinimumHeight(320);
  // Height is shared 4 to 5 as long as the minimum heights allow it: 900 pixels split into 400 and
  // 500.
  charts->addWidget(levels_, 4);
  charts->addWidget(blocks_, 5);
  // Only the chart column has a stretch factor, so it takes the extra width when the window grows.
  outer->addLayout(charts, 1);

  if (!openTotals_) {
    view_->setEnabled(false);
    chk2_->setEnabled(false);
  }

  connect(sum_, &QPushButton::clicked, this, [this] {
    const bool workbook = chk1_->isChecked();
    report::ReportData shown;
    // Taken before the run so that a failure recorded during it can be told from earlier ones,
    // even when the summation still returns Done.
    const int failures = session_.errors().failures();
    std::optional<SumOutcome> outcome;
    const QString undone =
        run("Суммирование результатов по блокам", [&] { outcome = runSummation(session_, workbook, &shown); });
    // Called whatever the outcome: if the run left the report empty, the charts and figures are
    // emptied too.
    showSummation(shown);
    const bool clean = session_.errors().failures() == failures;
    QString text = undone;
    // If the action broke off before runSummation returned, outcome is empty and equals neither
    // value, so the undone text stands.
    if (outcome == SumOutcome::NotComputed) {
      text = qs(kSummationNotComputed);
    } else if (outcome == SumOutcome::Done) {
      const CurrentPeriod p = currentPeriod(session_);
      text = QStringLiteral("Просуммировано: ") + qs(periodCaption(p.tper, p.y));
      if (workbook)
        text += clean ? QStringLiteral(" Лист 11 записан в ") +
                            qs(utf8FromPath(session_.db().dir() / pathFromUtf8(periodWorkbookName(p.tper, p.y))))
                      : QStringLiteral(" Лист 11 не записан");
    }
    status_->setText(text);
  });
  connect(view_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw.
    if (!openTotals_) return;
    const bool workbook = chk2_->isChecked();
    // The returned text is dropped here, so the status line keeps the last summation's message.
    run("Просмотр архива суммарных потерь", [&] { openTotals_(this, workbook); });
  });
}

SummationScreen::~SummationScreen() = default;

bool SummationScreen::event(QEvent* e) {
  // Every activation shows the selected enterprise again.
  if (e->type() == QEvent::WindowActivate)
    session_.errors().guard("f_sum", [&] { enterprise_->setText(qs(enterpriseName(session_))); });
  return QDialog::event(e);
}

// The enterprise, period and title are read from the session at each showing, and the window is
// centred again each time.
void SummationScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  session_.errors().guard("f_sum", [&] {
    enterprise_->setText(qs(enterpriseName(session_)));
    const CurrentPeriod p = currentPeriod(session_);
    period_->setText(qs(periodCaption(p.tper, p.y)));
    setWindowTitle(qs(std::string(kProgramTitle) + " — " + std::string(kSummationHeading) + " — " +
                      enterpriseName(session_)));
  });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Subtracting the dialog's own centre gives its top-left corner. For a 1920 by 1040 area at
    // the origin and a 1000 by 700 dialog, (959, 519) minus (499, 349) is (460, 170).
    move(area.center() - rect().center());
  }
}

void SummationScreen::showSummation(const report::ReportData& shown) {
  // A summation that printed nothing (the period not computed) leaves no figures of an earlier one.
  for (auto [view, name] : {std::pair{levels_, kLevelsChart}, std::pair{blocks_, kBlocksChart}}) {
    const auto it = shown.charts.find(name);
    if (it != shown.charts.end())
      view->setChart(it->second);
    else
      view->clear();
  }
  // Value names are a prefix plus the row's code, in the column order lower bound, computed value,
  // upper bound. Row 0 has code 04 and reads mnsum04, srsum04 and mxsum04. The codes must match
  // the names the report uses, or the cells stay blank.
  for (int r = 0; r < static_cast<int>(kFigureRows.size()); ++r) {
    const std::string code = kFigureRows[static_cast<std::size_t>(r)].second;
    const std::array<std::string, 3> names{"mnsum" + code, "srsum" + code, "mxsum" + code};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(printed(shown.values, names[static_cast<std::size_t>(c)]));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (code.empty()) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      // The table takes ownership of the item and deletes the one it replaces, so repeated
      // summations do not pile up items.
      figures_->setItem(r, c, item);
    }
  }
}

QString SummationScreen::run(std::string_view step, const std::function<void()>& action) {
  const ScreenActionResult r = runScreenAction(session_, step, action);
  // The action may leave a request to end the session, which closes this dialog as well. The
  // visibility test skips a dialog that is already hidden. reject() only hides it, so the caller
  // can still set its labels afterwards.
  if (session_.errors().endRequested() && isVisible()) reject();
  return r.undone;
}

// The returned function holds the session by reference, so the session must outlive it. show()
// does not wait: the action that opened the viewer ends while the viewer is still open. The viewer
// deletes itself on closing, or goes with its parent if that is destroyed first.
SummationScreen::TotalsOpener openTotalsViewer(Session& session) {
  return [&session](QWidget* parent, bool workbook) {
    auto* viewer = new TotalsViewerWindow(session, workbook, parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
  };
}

void installSummationScreen(MainWindow& window, Session& session) {
  window.setSummationScreen([&session](QWidget* parent) {
    // A new screen is built for each opening, so it starts without charts or figures from an
    // earlier one. exec() blocks until it closes, which keeps this local object alive for as long
    // as it is in use.
    SummationScreen screen(session, openTotalsViewer(session), parent);
    screen.exec();
  });
}

}  // namespace velt
