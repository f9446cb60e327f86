#pragma once

#include <vector>

#include "app/Game.h"

namespace ttt::app {

// Runs a script on a fixed 1/60 s clock as fast as the machine goes, drawing only the frames that a screenshot or
// --stats asks for. Returns the program's exit status.
int RunScripted(Game& game, const std::vector<ScriptStep>& steps, bool drawEveryFrame);

}  // namespace ttt::app
