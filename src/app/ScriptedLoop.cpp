/*
 * Plays a timed script against the game in fixed steps. Each pass applies the script steps that
 * are due, advances the game once and draws if asked to; an unmet wait stops the script's clock
 * while the game runs on.
 */
#include "app/ScriptedLoop.h"

#include <iostream>

namespace ttt::app {

int RunScripted(Game& game, const std::vector<ScriptStep>& steps, bool drawEveryFrame) {
  constexpr double kStep = 1.0 / 60.0;
  std::size_t next = 0;
  game.DrawFrame();
  game.Prewarm();
  // The script's clock: frames, less those spent holding at a wait.
  long scriptFrames = 0;
  long heldFrames = 0;
  while (!game.QuitRequested()) {
    const double t = static_cast<double>(scriptFrames) * kStep;
    bool holding = false;
    // The small slack absorbs rounding, so a step at 0.1 s is due on frame 6.
    while (next < steps.size() && steps[next].time <= t + 1e-9) {
      if (steps[next].action == ScriptStep::Action::Wait) {
        if (!game.Waited(steps[next])) {
          holding = true;
          break;
        }
        heldFrames = 0;
      } else if (!game.Apply(steps[next])) {
        return kExitScriptTarget;
      }
      ++next;
    }
    // The limit applies to each wait separately, as the count restarts once one is met.
    if (holding && static_cast<double>(++heldFrames) * kStep > kMaxWaitSeconds) {
      std::cerr << "error: script line " << steps[next].line << ": waited " << kMaxWaitSeconds << " s for "
                << QuotePrefix(steps[next].argument) << "\n";
      return kExitScriptTarget;
    }
    game.Step(kStep);
    if (game.HasShots() || drawEveryFrame) game.DrawFrame();
    if (next >= steps.size()) break;
    if (!holding) ++scriptFrames;
  }
  return game.ShotFailed() ? kExitShotFailed : kExitOk;
}

}  // namespace ttt::app
