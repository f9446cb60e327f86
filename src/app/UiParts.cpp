/*
 * Makes the labels, buttons and panels that the screens are put together from. The helpers build
 * on each other: TextLine and PushButton create an object and pass it to Label, and
 * FullScreenPanel is Panel with fixed values. Label relies on the object already having a
 * LayoutBox.
 */
#include "app/UiParts.h"

#include <utility>

namespace ttt::app {

Text& Label(GameObject& object, const std::string& text, float size, Color color, LayoutBox::Align align) {
  auto& label = object.AddComponent<Text>();
  label.text = text;
  label.color = color;
  auto* rect = object.GetComponent<LayoutBox>();
  rect->fontSize = size;
  rect->align = align;
  return label;
}

// Starts empty, for a name that is filled in later.
Text& NameLabel(GameObject& object, float size, Color color, LayoutBox::Align align) {
  Text& label = Label(object, "", size, color, align);
  label.minSize = kNameMinSize;
  return label;
}

GameObject& TextLine(Scene& scene, const std::string& name, GameObject* parent, float x, float y, float w, float h,
                     const std::string& text, float size, Color color, LayoutBox::Align align) {
  GameObject& object = CreateUiObject(scene, name, parent, x, y, w, h);
  Label(object, text, size, color, align);
  return object;
}

GameObject& PushButton(Scene& scene, const std::string& name, GameObject* parent, float x, float y, float w, float h,
                       const std::string& caption, std::function<void()> onPress, Color color) {
  GameObject& object = CreateUiObject(scene, name, parent, x, y, w, h);
  object.GetComponent<LayoutBox>()->fill = color;
  object.GetComponent<LayoutBox>()->radius = 22.0f;
  Label(object, caption, 34.0f);
  // The caption and the Button share one object, so callers can fetch either from the result and
  // set onPress afterwards.
  object.AddComponent<Button>().onPress = std::move(onPress);
  return object;
}

// Returns the full-screen backdrop and passes the card out through `card`: callers show or hide
// the former and put their widgets on the latter.
GameObject& Panel(Scene& scene, const std::string& name, float cardY, float cardH, GameObject*& card, Color backdrop,
                  float appearSeconds) {
  GameObject& panel = CreateUiObject(scene, name, nullptr, 0.0f, 0.0f, kScreenW, kScreenH);
  auto* rect = panel.GetComponent<LayoutBox>();
  rect->fill = backdrop;
  rect->radius = 0.0f;
  rect->blocksInput = true;
  rect->modal = true;
  // Starting at 30 and 60 narrower than the screen, the card has equal margins left and right.
  GameObject& box = CreateUiObject(scene, name + "Card", &panel, 30.0f, cardY, kScreenW - 60.0f, cardH);
  auto* boxRect = box.GetComponent<LayoutBox>();
  boxRect->fill = kCard;
  boxRect->radius = 32.0f;
  boxRect->appearSeconds = appearSeconds;
  card = &box;
  return panel;
}

GameObject& FullScreenPanel(Scene& scene, const std::string& name, GameObject*& card) {
  // The card reaches from y 60 to 1170 and appears without a delay.
  return Panel(scene, name, 60.0f, 1110.0f, card, kClear, 0.0f);
}

}  // namespace ttt::app
