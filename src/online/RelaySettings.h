#pragma once

#include <string>

#include "platform/DebugLog.h"

namespace ttt {

// Where the online game finds its relay and how it names itself there. The defaults come from the build options.
struct RelaySettings {
  std::string url;         // ws://host:port/ or wss://host:port/
  std::string appId;       // the relay accepts only clients of its own application
  std::string appVersion;  // players meet only players of the same version
  std::string caFile;      // wss only: trust this certificate file instead of the system's store; empty for the store

  static RelaySettings BuildDefaults();
};

// The settings in the JSON file at `path` ({"url": ..., "appId": ..., "appVersion": ..., "caFile": ...}), each missing
// key taken from the build defaults. No file: the defaults, silently; a broken one: the defaults and one error line.
RelaySettings LoadRelaySettings(const std::string& path, DebugLog& log);

// True when `url` names this machine (localhost or a 127.x.x.x or [::1] address).
bool IsLoopbackRelay(const std::string& url);

}  // namespace ttt
