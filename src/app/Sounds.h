#pragma once

#include <cstdint>
#include <vector>

namespace ttt::app {

inline constexpr int kSoundRate = 22050;

// Synthesised at start: a rising, bright arpeggio for a win and a falling pair of soft tones for a loss or tie.
std::vector<std::int16_t> WinSound();
std::vector<std::int16_t> LoseSound();
// Short and quiet beside those: a soft wooden knock as a mark lands, and a crisp tick for a pressed button.
std::vector<std::int16_t> PlaceSound();
std::vector<std::int16_t> ClickSound();

}  // namespace ttt::app
