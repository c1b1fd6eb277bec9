/*
 * Shows the enterprise's rows of a block's input table as an editable Qt grid and supplies the
 * editors for its cells. The model holds only record numbers in rows_; cell values are read from
 * the table whenever the view asks, so reload() is what brings the grid in step after rows are
 * added, deleted or renumbered. An edit travels from the delegate's editor through setModelData to
 * setData, which parses it, checks it, writes it and then signals the view. Refused values are
 * told to the user directly, while table writes and the definition's hooks run under the session's
 * error handler.
 */
#include "framework/block_model_screen.h"

#include <QBrush>
#include <QComboBox>
#include <QString>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <variant>
#include <utility>

#include "app/error_handler.h"
#include "app/startup.h"
#include "framework/block_actions.h"

namespace velt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

BlockTableModel::BlockTableModel(Session& session, const BlockDefinition& def, QObject* parent)
    : QAbstractTableModel(parent), session_(session), def_(def) {}

// A valid parent is a cell, and cells of a flat table have no children, hence 0 here and in
// columnCount.
int BlockTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BlockTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(def_.columns.size());
}

// Turns a grid row into a record number. An invalid index has row -1 and gives nullopt, which is
// how data and setData turn it away before touching the table.
std::optional<std::size_t> BlockTableModel::recordAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

// Searches the list as of the last reload; a record added since then gives -1 until reload() runs.
int BlockTableModel::rowOf(std::size_t rec) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == rec) return static_cast<int>(i);
  return -1;
}

QVariant BlockTableModel::data(const QModelIndex& index, int role) const {
  const auto rec = recordAt(index.row());
  if (!rec || index.column() < 0 || index.column() >= columnCount()) return {};
  const GridColumn& col = column(index.column());
  // Painting must never throw: a value the table cannot read shows empty, with the reason
  // as the cell's hint.
  try {
    const store::Table& input = blockInput(session_, def_);
    const store::Field& f = input.field(col.field);
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (col.storesPosition) {
          // Positions count from 1: with three items, a stored 2 shows items[1], while 0, 4 or 2.5
          // shows an empty cell. The range is tested before the cast, so the subscript stays
          // within the list.
          const double n = input.number(*rec, col.field);
          if (n >= 1 && n <= static_cast<double>(col.items.size()) && n == std::floor(n))
            return qs(col.items[static_cast<std::size_t>(n) - 1]);
          return QString();
        }
        // Only the displayed text follows the column's decimals. EditRole falls through to the
        // field's own decimals, the same text setData compares with, so closing an untouched
        // editor does not store a rounded number.
        if (role == Qt::DisplayRole && col.decimals >= 0 && (f.type == 'N' || f.type == 'F')) {
          const store::Value v = input.value(*rec, col.field);
          if (std::holds_alternative<double>(v)) {
            store::Field shown = f;
            shown.width = 40;  // the picture's width is no reason to hide a value
            shown.decimals = col.decimals;
            return qs(cellText(shown, v));
          }
        }
        return qs(cellText(f, input.value(*rec, col.field)));
      case Qt::TextAlignmentRole:
        if (f.type == 'N' || f.type == 'F' || f.type == 'I')
          return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
      default:
        return {};
    }
  } catch (const std::exception& e) {
    if (role == Qt::ToolTipRole) return qs(e.what());
    return {};
  }
}

QVariant BlockTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::ForegroundRole && orientation == Qt::Horizontal && section >= 0 &&
      section < columnCount() && column(section).marked)
    return QBrush(Qt::red);
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal && section >= 0 && section < columnCount())
    return qs(column(section).header);
  return {};
}

