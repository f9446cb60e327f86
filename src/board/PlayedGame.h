#pragma once

#include <functional>

#include "common/Enums.h"

namespace ttt {

// The game on the board as it was set up when it began. What the screen says about a game (who plays which mark,
// the mode, the result panel's controls, the score) follows this, not the menu's choices of the moment: a player
// may open the menu, try another mode and go back while a game waits for its result.
struct PlayedGame {
  GameMode mode = GameMode::Single;
  // Meaningful against the CPU only.
  CPUDifficulty difficulty = CPUDifficulty::Hard;
  // Player 1's and player 2's marks on one device; online the match hands them out.
  PlayerSymbol player1Mark = PlayerSymbol::Cross;
  PlayerSymbol player2Mark = PlayerSymbol::Naught;
};

// Told once per finished game, the moment it ends, with the game and its winner (None for a draw).
using GameEndListener = std::function<void(const PlayedGame& game, PlayerRef winner)>;

}  // namespace ttt
