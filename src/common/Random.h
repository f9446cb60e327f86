#pragma once

#include <cstdint>
#include <random>

namespace ttt {

// The one uniform random source of the game.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A real number in [minInclusive, maxInclusive].
  virtual float Range(float minInclusive, float maxInclusive) = 0;
  // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  virtual int Range(int minInclusive, int maxExclusive) = 0;
};

class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint32_t seed = 1) : engine_(seed) {}
  float Range(float minInclusive, float maxInclusive) override;
  int Range(int minInclusive, int maxExclusive) override;

 private:
  std::mt19937 engine_;
};

}  // namespace ttt
