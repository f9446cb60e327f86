/*
 * Turns the scene into a list of draw commands and replays it. Draw collects background interface,
 * world sprites and front interface in that order through DrawInterface and DrawWorld, which end
 * in DrawTexture or Fill, and these only append to commands_. Pictures are rasterized from SVG or
 * text once and cached by key, so the caches own the textures that the commands name. Prewarm runs
 * the same drawing code with recording off to fill the caches ahead of time. TrackAppearing must
 * run on the same clock before Draw, because slides and reveals are timed from shownAt_.
 */
#include "platform/sdl/SdlDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/Widgets.h"
#include "platform/sdl/SvgRaster.h"

namespace ttt::sdl {

namespace {

// Rounds to nearest after clamping: 0.5 becomes 128, and 1.2 becomes 255 rather than wrapping.
Uint8 Byte(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// At least 1, since the result serves as a texture or font size: 0.2 gives 1 and 2.5 gives 3.
int Px(float v) { return std::max(1, static_cast<int>(std::lround(v))); }

constexpr std::size_t kTextCacheLimit = 400;

}  // namespace

SceneRenderer::SceneRenderer(SdlVideo& video, ArtSource art, DebugLog& log)
    : video_(video), art_(std::move(art)), log_(log), pictures_(video.renderer()) {
  SDL_RendererInfo info;
  canRedrawPart_ = SDL_GetRendererInfo(video_.renderer(), &info) == 0 && std::string(info.name) == "software";
}

SceneRenderer::~SceneRenderer() {
  // Textures go first, then fonts, which SDL_ttf wants closed before TTF_Quit. The textures belong
  // to the renderer of video_, so video_ must outlive this object.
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
  // Opening one size proves the file readable, and CanShow later finds this same size in the
  // cache.
  if (Font(32) == nullptr) {
    error = "cannot read the font " + path + ": " + TTF_GetError();
    return false;
  }
  return true;
}

// Drops what holds or names a texture, so that the next frame is made from fresh pictures. Records
// that go by texture address are emptied too, because a new texture may get an old address.
// Prewarm starts again from the first object. Fonts and fitted lines do not depend on textures and
// stay.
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

bool SceneRenderer::CanShow(char32_t c) {
  TTF_Font* font = Font(32);
  return font != nullptr && TTF_GlyphIsProvided32(font, static_cast<Uint32>(c)) != 0;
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
    // Done after mirroring, so that the tiles match the texture, and before the surface is freed.
    NoteShownTiles(texture, *surface);
  }
  SDL_FreeSurface(surface);
  return texture;
}

// Lists the tiles that hold at least one pixel with nonzero alpha, leaving each tile at its first
// such pixel. The alpha is read from the top byte, so the surface must have 32-bit pixels with
// alpha highest.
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
  // Rounded up, so that partial tiles at the right and bottom edges count. The list is kept only
  // below 60 percent: of 100 tiles, 59 shown are recorded and 60 are not.
  const int all = ((surface.w + kTile - 1) / kTile) * ((surface.h + kTile - 1) / kTile);
  if (static_cast<int>(tiles.size()) * 10 < all * 6) shownTiles_[texture] = std::move(tiles);
}

// Size and mirroring are part of the key, so a picture is made once for each size it is drawn at
// and needs no scaling when copied.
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
  // A failed rasterization is cached as null too, so it is not tried again every frame; Flush
  // clears it.
  textures_[key] = Cached{texture, w, h};
  return texture;
}

// Makes a rounded box as SVG, filled when outline is 0 and otherwise only stroked. Colour and
// opacity are baked into the picture, and so they are part of its key.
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
    // A stroke straddles its path, so the rectangle is inset by half the stroke to stay inside the
    // picture: w 100 with outline 4 gives x 2 and width 96, and the stroke covers 0 to 100. The
    // corner radius shrinks by the same half, so the outer edge keeps radius r.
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

