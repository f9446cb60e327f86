#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Vector.h"

namespace ttt {

// One timed step of a scripted run: "TIME ACTION ARGUMENT", TIME in seconds from the start.
struct ScriptStep {
  enum class Action { TapName, TapPoint, Type, Key, Shot, Quit, Wait };
  double time = 0.0;
  Action action = Action::Quit;
  std::string argument;  // the name, the text, the key, the path, or the log line to wait for
  // Wait: holds the script's clock until the log holds this many entries equal to `argument` (the first wait for a
  // line waits for its first entry, the second for its second, and so on).
  int occurrence = 0;
  Vector2 point;  // for TapPoint
  int line = 0;
};

struct ScriptParse {
  std::vector<ScriptStep> steps;  // sorted by time, file order kept among equal times
  std::string error;              // "line N: ..." when the script is malformed
};

// The latest time a script may name: an hour of game time.
inline constexpr double kMaxScriptSeconds = 3600.0;

// The longest a wait may hold the script before the run fails.
inline constexpr double kMaxWaitSeconds = 60.0;

// Reads a script; '#' starts a comment, blank lines are skipped, a leading byte-order mark is ignored. Keys: escape,
// backspace, return. Times are seconds from 0 to kMaxScriptSeconds; points are finite.
ScriptParse ParseScript(std::string_view text);
// Reads and parses the script file at `path`; the error names the file when it cannot be read (or is a folder).
ScriptParse LoadScript(const std::string& path);

// `text` in single quotes for an error line, cut to its first few characters when it is long.
std::string QuotePrefix(std::string_view text);

}  // namespace ttt
