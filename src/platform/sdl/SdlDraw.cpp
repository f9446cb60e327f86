#include "platform/sdl/SdlDraw.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/Widgets.h"
#include "platform/sdl/SvgRaster.h"

namespace ttt::sdl {

namespace {

Uint8 Byte(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

int Px(float v) { return std::max(1, static_cast<int>(std::lround(v))); }

constexpr std::size_t kTextCacheLimit = 400;

}  // namespace

SceneRenderer::SceneRenderer(SdlVideo& video, ArtSource art, DebugLog& log)
    : video_(video), art_(std::move(art)), log_(log), pictures_(video.renderer()) {
  SDL_RendererInfo info;
  canRedrawPart_ = SDL_GetRendererInfo(video_.renderer(), &info) == 0 && std::string(info.name) == "software";
}

SceneRenderer::~SceneRenderer() {
  Flush();
  for (auto& [px, font] : fonts_) TTF_CloseFont(font);
  if (TTF_WasInit() != 0) TTF_Quit();
}

bool SceneRenderer::LoadFont(const std::string& path, std::string& error) {
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    error = TTF_GetError();
    return false;
  }
  fontPath_ = path;
  if (Font(32) == nullptr) {
    error = "cannot read the font " + path + ": " + TTF_GetError();
    return false;
  }
  return true;
}

void SceneRenderer::Flush() {
  shownTiles_.clear();
  prewarmed_ = 0;
  prewarmDone_ = false;
  // The textures the last frame's commands name are gone.
  drawn_.clear();
  redrawAll_ = true;
  pictures_.Clear();
  for (auto& [key, c] : textures_) SDL_DestroyTexture(c.texture);
  for (auto& [key, c] : texts_) SDL_DestroyTexture(c.texture);
  textures_.clear();
  texts_.clear();
}

TTF_Font* SceneRenderer::Font(int px) {
  if (auto it = fonts_.find(px); it != fonts_.end()) return it->second;
  TTF_Font* font = TTF_OpenFont(fontPath_.c_str(), px);
  if (font != nullptr) fonts_[px] = font;
  return font;
}

SDL_Texture* SceneRenderer::Rasterize(const std::string& svg, int w, int h, bool mirror) {
  SDL_Surface* surface = RasterizeSvg(svg, w, h, BandsFor(w, h));
  if (surface == nullptr) return nullptr;
  if (mirror) {
    // Mirrored once here, so that drawing stays a plain copy.
    for (int y = 0; y < surface->h; ++y) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
      std::reverse(row, row + surface->w);
    }
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(video_.renderer(), surface);
  if (texture != nullptr) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    NoteShownTiles(texture, *surface);
  }
  SDL_FreeSurface(surface);
  return texture;
}

void SceneRenderer::NoteShownTiles(SDL_Texture* texture, const SDL_Surface& surface) {
  // Worth it only for big pictures that are mostly empty, such as a diagonal line.
  if (surface.w * surface.h < 128 * 128) return;
  std::vector<SDL_Rect> tiles;
  for (int ty = 0; ty < surface.h; ty += kTile) {
    for (int tx = 0; tx < surface.w; tx += kTile) {
      const int w = std::min(kTile, surface.w - tx);
      const int h = std::min(kTile, surface.h - ty);
      bool shown = false;
      for (int y = ty; y < ty + h && !shown; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface.pixels) + y * surface.pitch);
        for (int x = tx; x < tx + w && !shown; ++x) shown = (row[x] >> 24) != 0;
      }
      if (shown) tiles.push_back(SDL_Rect{tx, ty, w, h});
    }
  }
  const int all = ((surface.w + kTile - 1) / kTile) * ((surface.h + kTile - 1) / kTile);
  if (static_cast<int>(tiles.size()) * 10 < all * 6) shownTiles_[texture] = std::move(tiles);
}

