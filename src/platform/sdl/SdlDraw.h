#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Canvas.h"
#include "platform/DebugLog.h"
#include "platform/Pointer.h"
#include "platform/Scene.h"
#include "platform/TextFit.h"
#include "platform/sdl/CardPictures.h"
#include "platform/sdl/DrawCommand.h"
#include "platform/sdl/SdlVideo.h"

namespace ttt::sdl {

// The SVG text of a named sprite, or the empty text for a name it does not know.
using ArtSource = std::function<std::string(const std::string& sprite)>;

// Draws the scene: the background interface layer, the world's sprites, then the front interface layer.
// Vector art and text are rasterised at the output's real pixel size, so they stay sharp at any scale.
class SceneRenderer {
 public:
  SceneRenderer(SdlVideo& video, ArtSource art, DebugLog& log);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Loads the font; false with `error` set when it cannot be read.
  bool LoadFont(const std::string& path, std::string& error);
  // Whether the font has a picture for the character `c`.
  bool CanShow(char32_t c);
  // Notes which animated objects came into view; call once every frame, drawn or not, at scene time `now`.
  void TrackAppearing(const Scene& scene, double now);
  // Draws one frame at scene time `now` (seconds); true while something on screen still moves. With the software
  // renderer only what changed since the last frame is drawn again.
  bool Draw(const Scene& scene, const WorldView& view, const PointerInput& pointer, double now);
  // Shows the frame: with the software renderer only the part of the window that changed.
  void Present();
  // The next frame draws everything again (the window's contents were lost).
  void RedrawAll() { redrawAll_ = true; }
  // True when the last frame showed a panel fading in or a world object growing into view.
  bool appearing() const { return appearing_; }
  // True when the last frame moved only because turn indicators breathe.
  bool onlyBreathing() const { return onlyPulse_; }
  // Holds the turn indicators' glow still, fully lit, instead of breathing.
  void HoldBreathing(bool hold) { holdBreathing_ = hold; }
  // Rasterises ahead of need what every interface object (shown or not) and `templates` will draw, so that the
  // first appearance of a panel or a winning line costs no more than any other frame. Works for about
  // `budgetSeconds` and goes on where it stopped at the next call (a negative budget: to the end); true once all is
  // done. Leaves the frame on screen as it was.
  bool Prewarm(const Scene& scene, const WorldView& view, const std::vector<Prefab>& templates,
               const PointerInput& pointer, double budgetSeconds = -1.0);
  // Drops every rasterised texture (after the window changed size); the prewarming starts again.
  void Flush();

 private:
  struct Cached {
    SDL_Texture* texture = nullptr;
    int w = 0;
    int h = 0;
  };
  using Command = DrawCommand;
  // An opaque rounded box in whole pixels: three bands that fill it without blending, and four corner squares.
  struct BoxParts {
    SDL_Rect box{0, 0, 0, 0};
    int side = 0;
    SDL_Rect bands[3];
    SDL_Rect corners[4];
  };
  struct Fade {
    bool moving = false;
    float rise = 0.0f;
  };

  SDL_Texture* Rasterize(const std::string& svg, int w, int h, bool mirror);
  // Remembers which square tiles of a big, mostly empty picture hold anything, so that only those are copied.
  void NoteShownTiles(SDL_Texture* texture, const SDL_Surface& surface);
  // Copies the part of a command's texture within `clip`: only the tiles that hold anything, where it has them.
  void CopyWithin(const Command& c, const SDL_Rect& clip);
  SDL_Texture* Sprite(const std::string& name, int w, int h, bool mirror = false);
  // A rounded box (or its outline) in `color`, its opacity included.
  SDL_Texture* Box(int w, int h, float radius, float outline, Color color);
  const Cached* TextTexture(const std::string& text, int px, int wrap, LayoutBox::Align align, Color color);
  TTF_Font* Font(int px);

