/*
 * Turns the play and stop counters of the scene's audio sources into voices of a mixer that the
 * sound device drains. Sync compares each source's counters with those in seen_ and starts or
 * stops voices, while the device's thread calls FillFromMixer for samples. Both touch mixer_, so
 * the game's side takes the device lock, which SDL itself holds around the callback. AddClip
 * brings samples to the device's rate first, since the mixer does no conversion.
 */
#include "platform/sdl/SdlAudio.h"

#include <utility>

#include "platform/Widgets.h"

namespace ttt::sdl {

namespace {
constexpr int kDeviceRate = 44100;
}  // namespace

SdlAudio::SdlAudio(DebugLog& log) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.Info(std::string("Audio: no sound device (") + SDL_GetError() + "), playing silently");
    return;
  }
  // Mono 16-bit samples; SDL converts them to whatever the device takes.
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &SdlAudio::FillFromMixer;
  want.userdata = this;
  SDL_AudioSpec got{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device_ == 0) {
    log.Info(std::string("Audio: no sound device (") + SDL_GetError() + "), playing silently");
    return;
  }
  rate_ = got.freq;
  // SDL opens the device paused, so the callback first runs after rate_ is set.
  SDL_PauseAudioDevice(device_, 0);
}

SdlAudio::~SdlAudio() {
  // Closing ends the callback before mixer_ is destroyed.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::FillFromMixer(void* self, Uint8* stream, int bytes) {
  auto& audio = *static_cast<SdlAudio*>(self);
  audio.mixer_.Fill(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / 2);
}

void SdlAudio::AddClip(const std::string& name, const std::vector<std::int16_t>& samples, int rate) {
  if (device_ == 0 || samples.empty() || rate <= 0) return;
  std::vector<std::int16_t> converted = samples;
  if (rate != rate_) {
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, rate, AUDIO_S16SYS, 1, rate_);
    if (stream == nullptr) return;
    // Without the flush the resampler could hold back the clip's last samples.
    const bool put = SDL_AudioStreamPut(stream, samples.data(), static_cast<int>(samples.size() * 2)) == 0 &&
                     SDL_AudioStreamFlush(stream) == 0;
    converted.assign(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)) / 2, 0);
    const int read = put ? SDL_AudioStreamGet(stream, converted.data(), static_cast<int>(converted.size() * 2)) : -1;
    SDL_FreeAudioStream(stream);
    if (read <= 0) return;
    converted.resize(static_cast<std::size_t>(read) / 2);
  }
  // Converted before locking, as the device's thread has to wait while the lock is held.
  SDL_LockAudioDevice(device_);
  mixer_.AddClip(name, std::move(converted));
  SDL_UnlockAudioDevice(device_);
}

std::size_t SdlAudio::playing() {
  if (device_ == 0) return 0;
  SDL_LockAudioDevice(device_);
  const std::size_t n = mixer_.playing();
  SDL_UnlockAudioDevice(device_);
  return n;
}

void SdlAudio::Sync(const Scene& scene, bool silent) {
  std::unordered_map<const void*, Seen> next;
  if (device_ != 0) SDL_LockAudioDevice(device_);
  scene.ForEach([&](GameObject& object) {
    const auto* source = object.GetComponent<AudioSource>();
    if (source == nullptr) return;
    // A source met for the first time starts from its current counters, so its earlier requests
    // are not played.
    Seen state = seen_.count(source) != 0 ? seen_[source] : Seen{source->playCount(), source->stopCount()};
    if (source->stopCount() != state.stops || (silent && state.voice != SoundMixer::kNoVoice)) {
      if (device_ != 0) mixer_.Stop(state.voice);
      state.voice = SoundMixer::kNoVoice;
    }
    // Stops come first: Stop then Play between two calls restarts the clip, while Play then Stop
    // leaves isPlaying() false and starts nothing.
    if (source->playCount() != state.plays && source->isPlaying() && device_ != 0 && !silent) {
      state.voice = mixer_.Play(source->clip.name);
    }
    state.plays = source->playCount();
    state.stops = source->stopCount();
    next[source] = state;
  });
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  seen_ = std::move(next);
}

}  // namespace ttt::sdl
