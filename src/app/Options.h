#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ttt::app {

// What the command line asks of one run.
struct Options {
  std::string script;
  std::uint32_t seed = 1;
  std::string dataDir;
  std::string assets;
  bool stats = false;
  bool realtime = false;
  int windowW = 0;
  int windowH = 0;
  // The simulated advertising service: adverts that load ("ok"), that fail to load ("fail"), or none ("off").
  std::string ads = "ok";
  // The relay of online play, ws:// or wss://; empty: relay.json beside the program, else the build's default.
  std::string relay;
};

struct OptionsParse {
  Options options;
  std::string error;  // empty when the command line was understood
};

extern const char* const kUsage;

// Reads the arguments after the program's name.
OptionsParse ParseOptions(const std::vector<std::string>& args);

}  // namespace ttt::app
