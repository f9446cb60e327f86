/*
 * Runs an online match as a loop of timed turns, steered by one phase variable. Calls from the
 * relay are checked against the opponent's number and, for most of them, the phase before they
 * act. A move or a timeout raises turnSerial_, which tells a countdown still waiting that its turn
 * is over. The public flags are derived from the phase in SyncFields, so a change of phase goes
 * through Enter. AdmitLocalMove has to come before a local MovePlaced, which relies on the turn
 * number it stores.
 */
#include "online/GamePlayManager.h"

#include <functional>
#include <string>
#include <utility>

#include "board/Board.h"
#include "common/BoolText.h"
#include "menus/Settings.h"
#include "online/NetworkManager.h"

namespace ttt {

// Copies the scene's references and the turn length, not the running match. The copy has no relay
// view of its own until its Start runs.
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
  // Without this the relay would still hold a pointer to a destroyed object.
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
  // With no relay view_ stays null, which AskToStart tests before it sends.
  if (relay == nullptr) return;
  view_ = std::make_unique<RelayView>(*relay, RelayView::kGamePlayManager);
  RelayView& view = *view_;
  view.On("RPCStartPlaying", std::function<void()>([this, &view] {
            if (Admit(PeerCall::kStartPlaying, "RPCStartPlaying", view.sender())) RPCStartPlaying();
          }));
  view.On("RPCEndGameIsPressed", std::function<void()>([this, &view] {
            if (Admit(PeerCall::kEndGame, "RPCEndGameIsPressed", view.sender())) RPCEndGameIsPressed();
          }));
  view.On("RPCTurnClock",
          std::function<void(std::int32_t, std::int32_t)>([this, &view](std::int32_t turn, std::int32_t ms) {
            // This call is checked for its sender alone; the phase is not looked at here, unlike
            // the calls that pass through Admit.
            if (view.sender() != opponent_) {
              Refuse("RPCTurnClock", "sent by player " + std::to_string(view.sender()) + ", not the opponent");
              return;
            }
            RPCTurnClock(turn, ms);
          }));
  view.On("RPCPlayAgainIsPressed", std::function<void()>([this, &view] {
            if (Admit(PeerCall::kPlayAgain, "RPCPlayAgainIsPressed", view.sender())) RPCPlayAgainIsPressed();
          }));
}

// --- the phase ---

void GamePlayManager::Enter(MatchPhase phase) {
  // Worked out before phase_ is overwritten. Entering kNone from kNone is not an end, so it stops
  // no routines.
  const bool ends = phase == MatchPhase::kNone && phase_ != MatchPhase::kNone;
  phase_ = phase;
  // Cleared before SyncFields, which needs it for canTouch. The turn phases are not in this list,
  // because PlayGameRoutine clears the flag itself before it enters one.
  if (IsLobbyPhase(phase) || phase == MatchPhase::kNone || phase == MatchPhase::kStarting) hasPlayedMove = false;
  if (ends) {
    // Nothing of a match outlives it: its turn loop, timers and countdowns all end here.
    StopAllRoutines();
    EndGameRoutineRef = {};
    otherAsked_ = false;
  }
  SyncFields();
}

void GamePlayManager::SyncFields() {
  const PhaseRow& row = RowOf(phase_);
  GamePlayIsGameOver = row.gameOver;
  isEndGameIsPressed = row.endPressed;
  isPlayAgainIsPressed = row.askedToPlay;
  // A snapshot of three inputs: after hasPlayedMove or linkDown_ changes, SyncFields has to run
  // again or canTouch goes stale. The flag below is only set here, not cleared.
  canTouch = phase_ == MatchPhase::kOwnTurn && !hasPlayedMove && !linkDown_;
  if (phase_ == MatchPhase::kOwnTurn || phase_ == MatchPhase::kOtherTurn) isMultiPlayerGameStarted = true;
}

