#include "desktop/framework/screen_action.h"

#include "app/startup.h"

namespace velt {

ScreenActionResult runScreenAction(Session& session, std::string_view step, const std::function<void()>& action) {
  ScreenActionResult r;
  const int failuresBefore = session.errors().failures();
  session.errors().guard(step, [&] {
    action();
    r.finished = true;
  });
  // The error that ended the action is the last one the handler showed: steps inside an action
  // that go on after their own error leave it finished.
  if (!r.finished && session.errors().failures() != failuresBefore && !session.errors().endRequested()) {
    const std::string text = std::string(kUndoneOutcome) + session.errors().lastMessage();
    r.undone = QString::fromStdString(text);
  }
  return r;
}

}  // namespace velt
