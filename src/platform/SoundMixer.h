#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ttt {

// Mixes the sounds that play at once into one stream of mono 16-bit samples: each sound plays from its start to
// its end unless it is stopped, and sounds that overlap add up, clipped to the sample range.
class SoundMixer {
 public:
  using Voice = std::uint64_t;
  static constexpr Voice kNoVoice = 0;

  // Makes `name` playable from samples at the mixer's rate.
  void AddClip(const std::string& name, std::vector<std::int16_t> samples);
  // Starts `name` from its beginning; kNoVoice when there is no such clip (or it holds nothing) or while silent.
  Voice Play(const std::string& name);
  // Cuts a playing sound; a finished or unknown one is left alone.
  void Stop(Voice voice);
  // Silent: every playing sound is cut and none starts until the mixer may sound again.
  void SetSilent(bool silent);
  // Writes the next `count` samples and moves every playing sound on by that much.
  void Fill(std::int16_t* out, std::size_t count);
  std::size_t playing() const { return voices_.size(); }

 private:
  struct Playing {
    Voice id = kNoVoice;
    const std::vector<std::int16_t>* samples = nullptr;
    std::size_t at = 0;
  };
  std::map<std::string, std::vector<std::int16_t>> clips_;
  std::vector<Playing> voices_;
  Voice next_ = 1;
  bool silent_ = false;
};

}  // namespace ttt
