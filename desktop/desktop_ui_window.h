// The desktop's side of the Ui interface: questions and messages as Qt message boxes, transient
// notices as small frameless windows, reports through the print preview.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QFileDialog>
#include <QMessageBox>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui.h"

namespace velt {

class NoticeWindow;

// Messages break lines with a line feed followed by a carriage return; a label wants the line
// feed only.
QString displayText(std::string_view text);

class DesktopUi : public Ui {
 public:
  DesktopUi();
  ~DesktopUi() override;
  DesktopUi(const DesktopUi&) = delete;
  DesktopUi& operator=(const DesktopUi&) = delete;

  Answer ask(std::string_view text, std::string_view title, Buttons buttons, Icon icon,
             Answer def) override;
  void tell(std::string_view text, std::string_view title, Icon icon) override;
  void notice(std::string_view text, double seconds) override;
  void preview(const ReportDocument& report) override;
  // Whether a calculation previews its report: the month board may run without them.
  bool showsReports() const override { return reportsShown_; }
  void setReportsShown(bool shown) { reportsShown_ = shown; }
  std::optional<std::string> chooseFile(std::string_view extension, std::string_view label,
                                        std::string_view confirm) override;

  // Tests and the flow tool answer the file dialog here: the hook gets the dialog fully set up
  // instead of its being shown, and returns the chosen path or nothing (cancelled).
  using FileHook = std::function<std::optional<std::string>(QFileDialog&)>;
  void setFileHook(FileHook hook) { fileHook_ = std::move(hook); }

  // Tests answer message boxes here: the hook gets every box fully set up just before it would
  // be shown and may return the button to answer with; nothing then shows the box. Returning
  // nothing shows it as usual.
  using BoxHook = std::function<std::optional<QMessageBox::StandardButton>(QMessageBox&)>;
  void setBoxHook(BoxHook hook) { boxHook_ = std::move(hook); }

  // A window that shows the outcome of a long run in its own lines takes the messages of the
  // run here: the hook gets every message before its box and returns true when it has taken it
  // (no box then). Questions are not offered to it. An empty hook shows every message.
  using TellHook = std::function<bool(std::string_view text, std::string_view title, Icon icon)>;
  void setTellHook(TellHook hook) { tellHook_ = std::move(hook); }

  // Called when the user answers Yes to the error handler's question whether to end the
  // program, after the answer has been given: the desktop then shuts down from wherever the
  // error happened, a modal screen included.
  void setEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }

  // Where a saved report goes and what its name tells: the working folder, the enterprise's name
  // and the period ("май 2015", "2015 год"), asked when a report is previewed.
  struct ReportPlace {
    std::string folder;
    std::string enterprise;
    std::string period;
  };
  void setReportPlace(std::function<ReportPlace()> place) { reportPlace_ = std::move(place); }
  // The file a report suggests under the place now set (empty without one).
  QString suggestedReportFile(const ReportDocument& report) const;

  // The notice on screen, or nullptr; a notice that does not wait stays until the next one, the
  // next message box, or the user's next key or click.
  QWidget* noticeWindow() const;

 private:
  QMessageBox::StandardButton run(QMessageBox& box);
  void closeNotice();

  BoxHook boxHook_;
  TellHook tellHook_;
  FileHook fileHook_;
  std::function<void()> endHandler_;
  std::function<ReportPlace()> reportPlace_;
  QPointer<NoticeWindow> notice_;
  bool reportsShown_ = true;
};

}  // namespace velt
