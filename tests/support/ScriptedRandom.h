/*
 * Lets a test dictate random draws: reals and integers have separate queues, each used from the
 * front.
 */
#pragma once

#include <deque>

#include "common/Random.h"

namespace ttt::test {

// Hands out queued values first, then falls back to a seeded source.
class ScriptedRandom final : public RandomSource {
 public:
  std::deque<float> reals;
  std::deque<int> integers;
  // Counts fallback draws as well as queued ones.
  int realDraws = 0;
  int integerDraws = 0;

  float Range(float minInclusive, float maxInclusive) override {
    ++realDraws;
    if (reals.empty()) return fallback_.Range(minInclusive, maxInclusive);
    // A queued value is returned as it stands, even outside the requested range.
    const float v = reals.front();
    reals.pop_front();
    return v;
  }
  int Range(int minInclusive, int maxExclusive) override {
    ++integerDraws;
    if (integers.empty()) return fallback_.Range(minInclusive, maxExclusive);
    const int v = integers.front();
    integers.pop_front();
    return v;
  }
  // Restarts only the fallback; queues and counts stay.
  void Seed(unsigned seed) { fallback_ = SeededRandom(seed); }

 private:
  SeededRandom fallback_{1};
};

}  // namespace ttt::test
