#include "app/LiveLoop.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>

#include "app/Game.h"

namespace ttt::app {

namespace {
// How long prewarming may hold the loop between two looks at the event queue.
constexpr double kPrewarmSlice = 0.004;
// A routine due this soon counts as waiting for the next frame.
constexpr double kNextFrame = 1e-6;
}  // namespace

double SdlLoopClock::Seconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SdlLoopClock::NextEvent(SDL_Event& event, std::optional<int> ms) {
  if (!ms) return SDL_WaitEvent(&event) != 0;
  if (*ms == 0) return SDL_PollEvent(&event) != 0;
  return SDL_WaitEventTimeout(&event, *ms) != 0;
}

int LiveLoop::Run(const std::vector<ScriptStep>& steps) {
  const double start = clock_.Seconds();
  auto seconds = [&] { return clock_.Seconds() - start; };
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
  // The moment the scene's clock stands at: it moves on by the real time from one pass of the loop to the next.
  double lastFrame = seconds();
  // When a timed routine is next due, on this loop's clock; infinity while none waits.
  constexpr double kNoRoutine = std::numeric_limits<double>::infinity();
  double routineAt = kNoRoutine;
  auto ran = [&](double at, std::optional<FrameNeed> need) {
    if (need) pacer_.FrameRan(at, *need);
    const std::optional<double> due = game_.RoutineDueIn();
    // A routine due at the scene's clock plus its wait; one that waits for the next frame is due a frame's time
    // after this one, so that it never makes the loop spin.
    routineAt = kNoRoutine;
    if (due) routineAt = *due < kNextFrame ? at + FramePacer::kMovingPeriod : lastFrame + *due;
  };
  auto draw = [&]() -> std::optional<FrameNeed> {
    if (game_.InBackground()) return std::nullopt;
    ++frames_;
    return game_.DrawFrame();
  };
  ran(lastFrame, draw());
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
    if (routineAt != kNoRoutine) nextAction = nextAction ? std::min(*nextAction, routineAt) : routineAt;
    // Until everything is prewarmed the loop only looks at the queue and goes on prewarming. In the background
    // only routines and scripted actions wake it.
    std::optional<int> sleep = 0;
    if (game_.InBackground()) {
      FramePacer still;
      still.FrameRan(0.0, FrameNeed::Nothing);
      sleep = still.SleepMs(seconds(), nextAction);
    } else if (prewarmed) {
      sleep = pacer_.SleepMs(seconds(), nextAction);
    }
    SDL_Event event;
    bool got = clock_.NextEvent(event, sleep);
    const double now = seconds();
    // Input and scripted actions are handled at the real time they come: a delay they start counts from then, not
    // from the last frame, which may lie long before after a still screen.
    game_.PassTime(now - lastFrame);
    lastFrame = now;
    bool changed = false;
    for (; got; got = clock_.NextEvent(event, 0)) changed = waker_.Take(event) || game_.Handle(event) || changed;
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
    const bool routineDue = routineAt != kNoRoutine && FramePacer::ActionDue(now, routineAt);
    const bool frameDue = !game_.InBackground() && pacer_.FrameDue(now, changed);
    if (frameDue || routineDue || (changed && game_.InBackground())) {
      // The scene's clock already stands at now.
      game_.Step(0.0);
      const std::optional<FrameNeed> need = draw();
      ran(seconds(), need);
    } else if (!prewarmed && !game_.InBackground()) {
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