  void DrawInterface(GameObject& object, const PointerInput& pointer, double now, bool covered, bool& moving);
  // Draws a sliding card (objects[begin]) and what lies on it (up to `end`) as one picture moved into place; false,
  // drawing nothing, when the card is not one opaque rounded box with everything on it clear of its corners.
  bool DrawSlidingCard(const std::vector<GameObject*>& objects, std::size_t begin, std::size_t end,
                       const std::vector<char>& covered, const PointerInput& pointer, double now, bool& moving);
  static BoxParts SplitBox(const SDL_FRect& dst, float radius);
  void DrawWorld(const Scene& scene, const WorldView& view, double now, bool& moving);
  void DrawTexture(SDL_Texture* texture, const SDL_FRect& dst, Color tint, float alpha,
                   const SDL_Rect* source = nullptr);
  void DrawBox(const SDL_FRect& dst, float radius, float outline, Color color, float alpha);
  void Fill(const SDL_FRect& dst, SDL_Color color, SDL_BlendMode blend);
  // Carries out this frame's commands where they differ from the last frame's.
  void Replay(const SDL_Rect& screen);
  // Draws the last frame's commands within `damage`.
  void DrawArea(const SDL_Rect& damage, const SDL_Rect& screen);
  static void MergeAreas(std::vector<SDL_Rect>& areas, const SDL_Rect& output);
  // The whole pixels that `r` touches, and those it covers completely.
  static SDL_Rect Bounds(const SDL_FRect& r);
  static SDL_Rect Inside(const SDL_FRect& r);
  // Appends the parts of `from` outside `cut` to `out`.
  static void Subtract(const SDL_Rect& from, const SDL_Rect& cut, std::vector<SDL_Rect>& out);
  // Wraps `text` within the box, or with `minSize` above 0 keeps it on one line (FitOneLine).
  void DrawText(const std::string& text, const SDL_FRect& dst, float fontSize, LayoutBox::Align align, Color color,
                float alpha, float minSize = 0.0f);
  // How a text goes on one line `width` pixels wide, from `px` down to `minPx` pixels; remembered.
  const FittedLine& FitLine(const std::string& text, int width, int px, int minPx);
  SDL_FRect ToPixels(float x, float y, float w, float h) const;
  Fade FadeOf(const GameObject& object, double now) const;

  SdlVideo& video_;
  ArtSource art_;
  DebugLog& log_;
  std::string fontPath_;
  std::map<int, TTF_Font*> fonts_;
  std::unordered_map<std::string, Cached> textures_;
  std::unordered_map<std::string, Cached> texts_;
  std::unordered_map<std::string, FittedLine> fits_;
  std::unordered_map<std::string, bool> unknownSprites_;
  std::unordered_map<const GameObject*, double> shownAt_;
  bool appearing_ = false;
  // Whether the last frame moved only because of breathing turn indicators.
  bool onlyPulse_ = false;
  bool canRedrawPart_ = false;
  // This frame's commands while it is being drawn, and the last frame's, with the area that changed between them.
  std::vector<Command> commands_;
  std::vector<Command> drawn_;
  std::vector<SDL_Rect> presentAreas_;
  std::vector<SDL_Rect> covers_;
  std::vector<SDL_Rect> coverLeft_;
  // Per command of the last frame: the rectangles it draws in.
  std::vector<std::vector<SDL_Rect>> pieces_;
  bool redrawAll_ = true;
  bool recording_ = true;
  bool holdBreathing_ = false;
  // Set while a sliding card is drawn where it will come to rest, to make its picture.
  bool atRest_ = false;
  std::vector<Command> cardCommands_;
  CardPictures pictures_;
  // How far the prewarming got: interface objects in scene order, then templates.
  std::size_t prewarmed_ = 0;
  bool prewarmDone_ = false;
  static constexpr int kTile = 32;
  std::unordered_map<const SDL_Texture*, std::vector<SDL_Rect>> shownTiles_;
};

}  // namespace ttt::sdl
