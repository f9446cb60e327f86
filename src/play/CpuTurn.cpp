/*
 * Carries out the CPU's chosen move as a routine: it waits a second, places the mark, then checks
 * for a win or a draw. isUIOn stays set during that wait, so PlayPCMove starts no second move,
 * while isLock is held until the routine ends.
 */
#include <string>

#include "board/Board.h"

namespace ttt {

void Board::PlayPCMove(int x, int y, float xPos, float yPos) {
  if (isGameOver || isUIOn) return;
  cpuTurn_ = StartRoutine(PlayPCMoveRoutine(x, y, xPos, yPos));
}

Routine Board::PlayPCMoveRoutine(int x, int y, float xPos, float yPos) {
  isLock = true;
  isUIOn = true;
  PlayPlayer2Animation(true);
  PlayPlayer1Animation(false);
  _playerCanMove = false;
  co_await WaitForSeconds{1.0f};

  isUIOn = false;
  // The cell may have been taken meanwhile (an online move, a restart that did not stop this turn):
  // a second mark never goes into an occupied cell.
  GameObject* mark =
      PieceAt(x, y) == nullptr ? scene().MakeFromTemplate(playerPrefab, {xPos, yPos, 0.0f}, &gameObject()) : nullptr;
  GamePiece* piece = mark != nullptr ? mark->GetComponent<GamePiece>() : nullptr;
  _playerCanMove = true;
  // Reached for an occupied cell or a mark without a GamePiece: the turn goes back to the player
  // and touchCount stays as it was.
  if (piece == nullptr) {
    scene().Destroy(mark);
    PlayPlayer2Animation(false);
    PlayPlayer1Animation(true);
    isLock = false;
    co_return;
  }
  mark->name = "O(" + std::to_string(x) + "," + std::to_string(y) + ")";
  SetPiece(x, y, piece);
  piece->Init(x, y);
  ++touchCount;
  PlayPlayer2Animation(false);
  PlayPlayer1Animation(true);

  const int cells = width * height;
  if (IsGameOver(x, y, piece) && touchCount <= cells) {
    ShowWinningLine(winningLine, 0.3f);
    isGameOver = true;
    // Also keeps a win on the last cell from being reported as a draw, since the test below needs
    // touchCount to reach cells.
    touchCount = 0;
    PlayPlayer2Animation(false);
    PlayPlayer1Animation(false);
    GameOverDisplayPanel(true, PlayerRef::Player2, 1.3f);
    services().log.Info("PC Won");
  }
  if (!isMoveLeft() && touchCount >= cells) {
    services().log.Info("Draw!");
    PlayPlayer1Animation(false);
    PlayPlayer2Animation(false);
    touchCount = 0;
    GameOverDisplayPanel(true, PlayerRef::None, 0.5f);
  }
  co_await WaitForSeconds{0.3f};
  isLock = false;
}

}  // namespace ttt
