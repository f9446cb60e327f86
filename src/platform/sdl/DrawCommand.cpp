/*
 * Carries out one recorded fill or texture copy and works out the pixels it involves. A null
 * texture means a fill; whole means that source is ignored and the entire texture is copied.
 */
#include "platform/sdl/DrawCommand.h"

#include <cmath>

namespace ttt::sdl {

SDL_Rect DrawCommand::SourceRect() const {
  if (!whole) return source;
  int w = 0;
  int h = 0;
  if (texture != nullptr) SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  return SDL_Rect{0, 0, w, h};
}

bool DrawCommand::OneToOne() const {
  if (texture == nullptr) return false;
  const SDL_Rect s = SourceRect();
  return dst.w == static_cast<float>(s.w) && dst.h == static_cast<float>(s.h) && dst.x == std::floor(dst.x) &&
         dst.y == std::floor(dst.y);
}

void DrawCommand::Run(SDL_Renderer* renderer) const {
  if (texture == nullptr) {
    SDL_SetRenderDrawBlendMode(renderer, blend);
    SDL_SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(renderer, &dst);
    return;
  }
  PrepareTexture();
  SDL_RenderCopyF(renderer, texture, whole ? nullptr : &source, &dst);
}

// Blend mode and tint stay on the texture after a copy, so Run sets them before each one; commands
// sharing a texture may differ in them.
void DrawCommand::PrepareTexture() const {
  SDL_SetTextureBlendMode(texture, blend);
  SDL_SetTextureColorMod(texture, color.r, color.g, color.b);
  SDL_SetTextureAlphaMod(texture, color.a);
}

SDL_Rect Touched(const SDL_FRect& r) {
  const int x0 = static_cast<int>(std::floor(r.x));
  const int y0 = static_cast<int>(std::floor(r.y));
  // x 1.2 with width 2.5 ends at 3.7, so columns 1 to 3 are touched and the width is 4 - 1 = 3.
  return SDL_Rect{x0, y0, static_cast<int>(std::ceil(r.x + r.w)) - x0, static_cast<int>(std::ceil(r.y + r.h)) - y0};
}

}  // namespace ttt::sdl
