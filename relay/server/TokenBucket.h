#pragma once

#include <algorithm>
#include <cstdint>

namespace relay {

// A per-connection rate limit: `burst` messages at once, refilled at `perSecond`. Whole tokens are kept in
// thousandths so a slow rate still refills exactly.
class TokenBucket {
 public:
  TokenBucket(std::uint32_t perSecond, std::uint32_t burst, std::int64_t nowMs)
      : perSecond_(perSecond), capacityMilli_(std::int64_t{burst} * 1000), milli_(capacityMilli_), lastMs_(nowMs) {}

  // Takes one token; false when the bucket is empty (the caller refuses the message).
  bool TryTake(std::int64_t nowMs) {
    if (nowMs > lastMs_) {
      milli_ = std::min(capacityMilli_, milli_ + (nowMs - lastMs_) * perSecond_);
      lastMs_ = nowMs;
    }
    if (milli_ < 1000) return false;
    milli_ -= 1000;
    return true;
  }

 private:
  std::int64_t perSecond_;
  std::int64_t capacityMilli_;
  std::int64_t milli_;
  std::int64_t lastMs_;
};

}  // namespace relay
