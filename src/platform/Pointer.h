#pragma once

#include <string_view>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

// Every shown interface object of `layer`, in drawing order (parents before children, siblings in order).
std::vector<GameObject*> CollectInterface(const Scene& scene, LayoutBox::Layer layer);

// Told of every press the pointer delivers: just before the object takes it, and just after.
class PressObserver {
 public:
  virtual ~PressObserver() = default;
  virtual void Pressing(GameObject& target) = 0;
  virtual void Pressed(GameObject& target) = 0;
};

// Turns presses at points of the logical screen into presses on controls and on world objects, and typing
// into the focused input field. The topmost control under the point wins; a blocking box stops a press.
class PointerInput {
 public:
  PointerInput(Scene& scene, const WorldView& view) : scene_(scene), view_(view) {}

  // The object a press at `p` lands on: an interface object that takes or blocks presses, else a
  // pressable world object, else none.
  GameObject* HitTest(Vector2 p) const;

  void Down(Vector2 p);
  void Move(Vector2 p);
  // Completes a press when the pointer comes up over the control it went down on.
  void Up(Vector2 p);
  void Tap(Vector2 p) {
    Down(p);
    Up(p);
  }
  // Presses `object` as a tap at its centre would; false when the object is hidden.
  bool TapObject(GameObject& object);

  // Appends UTF-8 text to the focused field, within its character limit.
  void Type(std::string_view text);
  // Removes the last character (not byte) of the focused field.
  void Backspace();
  // Runs the focused field's submit action.
  void Submit();

  // Tells `observer` (or no one) of the presses from now on.
  void Watch(PressObserver* observer) { observer_ = observer; }

  GameObject* pressed() const { return pressed_; }
  InputField* focused() const;
  void Focus(InputField* field) { focused_ = field != nullptr ? &field->gameObject() : nullptr; }
  // The screen centre of an interface or world object.
  Vector2 CenterOf(const GameObject& object) const;

 private:
  void SlideTo(GameObject& object, Vector2 p);

  Scene& scene_;
  const WorldView& view_;
  GameObject* pressed_ = nullptr;
  GameObject* focused_ = nullptr;
  PressObserver* observer_ = nullptr;
};

}  // namespace ttt
