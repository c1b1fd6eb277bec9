#include "totals/summation_screen.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/period_window.h"
#include "app/startup.h"
#include "framework/block_actions.h"
#include "totals/summation.h"
#include "totals/totals_viewer_window.h"

namespace velt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

SummationScreen::SummationScreen(Session& session, TotalsOpener openTotals, QWidget* parent)
    : QDialog(parent), session_(session), openTotals_(std::move(openTotals)) {
  setObjectName(QStringLiteral("f_sum"));
  setWindowTitle(qs(kProgramTitle));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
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
  layout->addSpacing(10);

  sum_ = new QPushButton(qs(kSumButton), this);
  sum_->setObjectName(QStringLiteral("sum"));
  chk1_ = new QCheckBox(qs(kSumWorkbookBox), this);
  chk1_->setObjectName(QStringLiteral("chk1"));
  view_ = new QPushButton(qs(kViewTotalsButton), this);
  view_->setObjectName(QStringLiteral("viewArchive"));
  chk2_ = new QCheckBox(qs(kTotalsWorkbookBox), this);
  chk2_->setObjectName(QStringLiteral("chk2"));
  for (QPushButton* b : {sum_, view_}) b->setAutoDefault(false);
  layout->addWidget(sum_);
  layout->addWidget(chk1_);
  layout->addSpacing(10);
  layout->addWidget(view_);
  layout->addWidget(chk2_);

  if (!openTotals_) {
    view_->setEnabled(false);
    chk2_->setEnabled(false);
  }

  connect(sum_, &QPushButton::clicked, this, [this] {
    const bool workbook = chk1_->isChecked();
    run("Суммирование результатов по блокам", [&] { runSummation(session_, workbook); });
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
  return QDialog::event(e);
}

void SummationScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  session_.errors().guard("f_sum", [&] { enterprise_->setText(qs(enterpriseName(session_))); });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void SummationScreen::run(std::string_view step, const std::function<void()>& action) {
  session_.errors().guard(step, action);
  if (session_.errors().endRequested() && isVisible()) reject();
}

SummationScreen::TotalsOpener openTotalsViewer(Session& session) {
  return [&session](QWidget* parent, bool workbook) {
    auto* viewer = new TotalsViewerWindow(session, workbook, parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
  };
}

void installSummationScreen(MainWindow& window, Session& session) {
  window.setSummationScreen([&session](QWidget* parent) {
    SummationScreen screen(session, openTotalsViewer(session), parent);
    screen.exec();
  });
}

}  // namespace velt
