/*
 * Runs two modal dialogs: one edits the sne record of a substation or of the enterprise, the other
 * sums the substations and shows the archive of the sums. The first builds its boxes from
 * sneLines(), stores a box when its editing finishes, and stores the focused box before a button's
 * action, so that the action works on what is on the screen. Afterwards refresh() rereads the
 * record, so the boxes show what is stored, not what was typed. Failed actions are told in the
 * outcome line, and a dialog closes once the error handler has asked for the end of the program.
 */
#include "desktop/blocks/sne_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "desktop/framework/buttons.h"
#include "app/error_handler.h"
#include "desktop/main_window.h"
#include "desktop/period_window.h"
#include "app/startup.h"
#include "blocks/block_common.h"
#include "blocks/auxiliaries/sne.h"
#include "blocks/auxiliaries/sne_import.h"
#include "blocks/auxiliaries/sne_calc.h"
#include "desktop/framework/archive_viewer_window.h"
#include "desktop/framework/screen_action.h"
#include "framework/block_actions.h"
#include "store/file_io.h"

namespace velt {

namespace {

// The length is passed on because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A button whose tip is also its status-line text.
QPushButton* button(QWidget* parent, const char* name, std::string_view text, std::string_view tip = {}) {
  return boldButton(parent, name, text, tip, tip);
}

QLabel* bold(QWidget* parent, std::string_view text) {
  auto* l = new QLabel(qs(text), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// Room for the widest value a counter box holds (a power of seven digits with decimals).
int boxWidth(const QWidget* w) { return QFontMetrics(w->font()).horizontalAdvance(QStringLiteral("00000000")) + 14; }

// A box that takes no typing looks so: grey, as the window behind it.
void greyed(QLineEdit* e) {
  // Works on a copy of the box's own palette, so other widgets keep theirs. Base is the colour
  // behind a line edit's text.
  QPalette p = e->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  e->setPalette(p);
}

// A number as the screen shows it: with a decimal comma.
QString shown(const std::string& text) { return qs(text).replace(QLatin1Char('.'), QLatin1Char(',')); }

// The line under the buttons that tells an action that failed, its writes undone.
QLabel* outcomeLine(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(QStringLiteral("outcome"));
  l->setWordWrap(true);
  return l;
}

// Uses the frame, title bar included, since move() places a window by its frame. It has to follow
// the final resize, or the window would be centred by its old size.
void centreOnScreen(QWidget* w) {
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect frame = w->frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    w->move(frame.topLeft());
  }
}

}  // namespace

SneScreen::SneScreen(Session& session, QWidget* parent) : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("f_sne"));
  setWindowTitle(qs(kSneScreenTitle));
  setModal(true);
  // Fixed for the life of the dialog: the record chosen in the session, or the enterprise's own if
  // none is. Later steps use nom1_, so a change of k_res while the dialog is open does not switch
  // the record.
  nom1_ = session_.state().k_res.value_or(kEnterpriseRecord);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(4);
  enterprise_ = new QLabel(this);
  enterprise_->setObjectName(QStringLiteral("enterprise"));
  enterprise_->setAlignment(Qt::AlignCenter);
  layout->addWidget(enterprise_);