void SceneRenderer::CopyWithin(const Command& c, const SDL_Rect& clip) {
  SDL_Renderer* r = video_.renderer();
  const auto tiles = shownTiles_.find(c.texture);
  if (tiles == shownTiles_.end() || !c.OneToOne()) {
    SDL_RenderSetClipRect(r, &clip);
    c.Run(r);
    return;
  }
  SDL_SetTextureBlendMode(c.texture, c.blend);
  SDL_SetTextureColorMod(c.texture, c.color.r, c.color.g, c.color.b);
  SDL_SetTextureAlphaMod(c.texture, c.color.a);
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

SDL_Texture* SceneRenderer::Sprite(const std::string& name, int w, int h, bool mirror) {
  const std::string key = name + "@" + std::to_string(w) + "x" + std::to_string(h) + (mirror ? "~" : "");
  if (auto it = textures_.find(key); it != textures_.end()) return it->second.texture;
  const std::string svg = art_(name);
  if (svg.empty()) {
    if (!unknownSprites_[name]) {
      unknownSprites_[name] = true;
      log_.Error("Renderer: no art for the sprite '" + name + "'");
    }
    return nullptr;
  }
  SDL_Texture* texture = Rasterize(svg, w, h, mirror);
  textures_[key] = Cached{texture, w, h};
  return texture;
}

SDL_Texture* SceneRenderer::Box(int w, int h, float radius, float outline, Color color) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", Byte(color.r), Byte(color.g), Byte(color.b));
  const std::string opacity = std::to_string(std::clamp(color.a, 0.0f, 1.0f));
  const std::string key = "#box" + std::to_string(w) + "x" + std::to_string(h) + "r" + std::to_string(Px(radius)) +
                          "o" + std::to_string(Px(outline * 2.0f)) + hex + opacity;
  if (auto it = textures_.find(key); it != textures_.end()) return it->second.texture;
  const float r = std::min(radius, std::min(static_cast<float>(w), static_cast<float>(h)) * 0.5f);
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'>";
  if (outline > 0.0f) {
    const float half = outline * 0.5f;
    svg += "<rect x='" + std::to_string(half) + "' y='" + std::to_string(half) + "' width='" +
           std::to_string(static_cast<float>(w) - outline) + "' height='" +
           std::to_string(static_cast<float>(h) - outline) + "' rx='" + std::to_string(std::max(0.0f, r - half)) +
           "' fill='none' stroke='" + hex + "' stroke-opacity='" + opacity + "' stroke-width='" +
           std::to_string(outline) + "'/>";
  } else {
    svg += "<rect width='" + std::to_string(w) + "' height='" + std::to_string(h) + "' rx='" + std::to_string(r) +
           "' fill='" + hex + "' fill-opacity='" + opacity + "'/>";
  }
  svg += "</svg>";
  SDL_Texture* texture = Rasterize(svg, w, h, false);
  textures_[key] = Cached{texture, w, h};
  return texture;
}

const SceneRenderer::Cached* SceneRenderer::TextTexture(const std::string& text, int px, int wrap,
                                                        LayoutBox::Align align, Color color) {
  const SDL_Color c{Byte(color.r), Byte(color.g), Byte(color.b), 255};
  const std::string key = std::to_string(px) + "|" + std::to_string(wrap) + "|" +
                          std::to_string(static_cast<int>(align)) + "|" + std::to_string(c.r) + "," +
                          std::to_string(c.g) + "," + std::to_string(c.b) + "|" + text;
  if (auto it = texts_.find(key); it != texts_.end()) return &it->second;
  if (texts_.size() > kTextCacheLimit) {
    for (auto& [k, cached] : texts_) SDL_DestroyTexture(cached.texture);
    texts_.clear();
    // A new text may get the address of a destroyed one: compare nothing with the last frame, and keep no card
    // picture drawn with the old ones.
    redrawAll_ = true;
    pictures_.Clear();
  }
  TTF_Font* font = Font(px);
  if (font == nullptr) return nullptr;
  TTF_SetFontWrappedAlign(font, align == LayoutBox::Align::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                : align == LayoutBox::Align::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                   : TTF_WRAPPED_ALIGN_CENTER);
  SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), c, static_cast<Uint32>(wrap));
  if (surface == nullptr) return nullptr;
  Cached cached{SDL_CreateTextureFromSurface(video_.renderer(), surface), surface->w, surface->h};
  SDL_FreeSurface(surface);
  auto [it, inserted] = texts_.emplace(key, cached);
  return &it->second;
}

SDL_FRect SceneRenderer::ToPixels(float x, float y, float w, float h) const {
  const float s = video_.scale();
  return SDL_FRect{video_.offsetX() + x * s, video_.offsetY() + y * s, w * s, h * s};
}

