#pragma once

#include <SDL.h>

#include "platform/Haptics.h"

namespace ttt::sdl {

// Vibration through SDL's haptic devices (a phone's vibrator is one); nothing on a device without one.
class SdlHaptics final : public Haptics {
 public:
  SdlHaptics();
  ~SdlHaptics() override;
  SdlHaptics(const SdlHaptics&) = delete;
  SdlHaptics& operator=(const SdlHaptics&) = delete;

  bool available() const { return haptic_ != nullptr; }
  void Vibrate(float strength, int milliseconds) override;

 private:
  SDL_Haptic* haptic_ = nullptr;
};

}  // namespace ttt::sdl
