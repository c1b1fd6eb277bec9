#include "desktop/framework/block_screen.h"

#include "desktop/framework/buttons.h"
#include "framework/block_finish.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/error_handler.h"
#include "app/period.h"
#include "app/startup.h"
#include "desktop/framework/archive_viewer_window.h"
#include "framework/workbook_export.h"
#include "store/journal.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/screen_action.h"
#include "store/utf8_path.h"

namespace velt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }


std::string stepName(std::string_view caption, const BlockDefinition& def) {
  std::string s(caption);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + " (" + def.name + ")";
}

// Alt+letter for every button, in the order they were made: the first letter of the caption's
// words not taken yet, else none. Only the underline shows on screen.
void assignAccelerators(const QList<QPushButton*>& buttons) {
  QString used;
  for (QPushButton* b : buttons) {
    const QString text = b->text();
    if (text.contains(QLatin1Char('&'))) continue;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const bool wordStart = i == 0 || text[i - 1].isSpace();
      const QChar c = text[i].toLower();
      if (!wordStart || !c.isLetter() || used.contains(c)) continue;
      used += c;
      b->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
      break;
    }
  }
}

}  // namespace

std::string screenTitle(const BlockDefinition& def, const std::string& enterprise) {
  const bool ownCaption = !def.caption.empty() && def.caption != kProgramTitle;
  std::string title = ownCaption ? def.caption : std::string(kProgramTitle);
  if (!ownCaption && !def.heading.empty()) title += " — " + def.heading;
  // A heading of two lines is one line of the title bar.
  std::string line;
  for (const char c : title) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else if (c != ' ' || line.empty() || line.back() != ' ') {
      line += c;
    }
  }
  return line + " — " + enterprise;
}

namespace {

// Rows the grid shows at once when the screen opens.
constexpr int kRowsInView = 8;

constexpr std::string_view kWorkbookCaption = "Запись расчета в файл \"Velt-sostav_мес.год .xls\"";

}  // namespace

