#include "platform/sdl/SdlAudio.h"

#include <SDL.h>

#include <cstring>

#include "platform/Widgets.h"

namespace ttt::sdl {

namespace {

void Put32(std::vector<Uint8>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<Uint8>(v >> (8 * i)));
}
void Put16(std::vector<Uint8>& out, std::uint16_t v) {
  out.push_back(static_cast<Uint8>(v));
  out.push_back(static_cast<Uint8>(v >> 8));
}

// A RIFF WAVE image of the samples, so the mixer converts them to its own format.
std::vector<Uint8> Wave(const std::vector<std::int16_t>& samples, int rate) {
  std::vector<Uint8> out;
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  Put32(out, 36 + bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, static_cast<std::uint32_t>(rate));
  Put32(out, static_cast<std::uint32_t>(rate * 2));
  Put16(out, 2);
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, bytes);
  for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace

SdlAudio::SdlAudio(DebugLog& log) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    log.Info(std::string("Audio: no sound device (") + Mix_GetError() + "), playing silently");
    return;
  }
  open_ = true;
}

SdlAudio::~SdlAudio() {
  if (open_) {
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : clips_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::AddClip(const std::string& name, const std::vector<std::int16_t>& samples, int rate) {
  if (!open_) return;
  const std::vector<Uint8> wave = Wave(samples, rate);
  Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size())), 1);
  if (chunk != nullptr) clips_[name] = chunk;
}

void SdlAudio::Sync(const Scene& scene) {
  std::unordered_map<const void*, Seen> next;
  scene.ForEach([&](GameObject& object) {
    const auto* source = object.GetComponent<AudioSource>();
    if (source == nullptr) return;
    Seen state = seen_.count(source) != 0 ? seen_[source] : Seen{source->playCount(), source->stopCount(), -1};
    if (source->stopCount() != state.stops) {
      if (open_ && state.channel >= 0) Mix_HaltChannel(state.channel);
      state.channel = -1;
    }
    if (source->playCount() != state.plays && source->isPlaying()) {
      auto it = clips_.find(source->clip.name);
      if (open_ && it != clips_.end()) state.channel = Mix_PlayChannel(-1, it->second, 0);
    }
    state.plays = source->playCount();
    state.stops = source->stopCount();
    next[source] = state;
  });
  seen_ = std::move(next);
}

}  // namespace ttt::sdl
