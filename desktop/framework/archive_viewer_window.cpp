#include "desktop/framework/archive_viewer_window.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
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
#include <string>
#include <utility>

#include "desktop/framework/buttons.h"
#include "app/startup.h"
#include "desktop/framework/screen_action.h"

namespace velt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* label(QWidget* parent, const char* name, std::string_view text) {
  auto* l = new QLabel(qs(text), parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

ArchiveViewerWindow::ArchiveViewerWindow(Session& session, const BlockDefinition& def, QWidget* parent)
    : ArchiveViewerWindow(session, archiveViewOf(def), parent) {}

QTableWidget* makeArchivePeriodList(QWidget* parent) {
  auto* list = new QTableWidget(0, 1, parent);
  list->setObjectName("archiveList");
  list->setHorizontalHeaderLabels({qs(kArchiveListHeader)});
  list->verticalHeader()->hide();
  list->horizontalHeader()->setStretchLastSection(true);
  list->horizontalHeader()->setSectionsClickable(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setShowGrid(false);
  list->setTabKeyNavigation(false);
  // The period keys are " 6/2008" and "12/2008": a fixed-pitch font keeps their slashes lined up.
  QFont keys = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  keys.setBold(parent->font().bold());
  list->setFont(keys);
  // The heading is a caption like the others. Every property is marked as set, or the header
  // would take the fixed-pitch font of the list after all.
  QFont caption = parent->font();
  caption.setResolveMask(QFont::AllPropertiesResolved);
  list->horizontalHeader()->setFont(caption);
  const QFontMetrics fm(keys);
  list->setMinimumWidth(std::max(fm.horizontalAdvance(QStringLiteral("00/0000")),
                                 list->horizontalHeader()->fontMetrics().horizontalAdvance(
                                     qs(kArchiveListHeader))) +
                        40);
  // Rows as high as their text, so that a year of months and the year itself fit at once.
  list->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
  list->setMinimumHeight((fm.height() + 6) * 14 + list->horizontalHeader()->sizeHint().height());
  return list;
}

ArchiveViewerWindow::ArchiveViewerWindow(Session& session, ArchiveView view, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      session_(session),
      view_(std::move(view)) {
  setWindowTitle(qs(kArchiveViewerTitle));
  setObjectName("archive_viewer");  // the name its size and place are kept under
  setModal(false);

  list_ = makeArchivePeriodList(this);

  month_ = new QComboBox(this);
  month_->setObjectName("firstMonth");
  for (std::string_view m : kMonthsGenitive) month_->addItem(qs(m));
  month_->setCurrentIndex(std::clamp(session_.state().m_beg, 1, 12) - 1);
  // The drop-down is bound to m_beg: a chosen month is the run's first month at once.
  connect(month_, &QComboBox::currentIndexChanged, this,
          [this](int index) { session_.state().m_beg = index + 1; });

  auto* del = boldButton(this, "deleteEntry", "&Удалить из архива");
  auto* print = boldButton(this, "printPeriod", "За &период");
  print->setToolTip(qs(kCumulativeHint));
  print->setStatusTip(qs(kCumulativeHint));
  connect(del, &QPushButton::clicked, this, &ArchiveViewerWindow::deleteEntry);
  connect(print, &QPushButton::clicked, this, &ArchiveViewerWindow::printPeriod);

  // Reads as a sentence towards the list: "c: января по ---> 6/2008".
  auto* range = new QGridLayout;
  range->addWidget(label(this, "fromLabel", "c: "), 0, 0);
  range->addWidget(month_, 0, 1);
  range->addWidget(label(this, "toLabel", "по"), 1, 0);
  auto* arrow = label(this, "arrowLabel", "---> ");
  arrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  range->addWidget(arrow, 1, 1);

  auto* left = new QVBoxLayout;
  left->addLayout(range);
  left->addStretch(1);
  left->addWidget(del);
  left->addWidget(print);

  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addWidget(list_, 1);

  status_ = new QStatusBar(this);
  status_->setObjectName("status");
  status_->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(status_);

  refresh(0);
}

ArchiveViewerWindow::~ArchiveViewerWindow() = default;

bool ArchiveViewerWindow::event(QEvent* e) {
  // A dialog has no status bar of its own: the hints of the buttons go to the viewer's.
  if (e->type() == QEvent::StatusTip) {
    // A hint shows while the pointer is on its button; then the outcome of the last action
    // comes back.
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    status_->showMessage(tip.isEmpty() ? feedback_ : tip);
    return true;
  }
  return QDialog::event(e);
}

void ArchiveViewerWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!centred_) {
    centred_ = true;
    adjustSize();
    QRect over;
    if (QWidget* p = parentWidget()) over = p->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen()) over = s->availableGeometry();
    if (over.isValid()) {
      QRect frame = frameGeometry();
      frame.moveCenter(over.center());
      move(frame.topLeft());
    }
  }
  list_->setFocus();
  // The list could not be read and the user chose to end the program there.
  if (session_.errors().endRequested())
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void ArchiveViewerWindow::done(int result) {
  // Whatever the viewer was opened for, the next one starts with one substation again.
  session_.state().pr_999 = 0;
  QDialog::done(result);
}

bool ArchiveViewerWindow::run(std::string_view step, const std::function<void()>& action) {
  const int failuresBefore = session_.errors().failures();
  feedback_ = runScreenAction(session_, std::string(step) + " (" + view_.name + ")", action).undone;
  status_->showMessage(feedback_);
  if (session_.errors().endRequested() && isVisible()) reject();
  return session_.errors().failures() == failuresBefore;
}

void showArchiveViewer(QPointer<ArchiveViewerWindow>& viewer,
                       const std::function<ArchiveViewerWindow*()>& make) {
  if (!viewer) {
    viewer = make();
    if (!viewer) return;
    viewer->setAttribute(Qt::WA_DeleteOnClose);
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

void ArchiveViewerWindow::reload() { refresh(list_->currentRow()); }

void ArchiveViewerWindow::refresh(int row) {
  entries_.clear();
  run("read_arx", [&] { entries_ = openArchiveList(session_, view_); });
  list_->setRowCount(static_cast<int>(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i)
    list_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(qs(entries_[i].mes_god)));
  if (!entries_.empty()) list_->setCurrentCell(std::clamp(row, 0, list_->rowCount() - 1), 0);
}

std::optional<ArchiveEntry> ArchiveViewerWindow::selectedEntry() const {
  const int row = list_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return std::nullopt;
  return entries_[static_cast<std::size_t>(row)];
}

void ArchiveViewerWindow::deleteEntry() {
  const auto entry = selectedEntry();
  if (entry) {
    const int row = list_->currentRow();
    bool deleted = false;
    run("Удалить из архива", [&] { deleted = deleteArchiveEntry(session_, view_, *entry); });
    if (deleted) refresh(row);
  }
  list_->setFocus();
}

void ArchiveViewerWindow::printPeriod() {
  // With nothing archived there is no period: the print refuses it as a wrong one.
  const ArchiveEntry entry = selectedEntry().value_or(ArchiveEntry{});
  ArchivePrint outcome = ArchivePrint::WrongPeriod;
  const bool ok = run("За период", [&] {
    outcome = printArchivePeriod(session_, view_, entry, month_->currentIndex() + 1);
  });
  if (ok && outcome == ArchivePrint::Printed) accept();
}

}  // namespace velt
