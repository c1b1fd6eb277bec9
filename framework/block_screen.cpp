#include "framework/block_screen.h"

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
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/error_handler.h"
#include "app/startup.h"
#include "blocks/lines/distribution_screen.h"
#include "framework/archive_viewer_window.h"
#include "framework/block_model_screen.h"

namespace velt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QPushButton* button(QWidget* parent, const char* name, std::string_view text,
                    std::string_view tip = {}, std::string_view statusText = {}) {
  auto* b = new QPushButton(qs(text), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);  // Enter in the grid confirms a cell, it does not press a button
  // Bold captions need more room than the style gives them, or they touch the frame.
  b->setMinimumWidth(b->sizeHint().width() + 16);
  if (!tip.empty()) b->setToolTip(qs(tip));
  if (!statusText.empty()) b->setStatusTip(qs(statusText));
  return b;
}

std::string stepName(std::string_view caption, const BlockDefinition& def) {
  std::string s(caption);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + " (" + def.name + ")";
}

// Rows the grid shows at once when the screen opens.
constexpr int kRowsInView = 8;

constexpr std::string_view kWorkbookCaption = "Запись расчета в файл \"Velt-sostav_мес.год .xls\"";

}  // namespace

BlockScreen::BlockScreen(Session& session, const BlockDefinition& def, QWidget* parent)
    : QDialog(parent), session_(session), def_(def), finish_(standardFinish()) {
  setWindowTitle(qs(def_.caption.empty() ? kProgramTitle : std::string_view(def_.caption)));
  setModal(true);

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

  model_ = new BlockTableModel(session_, def_, this);
  grid_ = new QTableView(this);
  grid_->setObjectName("grid");
  grid_->setModel(model_);
  grid_->setItemDelegate(new BlockCellDelegate(*model_, grid_));
  grid_->verticalHeader()->hide();  // the rows carry their numbers in npp
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  layout->addWidget(grid_, 1);
  connect(model_, &BlockTableModel::endRequested, this, &BlockScreen::closeForEnd,
          Qt::QueuedConnection);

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
      probe.setEditable(col.control == Control::Combo);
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
    return button(this, name, t.caption, t.tip, t.status);
  };
  auto* add = textButton("addRow", def_.addButton);
  auto* del = textButton("deleteRow", def_.deleteButton);
  auto* copy = textButton("copyRow", def_.copyButton);
  auto* calc = textButton("calculate", def_.calculateButton);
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
      fill->addWidget(edit);
      fillEdits_.push_back(edit);
    }
    auto* fillButton = button(this, "fillAll", "Вставить во все строки");
    fill->addWidget(fillButton);
    fill->addStretch(1);
    layout->addLayout(fill);
    connect(fillButton, &QPushButton::clicked, this, &BlockScreen::fillAll);
  }
  connect(add, &QPushButton::clicked, this, &BlockScreen::addRow);
  connect(del, &QPushButton::clicked, this, &BlockScreen::deleteRow);
  connect(copy, &QPushButton::clicked, this, &BlockScreen::copyRow);
  connect(calc, &QPushButton::clicked, this, &BlockScreen::calculate);

  if (def_.sheet > 0) {
    workbook_ = new QCheckBox(qs(kWorkbookCaption), this);
    workbook_->setObjectName("workbook");
    workbook_->setChecked(false);
    layout->addWidget(workbook_);
  }

  auto* archiveButtons = new QGridLayout;
  auto* write = button(this, "writeArchive", def_.archiveButton, {}, "Потери по месяцам");
  auto* view = button(this, "viewArchive", def_.viewButton, {},
                      "Просмотр и печать структуры потерь электроэнергии из архива");
  // The screen itself is modal, so only a window of its own can take input over it. The viewer
  // is modal to the screen alone: while it is open the rows and the archive cannot change under
  // the list it shows, and a second press cannot open a second viewer.
  connect(view, &QPushButton::clicked, this, [this] {
    auto* viewer = new ArchiveViewerWindow(session_, def_, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->open();
  });
  auto* show = button(this, "showLoading", "Вызвать данные из архива");
  archiveButtons->addWidget(write, 0, 0);
  archiveButtons->addWidget(view, 0, 1);
  archiveButtons->addWidget(show, 0, 2);
  archiveButtons->setColumnStretch(3, 1);
  if (!def_.distributionTable.empty()) {
    auto* shares = button(this, "distribution", def_.distributionButton);
    archiveButtons->addWidget(shares, 2, 0, 1, 3, Qt::AlignLeft);
    connect(shares, &QPushButton::clicked, this, [this] {
      run(def_.distributionTable, [&] {
        const DistributionTable* table = findDistribution(def_.distributionTable);
        if (!table) throw std::runtime_error("Нет таблицы распределения " + def_.distributionTable);
        openDistributionScreen(session_, *table, this);
      });
    });
  }
  connect(write, &QPushButton::clicked, this, &BlockScreen::writeToArchive);
  connect(show, &QPushButton::clicked, this, &BlockScreen::showLoading);
  for (std::size_t i = 0; i < def_.extraButtons.size(); ++i) {
    const ScreenButton& b = def_.extraButtons[i];
    auto* extra = button(this, b.name.c_str(), b.text.caption, b.text.tip, b.text.status);
    archiveButtons->addWidget(extra, 3 + static_cast<int>(i) / 2, static_cast<int>(i) % 2);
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
  auto* replace = button(loading_, "replace", def_.replaceButton);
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
        fillEdits_[i]->setText(qs(cellText(input.field(def_.fillAllFields[i]), values[i])));
    });
  }

  // The loading controls start at the current period.
  session_.errors().guard("rasper: расчетный период", [&] {
    const CurrentPeriod p = currentPeriod(session_);
    period_->setCurrentIndex(p.tper - 1);
    year_->setValue(p.y);
  });
}

