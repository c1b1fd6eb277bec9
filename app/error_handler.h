// wizerrorhandler: the one place every run-time error ends up. It shows the error with the
// text of the step that failed and lets the user end the program or go on with the next step.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui.h"

namespace velt {

// The notice of an error stays until the user presses a key or clicks. Ui::notice has no
// separate "until a key" value, so the handler asks for a day: every front end that keeps a
// notice "that long or until a key" then does the right thing, and the console, which never
// waits, is unaffected.
inline constexpr double kNoticeUntilKey = 86400.0;

inline constexpr std::string_view kEndQuestion = "Закончить работу программы?";
inline constexpr std::string_view kErrorTitle = "Ошибка";

// At most this many characters (not bytes) of the failed step are shown.
inline constexpr std::size_t kStepTextChars = 100;

// The first `chars` characters of a UTF-8 text.
std::string utf8Prefix(std::string_view text, std::size_t chars);

// An action refused before it changed anything, for a reason the user can act on (a limit
// reached): the guard shows its text as a plain message, with no question about ending.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ErrorHandler {
 public:
  explicit ErrorHandler(Ui& ui) : ui_(ui) {}

  // Shows the error and asks whether to end. Returns true to go on with the next step,
  // false when the user chose to end the program (the caller then runs cleanup).
  bool wizerrorhandler(std::string_view message, std::string_view step);
  bool handle(const std::exception& e, std::string_view step) {
    return wizerrorhandler(e.what(), step);
  }

  // Runs fn; an exception it throws goes to the handler and the step has no further effect.
  // Returns whether to go on (true also when fn succeeded).
  template <class F>
  bool guard(std::string_view step, F&& fn) {
    try {
      std::forward<F>(fn)();
      return true;
    } catch (const Refusal& e) {
      ui_.tell(e.what(), "ВЕЛТ-ст", Icon::Information);
      return true;
    } catch (const std::exception& e) {
      return handle(e, step);
    } catch (...) {
      return wizerrorhandler("Неизвестная ошибка", step);
    }
  }

  int failures() const { return failures_; }
  bool failed() const { return failures_ > 0; }
  // The message of the last error shown (without the step's text): the cause an action that
  // failed names in its outcome.
  const std::string& lastMessage() const { return lastMessage_; }
  const std::string& lastStep() const { return lastStep_; }
  bool endRequested() const { return end_; }

 private:
  Ui& ui_;
  int failures_ = 0;
  bool end_ = false;
  std::string lastMessage_;
  std::string lastStep_;
};

}  // namespace velt
