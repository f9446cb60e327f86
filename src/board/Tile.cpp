/*
 * Turns a press on a cell into a move request carrying the cell's indexes and position; while
 * either board flag is set, the press is only logged.
 */
#include "board/Tile.h"

#include <string>

#include "board/Board.h"
#include "common/BoolText.h"

namespace ttt {

void Tile::OnPress() {
  if (Board::isUIOn || Board::isLock) {
    services().log.Info("Cannot click! + Board.isUIOn::" + std::string(BoolText(Board::isUIOn)) +
                        "  Board.isLock::" + std::string(BoolText(Board::isLock)));
    return;
  }
  if (board == nullptr) return;
  const Vector3 p = gameObject().position();
  board->StartPlaying(xIndex, yIndex, p.x, p.y);
}

}  // namespace ttt
