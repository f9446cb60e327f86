#pragma once

#include <string>

#include "platform/Scene.h"

namespace ttt {

// One background theme: the background sprite and the templates of its grid lines.
struct BGTheme {
  std::string bg;
  Prefab horizontalLine = nullptr;
  Prefab verticalLine = nullptr;
};

}  // namespace ttt
