#pragma once

#include "common/Enums.h"

namespace ttt {

// One move as it travels between two devices.
struct PlayedMoveData {
  std::int32_t xIndex = 0;
  std::int32_t yIndex = 0;
  float xPos = 0.0f;
  float yPos = 0.0f;
  CurrentState currentState = CurrentState::Cross;

  PlayedMoveData() = default;
  PlayedMoveData(std::int32_t x, std::int32_t y, float xp, float yp) : xIndex(x), yIndex(y), xPos(xp), yPos(yp) {}
};

}  // namespace ttt