BlockScreen::BlockScreen(Session& session, const BlockDefinition& def, QWidget* parent)
    : QDialog(parent), session_(session), def_(def), finish_(standardFinish()) {
  setWindowTitle(qs(def_.caption.empty() ? kProgramTitle : std::string_view(def_.caption)));
  setModal(true);
  setObjectName(qs(def_.screen));  // the name its size and place are kept under

  auto* layout = new QVBoxLayout(this);

  if (!def_.heading.empty()) {
    auto* heading = new QLabel(qs(def_.heading), this);
    heading->setObjectName("heading");
    heading->setAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
  }

  enterprise_ = new QLabel(this);
  enterprise_->setObjectName("enterprise");
  enterprise_->setAlignment(Qt::AlignCenter);
  layout->addWidget(enterprise_);
  // The period every action of the screen works on, in view all the time.
  periodLine_ = new QLabel(this);
  periodLine_->setObjectName("period");
  periodLine_->setAlignment(Qt::AlignCenter);
  layout->addWidget(periodLine_);

  model_ = new BlockTableModel(session_, def_, this);
  grid_ = new QTableView(this);
  grid_->setObjectName("grid");
  grid_->setModel(model_);
  grid_->setItemDelegate(new BlockCellDelegate(*model_, grid_));
  grid_->verticalHeader()->hide();  // the rows carry their numbers in npp
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);  // blocks of cells to copy
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  layout->addWidget(grid_, 1);
  connect(model_, &BlockTableModel::endRequested, this, &BlockScreen::closeForEnd,
          Qt::QueuedConnection);
  connect(model_, &BlockTableModel::stored, this, &BlockScreen::clearCalculationFeedback);
  grid_->installEventFilter(this);
  // A value confirmed with Enter moves on to the next row, as in a spreadsheet; Tab out of the
  // last cell leaves the grid for the buttons.
  connect(grid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // A refused value keeps the user on its cell, with what he typed still in it;
            // Escape gives the typing up.
            if (hint == QAbstractItemDelegate::RevertModelCache) {
              // The typing given up, its refusal goes with it.
              if (!model_->lastEditRefused() && model_->hasKeptTyping()) clearCalculationFeedback();
              model_->dropTyping();
            }
            if (model_->lastEditRefused()) {
              if (hint != QAbstractItemDelegate::RevertModelCache) reopenRefused();
              return;
            }
            if (hint == QAbstractItemDelegate::SubmitModelCache) moveDown();
          });

  // Columns as wide as their fields (or the block's width), never narrower than the header,
  // and a drop-down column as wide as its open editor with the longest item, so that the value
  // being chosen is not hidden behind the arrow.
  const QFontMetrics fm(grid_->font());
  int columnsWidth = 0;
  for (int c = 0; c < model_->columnCount(); ++c) {
    const GridColumn& col = model_->column(c);
    int chars = col.width;
    if (chars <= 0) {
      // A table that cannot be opened is reported once, by the activation that follows.
      try {
        chars = blockInput(session_, def_).field(col.field).width;
      } catch (const std::exception&) {
        chars = 10;
      }
    }
    const int cell = fm.horizontalAdvance(QString(std::max(chars, 1), QLatin1Char('0'))) + 16;
    // The header measures its heading with the margins of the style in use; a little more
    // keeps neighbouring headings apart.
    const int head = grid_->horizontalHeader()->sectionSizeHint(c) + 10;
    int width = std::max(cell, head);
    if (col.control != Control::Text) {
      QComboBox probe(grid_->viewport());
      probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);  // measured with its items
      probe.setEditable(true);
      for (const std::string& item : col.items) probe.addItem(qs(item));
      probe.ensurePolished();
      // The editor fills the cell inside the grid line.
      width = std::max(width, probe.sizeHint().width() + grid_->showGrid());
    }
    grid_->setColumnWidth(c, width);
    columnsWidth += width;
  }
  // The whole row in view without scrolling sideways (as far as the screen allows), room for a
  // page of rows, and the last column taking what is left when the user widens the screen.
  grid_->horizontalHeader()->setStretchLastSection(true);
  const int gridWidth = columnsWidth + 2 * grid_->frameWidth() +
                        grid_->verticalScrollBar()->sizeHint().width();
  int widest = gridWidth;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    widest = std::min(gridWidth, screen->availableGeometry().width() - 40);
  grid_->setMinimumWidth(widest);
  grid_->setMinimumHeight(grid_->horizontalHeader()->sizeHint().height() +
                          grid_->verticalHeader()->defaultSectionSize() * kRowsInView +
                          2 * grid_->frameWidth());

  if (!def_.note.empty()) {
    std::string text;
    for (const std::string& line : def_.note) text += (text.empty() ? "" : "\n") + line;
    auto* note = new QLabel(qs(text), this);
    note->setObjectName("note");
    layout->addWidget(note);
  }

  auto* rowButtons = new QHBoxLayout;
  const auto textButton = [this](const char* name, const ButtonText& t) {
    return boldButton(this, name, t.caption, t.tip, t.status);
  };
  auto* add = textButton("addRow", def_.addButton);
  auto* del = textButton("deleteRow", def_.deleteButton);
  auto* copy = textButton("copyRow", def_.copyButton);
  auto* calc = textButton("calculate", def_.calculateButton);
  deleteButton_ = del;
  copyButton_ = copy;
  for (QPushButton* b : {add, del, copy, calc}) rowButtons->addWidget(b);
  rowButtons->addStretch(1);
  layout->addLayout(rowButtons);

  if (!def_.fillAllFields.empty()) {
    auto* fill = new QHBoxLayout;
    for (const std::string& field : def_.fillAllFields) {
      auto* edit = new QLineEdit(this);
      edit->setObjectName(qs("fill_" + field));
      edit->setAlignment(Qt::AlignRight);
      edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QString(8, QLatin1Char('0'))) + 16);
      // Each field named by the heading of its column, so that the user knows which is which.
      for (const GridColumn& col : def_.columns)
        if (col.field == field) {
          auto* label = new QLabel(qs(trimmedHeading(col.header)) + QLatin1Char(':'), this);
          label->setObjectName(qs("fillLabel_" + field));
          label->setBuddy(edit);
          fill->addWidget(label);
        }
      fill->addWidget(edit);
      fillEdits_.push_back(edit);
    }
    auto* fillButton = boldButton(this, "fillAll", "Вставить во все строки");
    fill->addWidget(fillButton);
    fill->addStretch(1);
    layout->addLayout(fill);
    connect(fillButton, &QPushButton::clicked, this, &BlockScreen::fillAll);
  }
  connect(add, &QPushButton::clicked, this, &BlockScreen::addRow);
  connect(del, &QPushButton::clicked, this, &BlockScreen::deleteRow);
  connect(copy, &QPushButton::clicked, this, &BlockScreen::copyRow);
  connect(calc, &QPushButton::clicked, this, &BlockScreen::calculate);
  auto* f9 = new QShortcut(QKeySequence(Qt::Key_F9), this);
  connect(f9, &QShortcut::activated, this, [this] {
    // The cell being typed is stored (its editor loses the focus) before the calculation reads it.
    if (QWidget* f = QApplication::focusWidget(); f && grid_->viewport()->isAncestorOf(f))
      grid_->setFocus();
    calculate();
  });

  if (def_.sheet > 0) {
    workbook_ = new QCheckBox(qs(kWorkbookCaption), this);
    workbook_->setObjectName("workbook");
    workbook_->setChecked(false);
    layout->addWidget(workbook_);
  }

  auto* archiveButtons = new QGridLayout;
  auto* write = boldButton(this, "writeArchive", def_.archiveButton, {}, "Потери по месяцам");
  auto* view = boldButton(this, "viewArchive", def_.viewButton, {},
                      "Просмотр и печать структуры потерь электроэнергии из архива");
  // The screen itself is modal, so only a window of its own can take input beside it. The
  // viewer is not modal: the user looks at an archived period while typing the current one.
  connect(view, &QPushButton::clicked, this, [this] {
    showArchiveViewer(viewer_, [this] { return new ArchiveViewerWindow(session_, def_, this); });
  });
  auto* show = boldButton(this, "showLoading", "Вызвать данные из архива");
  archiveButtons->addWidget(write, 0, 0);
  archiveButtons->addWidget(view, 0, 1);
  archiveButtons->addWidget(show, 0, 2);
  archiveButtons->setColumnStretch(3, 1);
  for (std::size_t i = 0; i < def_.ownScreens.size(); ++i) {
    const OwnScreen& own = def_.ownScreens[i];
    auto* open = boldButton(this, own.name.c_str(), own.caption);
    archiveButtons->addWidget(open, 2 + static_cast<int>(i), 0, 1, 3, Qt::AlignLeft);
    connect(open, &QPushButton::clicked, this, [this, i] {
      const OwnScreen& pressed = def_.ownScreens[i];
      run(pressed.screen, [&] { openOwnScreen(session_, def_, pressed, this); });
    });
  }
  connect(write, &QPushButton::clicked, this, &BlockScreen::writeToArchive);
  connect(show, &QPushButton::clicked, this, &BlockScreen::showLoading);
  // The block's own buttons, two a line under the archive buttons, in a grid of their own so
  // that their widths leave the archive buttons as they are.
  auto* extras = new QGridLayout;
  extras->setColumnStretch(2, 1);
  for (std::size_t i = 0; i < def_.extraButtons.size(); ++i) {
    const ScreenButton& b = def_.extraButtons[i];
    auto* extra = boldButton(this, b.name.c_str(), b.text.caption, b.text.tip, b.text.status);
    extras->addWidget(extra, static_cast<int>(i) / 2, static_cast<int>(i) % 2);
    connect(extra, &QPushButton::clicked, this, [this, i] {
      const ScreenButton& pressed = def_.extraButtons[i];
      const auto current = currentRecord();
      run(stepName(pressed.text.caption, def_),
          [&] { pressed.action(session_, def_, current); });
      if (!grid_->currentIndex().isValid() && model_->rowCount() > 0) showRecord(model_->recordAt(0));
      grid_->setFocus();
    });
  }

  loading_ = new QWidget(this);
  loading_->setObjectName("loading");
  auto* loadLayout = new QHBoxLayout(loading_);
  loadLayout->setContentsMargins(0, 0, 0, 0);
  loadLayout->addWidget(new QLabel(qs("за"), loading_));
  period_ = new QComboBox(loading_);
  period_->setObjectName("loadPeriod");
  for (const std::string& name : session_.state().n_mec) period_->addItem(qs(name));
  loadLayout->addWidget(period_);
  year_ = new QSpinBox(loading_);
  year_->setObjectName("loadYear");
  year_->setRange(kLoadFirstYear, kLoadLastYear);
  loadLayout->addWidget(year_);
  loadLayout->addWidget(new QLabel(qs("года"), loading_));
  auto* replace = boldButton(loading_, "replace", def_.replaceButton);
  loadLayout->addWidget(replace);
  connect(replace, &QPushButton::clicked, this, &BlockScreen::replaceFromArchive);
  // On a line of their own under the button that shows them, which they complete as a sentence
  // ("Вызвать данные из архива за май 2015 года"). Their place is kept while they are hidden:
  // showing them neither resizes the screen nor moves the controls around them.
  QSizePolicy keepPlace = loading_->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  loading_->setSizePolicy(keepPlace);
  loading_->hide();
  archiveButtons->addWidget(loading_, 1, 2, 1, 2, Qt::AlignLeft);
  layout->addLayout(archiveButtons);
  if (!def_.extraButtons.empty()) layout->addLayout(extras);
  else delete extras;

  status_ = new QStatusBar(this);
  status_->setObjectName("status");
  status_->setSizeGripEnabled(false);
  layout->addWidget(status_);

  // The fields of "Вставить во все строки" start with the values of the table's first row.
  if (!fillEdits_.empty()) {
    session_.errors().guard("fill (" + def_.name + ")", [&] {
      store::Table& input = blockInput(session_, def_);
      const auto values = fillAllDefaults(session_, def_);
      for (std::size_t i = 0; i < values.size(); ++i)
        fillEdits_[i]->setText(qs(cellText(input.field(def_.fillAllFields[i]), values[i]))
                                   .replace(QLatin1Char('.'), QLatin1Char(',')));
    });
  }

  assignAccelerators(findChildren<QPushButton*>());

  // The loading controls start at the current period.
  session_.errors().guard("rasper: расчетный период", [&] {
    const CurrentPeriod p = currentPeriod(session_);
    period_->setCurrentIndex(p.tper - 1);
    year_->setValue(p.y);
  });
}

