#pragma once

#include "platform/Scene.h"

namespace ttt {

class Board;

// One pressable cell of the board.
struct Tile : ComponentOf<Tile> {
  int xIndex = 0;
  int yIndex = 0;
  Board* board = nullptr;

  void Init(int x, int y, Board* owner) {
    xIndex = x;
    yIndex = y;
    board = owner;
  }
  // A press passes the board's input gates before it becomes a move request.
  void OnPress() override;
};

}  // namespace ttt