void SceneRenderer::DrawTexture(SDL_Texture* texture, const SDL_FRect& dst, Color tint, float alpha,
                                const SDL_Rect* source) {
  if (texture == nullptr || !recording_) return;
  Command c;
  c.texture = texture;
  if (source != nullptr) {
    c.source = *source;
    c.whole = false;
  }
  c.dst = dst;
  // A picture made for this size is copied pixel for pixel at whole-pixel places: a copy that scales, even by a
  // fraction of a pixel, costs the software renderer many times more.
  int w = 0;
  int h = 0;
  if (source != nullptr) {
    w = source->w;
    h = source->h;
  } else {
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  }
  if (std::abs(dst.w - static_cast<float>(w)) <= 1.0f && std::abs(dst.h - static_cast<float>(h)) <= 1.0f) {
    c.dst = SDL_FRect{std::round(dst.x), std::round(dst.y), static_cast<float>(w), static_cast<float>(h)};
  }
  // Untinted, fully opaque copies take the software renderer's fast path.
  c.color = SDL_Color{Byte(tint.r), Byte(tint.g), Byte(tint.b), Byte(tint.a * alpha)};
  SDL_GetTextureBlendMode(texture, &c.blend);
  commands_.push_back(c);
}

void SceneRenderer::Fill(const SDL_FRect& dst, SDL_Color color, SDL_BlendMode blend) {
  if (!recording_) return;
  Command c;
  c.dst = dst;
  c.color = color;
  c.blend = blend;
  commands_.push_back(c);
}

void SceneRenderer::DrawBox(const SDL_FRect& dst, float radius, float outline, Color color, float alpha) {
  const float s = video_.scale();
  if (radius * s < 0.5f && outline <= 0.0f) {
    Fill(dst, SDL_Color{Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a * alpha)}, SDL_BLENDMODE_BLEND);
    return;
  }
  const float r = std::min(radius * s, std::min(dst.w, dst.h) * 0.5f);
  if (outline <= 0.0f && color.a * alpha >= 1.0f && r >= 1.0f) {
    // An opaque box: plain fills for its body and four corners cut from one round texture, so that big panels
    // cost the software renderer no blending.
    const BoxParts parts = SplitBox(dst, r);
    const SDL_Color opaque{Byte(color.r), Byte(color.g), Byte(color.b), 255};
    for (const SDL_Rect& part : parts.bands) {
      Fill(SDL_FRect{static_cast<float>(part.x), static_cast<float>(part.y), static_cast<float>(part.w),
                     static_cast<float>(part.h)},
           opaque, SDL_BLENDMODE_NONE);
    }
    const int side = parts.side;
    SDL_Texture* round =
        Box(2 * side, 2 * side, static_cast<float>(side), 0.0f, Color{color.r, color.g, color.b, 1.0f});
    const SDL_Rect quarters[] = {
        {0, 0, side, side}, {side, 0, side, side}, {0, side, side, side}, {side, side, side, side}};
    for (int i = 0; i < 4; ++i) {
      const SDL_Rect& at = parts.corners[i];
      DrawTexture(round,
                  SDL_FRect{static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.w),
                            static_cast<float>(at.h)},
                  Color{}, 1.0f, &quarters[i]);
    }
    return;
  }
  DrawTexture(Box(Px(dst.w), Px(dst.h), radius * s, outline * s, color), dst, Color{}, alpha);
}

