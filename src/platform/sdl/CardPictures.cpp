/*
 * Finds a kept picture by size and commands, or renders the commands into a new target texture and
 * keeps that. clock_ counts requests and stamps each use, so the picture unused longest gives way
 * to a fifth. The class owns the textures: a returned pointer holds only until its picture is
 * dropped or Clear runs.
 */
#include "platform/sdl/CardPictures.h"

#include <algorithm>

namespace ttt::sdl {

SDL_Texture* CardPictures::PictureOf(const std::vector<DrawCommand>& commands, int w, int h, bool& dropped) {
  dropped = false;
  ++clock_;
  for (Picture& p : pictures_) {
    if (p.w == w && p.h == h && p.commands == commands) {
      p.used = clock_;
      return p.texture;
    }
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (texture == nullptr) return nullptr;
  SDL_Texture* before = SDL_GetRenderTarget(renderer_);
  if (SDL_SetRenderTarget(renderer_, texture) != 0) {
    SDL_DestroyTexture(texture);
    return nullptr;
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
  SDL_RenderClear(renderer_);
  for (const DrawCommand& c : commands) c.Run(renderer_);
  SDL_SetRenderTarget(renderer_, before);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Room is made only after the new picture has been drawn, so a failure above costs no kept one.
  if (pictures_.size() >= kMostKept) {
    auto oldest = std::min_element(pictures_.begin(), pictures_.end(),
                                   [](const Picture& a, const Picture& b) { return a.used < b.used; });
    SDL_DestroyTexture(oldest->texture);
    pictures_.erase(oldest);
    dropped = true;
  }
  pictures_.push_back(Picture{commands, texture, w, h, clock_});
  return texture;
}

void CardPictures::Clear() {
  for (Picture& p : pictures_) SDL_DestroyTexture(p.texture);
  pictures_.clear();
}

}  // namespace ttt::sdl