  auto* nameRow = new QHBoxLayout;
  nameLabel_ = new QLabel(QStringLiteral("Наименование подстанции"), this);
  nameLabel_->setObjectName(QStringLiteral("nameLabel"));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("nazv"));
  name_->setMinimumWidth(QFontMetrics(name_->font()).horizontalAdvance(QString(22, QChar(0x0428))) / 2 + 60);
  nameRow->addWidget(nameLabel_);
  nameRow->addWidget(name_);
  nameRow->addStretch(1);
  layout->addLayout(nameRow);
  // The signal comes with Enter and with the loss of focus, whether or not the text changed;
  // commit() sorts out the unchanged ones.
  connect(name_, &QLineEdit::editingFinished, this, [this] { commit(name_); });

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  int row = 0;
  // Shares the row counter with the loop below. Column 0 is for the title or caption, so heading i
  // stands in column i + 1, above box i.
  const auto headings = [&](std::string_view title, const std::vector<std::string>& heads) {
    grid->addWidget(bold(this, title), row, 0);
    for (std::size_t i = 0; i < heads.size(); ++i) {
      auto* h = bold(this, heads[i]);
      h->setAlignment(Qt::AlignCenter);
      grid->addWidget(h, row, static_cast<int>(i) + 1);
    }
    ++row;
  };
  // Makes one of three kinds of box. Without a field it is a fixed 0 and stays out of boxes_, so
  // refresh() does not touch it; a read-only field is filled by refresh() but not stored from
  // here; an editable one is also connected to commit().
  const auto makeBox = [&](const SneBox& b) {
    auto* e = new QLineEdit(this);
    e->setFixedWidth(boxWidth(e));
    e->setAlignment(Qt::AlignRight);
    if (b.field.empty()) {
      e->setObjectName(QStringLiteral("zero"));
      e->setText(QStringLiteral("0"));
      e->setReadOnly(true);
      e->setFocusPolicy(Qt::NoFocus);
      greyed(e);
    } else {
      e->setObjectName(qs(b.field));
      e->setReadOnly(!b.editable);
      if (!b.editable) {
        e->setFocusPolicy(Qt::NoFocus);
        greyed(e);
      }
      // This map drives refresh(), box() and the destructor, and the object name, which is the
      // same field, tells commit() where to store.
      boxes_[b.field] = e;
      if (b.editable) connect(e, &QLineEdit::editingFinished, this, [this, e] { commit(e); });
    }
    return e;
  };

  // Remembers that the second heading has been placed: it goes in once, before the first line of
  // group 2.
  bool equipment = false;
  headings("Напряжение подстанции, кВ", substationVoltages());
  for (const SneLine& line : sneLines()) {
    if (line.group == 2 && !equipment) {
      equipment = true;
      headings("Напряжение оборудования, кВ", equipmentVoltages());
    }
    auto* caption = new QLabel(qs(line.caption), this);
    caption->setContentsMargins(0, 0, 12, 0);  // the longest caption does not touch its box
    // The sub-lines of line 10 stand under "полных".
    if (line.caption.rfind("только", 0) == 0) {
      // Measured in the caption's own font, so the sub-lines stay under that word when the font
      // size changes.
      const QFontMetrics fm(caption->font());
      caption->setIndent(fm.horizontalAdvance(QStringLiteral("10.Число ячеек с КРУН:  ")));
    }
    grid->addWidget(caption, row, 0);
    for (std::size_t i = 0; i < line.boxes.size(); ++i)
      grid->addWidget(makeBox(line.boxes[i]), row, static_cast<int>(i) + 1);
    ++row;
  }
  grid->setColumnStretch(7, 1);
  // The lines and the norms scroll where the screen is too low for them; the buttons stay in view.
  auto* body = new QWidget(this);
  // The boxes were created as children of the dialog; adding their layouts to this one makes them
  // children of body, and so they scroll with it.
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(4);
  bodyLayout->addLayout(grid);

  auto* norms = new QGridLayout;
  norms->setHorizontalSpacing(6);
  norms->addWidget(bold(this, "Норма суммарного расхода,тыс.кВтч"), 0, 0, 1, 2);
  chk1_ = new QCheckBox(QStringLiteral("на охлаждение тр-ров"), this);
  chk1_->setObjectName(QStringLiteral("chk1"));
  chk2_ = new QCheckBox(QStringLiteral("на обогрев выкл."), this);
  chk2_->setObjectName(QStringLiteral("chk2"));
  norms->addWidget(chk1_, 1, 0);
  norms->addWidget(chk2_, 2, 0);
  // The two norms are ordinary boxes of the record, entered in boxes_ like the others. They must
  // exist before the tab order below, where looking up a missing field would add a null entry.
  norms->addWidget(makeBox(SneBox{"oxtr", true}), 1, 1);
  norms->addWidget(makeBox(SneBox{"oxb", true}), 2, 1);
  norms->setColumnStretch(2, 1);
  // Each check box is followed by its own norm.
  setTabOrder(chk1_, boxes_["oxtr"]);
  setTabOrder(boxes_["oxtr"], chk2_);
  setTabOrder(chk2_, boxes_["oxb"]);
  bodyLayout->addSpacing(6);
  bodyLayout->addLayout(norms);
  bodyLayout->addStretch(1);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("lines"));
  scroll_->setWidget(body);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_, 1);
  // The clicked signal is used because refresh() sets the check marks from the stored norms:
  // setChecked() emits toggled but not clicked, so showing a norm does not write it again. The
  // other norm is passed as nullopt.
  connect(chk1_, &QCheckBox::clicked, this, [this](bool on) {
    run("rasper.chk1", [&] { setNorms(session_, on, std::nullopt); });
  });
  connect(chk2_, &QCheckBox::clicked, this, [this](bool on) {
    run("rasper.chk2", [&] { setNorms(session_, std::nullopt, on); });
  });

  auto* buttons = new QGridLayout;
  // Alt and the underlined letter press each button from wherever the focus is.
  auto* calc = button(this, "calculate", "&Расчет", "Расчет");
  auto* write = button(this, "writeArchive", "&Запись в архив");
  auto* view = button(this, "viewArchive", "Просмотр &архива", "Просмотр и печать расхода из архива");
  auto* inputs = button(this, "dataReport", "Просмотр и печать &исходных данных");
  auto* fromFile = button(this, "addFromFile", "&Сложение данных с других комп-ров",
                          "Выбрать файл  sne.dbf  ");
  buttons->addWidget(calc, 0, 0);
  buttons->addWidget(write, 0, 1);
  buttons->addWidget(view, 0, 2);
  buttons->addWidget(inputs, 1, 0, 1, 2);
  buttons->addWidget(fromFile, 1, 2);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  outcome_ = outcomeLine(this);
  layout->addWidget(outcome_);

  connect(calc, &QPushButton::clicked, this, [this] {
    run("Расчет (sne)", [&] { calculateSne(session_, nom1_); });
  });
  connect(write, &QPushButton::clicked, this, [this] {
    run("Запись в архив (sne)", [&] { writeSneArchive(session_, nom1_); });
    // A viewer already open would go on showing the archive as it was before the write.
    if (viewer_) viewer_->reload();
  });
  connect(view, &QPushButton::clicked, this, [this] {
    run("Просмотр архива (sne)", [&] {
      // The session's state is set before sneArchiveView() is called with it: k_res names this
      // dialog's record, and pr_999 is 0 here but 1 in the dialog of the sums.
      session_.state().k_res = nom1_;
      session_.state().pr_999 = 0;
      showArchiveViewer(viewer_, [this] { return new ArchiveViewerWindow(session_, sneArchiveView(session_), this); });
    });
  });
  connect(fromFile, &QPushButton::clicked, this, [this] {
    run("R_ADD (sne)", [&] { addSneCountersAsked(session_, nom1_); });
  });
  connect(inputs, &QPushButton::clicked, this, [this] {
    run("REPORT FORM data_sne PREVIEW", [&] { session_.ui().preview(sneDataReport(session_, nom1_)); });
  });
}