bool GamePlayManager::Admit(PeerCall call, const char* method, int sender) {
  // RPCStartPlaying goes to every player, so this device's own comes back to it as well.
  const RelayService* relay = services().relay;
  const std::optional<RelayPlayer> self = relay != nullptr ? relay->LocalPlayer() : std::nullopt;
  // If this device is player 2 and the opponent player 1, a kStartPlaying from 2 is let through,
  // while a kEndGame from 2 is refused.
  const bool own = call == PeerCall::kStartPlaying && self && self->number == sender;
  if (sender != opponent_ && !own) {
    Refuse(method, "sent by player " + std::to_string(sender) + ", not the opponent");
    return false;
  }
  if (!Admits(phase_, call)) {
    Refuse(method, std::string("not taken in phase ") + RowOf(phase_).name);
    return false;
  }
  return true;
}

void GamePlayManager::Refuse(const char* method, const std::string& why) const {
  services().log.Info(std::string("Refused ") + method + ": " + why);
}

// Inside the turn loop, the moment its step stands for, so a turn caught up late still begins and ends on time.
double GamePlayManager::Now() const { return scene().routines().StepTime(); }

bool GamePlayManager::IsLocalTurn() const {
  const NetworkManager* network = NetworkManager::Instance();
  if (network == nullptr) return false;
  return IsTurnOf(GamePlayTouchValue, static_cast<int>(network->mycurrentState));
}

// A mark that is neither Cross nor Naught matches no turn, so a device without a mark is never on
// turn.
bool GamePlayManager::IsTurnOf(int turn, int mark) const {
  return CrossMoves(turn) ? mark == static_cast<int>(CurrentState::Cross)
                          : mark == static_cast<int>(CurrentState::Naught);
}

// --- the start handshake in the lobby ---

void GamePlayManager::OpponentFound(int opponent) {
  // A later report cannot change opponent_ in the middle of a match; Admit compares every sender
  // with that number.
  if (phase_ != MatchPhase::kNone) return;
  opponent_ = opponent;
  otherAsked_ = false;
  Enter(MatchPhase::kMet);
}

void GamePlayManager::OpponentGone() {
  // Once play has begun this does nothing, so the match is not ended from here.
  if (IsLobbyPhase(phase_)) Enter(MatchPhase::kNone);
}

bool GamePlayManager::AskToStart() {
  if (phase_ != MatchPhase::kMet && phase_ != MatchPhase::kStartOffered) return false;
  // Read before Enter overwrites the phase. From kMet it becomes false, and RPCStartPlaying is
  // then refused until the other player has asked too.
  otherAsked_ = phase_ == MatchPhase::kStartOffered;
  Enter(MatchPhase::kStartAsked);
  if (view_ != nullptr) view_->Call(RelayTarget::Others, "RPCPlayAgainIsPressed");
  return true;
}

void GamePlayManager::RPCStartPlaying() {
  if (!otherAsked_) {
    Refuse("RPCStartPlaying", "the other player has not asked to play");
    return;
  }
  // kAsked is the way to a rematch: the game-over screen is hidden and the loop starts at once,
  // with no delay.
  if (phase_ == MatchPhase::kAsked) {
    StartPlaying();
    return;
  }
  // From the lobby: both devices got this call within a network delay of each other; the board is cleared now, so a
  // move that comes before this device's first turn begins is kept.
  NetworkManager* network = NetworkManager::Instance();
  if (network != nullptr) network->ShowMatch();
  StopAllRoutines();
  ResetGame();
  // ResetGame has already moved the phase to kStarting, so only the turn loop waits. A
  // StopAllRoutines during the delay cancels the start.
  StartRoutine(StartAfterRoutine(network != nullptr ? static_cast<float>(network->DelayInStartingGame) : 0.0f));
}

Routine GamePlayManager::StartAfterRoutine(float delay) {
  co_await WaitForSeconds{delay};
  co_await StartRoutine(ExecuteGameLoop());
}

// --- the game ---

void GamePlayManager::StartPlaying() {
  HideGameOver();
  StopAllRoutines();
  EndGameRoutineRef = {};
  ResetGame();
  StartRoutine(ExecuteGameLoop());
  if (_board != nullptr) _board->ClearBoard();
}

