#pragma once

#include <SDL_mixer.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/Scene.h"

namespace ttt::sdl {

// Plays the scene's audio sources through the mixer. Without a sound device it stays silent and says so once.
class SdlAudio {
 public:
  explicit SdlAudio(DebugLog& log);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool open() const { return open_; }
  // Makes `name` playable from mono 16-bit samples at `rate` Hz.
  void AddClip(const std::string& name, const std::vector<std::int16_t>& samples, int rate);
  // Starts and cuts sounds as the audio sources asked since the last call.
  void Sync(const Scene& scene);

 private:
  struct Seen {
    std::uint64_t plays = 0;
    std::uint64_t stops = 0;
    int channel = -1;
  };
  bool open_ = false;
  std::map<std::string, Mix_Chunk*> clips_;
  std::unordered_map<const void*, Seen> seen_;
};

}  // namespace ttt::sdl
