#pragma once

#include "common/Enums.h"
#include "common/SingleInstance.h"
#include "platform/Scene.h"

namespace ttt {

// The current game configuration behind the new-game menu.
class NewGame : public ComponentOf<NewGame>, public SingleInstance<NewGame> {
 public:
  GameMode gameMode = GameMode::Single;
  CPUDifficulty cpuDifficulty = CPUDifficulty::Hard;
  PlayerSymbol playerSymbol = PlayerSymbol::Cross;
  PlayerSymbol opponentSymbol = PlayerSymbol::Naught;
  FirstMove firstMove = FirstMove::Cross;
  bool NewGameisPCTurn = false;

  // The registered instance; logs "NewGame :: instance is null" when there is none.
  static NewGame* Instance(DebugLog& log);

  ~NewGame() override { Unregister(this); }
  void Awake() override;
};

}  // namespace ttt
