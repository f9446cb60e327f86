/*
 * Owns an SDL window and its renderer, and converts between window points, output pixels and the
 * fixed logical screen. Open builds both and ends with UpdateGeometry, which stores the output
 * size, scale and offsets. Both conversion methods read those stored values, so they are only as
 * current as the last UpdateGeometry call.
 */
#include "platform/sdl/SdlVideo.h"

#include <SDL_image.h>

#include <algorithm>

namespace ttt::sdl {

// Also runs when Open gives up halfway, hence the null checks. The renderer goes before the window
// it draws into.
SdlVideo::~SdlVideo() {
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::unique_ptr<SdlVideo> SdlVideo::Open(const std::string& title, float logicalW, float logicalH, int windowW,
                                         int windowH, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // From here on the object owns the video subsystem, so an early return below releases through
  // the destructor whatever exists by then.
  std::unique_ptr<SdlVideo> video(new SdlVideo());
  video->logicalW_ = logicalW;
  video->logicalH_ = logicalH;
  if (windowW <= 0 || windowH <= 0) {
    // Most of the display's usable height, in the screen's portrait proportions.
    SDL_Rect usable{0, 0, 0, 0};
    // A usable height of 1000 gives 850; without a usable display size the height is 800 before
    // clamping.
    const int height = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 ? usable.h * 85 / 100 : 800;
    windowH = std::clamp(height, 320, static_cast<int>(logicalH));
    windowW = static_cast<int>(static_cast<float>(windowH) * logicalW / logicalH);
  }
  video->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowW, windowH,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (video->window_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  video->renderer_ = SDL_CreateRenderer(video->window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (video->renderer_ == nullptr) video->renderer_ = SDL_CreateRenderer(video->window_, -1, 0);
  if (video->renderer_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetRenderDrawBlendMode(video->renderer_, SDL_BLENDMODE_BLEND);
  video->UpdateGeometry();
  return video;
}

void SdlVideo::UpdateGeometry() {
  SDL_GetRendererOutputSize(renderer_, &outputW_, &outputH_);
  // The smaller ratio lets the whole screen fit: a 500 x 1000 screen in a 1000 x 1000 output gets
  // scale 1, offsetX_ 250 and offsetY_ 0.
  scale_ = std::min(static_cast<float>(outputW_) / logicalW_, static_cast<float>(outputH_) / logicalH_);
  offsetX_ = (static_cast<float>(outputW_) - logicalW_ * scale_) * 0.5f;
  offsetY_ = (static_cast<float>(outputH_) - logicalH_ * scale_) * 0.5f;
}

Vector2 SdlVideo::WindowToLogical(int x, int y) const {
  int ww = 0;
  int wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  // Goes through output pixels because a high-density window has more pixels than points.
  // Positions on the letterbox bars give results outside the logical screen.
  const float px = ww > 0 ? static_cast<float>(x) * static_cast<float>(outputW_) / static_cast<float>(ww) : 0.0f;
  const float py = wh > 0 ? static_cast<float>(y) * static_cast<float>(outputH_) / static_cast<float>(wh) : 0.0f;
  return {(px - offsetX_) / scale_, (py - offsetY_) / scale_};
}

Vector2 SdlVideo::TouchToLogical(float normalizedX, float normalizedY) const {
  const float px = normalizedX * static_cast<float>(outputW_);
  const float py = normalizedY * static_cast<float>(outputH_);
  return {(px - offsetX_) / scale_, (py - offsetY_) / scale_};
}

bool SdlVideo::PresentAreas(const std::vector<SDL_Rect>& areas) const {
  // Queued draw commands must reach the surface before its areas are shown.
  SDL_RenderFlush(renderer_);
  return SDL_UpdateWindowSurfaceRects(window_, areas.data(), static_cast<int>(areas.size())) == 0;
}

bool SdlVideo::SavePng(const std::string& path, std::string& error) const {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, outputW_, outputH_, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    error = SDL_GetError();
    return false;
  }
  bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0;
  if (ok) ok = IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) error = SDL_GetError();
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace ttt::sdl
