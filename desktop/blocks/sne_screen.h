// The screens of block 4: the input screen f_sne over one record of sne (the enterprise record
// or a substation), and the screen f_sumsne of the sum over substations. Both are modal; every
// button runs its procedure under the error handler.
//
// Parts of f_sne, found by object name: "enterprise", "nameLabel" and "nazv" (only for a
// substation), a box named after each field it is bound to ("n35", ... "oxtr", "oxb"), "zero"
// for the read-only boxes that show 0, "chk1", "chk2", "calculate", "writeArchive",
// "viewArchive", "dataReport", "addFromFile", "outcome". Parts of f_sumsne: "heading",
// "enterprise", "sum", "viewArchive", "outcome".
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>


class QCheckBox;
class QLabel;
class QScrollArea;
class QLineEdit;

namespace velt {

class ArchiveViewerWindow;
class MainWindow;
class Session;

class SneScreen : public QDialog {
  Q_OBJECT

 public:
  SneScreen(Session& session, QWidget* parent = nullptr);
  ~SneScreen() override;

  SneScreen(const SneScreen&) = delete;
  SneScreen& operator=(const SneScreen&) = delete;

  QLineEdit* box(std::string_view field) const;
  QLineEdit* nameBox() const { return name_; }
  QCheckBox* coolingNorm() const { return chk1_; }
  QCheckBox* heatingNorm() const { return chk2_; }

  // Stores what the box holds (as leaving it does); the focused box is stored before every
  // button's action and when the screen closes.
  void commit(QLineEdit* box);

  void done(int result) override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void activate();
  void fitScreen();
  void refresh();
  void commitFocused();
  void run(std::string_view step, const std::function<void()>& action);

  Session& session_;
  int nom1_ = 0;
  std::optional<std::size_t> record_;
  QLabel* enterprise_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* name_ = nullptr;
  std::map<std::string, QLineEdit*, std::less<>> boxes_;
  QCheckBox* chk1_ = nullptr;
  QCheckBox* chk2_ = nullptr;
  QLabel* outcome_ = nullptr;  // an action that failed, its writes undone
  bool activating_ = false;
  bool activationFailed_ = false;
  QPointer<ArchiveViewerWindow> viewer_;  // the record's archive viewer while it is open
};

class SubstationSumScreen : public QDialog {
  Q_OBJECT

 public:
  SubstationSumScreen(Session& session, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void run(std::string_view step, const std::function<void()>& action);

  Session& session_;
  QLabel* enterprise_ = nullptr;
  QLabel* outcome_ = nullptr;  // a sum that failed, its writes undone
  QPointer<ArchiveViewerWindow> viewer_;  // the sum's archive viewer while it is open
};

// Gives the main window the screens of the auxiliaries block.
void installSubstationScreens(MainWindow& window, Session& session);

}  // namespace velt
