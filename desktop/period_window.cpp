#include "desktop/period_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/period.h"
#include "app/startup.h"
#include "desktop/framework/screen_action.h"

namespace velt {

PeriodWindow::PeriodWindow(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      session_(session) {
  setObjectName(QStringLiteral("f_rasper"));
  setWindowTitle(QStringLiteral("Информация о расчетном периоде"));
  setAttribute(Qt::WA_DeleteOnClose);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  auto* row = new QHBoxLayout;
  column->addLayout(row);
  row->setSpacing(8);
  row->addWidget(new QLabel(QStringLiteral("Расчет за: "), this));

  period_ = new QComboBox(this);
  period_->setObjectName(QStringLiteral("tper"));
  for (const std::string& name : session_.state().n_mec) period_->addItem(QString::fromStdString(name));
  period_->setMaxVisibleItems(13);
  row->addWidget(period_);

  year_ = new QSpinBox(this);
  year_->setObjectName(QStringLiteral("y"));
  year_->setRange(kFirstYear, kLastYear);
  // A typed year is taken when the user confirms it (Enter, Tab or leaving the box), not at
  // every digit: the arrows still store at once.
  year_->setKeyboardTracking(false);
  row->addWidget(year_);
  period_->installEventFilter(this);
  year_->installEventFilter(this);
  row->addWidget(new QLabel(QStringLiteral("года"), this));
  row->addStretch(1);
  outcome_ = new QLabel(this);
  outcome_->setObjectName(QStringLiteral("outcome"));
  outcome_->setWordWrap(true);
  outcome_->hide();
  column->addWidget(outcome_);

  connect(period_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!syncing_ && index >= 0) store(index + 1, year_->value());
  });
  connect(year_, &QSpinBox::valueChanged, this, [this](int y) {
    if (!syncing_) store(period_->currentIndex() + 1, y);
  });

  // Wide enough for its title in the window manager's title bar.
  setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 140);
  refresh();
}

template <class F>
bool PeriodWindow::act(const std::string& step, F&& fn) {
  // After shutdown the tables are closed; nothing may open them again.
  if (!session_.running()) return false;
  const ScreenActionResult r = runScreenAction(session_, step, std::forward<F>(fn));
  if (session_.errors().endRequested()) emit endRequested();
  if (!r.undone.isEmpty()) {
    outcome_->setText(r.undone);
    outcome_->show();
    fitHeight();
  }
  return !r.undone.isEmpty();
}

void PeriodWindow::fitHeight() {
  // The window is as high as its rows need at its width: a message of several lines shows
  // whole, and once it goes the window is one row high again.
  layout()->activate();
  const int need = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                 : layout()->totalSizeHint().height();
  if (need > 0 && need != height()) resize(width(), std::max(need, minimumSizeHint().height()));
}

void PeriodWindow::store(int tper, int y) {
  refreshFailed_ = false;
  const bool failed = act("rasper: tper = " + std::to_string(tper) + ", y = " + std::to_string(y),
                          [&] { setPeriod(session_.db().table("rasper"), session_.state(), tper, y); });
  // A period stored puts away what an earlier failure said.
  if (!failed && session_.running()) {
    if (!outcome_->isHidden()) {
      outcome_->clear();
      outcome_->hide();
      fitHeight();
    }
  }
  // After a failed step the controls go back to what the table holds.
  showStored();
  emit periodChanged();
}

void PeriodWindow::refresh() {
  const int failuresBefore = session_.errors().failures();
  act("rasper: расчетный период", [&] {
    const PeriodInfo p = session_.refreshPeriod();
    const int y = std::clamp(p.y, kFirstYear, kLastYear);
    if (y != p.y) setPeriod(session_.db().table("rasper"), session_.state(), p.tper, y);
  });
  refreshFailed_ = session_.errors().failures() != failuresBefore;
  if (!refreshFailed_) showStored();
}

void PeriodWindow::showStored() {
  if (!session_.running()) return;
  act("rasper", [&] {
    const store::Table& rasper = session_.db().table("rasper");
    const std::size_t rec = periodRecord(rasper);
    const int tper = static_cast<int>(std::lround(rasper.number(rec, "tper")));
    const int y = static_cast<int>(std::lround(rasper.number(rec, "y")));
    syncing_ = true;
    period_->setCurrentIndex(std::clamp(tper, 1, kYearPeriod) - 1);
    year_->setValue(y);
    syncing_ = false;
  });
  syncing_ = false;
}

bool PeriodWindow::event(QEvent* e) {
  // A period that cannot be read is reported once, not again each time the error box closes
  // and gives the activation back to this window.
  if (e->type() == QEvent::WindowActivate && !refreshFailed_) refresh();
  return QWidget::event(e);
}

bool PeriodWindow::eventFilter(QObject* watched, QEvent* e) {
  // The window stands beside the main window, active at start-up: the main window's shortcut
  // letters (a block, the month board, a menu) work from here too, before the drop-down takes
  // the letter for a search of its months.
  if (e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::AltModifier && !key->text().isEmpty() && key->text().at(0).isLetter()) {
      emit shortcutPressed(QKeySequence(Qt::ALT | Qt::Key(key->text().at(0).toUpper().unicode())));
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void PeriodWindow::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  if (e->isAccepted()) emit closed();
}

}  // namespace velt
