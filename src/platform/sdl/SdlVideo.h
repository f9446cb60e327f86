#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Vector.h"

namespace ttt::sdl {

// The window and its renderer, showing a fixed logical portrait screen letterboxed into the window at the
// window's real pixel density.
class SdlVideo {
 public:
  ~SdlVideo();
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

  // Opens a resizable window of `windowW` x `windowH` points (either 0: sized to the display); none and `error`
  // set when there is no display.
  static std::unique_ptr<SdlVideo> Open(const std::string& title, float logicalW, float logicalH, int windowW,
                                        int windowH, std::string& error);

  SDL_Renderer* renderer() const { return renderer_; }
  // Recomputes the letterbox after the window changed size.
  void UpdateGeometry();
  // Output pixels per logical unit, and where the logical screen's top-left corner lies in output pixels.
  float scale() const { return scale_; }
  float offsetX() const { return offsetX_; }
  float offsetY() const { return offsetY_; }
  float logicalW() const { return logicalW_; }
  float logicalH() const { return logicalH_; }
  int outputW() const { return outputW_; }
  int outputH() const { return outputH_; }

  Vector2 WindowToLogical(int x, int y) const;
  Vector2 TouchToLogical(float normalizedX, float normalizedY) const;
  // Shows `areas` of what has been drawn on a window whose surface the renderer draws into; false when that cannot
  // be done (then present the whole frame).
  bool PresentAreas(const std::vector<SDL_Rect>& areas) const;
  // Writes what has been drawn (before it is presented) as a PNG; false with `error` set on failure.
  bool SavePng(const std::string& path, std::string& error) const;

 private:
  SdlVideo() = default;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  float logicalW_ = 0.0f;
  float logicalH_ = 0.0f;
  float scale_ = 1.0f;
  float offsetX_ = 0.0f;
  float offsetY_ = 0.0f;
  int outputW_ = 0;
  int outputH_ = 0;
};

}  // namespace ttt::sdl
