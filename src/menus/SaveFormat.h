#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "menus/SaveData.h"

namespace ttt {

// The text is not a JSON object of the record: empty, not JSON, or a value of the wrong type.
struct BrokenRecord : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One compact JSON object, every field present in file order, enums as their numbers, absent texts as "".
std::string ToJson(const SettingsData& data);
std::string ToJson(const NewGameData& data);

// Reads a record from a file's text; a leading byte-order mark is skipped. Missing keys keep their defaults and
// unknown keys are ignored. A number outside its field's range keeps the default and adds one line to
// `outOfRange`. Throws BrokenRecord when the text is not a JSON object of the record.
SettingsData SettingsFromJson(std::string_view text, std::vector<std::string>& outOfRange);
NewGameData NewGameFromJson(std::string_view text, std::vector<std::string>& outOfRange);

}  // namespace ttt
