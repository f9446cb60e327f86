/*
 * Fills the caller's strings from a JSON file, looking up just the keys asked for, so other keys
 * in the file pass without a message.
 */
#include "platform/SettingsFile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace ttt {

void ReadStringSettings(const std::string& path, const std::string& what,
                        std::initializer_list<std::pair<const char*, std::string*>> fields, DebugLog& log,
                        const std::string& fallback) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // The false turns exceptions off: malformed text, or an empty file, gives a discarded value,
  // which fails the object test below.
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) {
    log.Error(what + " settings in " + path + " are not a JSON object; using " + fallback);
    return;
  }
  for (auto [key, field] : fields) {
    auto it = json.find(key);
    if (it == json.end()) continue;
    if (it->is_string()) {
      *field = it->get<std::string>();
    } else {
      log.Error(what + " setting " + key + " in " + path + " is not a string; using the default");
    }
  }
}

}  // namespace ttt
