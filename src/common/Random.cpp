#include "common/Random.h"

#include <cmath>

namespace ttt {

float SeededRandom::Range(float minInclusive, float maxInclusive) {
  if (!(maxInclusive > minInclusive)) return minInclusive;
  // Draw on a fine integer grid so that both bounds can come up.
  constexpr std::uint32_t kSteps = 1u << 24;
  std::uniform_int_distribution<std::uint32_t> steps(0, kSteps);
  const double t = static_cast<double>(steps(engine_)) / kSteps;
  return static_cast<float>(minInclusive + t * (static_cast<double>(maxInclusive) - minInclusive));
}

int SeededRandom::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  std::uniform_int_distribution<int> dist(minInclusive, maxExclusive - 1);
  return dist(engine_);
}

}  // namespace ttt
