#pragma once

#include <memory>

#include "common/Enums.h"
#include "common/SingleInstance.h"
#include "platform/RelayService.h"
#include "platform/RelayView.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

class Board;

// Runs the online match on this device: the turn loop with its timer, then the end of the match with the
// rematch handshake. Each device runs its own loop; moves and the rematch messages keep the two in step.
class GamePlayManager : public ComponentOf<GamePlayManager>,
                        public SingleInstance<GamePlayManager>,
                        public RelayCallbacks {
 public:
  bool hasPlayedMove = false;
  bool canTouch = false;
  bool GamePlayIsGameOver = false;
  bool isMultiPlayerGameStarted = false;
  bool isEndGameIsPressed = false;
  bool isPlayAgainIsPressed = false;
  int TotalTimeGivenToMakeMove = 10;
  int GamePlayTouchValue = 0;
  Board* _board = nullptr;
  GameObject* PlayAgainBtn = nullptr;
  GameObject* EndGameBtn = nullptr;
  Text* PlayButtonText = nullptr;
  Text* EndButtonText = nullptr;
  RoutineHandle EndGameRoutineRef;

  GamePlayManager() = default;
  GamePlayManager(const GamePlayManager& other);
  GamePlayManager& operator=(const GamePlayManager&) = delete;
  ~GamePlayManager() override;

  // The registered instance; logs "GamePlayManager's instance is not initiated" when there is none.
  static GamePlayManager* Instance(DebugLog& log);

  // The last one created replaces the registered one.
  void OnCreate() override;
  void Start() override;

  // One game, then the end of the match.
  Routine ExecuteGameLoop();
  // A fresh game on this device.
  void StartPlaying();
  void RPCStartPlaying() { StartPlaying(); }

  // Shows and enables, or hides and disables, each of the two end-of-match controls.
  void ChangeEndGameButtonsState(bool playAgainState, bool endGameState);
  void IsEndGameIsPressedTrue() { isEndGameIsPressed = true; }
  // Ends the match on this device and tells the other.
  void EndGameIsPressed();
  void RPCEndGameIsPressed();
  void PlayAgainIsPressedTrue();
  // Asks the other player for a rematch.
  void PlayAgainIsPressed();
  void RPCPlayAgainIsPressed();

  // Stops every routine of the match on this device (a local game was chosen); the match is over here.
  void StopMatch();

  // True when it is this device's turn by the turn counter and this device's mark.
  bool IsLocalTurn() const;
  // True from the start of an online game until this device has ended the match.
  bool InMatch() const { return inMatch_; }

  // The other player's seat is gone for good.
  void OnPlayerLeftRoom(const RelayPlayer& player) override;

 private:
  Routine PlayGameRoutine();
  Routine WaitForChance(int waitToPlay, PlayerRef playerRef);
  void SetUpAnimationData(bool isPlayer1, bool isPlayer2);
  Routine EndGameRoutine();
  Routine CountDownForEndGameRoutine(int timeGiven);
  Routine CountDownForPlayAgainRoutine(int timeGiven);
  void OtherPlayerHasLeft();
  void SetInteractable(GameObject* button, bool interactable);
  void ShowResultLine(const std::string& line);

  std::unique_ptr<RelayView> view_;
  bool inMatch_ = false;
  bool endOfMatch_ = false;
};

}  // namespace ttt