SceneRenderer::BoxParts SceneRenderer::SplitBox(const SDL_FRect& dst, float radius) {
  // Whole pixels throughout, so that the pieces meet without seams; bands across the whole width where they can
  // be, so that each row of pixels is filled once.
  BoxParts p;
  const int side = Px(radius);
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

void SceneRenderer::DrawText(const std::string& text, const SDL_FRect& dst, float fontSize, LayoutBox::Align align,
                             Color color, float alpha) {
  if (text.empty()) return;
  const float s = video_.scale();
  const float pad = align == LayoutBox::Align::Center ? 0.0f : 14.0f * s;
  const Cached* c = TextTexture(text, Px(fontSize * s), std::max(1, Px(dst.w - 2.0f * pad)), align, color);
  if (c == nullptr || c->texture == nullptr) return;
  const auto w = static_cast<float>(c->w);
  const auto h = static_cast<float>(c->h);
  float x = dst.x + (dst.w - w) * 0.5f;
  if (align == LayoutBox::Align::Left) x = dst.x + pad;
  if (align == LayoutBox::Align::Right) x = dst.x + dst.w - pad - w;
  const SDL_FRect at{std::round(x), std::round(dst.y + (dst.h - h) * 0.5f), w, h};
  DrawTexture(c->texture, at, Color{}, alpha);
}

void SceneRenderer::TrackAppearing(const Scene& scene, double now) {
  std::unordered_map<const GameObject*, double> seen;
  scene.ForEach([&](GameObject& object) {
    const auto* rect = object.GetComponent<LayoutBox>();
    const bool appears = (rect != nullptr && rect->appearSeconds > 0.0f) || object.GetComponent<Appear>() != nullptr;
    if (!appears || !object.activeInHierarchy()) return;
    auto it = shownAt_.find(&object);
    seen[&object] = it != shownAt_.end() ? it->second : now;
  });
  shownAt_ = std::move(seen);
}

SceneRenderer::Fade SceneRenderer::FadeOf(const GameObject& object, double now) const {
  Fade fade;
  for (const GameObject* o = &object; o != nullptr; o = o->parent()) {
    const auto* rect = o->GetComponent<LayoutBox>();
    if (rect == nullptr || rect->appearSeconds <= 0.0f) continue;
    auto it = shownAt_.find(o);
    if (it == shownAt_.end()) continue;
    const float t = std::clamp(static_cast<float>((now - it->second) / rect->appearSeconds), 0.0f, 1.0f);
    const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
    // Slides up into place at full opacity: a moving copy costs the software renderer far less than a fading one.
    if (t < 1.0f) fade.moving = true;
    fade.rise += (1.0f - eased) * 160.0f;
  }
  return fade;
}

void SceneRenderer::DrawInterface(GameObject& object, const PointerInput& pointer, double now, bool covered,
                                  bool& moving) {
  const auto& rect = *object.GetComponent<LayoutBox>();
  Fade fade = FadeOf(object, now);
  if (atRest_) fade.rise = 0.0f;
  if (fade.moving) {
    moving = true;
    appearing_ = true;
  }
  float alpha = 1.0f;
  float dim = 1.0f;
  float sink = 0.0f;
  const auto* button = object.GetComponent<Button>();
  if (button != nullptr) {
    if (!button->interactable) {
      alpha *= 0.4f;
    } else if (pointer.pressed() == &object) {
      dim = 0.78f;
      sink = 3.0f;
    }
  }
  auto shade = [dim](Color c) { return Color{c.r * dim, c.g * dim, c.b * dim, c.a}; };
  const SDL_FRect dst = ToPixels(rect.x, rect.y + fade.rise + sink, rect.w, rect.h);

  if (const auto* animator = object.GetComponent<Animator>();
      animator != nullptr && animator->GetBool("isPlayerTurn")) {
    // A glow that breathes around the side whose turn it is.
    const double phase = std::fmod(now, 1.2) / 1.2;
    const auto pulse = holdBreathing_ ? 1.0f : static_cast<float>(0.5 + 0.5 * std::sin(phase * 2.0 * std::numbers::pi));
    const float grow = 6.0f + 10.0f * pulse;
    const SDL_FRect glow = ToPixels(rect.x - grow, rect.y - grow + fade.rise, rect.w + 2 * grow, rect.h + 2 * grow);
    DrawBox(glow, rect.radius + grow, 0.0f, rect.outlineColor, alpha * (0.25f + 0.35f * pulse));
    DrawBox(dst, rect.radius, 5.0f, rect.outlineColor, alpha * (0.7f + 0.3f * pulse));
    if (!covered && !holdBreathing_) moving = true;
  }
  if (rect.fill.a > 0.0f) DrawBox(dst, rect.radius, 0.0f, shade(rect.fill), alpha);
  if (const auto* image = object.GetComponent<Image>(); image != nullptr && image->enabled) {
    if (image->sprite.empty()) {
      DrawBox(dst, rect.radius, rect.outline, shade(image->color), alpha);
    } else {
      SDL_Texture* texture = Sprite(image->sprite, Px(dst.w), Px(dst.h));
      // The background covers the screen: a plain copy, no blending.
      if (texture != nullptr && rect.layer == LayoutBox::Layer::Background) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
      }
      DrawTexture(texture, dst, shade(image->color), alpha);
    }
  }
  if (rect.outline > 0.0f && object.GetComponent<Image>() == nullptr) {
    DrawBox(dst, rect.radius, rect.outline, shade(rect.outlineColor), alpha);
  }
  if (const auto* slider = object.GetComponent<Slider>()) {
    const float range = slider->maxValue - slider->minValue;
    const float t = range > 0.0f ? (slider->value() - slider->minValue) / range : 0.0f;
    const float trackH = 10.0f;
    const float knob = kSliderKnob;
    const float left = rect.x + knob * 0.5f;
    const float width = rect.w - knob;
    const float cy = rect.y + fade.rise + kSliderTrackY;
    DrawBox(ToPixels(left, cy - trackH * 0.5f, width, trackH), trackH * 0.5f, 0.0f, Color{1, 1, 1, 0.35f}, alpha);
    DrawBox(ToPixels(left, cy - trackH * 0.5f, width * t, trackH), trackH * 0.5f, 0.0f, rect.outlineColor, alpha);
    DrawBox(ToPixels(left + width * t - knob * 0.5f, cy - knob * 0.5f, knob, knob), knob * 0.5f, 0.0f,
            Color{1, 1, 1, 1}, alpha);
  }
  if (const auto* field = object.GetComponent<InputField>()) {
    const bool focused = pointer.focused() == field;
    DrawBox(dst, rect.radius, focused ? 4.0f : 2.0f, rect.outlineColor, alpha);
    std::string shown = field->text;
    if (focused) shown += "|";
    if (const auto* text = object.GetComponent<Text>())
      DrawText(shown, dst, rect.fontSize, rect.align, text->color, alpha);
  } else if (const auto* text = object.GetComponent<Text>()) {
    DrawText(text->text, dst, rect.fontSize, rect.align, shade(text->color), alpha);
  }
}

