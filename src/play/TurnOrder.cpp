/*
 * Routes a press to the rules of the current game mode, prepares the board for the next game and
 * alternates the marks of two players. RestartAndReplay has to come before the presses of a game:
 * it picks the two prefabs and, for two players, the turn flags that PlayTwoPlayerMode reads
 * later, and it raises isLock until a branch lowers it. Mode, symbols and first move come from the
 * shared NewGame configuration, and without one no mark is placed.
 */
#include "board/Board.h"
#include "menus/NewGame.h"

namespace ttt {

namespace {
const char* const kTurnParameter = "isPlayerTurn";
}  // namespace

void Board::StartPlaying(int xIndex, int yIndex, float xPos, float yPos) {
  NewGame* config = NewGame::Instance(services().log);
  if (config == nullptr || !InRange(xIndex, yIndex)) return;
  switch (config->gameMode) {
    case GameMode::Multiplayer:
      PlayMultiPlayerMode(xIndex, yIndex, xPos, yPos);
      break;
    case GameMode::TwoPlayer:
      PlayTwoPlayerMode(xIndex, yIndex, xPos, yPos);
      break;
    case GameMode::Single: {
      // Stays 0 for a difficulty outside the three cases. The levels share one method and differ
      // only in this number, for example 0.7 for Medium.
      float percentageToWin = 0.0f;
      switch (config->cpuDifficulty) {
        case CPUDifficulty::Easy:
          percentageToWin = 0.4f;
          break;
        case CPUDifficulty::Medium:
          percentageToWin = 0.7f;
          break;
        case CPUDifficulty::Hard:
          percentageToWin = 1.0f;
          break;
      }
      PlaySingleModeHard(xIndex, yIndex, xPos, yPos, percentageToWin);
      break;
    }
  }
}

void Board::RestartAndReplay() {
  // A CPU move still waiting from the last game must not land on the new board.
  if (cpuTurn_) {
    StopRoutine(cpuTurn_);
    cpuTurn_ = {};
    _playerCanMove = true;
  }
  // These resets come before the configuration lookup, so a missing configuration leaves the board
  // with isLock up.
  canPCMove = false;
  touchCount = 0;
  isUIOn = false;
  isLock = true;
  if (audioSource != nullptr) audioSource->Stop();

  NewGame* config = NewGame::Instance(services().log);
  if (config == nullptr) return;
  // The names cross over here: opponentPrefab takes playerSymbol, and PlayTwoPlayerMode relies on
  // that when it pairs opponentPrefab with Player1.
  opponentPrefab = GetPrefab(config->playerSymbol);
  playerPrefab = GetPrefab(config->opponentSymbol);
  ClearBoard();

  const bool validFirstMove = config->firstMove == FirstMove::Cross || config->firstMove == FirstMove::Naught;
  const bool player2First = MovesFirst(config->firstMove, config->opponentSymbol);
  switch (config->gameMode) {
    case GameMode::Multiplayer:
      return;
    case GameMode::Single:
      TwoPlayerAnimationSetup(!isPCTurn, isPCTurn);
      if (!validFirstMove) return;
      if (player2First) {
        // isPCTurn is raised just for this opening move. Unlike the branch below, this one does
        // not lower isLock itself.
        isPCTurn = true;
        const Vector2 corner = GetCornerPos();
        const int x = static_cast<int>(corner.x);
        const int y = static_cast<int>(corner.y);
        if (Tile* tile = TileAt(x, y)) {
          const Vector3 at = tile->gameObject().position();
          PlayPCMove(x, y, at.x, at.y);
        }
        isPCTurn = false;
      } else {
        isPCTurn = false;
        isLock = false;
      }
      return;
    case GameMode::TwoPlayer:
      // Without a valid first move both turn flags keep the values they had before the restart.
      if (validFirstMove) {
        isPlayer1Turn = !player2First;
        isPlayer2Turn = player2First;
      }
      TwoPlayerAnimationSetup(isPlayer1Turn, isPlayer2Turn);
      isLock = false;
      return;
  }
}

void Board::PlayTwoPlayerMode(int xIndex, int yIndex, float xPos, float yPos) {
  if (isGameOver) return;
  NewGame* config = NewGame::Instance(services().log);
  if (config == nullptr) return;
  PlayPlayer1Animation(isPlayer1Turn);
  PlayPlayer2Animation(isPlayer2Turn);
  const int cells = width * height;

  // The opening mark follows the configured symbols, not the turn flags. If the first move is not
  // valid nothing is placed, and a touchCount of 0 also stops both branches below.
  if (touchCount == 0) {
    const bool validFirstMove = config->firstMove == FirstMove::Cross || config->firstMove == FirstMove::Naught;
    if (validFirstMove) {
      if (MovesFirst(config->firstMove, config->playerSymbol)) {
        CreateGameObject(opponentPrefab, xIndex, yIndex, xPos, yPos, false, true, PlayerRef::Player1);
      } else {
        CreateGameObject(playerPrefab, xIndex, yIndex, xPos, yPos, true, false, PlayerRef::Player2);
      }
    }
  }
  // The opening block does not return, so a first press reaches these tests too, with touchCount
  // and the flags as they stand after CreateGameObject. If both flags are up, nothing is placed
  // here.
  if (isPlayer1Turn) {
    if (isPlayer2Turn || touchCount < 1) return;
    if (touchCount <= cells) {
      CreateGameObject(opponentPrefab, xIndex, yIndex, xPos, yPos, false, true, PlayerRef::Player1);
    }
  }
  if (isPlayer2Turn && !isPlayer1Turn && touchCount >= 1 && touchCount <= cells) {
    CreateGameObject(playerPrefab, xIndex, yIndex, xPos, yPos, true, false, PlayerRef::Player2);
  }
}

void Board::TwoPlayerAnimationSetup(bool player1, bool player2) {
  PlayPlayer1Animation(player1);
  PlayPlayer2Animation(player2);
}

void Board::PlayPlayer1Animation(bool value) {
  if (player1Animator != nullptr) player1Animator->SetBool(kTurnParameter, value);
}

void Board::PlayPlayer2Animation(bool value) {
  if (player2Animator != nullptr) player2Animator->SetBool(kTurnParameter, value);
}

}  // namespace ttt
