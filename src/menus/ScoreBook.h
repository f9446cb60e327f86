#pragma once

#include <string>

#include "common/Enums.h"
#include "menus/ScoreData.h"
#include "platform/Scene.h"

namespace ttt {

// Owns the score file beside the two saved records: a tally of won, lost and drawn games per pairing and the
// player's sound and vibration switches. Loaded once when the object is created (a broken file is kept aside and
// logged, as the saved records are); written whole after every change, a failed write logged and the change kept
// in memory.
class ScoreBook : public ComponentOf<ScoreBook> {
 public:
  static constexpr const char* kFileName = "ScoreData1.sav";

  void OnCreate() override;

  // The player's switches, for everything that plays a sound or vibrates.
  bool SoundOn() const { return data_.sound; }
  bool VibrationOn() const { return data_.vibration; }
  void SetSound(bool on);
  void SetVibration(bool on);

  // Counts one finished game for `pairing`: a win when `winner` is player 1, a loss for player 2, a draw for none.
  void Record(const Pairing& pairing, PlayerRef winner);
  // The games counted for `pairing`, none when it was never played.
  Tally TallyOf(const Pairing& pairing) const;
  // Forgets every tally; the switches stay.
  void ResetScores();

  const ScoreData& Data() const { return data_; }
  std::string FilePath() const;

 private:
  void Save();

  ScoreData data_;
};

}  // namespace ttt