// Renders a text once per size, wrap width, alignment, colour and content. It is rendered opaque
// and faded by the alpha of the copy, so one texture serves every step of a fade. The returned
// pointer holds only until the cache is next emptied, so use it at once.
const SceneRenderer::Cached* SceneRenderer::TextTexture(const std::string& text, int px, int wrap,
                                                        LayoutBox::Align align, Color color) {
  const SDL_Color c{Byte(color.r), Byte(color.g), Byte(color.b), 255};
  const std::string key = std::to_string(px) + "|" + std::to_string(wrap) + "|" +
                          std::to_string(static_cast<int>(align)) + "|" + std::to_string(c.r) + "," +
                          std::to_string(c.g) + "," + std::to_string(c.b) + "|" + text;
  if (auto it = texts_.find(key); it != texts_.end()) return &it->second;
  // Checked before inserting, so the cache can reach 401 entries before the next new text empties
  // it.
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
  // The alignment is a setting of the font, which all texts of this size share, so it is set
  // before each rendering.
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
  // With scale 2 and offset 100, a logical x of 10 lands on pixel 120.
  const float s = video_.scale();
  return SDL_FRect{video_.offsetX() + x * s, video_.offsetY() + y * s, w * s, h * s};
}

void SceneRenderer::DrawTexture(SDL_Texture* texture, const SDL_FRect& dst, Color tint, float alpha,
                                const SDL_Rect* source) {
  // recording_ is off during Prewarm; by the time a caller gets here its texture has been made,
  // which is all that is wanted then.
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
  // A texture 100 wide asked for at 100.6 is copied at exactly 100, and x 10.6 becomes 11; asked
  // for at 102 it is left to scale.
  if (std::abs(dst.w - static_cast<float>(w)) <= 1.0f && std::abs(dst.h - static_cast<float>(h)) <= 1.0f) {
    c.dst = SDL_FRect{std::round(dst.x), std::round(dst.y), static_cast<float>(w), static_cast<float>(h)};
  }
  // Untinted, fully opaque copies take the software renderer's fast path.
  c.color = SDL_Color{Byte(tint.r), Byte(tint.g), Byte(tint.b), Byte(tint.a * alpha)};
  // The command takes its mode from the texture, so a caller that wants another one, as
  // DrawInterface does for the background, sets it before calling.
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
    // The quadrants of the round texture run top left, top right, bottom left, bottom right. They
    // are paired with parts.corners by index, so both must keep the same order.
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
  // The rest, outlined, see-through or with a radius under one pixel, are copied from a picture of
  // their full size. color.a is already in that picture, so only alpha is passed on.
  DrawTexture(Box(Px(dst.w), Px(dst.h), radius * s, outline * s, color), dst, Color{}, alpha);
}

void SceneRenderer::DrawText(const std::string& text, const SDL_FRect& dst, float fontSize, LayoutBox::Align align,
                             Color color, float alpha, float minSize) {
  if (text.empty()) return;
  const float s = video_.scale();
  // Text set to one side keeps 14 logical units free at both edges: at scale 2, a box 200 pixels
  // wide leaves 200 - 56 = 144 for the text.
  const float pad = align == LayoutBox::Align::Center ? 0.0f : 14.0f * s;
  const int width = std::max(1, Px(dst.w - 2.0f * pad));
  const Cached* c = nullptr;
  if (minSize > 0.0f) {
    const FittedLine& line = FitLine(text, width, Px(fontSize * s), Px(minSize * s));
    // Wrapping only at line breaks, of which a fitted line has none.
    c = TextTexture(line.text, line.size, 0, align, color);
  } else {
    c = TextTexture(text, Px(fontSize * s), width, align, color);
  }
  if (c == nullptr || c->texture == nullptr) return;
  const auto w = static_cast<float>(c->w);
  const auto h = static_cast<float>(c->h);
  float x = dst.x + (dst.w - w) * 0.5f;
  if (align == LayoutBox::Align::Left) x = dst.x + pad;
  if (align == LayoutBox::Align::Right) x = dst.x + dst.w - pad - w;
  const SDL_FRect at{std::round(x), std::round(dst.y + (dst.h - h) * 0.5f), w, h};
  DrawTexture(c->texture, at, Color{}, alpha);
}

