/*
 * Decides whether a mark completes a row, a column or a diagonal, and whether a free cell remains.
 * A successful check also records the line's kind and its centre in winningLine and
 * _winningCenterCoords, while a failed one leaves both untouched.
 */
#include "board/Board.h"

namespace ttt {

bool Board::Matches(int x, int y, const GamePiece* gamePiece) const {
  const GamePiece* cell = PieceAt(x, y);
  return cell != nullptr && gamePiece != nullptr && cell->pieceType == gamePiece->pieceType;
}

bool Board::IsGameOver(int x, int y, const GamePiece* gamePiece) {
  // The first hit ends the search, so a move that completes both a row and a column is recorded as
  // Horizontal.
  return CheckHorizontally(x, y, gamePiece) || CheckVertically(x, y, gamePiece) || CheckDiagonally(gamePiece);
}

bool Board::CheckHorizontally(int /*x*/, int y, const GamePiece* gamePiece) {
  for (int i = 0; i < width; ++i) {
    if (!Matches(i, y, gamePiece)) {
      winningPieces.clear();
      return false;
    }
    // winningPieces is only scratch space here and must be empty on entry; every exit clears it
    // for the next check.
    winningPieces.push_back(PieceAt(i, y));
  }
  // Keeps the index 1 below in bounds on a board narrower than two cells.
  if (winningPieces.size() < 2) {
    winningPieces.clear();
    return false;
  }
  winningLine = WinningLine::Horizontal;
  const Vector3 middle = winningPieces[1]->gameObject().position();
  _winningCenterCoords = {middle.x, middle.y};
  winningPieces.clear();
  return true;
}

bool Board::CheckVertically(int x, int /*y*/, const GamePiece* gamePiece) {
  for (int j = 0; j < height; ++j) {
    if (!Matches(x, j, gamePiece)) {
      winningPieces.clear();
      return false;
    }
    winningPieces.push_back(PieceAt(x, j));
  }
  if (winningPieces.size() < 2) {
    winningPieces.clear();
    return false;
  }
  winningLine = WinningLine::Vertical;
  const Vector3 middle = winningPieces[1]->gameObject().position();
  _winningCenterCoords = {middle.x, middle.y};
  winningPieces.clear();
  return true;
}

bool Board::CheckDiagonally(const GamePiece* gamePiece) {
  int mainCount = 0;
  int antiCount = 0;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      if (!Matches(x, y, gamePiece)) continue;
      if (x == y) ++mainCount;
      // With width 3 this picks (0,2), (1,1) and (2,0).
      if (x + y + 1 == width) ++antiCount;
    }
  }
  if (mainCount == 3 && PieceAt(1, 1) != nullptr) {
    winningLine = WinningLine::DiagonalLTR;
    _winningCenterCoords = WorldOf(1, 1);
  }
  // Runs after the main diagonal, so when both are complete DiagonalRTL is what stays recorded.
  if (antiCount == 3 && PieceAt(1, 1) != nullptr) {
    winningLine = WinningLine::DiagonalRTL;
    _winningCenterCoords = WorldOf(1, 1);
  }
  return mainCount == width || antiCount == width;
}

bool Board::isMoveLeft() const {
  for (const GamePiece* piece : _allGamePieces) {
    // A null entry is a free cell.
    if (piece == nullptr) return true;
  }
  return false;
}

}  // namespace ttt
