#pragma once

#include <SDL.h>

#include <atomic>

#include "platform/FrameWaker.h"

namespace ttt::sdl {

// Wakes the loop by putting one event of its own in SDL's event queue; wakes that come while one is still queued
// add nothing.
class SdlWaker final : public FrameWaker {
 public:
  SdlWaker();
  void Wake() override;
  // True for this waker's event, which then counts as taken; on the loop's thread.
  bool Take(const SDL_Event& event);

 private:
  Uint32 type_;
  std::atomic<bool> queued_{false};
};

}  // namespace ttt::sdl
