/*
 * Feeds script text to ParseScript and script files to LoadScript, then checks the steps or the
 * error message that come back. A script line holds a time, an action word and, for some actions,
 * an argument; the steps come back sorted by time, each with the line it was read from. Messages
 * are compared whole, so new wording in the parser has to be matched here. The file test writes
 * under the temporary directory, while the others work on strings in memory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Script.h"

namespace ttt {
namespace {

using A = ScriptStep::Action;

TEST(ScriptTest, EachActionIsReadWithItsArgument) {
  // The comment line and the empty line give no step but still count as lines, so the seven steps
  // carry the numbers 2, 3 and 5 to 9.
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
  // This has to be an ASSERT: the loop below indexes seven steps, and a shorter result would be
  // read past its end.
  ASSERT_EQ(parsed.steps.size(), 7u);
  struct Expected {
    double time;
    A action;
    std::string argument;
    int line;
  };
  // The argument decides what a tap is: "360,600.5" reads as two numbers and becomes a TapPoint,
  // while "Tile[2,0]" holds a comma too but stays a name. The trailing comment and the spaces
  // before it are no part of "NameConfirmButton".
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
  // The times 2, 1, 2, 0.5 sort to 0.5, 1, 2, 2, and B stays ahead of C as in the text, which a
  // sort that is not stable could undo. After "type" a # is text to be typed, so it does not start
  // a comment there.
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
  // The limits are tested from outside with -1 and 3600.001. A nan needs its own case because it
  // compares false with both limits, so a check for "below 0 or above 3600" would let it through.
  const Case cases[] = {
      {"0.1 tap A\nsoon tap B\n", "line 2: expected a time from 0 to 3600 seconds, got 'soon'"},
      {"-1 quit\n", "line 1: expected a time from 0 to 3600 seconds, got '-1'"},
      // Times that would never come or never end the run.
      {"nan quit\n", "line 1: expected a time from 0 to 3600 seconds, got 'nan'"},
      {"inf quit\n", "line 1: expected a time from 0 to 3600 seconds, got 'inf'"},
      {"-inf quit\n", "line 1: expected a time from 0 to 3600 seconds, got '-inf'"},
      {"1e300 quit\n", "line 1: expected a time from 0 to 3600 seconds, got '1e300'"},
      {"3600.001 quit\n", "line 1: expected a time from 0 to 3600 seconds, got '3600.001'"},
      // A long offending word is quoted only by its start.
      {"1 " + std::string(5000, 'j') + "\n",
       "line 1: unknown action '" + std::string(24, 'j') + "...' (tap, type, key, shot, quit, wait)"},
      {std::string(100000, '7') + " quit\n",
       "line 1: expected a time from 0 to 3600 seconds, got '" + std::string(24, '7') + "...'"},
      {"1 jump\n", "line 1: unknown action 'jump' (tap, type, key, shot, quit, wait)"},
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

TEST(ScriptTest, TheLatestTimeAndALeadingByteOrderMarkAreAccepted) {
  // The mark stands in a literal of its own because a hex escape takes in every hex digit after
  // it: "\xBF0" would swallow the 0 of "0.5".
  const ScriptParse parsed = ParseScript(
      "\xEF\xBB\xBF"
      "0.5 tap A\n3600 quit\n");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.steps.size(), 2u);
  EXPECT_EQ(parsed.steps[0].action, A::TapName);
  EXPECT_DOUBLE_EQ(parsed.steps[1].time, 3600.0);
  // Only at the very start: elsewhere the same bytes are part of a word.
  EXPECT_NE(ParseScript("0.5 tap A\n\xEF\xBB\xBF"
                        "1 quit\n")
                .error,
            "");
}

TEST(ScriptTest, APointMustBeFiniteAndWithinReach) {
  // The value 1e30 is finite, so it tests the limit on size, where nan and inf test finiteness.
  // None of the three is a parse error.
  for (const char* text : {"1 tap nan,3\n", "1 tap 3,inf\n", "1 tap 1e30,2\n"}) {
    const ScriptParse parsed = ParseScript(text);
    ASSERT_EQ(parsed.error, "") << text;
    ASSERT_EQ(parsed.steps.size(), 1u) << text;
    // Not a point, so a name that the run will not find.
    EXPECT_EQ(parsed.steps[0].action, A::TapName) << text;
  }
}

TEST(ScriptTest, QuotingKeepsShortWordsAndCutsLongOnesBetweenCharacters) {
  // Up to 24 bytes are quoted whole; a longer word keeps at most 24 bytes and gets three dots
  // inside the quotes. The limit counts bytes, so the cut may have to move back to the start of a
  // character.
  EXPECT_EQ(QuotePrefix("Tile[1,1]"), "'Tile[1,1]'");
  EXPECT_EQ(QuotePrefix(std::string(24, 'a')), "'" + std::string(24, 'a') + "'");
  // 23 plain bytes and then a two-byte character: the character is left out whole.
  EXPECT_EQ(QuotePrefix(std::string(23, 'a') + "\xC3\xA9zzz"), "'" + std::string(23, 'a') + "...'");
}

TEST(ScriptTest, AFileThatCannotBeReadIsNamedInTheError) {
  // The process id in the name keeps two test runs at the same time from writing to, or removing,
  // each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ttt-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(LoadScript(dir.string()).error, "cannot read the script " + dir.string() + ": it is a folder");
  EXPECT_EQ(LoadScript((dir / "missing.txt").string()).error,
            "cannot read the script " + (dir / "missing.txt").string());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before LoadScript opens it.
  std::ofstream(dir / "bad.txt") << "0.1 tap A\nlater quit\n";
  EXPECT_EQ(LoadScript((dir / "bad.txt").string()).error,
            (dir / "bad.txt").string() + ": line 2: expected a time from 0 to 3600 seconds, got 'later'");
  std::ofstream(dir / "good.txt") << "0.1 tap A\n";
  const ScriptParse good = LoadScript((dir / "good.txt").string());
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.steps.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ttt

namespace ttt {
namespace {

TEST(ScriptTest, EachWaitForALineWaitsForItsNextEntry) {
  const ScriptParse parsed = ParseScript(
      "1 wait Turn begins\n"
      "1 wait Connected to master Server   # the relay\n"
      "2 wait Turn begins\n"
      "1.5 wait Turn begins\n");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.steps.size(), 4u);
  // Entries are counted for each text separately and in time order, not in the order of the lines:
  // the wait at 1.5 is written last but gets number 2, and the one at 2 gets number 3.
  const std::pair<const char*, int> expected[] = {
      {"Turn begins", 1}, {"Connected to master Server", 1}, {"Turn begins", 2}, {"Turn begins", 3}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parsed.steps[i].action, ScriptStep::Action::Wait) << i;
    EXPECT_EQ(parsed.steps[i].argument, expected[i].first) << i;
    EXPECT_EQ(parsed.steps[i].occurrence, expected[i].second) << i;
  }
  EXPECT_EQ(ParseScript("1 wait\n").error, "line 1: wait needs the log line to wait for");
  // The comment is taken off before the argument is checked, so this line is as empty as the one
  // above.
  EXPECT_EQ(ParseScript("1 wait   # nothing\n").error, "line 1: wait needs the log line to wait for");
}

}  // namespace
}  // namespace ttt
