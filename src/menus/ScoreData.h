#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Enums.h"

namespace ttt {

// Games won, lost and drawn, seen from player 1 (this device's player; the first of two on one device).
struct Tally {
  std::int32_t wins = 0;
  std::int32_t losses = 0;
  std::int32_t draws = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

// Who player 1 played: the CPU at one difficulty, a second person on this device, or an online opponent by name.
struct Pairing {
  GameMode mode = GameMode::Single;
  CPUDifficulty difficulty = CPUDifficulty::Hard;  // against the CPU only
  std::string opponent;                            // online only
  friend bool operator==(const Pairing&, const Pairing&) = default;
};

struct PairingScore {
  Pairing pairing;
  Tally tally;
  friend bool operator==(const PairingScore&, const PairingScore&) = default;
};

// The score file: the two feedback toggles and a tally per pairing, the most recently played first.
struct ScoreData {
  bool sound = true;
  bool vibration = true;
  std::vector<PairingScore> scores;
  friend bool operator==(const ScoreData&, const ScoreData&) = default;
};

}  // namespace ttt
