#include "desktop/totals/totals_viewer_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/startup.h"
#include "desktop/framework/screen_action.h"
#include "desktop/framework/archive_viewer_window.h"
#include "totals/totals_archive.h"

namespace velt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TotalsViewerWindow::TotalsViewerWindow(Session& session, bool workbook, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session),
      workbook_(workbook) {
  setWindowTitle(qs(kTotalsViewerTitle));
  setObjectName("read_arxs");
  setModal(false);

  list_ = makeArchivePeriodList(this);

  month_ = new QComboBox(this);
  month_->setObjectName("firstMonth");
  for (std::string_view m : kMonthsGenitive) month_->addItem(qs(m));
  month_->setCurrentIndex(std::clamp(session_.state().m_beg, 1, 12) - 1);
  connect(month_, &QComboBox::currentIndexChanged, this, [this](int index) { session_.state().m_beg = index + 1; });

  // Alt+П prints from the list without Tabbing to the button (Enter in the list does not).
  auto* print = new QPushButton(QStringLiteral("За &период"), this);
  print->setObjectName("printPeriod");
  print->setAutoDefault(false);
  print->setMinimumWidth(print->sizeHint().width() + 16);
  print->setToolTip(qs(kCumulativeHint));
  print->setStatusTip(qs(kCumulativeHint));
  connect(print, &QPushButton::clicked, this, &TotalsViewerWindow::printPeriod);

  auto* range = new QGridLayout;
  range->addWidget(new QLabel(QStringLiteral("c: "), this), 0, 0);
  range->addWidget(month_, 0, 1);
  range->addWidget(new QLabel(QStringLiteral("по"), this), 1, 0);
  auto* arrow = new QLabel(QStringLiteral("---> "), this);
  arrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  range->addWidget(arrow, 1, 1);
  auto* left = new QVBoxLayout;
  left->addLayout(range);
  left->addStretch(1);
  left->addWidget(print);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addWidget(list_, 1);
  status_ = new QStatusBar(this);
  status_->setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(status_);

  run("read_arxs", [&] { entries_ = openTotalsList(session_); });
  list_->setRowCount(static_cast<int>(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i)
    list_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(qs(entries_[i].mes_god)));
  if (!entries_.empty()) list_->setCurrentCell(0, 0);
}

TotalsViewerWindow::~TotalsViewerWindow() = default;

bool TotalsViewerWindow::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    // A hint shows while the pointer is on its button; then the outcome of the last action
    // comes back.
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    status_->showMessage(tip.isEmpty() ? feedback_ : tip);
    return true;
  }
  return QDialog::event(e);
}

void TotalsViewerWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!centred_) {
    centred_ = true;
    adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(s->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  list_->setFocus();
}

bool TotalsViewerWindow::run(std::string_view step, const std::function<void()>& action) {
  const int failuresBefore = session_.errors().failures();
  feedback_ = runScreenAction(session_, step, action).undone;
  status_->showMessage(feedback_);
  if (session_.errors().endRequested() && isVisible()) reject();
  return session_.errors().failures() == failuresBefore;
}

void TotalsViewerWindow::printPeriod() {
  // With nothing archived there is no period: the print refuses it as a wrong one.
  const int row = list_->currentRow();
  const ArchiveEntry entry = row >= 0 && static_cast<std::size_t>(row) < entries_.size()
                                 ? entries_[static_cast<std::size_t>(row)]
                                 : ArchiveEntry{};
  ArchivePrint outcome = ArchivePrint::WrongPeriod;
  // The list is built again inside the action, so that tmp goes with sum_per and "Velt.xls"
  // should the action be cut or fail.
  run("За период", [&] {
    outcome = printTotalsOf(session_, entry.nmes, entry.ngod, month_->currentIndex() + 1, workbook_);
  });
  if (row >= 0) list_->setCurrentCell(row, 0);
  // A step that failed (the workbook, say) and that the user chose to go on from leaves the
  // rest of the run to its end: the report follows and the viewer closes.
  if (outcome == ArchivePrint::Printed && isVisible() && !session_.errors().endRequested()) accept();
}

}  // namespace velt
