#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "platform/FramePacer.h"
#include "platform/Script.h"
#include "platform/sdl/SdlWaker.h"

namespace ttt::app {

// What the live loop does with a game: feed it input and scripted actions, step it and draw it.
class LiveGame {
 public:
  virtual ~LiveGame() = default;
  // Feeds one event; false for one that changes nothing on screen.
  virtual bool Handle(const SDL_Event& event) = 0;
  // Applies one scripted action; false when it names what is not there.
  virtual bool Apply(const ScriptStep& step) = 0;
  // True once the log holds the entry a scripted wait waits for.
  virtual bool Waited(const ScriptStep& step) const = 0;
  // Moves the scene's clock on by `dt` seconds to the moment input is handled, without a frame.
  virtual void PassTime(double dt) = 0;
  // Moves the scene on by `dt` seconds: one frame.
  virtual void Step(double dt) = 0;
  // Draws and presents the frame; says what the screen needs next.
  virtual FrameNeed DrawFrame() = 0;
  // Writes the screenshots noted since the last frame.
  virtual void TakeShots() = 0;
  // Rasterises ahead of need for about `budgetSeconds`; true once everything is ready.
  virtual bool Prewarm(double budgetSeconds) = 0;
  // Game time until the first waiting routine is due; none when no routine waits for time or a frame.
  virtual std::optional<double> RoutineDueIn() = 0;
  // In the background nothing is drawn; the scene still runs.
  virtual bool InBackground() const = 0;
  virtual bool QuitRequested() const = 0;
  virtual bool ShotFailed() const = 0;
};

// The real clock and the event queue the loop waits on (SDL's in the program, a test's own in tests).
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  // Seconds since a fixed start.
  virtual double Seconds() = 0;
  // The next event, waiting at most `ms` milliseconds (0: only look; none: until one comes); false when none came.
  virtual bool NextEvent(SDL_Event& event, std::optional<int> ms) = 0;
};

// The steady clock and SDL's event queue.
class SdlLoopClock final : public LoopClock {
 public:
  double Seconds() override;
  bool NextEvent(SDL_Event& event, std::optional<int> ms) override;
};

// The frame loop of a real window against the real clock: sleeps in the event queue while the screen is still,
// runs a frame at once for input, a scripted action (--realtime) or a wake-up, on time while the screen needs it,
// and when a timed routine is due. The scene's clock moves on by the real time between frames, however long a
// frame took to draw. A screenshot shows what the window shows at that moment.
class LiveLoop {
 public:
  explicit LiveLoop(LiveGame& game, LoopClock* clock = nullptr) : game_(game), clock_(clock ? *clock : sdlClock_) {}

  // Any thread may wake the loop through this.
  FrameWaker& waker() { return waker_; }
  // Runs until the game quits, or after the last scripted action; returns the program's exit status.
  int Run(const std::vector<ScriptStep>& steps);
  // Passes through the loop and frames run, for --stats.
  long passes() const { return passes_; }
  long frames() const { return frames_; }

 private:
  LiveGame& game_;
  SdlLoopClock sdlClock_;
  LoopClock& clock_;
  sdl::SdlWaker waker_;
  FramePacer pacer_;
  long passes_ = 0;
  long frames_ = 0;
};

}  // namespace ttt::app
