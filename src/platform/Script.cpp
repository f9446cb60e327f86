/*
 * Turns the text of a timed script into a list of steps in running order. LoadScript reads a whole
 * file and hands its text to ParseScript, which goes line by line: the first word becomes the
 * time, the second the action and the remainder the argument. The first malformed line ends the
 * parse with an error and no steps, so a caller gets either the complete script or nothing to run.
 * Sorting and the numbering of waits come last, once every line has been read.
 */
#include "platform/Script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace ttt {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first word; the rest keeps its inner spacing.
std::string_view NextWord(std::string_view& s) {
  // Trimming both ends first means several spaces between words never give an empty word; an empty
  // result means nothing is left. It also drops the '\r' of a Windows line ending.
  s = Trim(s);
  const auto end = s.find_first_of(" \t");
  std::string_view word = s.substr(0, end);
  // Only one separator goes with the word, so "type  hi" with two spaces leaves " hi", and typed
  // text can begin with a space. Blanks at its end are lost to the trim above.
  s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
  return word;
}

std::optional<double> ParseNumber(std::string_view s) {
  // Without this test an empty string would pass as 0: strtod stops where it started, which is
  // then also the end.
  if (s.empty()) return std::nullopt;
  // strtod needs a terminating zero, which a view does not promise.
  const std::string copy(s);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // The whole word must be a number, so "1.5s" fails. strtod also accepts "inf" and "nan", which
  // isfinite turns away.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// No value means "not a point", and ParseScript then takes the text as a name: "Yes, please" has a
// comma but no numbers.
std::optional<Vector2> ParsePoint(std::string_view s) {
  const auto comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = ParseNumber(Trim(s.substr(0, comma)));
  const auto y = ParseNumber(Trim(s.substr(comma + 1)));
  // Far outside any screen, but small enough for a float.
  constexpr double kFar = 1e6;
  if (!x || !y || std::abs(*x) > kFar || std::abs(*y) > kFar) return std::nullopt;
  return Vector2{static_cast<float>(*x), static_cast<float>(*y)};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kQuotedChars = 24;

}  // namespace

std::string QuotePrefix(std::string_view text) {
  // With a two-byte character at bytes 23 and 24, text[24] is a continuation byte, so cut steps
  // back to 23 and the character is left out whole.
  std::size_t cut = text.size();
  if (cut > kQuotedChars) {
    cut = kQuotedChars;
    // Never split a character of several bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string quoted(1, '\'');
  quoted.append(text.substr(0, cut));
  if (cut < text.size()) quoted.append("...");
  quoted.push_back('\'');
  return quoted;
}

ScriptParse ParseScript(std::string_view text) {
  ScriptParse result;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    // One past the size ends the loop, while a position equal to the size still gives a last,
    // empty line.
    pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
    // Skipped lines count too, so the number in an error matches the file.
    ++lineNo;
    std::string_view rest = line;
    const std::string_view timeWord = NextWord(rest);
    if (timeWord.empty() || timeWord.front() == '#') continue;
    auto fail = [&](const std::string& why) {
      result.error = "line " + std::to_string(lineNo) + ": " + why;
      result.steps.clear();
      return result;
    };
    const auto time = ParseNumber(timeWord);
    if (!time || *time < 0.0 || *time > kMaxScriptSeconds) {
      return fail("expected a time from 0 to " + std::to_string(static_cast<int>(kMaxScriptSeconds)) +
                  " seconds, got " + QuotePrefix(timeWord));
    }
    const std::string action(NextWord(rest));
    ScriptStep step;
    step.time = *time;
    step.line = lineNo;
    // A '#' after the action starts a comment, except in typed text.
    std::string_view argument = action == "type" ? rest : Trim(rest);
    // Names, paths and awaited log lines therefore end at their first '#', while "type #5" types
    // "#5".
    if (action != "type") {
      if (const auto hash = argument.find('#'); hash != std::string_view::npos) {
        argument = Trim(argument.substr(0, hash));
      }
    }
    if (action == "tap") {
      if (argument.empty()) return fail("tap needs a name or X,Y");
      if (auto point = ParsePoint(argument)) {
        step.action = ScriptStep::Action::TapPoint;
        step.point = *point;
      } else {
        step.action = ScriptStep::Action::TapName;
      }
    } else if (action == "type") {
      if (argument.empty()) return fail("type needs text");
      step.action = ScriptStep::Action::Type;
    } else if (action == "key") {
      if (argument != "escape" && argument != "backspace" && argument != "return") {
        return fail("unknown key " + QuotePrefix(argument) + " (escape, backspace, return)");
      }
      step.action = ScriptStep::Action::Key;
    } else if (action == "shot") {
      if (argument.empty()) return fail("shot needs a path");
      step.action = ScriptStep::Action::Shot;
    } else if (action == "quit") {
      step.action = ScriptStep::Action::Quit;
    } else if (action == "wait") {
      if (argument.empty()) return fail("wait needs the log line to wait for");
      step.action = ScriptStep::Action::Wait;
    } else {
      return fail("unknown action " + QuotePrefix(action) + " (tap, type, key, shot, quit, wait)");
    }
    step.argument = std::string(argument);
    result.steps.push_back(std::move(step));
  }
  std::stable_sort(result.steps.begin(), result.steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.time < b.time; });
  // Numbered after the sort, so the count follows running order: if the file has a wait at 5 and
  // then one at 2 for the same line, the one at 2 waits for the first entry.
  std::map<std::string, int> waits;
  for (ScriptStep& step : result.steps) {
    if (step.action == ScriptStep::Action::Wait) step.occurrence = ++waits[step.argument];
  }
  return result;
}

ScriptParse LoadScript(const std::string& path) {
  ScriptParse result;
  std::error_code ec;
  // With an error code this does not throw; a path that cannot be examined counts as no folder and
  // is left to the open below.
  if (std::filesystem::is_directory(path, ec)) {
    result.error = "cannot read the script " + path + ": it is a folder";
    return result;
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  if (file) text << file.rdbuf();
  // An empty file sets the failure flag on text, not on file, so it passes here and gives a script
  // without steps.
  if (!file || file.bad()) {
    result.error = "cannot read the script " + path;
    return result;
  }
  result = ParseScript(text.str());
  if (!result.error.empty()) result.error = path + ": " + result.error;
  return result;
}

}  // namespace ttt
