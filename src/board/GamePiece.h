#pragma once

#include "common/Enums.h"
#include "platform/Scene.h"

namespace ttt {

// One placed mark; its type is set on the mark template and copied into every mark made from it.
struct GamePiece : ComponentOf<GamePiece> {
  int xIndex = 0;
  int yIndex = 0;
  PieceType pieceType = PieceType::Cross;

  void Init(int x, int y) {
    xIndex = x;
    yIndex = y;
  }
};

}  // namespace ttt
