// The console's Ui: everything the desktop shows in a message box is printed on stderr, one
// message a line, so that stdout carries only a command's results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace velt::cli {

inline constexpr int kExitStopped = 1;  // a check or a Cancel stopped the procedure
inline constexpr int kExitUsage = 2;    // the command line was refused
inline constexpr int kExitError = 3;    // a run-time error

// A message on one line: the line breaks inside messages (a line feed and a carriage return)
// become blanks.
std::string forConsole(std::string_view text);

// Questions are answered OK/Yes with --yes and Cancel/No without it; the error question is always
// answered No so that every step runs and the exit code tells that something failed.
class ConsoleUi : public Ui {
 public:
  explicit ConsoleUi(bool yes) : yes_(yes) {}

  Answer ask(std::string_view text, std::string_view title, Buttons buttons, Icon icon,
             Answer def) override;
  void tell(std::string_view text, std::string_view title, Icon icon) override;
  void notice(std::string_view text, double seconds) override;
  // The console has no preview: the reports are kept for the command that writes them to a file.
  void preview(const ReportDocument& report) override {
    if (keepReports_) reports_.push_back(report);
  }
  // A command that writes no report says so before it runs, and the reports are not built.
  void keepReports(bool keep) { keepReports_ = keep; }
  bool showsReports() const override { return keepReports_; }

  const std::vector<ReportDocument>& reports() const { return reports_; }
  // Questions answered Cancel or No (other than the error question).
  int refusals() const { return refusals_; }
  // The text of the last message or question shown (the error question aside).
  const std::string& lastMessage() const { return lastMessage_; }

 private:
  bool yes_;
  bool keepReports_ = true;
  int refusals_ = 0;
  std::string lastMessage_;
  std::vector<ReportDocument> reports_;
};

}  // namespace velt::cli
