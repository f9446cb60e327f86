#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "menus/SaveData.h"

namespace ttt {

// The longest text a saved record may hold, in bytes once decoded; the game itself writes far shorter ones.
inline constexpr std::size_t kMaxSavedTextBytes = 256;

// The text is not a JSON object of the record: empty, not JSON, or a value of the wrong type.
struct BrokenRecord : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One compact JSON object, every field present in file order, enums as their numbers, absent texts as "".
std::string ToJson(const SettingsData& data);
std::string ToJson(const NewGameData& data);

// Reads a record from a file's text; a leading byte-order mark is skipped. Missing keys keep their defaults and
// unknown keys are ignored. A whole number outside its field's range keeps the default, and a new-game record whose
// two marks are the same gets the other mark for the opponent; each adds one line to `problems`. Throws
// BrokenRecord when the text is not a JSON object of the record or a text is longer than kMaxSavedTextBytes.
SettingsData SettingsFromJson(std::string_view text, std::vector<std::string>& problems);
NewGameData NewGameFromJson(std::string_view text, std::vector<std::string>& problems);

}  // namespace ttt
