#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "relay/protocol/Codec.h"

namespace relay {

// The calls a seat keeps, oldest first, as their encoded CallDelivered frames laid end to end in one buffer: a frame
// is self-delimiting, so nothing else is stored per call. An empty store holds no memory.
class KeptCalls {
 public:
  bool Empty() const { return head_ == bytes_.size(); }
  std::size_t Size() const { return count_; }
  std::uint32_t FirstSeq() const { return CallSeq(Front()); }

  void Push(std::span<const std::uint8_t> frame) {
    bytes_.insert(bytes_.end(), frame.begin(), frame.end());
    ++count_;
  }

  void PopFront() {
    head_ += Front().size();
    --count_;
    if (Empty()) {
      Clear();
    } else if (head_ >= bytes_.size() - head_) {
      // Once the dropped calls take as much room as the kept ones, the kept ones move to the front (each byte moves
      // about once) and spare capacity beyond twice their size is given back.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
      if (bytes_.capacity() > 2 * bytes_.size()) bytes_.shrink_to_fit();
    }
  }

  void Clear() {
    std::vector<std::uint8_t>().swap(bytes_);
    head_ = 0;
    count_ = 0;
  }

  // Calls `f` with each kept frame, oldest first.
  template <typename F>
  void ForEach(F f) const {
    for (std::size_t at = head_; at < bytes_.size();) {
      std::span<const std::uint8_t> frame = FrameAt(at);
      f(frame);
      at += frame.size();
    }
  }

 private:
  std::span<const std::uint8_t> Front() const { return FrameAt(head_); }
  std::span<const std::uint8_t> FrameAt(std::size_t at) const {
    std::span<const std::uint8_t> rest(bytes_.data() + at, bytes_.size() - at);
    return rest.first(*FrameLength(rest));
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace relay
