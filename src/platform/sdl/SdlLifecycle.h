#pragma once

#include <SDL.h>

namespace ttt::sdl {

// The program's life as SDL tells it: on a phone the system's own background and foreground events, on the desktop
// a window minimised and restored.
enum class LifeEvent { None, Background, Foreground };

// SDL sends a phone's app events from inside its event pump on the main thread and pauses that thread only once the
// last of them has been taken from the queue, so a loop that handles them in order saves before the pause.
inline LifeEvent ToLifeEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_APP_WILLENTERBACKGROUND:
      return LifeEvent::Background;
    case SDL_APP_DIDENTERFOREGROUND:
      return LifeEvent::Foreground;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) return LifeEvent::Background;
      if (event.window.event == SDL_WINDOWEVENT_RESTORED) return LifeEvent::Foreground;
      return LifeEvent::None;
    default:
      return LifeEvent::None;
  }
}

}  // namespace ttt::sdl
