#pragma once

// The few building blocks every screen is made of: the palette, labels, push buttons and panels.

#include <functional>
#include <string>

#include "platform/Canvas.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt::app {

inline constexpr float kScreenW = 720.0f;
inline constexpr float kScreenH = 1280.0f;

inline constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color kSoftWhite{0.86f, 0.89f, 0.97f, 1.0f};
inline constexpr Color kDim{0.0f, 0.0f, 0.0f, 0.62f};
inline constexpr Color kCard{0.11f, 0.13f, 0.24f, 1.0f};
inline constexpr Color kButton{0.23f, 0.51f, 0.96f, 1.0f};
inline constexpr Color kQuiet{0.25f, 0.28f, 0.40f, 1.0f};
inline constexpr Color kClear{0.0f, 0.0f, 0.0f, 0.0f};

// Writes `text` into `object`, which must be an interface object.
Text& Label(GameObject& object, const std::string& text, float size, Color color = kWhite,
            LayoutBox::Align align = LayoutBox::Align::Center);

// The smallest size a player's name is brought down to before it is cut with an ellipsis.
inline constexpr float kNameMinSize = 22.0f;

// Writes a player's name into `object` on one line: smaller when it is long, cut with an ellipsis when too long.
Text& NameLabel(GameObject& object, float size, Color color, LayoutBox::Align align = LayoutBox::Align::Center);

// A new interface object holding one line of text.
GameObject& TextLine(Scene& scene, const std::string& name, GameObject* parent, float x, float y, float w, float h,
                     const std::string& text, float size, Color color = kWhite,
                     LayoutBox::Align align = LayoutBox::Align::Center);

// A push button: a coloured box with a caption.
GameObject& PushButton(Scene& scene, const std::string& name, GameObject* parent, float x, float y, float w, float h,
                       const std::string& caption, std::function<void()> onPress, Color color = kButton);

// A screen-sized panel that takes every press: a backdrop and a card for its controls, which it returns in `card`.
GameObject& Panel(Scene& scene, const std::string& name, float cardY, float cardH, GameObject*& card,
                  Color backdrop = kDim, float appearSeconds = 0.3f);

// A panel whose card covers nearly all of the screen: no backdrop to blend behind it, and it opens at once.
GameObject& FullScreenPanel(Scene& scene, const std::string& name, GameObject*& card);

}  // namespace ttt::app
