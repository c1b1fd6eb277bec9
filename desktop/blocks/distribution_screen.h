// The edit screen of a monthly distribution table (f_poprk, f_popr, f_popr1): the table's title
// and unit texts, the twelve monthly shares and their sum. Each share is stored when the user
// leaves its field; the sum is recomputed and stored then and whenever the window becomes
// active. The window has no buttons: its close control is enabled only while the stored sum
// equals the table's target, and closing it by other means with a wrong sum shows the table's
// message (the shares stay as entered).
//
// Parts, found by object name: "title", "unit", "note", "p1" .. "p12", "p13", "outcome".
#pragma once

#include <QDialog>
#include <array>

#include "blocks/lines/distribution.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;

namespace velt {

class Session;

class DistributionScreen : public QDialog {
  Q_OBJECT

 public:
  DistributionScreen(Session& session, const DistributionTable& table, QWidget* parent = nullptr);
  ~DistributionScreen() override;

  // Whether the close control is enabled: the stored sum equals the target.
  bool closeAllowed() const { return closeAllowed_; }
  const DistributionTable& table() const { return table_; }

  void reject() override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // Stores a share still being typed; whether the shares then miss their target sum.
  bool sumIsWrong();
  void refresh();
  void monthLeft(int month);
  void showShares(const Shares& s);
  void setCloseControl(bool enabled);

  Session& session_;
  const DistributionTable& table_;
  std::array<QLineEdit*, 12> months_{};
  QLineEdit* sum_ = nullptr;
  QLabel* outcome_ = nullptr;  // a share that could not be stored, for a cause other than its value
  bool closeAllowed_ = false;
  bool refreshing_ = false;
};

// Opens the screen of `table` modal over `parent` and returns when the user has closed it.
// This is what the block screens' buttons "Распределение по месяцам годовых значений" call.
void openDistributionScreen(Session& session, const DistributionTable& table, QWidget* parent);

}  // namespace velt