void GamePlayManager::ResetGame() {
  if (_board != nullptr) {
    _board->ClearBoard();
    _board->touchCount = 0;
    _board->isGameOver = false;
    _board->isPlayer1Turn = false;
    _board->isPlayer2Turn = false;
  }
  Board::isLock = false;
  Board::isUIOn = false;
  GamePlayTouchValue = 0;
  // Turns count from 0, so -1 stands for no turn yet.
  lastPlacedTurn_ = -1;
  lastTimedOutTurn_ = -1;
  // Makes a second RPCStartPlaying for the same start be refused, so the copies sent by two
  // devices do not reset the match twice.
  otherAsked_ = false;
  // A countdown that still holds the old serial sees its turn as over.
  ++turnSerial_;
  Enter(MatchPhase::kStarting);
}

// The end routine begins once the turn loop returns: when there is no board, the phase is no
// longer a turn phase, or touchCount reaches 10.
Routine GamePlayManager::ExecuteGameLoop() {
  co_await StartRoutine(PlayGameRoutine());
  co_await StartRoutine(EndGameRoutine());
}

Routine GamePlayManager::PlayGameRoutine() {
  // The online match assumes the 3 by 3 board: at most nine marks.
  while (_board != nullptr && IsTurnPhase(phase_) && _board->touchCount < 10) {
    // Has to be false before Enter(kOwnTurn), or canTouch would stay off for the whole turn.
    hasPlayedMove = false;
    services().log.Info("!GamePlayIsGameOver = " + std::string(BoolText(GamePlayIsGameOver)));
    Settings* settings = Settings::Registered();
    // Taken and zeroed in one step, so a head start shortens one turn only. With 25 tenths,
    // turnStartedAt_ is set 2.5 seconds before Now().
    const int tenths = std::exchange(headStartTenths_, 0);
    turnStartedAt_ = Now() - tenths / 10.0;
    if (IsLocalTurn()) {
      Enter(MatchPhase::kOwnTurn);
      SetUpAnimationData(true, false);
      co_await StartRoutine(WaitForChance(TotalTimeGivenToMakeMove, PlayerRef::Player1, tenths));
      SetUpAnimationData(false, true);
      if (settings != nullptr) settings->ChangePlayer1TimerText(0);
    } else {
      Enter(MatchPhase::kOtherTurn);
      SetUpAnimationData(false, true);
      co_await StartRoutine(WaitForChance(TotalTimeGivenToMakeMove, PlayerRef::Player2, tenths));
      SetUpAnimationData(true, false);
      const NetworkManager* network = NetworkManager::Instance();
      if (settings != nullptr && network != nullptr) {
        settings->ChangePlayer2TimerText(0, network->OpponentName().value_or(""));
      }
    }
  }
}

// Counts a turn down in steps of a tenth of a second. With waitToPlay 10 and tenthsGone 23, count
// starts at 2 and skipped at 3: the label first shows 7, that second runs 7 steps instead of 10,
// and 7.7 seconds are waited in all.
Routine GamePlayManager::WaitForChance(int waitToPlay, PlayerRef playerRef, int tenthsGone) {
  const std::uint64_t turn = turnSerial_;
  // The serial catches a turn ended by a move or a reset, even if the phase is still a turn phase;
  // the phase test catches the end of the game.
  auto over = [this, turn] { return turnSerial_ != turn || !IsTurnPhase(phase_); };
  int count = tenthsGone / 10;
  int skipped = tenthsGone % 10;  // the steps of the first second already gone
  while (count < waitToPlay && !over()) {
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
    for (int step = std::exchange(skipped, 0); step < 10; ++step) {
      // Tested before every step, so a finished turn is noticed after at most one more wait of a
      // tenth.
      if (over()) break;
      co_await WaitForSeconds{0.1f};
    }
  }
  // A move placed in the last second already passed the turn; only a turn with no move times out.
  if (!over()) {
    // Recorded before the counter goes up, so it names the turn that ran out and not the next one.
    lastTimedOutTurn_ = GamePlayTouchValue;
    ++GamePlayTouchValue;
    EndTurn();
  }
}

