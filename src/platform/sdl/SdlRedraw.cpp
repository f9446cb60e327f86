// Drawing only what changed: the areas where this frame's commands differ from the last frame's, each command
// limited to the parts of them that nothing opaque above it covers.
#include <algorithm>
#include <vector>

#include "platform/sdl/SdlDraw.h"

namespace ttt::sdl {

void SceneRenderer::CopyWithin(const Command& c, const SDL_Rect& clip) {
  SDL_Renderer* r = video_.renderer();
  const auto tiles = shownTiles_.find(c.texture);
  if (tiles == shownTiles_.end() || !c.OneToOne()) {
    SDL_RenderSetClipRect(r, &clip);
    c.Run(r);
    return;
  }
  c.PrepareTexture();
  SDL_RenderSetClipRect(r, nullptr);
  const SDL_Rect source = c.SourceRect();
  // Where the texture's own (0, 0) lands.
  const int ox = static_cast<int>(c.dst.x) - source.x;
  const int oy = static_cast<int>(c.dst.y) - source.y;
  for (const SDL_Rect& tile : tiles->second) {
    SDL_Rect part{0, 0, 0, 0};
    if (SDL_IntersectRect(&tile, &source, &part) == SDL_FALSE) continue;
    const SDL_Rect at{part.x + ox, part.y + oy, part.w, part.h};
    SDL_Rect shown{0, 0, 0, 0};
    if (SDL_IntersectRect(&at, &clip, &shown) == SDL_FALSE) continue;
    const SDL_Rect from{shown.x - ox, shown.y - oy, shown.w, shown.h};
    SDL_RenderCopy(r, c.texture, &from, &shown);
  }
}

void SceneRenderer::Subtract(const SDL_Rect& from, const SDL_Rect& cut, std::vector<SDL_Rect>& out) {
  SDL_Rect both{0, 0, 0, 0};
  if (SDL_IntersectRect(&from, &cut, &both) == SDL_FALSE) {
    out.push_back(from);
    return;
  }
  // Above, below, then left and right of the cut, within the rows it spans.
  if (both.y > from.y) out.push_back(SDL_Rect{from.x, from.y, from.w, both.y - from.y});
  if (both.y + both.h < from.y + from.h) {
    out.push_back(SDL_Rect{from.x, both.y + both.h, from.w, from.y + from.h - both.y - both.h});
  }
  if (both.x > from.x) out.push_back(SDL_Rect{from.x, both.y, both.x - from.x, both.h});
  if (both.x + both.w < from.x + from.w) {
    out.push_back(SDL_Rect{both.x + both.w, both.y, from.x + from.w - both.x - both.w, both.h});
  }
}

SDL_Rect SceneRenderer::Inside(const SDL_FRect& r) {
  const int x0 = static_cast<int>(std::ceil(r.x));
  const int y0 = static_cast<int>(std::ceil(r.y));
  const int x1 = static_cast<int>(std::floor(r.x + r.w));
  const int y1 = static_cast<int>(std::floor(r.y + r.h));
  return SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

SDL_Rect SceneRenderer::Bounds(const SDL_FRect& r) {
  const int x0 = static_cast<int>(std::floor(r.x));
  const int y0 = static_cast<int>(std::floor(r.y));
  return SDL_Rect{x0, y0, static_cast<int>(std::ceil(r.x + r.w)) - x0 + 1,
                  static_cast<int>(std::ceil(r.y + r.h)) - y0 + 1};
}

void SceneRenderer::Replay(const SDL_Rect& screen) {
  // What differs from the last frame's commands is all that needs drawing again: the software renderer keeps the
  // last frame, and copies limited to those areas cost little. Any other renderer draws everything.
  std::vector<SDL_Rect>& areas = presentAreas_;
  areas.clear();
  auto add = [&areas](const SDL_Rect& part) {
    if (SDL_RectEmpty(&part) == SDL_FALSE) areas.push_back(part);
  };
  auto changed = [&](const Command& now, const Command& before) {
    // An opaque fill that only moved changes just the strips it left and the strips it came to: inside both, it
    // leaves its own colour (what lies above it changes by its own commands).
    const bool moved = now.texture == nullptr && before.texture == nullptr && now.blend == SDL_BLENDMODE_NONE &&
                       before.blend == SDL_BLENDMODE_NONE && now.dst.w == before.dst.w && now.dst.h == before.dst.h &&
                       now.color.r == before.color.r && now.color.g == before.color.g &&
                       now.color.b == before.color.b && now.color.a == before.color.a;
    // A picture uncovered further from the same place (a winning line growing) changes only where it grew.
    auto contains = [](const SDL_Rect& outer, const SDL_Rect& inner) {
      SDL_Rect both{0, 0, 0, 0};
      return SDL_IntersectRect(&outer, &inner, &both) == SDL_TRUE && SDL_RectEquals(&both, &inner) == SDL_TRUE;
    };
    const SDL_Rect nowSource = now.texture != nullptr ? now.SourceRect() : SDL_Rect{0, 0, 0, 0};
    const SDL_Rect beforeSource = before.texture != nullptr ? before.SourceRect() : SDL_Rect{0, 0, 0, 0};
    const bool grew =
        now.texture != nullptr && now.texture == before.texture && now.blend == before.blend &&
        now.color.r == before.color.r && now.color.g == before.color.g && now.color.b == before.color.b &&
        now.color.a == before.color.a && now.OneToOne() && before.OneToOne() &&
        now.dst.x - static_cast<float>(nowSource.x) == before.dst.x - static_cast<float>(beforeSource.x) &&
        now.dst.y - static_cast<float>(nowSource.y) == before.dst.y - static_cast<float>(beforeSource.y) &&
        contains(nowSource, beforeSource);
    if (grew) {
      std::vector<SDL_Rect> strips;
      Subtract(Bounds(now.dst), Inside(before.dst), strips);
      for (const SDL_Rect& strip : strips) add(strip);
      return;
    }
    if (!moved) {
      add(Bounds(now.dst));
      add(Bounds(before.dst));
      return;
    }
    std::vector<SDL_Rect> strips;
    Subtract(Bounds(now.dst), Inside(before.dst), strips);
    Subtract(Bounds(before.dst), Inside(now.dst), strips);
    for (const SDL_Rect& strip : strips) add(strip);
  };
  const bool whole =
      !canRedrawPart_ || redrawAll_ || drawn_.empty() || commands_.empty() || !(commands_.front() == drawn_.front());
  if (!whole && commands_.size() == drawn_.size()) {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
      if (!(commands_[i] == drawn_[i])) changed(commands_[i], drawn_[i]);
    }
  } else if (!whole) {
    // Something came or went (a panel opened, a line appeared): what lies between the parts both frames share at
    // their start and at their end.
    const std::size_t shorter = std::min(commands_.size(), drawn_.size());
    std::size_t head = 0;
    while (head < shorter && commands_[head] == drawn_[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && commands_[commands_.size() - 1 - tail] == drawn_[drawn_.size() - 1 - tail]) ++tail;
    for (std::size_t i = head; i < commands_.size() - tail; ++i) add(Bounds(commands_[i].dst));
    for (std::size_t i = head; i < drawn_.size() - tail; ++i) add(Bounds(drawn_[i].dst));
  }
  const SDL_Rect output{0, 0, video_.outputW(), video_.outputH()};
  if (whole) areas.assign(1, output);
  MergeAreas(areas, output);
  redrawAll_ = false;
  std::swap(drawn_, commands_);
  for (const SDL_Rect& area : areas) DrawArea(area, screen);
  SDL_RenderSetClipRect(video_.renderer(), nullptr);
  SDL_SetRenderDrawBlendMode(video_.renderer(), SDL_BLENDMODE_BLEND);
}

void SceneRenderer::MergeAreas(std::vector<SDL_Rect>& areas, const SDL_Rect& output) {
  // Areas that overlap become one; too many become their bounding box.
  constexpr std::size_t kMostAreas = 12;
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < areas.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < areas.size() && !merged; ++j) {
        if (SDL_HasIntersection(&areas[i], &areas[j]) == SDL_FALSE) continue;
        SDL_UnionRect(&areas[i], &areas[j], &areas[i]);
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  if (areas.size() > kMostAreas) {
    for (std::size_t i = 1; i < areas.size(); ++i) SDL_UnionRect(&areas[0], &areas[i], &areas[0]);
    areas.resize(1);
  }
  std::vector<SDL_Rect> kept;
  for (const SDL_Rect& area : areas) {
    SDL_Rect in{0, 0, 0, 0};
    if (SDL_IntersectRect(&area, &output, &in) == SDL_TRUE) kept.push_back(in);
  }
  areas = std::move(kept);
}

void SceneRenderer::DrawArea(const SDL_Rect& damage, const SDL_Rect& screen) {
  // Each command draws only where no later opaque fill or copy covers it: the parts of the area left over once
  // those are taken away (at most a few rectangles).
  constexpr std::size_t kMostPieces = 8;
  std::vector<SDL_Rect>& covers = covers_;
  std::vector<SDL_Rect>& left = coverLeft_;
  covers.clear();
  pieces_.resize(drawn_.size());
  for (std::vector<SDL_Rect>& pieces : pieces_) pieces.clear();
  for (std::size_t i = drawn_.size(); i-- > 1;) {
    const Command& c = drawn_[i];
    SDL_Rect seen{0, 0, 0, 0};
    const SDL_Rect bounds = Bounds(c.dst);
    std::vector<SDL_Rect>& pieces = pieces_[i];
    if (SDL_IntersectRect(&bounds, &damage, &seen) == SDL_TRUE) pieces.push_back(seen);
    // The biggest covers first; one that would cut the pieces too finely is passed over (the pieces are then a
    // little more than needs drawing, never less).
    for (const SDL_Rect& cover : covers) {
      if (pieces.empty()) break;
      left.clear();
      for (const SDL_Rect& piece : pieces) Subtract(piece, cover, left);
      if (left.size() <= kMostPieces) pieces.swap(left);
    }
    if (c.blend == SDL_BLENDMODE_NONE && (c.texture == nullptr || c.color.a == 255)) {
      const SDL_Rect inside = Inside(c.dst);
      if (SDL_RectEmpty(&inside) == SDL_TRUE) continue;
      auto bigger = [](const SDL_Rect& a, const SDL_Rect& b) { return a.w * a.h > b.w * b.h; };
      covers.insert(std::upper_bound(covers.begin(), covers.end(), inside, bigger), inside);
    }
  }
  SDL_Renderer* r = video_.renderer();
  SDL_RenderSetClipRect(r, &damage);
  for (std::size_t i = 0; i < drawn_.size(); ++i) {
    const Command& c = drawn_[i];
    // Only the logical screen shows the scene; the first fill clears the letterbox bars too.
    if (&c == &drawn_.front()) {
      // Where an opaque picture covers the whole screen next, only the bars around it need the fill.
      const Command& next = drawn_.size() > 1 ? drawn_[1] : c;
      const bool covered = next.texture != nullptr && next.blend == SDL_BLENDMODE_NONE && next.color.a == 255 &&
                           next.dst.x <= static_cast<float>(screen.x) && next.dst.y <= static_cast<float>(screen.y) &&
                           next.dst.x + next.dst.w >= static_cast<float>(screen.x + screen.w) &&
                           next.dst.y + next.dst.h >= static_cast<float>(screen.y + screen.h);
      SDL_Rect inside{0, 0, 0, 0};
      const bool onlyInside =
          SDL_IntersectRect(&damage, &screen, &inside) == SDL_TRUE && SDL_RectEquals(&inside, &damage) == SDL_TRUE;
      if (!(covered && onlyInside)) {
        SDL_SetRenderDrawBlendMode(r, c.blend);
        SDL_SetRenderDrawColor(r, c.color.r, c.color.g, c.color.b, c.color.a);
        SDL_RenderFillRectF(r, &c.dst);
      }
      SDL_Rect inner{0, 0, 0, 0};
      if (SDL_IntersectRect(&damage, &screen, &inner) == SDL_FALSE) break;
      SDL_RenderSetClipRect(r, &inner);
      continue;
    }
    for (const SDL_Rect& piece : pieces_[i]) {
      SDL_Rect clip{0, 0, 0, 0};
      if (SDL_IntersectRect(&piece, &screen, &clip) == SDL_FALSE) continue;
      CopyWithin(c, clip);
    }
  }
  SDL_RenderSetClipRect(r, nullptr);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}

void SceneRenderer::Present() {
  if (presentAreas_.empty()) return;
  const SDL_Rect& first = presentAreas_.front();
  const bool whole = presentAreas_.size() == 1 && first.w == video_.outputW() && first.h == video_.outputH();
  if (whole || !canRedrawPart_ || !video_.PresentAreas(presentAreas_)) SDL_RenderPresent(video_.renderer());
}

}  // namespace ttt::sdl
