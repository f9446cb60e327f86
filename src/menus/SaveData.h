#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/Enums.h"

namespace ttt {

// The player profile as its file keeps it, fields in file order.
struct SettingsData {
  // Absent until the player first saves a name; an empty name is still a name.
  std::optional<std::string> playerName;
  std::optional<std::string> uniqueId;
  std::int32_t player1IconIndex = 0;
  std::int32_t player2IconIndex = 1;
  std::int32_t themeIndex = 0;
  friend bool operator==(const SettingsData&, const SettingsData&) = default;
};

// The last choices of the new-game menu as its file keeps them, fields in file order.
struct NewGameData {
  GameMode gameMode = GameMode::Single;
  CPUDifficulty cpuDifficulty = CPUDifficulty::Easy;
  PlayerSymbol playerSymbol = PlayerSymbol::Cross;
  PlayerSymbol opponentSymbol = PlayerSymbol::Naught;
  FirstMove firstMove = FirstMove::Cross;
  bool isPCTurn = false;
  friend bool operator==(const NewGameData&, const NewGameData&) = default;
};

}  // namespace ttt
