// Everything the core says to the user or asks of the user goes through this interface:
// the desktop implements it with dialogs, the console with stderr, tests with a script.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/report/chart.h"

namespace velt {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Question, Warning, Stop };
enum class Answer { Ok, Cancel, Yes, No };

// A finished report: the name of its definition, a title for the preview window and the text
// laid out as HTML. The desktop previews it and then asks for the printer; the console writes it
// to the file given on its command line. `charts` are the charts the HTML places by name.
struct ReportDocument {
  std::string name;
  std::string title;
  std::string html;
  report::Charts charts = {};
};

class Ui {
 public:
  virtual ~Ui() = default;

  // A message box with a question; `def` is the button chosen by Enter.
  virtual Answer ask(std::string_view text, std::string_view title, Buttons buttons, Icon icon,
                     Answer def) = 0;

  // A message box with only OK.
  virtual void tell(std::string_view text, std::string_view title, Icon icon) = 0;

  // A transient notice; `seconds` = 0 does not wait, otherwise it stays that long
  // (or until a key or click where the front end can tell).
  virtual void notice(std::string_view text, double seconds) = 0;

  // Shows a report in the print preview and then offers it to the printer.
  virtual void preview(const ReportDocument& report) = 0;

  // Whether a report handed to preview() would be shown or kept. A front end that does neither
  // (the console run without a report file) says no, and the report is then not built at all:
  // building one reads every row again and formats every figure.
  virtual bool showsReports() const { return true; }

  // The platform's file-open dialog limited to files with `extension` (without the dot), the
  // file name field labelled `label` and the confirm button `confirm`. Returns the chosen path,
  // or nothing when the user cancels; a front end without a dialog offers nothing.
  virtual std::optional<std::string> chooseFile(std::string_view extension, std::string_view label,
                                                std::string_view confirm) {
    (void)extension;
    (void)label;
    (void)confirm;
    return std::nullopt;
  }
};

}  // namespace velt
