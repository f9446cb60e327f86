#pragma once

#include <string>

#include "common/Vector.h"
#include "platform/Scene.h"

namespace ttt {

// One background theme: the background sprite, the templates of its grid lines, and the colour that keeps a text
// readable where it lies straight on this background.
struct BGTheme {
  std::string bg;
  Prefab horizontalLine = nullptr;
  Prefab verticalLine = nullptr;
  Color labelColor{1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace ttt
