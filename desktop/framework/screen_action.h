// How a screen runs what one of its buttons or boxes asks for: under the error handler, and,
// for an action that ended on an error, with an outcome saying that it failed and that its
// writes were undone (the journal puts the tables back), with the cause as the handler showed
// it. Every screen that changes the tables runs its actions through here and shows that
// outcome in its status line or its outcome line, so that they all tell a failure alike.
#pragma once

#include <QString>
#include <functional>
#include <string_view>

namespace velt {

class Session;

inline constexpr std::string_view kUndoneOutcome = "Не выполнено, изменения отменены: ";

struct ScreenActionResult {
  // The action ran to its end; a step inside it (a sheet, a report) may have failed and been
  // told, the action going on without it.
  bool finished = false;
  // For an action that ended on an error and that the user chose to go on from: its outcome,
  // kUndoneOutcome and the cause. Empty otherwise (a refusal the user was told is no failure).
  QString undone;
};

ScreenActionResult runScreenAction(Session& session, std::string_view step, const std::function<void()>& action);

}  // namespace velt