// The base class hides and deletes the boxes after this object has ceased to be a SneScreen,
// and the box that has the focus then reports its editing as finished: that must not reach
// commit() any more.
SneScreen::~SneScreen() {
  disconnect(name_, nullptr, this, nullptr);
  for (auto& [field, e] : boxes_) disconnect(e, nullptr, this, nullptr);
}

void SneScreen::fitScreen() {
  // All the lines in view where the screen is high enough; else as high as it is, the lines
  // scrolling under the enterprise's name and above the buttons, which stay in view.
  QWidget* body = scroll_->widget();
  const int bar = scroll_->verticalScrollBar()->sizeHint().width();
  // Horizontal scrolling is switched off, so the width must hold the widest line and the vertical
  // bar beside it, or the last boxes would be cut.
  scroll_->setMinimumWidth(body->sizeHint().width() + bar);
  QSize want = sizeHint();
  // Swaps the scroll area's modest height hint for the full height of its content. If the dialog
  // asks for 500, of which the area is 200, and the content needs 700, the result is 1000; a
  // screen with 768 available then cuts it to 720, and the lines scroll.
  want.setHeight(want.height() - scroll_->sizeHint().height() + body->sizeHint().height());
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Room for the window manager's title bar and border.
    want = want.boundedTo(area.size() - QSize(16, 48));
  }
  resize(want);
}

