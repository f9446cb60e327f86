/*
 * Holds the score data in memory and writes the whole file again after each change. Queries are
 * answered from memory, so a failed save does not affect them. The list of pairings stays ordered
 * from the latest played to the oldest, which Record relies on when it trims the list.
 */
#include "menus/ScoreBook.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "menus/RecordFile.h"
#include "menus/ScoreFormat.h"

namespace ttt {

void ScoreBook::OnCreate() {
  data_ = LoadRecordFile<ScoreData>(FilePath(), kFileName, services().log, ScoreFromJson, kMaxScoreFileBytes);
}

std::string ScoreBook::FilePath() const { return services().dataFolder + "/" + kFileName; }

void ScoreBook::SetSound(bool on) {
  data_.sound = on;
  Save();
}

void ScoreBook::SetVibration(bool on) {
  data_.vibration = on;
  Save();
}

void ScoreBook::Record(const Pairing& pairing, PlayerRef winner) {
  // Any other value would fall through to the last branch below and be counted as a draw.
  if (winner != PlayerRef::Player1 && winner != PlayerRef::Player2 && winner != PlayerRef::None) return;
  auto& scores = data_.scores;
  // Pairings are equal only when mode, difficulty and opponent all match, so callers must fill the
  // unused fields the same way each time, or one pairing gets two tallies.
  auto it = std::find_if(scores.begin(), scores.end(), [&](const PairingScore& s) { return s.pairing == pairing; });
  // Copied before the erase, which destroys the element and invalidates `it`.
  PairingScore score = it != scores.end() ? *it : PairingScore{pairing, {}};
  if (it != scores.end()) scores.erase(it);
  std::int32_t& count = winner == PlayerRef::Player1   ? score.tally.wins
                        : winner == PlayerRef::Player2 ? score.tally.losses
                                                       : score.tally.draws;
  // The count stops at the largest value, since signed overflow is undefined.
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
  // The latest pairing first; the one played longest ago drops out when the list is full.
  scores.insert(scores.begin(), std::move(score));
  if (scores.size() > kMostPairings) scores.resize(kMostPairings);
  Save();
}

Tally ScoreBook::TallyOf(const Pairing& pairing) const {
  for (const PairingScore& score : data_.scores) {
    if (score.pairing == pairing) return score.tally;
  }
  return {};
}

void ScoreBook::ResetScores() {
  data_.scores.clear();
  Save();
}

void ScoreBook::Save() {
  try {
    SaveRecordFile(FilePath(), kFileName, ToJson(data_));
  } catch (const std::exception& failure) {
    services().log.Error(std::string("ScoreBook :: the scores could not be saved: ") + failure.what());
  }
}

}  // namespace ttt
