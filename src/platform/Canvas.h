#pragma once

#include <functional>
#include <string>

#include "common/Vector.h"
#include "platform/Scene.h"

namespace ttt {

// Where a user-interface object sits on the portrait screen and how it looks, in logical units
// (origin at the top left, y downwards). Objects without one are not drawn as interface.
struct LayoutBox : ComponentOf<LayoutBox> {
  enum class Layer { Background, Front };
  enum class Align { Left, Center, Right };

  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  Layer layer = Layer::Front;
  // A rounded box drawn behind the object's own widgets when its alpha is above zero.
  Color fill{0.0f, 0.0f, 0.0f, 0.0f};
  float radius = 16.0f;
  // An outline of this width in `outlineColor`, 0 for none.
  float outline = 0.0f;
  Color outlineColor{1.0f, 1.0f, 1.0f, 1.0f};
  float fontSize = 32.0f;
  Align align = Align::Center;
  // Presses inside the rectangle stop here instead of reaching what lies below.
  bool blocksInput = false;
  // Covers the whole screen: what lies below it stops animating.
  bool modal = false;
  // Fades and rises into view over this many seconds each time it is shown; 0 for at once.
  float appearSeconds = 0.0f;
  // An input field's action when the player presses return.
  std::function<void()> onSubmit;

  bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  Vector2 Center() const { return {x + w * 0.5f, y + h * 0.5f}; }
};

// The solid ring drawn along the inside of a turn indicator's box (an object with an Animator whose "isPlayerTurn" is
// on), in its outline colour, in logical units.
inline constexpr float kTurnRingWidth = 5.0f;

// The least width and height of anything a finger presses: 48 dp on a 360 dp-wide phone, on the 720-unit-wide
// logical screen.
inline constexpr float kFingerSize = 96.0f;

// The knob of a slider, in logical units: its centre travels from one end of the slider's box to the other,
// this far in from the edges.
inline constexpr float kSliderKnob = 44.0f;
// The track's centre line below the top of the slider's box; labels can sit under it inside the box.
inline constexpr float kSliderTrackY = 34.0f;

// A new interface object at (x, y) of size (w, h) on the logical screen, as the last child of `parent` or at the top.
inline GameObject& CreateUiObject(Scene& scene, const std::string& name, GameObject* parent, float x, float y, float w,
                                  float h) {
  GameObject& object = scene.CreateObject(name, parent);
  auto& rect = object.AddComponent<LayoutBox>();
  rect.x = x;
  rect.y = y;
  rect.w = w;
  rect.h = h;
  return object;
}

// A world object that comes into view over `seconds` each time it appears: uncovered along its length from its
// starting end (winning lines), or growing from its middle to its full size (marks).
struct Appear : ComponentOf<Appear> {
  enum class Style { Uncover, Grow };
  float seconds = 0.3f;
  Style style = Style::Uncover;
};

// Where the world is shown on the screen: `worldCenter` lands on `screenCenter`, `unitsToPixels` logical
// units per world unit, world y upwards.
struct WorldView {
  Vector2 worldCenter{2.4f, 2.4f};
  Vector2 screenCenter{360.0f, 640.0f};
  float unitsToPixels = 100.0f;

  Vector2 ToScreen(Vector3 world) const {
    return {screenCenter.x + (world.x - worldCenter.x) * unitsToPixels,
            screenCenter.y - (world.y - worldCenter.y) * unitsToPixels};
  }
  Vector2 ToWorld(Vector2 screen) const {
    return {worldCenter.x + (screen.x - screenCenter.x) / unitsToPixels,
            worldCenter.y - (screen.y - screenCenter.y) / unitsToPixels};
  }
};

}  // namespace ttt