// Null for a field that has no box; the fixed zeros have no field and cannot be found here.
QLineEdit* SneScreen::box(std::string_view field) const {
  const auto it = boxes_.find(field);
  return it == boxes_.end() ? nullptr : it->second;
}

bool SneScreen::event(QEvent* e) {
  // After a failed activation the window is not activated again from here: closing the error
  // message gives it the activation back, and the same failure would come round without end.
  if (e->type() == QEvent::WindowActivate && !activationFailed_) activate();
  return QDialog::event(e);
}

void SneScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The order matters: activate() fills the texts and hides or shows the name row, fitScreen()
  // measures the result, and the centring needs the final size.
  activate();
  fitScreen();
  centreOnScreen(this);
}

void SneScreen::activate() {
  // A message shown during the steps below can bring a new activation when it closes; the flag
  // keeps that from starting this again inside itself.
  if (activating_) return;
  activating_ = true;
  // The guard's outcome is read from the failure counter: a number different from the one before
  // means that a step failed.
  const int before = session_.errors().failures();
  session_.errors().guard("f_sne: nom = " + std::to_string(session_.state().k_pes) +
                              ", nom1 = " + std::to_string(nom1_),
                          [&] {
                            enterprise_->setText(qs(enterpriseName(session_)));
                            record_ = requireSneRecord(session_, nom1_);
                          });
  activationFailed_ = session_.errors().failures() != before;
  // The enterprise's own record has no substation name to edit, so the row is hidden for it.
  const bool substation = nom1_ != kEnterpriseRecord;
  nameLabel_->setVisible(substation);
  name_->setVisible(substation);
  refresh();
  activating_ = false;
  if (session_.errors().endRequested() && isVisible()) reject();
}

void SneScreen::refresh() {
  // There is no record until an activation has succeeded; the boxes then stay as they are.
  if (!record_) return;
  session_.errors().guard("f_sne: refresh", [&] {
    store::Table& sne = session_.db().table("sne");
    // A name still being typed is left alone. The test needs the modified flag as well as the
    // focus, because after a commit the focus may remain while the stored name has to be shown.
    if (!name_->hasFocus() || !name_->isModified())
      name_->setText(qs(trimmedText(sne.text(*record_, "nazv"))));
    // Setting the text from code does not emit editingFinished, so this cannot lead back into
    // commit().
    for (auto& [field, e] : boxes_) e->setText(shown(sneBoxText(session_, *record_, field)));
    const SneNorms n = readNorms(session_);
    chk1_->setChecked(n.chk1);
    chk2_->setChecked(n.chk2);
  });
}

// Stores one box, or the name, as a screen action and then shows the record again. A value that is
// not accepted leaves the action as a text in refusal, not as an exception, so it gets a message
// of its own instead of counting as a failed action.
void SneScreen::commit(QLineEdit* e) {
  if (!record_ || !e) return;
  const std::string text = e->text().toStdString();
  std::optional<std::string> refusal;
  const ScreenActionResult r = runScreenAction(session_, "REPLACE sne." + e->objectName().toStdString(), [&] {
    store::Table& sne = session_.db().table("sne");
    if (e == name_) {
      if (text == sne.text(*record_, "nazv")) return;
      try {
        renameSubstation(session_, nom1_, text);
      } catch (const store::io::IoError&) {
        throw;  // the disk, not the name: the error handler's, and the outcome line's
      } catch (const store::StoreError& err) {
        refusal = err.what();
      }
      return;
    }
    const std::string field = e->objectName().toStdString();
    // Compared in the form shown, with the decimal comma: a box left at "12,5" equals the stored
    // 12.5 and nothing is written.
    if (e->text() == shown(sneBoxText(session_, *record_, field))) return;
    refusal = storeSneText(session_, *record_, field, text);
  });
  // Must come before refresh(): a focused name still marked as modified would be taken for
  // unfinished typing, and a refused one would stay on the screen.
  e->setModified(false);
  outcome_->setText(r.undone);
  if (refusal) session_.ui().tell(*refusal, kErrorTitle, Icon::Stop);
  // A refused value gives way to the one the record keeps; a stored one may have been copied
  // into line 2.
  refresh();
  if (session_.errors().endRequested() && isVisible()) reject();
}

