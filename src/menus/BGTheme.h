#pragma once

#include <string>

#include "common/Vector.h"
#include "platform/Scene.h"

namespace ttt {

// One background theme: the background sprite, the templates of its grid lines, the colour that keeps a text
// readable where it lies straight on this background, the turn indicators' colour there, and the colour of the
// patch a mark sits on away from the board.
struct BGTheme {
  std::string bg;
  Prefab horizontalLine = nullptr;
  Prefab verticalLine = nullptr;
  Color labelColor{1.0f, 1.0f, 1.0f, 1.0f};
  Color indicatorColor{1.0f, 0.83f, 0.3f, 1.0f};
  Color chipColor{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace ttt
