#pragma once

namespace ttt {

// Device vibration; a device without a vibrator does nothing.
class Haptics {
 public:
  virtual ~Haptics() = default;
  // One short buzz of `milliseconds` at `strength` in [0, 1].
  virtual void Vibrate(float strength = 0.6f, int milliseconds = 80) = 0;
};

}  // namespace ttt
