#include "online/GamePlayManager.h"

#include <functional>
#include <string>

#include "board/Board.h"
#include "common/BoolText.h"
#include "menus/Settings.h"
#include "online/NetworkManager.h"

namespace ttt {

GamePlayManager::GamePlayManager(const GamePlayManager& other)
    : ComponentOf<GamePlayManager>(other),
      SingleInstance<GamePlayManager>(other),
      RelayCallbacks(other),
      TotalTimeGivenToMakeMove(other.TotalTimeGivenToMakeMove),
      _board(other._board),
      PlayAgainBtn(other.PlayAgainBtn),
      EndGameBtn(other.EndGameBtn),
      PlayButtonText(other.PlayButtonText),
      EndButtonText(other.EndButtonText) {}

GamePlayManager::~GamePlayManager() {
  if (RelayService* relay = services().relay) relay->RemoveCallbacks(this);
  Unregister(this);
}

GamePlayManager* GamePlayManager::Instance(DebugLog& log) {
  GamePlayManager* instance = Registered();
  if (instance == nullptr) log.Error("GamePlayManager's instance is not initiated");
  return instance;
}

void GamePlayManager::OnCreate() {
  Replace(this);
  if (RelayService* relay = services().relay) relay->AddCallbacks(this);
}

void GamePlayManager::Start() {
  if (_board != nullptr) _board->TakeSharedView();
  RelayService* relay = services().relay;
  if (relay == nullptr) return;
  view_ = std::make_unique<RelayView>(*relay, RelayView::kGamePlayManager);
  view_->On("RPCStartPlaying", std::function<void()>([this] { RPCStartPlaying(); }));
  view_->On("RPCEndGameIsPressed", std::function<void()>([this] { RPCEndGameIsPressed(); }));
  view_->On("RPCPlayAgainIsPressed", std::function<void()>([this] { RPCPlayAgainIsPressed(); }));
}

bool GamePlayManager::IsLocalTurn() const {
  const NetworkManager* network = NetworkManager::Instance();
  if (network == nullptr) return false;
  const bool crossToMove = GamePlayTouchValue % 2 == 0;
  return crossToMove ? network->mycurrentState == CurrentState::Cross : network->mycurrentState == CurrentState::Naught;
}

Routine GamePlayManager::ExecuteGameLoop() {
  co_await StartRoutine(PlayGameRoutine());
  co_await StartRoutine(EndGameRoutine());
}

Routine GamePlayManager::PlayGameRoutine() {
  if (_board != nullptr) {
    _board->ClearBoard();
    _board->touchCount = 0;
    _board->isGameOver = false;
    _board->isPlayer1Turn = false;
    _board->isPlayer2Turn = false;
  }
  GamePlayIsGameOver = false;
  isMultiPlayerGameStarted = true;
  isEndGameIsPressed = false;
  isPlayAgainIsPressed = false;
  inMatch_ = true;
  endOfMatch_ = false;
  Board::isLock = false;
  Board::isUIOn = false;
  GamePlayTouchValue = 0;

  // The online match assumes the 3 by 3 board: at most nine marks.
  while (_board != nullptr && !GamePlayIsGameOver && _board->touchCount < 10) {
    hasPlayedMove = false;
    services().log.Info("!GamePlayIsGameOver = " + std::string(BoolText(GamePlayIsGameOver)));
    Settings* settings = Settings::Registered();
    if (IsLocalTurn()) {
      canTouch = true;
      SetUpAnimationData(true, false);
      co_await StartRoutine(WaitForChance(TotalTimeGivenToMakeMove, PlayerRef::Player1));
      SetUpAnimationData(false, true);
      if (settings != nullptr) settings->ChangePlayer1TimerText(0);
      canTouch = false;
    } else {
      canTouch = false;
      SetUpAnimationData(false, true);
      co_await StartRoutine(WaitForChance(TotalTimeGivenToMakeMove, PlayerRef::Player2));
      SetUpAnimationData(true, false);
      const NetworkManager* network = NetworkManager::Instance();
      if (settings != nullptr && network != nullptr) {
        settings->ChangePlayer2TimerText(0, network->OpponentName().value_or(""));
      }
      canTouch = true;
    }
  }
}

Routine GamePlayManager::WaitForChance(int waitToPlay, PlayerRef playerRef) {
  int count = 0;
  hasPlayedMove = false;
  while (count < waitToPlay && !hasPlayedMove && (_board == nullptr || !_board->isGameOver)) {
    ++count;
    if (Settings* settings = Settings::Registered()) {
      const NetworkManager* network = NetworkManager::Instance();
      if (playerRef == PlayerRef::Player2) {
        settings->ChangePlayer2TimerText(waitToPlay - count,
                                         network != nullptr ? network->OpponentName().value_or("") : "");
      } else if (playerRef == PlayerRef::Player1) {
        settings->ChangePlayer1TimerText(waitToPlay - count);
      }
    }
    for (int step = 0; step < 10; ++step) {
      if (hasPlayedMove || GamePlayIsGameOver) break;
      co_await WaitForSeconds{0.1f};
    }
  }
  // A move placed in the last second already passed the turn; only a turn with no move times out.
  if (count >= waitToPlay && !hasPlayedMove) {
    hasPlayedMove = true;
    ++GamePlayTouchValue;
  }
}

void GamePlayManager::SetUpAnimationData(bool isPlayer1, bool isPlayer2) {
  if (_board == nullptr) return;
  _board->isPlayer1Turn = isPlayer1;
  _board->isPlayer2Turn = isPlayer2;
  _board->PlayPlayer1Animation(isPlayer1);
  _board->PlayPlayer2Animation(isPlayer2);
}

void GamePlayManager::StopMatch() {
  StopAllRoutines();
  inMatch_ = false;
  endOfMatch_ = false;
}

void GamePlayManager::StartPlaying() {
  if (_board != nullptr && _board->GameOverObject != nullptr) _board->GameOverObject->SetShown(false);
  StopAllRoutines();
  EndGameRoutineRef = {};
  StartRoutine(ExecuteGameLoop());
  if (_board != nullptr) _board->ClearBoard();
}

Routine GamePlayManager::EndGameRoutine() {
  endOfMatch_ = true;
  SetUpAnimationData(false, false);
  if (EndButtonText != nullptr) EndButtonText->text = "End Game";
  if (PlayButtonText != nullptr) PlayButtonText->text = "Play Again";
  ChangeEndGameButtonsState(true, true);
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

Routine GamePlayManager::CountDownForEndGameRoutine(int timeGiven) {
  bool ranOut = true;
  for (int i = 0; i < timeGiven; ++i) {
    if (EndButtonText != nullptr) EndButtonText->text = "End Game (" + std::to_string(timeGiven - i) + ")";
    if (isEndGameIsPressed) {
      ranOut = false;
      break;
    }
    if (isPlayAgainIsPressed) {
      if (EndButtonText != nullptr) EndButtonText->text = "End Game";
      SetInteractable(EndGameBtn, false);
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
    if (isPlayAgainIsPressed || isEndGameIsPressed) {
      ranOut = false;
      break;
    }
    co_await WaitForSeconds{1.0f};
  }
  if (ranOut) EndGameIsPressed();
}

void GamePlayManager::EndGameIsPressed() {
  if (view_ != nullptr) view_->Call(RelayTarget::Others, "RPCEndGameIsPressed");
  NetworkManager* network = NetworkManager::Instance();
  if (network != nullptr) network->LeaveRoom();
  StopRoutine(EndGameRoutineRef);
  if (_board != nullptr && _board->GameOverObject != nullptr) _board->GameOverObject->SetShown(false);
  Board::isUIOn = true;
  if (network != nullptr && network->SearchingPanel != nullptr) network->SearchingPanel->SetShown(true);
  inMatch_ = false;
  endOfMatch_ = false;
}

void GamePlayManager::RPCEndGameIsPressed() {
  services().log.Info("RPCEndGameIsPressed() is called");
  OtherPlayerHasLeft();
}

void GamePlayManager::OtherPlayerHasLeft() {
  isEndGameIsPressed = true;
  ShowResultLine("other player has left the room");
  SetInteractable(PlayAgainBtn, false);
  SetInteractable(EndGameBtn, true);
  if (EndButtonText != nullptr) EndButtonText->text = "End Game";
  StopRoutine(EndGameRoutineRef);
}

// Without this a device that asked for a rematch would wait for an answer from a seat that no longer exists.
void GamePlayManager::OnPlayerLeftRoom(const RelayPlayer& /*player*/) {
  if (endOfMatch_ && !isEndGameIsPressed) OtherPlayerHasLeft();
}

void GamePlayManager::PlayAgainIsPressedTrue() {
  isPlayAgainIsPressed = true;
  PlayAgainIsPressed();
}

void GamePlayManager::PlayAgainIsPressed() {
  SetInteractable(PlayAgainBtn, false);
  if (EndButtonText != nullptr) EndButtonText->text = "End Game";
  if (PlayButtonText != nullptr) PlayButtonText->text = "Play Again";
  SetInteractable(EndGameBtn, false);
  StopRoutine(EndGameRoutineRef);
  if (!isPlayAgainIsPressed) ShowResultLine("waiting for other player's response...");
  if (view_ != nullptr) view_->Call(RelayTarget::Others, "RPCPlayAgainIsPressed");
}

void GamePlayManager::RPCPlayAgainIsPressed() {
  if (isPlayAgainIsPressed) {
    if (view_ != nullptr) view_->Call(RelayTarget::All, "RPCStartPlaying");
    return;
  }
  ShowResultLine("other player wants to play more");
  if (EndButtonText != nullptr) EndButtonText->text = "End Game";
  StopRoutine(EndGameRoutineRef);
  StartRoutine(CountDownForPlayAgainRoutine(10));
}

void GamePlayManager::SetInteractable(GameObject* button, bool interactable) {
  if (button == nullptr) return;
  if (auto* b = button->GetComponent<Button>()) b->interactable = interactable;
}

void GamePlayManager::ShowResultLine(const std::string& line) {
  if (_board != nullptr) _board->DisplayResultLinerMessage(&line);
}

}  // namespace ttt
