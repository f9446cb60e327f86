#pragma once

#include <cstdint>

namespace ttt {

enum class PlayerRef : std::int32_t { Player1 = 0, Player2 = 1, None = 2 };
enum class WinningLine : std::int32_t { Horizontal = 0, Vertical = 1, DiagonalLTR = 2, DiagonalRTL = 3, None = 4 };
enum class CurrentState : std::int32_t { Cross = 0, Naught = 1, None = 2 };
enum class PieceType : std::int32_t { Cross = 0, Naught = 1 };
enum class GameMode : std::int32_t { Single = 0, TwoPlayer = 1, Multiplayer = 2 };
enum class CPUDifficulty : std::int32_t { Easy = 0, Medium = 1, Hard = 2 };
enum class PlayerSymbol : std::int32_t { Cross = 0, Naught = 1 };
// Numbered in the opposite order from PlayerSymbol: compare the two by meaning, never by number.
enum class FirstMove : std::int32_t { Naught = 0, Cross = 1 };

// True when the first-moving mark is `symbol`.
constexpr bool MovesFirst(FirstMove firstMove, PlayerSymbol symbol) {
  return (firstMove == FirstMove::Cross && symbol == PlayerSymbol::Cross) ||
         (firstMove == FirstMove::Naught && symbol == PlayerSymbol::Naught);
}

}  // namespace ttt
