#pragma once

#include "common/SingleInstance.h"
#include "platform/Scene.h"

namespace ttt {

// Runs the online match; on one device it only owns the online end-of-game buttons.
class GamePlayManager : public ComponentOf<GamePlayManager>, public SingleInstance<GamePlayManager> {
 public:
  GameObject* PlayAgainButton = nullptr;
  GameObject* EndGameButton = nullptr;

  // The registered instance; logs "GamePlayManager's instance is not initiated" when there is none.
  static GamePlayManager* Instance(DebugLog& log);

  ~GamePlayManager() override { Unregister(this); }
  // The last one created replaces the registered one.
  void OnCreate() override { Replace(this); }
  // Shows or hides the online play-again and end-game buttons and makes them usable or not.
  void ChangeEndGameButtonsState(bool shown, bool interactable);
};

}  // namespace ttt
