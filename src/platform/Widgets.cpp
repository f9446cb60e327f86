/*
 * Keeps a slider's value in range and tells its listener when it changes.
 */
#include "platform/Widgets.h"

#include <algorithm>
#include <cmath>

namespace ttt {

float Slider::Clamp(float v) const {
  v = std::clamp(v, minValue, maxValue);
  return wholeNumbers ? std::round(v) : v;
}

void Slider::SetValue(float v) {
  const float clamped = Clamp(v);
  if (clamped == value_) return;
  // Stored first, so a listener that reads value() sees the new one.
  value_ = clamped;
  if (onValueChanged) onValueChanged(value_);
}

}  // namespace ttt
