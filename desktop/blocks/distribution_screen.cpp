#include "desktop/blocks/distribution_screen.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <optional>
#include <string>

#include "app/error_handler.h"
#include "app/startup.h"
#include "desktop/framework/screen_action.h"
#include "framework/block_actions.h"
#include "store/file_io.h"

namespace velt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr const char* kMonthLabels[12] = {"январь", "февраль", "март",     "апрель",
                                          "май",    "июнь",    "июль",     "август",
                                          "сентябрь", "октябрь", "ноябрь", "декабрь"};

std::string fieldName(int month) { return "p" + std::to_string(month); }

// The window manager draws the close control from these hints; without CustomizeWindowHint
// the platform would add the control whatever the hints say.
constexpr Qt::WindowFlags kFrameHints =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

}  // namespace

DistributionScreen::DistributionScreen(Session& session, const DistributionTable& table,
                                       QWidget* parent)
    : QDialog(parent), session_(session), table_(table) {
  setWindowFlags(kFrameHints | Qt::WindowCloseButtonHint);
  setWindowTitle(qs(kDistributionCaption));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(qs(table_.title), this);
  title->setObjectName("title");
  title->setAlignment(Qt::AlignCenter);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* unit = new QLabel(qs(table_.unit), this);
  unit->setObjectName("unit");
  unit->setAlignment(Qt::AlignCenter);
  layout->addWidget(unit);
  if (!table_.note.empty()) {
    auto* note = new QLabel(qs(table_.note), this);
    note->setObjectName("note");
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
  }

  auto* grid = new QGridLayout;
  auto* heading = new QLabel(qs(kMonthHeading), this);
  heading->setFont(bold);
  grid->addWidget(heading, 0, 0);
  for (int m = 1; m <= 12; ++m) {
    grid->addWidget(new QLabel(qs(kMonthLabels[m - 1]), this), m, 0);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(qs(fieldName(m)));
    edit->setAlignment(Qt::AlignRight);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QString(10, QLatin1Char('0'))) + 16);
    grid->addWidget(edit, m, 1);
    months_[static_cast<std::size_t>(m - 1)] = edit;
    connect(edit, &QLineEdit::editingFinished, this, [this, m] { monthLeft(m); });
  }
  grid->addWidget(new QLabel(qs(kYearSumLabel), this), 13, 0);
  sum_ = new QLineEdit(this);
  sum_->setObjectName("p13");
  sum_->setAlignment(Qt::AlignRight);
  sum_->setReadOnly(true);  // the sum is the program's, recomputed from the months
  sum_->setFocusPolicy(Qt::NoFocus);
  sum_->setMaximumWidth(months_[0]->maximumWidth());
  grid->addWidget(sum_, 13, 1);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);
  outcome_ = new QLabel(this);
  outcome_->setObjectName("outcome");
  outcome_->setWordWrap(true);
  layout->addWidget(outcome_);
}

// The base class deletes the fields after this object has ceased to be a DistributionScreen,
// and the field that has the focus then reports its editing as finished: that must not reach
// monthLeft any more.
DistributionScreen::~DistributionScreen() {
  for (QLineEdit* edit : months_) disconnect(edit, nullptr, this, nullptr);
}

bool DistributionScreen::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) refresh();
  return QDialog::event(e);
}

void DistributionScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  refresh();
}

void DistributionScreen::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  session_.errors().guard("p13 (" + std::string(table_.table) + ")", [&] {
    showShares(refreshShares(session_.db().table(table_.table), table_));
  });
  refreshing_ = false;
  if (session_.errors().endRequested()) QDialog::reject();
}

