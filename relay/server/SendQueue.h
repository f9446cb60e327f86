#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "WebSocketFrames.h"

namespace relay {

// The bytes waiting for one connection's socket: whole WebSocket frames laid end to end, written out together at the
// end of a wake-up. Messages are bounded in bytes: a reader too slow to keep up overflows the queue and is cut off
// rather than buffered without end. An empty queue holds no memory.
class SendQueue {
 public:
  explicit SendQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // Appends a binary message; false (and nothing queued) when its frame would take the queue past its bound.
  bool PushMessage(std::span<const std::uint8_t> payload) {
    if (Unsent() + ws::kMaxHeaderBytes + payload.size() > maxBytes_) return false;
    PushFrame(ws::Opcode::kBinary, payload);
    return true;
  }

  // Appends a frame, or raw bytes (an HTTP answer), past the bound: they are small and come once.
  void PushFrame(ws::Opcode opcode, std::span<const std::uint8_t> payload) {
    std::uint8_t header[ws::kMaxHeaderBytes];
    const std::size_t n = ws::WriteHeader(header, opcode, payload.size());
    bytes_.insert(bytes_.end(), header, header + n);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    ends_.push_back(bytes_.size());
  }
  void PushRaw(std::span<const std::uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    ends_.push_back(bytes_.size());
  }

  bool Empty() const { return sent_ == bytes_.size(); }
  std::size_t Unsent() const { return bytes_.size() - sent_; }
  // Frames not yet wholly written.
  std::size_t Frames() const { return ends_.size() - done_; }
  std::span<const std::uint8_t> Pending() const { return std::span(bytes_).subspan(sent_); }

  // The socket took `n` more bytes.
  void Sent(std::size_t n) {
    sent_ += n;
    while (done_ < ends_.size() && ends_[done_] <= sent_) ++done_;
    if (Empty()) Release();
  }

  // Drops the frames not begun yet (a frame partly written goes out whole), except those within the first
  // `keepUnsent` unsent bytes (what TLS has taken into a record it must finish); returns how many were dropped.
  std::size_t DropUnstarted(std::size_t keepUnsent = 0) {
    const std::size_t keepTo = sent_ + keepUnsent;
    std::size_t keep = done_;
    while (keep < ends_.size() && (keep == 0 ? 0 : ends_[keep - 1]) < keepTo) ++keep;
    const std::size_t dropped = ends_.size() - keep;
    bytes_.resize(keep == 0 ? 0 : ends_[keep - 1]);
    ends_.resize(keep);
    if (Empty()) Release();
    return dropped;
  }

  void Clear() {
    bytes_.clear();
    Release();
  }

 private:
  void Release() {
    std::vector<std::uint8_t>().swap(bytes_);
    std::vector<std::size_t>().swap(ends_);
    sent_ = 0;
    done_ = 0;
  }

  std::size_t maxBytes_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> ends_;  // where each frame ends in bytes_
  std::size_t sent_ = 0;           // bytes of bytes_ written
  std::size_t done_ = 0;           // frames wholly written
};

}  // namespace relay
