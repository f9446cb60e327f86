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
// The colour of the turn indicator's ring on theme T, which stands out from the background where the players sit.
Color ThemeIndicatorColor(int theme);
// The patch a mark sits on away from the board (beside a name), in theme T's background colour; the marks are drawn
// to stand out on it.
Color ThemeChipColor(int theme);

}  // namespace ttt::app
