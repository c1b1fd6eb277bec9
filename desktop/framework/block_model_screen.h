// The grid of a block screen: a table model over the block's input table showing the selected
// enterprise's visible rows in stored order, and the delegate of its drop-down cells.
// Every accepted edit is written into the table at once; a refused one keeps the old value.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/block.h"

namespace velt {

class Session;

// A column heading without the blanks that place it on screen.
std::string trimmedHeading(std::string_view header);
// The list item a typed value means, apart from letter case and blanks; nothing when none.
std::optional<std::string> matchItem(const GridColumn& col, const std::string& typed);

class BlockTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  BlockTableModel(Session& session, const BlockDefinition& def, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The typed text is checked (a number for a numeric field, the field's width, the block's
  // own check) and refused with a message, or written at once.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Checks the text a user typed or pasted into column `c` as the cell would: a drop-down value
  // that matches an item apart from letter case and blanks becomes that item. Returns the value
  // to store, or the refusal in the user's words (the column's heading, not the field's code).
  struct Checked {
    store::Value value;
    std::string refusal;  // empty when the value is accepted
  };
  Checked check(int c, const QString& text, std::optional<std::size_t> rec = std::nullopt) const;
  // The block's check of a value against the rest of its row: the message, or nothing.
  std::optional<std::string> checkRow(std::size_t rec, int c, const store::Value& v);

  // Whether the last value given to setData was refused (its message shown).
  bool lastEditRefused() const { return refused_; }
  // The last refused typing: where, what was typed (kept for the cell to show again) and why.
  struct Refusal {
    int row = -1;
    int column = -1;
    QString typed;
    QString message;
  };
  const Refusal& lastRefusal() const { return refusal_; }
  void clearRefusal() {
    refused_ = false;
    refusal_ = {};
  }
  // The refused typing stays what the cell's editor starts with until it is confirmed again or
  // given up (Escape): whatever shows the rows anew meanwhile, the editor keeps it.
  void keepTyping(const Refusal& r) { kept_ = r; }
  void dropTyping() { kept_ = {}; }
  bool hasKeptTyping() const { return kept_.row >= 0; }

  // The first cell of the row whose stored value the entry checks refuse, with the reason: what
  // a calculation that stops at the row most likely stopped on.
  std::optional<std::string> rowRefusal(std::size_t rec, int* column = nullptr) const;

  // Characters a text column's field holds (0 for other columns).
  int textWidth(int c) const;

  // The text a cell shows: numbers with a decimal comma and the decimals that carry a digit.
  QString displayText(int row, int c) const;

  // Reads the enterprise's rows again: a changed set of rows resets the model, the same set
  // only repaints, so the current cell stays where it was.
  void reload();

  std::optional<std::size_t> recordAt(int row) const;
  int rowOf(std::size_t rec) const;  // -1 when the record is not shown
  const GridColumn& column(int c) const { return def_.columns.at(static_cast<std::size_t>(c)); }
  Session& session() const { return session_; }

 signals:
  // The user asked, in the error question of a failed write, to end the program.
  void endRequested();
  // A typed value was written into the row's table.
  void stored();

 private:
  Session& session_;
  const BlockDefinition& def_;
  void refuse(const QModelIndex& index, const QString& typed, const std::string& message);

  std::vector<std::size_t> rows_;
  bool refused_ = false;
  Refusal refusal_;
  Refusal kept_;
};

// Text cells edit with the usual line editor; Combo cells with an editable drop-down that also
// takes a typed value as it stands (no completion, nothing added to the list); List cells with
// a drop-down of their items only.
class BlockCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit BlockCellDelegate(const BlockTableModel& model, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 private:
  const BlockTableModel& model_;
};

}  // namespace velt