// Caches the result of FitOneLine, which may measure a text many times in its search. A size whose
// font cannot be opened or measured counts as width 0, and so as fitting. The returned reference
// points into fits_ and holds until a later call empties it.
const FittedLine& SceneRenderer::FitLine(const std::string& text, int width, int px, int minPx) {
  const std::string key = std::to_string(px) + "|" + std::to_string(minPx) + "|" + std::to_string(width) + "|" + text;
  if (auto it = fits_.find(key); it != fits_.end()) return it->second;
  if (fits_.size() > kTextCacheLimit) fits_.clear();
  const FittedLine line = FitOneLine(OneLine(text), width, px, minPx, [this](const std::string& t, int size) {
    TTF_Font* font = Font(size);
    int w = 0;
    int h = 0;
    if (font == nullptr || TTF_SizeUTF8(font, t.c_str(), &w, &h) != 0) return 0;
    return w;
  });
  return fits_.emplace(key, line).first->second;
}

// Keeps the time at which each animated object was first seen active. The map is rebuilt from the
// objects active now, so one that was hidden or destroyed loses its time, and one shown again
// animates afresh.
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

// Adds up the slides of the object and its parents, so that whatever lies on a card moves with it.
// An object without a recorded time counts as being in place.
SceneRenderer::Fade SceneRenderer::FadeOf(const GameObject& object, double now) const {
  Fade fade;
  for (const GameObject* o = &object; o != nullptr; o = o->parent()) {
    const auto* rect = o->GetComponent<LayoutBox>();
    if (rect == nullptr || rect->appearSeconds <= 0.0f) continue;
    auto it = shownAt_.find(o);
    if (it == shownAt_.end()) continue;
    const float t = std::clamp(static_cast<float>((now - it->second) / rect->appearSeconds), 0.0f, 1.0f);
    // Fast at first and slow at the end: halfway, t 0.5 gives 0.875, which leaves 0.125 * 160 = 20
    // units still to rise.
    const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
    // Slides up into place at full opacity: a moving copy costs the software renderer far less than a fading one.
    if (t < 1.0f) fade.moving = true;
    fade.rise += (1.0f - eased) * 160.0f;
  }
  return fade;
}

