// A card sliding into place: drawn once into a picture where it will rest, and the picture moved.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sdl/SdlDraw.h"

namespace ttt::sdl {

SceneRenderer::BoxParts SceneRenderer::SplitBox(const SDL_FRect& dst, float radius) {
  // Whole pixels throughout, so that the pieces meet without seams; bands across the whole width where they can
  // be, so that each row of pixels is filled once.
  BoxParts p;
  const int side = std::max(1, static_cast<int>(std::lround(radius)));
  const int x0 = static_cast<int>(std::lround(dst.x));
  const int y0 = static_cast<int>(std::lround(dst.y));
  const int x1 = static_cast<int>(std::lround(dst.x + dst.w));
  const int y1 = static_cast<int>(std::lround(dst.y + dst.h));
  p.box = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
  p.side = side;
  p.bands[0] = SDL_Rect{x0 + side, y0, x1 - x0 - 2 * side, side};
  p.bands[1] = SDL_Rect{x0, y0 + side, x1 - x0, y1 - y0 - 2 * side};
  p.bands[2] = SDL_Rect{x0 + side, y1 - side, x1 - x0 - 2 * side, side};
  p.corners[0] = SDL_Rect{x0, y0, side, side};
  p.corners[1] = SDL_Rect{x1 - side, y0, side, side};
  p.corners[2] = SDL_Rect{x0, y1 - side, side, side};
  p.corners[3] = SDL_Rect{x1 - side, y1 - side, side, side};
  return p;
}

bool SceneRenderer::DrawSlidingCard(const std::vector<GameObject*>& objects, std::size_t begin, std::size_t end,
                                    const std::vector<char>& covered, const PointerInput& pointer, double now,
                                    bool& moving) {
  if (!canRedrawPart_ || !recording_) return false;
  GameObject& card = *objects[begin];
  const auto& rect = *card.GetComponent<LayoutBox>();
  const float s = video_.scale();
  const SDL_FRect rest = ToPixels(rect.x, rect.y, rect.w, rect.h);
  const float r = std::min(rect.radius * s, std::min(rest.w, rest.h) * 0.5f);
  if (r < 1.0f) return false;
  // The card and what lies on it, drawn where they will come to rest.
  const std::size_t mark = commands_.size();
  bool cardMoving = false;
  atRest_ = true;
  for (std::size_t i = begin; i < end; ++i) DrawInterface(*objects[i], pointer, now, covered[i] != 0, cardMoving);
  atRest_ = false;
  cardCommands_.assign(commands_.begin() + static_cast<std::ptrdiff_t>(mark), commands_.end());
  commands_.resize(mark);
  // Its body must be the three opaque bands of its own box, and everything else inside one corner (drawn as
  // usual, over what lies behind the card) or clear of them all (drawn into the picture).
  const BoxParts parts = SplitBox(rest, r);
  if (cardCommands_.size() < 3) return false;
  for (int b = 0; b < 3; ++b) {
    const Command& c = cardCommands_[static_cast<std::size_t>(b)];
    const SDL_Rect at = Touched(c.dst);
    if (c.texture != nullptr || c.blend != SDL_BLENDMODE_NONE || c.color.a != 255 ||
        SDL_RectEquals(&at, &parts.bands[b]) == SDL_FALSE) {
      return false;
    }
  }
  std::vector<std::size_t> inCorners;
  for (std::size_t k = 3; k < cardCommands_.size(); ++k) {
    const SDL_Rect at = Touched(cardCommands_[k].dst);
    SDL_Rect both{0, 0, 0, 0};
    if (SDL_IntersectRect(&at, &parts.box, &both) == SDL_FALSE || SDL_RectEquals(&both, &at) == SDL_FALSE) {
      return false;
    }
    int corners = 0;
    bool inside = false;
    for (const SDL_Rect& corner : parts.corners) {
      if (SDL_IntersectRect(&at, &corner, &both) == SDL_FALSE) continue;
      ++corners;
      inside = SDL_RectEquals(&both, &at) == SDL_TRUE;
    }
    if (corners > 1 || (corners == 1 && !inside)) return false;
    if (corners == 1) inCorners.push_back(k);
  }
  std::vector<Command> local = cardCommands_;
  for (Command& c : local) {
    c.dst.x -= static_cast<float>(parts.box.x);
    c.dst.y -= static_cast<float>(parts.box.y);
  }
  bool dropped = false;
  SDL_Texture* picture = pictures_.PictureOf(local, parts.box.w, parts.box.h, dropped);
  // A new picture may get the address of a dropped one: compare nothing with the last frame.
  if (dropped) redrawAll_ = true;
  if (picture == nullptr) return false;
  moving = moving || cardMoving;
  // Moved by whole pixels, so that each frame shows the picture exactly.
  const float dy = std::round(FadeOf(card, now).rise * s);
  for (const SDL_Rect& band : parts.bands) {
    Command c;
    c.texture = picture;
    c.whole = false;
    c.source = SDL_Rect{band.x - parts.box.x, band.y - parts.box.y, band.w, band.h};
    c.dst = SDL_FRect{static_cast<float>(band.x), static_cast<float>(band.y) + dy, static_cast<float>(band.w),
                      static_cast<float>(band.h)};
    c.color = SDL_Color{255, 255, 255, 255};
    c.blend = SDL_BLENDMODE_NONE;
    commands_.push_back(c);
  }
  for (std::size_t k : inCorners) {
    Command c = cardCommands_[k];
    c.dst.y += dy;
    commands_.push_back(c);
  }
  return true;
}

}  // namespace ttt::sdl
