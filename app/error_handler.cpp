/*
 * Records a failure, shows it and turns the user's answer into go on or end; the step text is cut
 * at whole UTF-8 characters so that no letter is split.
 */
#include "app/error_handler.h"

namespace velt {

std::string utf8Prefix(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < chars) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t len = 1;
    // Lead byte 0xD0 gives 2; a stray 0x80..0xBF keeps 1 and counts as a character, so pos always
    // advances.
    if (lead >= 0xF0)
      len = 4;
    else if (lead >= 0xE0)
      len = 3;
    else if (lead >= 0xC0)
      len = 2;
    // Continuation bytes of a malformed sequence end it early rather than being swallowed.
    std::size_t i = 1;
    while (i < len && pos + i < text.size() &&
           (static_cast<unsigned char>(text[pos + i]) & 0xC0) == 0x80)
      ++i;
    pos += i;
    ++count;
  }
  return std::string(text.substr(0, pos));
}

bool ErrorHandler::wizerrorhandler(std::string_view message, std::string_view step) {
  // Session::startup compares this count around a guard, since guard returns true both for success
  // and for an error the user passed over.
  ++failures_;
  lastMessage_ = std::string(message);
  lastStep_ = std::string(step);
  const std::string stepText = utf8Prefix(step, kStepTextChars);
  std::string text;
  text.reserve(message.size() + stepText.size());
  text.append(message).append(stepText);
  ui_.notice(text, kNoticeUntilKey);
  const Answer a = ui_.ask(kEndQuestion, kErrorTitle, Buttons::YesNo, Icon::Question, Answer::No);
  if (a == Answer::Yes) {
    // Nothing resets end_, so Session::running() stays false from here on.
    end_ = true;
    return false;
  }
  return true;
}

}  // namespace velt
