/*
 * Shows one voltage group of the transformer catalogue in an editable grid and writes changes
 * straight back to the table. The model holds record numbers, not values: a cell is read from the
 * table when the view asks for it. Typing goes through setData(), which parses, checks and stores
 * it; a refused value waits in the model until the closing editor makes the window fetch it and
 * open the cell again. Buttons, group choice and activation go through run(), and their actions
 * end in refresh(), which sets the current cell again after the model reset has dropped it.
 */
#include "desktop/blocks/kat_tran_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "desktop/framework/buttons.h"
#include "desktop/framework/screen_action.h"
#include "app/error_handler.h"
#include "app/startup.h"
#include "blocks/auxiliaries/kat_tran.h"
#include "framework/block_actions.h"

namespace velt {

namespace {

struct CatalogueColumn {
  const char* header;
  const char* field;
};

// The position here is the model's column number, used alike for headers, reading and storing:
// column 1 is headed "Мощность" and stored in s_tr. The window relies on column 0 being the name,
// for its greater width and for starting a new row there.
constexpr CatalogueColumn kColumns[] = {
    {"Марка", "name"}, {"Мощность", "s_tr"}, {"R, Ом", "r_t"},
    {"X, Ом", "x_t"},  {"Рхх, кВт", "px"},  {"Qxх,квар", "qx"},
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CatalogueModel::CatalogueModel(Session& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session) {}

// The table is flat: a valid parent is a cell, and cells have no children.
int CatalogueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CatalogueModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kColumns));
}

// Takes the row of an invalid index as well, which is -1, so callers need not test the index
// first. The sign is tested before the cast, since a negative int would turn into a huge unsigned
// number.
std::optional<std::size_t> CatalogueModel::recordAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

// The reverse of recordAt(): with rows_ holding 7, 3, 9, record 3 is in row 1. The answer is -1
// for a record that is not among the rows shown, and it holds until the next showGroup().
int CatalogueModel::rowOf(std::size_t rec) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == rec) return static_cast<int>(i);
  return -1;
}

// Runs whenever the view paints, so no exception may leave it: a cell that cannot be read stays
// blank, and a failure to get the table or the field is told in the cell's tip.
QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
  const auto rec = recordAt(index.row());
  if (!rec || index.column() < 0 || index.column() >= columnCount()) return {};
  const char* field = kColumns[index.column()].field;
  try {
    const store::Table& kat = catalogueTable(session_);
    const store::Field& f = kat.field(field);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
      // Numbers with a decimal comma, as every grid of the program shows them.
      QString text = qs(cellText(f, kat.value(*rec, field)));
      // The replacement is limited to numeric fields, so that a dot in a type name stays. The edit
      // role gets the comma too: the editor opens with "0,85", the same text setData() compares
      // with.
      if (f.type == 'N' || f.type == 'F') text.replace(QLatin1Char('.'), QLatin1Char(','));
      return text;
    }
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(f.type == 'C' ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                               : Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  } catch (const std::exception& e) {
    if (role == Qt::ToolTipRole) return qs(e.what());
  }
  return {};
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 &&
      section < columnCount())
    return QString::fromUtf8(kColumns[section].header);
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Stores one typed cell in three steps: the text must parse, then fit the field, and then it is
// written as a screen action. The first two failures concern the value and end in refuse(); the
// last goes to the outcome line through undone().
bool CatalogueModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  const auto rec = recordAt(index.row());
  if (!rec || index.column() < 0 || index.column() >= columnCount()) return false;
  const char* field = kColumns[index.column()].field;
  const std::string text = value.toString().toStdString();
  const std::string caption = kColumns[index.column()].header;
  // The catalogue stores what is typed; only a value its field cannot hold is refused, in the
  // words of the column the user sees.
  store::Value v;
  try {
    store::Table& kat = catalogueTable(session_);
    const store::Field& f = kat.field(field);
    // An editor closed without a change commits its text all the same. Comparing it with the text
    // the cell shows avoids a needless write, and true tells the view that the value was accepted.
    if (value.toString() == data(index, Qt::EditRole).toString()) return true;
    try {
      v = parseCellText(kat, field, text);
    } catch (const store::StoreError&) {
      refuse(*rec, index.column(), value.toString(), "«" + caption + "»: «" + text + "» не число");
      return false;
    }
    try {
      checkFieldValue(kat, field, v);
    } catch (const store::StoreError&) {
      // A fraction takes its decimals and the point out of the width: a field 8 wide with 3
      // decimals leaves 8 - 3 - 1 = 4 digits before the comma. Without decimals the whole width
      // counts, as it does for text.
      const int digits = f.type == 'C' ? f.width : (f.decimals > 0 ? f.width - f.decimals - 1 : f.width);
      refuse(*rec, index.column(), value.toString(),
             "«" + caption + "»: «" + text + "» не помещается: не более " + std::to_string(digits) +
                 (f.type == 'C' ? " знаков" : " цифр до запятой"));
      return false;
    }
  } catch (const store::StoreError& e) {
    // Reached when the table or the field itself cannot be had. No refusal is kept here, so the
    // cell is not opened again.
    session_.ui().tell(e.what(), kErrorTitle, Icon::Stop);
    return false;
  }
  // Set after set() has returned, so an exception there leaves it false: the view is then told of
  // no change and the caller gets false.
  bool stored = false;
  const ScreenActionResult r = runScreenAction(session_, std::string("REPLACE kat_tran.") + field, [&] {
    catalogueTable(session_).set(*rec, field, v);
    stored = true;
  });
  // Emitted even when the text is empty: the window's outcome line takes it as it is, so a success
  // wipes the message of an earlier failure.
  emit undone(r.undone);
  if (stored) emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  if (session_.errors().endRequested()) emit endRequested();
  return stored;
}

