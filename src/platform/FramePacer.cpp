/*
 * Computes sleep times and due frames from the last frame's time and need, which FrameRan stores
 * and the other methods read.
 */
#include "platform/FramePacer.h"

#include <algorithm>
#include <cmath>

namespace ttt {

std::optional<double> FramePacer::nextFrame() const {
  // A still screen ignores the stored time, so only a scripted action can bound the sleep.
  if (need_ == FrameNeed::Nothing) return std::nullopt;
  return nextFrame_;
}

std::optional<int> FramePacer::SleepMs(double now, std::optional<double> nextAction) const {
  std::optional<double> due = nextFrame();
  if (nextAction) due = due ? std::min(*due, *nextAction) : *nextAction;
  if (!due) return std::nullopt;
  const double left = *due - now;
  if (left <= kEarly) return 0;
  // With 0.0125 s left, 12.5 rounds up to 13 ms.
  return static_cast<int>(std::ceil(left * 1000.0));
}

bool FramePacer::FrameDue(double now, bool changed) const {
  if (changed) return true;
  const auto next = nextFrame();
  return next && now + kEarly >= *next;
}

void FramePacer::FrameRan(double now, FrameNeed need) {
  need_ = need;
  nextFrame_ = now + (need == FrameNeed::Breathing ? kBreathingPeriod : kMovingPeriod);
}

}  // namespace ttt
