// The period window: the calculation period (a month or the whole year, and the year) kept in
// the record of rasper. Every change is stored at once and the values derived from the period
// are computed again.
#pragma once

#include <QWidget>
#include <string>

#include "app/period.h"

class QComboBox;
class QKeyEvent;
class QKeySequence;
class QLabel;
class QSpinBox;

namespace velt {

class Session;

class PeriodWindow : public QWidget {
  Q_OBJECT

 public:
  explicit PeriodWindow(Session& session, QWidget* parent = nullptr);

  QComboBox* periodList() const { return period_; }
  QSpinBox* yearBox() const { return year_; }

  // Derives the period of rasper again (a stored period below 1 becomes January, a year
  // outside the box's range the nearest year in it) and shows it.
  void refresh();

 signals:
  void closed();
  // A new period was stored.
  void periodChanged();
  // The user chose to end the program after an error.
  void endRequested();
  // An Alt+letter that nothing in this window takes: the main window's shortcut.
  void shortcutPressed(const QKeySequence& key);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void store(int tper, int y);
  void showStored();
  void fitHeight();
  // Whether the step ended on an error (it then had no effect).
  template <class F>
  bool act(const std::string& step, F&& fn);

  Session& session_;
  QComboBox* period_;
  QSpinBox* year_;
  QLabel* outcome_;  // a period that could not be stored, shown only then
  bool syncing_ = false;
  bool refreshFailed_ = false;  // the last refresh went to the error handler
};

}  // namespace velt
