#pragma once

// A small JSON file of text settings beside the program, each key optional.

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/DebugLog.h"

namespace ttt {

// Copies each key of the JSON object in `path` that holds a string into its field; other fields keep their values.
// A missing file changes nothing. A file that is not a JSON object, or a key that holds no string, writes one error
// line naming `what` ("Relay", "Advert") and leaves the fields concerned alone.
void ReadStringSettings(const std::string& path, const std::string& what,
                        std::initializer_list<std::pair<const char*, std::string*>> fields, DebugLog& log,
                        const std::string& fallback);

}  // namespace ttt
