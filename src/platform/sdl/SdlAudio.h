#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/Scene.h"
#include "platform/SoundMixer.h"

namespace ttt::sdl {

// Plays the scene's audio sources on the sound device. Without a sound device it stays silent and says so once.
class SdlAudio {
 public:
  explicit SdlAudio(DebugLog& log);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool open() const { return device_ != 0; }
  // Makes `name` playable from mono 16-bit samples at `rate` Hz.
  void AddClip(const std::string& name, const std::vector<std::int16_t>& samples, int rate);
  // Starts and cuts sounds as the audio sources asked since the last call. While `silent` (the player switched
  // sound off) nothing starts and what plays is cut, and the requests are taken as heard.
  void Sync(const Scene& scene, bool silent = false);
  // How many sounds are playing now.
  std::size_t playing();

 private:
  struct Seen {
    std::uint64_t plays = 0;
    std::uint64_t stops = 0;
    SoundMixer::Voice voice = SoundMixer::kNoVoice;
  };
  static void FillFromMixer(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  // Shared with the device's thread, under the device's lock.
  SoundMixer mixer_;
  std::unordered_map<const void*, Seen> seen_;
};

}  // namespace ttt::sdl
