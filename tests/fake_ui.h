// A scripted Ui for tests: records every call in order and answers questions from a queue,
// falling back to the question's default answer when the queue is empty.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace velt::test {

class FakeUi : public Ui {
 public:
  enum class Kind { Ask, Tell, Notice, Preview };

  struct Call {
    Kind kind;
    std::string text;
    std::string title;  // Ask and Tell
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer def = Answer::Ok;
    Answer answer = Answer::Ok;  // what Ask returned
    double seconds = 0;          // Notice
  };

  std::vector<Call> calls;
  std::deque<Answer> answers;

  Answer ask(std::string_view text, std::string_view title, Buttons buttons, Icon icon,
             Answer def) override {
    Answer a = def;
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    calls.push_back({Kind::Ask, std::string(text), std::string(title), buttons, icon, def, a, 0});
    return a;
  }

  void tell(std::string_view text, std::string_view title, Icon icon) override {
    calls.push_back(
        {Kind::Tell, std::string(text), std::string(title), Buttons::Ok, icon, Answer::Ok,
         Answer::Ok, 0});
  }

  void notice(std::string_view text, double seconds) override {
    calls.push_back({Kind::Notice, std::string(text), {}, Buttons::Ok, Icon::None, Answer::Ok,
                     Answer::Ok, seconds});
  }

  // Every report shown, in order; the call list records its name as the text.
  std::vector<ReportDocument> reports;
  // A front end that neither shows nor keeps reports when false (the console without a file).
  bool showReports = true;
  bool showsReports() const override { return showReports; }
  void preview(const ReportDocument& report) override {
    reports.push_back(report);
    calls.push_back({Kind::Preview, report.name, report.title, Buttons::Ok, Icon::None, Answer::Ok,
                     Answer::Ok, 0});
  }

  // The files the file dialog "chooses", in order; an empty queue cancels it.
  std::deque<std::string> files;
  std::vector<std::string> fileDialogs;  // "extension|label|confirm" of every dialog shown
  std::optional<std::string> chooseFile(std::string_view extension, std::string_view label,
                                        std::string_view confirm) override {
    fileDialogs.push_back(std::string(extension) + "|" + std::string(label) + "|" + std::string(confirm));
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.pop_front();
    return f;
  }

  std::vector<Call> of(Kind k) const {
    std::vector<Call> out;
    for (const auto& c : calls)
      if (c.kind == k) out.push_back(c);
    return out;
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.kind == Kind::Notice) out.push_back(c.text);
    return out;
  }
  std::size_t count(Kind k) const { return of(k).size(); }
};

}  // namespace velt::test