BlockScreen::~BlockScreen() {
  // An editor still open is committed as the window goes: its refusal must not come back to
  // a screen that is no longer there.
  disconnect(grid_->itemDelegate(), nullptr, this, nullptr);
}

bool BlockScreen::event(QEvent* e) {
  // A dialog has no status bar of its own: the hints of the buttons go to the screen's.
  if (e->type() == QEvent::StatusTip) {
    // A hint shows while the pointer is on its button; then the outcome of the last action
    // comes back.
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    status_->showMessage(tip.isEmpty() ? feedback_ : tip);
    return true;
  }
  // An activation that failed is not retried each time the error's own message boxes give the
  // window back, or the user would get the same error for ever.
  if (e->type() == QEvent::WindowActivate && !activationFailed_) activate();
  return QDialog::event(e);
}

void BlockScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  activate();
}

void BlockScreen::activate() {
  if (activating_) return;
  activating_ = true;
  std::optional<std::size_t> first;
  const int failuresBefore = session_.errors().failures();
  session_.errors().guard("W_NPP (" + def_.name + ")", [&] {
    first = activateBlock(session_, def_);
    enterprise_->setText(qs(enterpriseName(session_)));
    // Alt+Tab and the task bar tell the screens apart by the block and the enterprise.
    setWindowTitle(qs(screenTitle(def_, enterpriseName(session_))));
    const CurrentPeriod p = currentPeriod(session_);
    periodLine_->setText(qs(periodCaption(p.tper, p.y)));
  });
  activationFailed_ = session_.errors().failures() != failuresBefore;
  model_->reload();
  updateRowButtons();
  if (!grid_->currentIndex().isValid()) showRecord(first);
  activating_ = false;
  if (session_.errors().endRequested()) closeForEnd();
}

