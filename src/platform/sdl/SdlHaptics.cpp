/*
 * Holds the first haptic device from construction to destruction, with a null handle making
 * Vibrate do nothing.
 */
#include "platform/sdl/SdlHaptics.h"

namespace ttt::sdl {

SdlHaptics::SdlHaptics() {
  if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0 || SDL_NumHaptics() < 1) return;
  haptic_ = SDL_HapticOpen(0);
  // A device can open yet not support rumble, which Vibrate needs.
  if (haptic_ != nullptr && SDL_HapticRumbleInit(haptic_) != 0) {
    SDL_HapticClose(haptic_);
    haptic_ = nullptr;
  }
}

SdlHaptics::~SdlHaptics() {
  // Closed before its subsystem shuts down.
  if (haptic_ != nullptr) SDL_HapticClose(haptic_);
  SDL_QuitSubSystem(SDL_INIT_HAPTIC);
}

void SdlHaptics::Vibrate(float strength, int milliseconds) {
  if (haptic_ != nullptr) SDL_HapticRumblePlay(haptic_, strength, static_cast<Uint32>(milliseconds));
}

}  // namespace ttt::sdl
