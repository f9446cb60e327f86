#pragma once

#include <optional>

namespace ttt {

// What the screen needs once a frame has been drawn.
enum class FrameNeed {
  Nothing,    // still: sleep until input
  Breathing,  // only the turn indicators breathe
  Moving,     // something moves, or a timed routine or the back key counts down
};

// The live frame loop's decisions on its own clock (seconds): how long it may sleep, and when it runs a frame.
// A frame always steps the scene and draws it, so whatever a timed routine changes shows in the frame that ran it.
// Frames run at once after input, a scripted action or a wake-up, and on time while the screen needs them;
// an idle screen sleeps in the event queue.
class FramePacer {
 public:
  static constexpr double kMovingPeriod = 1.0 / 60.0;
  static constexpr double kBreathingPeriod = 1.0 / 30.0;
  // A frame this close to its time runs now: waits are whole milliseconds and may end a little early.
  static constexpr double kEarly = 0.001;

  // Whole milliseconds to sleep from `now`, rounded up so that the wait never ends a whole millisecond before the
  // frame or the scripted action at `nextAction` is due; 0 when one is due now, empty to sleep until an event.
  std::optional<int> SleepMs(double now, std::optional<double> nextAction = std::nullopt) const;
  // Whether a frame runs now; `changed` says that input, a scripted action or a wake-up came since the last frame.
  bool FrameDue(double now, bool changed) const;
  // Whether a scripted action at `time` is due at `now`.
  static bool ActionDue(double now, double time) { return now + kEarly >= time; }
  // A frame ran at `now` and left the screen needing `need`.
  void FrameRan(double now, FrameNeed need);

  FrameNeed need() const { return need_; }
  // When the next frame is due, if the screen needs one.
  std::optional<double> nextFrame() const;

 private:
  FrameNeed need_ = FrameNeed::Moving;
  double nextFrame_ = 0.0;
};

}  // namespace ttt