BlockScreen::~BlockScreen() = default;

bool BlockScreen::event(QEvent* e) {
  // A dialog has no status bar of its own: the hints of the buttons go to the screen's.
  if (e->type() == QEvent::StatusTip) {
    status_->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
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
  });
  activationFailed_ = session_.errors().failures() != failuresBefore;
  model_->reload();
  if (!grid_->currentIndex().isValid()) showRecord(first);
  activating_ = false;
  if (session_.errors().endRequested()) closeForEnd();
}

void BlockScreen::run(std::string_view step, const std::function<void()>& action) {
  const int failuresBefore = session_.errors().failures();
  session_.errors().guard(step, action);
  // An action that worked shows the tables answer again: the next activation may renumber.
  if (session_.errors().failures() == failuresBefore) activationFailed_ = false;
  model_->reload();
  if (session_.errors().endRequested()) closeForEnd();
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

void BlockScreen::showLastRow() {
  if (model_->rowCount() > 0) showRecord(model_->recordAt(model_->rowCount() - 1));
  grid_->setFocus();
}

void BlockScreen::addRow() {
  run(stepName("Добавить строку", def_), [&] { addBlockRow(session_, def_); });
  showLastRow();
}

void BlockScreen::deleteRow() {
  const auto current = currentRecord();
  bool deleted = false;
  run(stepName("Удалить", def_), [&] { deleted = deleteBlockRow(session_, def_, current); });
  if (deleted) showLastRow();
}

void BlockScreen::copyRow() {
  const auto current = currentRecord();
  if (!current) return;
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
  });
}

void BlockScreen::calculate() {
  const bool ticked = workbook_ && workbook_->isChecked();
  run(stepName("Расчет", def_), [&] { runCalculation(session_, def_, ticked, finish_); });
}

void BlockScreen::writeToArchive() {
  run(stepName(def_.archiveButton, def_), [&] { writeArchive(session_, def_); });
}

void BlockScreen::showLoading() {
  loading_->show();
  period_->setFocus();  // the user goes on by choosing the period
}

void BlockScreen::replaceFromArchive() {
  loading_->hide();
  const int tper = period_->currentIndex() + 1;
  const int y = year_->value();
  std::optional<std::size_t> first;
  run(stepName(def_.replaceButton, def_), [&] { loadFromArchive(session_, def_, tper, y, &first); });
  showRecord(first);
  // The button that had the focus has gone with the controls: back to the rows.
  grid_->setFocus();
}

}  // namespace velt
