/*
 * Decides where the CPU plays in a single player game. PlaySingleModeHard takes the player's
 * chosen cell and, while touchCount is 0, uses the NewGame settings to settle who opens; later it
 * lets PCMove answer an accepted player move. PCMove picks a cell by search or by a simple scan
 * and hands it to PlayPCMove, which places the mark later.
 */
#include <vector>

#include "board/Board.h"
#include "menus/NewGame.h"

namespace ttt {

void Board::PlaySingleModeHard(int xIndex, int yIndex, float xPos, float yPos, float percentageToWin) {
  TwoPlayerAnimationSetup(!isPCTurn, isPCTurn);
  canPCMove = false;
  if (touchCount != 0) {
    if (isPCTurn) return;
    canPCMove = PlayerMove(xIndex, yIndex, xPos, yPos);
    if (canPCMove) PCMove(xIndex, yIndex, percentageToWin);
    return;
  }
  NewGame* config = NewGame::Instance(services().log);
  if (config == nullptr) return;
  if (MovesFirst(config->firstMove, config->playerSymbol)) {
    isPCTurn = true;
    canPCMove = PlayerMove(xIndex, yIndex, xPos, yPos);
    PCMove(xIndex, yIndex, percentageToWin);
  } else {
    isPCTurn = false;
    const Vector2 corner = GetCornerPos();
    const int x = static_cast<int>(corner.x);
    const int y = static_cast<int>(corner.y);
    if (Tile* tile = TileAt(x, y)) {
      const Vector3 at = tile->gameObject().position();
      PlayPCMove(x, y, at.x, at.y);
    }
    canPCMove = PlayerMove(xIndex, yIndex, xPos, yPos);
  }
}

void Board::PCMove(int /*playerX*/, int /*playerY*/, float percentageToWin) {
  isPCTurn = true;
  if (touchCount > width * height) return;
  // percentageToWin is a fraction: at 0.7 the search runs when r is below 0.7, at 1 it always runs
  // and at 0 never.
  const float r = services().random.Range(0.01f, 0.99f);
  Vector2 cell;
  if (percentageToWin > r) {
    GamePiece* me = playerPrefab != nullptr ? playerPrefab->GetComponent<GamePiece>() : nullptr;
    GamePiece* opponent = opponentPrefab != nullptr ? opponentPrefab->GetComponent<GamePiece>() : nullptr;
    // Gives (-1, -1) when a piece is missing or the board is not square or wider than 5.
    cell = FindBestMove(me, opponent);
  } else {
    cell = PlaySinglePlayRandomMove();
  }
  const int x = static_cast<int>(cell.x);
  const int y = static_cast<int>(cell.y);
  if (Tile* tile = TileAt(x, y)) {
    const Vector3 at = tile->gameObject().position();
    PlayPCMove(x, y, at.x, at.y);
  }
  isPCTurn = false;
}

Vector2 Board::GetCornerPos() {
  std::vector<Vector2> candidates;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      // On a 3 x 3 board these are the four corners; a 5 x 5 board has nine such cells, its centre
      // included.
      if (x % 2 == 0 && y % 2 == 0 && PieceAt(x, y) == nullptr) {
        candidates.push_back({static_cast<float>(x), static_cast<float>(y)});
      }
    }
  }
  if (candidates.empty()) return {1.0f, 1.0f};
  const int k = services().random.Range(0, static_cast<int>(candidates.size()));
  return candidates[static_cast<std::size_t>(k)];
}

// Only the scan direction is random: with just (0, 0) taken on a 3 x 3 board the answer is (0, 1)
// or (2, 2). A full board gives (0, 0), which PlayPCMoveRoutine then finds occupied.
Vector2 Board::PlaySinglePlayRandomMove() {
  const int a = services().random.Range(0, 2);
  if (a == 1) {
    for (int x = height - 1; x >= 0; --x) {
      for (int y = width - 1; y >= 0; --y) {
        if (InRange(x, y) && PieceAt(x, y) == nullptr) return {static_cast<float>(x), static_cast<float>(y)};
      }
    }
  } else {
    for (int x = 0; x < height; ++x) {
      for (int y = 0; y < width; ++y) {
        if (InRange(x, y) && PieceAt(x, y) == nullptr) return {static_cast<float>(x), static_cast<float>(y)};
      }
    }
  }
  return {0.0f, 0.0f};
}

}  // namespace ttt
