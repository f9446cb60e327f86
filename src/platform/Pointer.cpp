/*
 * Finds what lies under a point and turns pointer and text input into calls on it. Down remembers
 * the object hit, Move drags it if it is a slider, and Up delivers the press only when a new hit
 * test finds the same object. Text edits go to the focused field, which Down sets and which is
 * looked up afresh for each edit.
 */
#include "platform/Pointer.h"

#include <algorithm>
#include <functional>

namespace ttt {

namespace {

// A hidden object hides its whole subtree, while a shown one outside the layer is still searched
// for children inside it.
void Collect(GameObject& object, LayoutBox::Layer layer, std::vector<GameObject*>& out) {
  if (!object.activeSelf()) return;
  if (auto* rect = object.GetComponent<LayoutBox>(); rect != nullptr && rect->layer == layer) out.push_back(&object);
  for (const auto& child : object.children()) Collect(*child, layer, out);
}

bool TakesPresses(const GameObject& object) {
  if (object.GetComponent<Button>() != nullptr || object.GetComponent<Slider>() != nullptr ||
      object.GetComponent<InputField>() != nullptr) {
    return true;
  }
  // The box must exist here; both calls pass objects from CollectInterface, which have one.
  return object.GetComponent<LayoutBox>()->blocksInput;
}

std::size_t CodePointCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::vector<GameObject*> CollectInterface(const Scene& scene, LayoutBox::Layer layer) {
  std::vector<GameObject*> out;
  for (const auto& root : scene.roots()) Collect(*root, layer, out);
  return out;
}

GameObject* PointerInput::HitTest(Vector2 p) const {
  const auto front = CollectInterface(scene_, LayoutBox::Layer::Front);
  // Later objects are drawn on top, so the search runs backwards.
  for (auto it = front.rbegin(); it != front.rend(); ++it) {
    if ((*it)->GetComponent<LayoutBox>()->Contains(p) && TakesPresses(**it)) return *it;
  }
  GameObject* best = nullptr;
  float bestZ = 0.0f;
  scene_.ForEach([&](GameObject& object) {
    const auto* area = object.GetComponent<Pressable>();
    if (area == nullptr || !object.activeInHierarchy()) return;
    const Vector2 c = view_.ToScreen(object.position());
    const float hw = area->size.x * view_.unitsToPixels * 0.5f;
    const float hh = area->size.y * view_.unitsToPixels * 0.5f;
    // The lower edges count and the upper ones do not: centre 100 and half width 20 take 80 but
    // not 120, so areas that just touch share no point.
    if (p.x < c.x - hw || p.x >= c.x + hw || p.y < c.y - hh || p.y >= c.y + hh) return;
    // The smallest z wins; on a tie the first visited stays.
    if (best == nullptr || object.position().z < bestZ) {
      best = &object;
      bestZ = object.position().z;
    }
  });
  if (best != nullptr) return best;
  const auto back = CollectInterface(scene_, LayoutBox::Layer::Background);
  for (auto it = back.rbegin(); it != back.rend(); ++it) {
    if ((*it)->GetComponent<LayoutBox>()->Contains(p) && TakesPresses(**it)) return *it;
  }
  return nullptr;
}

void PointerInput::SlideTo(GameObject& object, Vector2 p) {
  auto* slider = object.GetComponent<Slider>();
  const auto* rect = object.GetComponent<LayoutBox>();
  if (slider == nullptr || rect == nullptr || rect->w <= kSliderKnob) return;
  // With a knob of 20 on a box 220 wide at x 100, a press at 160 gives (160 - 100 - 10) / 200 =
  // 0.25.
  const float t = std::clamp((p.x - rect->x - kSliderKnob * 0.5f) / (rect->w - kSliderKnob), 0.0f, 1.0f);
  slider->SetValue(slider->minValue + t * (slider->maxValue - slider->minValue));
}

void PointerInput::Down(Vector2 p) {
  pressed_ = HitTest(p);
  if (pressed_ == nullptr) return;
  // A press elsewhere leaves the focus as it was.
  if (auto* field = pressed_->GetComponent<InputField>()) Focus(field);
  SlideTo(*pressed_, p);
}

void PointerInput::Move(Vector2 p) {
  if (pressed_ != nullptr) SlideTo(*pressed_, p);
}

void PointerInput::Up(Vector2 p) {
  GameObject* target = pressed_;
  pressed_ = nullptr;
  if (target == nullptr || HitTest(p) != target) return;
  if (observer_ != nullptr) observer_->Pressing(*target);
  // A slider took its value in Down and Move, so it gets no OnPress.
  if (target->GetComponent<Slider>() == nullptr) scene_.Press(*target);
  if (observer_ != nullptr) observer_->Pressed(*target);
}

Vector2 PointerInput::CenterOf(const GameObject& object) const {
  if (const auto* rect = object.GetComponent<LayoutBox>()) return rect->Center();
  return view_.ToScreen(object.position());
}

bool PointerInput::TapObject(GameObject& object) {
  if (!object.activeInHierarchy()) return false;
  // The tap goes through the hit test, so an object covering the centre takes it and the result is
  // still true.
  Tap(CenterOf(object));
  return true;
}

InputField* PointerInput::focused() const {
  if (focused_ == nullptr || focused_->IsDestroyed() || !focused_->activeInHierarchy()) return nullptr;
  return focused_->GetComponent<InputField>();
}

void PointerInput::Type(std::string_view text) {
  InputField* field = focused();
  if (field == nullptr) return;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = 3;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    n = std::min(n, text.size() - i);
    // Checked before each character, so long text is cut at the limit; 0 means no limit.
    if (field->characterLimit != 0 && CodePointCount(field->text) >= field->characterLimit) break;
    field->text.append(text.substr(i, n));
    i += n;
  }
  if (field->onChanged) field->onChanged();
}

void PointerInput::Backspace() {
  InputField* field = focused();
  if (field == nullptr || field->text.empty()) return;
  // For the bytes 61 E2 82 AC the index backs from 3 over two continuation bytes to 1, and the
  // erase leaves 61.
  std::size_t end = field->text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(field->text[end]) & 0xC0) == 0x80) --end;
  field->text.erase(end);
  if (field->onChanged) field->onChanged();
}

void PointerInput::Submit() {
  InputField* field = focused();
  if (field == nullptr) return;
  if (auto* rect = field->gameObject().GetComponent<LayoutBox>(); rect != nullptr && rect->onSubmit) rect->onSubmit();
}

}  // namespace ttt
