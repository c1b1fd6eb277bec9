// The totals archive viewer window read_arxs, not modal: the archived periods of the enterprise
// in the current year, the first month of the range and "За период", which sums, writes
// "Velt.xls" when the summation screen's second check box was ticked, prints sumps and closes
// the viewer. Parts, found by object name: "archiveList", "firstMonth", "printPeriod".
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/archive_viewer.h"

class QComboBox;
class QStatusBar;
class QTableWidget;

namespace velt {

class Session;

class TotalsViewerWindow : public QDialog {
  Q_OBJECT

 public:
  TotalsViewerWindow(Session& session, bool workbook, QWidget* parent = nullptr);
  ~TotalsViewerWindow() override;

  TotalsViewerWindow(const TotalsViewerWindow&) = delete;
  TotalsViewerWindow& operator=(const TotalsViewerWindow&) = delete;

  QTableWidget* list() const { return list_; }
  QComboBox* firstMonth() const { return month_; }
  void printPeriod();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  bool run(std::string_view step, const std::function<void()>& action);

  Session& session_;
  bool workbook_;
  std::vector<ArchiveEntry> entries_;
  QTableWidget* list_ = nullptr;
  QComboBox* month_ = nullptr;
  QStatusBar* status_ = nullptr;
  QString feedback_;  // the outcome of the last action that failed, its writes undone
  bool centred_ = false;
};

}  // namespace velt
