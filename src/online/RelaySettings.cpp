/*
 * Builds the relay settings from the build defaults overlaid by a JSON file, and tells from a
 * URL's text alone whether it names this machine.
 */
#include "online/RelaySettings.h"

#include <utility>

#include "platform/SettingsFile.h"

namespace ttt {

RelaySettings RelaySettings::BuildDefaults() { return {TTT_RELAY_URL, TTT_RELAY_APP_ID, TTT_RELAY_APP_VERSION, ""}; }

RelaySettings LoadRelaySettings(const std::string& path, DebugLog& log) {
  RelaySettings settings = RelaySettings::BuildDefaults();
  ReadStringSettings(path, "Relay",
                     {{"url", &settings.url},
                      {"appId", &settings.appId},
                      {"appVersion", &settings.appVersion},
                      {"caFile", &settings.caFile}},
                     log, "the built-in relay settings");
  return settings;
}

bool IsLoopbackRelay(const std::string& url) {
  std::string rest;
  for (const char* scheme : {"ws://", "wss://"}) {
    const std::string s(scheme);
    if (url.compare(0, s.size(), s) == 0) rest = url.substr(s.size());
  }
  // Still empty when the URL has neither scheme or nothing follows it.
  if (rest.empty()) return false;
  // Tested before the host is cut at its first colon, which would leave only "[1" short of its
  // colons, that is "[".
  if (rest.compare(0, 5, "[::1]") == 0) return true;
  const std::string host = rest.substr(0, rest.find_first_of(":/"));
  return host == "localhost" || host.compare(0, 4, "127.") == 0;
}

}  // namespace ttt
