#include "online/RelaySettings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace ttt {

RelaySettings RelaySettings::BuildDefaults() { return {TTT_RELAY_URL, TTT_RELAY_APP_ID, TTT_RELAY_APP_VERSION, ""}; }

RelaySettings LoadRelaySettings(const std::string& path, DebugLog& log) {
  RelaySettings settings = RelaySettings::BuildDefaults();
  std::ifstream in(path, std::ios::binary);
  if (!in) return settings;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) {
    log.Error("Relay settings in " + path + " are not a JSON object; using the built-in relay settings");
    return settings;
  }
  for (auto [key, field] : {std::pair{"url", &settings.url}, std::pair{"appId", &settings.appId},
                            std::pair{"appVersion", &settings.appVersion}, std::pair{"caFile", &settings.caFile}}) {
    auto it = json.find(key);
    if (it == json.end()) continue;
    if (it->is_string()) {
      *field = it->get<std::string>();
    } else {
      log.Error(std::string("Relay setting ") + key + " in " + path + " is not a string; using the default");
    }
  }
  return settings;
}

bool IsLoopbackRelay(const std::string& url) {
  std::string rest;
  for (const char* scheme : {"ws://", "wss://"}) {
    const std::string s(scheme);
    if (url.compare(0, s.size(), s) == 0) rest = url.substr(s.size());
  }
  if (rest.empty()) return false;
  if (rest.compare(0, 5, "[::1]") == 0) return true;
  const std::string host = rest.substr(0, rest.find_first_of(":/"));
  return host == "localhost" || host.compare(0, 4, "127.") == 0;
}

}  // namespace ttt