void CatalogueModel::refuse(std::size_t rec, int column, const QString& typed, const std::string& message) {
  // Kept before the message is shown, so that it is already there when the editor closes and the
  // window asks for it.
  refusal_ = {rec, column, typed};
  session_.ui().tell(message, kErrorTitle, Icon::Stop);
}

// Reads the rows before the reset begins, so the view never meets a half-filled list. If the
// reading fails, the group still changes and the grid is empty. The reset also drops the view's
// current cell, which refresh() sets again.
void CatalogueModel::showGroup(int priz) {
  std::vector<std::size_t> rows;
  try {
    rows = catalogueRows(catalogueTable(session_), priz);
  } catch (...) {
    rows.clear();  // reported where the table failed to open
  }
  beginResetModel();
  priz_ = priz;
  rows_ = std::move(rows);
  endResetModel();
}

// ---- window

CatalogueWindow::CatalogueWindow(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      session_(session) {
  setObjectName(QStringLiteral("kat_tran"));
  setWindowTitle(QStringLiteral("Параметры трансформаторов 6 -110 кВ"));
  // Closing also deletes the window, so a pointer to it kept elsewhere must be dropped when
  // closed() arrives.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(8);

  group_ = new QComboBox(this);
  group_->setObjectName(QStringLiteral("group"));
  // The order of the names matters: the item at index i stands for group i + 1.
  for (const std::string& g : catalogueGroupNames()) group_->addItem(qs(g));
  auto* top = new QHBoxLayout;
  auto* groupLabel = new QLabel(QStringLiteral("&Напряжение:"), this);
  groupLabel->setBuddy(group_);
  top->addWidget(groupLabel);
  top->addWidget(group_);
  top->addStretch(1);
  layout->addLayout(top);

  model_ = new CatalogueModel(session_, this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("grid"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->setVisible(false);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Tab goes on to the buttons; the arrows move between the cells.
  grid_->setTabKeyNavigation(false);
  grid_->installEventFilter(this);
  layout->addWidget(grid_, 1);
  connect(model_, &CatalogueModel::endRequested, this, [this] {
    emit endRequested();
    close();
  });
  // A refused value is not lost, nor does the user go on typing into the next cell: the same
  // cell is edited again with what he typed; Escape then gives it up.
  connect(grid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    // Runs when any editor of the grid closes. After an ordinary edit the refusal has no record
    // and nothing follows; taking it clears it, so one refusal reopens the cell once.
    CatalogueModel::Refusal r = model_->takeRefusal();
    // The editor is still closing while this signal is handled, so the new one waits for the event
    // loop. With the window as context, the call lapses if the window is deleted first.
    if (r.record) QTimer::singleShot(0, this, [this, r] { editRefusedAgain(r); });
  });

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const char* text) {
    QPushButton* b = screenButton(this, name, text);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* add = button("add", "&Добавить");
  QPushButton* copy = button("copy", "&Копия");
  QPushButton* del = button("delete", "&Удалить");
  QPushButton* closeButton = button("close", "&Закрыть");
  connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  outcome_ = new QLabel(this);
  outcome_->setObjectName(QStringLiteral("outcome"));
  outcome_->setWordWrap(true);
  layout->addWidget(outcome_);
  connect(model_, &CatalogueModel::undone, outcome_, &QLabel::setText);

  // The activated signal comes from the user's choice, not from setCurrentIndex(), so resetting
  // the combo to group 1 in event() does not run this as well.
  connect(group_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    run("kat_tran: SET FILTER TO priz", [&] {
      // Index 2, the third name, shows group 3. showGroup() also makes it the model's group, which
      // refresh() then reads.
      model_->showGroup(index + 1);
      refresh();
    });
  });
  connect(add, &QPushButton::clicked, this, [this] {
    // A new row is typed from its type name.
    run("kat_tran: APPEND BLANK", [&] { refresh(addCatalogueRow(session_, model_->group()), 0); }, true);
  });
  connect(copy, &QPushButton::clicked, this, [this] {
    const auto rec = currentRecord();
    if (!rec) return;
    run("kat_tran: copy", [&] { refresh(copyCatalogueRow(session_, *rec)); }, true);
  });
  connect(del, &QPushButton::clicked, this, [this] {
    run(
        "kat_tran: DELETE",
        [&] {
          // With no current cell an empty record is passed on, where copying returns early. The
          // deleted record cannot be found again, so refresh() is called without one and goes to
          // the first row.
          deleteCatalogueRow(session_, currentRecord());
          refresh();
        },
        true);
  });

  // Group 1 in the order by power when the screen opens.
  group_->setCurrentIndex(0);
  model_->showGroup(1);
  grid_->resizeColumnsToContents();
  grid_->horizontalHeader()->setMinimumSectionSize(70);
  // The floors add up to 170 + 5 * 90 = 620, so the window asks for a width of at least 680.
  for (int c = 0; c < model_->columnCount(); ++c)
    grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), c == 0 ? 170 : 90));
  int width = 0;
  for (int c = 0; c < model_->columnCount(); ++c) width += grid_->columnWidth(c);
  resize(width + 60, 420);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

