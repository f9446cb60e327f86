// The end of an online match on this device: the result card's countdowns, the rematch handshake, the other player
// leaving, and ending the match.
#include <string>

#include "board/Board.h"
#include "menus/Settings.h"
#include "online/GamePlayManager.h"
#include "online/NetworkManager.h"

namespace ttt {

Routine GamePlayManager::EndGameRoutine() {
  SetUpAnimationData(false, false);
  if (phase_ == MatchPhase::kResult || phase_ == MatchPhase::kOffered) {
    if (EndButtonText != nullptr) EndButtonText->text = "End Game";
    if (PlayButtonText != nullptr) PlayButtonText->text = "Play Again";
    ChangeEndGameButtonsState(true, true);
  }
  co_await WaitForSeconds{1.3f};
  EndGameRoutineRef = StartRoutine(CountDownForEndGameRoutine(10));
  co_await EndGameRoutineRef;
}

void GamePlayManager::ChangeEndGameButtonsState(bool playAgainState, bool endGameState) {
  const std::pair<GameObject*, bool> controls[] = {{PlayAgainBtn, playAgainState}, {EndGameBtn, endGameState}};
  for (const auto& [button, state] : controls) {
    if (button == nullptr) continue;
    button->SetShown(state);
    SetInteractable(button, state);
  }
}

// Counts only on the plain result card: a request either way has its own wait, and a device left alone waits for
// its player.
Routine GamePlayManager::CountDownForEndGameRoutine(int timeGiven) {
  bool ranOut = true;
  for (int i = 0; i < timeGiven; ++i) {
    if (EndButtonText != nullptr) EndButtonText->text = "End Game (" + std::to_string(timeGiven - i) + ")";
    if (phase_ == MatchPhase::kAsked) {
      if (EndButtonText != nullptr) EndButtonText->text = "End Game";
      SetInteractable(EndGameBtn, false);
    }
    if (phase_ != MatchPhase::kResult) {
      ranOut = false;
      break;
    }
    co_await WaitForSeconds{1.0f};
  }
  if (ranOut) EndGameIsPressed();
}

Routine GamePlayManager::CountDownForPlayAgainRoutine(int timeGiven) {
  bool ranOut = true;
  for (int i = 0; i < timeGiven; ++i) {
    if (PlayButtonText != nullptr) PlayButtonText->text = "Play (" + std::to_string(timeGiven - i) + ")";
    if (phase_ != MatchPhase::kOffered) {
      ranOut = false;
      break;
    }
    co_await WaitForSeconds{1.0f};
  }
  if (ranOut) EndGameIsPressed();
}

void GamePlayManager::EndGameIsPressed() {
  if (phase_ == MatchPhase::kNone) return;
  if (phase_ != MatchPhase::kLeftAlone && view_ != nullptr) view_->Call(RelayTarget::Others, "RPCEndGameIsPressed");
  StopRoutine(EndGameRoutineRef);
  HideGameOver();
  Board::isUIOn = true;
  Enter(MatchPhase::kNone);
  // Leaving for good tells the other player at once; the lobby then looks for the next opponent.
  if (NetworkManager* network = NetworkManager::Instance()) network->SearchAfterMatch();
}

void GamePlayManager::RPCEndGameIsPressed() {
  services().log.Info("RPCEndGameIsPressed() is called");
  OtherPlayerHasLeft();
}

// The game may still be running: its turns stop, and the card says why, over the board as it stands.
void GamePlayManager::OtherPlayerHasLeft() {
  const bool midGame = IsTurnPhase(phase_);
  StopAllRoutines();
  EndGameRoutineRef = {};
  Enter(MatchPhase::kLeftAlone);
  SetUpAnimationData(false, false);
  Board::isUIOn = true;
  ClearTimerLabels();
  if (midGame && _board != nullptr) {
    const std::string heading = "Game Over!";
    const std::string line = "other player has left the room";
    _board->DisplayResultLinerMessage(&line, &heading);
    // Online the card offers Play Again and End Game in place of a new local game.
    if (_board->NewGameBtn != nullptr) _board->NewGameBtn->SetShown(false);
    if (_board->GameOverObject != nullptr) _board->GameOverObject->SetShown(true);
    // The card would cover the board: a bar below it says why and holds End Game.
    if (LeftAloneBar != nullptr) {
      if (_board->GameOverCard != nullptr) _board->GameOverCard->SetShown(false);
      LeftAloneBar->SetShown(true);
    }
  } else {
    ShowResultLine("other player has left the room");
  }
  ChangeEndGameButtonsState(true, true);
  SetInteractable(PlayAgainBtn, false);
  if (EndButtonText != nullptr) EndButtonText->text = "End Game";
  if (PlayButtonText != nullptr) PlayButtonText->text = "Play Again";
  // Nobody else may take the empty seat of a match that is over.
  if (NetworkManager* network = NetworkManager::Instance()) network->LeaveRoomForGood();
}

void GamePlayManager::OnPlayerEnteredRoom(const RelayPlayer& player) { OpponentFound(player.number); }

void GamePlayManager::OnPlayerLeftRoom(const RelayPlayer& player) {
  if (player.number != opponent_) return;
  if (IsLobbyPhase(phase_)) {
    if (NetworkManager* network = NetworkManager::Instance()) network->OpponentLeftLobby();
    return;
  }
  if (phase_ != MatchPhase::kNone && phase_ != MatchPhase::kLeftAlone) OtherPlayerHasLeft();
}

void GamePlayManager::PlayAgainIsPressedTrue() {
  if (phase_ != MatchPhase::kResult && phase_ != MatchPhase::kOffered) return;
  PlayAgainIsPressed();
}

void GamePlayManager::PlayAgainIsPressed() {
  if (phase_ != MatchPhase::kResult && phase_ != MatchPhase::kOffered) return;
  otherAsked_ = phase_ == MatchPhase::kOffered;
  Enter(MatchPhase::kAsked);
  SetInteractable(PlayAgainBtn, false);
  if (EndButtonText != nullptr) EndButtonText->text = "End Game";
  if (PlayButtonText != nullptr) PlayButtonText->text = "Play Again";
  SetInteractable(EndGameBtn, false);
  StopRoutine(EndGameRoutineRef);
  if (view_ != nullptr) view_->Call(RelayTarget::Others, "RPCPlayAgainIsPressed");
}

void GamePlayManager::RPCPlayAgainIsPressed() {
  switch (phase_) {
    case MatchPhase::kMet:
      Enter(MatchPhase::kStartOffered);
      return;
    case MatchPhase::kStartAsked:
    case MatchPhase::kAsked:
      otherAsked_ = true;
      if (view_ != nullptr) view_->Call(RelayTarget::All, "RPCStartPlaying");
      return;
    case MatchPhase::kResult:
      Enter(MatchPhase::kOffered);
      ShowResultLine("other player wants to play more");
      if (EndButtonText != nullptr) EndButtonText->text = "End Game";
      StopRoutine(EndGameRoutineRef);
      StartRoutine(CountDownForPlayAgainRoutine(10));
      return;
    default:
      return;  // the phase table admits none other
  }
}

}  // namespace ttt
