#include "desktop/framework/block_model_screen.h"

#include <QBrush>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <variant>
#include <utility>

#include "app/error_handler.h"
#include "store/codepage.h"
#include "app/startup.h"
#include "framework/block_actions.h"

namespace velt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Letter case and blanks do not tell list items apart when a value is typed.
QString itemKey(const QString& text) {
  QString key;
  for (const QChar c : text)
    if (!c.isSpace()) key += c.toLower();
  return key;
}

std::string heading(const GridColumn& col) { return trimmedHeading(col.header); }

// "не более 6 цифр", "не более 1 цифры", "не более 21 знака".
std::string atMost(int n, const char* one, const char* many) {
  const bool singular = n % 10 == 1 && n % 100 != 11;
  return "не более " + std::to_string(n) + " " + (singular ? one : many);
}

}  // namespace

std::string trimmedHeading(std::string_view header) {
  std::string s(header);
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::optional<std::string> matchItem(const GridColumn& col, const std::string& typed) {
  for (const std::string& item : col.items)
    if (item == typed) return item;
  const QString key = itemKey(qs(typed));
  for (const std::string& item : col.items)
    if (itemKey(qs(item)) == key) return item;
  // A voltage typed without its unit ("10" for "10 кВ"): the one item that is that number
  // followed by a unit, never the beginning of a longer number ("10" is not "110 кВ").
  const QString number = qs(typed).trimmed();
  bool isNumber = false;
  number.toDouble(&isNumber);
  if (!isNumber) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& item : col.items) {
    const QString text = qs(item).trimmed();
    if (!text.startsWith(number + QLatin1Char(' '))) continue;
    const QString unit = text.mid(number.size()).trimmed();
    if (std::any_of(unit.begin(), unit.end(), [](QChar c) { return c.isDigit(); })) continue;
    if (found) return std::nullopt;  // two items of that number: the user must say which
    found = item;
  }
  return found;
}

BlockTableModel::Checked BlockTableModel::check(int c, const QString& qtext,
                                                std::optional<std::size_t> rec) const {
  Checked out;
  GridColumn col = column(c);
  // A column whose list depends on its row offers that row's items.
  if (col.rowItems && rec) {
    col.items.clear();
    session_.errors().guard("RowSource " + col.field, [&] { col.items = col.rowItems(session_, *rec); });
  }
  std::string text = qtext.toStdString();
  // Every refusal starts with the column's heading, as the user sees it, then tells why.
  const auto refuse = [&](const std::string& why) {
    out.refusal = "«" + heading(col) + "»: " + why;
    return out;
  };
  const std::string typed(store::trimBlanks(text));
  if (col.required && typed.empty()) return refuse("не заполнено");
  if (col.control != Control::Text) {
    const auto item = matchItem(col, text);
    if (item) {
      text = *item;
    } else if ((col.control == Control::List || col.storesPosition || col.fromList) &&
               !typed.empty()) {
      return refuse("«" + text + "» нет в списке");
    }
    // The chosen item is stored as its position in the list.
    if (col.storesPosition && item)
      text = std::to_string(std::find(col.items.begin(), col.items.end(), *item) - col.items.begin() + 1);
  }
  try {
    const store::Table& input = blockInput(session_, def_);
    const store::Field& f = input.field(col.field);
    try {
      out.value = parseCellText(input, col.field, text);
      if (def_.storedForm)
        if (auto kept = def_.storedForm(col.field, out.value)) out.value = std::move(*kept);
    } catch (const store::StoreError&) {
      return refuse("«" + text + "» " + (f.type == 'L' ? "не логическое значение" : "не число"));
    }
    try {
      checkFieldValue(input, col.field, out.value);
    } catch (const store::StoreError& e) {
      if (f.type == 'C')
        return refuse("«" + text + "» не помещается: " + atMost(f.width, "знака", "знаков"));
      if ((f.type == 'N' || f.type == 'F') && std::holds_alternative<double>(out.value)) {
        const int digits = f.decimals > 0 ? f.width - f.decimals - 1 : f.width;
        return refuse("«" + typed + "» не помещается: " + atMost(digits, "цифры", "цифр") +
                      " до запятой");
      }
      return refuse(e.what());
    }
    if (const auto* n = std::get_if<double>(&out.value)) {
      if (col.entry == Entry::NotNegative && *n < 0) return refuse("«" + typed + "» меньше нуля");
      if (col.entry == Entry::Positive && *n <= 0)
        return refuse(typed.empty() ? std::string("не заполнено")
                                    : "«" + typed + "» не больше нуля");
    }
  } catch (const store::StoreError& e) {
    out.refusal = e.what();
    return out;
  }
  if (def_.checkEdit) {
    if (const auto message = def_.checkEdit(col.field, out.value)) out.refusal = *message;
  }
  return out;
}

