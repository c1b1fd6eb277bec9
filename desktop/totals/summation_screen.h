// The summation screen f_sum: modal, over the selected enterprise. Its parts, found by object
// name: "heading", "enterprise", "sum", "chk1", "viewArchive", "chk2", and the last summation's
// figures by voltage level ("levelFigures") beside the charts of its report, "levelsChart" and
// "blocksChart".
#pragma once

#include <QDialog>
#include <functional>
#include <string_view>

#include "platform/report/report.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace velt {

class MainWindow;
class Session;

inline constexpr std::string_view kSummationHeading = "Потери в оборудовании сетей и подстанций";
inline constexpr std::string_view kSumButton = "Суммирование результатов расчетов по блокам";
inline constexpr std::string_view kSumWorkbookBox = "Запись расчета в файл \"Velt-sostav_мес.год .xls\"";
inline constexpr std::string_view kViewTotalsButton = "Просмотр архива суммарных потерь";
inline constexpr std::string_view kTotalsWorkbookBox = "Запись из архива в файл \"Velt.xls\"";

// A chart drawn on a window with the painter code of the printed reports; without a chart it
// shows its note.
class ChartView : public QWidget {
 public:
  ChartView(QString note, QWidget* parent = nullptr);
  void setChart(const report::Chart& chart);
  void clear();
  const report::Chart* chart() const { return has_ ? &chart_ : nullptr; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString note_;
  report::Chart chart_;
  bool has_ = false;
};

inline constexpr std::string_view kChartsBeforeSum = "Диаграммы потерь появятся после суммирования";

class SummationScreen : public QDialog {
  Q_OBJECT

 public:
  // `openTotals` opens the totals archive viewer over this screen with the state of the second
  // check box; without it the button stays disabled.
  using TotalsOpener = std::function<void(QWidget* parent, bool workbook)>;
  SummationScreen(Session& session, TotalsOpener openTotals = {}, QWidget* parent = nullptr);
  ~SummationScreen() override;

  SummationScreen(const SummationScreen&) = delete;
  SummationScreen& operator=(const SummationScreen&) = delete;

  QPushButton* sumButton() const { return sum_; }
  QCheckBox* sumWorkbook() const { return chk1_; }
  QPushButton* viewButton() const { return view_; }
  QCheckBox* totalsWorkbook() const { return chk2_; }
  ChartView* levelsChart() const { return levels_; }
  ChartView* blocksChart() const { return blocks_; }
  QTableWidget* levelFigures() const { return figures_; }

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The outcome of an action that failed, its writes undone; empty otherwise.
  QString run(std::string_view step, const std::function<void()>& action);
  void showSummation(const report::ReportData& shown);

  Session& session_;
  TotalsOpener openTotals_;
  QLabel* enterprise_ = nullptr;
  QLabel* period_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* sum_ = nullptr;
  QCheckBox* chk1_ = nullptr;
  QPushButton* view_ = nullptr;
  QCheckBox* chk2_ = nullptr;
  ChartView* levels_ = nullptr;
  ChartView* blocks_ = nullptr;
  QTableWidget* figures_ = nullptr;
};

// Opens the totals archive viewer over the summation screen.
SummationScreen::TotalsOpener openTotalsViewer(Session& session);

// Makes the main window's summation button open this screen.
void installSummationScreen(MainWindow& window, Session& session);

}  // namespace velt