void BlockScreen::run(std::string_view step, const std::function<void()>& action) {
  const int failuresBefore = session_.errors().failures();
  const ScreenActionResult r = runScreenAction(session_, step, action);
  // An action that worked shows the tables answer again: the next activation may renumber.
  if (session_.errors().failures() == failuresBefore) activationFailed_ = false;
  if (!r.undone.isEmpty()) say(r.undone);
  model_->reload();
  updateRowButtons();
  if (session_.errors().endRequested()) closeForEnd();
}

void BlockScreen::say(const QString& text) {
  feedback_ = text;
  calcFeedback_ = false;
  status_->showMessage(text);
}

void BlockScreen::clearCalculationFeedback() {
  // What a calculation or a refusal said of the rows goes once the rows have changed.
  if (calcFeedback_) say(QString());
}

void BlockScreen::reopenRefused() {
  if (reopening_) return;
  reopening_ = true;
  refusal_ = model_->lastRefusal();
  model_->clearRefusal();
  model_->keepTyping(refusal_);
  say(refusal_.message);
  calcFeedback_ = true;  // it goes once the cell holds a value again
  // Once the editor that was refused has gone and the message is answered: the same cell
  // edited again, the typing in it.
  QMetaObject::invokeMethod(this, &BlockScreen::editRefusedAgain, Qt::QueuedConnection);
}