Qt::ItemFlags BlockTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Returns true when the value was stored or was already there, false when it was refused or the
// write failed. The order matters: every check comes before the write, and afterEdit and
// editWarning run only once the value is in the table.
bool BlockTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  const auto rec = recordAt(index.row());
  if (!rec || index.column() < 0 || index.column() >= columnCount()) return false;
  const GridColumn& col = column(index.column());
  const std::string& field = col.field;
  std::string text = value.toString().toStdString();
  if (col.storesPosition) {
    // The chosen item is stored as its position; a text that is not an item is not taken.
    const auto it = std::find(col.items.begin(), col.items.end(), text);
    if (it == col.items.end()) return false;
    // Choosing the third item gives an offset of 2 and the text "3", which then passes through the
    // same parsing and checks as typed text.
    text = std::to_string(it - col.items.begin() + 1);
  }

  // What can be told before the write is a refusal of the value, shown as such; a failure of
  // the write itself is a run-time error for the handler.
  store::Value v;
  bool unchanged = false;
  try {
    store::Table& input = blockInput(session_, def_);
    unchanged = text == cellText(input.field(field), input.value(*rec, field));
    if (!unchanged) {
      v = parseCellText(input, field, text);
      // The definition may replace the parsed value with another form; the field check follows, so
      // it tests what will really be written.
      if (def_.storedForm)
        if (auto kept = def_.storedForm(field, v)) v = std::move(*kept);
      checkFieldValue(input, field, v);
    }
  } catch (const store::StoreError& e) {
    session_.ui().tell(e.what(), kErrorTitle, Icon::Stop);
    return false;
  }
  // v was never assigned in this case, so the hooks below must not see it.
  if (unchanged) return true;
  if (def_.checkEdit) {
    if (const auto message = def_.checkEdit(field, v)) {
      session_.ui().tell(*message, kErrorTitle, Icon::Stop);
      return false;
    }
  }
  if (def_.checkRowEdit) {
    std::optional<std::string> message;
    // A check that itself fails refuses nothing: the edit goes on to the write unless the handler
    // has asked for the end.
    if (!session_.errors().guard("VALID " + def_.name + "." + field, [&] {
          message = def_.checkRowEdit(session_, blockInput(session_, def_), *rec, field, v);
        }))
      message.reset();
    if (message) {
      session_.ui().tell(*message, kErrorTitle, Icon::Stop);
      return false;
    }
    if (session_.errors().endRequested()) {
      emit endRequested();
      return false;
    }
  }

  bool stored = false;
  session_.errors().guard("REPLACE " + def_.name + "." + field, [&] {
    blockInput(session_, def_).set(*rec, field, v);
    // Reached only when set() did not throw, so a failed write skips the hooks and the change
    // signals.
    stored = true;
  });
  if (stored && def_.afterEdit) {
    session_.errors().guard("LOSTFOCUS " + def_.name + "." + field, [&] {
      def_.afterEdit(session_, blockInput(session_, def_), *rec, field);
    });
    // The hook may have changed other cells of the row.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  }
  if (stored) emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  if (stored && def_.editWarning) {
    // The value stays as typed; the user is only told that it looks wrong.
    session_.errors().guard("VALID " + def_.name + "." + field, [&] {
      if (const auto warning = def_.editWarning(session_, field, v))
        session_.ui().tell(*warning, kWarningTitle, Icon::Warning);
    });
  }
  // Tested last because the write, afterEdit or the warning may each have led to the request; the
  // result still tells whether the value was stored.
  if (session_.errors().endRequested()) emit endRequested();
  return stored;
}

void BlockTableModel::reload() {
  std::vector<std::size_t> rows;
  try {
    rows = blockRows(session_, def_);
  } catch (...) {
    // An unreadable table shows no rows; the failure itself was reported where it happened.
    rows.clear();
  }
  // The same records in the same order need only a repaint, which keeps the view's selection and
  // current cell; a model reset would drop them. Cell values may still have changed, so the whole
  // grid is signalled.
  if (rows == rows_) {
    if (!rows_.empty())
      emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// ---- delegate

QWidget* BlockCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const GridColumn& col = model_.column(index.column());
  if (col.control == Control::Text) return QStyledItemDelegate::createEditor(parent, option, index);
  auto* box = new QComboBox(parent);
  std::vector<std::string> items = col.items;
  if (col.rowItems) {
    if (const auto rec = model_.recordAt(index.row())) {
      // Emptied before the call, so a failing rowItems leaves an empty list instead of choices
      // that may not suit this row.
      items.clear();
      model_.session().errors().guard("RowSource " + col.field,
                                      [&] { items = col.rowItems(model_.session(), *rec); });
    }
  }
  for (const std::string& item : items) box->addItem(qs(item));
  if (col.control == Control::Combo) {
    // Must come before setCompleter, which acts on the line edit that only an editable box has.
    box->setEditable(true);
    // A typed "6-10" must stay "6-10", not be completed to the first item it begins.
    box->setCompleter(nullptr);
    // Without this, pressing Enter on typed text would add it to the box's list.
    box->setInsertPolicy(QComboBox::NoInsert);
  }
  return box;
}

void BlockCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) {
    QStyledItemDelegate::setEditorData(editor, index);
    return;
  }
  const QString text = index.data(Qt::EditRole).toString();
  // A stored text that is not among the items gives -1, so a plain list opens with nothing chosen.
  // An editable box gets its text afterwards, since changing the index overwrites the edit line.
  box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
  if (box->isEditable()) box->setEditText(text);
}

void BlockCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) {
    QStyledItemDelegate::setModelData(editor, model, index);
    return;
  }
  // A list without a chosen item leaves the cell as it was.
  if (!box->isEditable() && box->currentIndex() < 0) return;
  // Passes the item's text even for columns that store a position; setData does the translation
  // and reports any refusal itself.
  model->setData(index, box->currentText(), Qt::EditRole);
}

}  // namespace velt
