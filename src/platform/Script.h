#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Vector.h"

namespace ttt {

// One timed step of a scripted run: "TIME ACTION ARGUMENT", TIME in seconds from the start.
struct ScriptStep {
  enum class Action { TapName, TapPoint, Type, Key, Shot, Quit };
  double time = 0.0;
  Action action = Action::Quit;
  std::string argument;  // the name, the text, the key or the path
  Vector2 point;         // for TapPoint
  int line = 0;
};

struct ScriptParse {
  std::vector<ScriptStep> steps;  // sorted by time, file order kept among equal times
  std::string error;              // "line N: ..." when the script is malformed
};

// Reads a script; '#' starts a comment, blank lines are skipped. Keys: escape, backspace, return.
ScriptParse ParseScript(std::string_view text);

}  // namespace ttt