// A button pressed by its Alt letter can leave the focus in the box, whose editing is then not
// finished. Committing a box already stored does no harm, as its text equals the record's; a
// focused check box or button is passed over.
void SneScreen::commitFocused() {
  if (auto* e = qobject_cast<QLineEdit*>(focusWidget()); e && !e->isReadOnly()) commit(e);
}

void SneScreen::run(std::string_view step, const std::function<void()>& action) {
  // Comes first so that the action finds the last typed value in the record. The outcome line
  // afterwards holds the action's result, not that of this commit.
  commitFocused();
  outcome_->setText(runScreenAction(session_, step, action).undone);
  refresh();
  if (session_.errors().endRequested() && isVisible()) reject();
}

void SneScreen::done(int result) {
  // What is typed is stored: a box still being edited is stored as the screen closes.
  if (!session_.errors().endRequested()) commitFocused();
  QDialog::done(result);
}

SubstationSumScreen::SubstationSumScreen(Session& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("f_sumsne"));
  setWindowTitle(qs(kProgramTitle));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
  auto* heading = bold(this, kSumScreenHeading);
  heading->setObjectName(QStringLiteral("heading"));
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  enterprise_ = new QLabel(this);
  enterprise_->setObjectName(QStringLiteral("enterprise"));
  enterprise_->setAlignment(Qt::AlignCenter);
  layout->addWidget(enterprise_);
  layout->addSpacing(10);
  auto* sum = button(this, "sum", "Суммирование результатов расчетов по подстанциям с записью в архив");
  auto* view = button(this, "viewArchive", "Просмотр архива суммарного нормативного расхода по подстанциям");
  layout->addWidget(sum);
  layout->addWidget(view);
  outcome_ = outcomeLine(this);
  layout->addWidget(outcome_);
  connect(sum, &QPushButton::clicked, this, [this] {
    run("Суммирование по подстанциям", [&] { sumSubstations(session_); });
    // Rereads an open viewer, so that the new sums appear in it without its being opened again.
    if (viewer_) viewer_->reload();
  });
  connect(view, &QPushButton::clicked, this, [this] {
    run("Просмотр архива суммы по подстанциям", [&] {
      // The 1 selects the sums, where SneScreen sets 0 for a single record. It is set before the
      // view is built from the session.
      session_.state().pr_999 = 1;
      showArchiveViewer(viewer_, [this] { return new ArchiveViewerWindow(session_, sneArchiveView(session_), this); });
    });
  });
}

void SubstationSumScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The name is read at showing, under the error handler's guard, so a failure is reported there
  // and the dialog still opens.
  session_.errors().guard("f_sumsne", [&] { enterprise_->setText(qs(enterpriseName(session_))); });
  centreOnScreen(this);
}

// Simpler than its namesake in SneScreen: this dialog has no input boxes, so there is nothing to
// store before the action or to reread after it.
void SubstationSumScreen::run(std::string_view step, const std::function<void()>& action) {
  outcome_->setText(runScreenAction(session_, step, action).undone);
  if (session_.errors().endRequested() && isVisible()) reject();
}

void installSubstationScreens(MainWindow& window, Session& session) {
  MainWindow::SubstationScreens s;
  // The functions keep a reference to the session, which must therefore outlive their use by the
  // main window. The dialog lives on the stack: exec() returns when it closes, and an archive
  // viewer it made, being its child, is destroyed with it.
  s.openInput = [&session](QWidget* parent) {
    SneScreen screen(session, parent);
    screen.exec();
  };
  s.openSum = [&session](QWidget* parent) {
    SubstationSumScreen screen(session, parent);
    screen.exec();
  };
  window.setSubstationScreens(std::move(s));
}

}  // namespace velt
