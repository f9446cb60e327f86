#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace relay {

// A counter bumped for every message by every event loop: each thread adds to a slot of its own cache line, so the
// loops do not pass one line back and forth; reading sums the slots. Same calls as the atomic it replaces.
class ShardedCounter {
 public:
  void fetch_add(std::uint64_t n, std::memory_order order = std::memory_order_seq_cst) {
    slots_[Slot()].value.fetch_add(n, order);
  }
  std::uint64_t load(std::memory_order order = std::memory_order_seq_cst) const {
    std::uint64_t sum = 0;
    for (const auto& slot : slots_) sum += slot.value.load(order);
    return sum;
  }

 private:
  static constexpr std::size_t kSlots = 16;
  struct alignas(64) Padded {
    std::atomic<std::uint64_t> value{0};
  };
  // Threads take slots in turn; past 16 threads they share.
  static std::size_t Slot() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }
  std::array<Padded, kSlots> slots_{};
};

}  // namespace relay
