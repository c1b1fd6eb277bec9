// The reference screen of the transformer catalogue, "Параметры трансформаторов 6 -110 кВ":
// the group combo, the grid of the group's types ordered by power and the buttons that add,
// copy and delete types. It is not modal and stays on top of the program's windows.
//
// Parts, found by object name: "group", "grid", "add", "copy", "delete".
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QTableView;

namespace velt {

class Session;

// The grid's rows: the chosen group's records in the catalogue's order, six editable columns.
class CatalogueModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit CatalogueModel(Session& session, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Reads the group's records again, in order.
  void showGroup(int priz);
  int group() const { return priz_; }
  std::optional<std::size_t> recordAt(int row) const;
  int rowOf(std::size_t rec) const;

  // The last typing refused by setData: the record, the column and what was typed, kept for
  // the cell to be edited again with it.
  struct Refusal {
    std::optional<std::size_t> record;
    int column = -1;
    QString typed;
  };
  // The refusal, once: taking it forgets it.
  Refusal takeRefusal() { return std::exchange(refusal_, Refusal{}); }

 signals:
  void endRequested();
  // A value that could not be stored for a cause other than itself: the outcome to show.
  void undone(const QString& outcome);

 private:
  void refuse(std::size_t rec, int column, const QString& typed, const std::string& message);

  Session& session_;
  Refusal refusal_;
  int priz_ = 1;
  std::vector<std::size_t> rows_;
};

class CatalogueWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CatalogueWindow(Session& session, QWidget* parent = nullptr);

  QComboBox* groupList() const { return group_; }
  QTableView* grid() const { return grid_; }
  CatalogueModel* model() const { return model_; }

 signals:
  void closed();
  void endRequested();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // `writes`: the action changes the catalogue, so that its outcome replaces the last one.
  void run(const std::string& step, const std::function<void()>& action, bool writes = false);
  // Shows the group again in order and puts the focus in the grid on `rec` (or the first row).
  void refresh(std::optional<std::size_t> rec = std::nullopt, std::optional<int> column = std::nullopt);
  std::optional<std::size_t> currentRecord() const;
  // The refused cell edited again with its typing, once the message is answered and the
  // window has shown its rows anew.
  void editRefusedAgain(CatalogueModel::Refusal refusal, int waits = 0);

  Session& session_;
  QComboBox* group_ = nullptr;
  QTableView* grid_ = nullptr;
  QLabel* outcome_ = nullptr;  // the last change that failed, undone
  CatalogueModel* model_ = nullptr;
  bool opened_ = false;
  bool toDialog_ = false;  // the last deactivation was to a modal message or question
};

}  // namespace velt
