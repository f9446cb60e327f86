#pragma once

#include <SDL.h>

#include <vector>

namespace ttt::sdl {

// One copy of a texture (or, without one, one fill) as a frame draws it, in output pixels.
struct DrawCommand {
  SDL_Texture* texture = nullptr;
  SDL_Rect source{0, 0, 0, 0};
  bool whole = true;
  SDL_FRect dst{0, 0, 0, 0};
  SDL_Color color{0, 0, 0, 0};
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;

  bool operator==(const DrawCommand& o) const {
    return texture == o.texture && whole == o.whole && (whole || SDL_RectEquals(&source, &o.source) == SDL_TRUE) &&
           dst.x == o.dst.x && dst.y == o.dst.y && dst.w == o.dst.w && dst.h == o.dst.h && color.r == o.color.r &&
           color.g == o.color.g && color.b == o.color.b && color.a == o.color.a && blend == o.blend;
  }

  // The part of the texture it copies.
  SDL_Rect SourceRect() const;
  // True when it copies its texture pixel for pixel to whole-pixel places.
  bool OneToOne() const;
  // Carries it out with the renderer's clip as it stands.
  void Run(SDL_Renderer* renderer) const;
  // Gives its texture the blending and tint it is copied with.
  void PrepareTexture() const;
};

// The whole pixels a rectangle touches, without any margin.
SDL_Rect Touched(const SDL_FRect& r);

}  // namespace ttt::sdl
