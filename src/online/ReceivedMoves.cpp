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
    // This player's own turn: a move counts only across the turn's change, within the grace on either side.
    const bool late =
        moveTurn == now - 1 && lastTimedOutTurn_ == moveTurn && Now() - lastTimeOutAt_ <= kMoveGraceSeconds;
    const bool early = moveTurn == now + 1 && phase_ == MatchPhase::kOwnTurn &&
                       turnStartedAt_ + TotalTimeGivenToMakeMove - Now() <= kMoveGraceSeconds;
    if (!late && !early) {
      Refuse(kMethod, "sent in this player's own turn " + std::to_string(now));
      return false;
    }
  }
  // In the sender's turn here any later turn of the sender is taken: the two counts differ only when one device
  // fell behind (it was stopped for a while), and the move brings them together again.
  admittedTurn_ = moveTurn;
  return true;
}

}  // namespace ttt
