#pragma once

namespace ttt {

// Wakes the live frame loop from any thread so that it runs a frame promptly (for example when a network message
// or an advert arrives while the screen is still): Wake() is cheap, never blocks, and any number of calls before the
// next frame lead to that one frame; the frame's own work then picks up what arrived.
class FrameWaker {
 public:
  virtual ~FrameWaker() = default;
  virtual void Wake() = 0;
};

}  // namespace ttt
