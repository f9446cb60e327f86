/*
 * Shows how a game ended: the winning line, then the panel with its result, sound and perhaps an
 * advert. GameOverDisplayPanel and ShowWinningLine start routines that wait before they show
 * anything, and both hand them to KeepEndOfGameRoutine. That list lets StopEndOfGameDisplay cancel
 * whatever is still waiting when a new game clears the board. gameFinished_ spans the time between
 * the two and keeps the panel gate raised.
 */
#include "ads/AdManager.h"
#include "board/Board.h"
#include "online/GamePlayManager.h"

namespace ttt {

namespace {
void SetText(Text* label, const std::string& text) {
  // Leaves the colour alone; SetStatus sets it along with the text.
  if (label != nullptr) label->text = text;
}
void SetStatus(Text* label, const std::string& text, Color color) {
  if (label == nullptr) return;
  label->text = text;
  label->color = color;
}
}  // namespace

void Board::GameOverDisplayPanel(bool value, PlayerRef winner, float timeToDisplay) {
  isGameOver = false;
  isUIOn = true;
  // Nobody has the turn once the game is over: the winner's indicator must not stay lit.
  PlayPlayer1Animation(false);
  PlayPlayer2Animation(false);
  // onGameEnd hears of a game once, even if the panel is asked for again before the board is
  // cleared. The flag is set before the call, so a listener that closes a panel through
  // SetUIValue(false) can't lower the gate.
  const bool firstEnd = !gameFinished_;
  gameFinished_ = true;
  if (firstEnd && onGameEnd) onGameEnd(played_, winner);
  KeepEndOfGameRoutine(StartRoutine(GameOverDisplayRoutine(value, winner, timeToDisplay)));
}

void Board::ShowWinningLine(WinningLine line, float timeToExecute) {
  KeepEndOfGameRoutine(StartRoutine(ShowWinningLineRoutine(line, timeToExecute)));
}

// Only the routines still waiting are kept, so a long run of game ends without a restart stays small.
void Board::KeepEndOfGameRoutine(RoutineHandle routine) {
  std::erase_if(endOfGame_, [this](RoutineHandle kept) { return !scene().routines().IsRunning(kept); });
  // A routine that has already finished needs no stopping and isn't kept.
  if (scene().routines().IsRunning(routine)) endOfGame_.push_back(routine);
}

// A new game must not show the last game's line, panel, sound or advert over its own board.
void Board::StopEndOfGameDisplay() {
  for (const RoutineHandle routine : endOfGame_) StopRoutine(routine);
  endOfGame_.clear();
  // From here SetUIValue(false) can lower the gate again; isUIOn itself is not touched. A winning
  // line already on the board is left for ClearBoard to destroy.
  gameFinished_ = false;
  if (GameOverObject != nullptr) GameOverObject->SetShown(false);
  ShowFinalBoard(false);
}

void Board::ShowFinalBoard(bool shown) {
  finalBoardShown_ = shown;
  if (GameOverCard != nullptr) GameOverCard->SetShown(!shown);
  if (FinalBoardBar != nullptr) FinalBoardBar->SetShown(shown);
}

Routine Board::GameOverDisplayRoutine(bool value, PlayerRef winner, float timeToDisplay) {
  if (audioSource != nullptr) audioSource->Stop();
  co_await WaitForSeconds{timeToDisplay};

  // The controls belong to the game that ended: the menu may show another mode by now.
  if (played_.mode == GameMode::Multiplayer) {
    if (NewGameBtn != nullptr) NewGameBtn->SetShown(false);
  } else {
    // Draws up to 74 ask for an advert, higher ones skip it.
    if (services().random.Range(0, 100) <= 74) {
      if (AdManager* ads = AdManager::Instance()) ads->DisplayInterstitialAd();
    }
    if (NewGameBtn != nullptr) NewGameBtn->SetShown(true);
    if (GamePlayManager* manager = GamePlayManager::Instance(services().log)) {
      manager->ChangeEndGameButtonsState(false, false);
    }
  }
  // Puts the card back before the panel shows, in case the player was last looking at the final
  // board.
  ShowFinalBoard(false);
  if (GameOverObject != nullptr) GameOverObject->SetShown(value);

  // Every label is reset first, so a tie doesn't keep "Winner" and "Loser" from an earlier game.
  SetText(ResultHeader, "Game Over!");
  SetText(ResultLiner, "");
  SetText(Player1WinningStatus, "");
  SetText(Player2WinningStatus, "");

  AudioClip sound;
  // Win and loss are seen from player 1's side: a win by player 2 plays loseSound, and so does a
  // tie.
  switch (winner) {
    case PlayerRef::Player1:
      SetStatus(Player1WinningStatus, "Winner", WinnerColor);
      SetStatus(Player2WinningStatus, "Loser", LoserColor);
      sound = winSound;
      break;
    case PlayerRef::Player2:
      SetStatus(Player1WinningStatus, "Loser", LoserColor);
      SetStatus(Player2WinningStatus, "Winner", WinnerColor);
      sound = loseSound;
      break;
    case PlayerRef::None:
      SetText(ResultHeader, "Tie!");
      SetText(ResultLiner, "The game ended in a tie.");
      sound = loseSound;
      break;
    default:
      co_return;
  }
  if (audioSource != nullptr) {
    audioSource->clip = sound;
    audioSource->Play();
  }
}

Routine Board::ShowWinningLineRoutine(WinningLine line, float timeToExecute) {
  co_await WaitForSeconds{timeToExecute};
  Prefab prefab = nullptr;
  switch (line) {
    case WinningLine::Horizontal:
      prefab = WinningHorizontalLinePrefab;
      break;
    case WinningLine::Vertical:
      prefab = WinningVerticalLinePrefab;
      break;
    case WinningLine::DiagonalLTR:
    case WinningLine::DiagonalRTL:
      prefab = WinningDiagonalLinePrefab;
      break;
    default:
      co_return;
  }
  // The centre is read after the wait, so it must still be that of the finished game. The line
  // gets no parent here.
  GameObject* shown = scene().MakeFromTemplate(prefab, {_winningCenterCoords.x, _winningCenterCoords.y, -0.1f});
  if (shown == nullptr) co_return;
  // One diagonal template serves both directions; DiagonalLTR is its mirror image.
  if (line == WinningLine::DiagonalLTR) {
    if (auto* sprite = shown->GetComponent<SpriteDrawing>()) sprite->flipX = true;
  }
  // Despite its name this holds the line on show, not a template; ClearBoard finds it here to
  // destroy it.
  winningLinePrefab = shown;
}

void Board::DisplayResultLinerMessage(const std::string* LinerMessage, const std::string* resultHeaderMessage) {
  // An empty string clears the label, while null keeps it. Text set while GameOverDisplayRoutine
  // is still waiting is overwritten when that routine goes on.
  if (LinerMessage != nullptr) SetText(ResultLiner, *LinerMessage);
  if (resultHeaderMessage != nullptr) SetText(ResultHeader, *resultHeaderMessage);
  SetText(Player1WinningStatus, "");
  SetText(Player2WinningStatus, "");
}

}  // namespace ttt
