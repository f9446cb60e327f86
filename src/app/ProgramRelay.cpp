/*
 * Settles the relay settings of a run and sets up the client and the service that use them. The
 * file is loaded before the command line's URL is applied, so the URL wins.
 */
#include "app/ProgramRelay.h"

#include <SDL.h>

namespace ttt::app {

namespace {
relay::ConnectSettings ToClient(const RelaySettings& s) {
  relay::ConnectSettings out;
  out.url = s.url;
  out.appId = s.appId;
  out.appVersion = s.appVersion;
  out.caFile = s.caFile;
  return out;
}
}  // namespace

RelaySettings ProgramRelaySettings(const std::string& relayOption, DebugLog& log) {
  std::string path = "relay.json";
  // Without a base path the file is looked for in the working directory.
  if (char* base = SDL_GetBasePath()) {
    path = std::string(base) + path;
    SDL_free(base);
  }
  RelaySettings settings = LoadRelaySettings(path, log);
  if (!relayOption.empty()) settings.url = relayOption;
  // A refused address is logged but still returned, so the caller carries on.
  if (std::string why; !relay::ParseRelayUrl(settings.url, &why)) {
    log.Error("The relay address " + settings.url + " is refused (" + why + "); online play cannot connect");
  }
  return settings;
}

// client_ is declared before service_, so it is already constructed when handed over here.
ProgramRelay::ProgramRelay(const RelaySettings& settings, DebugLog& log) : service_(client_, ToClient(settings), log) {}

}  // namespace ttt::app
