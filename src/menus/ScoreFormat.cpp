/*
 * Turns the score record into compact JSON text and back. Writing copies the fields straight
 * across; reading starts from a default ScoreData and overwrites what the text supplies, then
 * merges repeated pairings and caps the list. Both directions share the key names and store enums
 * as plain numbers, so renumbering an enum value changes what existing files mean.
 */
#include "menus/ScoreFormat.h"

#include <algorithm>

#include "menus/JsonFields.h"

namespace ttt {

using namespace json_fields;

std::string ToJson(const ScoreData& data) {
  Json json;
  json["sound"] = data.sound;
  json["vibration"] = data.vibration;
  Json scores = Json::array();
  for (const PairingScore& score : data.scores) {
    Json item;
    item["mode"] = static_cast<std::int32_t>(score.pairing.mode);
    item["difficulty"] = static_cast<std::int32_t>(score.pairing.difficulty);
    item["opponent"] = score.pairing.opponent;
    item["wins"] = score.tally.wins;
    item["losses"] = score.tally.losses;
    item["draws"] = score.tally.draws;
    scores.push_back(std::move(item));
  }
  json["scores"] = std::move(scores);
  return Dump(json);
}

ScoreData ScoreFromJson(std::string_view text, std::vector<std::string>& problems) {
  const Json json = ParseObject(text);
  const FieldReader read(json, problems);
  ScoreData data;
  read.Flag("sound", data.sound);
  read.Flag("vibration", data.vibration);
  const auto list = json.find("scores");
  if (list == json.end()) return data;
  if (!list->is_array()) throw BrokenRecord("scores has the wrong type");
  for (const Json& item : *list) {
    if (!item.is_object()) throw BrokenRecord("a score is not a JSON object");
    const FieldReader field(item, problems);
    PairingScore score;
    field.Member("mode", score.pairing.mode, 3);
    field.Member("difficulty", score.pairing.difficulty, 3);
    std::optional<std::string> opponent;
    field.Text("opponent", opponent);
    score.pairing.opponent = opponent.value_or("");
    // Only the fields that tell pairings apart count, so two records of one pairing cannot both be shown.
    if (score.pairing.mode != GameMode::Single) score.pairing.difficulty = CPUDifficulty::Hard;
    if (score.pairing.mode != GameMode::Multiplayer) score.pairing.opponent.clear();
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    field.Number("wins", score.tally.wins, 0, kMost);
    field.Number("losses", score.tally.losses, 0, kMost);
    field.Number("draws", score.tally.draws, 0, kMost);
    auto same = std::find_if(data.scores.begin(), data.scores.end(),
                             [&](const PairingScore& kept) { return kept.pairing == score.pairing; });
    // The search for a repeat comes before the size check, so a full list still takes counts for a
    // pairing it holds. A new pairing after the 40th is dropped with no line in `problems`.
    if (same == data.scores.end()) {
      if (data.scores.size() < kMostPairings) data.scores.push_back(std::move(score));
      continue;
    }
    problems.push_back("a pairing is listed twice; its counts are added together");
    // The comparison uses the room left, because to + more is added in 32 bits and could overflow.
    // With to = 2147483640 and more = 10 the room is 7, so the count stops at 2147483647.
    const auto add = [](std::int32_t& to, std::int32_t more) { to = more > kMost - to ? kMost : to + more; };
    add(same->tally.wins, score.tally.wins);
    add(same->tally.losses, score.tally.losses);
    add(same->tally.draws, score.tally.draws);
  }
  return data;
}

}  // namespace ttt
