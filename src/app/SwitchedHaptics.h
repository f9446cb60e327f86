#pragma once

#include <cstdint>

#include "menus/ScoreBook.h"
#include "platform/Haptics.h"

namespace ttt::app {

// The device's vibrator behind the player's vibration switch: every buzz the game asks for passes here.
class SwitchedHaptics final : public Haptics {
 public:
  Haptics* device = nullptr;
  const ScoreBook* switches = nullptr;
  // Every buzz asked for, let through or not.
  std::uint64_t asked = 0;

  void Vibrate(float strength, int milliseconds) override {
    ++asked;
    if (device != nullptr && (switches == nullptr || switches->VibrationOn())) device->Vibrate(strength, milliseconds);
  }
};

}  // namespace ttt::app
