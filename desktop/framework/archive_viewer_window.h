// The window of the block archive viewer: the list of the block's archived periods for the
// selected enterprise, the first month of a printed range, and the buttons that delete a period
// or print it. It opens over the block screen; a print closes it, a deletion keeps it open.
//
// Parts, found by object name: "archiveList", "fromLabel", "firstMonth", "toLabel",
// "arrowLabel", "deleteEntry", "printPeriod", "status".
#pragma once

#include <QDialog>
#include <QString>
#include <QPointer>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/archive_viewer.h"
#include "framework/block.h"

class QComboBox;
class QStatusBar;
class QTableWidget;

namespace velt {

class Session;

// The list of archived periods that the archive viewers show: one column under the list's
// heading, the period keys lined up in a fixed-pitch font, room for a year of months at once.
QTableWidget* makeArchivePeriodList(QWidget* parent);

class ArchiveViewerWindow;

// Shows the archive viewer of a screen, made by `make` when the screen has none open: it is not
// modal, so the screen under it stays usable while an archived period is looked at, and a
// second press brings the open one to the front rather than opening another.
void showArchiveViewer(QPointer<ArchiveViewerWindow>& viewer, const std::function<ArchiveViewerWindow*()>& make);

class ArchiveViewerWindow : public QDialog {
  Q_OBJECT

 public:
  ArchiveViewerWindow(Session& session, const BlockDefinition& def, QWidget* parent = nullptr);
  ArchiveViewerWindow(Session& session, ArchiveView view, QWidget* parent = nullptr);
  ~ArchiveViewerWindow() override;

  ArchiveViewerWindow(const ArchiveViewerWindow&) = delete;
  ArchiveViewerWindow& operator=(const ArchiveViewerWindow&) = delete;

  // The entries the list shows, in its order.
  const std::vector<ArchiveEntry>& entries() const { return entries_; }
  QTableWidget* list() const { return list_; }

  void done(int result) override;

  // Reads the list again (the screen under it wrote the archive), keeping the selected line.
  void reload();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // Reads the list again and selects the line at `row` (or the last one when fewer remain).
  void refresh(int row);
  std::optional<ArchiveEntry> selectedEntry() const;
  // Runs one button's action under the error handler; closes the viewer when the user chose to
  // end the program there. Returns whether the action ended without an error.
  bool run(std::string_view step, const std::function<void()>& action);

  void deleteEntry();
  void printPeriod();

  Session& session_;
  const ArchiveView view_;
  std::vector<ArchiveEntry> entries_;
  QTableWidget* list_ = nullptr;
  QComboBox* month_ = nullptr;
  QStatusBar* status_ = nullptr;
  QString feedback_;  // the outcome of the last action that failed, its writes undone
  bool centred_ = false;
};

}  // namespace velt
