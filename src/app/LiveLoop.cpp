#include "app/LiveLoop.h"

#include <algorithm>

namespace ttt::app {

namespace {
// The longest step of the scene's clock after a long sleep, so that nothing jumps.
constexpr double kLongestStep = 0.1;
// How long prewarming may hold the loop between two looks at the event queue.
constexpr double kPrewarmSlice = 0.004;
}  // namespace

int LiveLoop::Run(const std::vector<ScriptStep>& steps) {
  const auto start = Clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::size_t next = 0;
  double lastFrame = seconds();
  pacer_.FrameRan(lastFrame, game_.DrawFrame());
  ++frames_;
  bool prewarmed = false;
  while (!game_.QuitRequested()) {
    ++passes_;
    const std::optional<double> nextAction =
        next < steps.size() ? std::optional<double>(steps[next].time) : std::nullopt;
    // Until everything is prewarmed the loop only looks at the queue and goes on prewarming.
    const std::optional<int> sleep = prewarmed ? pacer_.SleepMs(seconds(), nextAction) : 0;
    SDL_Event event;
    int got = 0;
    if (!sleep) {
      got = SDL_WaitEvent(&event);
    } else if (*sleep == 0) {
      got = SDL_PollEvent(&event);
    } else {
      got = SDL_WaitEventTimeout(&event, *sleep);
    }
    bool changed = false;
    for (; got != 0; got = SDL_PollEvent(&event)) changed = waker_.Take(event) || game_.Handle(event) || changed;
    const double now = seconds();
    while (next < steps.size() && FramePacer::ActionDue(now, steps[next].time)) {
      if (!game_.Apply(steps[next])) return kExitScriptTarget;
      changed = changed || steps[next].action != ScriptStep::Action::Shot;
      ++next;
    }
    if (pacer_.FrameDue(now, changed)) {
      game_.Step(std::min(kLongestStep, now - lastFrame));
      lastFrame = now;
      pacer_.FrameRan(seconds(), game_.DrawFrame());
      ++frames_;
    } else if (!prewarmed) {
      prewarmed = game_.Prewarm(kPrewarmSlice);
    }
    game_.TakeShots();
    if (!steps.empty() && next >= steps.size()) break;
  }
  return game_.ShotFailed() ? kExitShotFailed : kExitOk;
}

}  // namespace ttt::app
