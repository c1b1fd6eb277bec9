// The main window: the choice of the network enterprise, the buttons of the calculation blocks,
// the substation controls of the auxiliaries block and the menu of the program.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/block.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace velt {

class Session;
class PeriodWindow;

// Calculator accessories looked for on PATH, in this order.
const QStringList& calculatorPrograms();
// The full path of the first calculator found on PATH; empty when there is none.
QString findCalculator();

// The caption of a block's button (13: the summation), as the main window shows it, without
// its shortcut mark.
QString blockButtonCaption(int number);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  using BlockLookup = std::function<const BlockDefinition*(int)>;
  using BlockOpener = std::function<void(const BlockDefinition&)>;

  // The modal screens of the auxiliaries block, opened over `parent`: the input screen of the
  // record k_res, and the sum over substations.
  struct SubstationScreens {
    std::function<void(QWidget* parent)> openInput;
    std::function<void(QWidget* parent)> openSum;
  };

  // `openBlock` shows the modal screen of a block; `lookup` tells which blocks have a
  // definition. A block without a definition, or without anything to open it, keeps its button
  // disabled.
  MainWindow(Session& session, BlockOpener openBlock, BlockLookup lookup = findBlock,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the auxiliaries block available: its button and the substation buttons open these.
  void setSubstationScreens(SubstationScreens screens);
  // Makes the summation button available: it opens this modal screen over the window.
  void setSummationScreen(std::function<void(QWidget* parent)> open);
  // Makes the month board's button and menu item available: they open it over the window.
  void setMonthBoard(std::function<void(QWidget* parent)> open);
  void openMonthBoard();
  QAction* monthBoardAction() const { return monthBoardAction_; }

  void openPeriodWindow();
  // Does what the window's shortcut `key` (Alt+letter) does: presses the button or opens the
  // menu that carries it, the window made active first. False when none carries it.
  bool pressShortcut(const QKeySequence& key);
  void openCatalogue();
  void openHelp();
  void openAbout();
  void openCalculator();

  // Orderly shutdown: closes every window and every table, then emits finished(). Safe to call
  // more than once.
  void cleanup();
  bool cleanedUp() const { return cleaned_; }

  // The window's parts, for the start-up and the tests.
  QComboBox* enterpriseList() const { return enterprises_; }
  QPushButton* blockButton(int number) const;
  QFrame* substationControls() const { return substations_; }
  QComboBox* substationList() const { return cbRES_; }
  QPushButton* substationButton(const QString& name) const;
  PeriodWindow* periodWindow() const { return period_.data(); }
  QWidget* catalogueWindow() const { return catalogue_.data(); }
  QWidget* helpWindow() const { return help_.data(); }
  QWidget* aboutWindow() const { return about_.data(); }
  QAction* periodAction() const { return periodAction_; }
  QAction* catalogueAction() const { return catalogueAction_; }
  QAction* orgAction() const { return orgAction_; }
  QAction* helpAction() const { return helpAction_; }
  QAction* aboutAction() const { return aboutAction_; }
  QAction* calculatorAction() const { return calculatorAction_; }
  QAction* exitAction() const { return exitAction_; }
  const QString& calculator() const { return calculator_; }

 signals:
  // Shutdown is complete: the event loop may end.
  void finished();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildMenu();
  QWidget* buildBlocks();
  QFrame* buildSubstationControls();

  void onActivated();
  // The status bar: organisation, enterprise, period and working folder.
  void showStatus();
  void editOrgName();
  void chooseEnterprise(int index);
  void pressBlock(int number);
  void loadSubstations();
  // The substation number of the list's chosen entry; nothing when the list is empty.
  std::optional<int> chosenSubstation() const;
  void openSubstation();
  void addSubstation();
  void deleteSubstation();
  void openSubstationSum();
  void openEnterpriseRecord();
  void showCurrentEnterprise();

  template <class F>
  void act(const std::string& step, F&& fn);

  Session& session_;
  BlockOpener openBlock_;
  BlockLookup lookup_;

  QComboBox* enterprises_ = nullptr;
  std::vector<std::size_t> mainRecords_;  // record of main behind each entry of the list
  std::size_t currentMain_ = 0;           // the current record of main
  std::map<int, QPushButton*> blockButtons_;
  QFrame* substations_ = nullptr;
  QComboBox* cbRES_ = nullptr;
  QLabel* statusLine_ = nullptr;
  std::map<QString, QPushButton*> substationButtons_;
  SubstationScreens substationScreens_;
  std::function<void(QWidget* parent)> openSummation_;
  std::function<void(QWidget* parent)> openMonthBoard_;
  QPushButton* monthBoardButton_ = nullptr;
  QAction* monthBoardAction_ = nullptr;

  QAction* exitAction_ = nullptr;
  QAction* periodAction_ = nullptr;
  QAction* catalogueAction_ = nullptr;
  QAction* orgAction_ = nullptr;
  QAction* helpAction_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* calculatorAction_ = nullptr;
  QString calculator_;

  QPointer<PeriodWindow> period_;
  QPointer<QWidget> catalogue_;
  QPointer<QWidget> help_;
  QPointer<QWidget> about_;

  QSize sizeWithoutControls_;  // the window's size before the substation controls were shown
  bool syncing_ = false;
  bool cleaned_ = false;
};

}  // namespace velt
