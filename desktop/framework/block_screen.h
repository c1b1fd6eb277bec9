// The common screen of the row-list blocks: the heading, the enterprise's name, the grid of
// the enterprise's rows, the row buttons, the calculation with its workbook check box, the
// archive buttons and the controls that load an archived period. It is modal; every button
// runs its action under the error handler and, when the user then asks to end the program,
// the screen closes (the caller ends the program).
//
// Parts, found by object name: "heading", "enterprise", "grid", "addRow", "deleteRow",
// "copyRow", "calculate", "fill_<field>" and "fillAll" (only with fillAllFields), "note" (only
// with a note), the button of each own screen by its name ("distribution", the monthly shares),
// "workbook" (only with a sheet), "writeArchive", "viewArchive", "showLoading", "loading" (the
// group of loading controls), "loadPeriod", "loadYear", "replace", "status", "period" (the
// period line under the enterprise's name).
//
// The grid works from the keyboard as a spreadsheet does: Enter and Down go to the next row,
// Down on the last row adds one, Tab from the last cell leaves the grid, Insert adds a row,
// Ctrl+Delete deletes the current one, Delete empties a text cell, F9 computes, Ctrl+C and
// Ctrl+V copy and paste cells as tab-separated text (a paste is checked whole before any of it
// is stored).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/block.h"
#include "framework/block_actions.h"
#include "desktop/framework/block_model_screen.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTableView;

namespace velt {

class Session;
class BlockTableModel;
class ArchiveViewerWindow;

// The window title of a block's screen: its own caption, or the program's title with the
// block's heading, and the enterprise it works on.
std::string screenTitle(const BlockDefinition& def, const std::string& enterprise);

inline constexpr int kLoadFirstYear = 1999;
inline constexpr int kLoadLastYear = 2099;

class BlockScreen : public QDialog {
  Q_OBJECT

 public:
  BlockScreen(Session& session, const BlockDefinition& def, QWidget* parent = nullptr);
  ~BlockScreen() override;

  BlockScreen(const BlockScreen&) = delete;
  BlockScreen& operator=(const BlockScreen&) = delete;

  // What "Расчет" does after a calculation that computed every row: the block's report and,
  // when the check box is ticked, its sheet of the period workbook. None by default.
  void setCalculationFinish(CalculationFinish finish) { finish_ = std::move(finish); }

  QTableView* grid() const { return grid_; }
  // Makes the row at `position` (1-based) current and selected, as a stopped calculation does.
  void showRow(int position);
  BlockTableModel* model() const { return model_; }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The screen became the active window: the enterprise's rows renumbered and shown.
  void activate();
  // Runs one button's action under the error handler, then shows the rows again; closes the
  // screen when the user chose to end the program.
  void run(std::string_view step, const std::function<void()>& action);
  void closeForEnd();

  std::optional<std::size_t> currentRecord() const;
  void showRecord(std::optional<std::size_t> rec);
  // The last row current; a new row from its first input column.
  void showLastRow(bool newRow = false);

  void updateRowButtons();
  // The outcome of an action, in the status bar until the next one.
  void say(const QString& text);
  void showStoppedRow();
  // The cell whose typing was refused, edited again with the typing in it.
  void reopenRefused();
  void editRefusedAgain();
  void clearCalculationFeedback();
  void moveDown();
  void copyCells();
  void pasteCells();
  void emptyCell();

  void addRow();
  void deleteRow();
  void copyRow();
  void fillAll();
  void calculate();
  void writeToArchive();
  void showLoading();
  void replaceFromArchive();

  Session& session_;
  const BlockDefinition& def_;
  CalculationFinish finish_;

  BlockTableModel* model_ = nullptr;
  QLabel* enterprise_ = nullptr;
  QLabel* periodLine_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QTableView* grid_ = nullptr;
  QCheckBox* workbook_ = nullptr;
  std::vector<QLineEdit*> fillEdits_;
  QWidget* loading_ = nullptr;
  QComboBox* period_ = nullptr;
  QSpinBox* year_ = nullptr;
  QStatusBar* status_ = nullptr;
  QString feedback_;
  bool calcFeedback_ = false;  // the status line tells what a calculation or a refusal found in the rows
  bool reopening_ = false;
  bool waitedForMessage_ = false;
  int activationWaits_ = 0;
  BlockTableModel::Refusal refusal_;  // the typing being given back to its cell
  bool activating_ = false;
  bool activationFailed_ = false;
  QPointer<ArchiveViewerWindow> viewer_;  // the screen's archive viewer while it is open
};

// Opens the block's own screen `screen` modal over `parent` and returns when it is closed. The
// frame only declares it: the screens of the blocks, which stand above the frame, define it
// (desktop/blocks/own_screens.cpp), so that the frame includes none of them.
void openOwnScreen(Session& session, const BlockDefinition& def, const OwnScreen& screen,
                   QWidget* parent);

}  // namespace velt
