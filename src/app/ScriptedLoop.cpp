#include "app/ScriptedLoop.h"

namespace ttt::app {

int RunScripted(Game& game, const std::vector<ScriptStep>& steps, bool drawEveryFrame) {
  constexpr double kStep = 1.0 / 60.0;
  std::size_t next = 0;
  game.DrawFrame();
  game.Prewarm();
  for (long frame = 0; !game.QuitRequested(); ++frame) {
    const double t = static_cast<double>(frame) * kStep;
    while (next < steps.size() && steps[next].time <= t + 1e-9) {
      if (!game.Apply(steps[next])) return kExitScriptTarget;
      ++next;
    }
    game.Step(kStep);
    if (game.HasShots() || drawEveryFrame) game.DrawFrame();
    if (next >= steps.size()) break;
  }
  return game.ShotFailed() ? kExitShotFailed : kExitOk;
}

}  // namespace ttt::app
