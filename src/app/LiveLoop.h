#pragma once

#include <vector>

#include "app/Game.h"
#include "platform/FramePacer.h"
#include "platform/sdl/SdlWaker.h"

namespace ttt::app {

// The frame loop of a real window against the real clock: sleeps in the event queue while the screen is still,
// runs a frame at once for input, a scripted action (--realtime) or a wake-up, and on time while the screen needs
// it. A screenshot shows what the window shows at that moment.
class LiveLoop {
 public:
  explicit LiveLoop(Game& game) : game_(game) {}

  // Any thread may wake the loop through this.
  FrameWaker& waker() { return waker_; }
  // Runs until the game quits, or after the last scripted action; returns the program's exit status.
  int Run(const std::vector<ScriptStep>& steps);
  // Passes through the loop and frames run, for --stats.
  long passes() const { return passes_; }
  long frames() const { return frames_; }

 private:
  Game& game_;
  sdl::SdlWaker waker_;
  FramePacer pacer_;
  long passes_ = 0;
  long frames_ = 0;
};

}  // namespace ttt::app
