#pragma once

#include <string>

#include "board/Board.h"

namespace ttt {

// Reaches the board's private steps for tests and tools: placing marks without the rules, and the CPU's helpers.
class BoardProbe {
 public:
  // Puts a mark from `mark` into the cell as a real placement would, without checks or counting.
  static GamePiece* Place(Board& board, int x, int y, Prefab mark) {
    const Tile* tile = board.TileAt(x, y);
    const Vector3 at = tile != nullptr ? tile->gameObject().position() : Vector3{};
    GameObject* object = board.scene().MakeFromTemplate(mark, {at.x, at.y, 0.0f}, &board.gameObject());
    auto* piece = object->GetComponent<GamePiece>();
    piece->Init(x, y);
    board.SetPiece(x, y, piece);
    return piece;
  }
  // Fills the board from nine characters, cells (0,0), (0,1), ... (2,2): 'X', 'O' or '.'.
  static void Fill(Board& board, const std::string& cells, Prefab cross, Prefab naught) {
    for (int i = 0; i < 9; ++i) {
      if (cells[static_cast<std::size_t>(i)] == 'X') Place(board, i / 3, i % 3, cross);
      if (cells[static_cast<std::size_t>(i)] == 'O') Place(board, i / 3, i % 3, naught);
    }
  }
  // Gives a board that never started its empty grids, for tools that only search.
  static void SizeGrid(Board& board) {
    const auto cells = static_cast<std::size_t>(board.width * board.height);
    board._allTiles.assign(cells, nullptr);
    board._allGamePieces.assign(cells, nullptr);
  }
  // Writes a cell directly; the search compares only the mark's type, so a template's piece will do.
  static void SetCell(Board& board, int x, int y, GamePiece* piece) { board.SetPiece(x, y, piece); }
  static Vector2 FindBestMove(Board& board, GamePiece* me, GamePiece* opponent) {
    return board.FindBestMove(me, opponent);
  }
  static Vector2 GetCornerPos(Board& board) { return board.GetCornerPos(); }
  static Vector2 SequentialPick(Board& board) { return board.PlaySinglePlayRandomMove(); }
  static void PlayPCMove(Board& board, int x, int y) {
    const Vector3 at = board.TileAt(x, y)->gameObject().position();
    board.PlayPCMove(x, y, at.x, at.y);
  }
};

}  // namespace ttt
