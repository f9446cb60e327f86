#include <gtest/gtest.h>

#include <string>

#include "platform/Script.h"

namespace ttt {
namespace {

using A = ScriptStep::Action;

TEST(ScriptTest, EachActionIsReadWithItsArgument) {
  const ScriptParse parsed = ParseScript(
      "# a first start\n"
      "0.1 type Ann Lee\n"
      "0.2 tap NameConfirmButton   # confirm\n"
      "\n"
      "1.5 tap Tile[2,0]\n"
      "1.6 tap 360,600.5\n"
      "2 key escape\n"
      "2.5 shot out/board.png\n"
      "3 quit\n");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.steps.size(), 7u);
  struct Expected {
    double time;
    A action;
    std::string argument;
    int line;
  };
  const Expected expected[] = {
      {0.1, A::Type, "Ann Lee", 2},
      {0.2, A::TapName, "NameConfirmButton", 3},
      {1.5, A::TapName, "Tile[2,0]", 5},
      {1.6, A::TapPoint, "360,600.5", 6},
      {2.0, A::Key, "escape", 7},
      {2.5, A::Shot, "out/board.png", 8},
      {3.0, A::Quit, "", 9},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(parsed.steps[i].time, expected[i].time) << i;
    EXPECT_EQ(parsed.steps[i].action, expected[i].action) << i;
    EXPECT_EQ(parsed.steps[i].argument, expected[i].argument) << i;
    EXPECT_EQ(parsed.steps[i].line, expected[i].line) << i;
  }
  EXPECT_FLOAT_EQ(parsed.steps[3].point.x, 360.0f);
  EXPECT_FLOAT_EQ(parsed.steps[3].point.y, 600.5f);
}

TEST(ScriptTest, StepsRunInTimeOrderAndKeepFileOrderAtEqualTimes) {
  const ScriptParse parsed = ParseScript("2 tap B\n1 tap A\n2 tap C\n0.5 type # not a comment\n");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.steps.size(), 4u);
  EXPECT_EQ(parsed.steps[0].argument, "# not a comment");
  EXPECT_EQ(parsed.steps[1].argument, "A");
  EXPECT_EQ(parsed.steps[2].argument, "B");
  EXPECT_EQ(parsed.steps[3].argument, "C");
}

TEST(ScriptTest, AMalformedLineIsReportedWithItsNumberAndNothingRuns) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"0.1 tap A\nsoon tap B\n", "line 2: expected a time in seconds, got 'soon'"},
      {"-1 quit\n", "line 1: expected a time in seconds, got '-1'"},
      {"1 jump\n", "line 1: unknown action 'jump' (tap, type, key, shot, quit)"},
      {"1 key space\n", "line 1: unknown key 'space' (escape, backspace, return)"},
      {"1 tap\n", "line 1: tap needs a name or X,Y"},
      {"1 shot\n", "line 1: shot needs a path"},
      {"1 type\n", "line 1: type needs text"},
  };
  for (const Case& c : cases) {
    const ScriptParse parsed = ParseScript(c.text);
    EXPECT_EQ(parsed.error, c.error) << c.text;
    EXPECT_TRUE(parsed.steps.empty()) << c.text;
  }
}

}  // namespace
}  // namespace ttt
