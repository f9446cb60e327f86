#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace relay {

// A map from a 64-bit id to a pointer, looked up on every call: one flat array of id and pointer side by side, probed
// in order from the id's hashed place, so a lookup usually touches one cache line. An empty place holds no pointer;
// a null pointer is never stored. It grows at half full and shrinks at an eighth.
template <typename T>
class IdMap {
 public:
  T* Find(std::uint64_t id) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = Home(id);; i = Next(i)) {
      const Slot& slot = slots_[i];
      if (!slot.value) return nullptr;
      if (slot.id == id) return slot.value;
    }
  }

  // Stores `value` for `id`, in place of any pointer it had.
  void Set(std::uint64_t id, T* value) {
    assert(value);
    if (2 * (size_ + 1) > slots_.size()) Resize(slots_.empty() ? kMinSlots : 2 * slots_.size());
    for (std::size_t i = Home(id);; i = Next(i)) {
      Slot& slot = slots_[i];
      if (!slot.value) {
        slot = {id, value};
        ++size_;
        return;
      }
      if (slot.id == id) {
        slot.value = value;
        return;
      }
    }
  }

  // Removes `id`; true when it was there.
  bool Erase(std::uint64_t id) {
    if (slots_.empty()) return false;
    std::size_t hole = Home(id);
    while (slots_[hole].value && slots_[hole].id != id) hole = Next(hole);
    if (!slots_[hole].value) return false;
    // Each entry after the hole, up to the next empty place, moves back into it unless its own place lies between.
    for (std::size_t i = Next(hole); slots_[i].value; i = Next(i)) {
      const std::size_t home = Home(slots_[i].id);
      const bool homeBetween = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (!homeBetween) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = {};
    --size_;
    if (slots_.size() > kMinSlots && 8 * size_ < slots_.size()) Resize(slots_.size() / 2);
    return true;
  }

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  struct Slot {
    std::uint64_t id = 0;
    T* value = nullptr;
  };
  static constexpr std::size_t kMinSlots = 16;

  // Ids are handed out one after another: the multiply spreads them over the table's high bits.
  std::size_t Home(std::uint64_t id) const { return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_); }
  std::size_t Next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Resize(std::size_t count) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(count, Slot{});
    shift_ = 64;
    for (std::size_t n = count; n > 1; n /= 2) --shift_;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.value) Set(slot.id, slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace relay
