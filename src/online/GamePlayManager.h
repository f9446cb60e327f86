#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/Enums.h"
#include "common/SingleInstance.h"
#include "online/MatchPhase.h"
#include "platform/RelayService.h"
#include "platform/RelayView.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

class Board;

// Runs the online match on this device: the start handshake, the turn loop with its timer, then the end of the
// match with the rematch handshake. One phase (MatchPhase) says where the match stands; every handler checks it
// first, the public fields follow from it, and leaving a phase for kNone ends every routine of the match.
class GamePlayManager : public ComponentOf<GamePlayManager>,
                        public SingleInstance<GamePlayManager>,
                        public RelayCallbacks {
 public:
  // Kept in step with the phase (Enter, and the end of each turn); other objects only read them.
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
  // Shown in place of the result card when the other player left mid-game: the board stays in view.
  GameObject* LeftAloneBar = nullptr;
  RoutineHandle EndGameRoutineRef;

  // How long after a turn changed here a move for the turn on the other side of that change still counts: the two
  // devices start each turn up to one network delay apart.
  static constexpr double kMoveGraceSeconds = 1.0;

  GamePlayManager() = default;
  GamePlayManager(const GamePlayManager& other);
  GamePlayManager& operator=(const GamePlayManager&) = delete;
  ~GamePlayManager() override;

  // The registered instance; logs "GamePlayManager's instance is not initiated" when there is none.
  static GamePlayManager* Instance(DebugLog& log);

  // The last one created replaces the registered one.
  void OnCreate() override;
  void Start() override;

  MatchPhase phase() const { return phase_; }

  // One game, then the end of the match.
  Routine ExecuteGameLoop();
  // A fresh game on this device, at once.
  void StartPlaying();
  // The other device's start of a new game: taken only once both players asked.
  void RPCStartPlaying();

  // The lobby: an opponent sits in the room (player number `opponent`), or has gone again.
  void OpponentFound(int opponent);
  void OpponentGone();
  // The lobby's Play: asks the other player to start; the match starts on both once both asked. False when this
  // phase has no start to ask for.
  bool AskToStart();

  // Shows and enables, or hides and disables, each of the two end-of-match controls.
  void ChangeEndGameButtonsState(bool playAgainState, bool endGameState);
  // Sets isEndGameIsPressed; the End Game control then runs EndGameIsPressed, which ends the match.
  void IsEndGameIsPressedTrue() { isEndGameIsPressed = true; }
  // Ends the match on this device, tells the other, leaves the room and starts a new search.
  void EndGameIsPressed();
  void RPCEndGameIsPressed();
  void PlayAgainIsPressedTrue();
  // Asks the other player for a rematch.
  void PlayAgainIsPressed();
  void RPCPlayAgainIsPressed();

  // Stops every routine of the match on this device (a local game was chosen, or the connection was lost).
  void StopMatch();
  // Takes the game-over panel away, the card and the bar that may stand in its place included.
  void HideGameOver();

  // True when it is this device's turn by the turn counter and this device's mark.
  bool IsLocalTurn() const;
  // True from an opponent met in the lobby until this device has ended the match.
  bool InMatch() const { return phase_ != MatchPhase::kNone; }

  // The move exchange. A tap may place this device's mark now; false (and nothing changes) otherwise.
  bool AdmitLocalMove();
  // A move received from the player numbered `sender` with mark `mark` (its number as sent), for the turn it names
  // (none from a sender that does not name it). False, with one log line, when it is refused.
  bool AdmitReceivedMove(int sender, int mark, std::optional<int> turn);
  // The turn a move placed now belongs to: the one admitted last.
  int TurnOfNextMove() const { return admittedTurn_; }
  // The admitted move is on the board: its turn is over.
  void MovePlaced();
  // The move just placed won or drew the game.
  void GameOver();
  // The move just placed left the game open: the next turn begins now, on this frame's clock, as it begins on the
  // other device when the move arrives there.
  void BeginNextTurn();

  // An opponent came into this device's room: met at once, so that a Play pressed at once over there counts here,
  // although the lobby notices the opponent only at its next look.
  void OnPlayerEnteredRoom(const RelayPlayer& player) override;
  // The other player's seat is gone for good.
  void OnPlayerLeftRoom(const RelayPlayer& player) override;
  // While the connection is down the turn clock runs on as it does on the other device (a turn that times out places
  // nothing, so both count the same turns), but no tap places a move: the other device could not see it in time.
  void OnConnectionInterrupted() override;
  // The moves the other player made meanwhile arrive now, after their turns ended here: they still count.
  void OnConnectionResumed() override;
  void OnDisconnected(const std::string& cause) override;
  // The other player is back from a dropped connection.
  void OnPlayerReturned(const RelayPlayer& player) override;
  // The other device's turn clock, sent after a break: its turn and how far into it it is. The clock further on is
  // taken on both devices, since a turn only ever moves on.
  void RPCTurnClock(int turn, int msIntoTurn);
  // False while the connection is down and being resumed.
  bool LinkUp() const { return !linkDown_; }

 private:
  Routine PlayGameRoutine();
  // `tenthsGone`: tenths of a second of the turn already gone (on the other device, after a break).
  Routine WaitForChance(int waitToPlay, PlayerRef playerRef, int tenthsGone = 0);
  Routine StartAfterRoutine(float delay);
  void SetUpAnimationData(bool isPlayer1, bool isPlayer2);
  Routine EndGameRoutine();
  Routine CountDownForEndGameRoutine(int timeGiven);
  Routine CountDownForPlayAgainRoutine(int timeGiven);
  void OtherPlayerHasLeft();
  void SetInteractable(GameObject* button, bool interactable);
  void ShowResultLine(const std::string& line);
  // Both names without a count.
  void ClearTimerLabels();
  // The card back in its place, for the next result.
  void HideLeftAloneBar();

  void Enter(MatchPhase phase);
  void SyncFields();
  // False, with one log line, when the phase refuses the call (or it comes from someone else than the opponent).
  bool Admit(PeerCall call, const char* method, int sender);
  void Refuse(const char* method, const std::string& why) const;
  void ResetGame();
  void EndTurn();
  double Now() const;
  bool CrossMoves(int turn) const { return turn % 2 == 0; }
  bool IsTurnOf(int turn, int mark) const;

  std::unique_ptr<RelayView> view_;
  MatchPhase phase_ = MatchPhase::kNone;
  int opponent_ = 0;         // the relay's number of the opponent's seat
  bool otherAsked_ = false;  // the other's start or rematch request has arrived in this handshake
  int lastPlacedTurn_ = -1;  // the turn of the last move on the board
  int admittedTurn_ = 0;
  std::uint64_t turnSerial_ = 0;  // grows whenever a turn ends, by a move or by time
  double turnStartedAt_ = 0.0;
  int lastTimedOutTurn_ = -1;
  void SendTurnClock();
  bool linkDown_ = false;
  int headStartTenths_ = 0;     // tenths of a second of the next turn already gone on the other device
  int turnAtBreak_ = 0;         // the turn that ran when the connection dropped
  double catchUpUntil_ = -1e9;  // until then the moves missed while it was down are taken
};

}  // namespace ttt
