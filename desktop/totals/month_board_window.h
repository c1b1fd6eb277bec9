// The month board: one window for closing a month of the selected enterprise. It lists every
// block with its rows, whether they are computed for the period and whether the period is in
// the archive, with the block's loss and its bounds; it opens a block, computes every block that
// has rows, archives them all (the console's month-end run, one all-or-nothing action with a
// progress bar over its steps, cancellable between steps) and runs the summation on its screen
// with the charts. A block that stopped at a row opens at that row.
//
// Parts, found by object name: "heading", "enterprise", "blocks" (the table, one line per block
// and one for the summation), "workbook", "reports", "openBlock", "computeAll", "archiveAll",
// "summation", "cancel", "close", "progress", "status", "detail" (the current line's outcome in full).
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "totals/month_end.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace velt {

class Session;
class MainWindow;

class MonthBoard : public QDialog {
  Q_OBJECT

 public:
  // What the board opens over itself: a block's screen (at the row `row`, 1-based, or 0), block
  // 4's enterprise record, the summation screen (summing at once when `sum` is set).
  struct Openers {
    std::function<void(QWidget* parent, int block, int row)> block;
    std::function<void(QWidget* parent)> auxiliaries;
    std::function<void(QWidget* parent, bool sum)> summation;
    // Whether the blocks' reports are shown while the run goes (the front end's setting).
    std::function<void(bool shown)> showReports;
  };

  MonthBoard(Session& session, Openers openers, QWidget* parent = nullptr);
  ~MonthBoard() override;

  MonthBoard(const MonthBoard&) = delete;
  MonthBoard& operator=(const MonthBoard&) = delete;

  QTableWidget* table() const { return table_; }
  // The block numbers of the lines, in order (13: the summation).
  const std::vector<int>& lines() const { return lines_; }
  // Reads the tables again: rows, computed, archived, losses.
  void refresh();
  // The outcome the last run left in a block's line.
  QString outcome(int block) const;
  bool running() const { return running_; }

 protected:
  void reject() override;
  bool event(QEvent* e) override;

 private:
  void run(bool archive);
  void openLine(int line);
  void onStep(const MonthEndStep& step);
  void setRunning(bool on);
  // The outcome text of a line, and the detail line under the table for the current one.
  void setOutcome(int line, const QString& text);
  void showDetail();
  // A stopped block whose rows were mended (or removed) over the board no longer counts as
  // stopped; the status line says what the run did and how many blocks still stop.
  void forgetMendedStop(int line);
  void showRunStatus();
  int lineOf(int block) const;
  // While the run goes the session's messages are held by the board (a desktop session only).
  void holdTells(bool on);
  void showHeldTells();

  // A message of the running run, held until its step tells whether it was a stopped row's.
  struct HeldTell {
    std::string text;
    std::string title;
    Icon icon;
  };
  std::vector<HeldTell> heldTells_;
  bool holding_ = false;

  Session& session_;
  Openers openers_;
  std::vector<int> lines_;
  std::map<int, MonthEndStep> stops_;  // the stopped step of a block in the last run
  QLabel* enterprise_ = nullptr;
  QTableWidget* table_ = nullptr;
  QCheckBox* workbook_ = nullptr;
  QCheckBox* reports_ = nullptr;
  std::vector<QPushButton*> actions_;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* detail_ = nullptr;
  QString runStatus_;  // what the last run did, without its stopped blocks
  std::vector<int> seen_;  // blocks the running run has reached
  bool running_ = false;
  bool cancelRequested_ = false;
};

// Makes the main window's month board button and menu item open the board.
void installMonthBoard(MainWindow& window, Session& session);

}  // namespace velt
