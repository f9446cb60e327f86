/*
 * Synthesises the sound effects as 16-bit samples, with Render turning a short list of notes into
 * one buffer.
 */
#include "app/Sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ttt::app {

namespace {

struct Note {
  double start;   // seconds
  double length;  // seconds
  double hertz;
  double slide;  // relative change of pitch over the note
};

std::vector<std::int16_t> Render(const std::vector<Note>& notes, double seconds, double brightness) {
  // 0.9 s gives 19845 samples; a note running past the end is cut off there.
  std::vector<double> mix(static_cast<std::size_t>(seconds * kSoundRate), 0.0);
  for (const Note& note : notes) {
    const auto first = static_cast<std::size_t>(note.start * kSoundRate);
    const auto count = static_cast<std::size_t>(note.length * kSoundRate);
    double phase = 0.0;
    for (std::size_t i = 0; i < count && first + i < mix.size(); ++i) {
      const double t = static_cast<double>(i) / kSoundRate;
      const double f = note.hertz * (1.0 + note.slide * t / note.length);
      // Summing the phase sample by sample keeps the wave unbroken while the pitch slides. A 220
      // Hz note with a slide of -0.35 falls towards 143 Hz.
      phase += 2.0 * std::numbers::pi * f / kSoundRate;
      // A 10 ms rise avoids a click at the start, and the decay leaves about 3 % at the note's
      // end.
      const double attack = std::min(1.0, t / 0.01);
      const double decay = std::exp(-3.5 * t / note.length);
      const double tone =
          std::sin(phase) + brightness * std::sin(2.0 * phase) * 0.5 + brightness * std::sin(3.0 * phase) * 0.2;
      mix[first + i] += tone * attack * decay * 0.3;
    }
  }
  std::vector<std::int16_t> out(mix.size());
  // Overlapping notes add up and may pass 1, so the mix is clamped before the cast; 32000 stays
  // below the 16-bit limit of 32767.
  std::transform(mix.begin(), mix.end(), out.begin(),
                 [](double v) { return static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 32000.0); });
  return out;
}

}  // namespace

std::vector<std::int16_t> WinSound() {
  return Render(
      {{0.00, 0.18, 523.25, 0.0}, {0.12, 0.18, 659.25, 0.0}, {0.24, 0.18, 783.99, 0.0}, {0.36, 0.5, 1046.5, 0.0}}, 0.9,
      0.6);
}

std::vector<std::int16_t> LoseSound() {
  return Render({{0.00, 0.35, 392.0, -0.04}, {0.30, 0.6, 311.13, -0.08}}, 0.95, 0.2);
}

std::vector<std::int16_t> PlaceSound() { return Render({{0.00, 0.09, 220.0, -0.35}}, 0.09, 0.5); }

std::vector<std::int16_t> ClickSound() { return Render({{0.00, 0.03, 1800.0, -0.2}}, 0.03, 0.1); }

}  // namespace ttt::app