void BlockScreen::editRefusedAgain() {
  if (!isVisible()) {
    reopening_ = false;
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
    waitedForMessage_ = true;
    QTimer::singleShot(50, this, &BlockScreen::editRefusedAgain);
    return;
  }
  // The message gone, the screen becomes active again and shows its rows anew, which would put
  // the stored value back into an open editor: the editor opens after that.
  if (waitedForMessage_ && !isActiveWindow() && activationWaits_ < 20) {
    ++activationWaits_;
    QTimer::singleShot(50, this, &BlockScreen::editRefusedAgain);
    return;
  }
  waitedForMessage_ = false;
  activationWaits_ = 0;
  reopening_ = false;
  const QModelIndex at = model_->index(refusal_.row, refusal_.column);
  if (!at.isValid()) return;
  grid_->setCurrentIndex(at);
  grid_->scrollTo(at);
  grid_->edit(at);
  // The editor just opened over the cell, the newest child there: a drop-down of its own, or a
  // line.
  const QPoint cellCentre = grid_->visualRect(at).center();
  const QList<QWidget*> children = grid_->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    QWidget* editor = *it;
    if (!editor->isVisible() || !editor->geometry().contains(cellCentre)) continue;
    if (auto* box = qobject_cast<QComboBox*>(editor); box && box->isEditable()) {
      box->setEditText(refusal_.typed);
      box->lineEdit()->selectAll();
      break;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setText(refusal_.typed);
      line->selectAll();
      break;
    }
  }
}

void BlockScreen::updateRowButtons() {
  const bool rows = model_->rowCount() > 0;
  deleteButton_->setEnabled(rows);
  copyButton_->setEnabled(rows);
}

void BlockScreen::closeForEnd() {
  if (isVisible()) reject();
}

std::optional<std::size_t> BlockScreen::currentRecord() const {
  const QModelIndex i = grid_->currentIndex();
  return i.isValid() ? model_->recordAt(i.row()) : std::nullopt;
}

void BlockScreen::showRecord(std::optional<std::size_t> rec) {
  if (!rec) return;
  const int row = model_->rowOf(*rec);
  if (row < 0) return;
  const int column = std::max(grid_->currentIndex().column(), 0);
  grid_->setCurrentIndex(model_->index(row, column));
  grid_->scrollTo(model_->index(row, column));
}

void BlockScreen::showLastRow(bool newRow) {
  // A new row is typed from its first input, not from the row number the program keeps.
  const QModelIndex at = grid_->currentIndex();
  if ((!at.isValid() || newRow || model_->column(at.column()).field == "npp") && model_->rowCount() > 0) {
    int first = 0;
    while (first + 1 < model_->columnCount() && model_->column(first).field == "npp") ++first;
    grid_->setCurrentIndex(model_->index(model_->rowCount() - 1, first));
  }
  if (model_->rowCount() > 0) showRecord(model_->recordAt(model_->rowCount() - 1));
  grid_->setFocus();
}

