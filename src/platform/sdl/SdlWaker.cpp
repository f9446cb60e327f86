#include "platform/sdl/SdlWaker.h"

namespace ttt::sdl {

SdlWaker::SdlWaker() : type_(SDL_RegisterEvents(1)) {}

void SdlWaker::Wake() {
  if (type_ == static_cast<Uint32>(-1) || queued_.exchange(true)) return;
  SDL_Event event{};
  event.type = type_;
  // A full queue or no event system: the next wake tries again.
  if (SDL_PushEvent(&event) != 1) queued_ = false;
}

bool SdlWaker::Take(const SDL_Event& event) {
  if (event.type != type_ || type_ == static_cast<Uint32>(-1)) return false;
  queued_ = false;
  return true;
}

}  // namespace ttt::sdl
