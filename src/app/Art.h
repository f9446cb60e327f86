#pragma once

#include <string>

#include "common/Vector.h"

namespace ttt::app {

inline constexpr int kThemeCount = 3;
inline constexpr int kAvatarCount = 8;
// The CPU's avatar, apart from the players' "avatar-N".
inline constexpr const char* kCpuAvatar = "avatar-cpu";

// The SVG text of every sprite the game shows, drawn here so it stays sharp at any size; the empty text for an
// unknown name. Names: "bg-T", "hline-T", "vline-T", "cross-T", "naught-T", "thumb-T" for theme T; "avatar-N",
// kCpuAvatar;
// "win-h", "win-v", "win-d" (the diagonal runs from the top left to the bottom right).
std::string SpriteSvg(const std::string& name);

// The colour of a text that lies straight on theme T's background, readable wherever such texts sit (the top of
// the screen); white for an unknown theme.
Color ThemeLabelColor(int theme);

}  // namespace ttt::app