void SceneRenderer::DrawWorld(const Scene& scene, const WorldView& view, double now, bool& moving) {
  std::vector<const GameObject*> sprites;
  scene.ForEach([&](GameObject& object) {
    if (object.GetComponent<SpriteDrawing>() != nullptr && object.activeInHierarchy()) sprites.push_back(&object);
  });
  // Farther objects (larger z) first; among equals the sprite's order, then scene order.
  std::stable_sort(sprites.begin(), sprites.end(), [](const GameObject* a, const GameObject* b) {
    if (a->position().z != b->position().z) return a->position().z > b->position().z;
    return a->GetComponent<SpriteDrawing>()->order < b->GetComponent<SpriteDrawing>()->order;
  });
  for (const GameObject* object : sprites) {
    const auto& sprite = *object->GetComponent<SpriteDrawing>();
    const Vector2 c = view.ToScreen(object->position());
    const float w = sprite.size.x * view.unitsToPixels;
    const float h = sprite.size.y * view.unitsToPixels;
    const SDL_FRect full = ToPixels(c.x - w * 0.5f, c.y - h * 0.5f, w, h);
    const int tw = Px(full.w);
    const int th = Px(full.h);
    SDL_Texture* texture = Sprite(sprite.sprite, tw, th, sprite.flipX);
    float k = 1.0f;
    if (const auto* appear = object->GetComponent<Appear>(); appear != nullptr && appear->seconds > 0.0f) {
      auto it = shownAt_.find(object);
      const double since = it != shownAt_.end() ? now - it->second : 0.0;
      const float t = std::clamp(static_cast<float>(since / appear->seconds), 0.0f, 1.0f);
      if (t < 1.0f) {
        moving = true;
        appearing_ = true;
      }
      k = 1.0f - (1.0f - t) * (1.0f - t);
    }
    if (k >= 1.0f) {
      const SDL_Rect all{0, 0, tw, th};
      DrawTexture(texture, full, sprite.color, 1.0f, &all);
      continue;
    }
    // Growing into view: the image is uncovered along its length from its starting end, never scaled.
    const bool wide = full.w > 2.0f * full.h;
    const bool tall = full.h > 2.0f * full.w;
    const float kx = tall ? 1.0f : k;
    const float ky = wide ? 1.0f : k;
    SDL_Rect source{0, 0, Px(static_cast<float>(tw) * kx), Px(static_cast<float>(th) * ky)};
    // The mirrored diagonal starts at the bottom left.
    if (sprite.flipX && !wide && !tall) source.y = th - source.h;
    // Pixel for pixel where the whole picture will stand, so that each frame only adds to the last one.
    const SDL_FRect dst{std::round(full.x) + static_cast<float>(source.x),
                        std::round(full.y) + static_cast<float>(source.y), static_cast<float>(source.w),
                        static_cast<float>(source.h)};
    DrawTexture(texture, dst, sprite.color, 1.0f, &source);
  }
}