void BlockScreen::addRow() {
  clearCalculationFeedback();
  run(stepName("Добавить строку", def_), [&] { addBlockRow(session_, def_); });
  showLastRow(true);
}

void BlockScreen::deleteRow() {
  const auto current = currentRecord();
  bool deleted = false;
  run(stepName("Удалить", def_), [&] { deleted = deleteBlockRow(session_, def_, current); });
  if (deleted) {
    clearCalculationFeedback();
    showLastRow();
  }
}

void BlockScreen::copyRow() {
  const auto current = currentRecord();
  if (!current) return;
  clearCalculationFeedback();
  run(stepName("Копировать", def_), [&] { copyBlockRow(session_, def_, *current); });
  showLastRow();
}

void BlockScreen::fillAll() {
  run(stepName("Вставить во все строки", def_), [&] {
    store::Table& input = blockInput(session_, def_);
    std::vector<store::Value> values;
    try {
      for (std::size_t i = 0; i < fillEdits_.size(); ++i)
        values.push_back(parseCellText(input, def_.fillAllFields[i], fillEdits_[i]->text().toStdString()));
      for (std::size_t i = 0; i < values.size(); ++i) checkFieldValue(input, def_.fillAllFields[i], values[i]);
    } catch (const store::StoreError& e) {
      // A typed value the table would refuse is told as such; no row changes.
      session_.ui().tell(e.what(), kErrorTitle, Icon::Stop);
      return;
    }
    fillAllRows(session_, def_, values);
    clearCalculationFeedback();
  });
}

void BlockScreen::calculate() {
  const bool ticked = workbook_ && workbook_->isChecked();
  const int failuresBefore = session_.errors().failures();
  std::optional<CalcOutcome> outcome;
  run(stepName("Расчет", def_), [&] { outcome = runCalculation(session_, def_, ticked, finish_); });
  if (!outcome || !isVisible()) return;
  const bool clean = session_.errors().failures() == failuresBefore;
  switch (*outcome) {
    case CalcOutcome::NoRows: {
      const std::string text = "У «" + enterpriseName(session_) +
                               "» нет строк для этого расчета: добавьте строки или вызовите их из архива";
      say(qs(text));
      calcFeedback_ = true;
      session_.ui().tell(text, kProgramTitle, Icon::Information);
      break;
    }
    case CalcOutcome::Stopped:
      showStoppedRow();
      break;
    case CalcOutcome::Done: {
      const CurrentPeriod p = currentPeriod(session_);
      std::string text = "Расчет выполнен: " + periodCaption(p.tper, p.y) + ", строк " +
                         std::to_string(model_->rowCount()) + ".";
      if (ticked && def_.sheet > 0) {
        const auto file = session_.db().dir() / pathFromUtf8(periodWorkbookName(p.tper, p.y));
        text += clean ? " Лист " + std::to_string(def_.sheet) + " записан в " + utf8FromPath(file)
                      : " Лист " + std::to_string(def_.sheet) + " не записан: " + session_.errors().lastMessage();
      }
      say(qs(text));
      break;
    }
  }
}

void BlockScreen::showRow(int position) {
  const auto rec = model_->recordAt(position - 1);
  if (!rec) return;
  RunState& state = session_.state();
  state.stopped_record = rec;
  state.stopped_field.clear();
  showStoppedRow();
}

