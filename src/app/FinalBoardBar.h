#pragma once

#include <vector>

#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt::app {

// While the game-over card is aside, shows the countdowns running on it (a label with "(" and the seconds, such as
// "End Game (7)") on `label`'s object, hidden while nothing counts down.
class CountdownMirror : public ComponentOf<CountdownMirror> {
 public:
  std::vector<const Text*> sources;
  Text* label = nullptr;

  void Update() override;
};

}  // namespace ttt::app