// Draws one object from the components it has, back to front: turn glow, fill, image or outline,
// slider, then field or text. It sets moving when the object needs further frames and never clears
// it, so that a caller can gather the answer over many objects.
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
    // A glow that breathes just outside the side whose turn it is; the ring itself stays solid, so that it keeps
    // its contrast with the background behind it.
    const double phase = std::fmod(now, 1.2) / 1.2;
    // pulse swings between 0 and 1 once every 1.2 seconds, so the glow reaches 6 to 16 units out
    // at 0.25 to 0.6 opacity. While held it stays at its widest and asks for no frames.
    const auto pulse = holdBreathing_ ? 1.0f : static_cast<float>(0.5 + 0.5 * std::sin(phase * 2.0 * std::numbers::pi));
    const float grow = 6.0f + 10.0f * pulse;
    const SDL_FRect glow = ToPixels(rect.x - grow, rect.y - grow + fade.rise, rect.w + 2 * grow, rect.h + 2 * grow);
    DrawBox(glow, rect.radius + grow, grow - 1.0f, rect.outlineColor, alpha * (0.25f + 0.35f * pulse));
    DrawBox(dst, rect.radius, kTurnRingWidth, rect.outlineColor, alpha);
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
  // An object with an Image, even a disabled one, gets no outline here; an Image without a sprite
  // has already used the outline width above.
  if (rect.outline > 0.0f && object.GetComponent<Image>() == nullptr) {
    DrawBox(dst, rect.radius, rect.outline, shade(rect.outlineColor), alpha);
  }
  if (const auto* slider = object.GetComponent<Slider>()) {
    const float range = slider->maxValue - slider->minValue;
    // An empty range puts the knob at the left end instead of dividing by zero. The track is inset
    // by half a knob on each side, so the knob stays within the box: value 2.5 in 0 to 10 puts its
    // centre a quarter of the way along.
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
    // The field's own content is shown in place of the Text component's, which lends only its
    // colour and minimum size. The bar marks the focus and is added to this copy, not to the
    // field.
    std::string shown = field->text;
    if (focused) shown += "|";
    if (const auto* text = object.GetComponent<Text>())
      DrawText(shown, dst, rect.fontSize, rect.align, text->color, alpha, text->minSize);
  } else if (const auto* text = object.GetComponent<Text>()) {
    DrawText(text->text, dst, rect.fontSize, rect.align, shade(text->color), alpha, text->minSize);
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
    // Made at full size even while the sprite appears, so the animation reuses one picture instead
    // of rasterizing every step.
    SDL_Texture* texture = Sprite(sprite.sprite, tw, th, sprite.flipX);
    float k = 1.0f;
    const auto* appear = object->GetComponent<Appear>();
    if (appear != nullptr && appear->seconds > 0.0f) {
      auto it = shownAt_.find(object);
      // A sprite without a recorded time counts as just appearing and stays at its first step,
      // unlike an interface object in FadeOf.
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
    // appear is not null here, since k falls below 1 only inside the block above.
    if (appear->style == Appear::Style::Grow) {
      // From just over half its size to all of it, about its middle, the full-size picture scaled down.
      const float scale = 0.55f + 0.45f * k;
      // At t 0.5, k is 0.75 and the scale 0.8875: a 100 pixel square is drawn 88.75 wide, inset by
      // 5.625 on each side.
      const SDL_FRect grown{full.x + full.w * (1.0f - scale) * 0.5f, full.y + full.h * (1.0f - scale) * 0.5f,
                            full.w * scale, full.h * scale};
      const SDL_Rect all{0, 0, tw, th};
      DrawTexture(texture, grown, sprite.color, 1.0f, &all);
      continue;
    }
    // Growing into view: the image is uncovered along its length from its starting end, never scaled.
    const bool wide = full.w > 2.0f * full.h;
    const bool tall = full.h > 2.0f * full.w;
    const float kx = tall ? 1.0f : k;
    const float ky = wide ? 1.0f : k;
    // At k 0.75 a 300 by 20 picture shows its first 225 columns at full height; one that is
    // neither wide nor tall is uncovered in both directions at once.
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

// Makes the pictures for the interface and the templates in steps and returns true once all are
// done. prewarmed_ counts the entries handled by earlier calls, which are skipped by position, so
// scene and templates must keep their order between calls. A negative budget means no limit. Time
// is checked after an entry, so even a budget of 0 gets one further entry done.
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
  // DrawInterface may set appearing_, which describes the frame on screen, so the old value is put
  // back afterwards.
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
    // Both ways round, since flipX may differ from one sprite to the next. The size is worked out
    // as in DrawWorld, or the cache keys would not match.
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
  // World motion behind a modal object asks for no further frames.
  moving = moving || (worldMoving && !anyModal);
  std::vector<char> covered(front.size());
  // With modal objects at 2 and 5, entries 0 to 4 are covered; the last modal one and all after it
  // are not.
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
      // On true the run from i to end is done and skipped. On false only the card itself is drawn
      // below, and what lies on it follows one by one, because an object with a sliding parent
      // starts no card of its own.
      if (DrawSlidingCard(front, i, end, covered, pointer, now, moving)) {
        i = end;
        continue;
      }
    }
    DrawInterface(object, pointer, now, covered[i] != 0, moving);
    ++i;
  }
  // Slides and reveals set appearing_, so what remains is motion from the breathing glow alone.
  onlyPulse_ = moving && !appearing_;
  Replay(screen);
  return moving;
}

}  // namespace ttt::sdl
