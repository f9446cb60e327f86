// Which moves from the other device this board takes. The relay vouches only for the sender; its mark, its turn and
// its timing are checked here, and whatever is refused is logged in one line and changes nothing.
#include <string>

#include "online/GamePlayManager.h"
#include "online/NetworkManager.h"

namespace ttt {

bool GamePlayManager::AdmitReceivedMove(int sender, int mark, std::optional<int> turn) {
  constexpr const char* kMethod = "RPCMultiPlayerPlayMove";
  if (!Admit(PeerCall::kMove, kMethod, sender)) return false;
  const NetworkManager* network = NetworkManager::Instance();
  const int theirs = network != nullptr ? static_cast<int>(network->oppopnentCurrentState) : -1;
  if (mark != theirs) {
    Refuse(kMethod, "mark " + std::to_string(mark) + " is not the sender's mark");
    return false;
  }
  const int now = GamePlayTouchValue;
  const bool theirTurnNow = IsTurnOf(now, theirs);
  // A sender that does not say which turn its move belongs to means its latest turn by this device's count.
  const int moveTurn = turn.value_or(theirTurnNow ? now : now - 1);
  // Turns pass every few seconds: a device can fall behind by a few, never by thousands.
  constexpr int kFurthestAhead = 1000;
  if (moveTurn > now + kFurthestAhead) {
    Refuse(kMethod, "turn " + std::to_string(moveTurn) + " lies too far ahead of turn " + std::to_string(now));
    return false;
  }
  if (moveTurn < 0 || !IsTurnOf(moveTurn, theirs)) {
    Refuse(kMethod, "turn " + std::to_string(moveTurn) + " is not a turn of the sender");
    return false;
  }
  if (moveTurn <= lastPlacedTurn_) {
    Refuse(kMethod, "a move for turn " + std::to_string(lastPlacedTurn_) + " is on the board already");
    return false;
  }
  if (!theirTurnNow) {
    // This player's own turn. A move for the sender's turn that ran out here counts however late it comes, as long
    // as this player has placed nothing since (the count would have moved on): the sender's board shows it, and
    // refusing it would leave the two boards apart for the rest of the match. A move for the sender's next turn
    // counts only within the grace before this turn's end.
    const bool late = moveTurn == now - 1 && lastTimedOutTurn_ == moveTurn;
    const bool early = moveTurn == now + 1 && phase_ == MatchPhase::kOwnTurn &&
                       turnStartedAt_ + TotalTimeGivenToMakeMove - Now() <= kMoveGraceSeconds;
    // Moves the other player made while this device's connection was down come in together once it is back, after
    // their turns ended here; this player could place none meanwhile, so they still count.
    const bool missed = Now() <= catchUpUntil_ && moveTurn >= turnAtBreak_ - 1 && moveTurn < now;
    if (!late && !early && !missed) {
      Refuse(kMethod, "sent in this player's own turn " + std::to_string(now));
      return false;
    }
  }
  // In the sender's turn here any later turn of the sender is taken: the two counts differ only when one device
  // fell behind (it was stopped for a while), and the move brings them together again.
  admittedTurn_ = moveTurn;
  return true;
}

void GamePlayManager::OnConnectionInterrupted() {
  linkDown_ = true;
  turnAtBreak_ = GamePlayTouchValue;
  SyncFields();
}

void GamePlayManager::OnConnectionResumed() {
  if (!linkDown_) return;
  linkDown_ = false;
  // The relay sends the missed calls right after taking the session up again.
  catchUpUntil_ = Now() + kMoveGraceSeconds;
  SyncFields();
  SendTurnClock();
}

void GamePlayManager::OnPlayerReturned(const RelayPlayer& player) {
  if (player.number != opponent_ || !IsTurnPhase(phase_)) return;
  catchUpUntil_ = Now() + kMoveGraceSeconds;
  SendTurnClock();
}

void GamePlayManager::SendTurnClock() {
  if (!IsTurnPhase(phase_) || view_ == nullptr) return;
  const auto ms = static_cast<std::int32_t>((Now() - turnStartedAt_) * 1000.0);
  view_->Call(RelayTarget::Others, "RPCTurnClock", {static_cast<std::int32_t>(GamePlayTouchValue), ms});
}

// Taken only just after a break, and only when it is further on than this device's clock: the turns this device
// counted are never taken back, and a peer cannot skip a turn of this player at any other time.
void GamePlayManager::RPCTurnClock(int turn, int msIntoTurn) {
  constexpr const char* kMethod = "RPCTurnClock";
  if (!IsTurnPhase(phase_) || Now() > catchUpUntil_) {
    Refuse(kMethod, std::string("not taken in phase ") + RowOf(phase_).name + " or outside a break");
    return;
  }
  const int now = GamePlayTouchValue;
  const double gone = msIntoTurn / 1000.0;
  constexpr int kFurthestAhead = 20;
  if (msIntoTurn < 0 || gone > TotalTimeGivenToMakeMove || turn < now || turn > now + kFurthestAhead ||
      turn <= lastPlacedTurn_) {
    Refuse(kMethod, "turn " + std::to_string(turn) + " at " + std::to_string(msIntoTurn) + " ms does not fit turn " +
                        std::to_string(now));
    return;
  }
  if (turn == now && gone <= Now() - turnStartedAt_ + 0.5) return;  // this clock is as far on already
  services().log.Info("Turn clock taken from the other device: turn " + std::to_string(turn));
  if (turn > now) lastTimedOutTurn_ = turn - 1;
  GamePlayTouchValue = turn;
  headStartTenths_ = msIntoTurn / 100;
  ++turnSerial_;
  StopAllRoutines();
  EndGameRoutineRef = {};
  SetUpAnimationData(false, false);
  ClearTimerLabels();
  StartRoutine(ExecuteGameLoop());
}

void GamePlayManager::OnDisconnected(const std::string& /*cause*/) {
  linkDown_ = false;
  SyncFields();
}

}  // namespace ttt
