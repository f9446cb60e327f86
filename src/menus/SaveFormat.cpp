/*
 * Converts the two saved records to JSON text and back. Both readers parse the text into an
 * object, start from a record holding the defaults and let a FieldReader fill in what the file
 * provides, collecting complaints in `problems`. The key names here must match between writer and
 * reader, or a saved value would be ignored on the next load.
 */
#include "menus/SaveFormat.h"

#include "menus/JsonFields.h"

namespace ttt {

using namespace json_fields;

std::string ToJson(const SettingsData& data) {
  Json json;
  json["playerName"] = data.playerName.value_or("");
  json["uniqueId"] = data.uniqueId.value_or("");
  json["player1IconIndex"] = data.player1IconIndex;
  json["player2IconIndex"] = data.player2IconIndex;
  json["themeIndex"] = data.themeIndex;
  return Dump(json);
}

std::string ToJson(const NewGameData& data) {
  Json json;
  // The enums' numbers are part of the file format, so renumbering an enum would change the
  // meaning of files already saved.
  json["gameMode"] = static_cast<std::int32_t>(data.gameMode);
  json["cpuDifficulty"] = static_cast<std::int32_t>(data.cpuDifficulty);
  json["playerSymbol"] = static_cast<std::int32_t>(data.playerSymbol);
  json["opponentSymbol"] = static_cast<std::int32_t>(data.opponentSymbol);
  json["firstMove"] = static_cast<std::int32_t>(data.firstMove);
  json["isPCTurn"] = data.isPCTurn;
  return Dump(json);
}

SettingsData SettingsFromJson(std::string_view text, std::vector<std::string>& problems) {
  const Json json = ParseObject(text);
  const FieldReader read(json, problems);
  SettingsData data;
  read.Text("playerName", data.playerName);
  read.Text("uniqueId", data.uniqueId);
  read.Number("player1IconIndex", data.player1IconIndex);
  read.Number("player2IconIndex", data.player2IconIndex);
  read.Number("themeIndex", data.themeIndex);
  return data;
}

NewGameData NewGameFromJson(std::string_view text, std::vector<std::string>& problems) {
  const Json json = ParseObject(text);
  const FieldReader read(json, problems);
  NewGameData data;
  // The last argument is how many values the enum has: three modes and three difficulties, but two
  // marks. It has to grow with the enum, or a new value would be refused on loading.
  read.Member("gameMode", data.gameMode, 3);
  read.Member("cpuDifficulty", data.cpuDifficulty, 3);
  read.Member("playerSymbol", data.playerSymbol, 2);
  read.Member("opponentSymbol", data.opponentSymbol, 2);
  read.Member("firstMove", data.firstMove, 2);
  read.Flag("isPCTurn", data.isPCTurn);
  // The game relies on the two sides holding different marks; the player's own mark is the one to trust.
  if (data.playerSymbol == data.opponentSymbol) {
    // A missing key can lead here too: a file that gives the player the naught and has no
    // opponentSymbol leaves the opponent's default naught, so the opponent gets the cross.
    const auto other = data.playerSymbol == PlayerSymbol::Cross ? PlayerSymbol::Naught : PlayerSymbol::Cross;
    problems.push_back("playerSymbol and opponentSymbol are both " +
                       std::to_string(static_cast<std::int32_t>(data.playerSymbol)) + "; using " +
                       std::to_string(static_cast<std::int32_t>(other)) + " for opponentSymbol");
    data.opponentSymbol = other;
  }
  return data;
}

}  // namespace ttt
