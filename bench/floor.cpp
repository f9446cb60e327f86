// The floor of a frame in a real window: the game's own window set-up (the same hints, size and renderer), and
// each frame nothing but one full-window texture copied and presented. Frames come at 60 a second, as the game's
// do while something moves; prints the time from the copy to the end of the present, as the game's --stats does.
// Usage: floor [FRAMES]   (default 600)
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/FrameStats.h"
#include "app/GameScene.h"
#include "platform/sdl/SdlVideo.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
  if (frames <= 0) {
    std::cerr << "usage: floor [FRAMES]\n";
    return 2;
  }
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(0) != 0) {
    std::cerr << "error: SDL: " << SDL_GetError() << "\n";
    return 1;
  }
  std::string error;
  auto video = ttt::sdl::SdlVideo::Open("Noughts and Crosses", ttt::app::kScreenW, ttt::app::kScreenH, 0, 0, error);
  if (!video) {
    std::cerr << "error: " << error << "\n";
    SDL_Quit();
    return 1;
  }
  SDL_Renderer* renderer = video->renderer();
  const int w = video->outputW();
  const int h = video->outputH();
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  std::vector<Uint32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          0xFF000000u | static_cast<Uint32>((x * 255 / w) << 16) | static_cast<Uint32>((y * 255 / h) << 8) | 0x40u;
    }
  }
  SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
  std::vector<double> ms;
  auto next = Clock::now();
  for (long i = 0; i < frames; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
    const auto t0 = Clock::now();
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    next += std::chrono::microseconds(16667);
    const auto left = std::chrono::duration<double, std::milli>(next - Clock::now()).count();
    if (left > 0) SDL_Delay(static_cast<Uint32>(left));
  }
  std::cout << "stats floor_frames=" << ms.size() << " floor_p50_ms=" << ttt::app::Percentile(ms, 0.5)
            << " floor_p99_ms=" << ttt::app::Percentile(ms, 0.99) << " window=" << w << "x" << h << "\n";
  SDL_DestroyTexture(texture);
  video.reset();
  SDL_Quit();
  return 0;
}
