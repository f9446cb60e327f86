#pragma once

#include <string>

#include "platform/DebugLog.h"

namespace ttt {

// The operator's advertising identifiers. The defaults come from the build options and are test identifiers.
struct AdSettings {
  std::string appId;
  std::string bannerUnitId;
  std::string interstitialUnitId;

  static AdSettings BuildDefaults();
};

// The settings in the JSON file at `path` ({"appId": ..., "bannerUnitId": ..., "interstitialUnitId": ...}), each
// missing key taken from the build defaults. No file: the defaults, silently; a broken one: the defaults and one
// error line.
AdSettings LoadAdSettings(const std::string& path, DebugLog& log);

}  // namespace ttt
