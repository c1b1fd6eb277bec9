/*
 * Stands in for message boxes when a procedure runs from the console. A question gets its answer
 * from its buttons and the yes flag, then goes to stderr on one line with the answer behind it.
 * The last text and the number of refusals stay in the object, where a command reads them after a
 * procedure has stopped.
 */
#include "cli/console_ui.h"

#include <iostream>

#include "app/error_handler.h"

namespace velt::cli {

std::string forConsole(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The pair line feed, carriage return becomes one blank, not two.
    if (text[i] == '\r' && i > 0 && text[i - 1] == '\n') continue;
    out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  return out;
}

namespace {

std::string_view answerName(Answer a) {
  switch (a) {
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
  }
  return {};
}

}  // namespace

Answer ConsoleUi::ask(std::string_view text, std::string_view title, Buttons buttons, Icon,
                      Answer) {
  Answer a = Answer::Ok;
  // Recognised by its text before the buttons are looked at, so --yes cannot change the answer.
  if (text == kEndQuestion)
    a = Answer::No;
  else if (buttons == Buttons::YesNo)
    a = yes_ ? Answer::Yes : Answer::No;
  else if (buttons == Buttons::OkCancel)
    a = yes_ ? Answer::Ok : Answer::Cancel;
  if (text != kEndQuestion && (a == Answer::Cancel || a == Answer::No)) ++refusals_;
  if (text != kEndQuestion) lastMessage_ = forConsole(text);
  std::cerr << title << ": " << forConsole(text) << " -> " << answerName(a) << '\n';
  return a;
}

void ConsoleUi::tell(std::string_view text, std::string_view title, Icon) {
  lastMessage_ = forConsole(text);
  std::cerr << title << ": " << forConsole(text) << '\n';
}

void ConsoleUi::notice(std::string_view text, double) { std::cerr << forConsole(text) << '\n'; }

}  // namespace velt::cli
