/*
 * Checks ErrorHandler, whose guard runs a step, catches what it throws, shows the error with the
 * step's text and asks whether to end the program. The result of guard tells the caller whether to
 * go on, while the handler itself keeps the failure count and the wish to end. FakeUi records the
 * calls and supplies the answers, so no screen is needed.
 */
#include "app/error_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fake_ui.h"

namespace velt {
namespace {

using test::FakeUi;

// n counts copies of s, not characters: repeat("ab", 50) is 100 characters long.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ErrorHandlerTest, ShowsMessageAndStepThenAsksWhetherToEnd) {
  FakeUi ui;
  ErrorHandler h(ui);
  const bool goOn = h.guard("USE pg EXCLUSIVE", [] { throw std::runtime_error("Файл pg.dbf занят. "); });
  EXPECT_TRUE(goOn);  // the default answer is No: go on
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[0].kind, FakeUi::Kind::Notice);
  EXPECT_EQ(ui.calls[0].text, "Файл pg.dbf занят. USE pg EXCLUSIVE");
  EXPECT_EQ(ui.calls[0].seconds, kNoticeUntilKey);
  EXPECT_GT(ui.calls[0].seconds, 0);
  const auto& q = ui.calls[1];
  EXPECT_EQ(q.kind, FakeUi::Kind::Ask);
  EXPECT_EQ(q.text, "Закончить работу программы?");
  EXPECT_EQ(q.title, "Ошибка");
  EXPECT_EQ(q.buttons, Buttons::YesNo);
  EXPECT_EQ(q.icon, Icon::Question);
  EXPECT_EQ(q.def, Answer::No);
  EXPECT_TRUE(h.failed());
  EXPECT_FALSE(h.endRequested());
}

TEST(ErrorHandlerTest, YesEndsAndIsRemembered) {
  FakeUi ui;
  ui.answers = {Answer::Yes};
  ErrorHandler h(ui);
  EXPECT_FALSE(h.guard("step", [] { throw std::logic_error("x"); }));
  EXPECT_TRUE(h.endRequested());
  EXPECT_EQ(h.failures(), 1);
}

TEST(ErrorHandlerTest, SuccessSaysNothingAndCountsNothing) {
  FakeUi ui;
  ErrorHandler h(ui);
  int ran = 0;
  EXPECT_TRUE(h.guard("step", [&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_FALSE(h.failed());
}

TEST(ErrorHandlerTest, EveryFailureCountsAndNonStandardExceptionsAreCaught) {
  FakeUi ui;
  ErrorHandler h(ui);
  EXPECT_TRUE(h.guard("a", [] { throw std::runtime_error("1"); }));
  // An int carries no what() text, so the notice must at least name the step.
  EXPECT_TRUE(h.guard("b", [] { throw 42; }));
  EXPECT_EQ(h.failures(), 2);
  EXPECT_EQ(ui.count(FakeUi::Kind::Ask), 2u);
  EXPECT_NE(ui.notices()[1].find("b"), std::string::npos);
}

TEST(ErrorHandlerTest, StepTextIsCutAtHundredCharactersNotBytes) {
  FakeUi ui;
  ErrorHandler h(ui);
  h.guard(repeat("Ж", 150), [] { throw std::runtime_error("E:"); });
  // Each Ж takes two bytes in UTF-8, so a cut at 100 bytes would leave 50 letters. The limit
  // applies to the step alone; the error text comes on top.
  EXPECT_EQ(ui.notices().at(0), "E:" + repeat("Ж", 100));

  // Without this, notices().at(0) would still be the notice of the first guard call.
  ui.calls.clear();
  const std::string exact = repeat("ab", 50);
  h.guard(exact, [] { throw std::runtime_error(""); });
  EXPECT_EQ(ui.notices().at(0), exact);
}

TEST(ErrorHandlerTest, Utf8PrefixKeepsWholeCharacters) {
  // Two characters here are three bytes.
  EXPECT_EQ(utf8Prefix("aЖb", 2), "aЖ");
  EXPECT_EQ(utf8Prefix("aЖb", 10), "aЖb");
  EXPECT_EQ(utf8Prefix("€€€", 1), "€");
  EXPECT_EQ(utf8Prefix("", 5), "");
  // A cut-off sequence at the end is taken as it is, never read past.
  const std::string broken = std::string("a") + char(0xD0);
  // 0xD0 opens a two-byte sequence whose second byte is absent.
  EXPECT_EQ(utf8Prefix(broken, 5), broken);
}

}  // namespace
}  // namespace velt
