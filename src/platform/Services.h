#pragma once

#include <string>

#include "common/Random.h"
#include "platform/DebugLog.h"
#include "platform/Input.h"

namespace ttt {

class Haptics;
class AdService;
class RelayService;

// What the engine offers the game; the app and the tests each pass their own.
struct Services {
  DebugLog& log;
  RandomSource& random;
  KeyState& keys;
  Application& app;
  // The persistent data folder, without a trailing separator.
  std::string dataFolder;
  Haptics* haptics = nullptr;
  AdService* ads = nullptr;
  RelayService* relay = nullptr;
};

}  // namespace ttt