// Runs an action unless the session has stopped. A failure's text is shown in either case; a
// success clears the line if the action writes and leaves it otherwise. Closing comes last because
// it leads to the window's deletion.
void CatalogueWindow::run(const std::string& step, const std::function<void()>& action, bool writes) {
  if (!session_.running()) return;
  const ScreenActionResult r = runScreenAction(session_, step, action);
  // Showing the catalogue again (at every activation) leaves the outcome of the last change.
  if (!r.undone.isEmpty() || (writes && r.finished)) outcome_->setText(r.undone);
  if (session_.errors().endRequested()) {
    emit endRequested();
    close();
  }
}

void CatalogueWindow::editRefusedAgain(CatalogueModel::Refusal r, int waits) {
  if (!isVisible()) return;
  // First the message is answered and the window active again, which shows the rows anew.
  const QWidget* modal = QApplication::activeModalWidget();
  // Tries again every 50 ms. An open message is waited for without limit, but an inactive window
  // for 20 tries at most, about a second, in case the activation never comes; tries made during
  // the message count too.
  if ((modal && modal != this) || (!isActiveWindow() && waits < 20)) {
    QTimer::singleShot(50, this, [this, r, waits] { editRefusedAgain(r, waits + 1); });
    return;
  }
  // The row is looked up again from the record, since the activation has reread the rows and may
  // have moved it. A record no longer shown ends the matter.
  const int row = model_->rowOf(*r.record);
  if (row < 0) return;
  const QModelIndex at = model_->index(row, r.column);
  grid_->setFocus();
  grid_->setCurrentIndex(at);
  grid_->scrollTo(at);
  grid_->edit(at);
  // The view does not hand out the editor that edit() opens, so it is searched for among the
  // viewport's line edits; hidden ones may be editors on their way out.
  for (QLineEdit* editor : grid_->viewport()->findChildren<QLineEdit*>()) {
    if (!editor->isVisible()) continue;
    editor->setText(r.typed);
    editor->selectAll();
    break;
  }
}

std::optional<std::size_t> CatalogueWindow::currentRecord() const {
  return model_->recordAt(grid_->currentIndex().row());
}

void CatalogueWindow::refresh(std::optional<std::size_t> rec, std::optional<int> at) {
  // Must be read before showGroup(), whose reset clears the current cell. With no current cell the
  // column is -1, which becomes 0.
  const int column = at ? *at : std::max(0, grid_->currentIndex().column());
  model_->showGroup(model_->group());
  int row = rec ? model_->rowOf(*rec) : 0;
  // A record that has left the group falls back to the first row; in an empty group no cell is
  // made current, yet the grid still gets the focus.
  if (row < 0) row = 0;
  if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(row, column));
  grid_->setFocus();
}

bool CatalogueWindow::event(QEvent* e) {
  // A message or question of the screen's own takes the activation for a moment; coming back
  // from it is no new activation.
  if (e->type() == QEvent::WindowDeactivate) toDialog_ = QApplication::activeModalWidget() != nullptr;
  if (e->type() == QEvent::WindowActivate && session_.running()) {
    if (toDialog_) {
      // The same group, ordered again by power, as an edit of the power may have left it.
      toDialog_ = false;
      // Taken before the rows are reread, so that the focus follows the record to its new place.
      const auto rec = currentRecord();
      run("kat_tran: INDEX ON STR(s_tr, 6)", [&] { refresh(rec); });
    } else {
      // Every activation shows group 1, ordered by power.
      run("kat_tran: SET FILTER TO priz = 1", [&] {
        group_->setCurrentIndex(0);
        model_->showGroup(1);
        refresh();
      });
    }
  }
  return QWidget::event(e);
}

bool CatalogueWindow::eventFilter(QObject* watched, QEvent* e) {
  // Ctrl+Tab leaves the grid too, as it does every other grid.
  if (watched == grid_ && e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        key->modifiers().testFlag(Qt::ControlModifier)) {
      // Goes forward for Ctrl+Tab alone; with Shift the key arrives as Backtab and goes back.
      // Returning true afterwards keeps the grid from handling the key as well.
      focusNextPrevChild(!key->modifiers().testFlag(Qt::ShiftModifier) && key->key() == Qt::Key_Tab);
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void CatalogueWindow::keyPressEvent(QKeyEvent* e) {
  // Escape that no cell took closes the screen.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CatalogueWindow::closeEvent(QCloseEvent* e) {
  emit closed();
  QWidget::closeEvent(e);
}

}  // namespace velt