void DistributionScreen::monthLeft(int month) {
  if (refreshing_) return;
  QLineEdit* edit = months_[static_cast<std::size_t>(month - 1)];
  const std::string text = edit->text().toStdString();
  edit->setModified(false);
  refreshing_ = true;
  store::Table* t = nullptr;
  session_.errors().guard(std::string(table_.table), [&] { t = &session_.db().table(table_.table); });
  if (t) {
    std::optional<std::string> refusal;
    const ScreenActionResult r =
        runScreenAction(session_, "REPLACE " + std::string(table_.table) + "." + fieldName(month), [&] {
          try {
            const store::Value v = parseCellText(*t, fieldName(month), text);
            const std::size_t rec = sharesRecord(*t);
            if (std::get<double>(v) != t->number(rec, fieldName(month)))
              setShare(*t, table_, month, std::get<double>(v));
          } catch (const store::io::IoError&) {
            throw;  // the disk, not the value: the error handler's, and the outcome line's
          } catch (const store::StoreError& e) {
            refusal = e.what();
          }
        });
    outcome_->setText(r.undone);
    // A refused value is told as such and the field shows the stored share again.
    if (refusal) session_.ui().tell(*refusal, kErrorTitle, Icon::Stop);
  }
  refreshing_ = false;
  refresh();
}

void DistributionScreen::showShares(const Shares& s) {
  const store::Table& t = session_.db().table(table_.table);
  for (int m = 1; m <= 12; ++m) {
    // Shares with a decimal comma, as the grids show numbers.
    const QString text = qs(cellText(t.field(fieldName(m)), s.p[static_cast<std::size_t>(m - 1)]))
                             .replace(QLatin1Char('.'), QLatin1Char(','));
    QLineEdit* edit = months_[static_cast<std::size_t>(m - 1)];
    if (edit->text() != text) edit->setText(text);
  }
  sum_->setText(qs(cellText(t.field("p13"), s.p13)).replace(QLatin1Char('.'), QLatin1Char(',')));
  setCloseControl(s.valid);
}

void DistributionScreen::setCloseControl(bool enabled) {
  closeAllowed_ = enabled;
  // The flags of the native window only: the widget's own flags would recreate the window,
  // which hides a modal dialog and ends its event loop. They are given whole, so that the title
  // stays. A window manager that keeps its close control whatever the program asks (openbox
  // does) closes the window "by other means": the wrong sum is then told in reject().
  if (QWindow* w = windowHandle()) {
    const Qt::WindowFlags flags = kFrameHints | (enabled ? Qt::WindowCloseButtonHint : Qt::WindowFlags());
    if (flags != w->flags()) w->setFlags(flags);
  }
}

bool DistributionScreen::sumIsWrong() {
  for (int m = 1; m <= 12; ++m)
    if (months_[static_cast<std::size_t>(m - 1)]->isModified()) {
      months_[static_cast<std::size_t>(m - 1)]->setModified(false);
      monthLeft(m);
    }
  bool wrong = false;
  session_.errors().guard("p13 (" + std::string(table_.table) + ")", [&] {
    wrong = !refreshShares(session_.db().table(table_.table), table_).valid;
  });
  return wrong && !session_.errors().endRequested();
}

void DistributionScreen::keyPressEvent(QKeyEvent* e) {
  // Escape does not leave a table whose shares do not add up: the next calculation would
  // spread the year wrongly. The user is told, and stays to mend a share.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && sumIsWrong()) {
    session_.ui().tell(table_.message, kProgramTitle, Icon::Warning);
    return;
  }
  QDialog::keyPressEvent(e);
}

void DistributionScreen::closeEvent(QCloseEvent* e) {
  // The same for the window manager's close control, which some keep whatever the program asks.
  if (e->spontaneous() && sumIsWrong()) {
    session_.ui().tell(table_.message, kProgramTitle, Icon::Warning);
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void DistributionScreen::reject() {
  // Escape leaves a share being typed without leaving its field: it is stored first.
  for (int m = 1; m <= 12; ++m)
    if (months_[static_cast<std::size_t>(m - 1)]->isModified()) {
      months_[static_cast<std::size_t>(m - 1)]->setModified(false);
      monthLeft(m);
    }
  // The shares are stored as they stand; a wrong sum is told, not kept back.
  bool wrong = true;
  session_.errors().guard("p13 (" + std::string(table_.table) + ")", [&] {
    wrong = !refreshShares(session_.db().table(table_.table), table_).valid;
  });
  if (wrong) session_.ui().tell(table_.message, kProgramTitle, Icon::Warning);
  QDialog::reject();
}

void openDistributionScreen(Session& session, const DistributionTable& table, QWidget* parent) {
  DistributionScreen screen(session, table, parent);
  screen.exec();
}

}  // namespace velt
