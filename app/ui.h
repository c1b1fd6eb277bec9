// Everything the core says to the user or asks of the user goes through this interface:
// the desktop implements it with dialogs, the console with stderr, tests with a script.
#pragma once

#include <string>
#include <string_view>

namespace velt {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Question, Warning, Stop };
enum class Answer { Ok, Cancel, Yes, No };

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
};

}  // namespace velt
