/*
 * Mixes the playing clips into one mono stream. Play adds a voice that points into clips_ and
 * holds a read position; Fill adds up the voices, moves them on and drops the finished ones.
 * Nothing here locks, so calls from different threads must be serialized by the caller.
 */
#include "platform/SoundMixer.h"

#include <algorithm>
#include <limits>

namespace ttt {

void SoundMixer::AddClip(const std::string& name, std::vector<std::int16_t> samples) {
  // A clip replaced while it plays would leave its voices reading freed samples.
  std::erase_if(voices_, [&](const Playing& p) {
    auto it = clips_.find(name);
    return it != clips_.end() && p.samples == &it->second;
  });
  clips_[name] = std::move(samples);
}

SoundMixer::Voice SoundMixer::Play(const std::string& name) {
  auto it = clips_.find(name);
  if (silent_ || it == clips_.end() || it->second.empty()) return kNoVoice;
  const Voice id = next_++;
  // The pointer outlasts AddClip calls for other names, since a std::map never moves its elements.
  voices_.push_back(Playing{id, &it->second, 0});
  return id;
}

void SoundMixer::Stop(Voice voice) {
  std::erase_if(voices_, [voice](const Playing& p) { return p.id == voice; });
}

void SoundMixer::SetSilent(bool silent) {
  silent_ = silent;
  if (silent) voices_.clear();
}

void SoundMixer::Fill(std::int16_t* out, std::size_t count) {
  constexpr int kLow = std::numeric_limits<std::int16_t>::min();
  constexpr int kHigh = std::numeric_limits<std::int16_t>::max();
  for (std::size_t i = 0; i < count; ++i) {
    int sum = 0;
    for (const Playing& p : voices_) {
      if (p.at + i < p.samples->size()) sum += (*p.samples)[p.at + i];
    }
    // Summed as int: 30000 + 10000 gives 40000, written as 32767 instead of wrapping.
    out[i] = static_cast<std::int16_t>(std::clamp(sum, kLow, kHigh));
  }
  for (Playing& p : voices_) p.at += count;
  std::erase_if(voices_, [](const Playing& p) { return p.at >= p.samples->size(); });
}

}  // namespace ttt
