#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace relay {

// Encoded frames waiting for the socket, bounded in bytes: a reader too slow to keep up overflows it and is cut off
// rather than buffered without end. Frames are shared so one encoding can go to several connections.
class SendQueue {
 public:
  using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

  explicit SendQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // Appends a frame; false (and nothing queued) when it would take the queue past its bound.
  bool Push(Frame frame) {
    if (bytes_ + frame->size() > maxBytes_) return false;
    bytes_ += frame->size();
    frames_.push_back(std::move(frame));
    return true;
  }

  bool Empty() const { return head_ == frames_.size(); }
  std::size_t Size() const { return frames_.size() - head_; }
  std::size_t Bytes() const { return bytes_; }
  const Frame& Front() const { return frames_[head_]; }

  void Pop() {
    bytes_ -= frames_[head_]->size();
    frames_[head_].reset();
    if (++head_ == frames_.size()) {
      frames_.clear();
      head_ = 0;
      // An idle connection keeps no buffer: a burst's capacity is given back once it is sent.
      if (frames_.capacity() > 8) frames_.shrink_to_fit();
    }
  }

  // Drops everything; returns how many frames were dropped.
  std::size_t Clear() {
    std::size_t dropped = Size();
    frames_.clear();
    frames_.shrink_to_fit();
    head_ = 0;
    bytes_ = 0;
    return dropped;
  }

 private:
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::size_t head_ = 0;
  std::vector<Frame> frames_;
};

}  // namespace relay