void BlockScreen::showStoppedRow() {
  const RunState& state = session_.state();
  if (!state.stopped_record) return;
  const int row = model_->rowOf(*state.stopped_record);
  if (row < 0) return;
  int column = std::max(grid_->currentIndex().column(), 0);
  for (int c = 0; c < model_->columnCount(); ++c)
    if (!state.stopped_field.empty() && model_->column(c).field == state.stopped_field) column = c;
  // The column and the reason, where the checks at entry can tell them: the cell is selected and
  // named beside the row.
  int refusedColumn = -1;
  const auto reason = model_->rowRefusal(*state.stopped_record, &refusedColumn);
  if (state.stopped_field.empty() && refusedColumn >= 0) column = refusedColumn;
  const QModelIndex at = model_->index(row, column);
  grid_->setCurrentIndex(at);
  grid_->selectionModel()->select(at, reason ? QItemSelectionModel::ClearAndSelect
                                             : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid_->scrollTo(at);
  grid_->setFocus();
  say(qs("Расчет остановлен в строке " + std::to_string(row + 1) + (reason ? ": " + *reason : std::string())));
  calcFeedback_ = true;
}

void BlockScreen::writeToArchive() {
  std::optional<ArchiveOutcome> outcome;
  run(stepName(def_.archiveButton, def_), [&] { outcome = writeArchive(session_, def_); });
  if (outcome == ArchiveOutcome::Written) {
    const CurrentPeriod p = currentPeriod(session_);
    say(qs("Записано в архив: " + periodName(p.tper, p.y)));
    // An open viewer lists the period just written.
    if (viewer_) viewer_->reload();
  } else if (outcome == ArchiveOutcome::Cancelled) {
    say(qs("Архив не изменен"));
  }
}

void BlockScreen::showLoading() {
  loading_->show();
  period_->setFocus();  // the user goes on by choosing the period
}

void BlockScreen::replaceFromArchive() {
  loading_->hide();
  clearCalculationFeedback();
  const int tper = period_->currentIndex() + 1;
  const int y = year_->value();
  std::optional<std::size_t> first;
  std::optional<LoadOutcome> outcome;
  run(stepName(def_.replaceButton, def_),
      [&] { outcome = loadFromArchive(session_, def_, tper, y, &first); });
  if (outcome == LoadOutcome::Loaded)
    say(qs("Вызваны из архива данные за " + periodCaption(tper, y) + ": строк " +
                            std::to_string(model_->rowCount())));
  showRecord(first);
  // The button that had the focus has gone with the controls: back to the rows.
  grid_->setFocus();
}

// ---- the grid from the keyboard

bool BlockScreen::eventFilter(QObject* watched, QEvent* e) {
  // Keys reach the grid itself only while no cell is being edited (the editor has the focus).
  // (an editor's keys that it does not take come up to the grid as well: those are left alone).
  if (watched != grid_ || e->type() != QEvent::KeyPress || !grid_->hasFocus())
    return QDialog::eventFilter(watched, e);
  auto* key = static_cast<QKeyEvent*>(e);
  const QModelIndex at = grid_->currentIndex();
  const bool lastRow = at.isValid() && at.row() == model_->rowCount() - 1;
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (key->matches(QKeySequence::Copy)) {
    copyCells();
    return true;
  }
  if (key->matches(QKeySequence::Paste)) {
    pasteCells();
    return true;
  }
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (mods != Qt::NoModifier) break;
      moveDown();
      return true;
    case Qt::Key_Down:
      if (mods != Qt::NoModifier || !(lastRow || model_->rowCount() == 0)) break;
      addRow();
      return true;
    case Qt::Key_Backtab:
      // Back out of the first cell to the controls above, as Tab leaves from the last; Ctrl
      // with it leaves from any cell.
      if (mods.testFlag(Qt::ControlModifier) ||
          model_->rowCount() == 0 || (at.isValid() && at.row() == 0 && at.column() == 0)) {
        focusPreviousChild();
        return true;
      }
      break;
    case Qt::Key_Tab:
      if (mods == Qt::ControlModifier) {
        focusNextChild();
        return true;
      }
      if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        focusPreviousChild();
        return true;
      }
      // Out of the last cell the user goes on to the buttons, as Shift+Tab brings him back.
      if (mods == Qt::NoModifier && lastRow && at.column() == model_->columnCount() - 1) {
        focusNextChild();
        return true;
      }
      if (mods == Qt::NoModifier && model_->rowCount() == 0) {
        focusNextChild();
        return true;
      }
      break;
    case Qt::Key_Insert:
      if (mods != Qt::NoModifier) break;
      addRow();
      return true;
    case Qt::Key_Delete:
      if (mods == Qt::ControlModifier) {
        deleteRow();
        return true;
      }
      if (mods == Qt::NoModifier) {
        emptyCell();
        return true;
      }
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, e);
}