std::optional<std::string> BlockTableModel::rowRefusal(std::size_t rec, int* column) const {
  const int row = rowOf(rec);
  if (row < 0) return std::nullopt;
  for (int c = 0; c < columnCount(); ++c) {
    const GridColumn& col = this->column(c);
    if (col.entry == Entry::Any && !col.required && !col.fromList) continue;
    const Checked checked = check(c, displayText(row, c), rec);
    if (!checked.refusal.empty()) {
      if (column) *column = c;
      return checked.refusal;
    }
  }
  return std::nullopt;
}

std::optional<std::string> BlockTableModel::checkRow(std::size_t rec, int c, const store::Value& v) {
  if (!def_.checkRowEdit) return std::nullopt;
  const std::string& field = column(c).field;
  std::optional<std::string> message;
  if (!session_.errors().guard("VALID " + def_.name + "." + field, [&] {
        message = def_.checkRowEdit(session_, blockInput(session_, def_), rec, field, v);
      }))
    message.reset();
  return message;
}

int BlockTableModel::textWidth(int c) const {
  try {
    const store::Field& f = blockInput(session_, def_).field(column(c).field);
    return f.type == 'C' ? f.width : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

QString BlockTableModel::displayText(int row, int c) const {
  const auto rec = recordAt(row);
  if (!rec) return {};
  QString text;
  store::Field f;
  try {
    const store::Table& input = blockInput(session_, def_);
    const GridColumn& col = column(c);
    f = input.field(col.field);
    if (col.storesPosition) {
      const double n = input.number(*rec, col.field);
      if (n >= 1 && n <= static_cast<double>(col.items.size()) && n == std::floor(n))
        return qs(col.items[static_cast<std::size_t>(n) - 1]);
      return QString();
    }
    text = qs(cellText(f, input.value(*rec, col.field)));
  } catch (const std::exception&) {
    return {};  // the cell's hint tells why
  }
  if ((f.type == 'N' || f.type == 'F') && text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
  }
  return text;
}

BlockTableModel::BlockTableModel(Session& session, const BlockDefinition& def, QObject* parent)
    : QAbstractTableModel(parent), session_(session), def_(def) {}

int BlockTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BlockTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(def_.columns.size());
}

std::optional<std::size_t> BlockTableModel::recordAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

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
    if (role == Qt::EditRole && kept_.row == index.row() && kept_.column == index.column())
      return kept_.typed;
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (role == Qt::DisplayRole && col.decimals >= 0 && (f.type == 'N' || f.type == 'F')) {
          // The column's picture: its decimals always shown, none beyond them.
          const store::Value v = input.value(*rec, col.field);
          if (std::holds_alternative<double>(v)) {
            store::Field shown = f;
            shown.width = 40;  // the picture's width is no reason to hide a value
            shown.decimals = col.decimals;
            return qs(cellText(shown, v)).replace(QLatin1Char('.'), QLatin1Char(','));
          }
        }
        return displayText(index.row(), index.column());
      case Qt::TextAlignmentRole:
        // A position stored as a number is shown as its item's name, which reads from the left.
        if ((f.type == 'N' || f.type == 'F' || f.type == 'I') && !col.storesPosition)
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

bool BlockTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  const auto rec = recordAt(index.row());
  if (!rec || index.column() < 0 || index.column() >= columnCount()) return false;
  const std::string& field = column(index.column()).field;
  const QString text = value.toString();
  refused_ = false;
  refusal_ = {};
  // The typing kept in this cell is now confirmed (again); another cell's commit leaves it.
  if (kept_.row == index.row() && kept_.column == index.column()) kept_ = {};

  // What can be told before the write is a refusal of the value, shown as such; a failure of
  // the write itself is a run-time error for the handler.
  if (text == displayText(index.row(), index.column())) return true;
  const Checked checked = check(index.column(), text, rec);
  if (!checked.refusal.empty()) {
    refuse(index, text, checked.refusal);
    return false;
  }
  const store::Value& v = checked.value;
  if (const auto message = checkRow(*rec, index.column(), v)) {
    refuse(index, text, *message);
    return false;
  }
  if (session_.errors().endRequested()) {
    emit endRequested();
    return false;
  }

  bool stored = false;
  session_.errors().guard("REPLACE " + def_.name + "." + field, [&] {
    blockInput(session_, def_).set(*rec, field, v);
    stored = true;
  });
  if (stored && def_.afterEdit) {
    session_.errors().guard("LOSTFOCUS " + def_.name + "." + field, [&] {
      def_.afterEdit(session_, blockInput(session_, def_), *rec, field);
    });
    // The hook may have changed other cells of the row.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  }
  if (stored) {
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit this->stored();
  }
  if (stored && def_.editWarning) {
    // The value stays as typed; the user is only told that it looks wrong.
    session_.errors().guard("VALID " + def_.name + "." + field, [&] {
      if (const auto warning = def_.editWarning(session_, field, v))
        session_.ui().tell(*warning, kWarningTitle, Icon::Warning);
    });
  }
  if (session_.errors().endRequested()) emit endRequested();
  return stored;
}

void BlockTableModel::refuse(const QModelIndex& index, const QString& typed,
                             const std::string& message) {
  refused_ = true;
  refusal_ = {index.row(), index.column(), typed, QString::fromStdString(message)};
  session_.ui().tell(message, kErrorTitle, Icon::Stop);
}

void BlockTableModel::reload() {
  std::vector<std::size_t> rows;
  try {
    rows = blockRows(session_, def_);
  } catch (...) {
    // An unreadable table shows no rows; the failure itself was reported where it happened.
    rows.clear();
  }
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
  const int maxLength = model_.textWidth(index.column());
  if (col.control == Control::Text) {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A text cell takes no more characters than its field holds.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && maxLength > 0)
      line->setMaxLength(maxLength);
    return editor;
  }
  auto* box = new QComboBox(parent);
  std::vector<std::string> items = col.items;
  if (col.rowItems) {
    if (const auto rec = model_.recordAt(index.row())) {
      items.clear();
      model_.session().errors().guard("RowSource " + col.field,
                                      [&] { items = col.rowItems(model_.session(), *rec); });
    }
  }
  for (const std::string& item : items) box->addItem(qs(item));
  // Every drop-down cell takes typed text as a whole: a list that only searched by keystroke
  // would take the second "2" of "220ст" for the next item beginning with "2". The text is
  // matched against the list when the cell is left (BlockTableModel::check), and a List cell
  // refuses one that matches no item.
  box->setEditable(true);
  // A typed "6-10" must stay "6-10", not be completed to the first item it begins.
  box->setCompleter(nullptr);
  box->setInsertPolicy(QComboBox::NoInsert);
  if (maxLength > 0) box->lineEdit()->setMaxLength(maxLength);
  return box;
}

void BlockCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) {
    QStyledItemDelegate::setEditorData(editor, index);
    return;
  }
  const QString text = index.data(Qt::EditRole).toString();
  box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
  box->setEditText(text);
  // The key that opened the editor replaces the text, as in a text cell.
  box->lineEdit()->selectAll();
}

void BlockCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) {
    QStyledItemDelegate::setModelData(editor, model, index);
    return;
  }
  // A list cell left without text leaves the cell as it was.
  if (model_.column(index.column()).control == Control::List && box->currentText().trimmed().isEmpty())
    return;
  model->setData(index, box->currentText(), Qt::EditRole);
}

}  // namespace velt
