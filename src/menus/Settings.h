#pragma once

#include "common/SingleInstance.h"
#include "platform/Scene.h"

namespace ttt {

class Board;

// The player profile and the look of the game.
class Settings : public ComponentOf<Settings>, public SingleInstance<Settings> {
 public:
  // The mark templates of the current theme, read by the board.
  Prefab CurrentCrossPrefab = nullptr;
  Prefab CurrentNaughtPrefab = nullptr;
  Board* board = nullptr;

  // The registered instance; logs "Settings :: instance is null" when there is none.
  static Settings* Instance(DebugLog& log);

  ~Settings() override { Unregister(this); }
  void Awake() override;
  // Rebuilds the board's grid lines in the current theme's style.
  void CreateHash();
};

}  // namespace ttt