bool SceneRenderer::Prewarm(const Scene& scene, const WorldView& view, const std::vector<Prefab>& templates,
                            const PointerInput& pointer, double budgetSeconds) {
  if (prewarmDone_) return true;
  // Only the pictures are made: nothing is recorded for drawing, so the frame on screen stays as it was.
  recording_ = false;
  const Uint64 start = SDL_GetPerformanceCounter();
  const auto budget =
      static_cast<Uint64>(std::max(0.0, budgetSeconds) * static_cast<double>(SDL_GetPerformanceFrequency()));
  auto spent = [&] { return budgetSeconds >= 0.0 && SDL_GetPerformanceCounter() - start >= budget; };
  std::size_t index = 0;
  bool moving = false;
  bool stopped = false;
  const bool wasAppearing = appearing_;
  scene.ForEach([&](GameObject& object) {
    if (stopped || object.GetComponent<LayoutBox>() == nullptr) return;
    if (index++ < prewarmed_) return;
    DrawInterface(object, pointer, 0.0, true, moving);
    ++prewarmed_;
    stopped = spent();
  });
  for (Prefab prefab : templates) {
    if (stopped) break;
    if (index++ < prewarmed_) continue;
    ++prewarmed_;
    const auto* sprite = prefab != nullptr ? prefab->GetComponent<SpriteDrawing>() : nullptr;
    if (sprite == nullptr) continue;
    const float s = video_.scale();
    const int w = Px(sprite->size.x * view.unitsToPixels * s);
    const int h = Px(sprite->size.y * view.unitsToPixels * s);
    Sprite(sprite->sprite, w, h, false);
    Sprite(sprite->sprite, w, h, true);
    stopped = spent();
  }
  appearing_ = wasAppearing;
  recording_ = true;
  prewarmDone_ = !stopped;
  return prewarmDone_;
}

bool SceneRenderer::Draw(const Scene& scene, const WorldView& view, const PointerInput& pointer, double now) {
  const SDL_Rect screen{static_cast<int>(video_.offsetX()), static_cast<int>(video_.offsetY()),
                        Px(video_.logicalW() * video_.scale()), Px(video_.logicalH() * video_.scale())};
  commands_.clear();
  Fill(SDL_FRect{0.0f, 0.0f, static_cast<float>(video_.outputW()), static_cast<float>(video_.outputH())},
       SDL_Color{8, 10, 16, 255}, SDL_BLENDMODE_NONE);
  appearing_ = false;
  bool moving = false;
  const auto back = CollectInterface(scene, LayoutBox::Layer::Background);
  const auto front = CollectInterface(scene, LayoutBox::Layer::Front);
  std::size_t lastModal = 0;
  bool anyModal = false;
  for (std::size_t i = 0; i < front.size(); ++i) {
    if (front[i]->GetComponent<LayoutBox>()->modal) {
      lastModal = i;
      anyModal = true;
    }
  }
  for (GameObject* object : back) DrawInterface(*object, pointer, now, anyModal, moving);
  bool worldMoving = false;
  DrawWorld(scene, view, now, worldMoving);
  moving = moving || (worldMoving && !anyModal);
  std::vector<char> covered(front.size());
  for (std::size_t i = 0; i < front.size(); ++i) covered[i] = anyModal && i < lastModal ? 1 : 0;
  for (std::size_t i = 0; i < front.size();) {
    GameObject& object = *front[i];
    // A card that slides in by itself (not carried by a sliding parent), with everything on it after it.
    if (FadeOf(object, now).moving && (object.parent() == nullptr || !FadeOf(*object.parent(), now).moving)) {
      std::size_t end = i + 1;
      auto onCard = [&object](const GameObject* o) {
        for (o = o->parent(); o != nullptr; o = o->parent()) {
          if (o == &object) return true;
        }
        return false;
      };
      while (end < front.size() && onCard(front[end])) ++end;
      if (DrawSlidingCard(front, i, end, covered, pointer, now, moving)) {
        i = end;
        continue;
      }
    }
    DrawInterface(object, pointer, now, covered[i] != 0, moving);
    ++i;
  }
  onlyPulse_ = moving && !appearing_;
  Replay(screen);
  return moving;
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