void BlockScreen::moveDown() {
  const QModelIndex at = grid_->currentIndex();
  if (!at.isValid() || at.row() + 1 >= model_->rowCount()) return;
  const QModelIndex next = model_->index(at.row() + 1, at.column());
  grid_->setCurrentIndex(next);
  grid_->scrollTo(next);
}

void BlockScreen::emptyCell() {
  const QModelIndex at = grid_->currentIndex();
  if (!at.isValid() || model_->column(at.column()).control != Control::Text) return;
  model_->setData(at, QString(), Qt::EditRole);
}

void BlockScreen::copyCells() {
  const QModelIndexList chosen = grid_->selectionModel()->selectedIndexes();
  if (chosen.isEmpty() && !grid_->currentIndex().isValid()) return;
  int top = model_->rowCount(), left = model_->columnCount(), bottom = -1, right = -1;
  for (const QModelIndex& i : chosen.isEmpty() ? QModelIndexList{grid_->currentIndex()} : chosen) {
    top = std::min(top, i.row());
    bottom = std::max(bottom, i.row());
    left = std::min(left, i.column());
    right = std::max(right, i.column());
  }
  QStringList lines;
  for (int r = top; r <= bottom; ++r) {
    QStringList cells;
    for (int c = left; c <= right; ++c) cells << model_->displayText(r, c);
    lines << cells.join(QLatin1Char('\t'));
  }
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  say(qs("Скопировано ячеек: " + std::to_string((bottom - top + 1) * (right - left + 1))));
}

void BlockScreen::pasteCells() {
  QString text = QApplication::clipboard()->text();
  text.remove(QLatin1Char('\r'));
  QStringList lines = text.split(QLatin1Char('\n'));
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  if (lines.isEmpty()) return;
  const QModelIndex at = grid_->currentIndex();
  const int top = at.isValid() ? at.row() : model_->rowCount();
  const int left = at.isValid() ? at.column() : 0;

  // Everything is checked before anything is stored: a paste goes in whole or not at all.
  struct Cell {
    int row;
    int column;
    store::Value value;
  };
  std::vector<Cell> cells;
  for (int r = 0; r < lines.size(); ++r) {
    const QStringList values = lines[r].split(QLatin1Char('\t'));
    for (int c = 0; c < values.size(); ++c) {
      const int column = left + c;
      const std::string where = "Строка " + std::to_string(top + r + 1) + ", столбец " +
                                std::to_string(column + 1);
      if (column >= model_->columnCount()) {
        session_.ui().tell(where + ": вставляемые данные шире таблицы (в ней " +
                               std::to_string(model_->columnCount()) + " столбцов). Ничего не вставлено.",
                           kErrorTitle, Icon::Stop);
        return;
      }
      const auto existing = model_->recordAt(top + r);
      auto checked = model_->check(column, values[c].trimmed(), existing);
      if (checked.refusal.empty() && existing)
        if (auto message = model_->checkRow(*existing, column, checked.value))
          checked.refusal = "«" + trimmedHeading(model_->column(column).header) + "»: " + *message;
      if (!checked.refusal.empty()) {
        session_.ui().tell(where + " " + checked.refusal + ". Ничего не вставлено.", kErrorTitle,
                           Icon::Stop);
        return;
      }
      cells.push_back({top + r, column, checked.value});
    }
  }
  const int newRows = std::max(0, top + static_cast<int>(lines.size()) - model_->rowCount());
  run(stepName("Вставка", def_), [&] {
    // The rows added and every value stored, or nothing at all.
    store::Transaction tx(session_.db(), blockActionName(def_, "вставка"));
    std::vector<std::size_t> records;
    for (int r = 0; r < model_->rowCount(); ++r) records.push_back(*model_->recordAt(r));
    for (int i = 0; i < newRows; ++i) records.push_back(addBlockRow(session_, def_));
    store::Table& input = blockInput(session_, def_);
    for (const Cell& c : cells)
      input.set(records[static_cast<std::size_t>(c.row)], model_->column(c.column).field, c.value);
    tx.commit();
  });
  showRecord(model_->recordAt(top));
  grid_->setFocus();
  say(qs("Вставлено ячеек: " + std::to_string(cells.size())));
}

}  // namespace velt
