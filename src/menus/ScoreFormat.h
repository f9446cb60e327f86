#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "menus/SaveFormat.h"
#include "menus/ScoreData.h"

namespace ttt {

// The most pairings the file keeps; the pairing played longest ago goes first.
inline constexpr std::size_t kMostPairings = 40;
// A file of that many pairings with the longest names stays below this.
inline constexpr std::size_t kMaxScoreFileBytes = 16384;

// One compact JSON object: {"sound":true,"vibration":true,"scores":[{"mode":0,"difficulty":2,"opponent":"",
// "wins":1,"losses":0,"draws":2},...]}.
std::string ToJson(const ScoreData& data);

// Reads the score file's text, under the rules of the other saved records (SaveFormat.h): missing keys keep their
// defaults, a count or enum out of range keeps its default with a line in `problems`, a repeated pairing is added
// to the first, pairings past kMostPairings are dropped. Throws BrokenRecord when it is not a JSON object of the
// record.
ScoreData ScoreFromJson(std::string_view text, std::vector<std::string>& problems);

}  // namespace ttt
