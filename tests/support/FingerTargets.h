#pragma once

// What a finger can press on the screen as it stands: every control at least a finger's size, apart from its
// neighbours, and the one a press on its middle reaches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Tile.h"
#include "platform/Canvas.h"
#include "platform/Pointer.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt::test {

struct Target {
  const GameObject* object;
  const GameObject* root;  // the panel it lies on; none for the board and what shares the screen with it
  float x, y, w, h;
};

inline bool TakesFinger(const GameObject& object) {
  return object.GetComponent<Button>() != nullptr || object.GetComponent<Slider>() != nullptr ||
         object.GetComponent<InputField>() != nullptr;
}

inline const GameObject* PanelOf(const GameObject& object) {
  const GameObject* top = &object;
  while (top->parent() != nullptr) top = top->parent();
  const auto* rect = top->GetComponent<LayoutBox>();
  return rect != nullptr && rect->modal ? top : nullptr;
}

// Every control shown now: the interface's pressable objects and the world's pressable areas (the cells).
inline std::vector<Target> ShownTargets(const Scene& scene, const WorldView& view) {
  std::vector<Target> out;
  for (GameObject* object : CollectInterface(scene, LayoutBox::Layer::Front)) {
    if (!TakesFinger(*object)) continue;
    const auto& r = *object->GetComponent<LayoutBox>();
    out.push_back({object, PanelOf(*object), r.x, r.y, r.w, r.h});
  }
  scene.ForEach([&](GameObject& object) {
    const auto* area = object.GetComponent<ttt::Pressable>();
    if (area == nullptr || !object.activeInHierarchy()) return;
    const Vector2 c = view.ToScreen(object.position());
    const float w = area->size.x * view.unitsToPixels;
    const float h = area->size.y * view.unitsToPixels;
    out.push_back({&object, nullptr, c.x - w * 0.5f, c.y - h * 0.5f, w, h});
  });
  return out;
}

inline bool Overlap(const Target& a, const Target& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Checks what `scene` shows now; `where` names the screen in the failure messages. Returns how many controls it
// checked, so that a caller can be sure the screen it meant was up.
inline int ExpectFingerSizedTargets(const Scene& scene, const WorldView& view, const std::string& where) {
  PointerInput pointer(const_cast<Scene&>(scene), view);
  const std::vector<Target> targets = ShownTargets(scene, view);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& t = targets[i];
    EXPECT_GE(t.w, kFingerSize) << where << ": " << t.object->name << " is too narrow";
    EXPECT_GE(t.h, kFingerSize) << where << ": " << t.object->name << " is too low";
    for (std::size_t j = i + 1; j < targets.size(); ++j) {
      if (targets[j].root == t.root) {
        EXPECT_FALSE(Overlap(t, targets[j]))
            << where << ": " << t.object->name << " overlaps " << targets[j].object->name;
      }
    }
    // The middle takes the press, unless a panel lies over the control or a blocker greys it out.
    const GameObject* hit = pointer.HitTest({t.x + t.w * 0.5f, t.y + t.h * 0.5f});
    EXPECT_NE(hit, nullptr) << where << ": " << t.object->name;
    if (hit == nullptr) continue;
    const bool underPanel = PanelOf(*hit) != t.root;
    const auto* hitRect = hit->GetComponent<LayoutBox>();
    const bool blocked = hitRect != nullptr && hitRect->blocksInput && !hitRect->modal && !TakesFinger(*hit);
    if (!underPanel && !blocked) {
      EXPECT_EQ(hit, t.object) << where << ": a press on " << t.object->name << " reaches " << hit->name;
    }
  }
  return static_cast<int>(targets.size());
}

}  // namespace ttt::test
