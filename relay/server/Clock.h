#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace relay {

// Milliseconds on a monotonic clock: the server's timers (hello deadline, pings, idle cut-off, rate refill) and the
// room rules all read this one source, so a test can step it by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() const = 0;
};

class SteadyClock final : public Clock {
 public:
  std::int64_t NowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// A clock that moves only when told; safe to read from the server's threads while a test steps it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t startMs = 1'000'000) : now_(startMs) {}
  std::int64_t NowMs() const override { return now_.load(std::memory_order_acquire); }
  void Advance(std::int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace relay
