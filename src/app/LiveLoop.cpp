#include "app/LiveLoop.h"

#include <algorithm>
#include <iostream>
#include <optional>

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
  // A wait holds the script's clock: `held` seconds spent at waits so far, and when the current one began.
  double held = 0.0;
  bool holding = false;
  double holdingSince = 0.0;
  auto waitOver = [&] {
    if (!holding || !game_.Waited(steps[next])) return false;
    held += seconds() - holdingSince;
    holding = false;
    ++next;
    return true;
  };
  double lastFrame = seconds();
  // When a timed routine is next due, on this loop's clock; a sleep lasts at most one longest step, so that the
  // scene's clock, which moves at most that far a frame, keeps up with this one.
  std::optional<double> routineAt;
  auto ran = [&](double at, FrameNeed need) {
    pacer_.FrameRan(at, need);
    const std::optional<double> due = game_.RoutineDueIn();
    // A routine that waits for the next frame is due at once: the next frame still comes a frame's time later, so
    // that such a routine never makes the loop spin.
    routineAt =
        due ? std::optional<double>(at + std::clamp(*due, FramePacer::kMovingPeriod, kLongestStep)) : std::nullopt;
  };
  ran(lastFrame, game_.DrawFrame());
  ++frames_;
  bool prewarmed = false;
  while (!game_.QuitRequested()) {
    ++passes_;
    // While holding, the loop must still look again when the wait's time runs out.
    std::optional<double> nextAction;
    if (holding) {
      nextAction = holdingSince + kMaxWaitSeconds;
    } else if (next < steps.size()) {
      nextAction = steps[next].time + held;
    }
    if (routineAt) nextAction = nextAction ? std::min(*nextAction, *routineAt) : *routineAt;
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
    changed = waitOver() || changed;
    while (!holding && next < steps.size() && FramePacer::ActionDue(now - held, steps[next].time)) {
      if (steps[next].action == ScriptStep::Action::Wait) {
        if (!game_.Waited(steps[next])) {
          holding = true;
          holdingSince = now;
          break;
        }
        ++next;
        continue;
      }
      if (!game_.Apply(steps[next])) return kExitScriptTarget;
      changed = changed || steps[next].action != ScriptStep::Action::Shot;
      ++next;
    }
    if (holding && now - holdingSince > kMaxWaitSeconds) {
      std::cerr << "error: script line " << steps[next].line << ": waited " << kMaxWaitSeconds << " s for "
                << QuotePrefix(steps[next].argument) << "\n";
      return kExitScriptTarget;
    }
    const bool routineDue = routineAt && FramePacer::ActionDue(now, *routineAt);
    if (pacer_.FrameDue(now, changed) || routineDue) {
      game_.Step(std::min(kLongestStep, now - lastFrame));
      lastFrame = now;
      ran(seconds(), game_.DrawFrame());
      ++frames_;
    } else if (!prewarmed) {
      prewarmed = game_.Prewarm(kPrewarmSlice);
    }
    game_.TakeShots();
    // The frame may have brought the line a wait holds for.
    waitOver();
    if (!steps.empty() && next >= steps.size()) break;
  }
  return game_.ShotFailed() ? kExitShotFailed : kExitOk;
}

}  // namespace ttt::app