// Serves moves and timeouts alike: hasPlayedMove blocks further touches, the new serial ends the
// countdown, and SyncFields then carries the block over to canTouch.
void GamePlayManager::EndTurn() {
  hasPlayedMove = true;
  ++turnSerial_;
  SyncFields();
}

bool GamePlayManager::AdmitLocalMove() {
  if (phase_ != MatchPhase::kOwnTurn || hasPlayedMove || linkDown_) return false;
  // Keeps the turn the move was allowed in, as the countdown may raise the counter before the move
  // is placed.
  admittedTurn_ = GamePlayTouchValue;
  return true;
}

void GamePlayManager::MovePlaced() {
  // If a move admitted in turn 4 is placed after a timeout has raised the counter to 5, it still
  // counts as turn 4 and the counter stays at 5; adding one to the counter would skip a turn.
  lastPlacedTurn_ = admittedTurn_;
  // The counter follows the move's own turn, so both devices count the same turn once it is placed.
  GamePlayTouchValue = admittedTurn_ + 1;
  EndTurn();
}

void GamePlayManager::BeginNextTurn() {
  if (!IsTurnPhase(phase_)) return;
  // The loop is started afresh rather than left to notice the move at its next step: a loop that is catching up
  // on time (a phone that was stopped) would otherwise begin the next turn in its past.
  StopAllRoutines();
  EndGameRoutineRef = {};
  // The stopped loop never reaches the lines after its wait that switch the indicators and restore
  // the bare name, so both are done here.
  SetUpAnimationData(false, false);
  ClearTimerLabels();
  StartRoutine(ExecuteGameLoop());
}

// Changes the phase alone: the countdown sees it at its next step, the turn loop ends and
// ExecuteGameLoop goes on to EndGameRoutine.
void GamePlayManager::GameOver() {
  if (!IsTurnPhase(phase_)) return;
  Enter(MatchPhase::kResult);
}

void GamePlayManager::SetUpAnimationData(bool isPlayer1, bool isPlayer2) {
  if (_board == nullptr) return;
  _board->isPlayer1Turn = isPlayer1;
  _board->isPlayer2Turn = isPlayer2;
  _board->PlayPlayer1Animation(isPlayer1);
  _board->PlayPlayer2Animation(isPlayer2);
}

void GamePlayManager::StopMatch() {
  // Has to be tested before Enter(kNone), which would hide that a turn was running.
  if (IsTurnPhase(phase_)) {
    SetUpAnimationData(false, false);
    ClearTimerLabels();
  }
  StopAllRoutines();
  HideLeftAloneBar();
  Enter(MatchPhase::kNone);
}

void GamePlayManager::HideGameOver() {
  HideLeftAloneBar();
  if (_board != nullptr && _board->GameOverObject != nullptr) _board->GameOverObject->SetShown(false);
}

void GamePlayManager::HideLeftAloneBar() {
  // The early return matters: GameOverCard is brought back only if the bar was showing.
  if (LeftAloneBar == nullptr || !LeftAloneBar->activeSelf()) return;
  LeftAloneBar->SetShown(false);
  if (_board != nullptr && _board->GameOverCard != nullptr) _board->GameOverCard->SetShown(true);
}

void GamePlayManager::ClearTimerLabels() {
  Settings* settings = Settings::Registered();
  if (settings == nullptr) return;
  // Zero gives the bare name, without brackets. With no NetworkManager the opponent's label keeps
  // its last text.
  settings->ChangePlayer1TimerText(0);
  if (const NetworkManager* network = NetworkManager::Instance()) {
    settings->ChangePlayer2TimerText(0, network->OpponentName().value_or(""));
  }
}

void GamePlayManager::SetInteractable(GameObject* button, bool interactable) {
  if (button == nullptr) return;
  if (auto* b = button->GetComponent<Button>()) b->interactable = interactable;
}

void GamePlayManager::ShowResultLine(const std::string& line) {
  // Passes the address of the caller's string, so the pointer is good only while this call lasts.
  if (_board != nullptr) _board->DisplayResultLinerMessage(&line);
}

}  // namespace ttt
