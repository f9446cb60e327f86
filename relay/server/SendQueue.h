#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "WebSocketFrames.h"

namespace relay {

// The bytes waiting for one connection's socket: whole WebSocket frames laid end to end, written out together at the
// end of a wake-up. Messages are bounded in bytes: a reader too slow to keep up overflows the queue and is cut off
// rather than buffered without end. Short of the bound, a queue over its high mark (half the bound) holds back the
// senders that filled it until it is down to its low mark (a quarter). An empty queue holds no memory: its buffer goes
// back to a small store of the thread's, where the next queue to fill takes it, so a busy connection does not allocate
// anew at every wake-up.
class SendQueue {
 public:
  explicit SendQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // Appends a binary message; false (and nothing queued) when its frame would take the queue past its bound.
  bool PushMessage(std::span<const std::uint8_t> payload) {
    if (Unsent() + ws::kMaxHeaderBytes + payload.size() > maxBytes_) return false;
    PushFrame(ws::Opcode::kBinary, payload);
    return true;
  }

  // Appends a frame past the bound: control frames are small and come seldom.
  void PushFrame(ws::Opcode opcode, std::span<const std::uint8_t> payload) {
    std::uint8_t header[ws::kMaxHeaderBytes];
    const std::size_t n = ws::WriteHeader(header, opcode, payload.size());
    Append({header, n}, payload);
  }
  // Appends raw bytes (an HTTP answer), which come before any frame.
  void PushRaw(std::span<const std::uint8_t> raw) {
    Append(raw, {});
    rawEnd_ = bytes_.size();
  }

  bool Empty() const { return sent_ == bytes_.size(); }
  std::size_t Unsent() const { return bytes_.size() - sent_; }
  bool OverHighMark() const { return Unsent() > maxBytes_ / 2; }
  bool DownToLowMark() const { return Unsent() <= maxBytes_ / 4; }
  // Frames not yet wholly written (the raw bytes count as one).
  std::size_t Frames() const {
    std::size_t frames = 0;
    ForEachEnd([&](std::size_t end) { frames += end > sent_ ? 1 : 0; });
    return frames;
  }
  std::span<const std::uint8_t> Pending() const { return std::span(bytes_).subspan(sent_); }

  // The socket took `n` more bytes.
  void Sent(std::size_t n) {
    sent_ += n;
    if (Empty()) Release();
  }

  // Drops the frames not begun yet (a frame partly written goes out whole), except those within the first
  // `keepUnsent` unsent bytes (what TLS has taken into a record it must finish); returns how many were dropped.
  std::size_t DropUnstarted(std::size_t keepUnsent = 0) {
    const std::size_t keepTo = sent_ + keepUnsent;
    std::size_t start = 0;    // where the frame begins
    std::size_t keepEnd = 0;  // where the last frame kept ends
    std::size_t dropped = 0;
    ForEachEnd([&](std::size_t end) {
      if (start < keepTo) {
        keepEnd = end;
      } else {
        ++dropped;
      }
      start = end;
    });
    bytes_.resize(keepEnd);
    if (Empty()) Release();
    return dropped;
  }

  void Clear() { Release(); }

 private:
  // Buffers of emptied queues kept for the thread's next ones; a few, none large.
  static constexpr std::size_t kSpareBuffers = 128;
  static constexpr std::size_t kSpareBytes = 4096;
  static constexpr std::size_t kFirstBytes = 256;
  static std::vector<std::vector<std::uint8_t>>& Spares() {
    thread_local std::vector<std::vector<std::uint8_t>> spares;
    return spares;
  }

  void Append(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (bytes_.capacity() == 0) {
      auto& spares = Spares();
      if (!spares.empty()) {
        bytes_ = std::move(spares.back());
        spares.pop_back();
      } else {
        bytes_.reserve(kFirstBytes);
      }
    }
    bytes_.insert(bytes_.end(), a.begin(), a.end());
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }

  void Release() {
    sent_ = 0;
    rawEnd_ = 0;
    if (bytes_.capacity() == 0) return;
    auto& spares = Spares();
    if (bytes_.capacity() <= kSpareBytes && spares.size() < kSpareBuffers) {
      bytes_.clear();
      spares.push_back(std::move(bytes_));
    }
    std::vector<std::uint8_t>().swap(bytes_);
  }

  // Calls `f` with where each frame ends, in order: the raw bytes first, then every frame by its header.
  template <typename F>
  void ForEachEnd(F f) const {
    std::size_t at = 0;
    if (rawEnd_ > 0) f(at = rawEnd_);
    while (at < bytes_.size()) f(at += FrameBytes(at));
  }
  std::size_t FrameBytes(std::size_t at) const {
    const std::uint8_t length = bytes_[at + 1] & 0x7F;
    if (length < 126) return 2 + length;
    std::size_t payload = 0;
    const std::size_t extra = length == 126 ? 2 : 8;
    for (std::size_t k = 0; k < extra; ++k) payload = (payload << 8) | bytes_[at + 2 + k];
    return 2 + extra + payload;
  }

  std::size_t maxBytes_;
  std::vector<std::uint8_t> bytes_;
  std::size_t sent_ = 0;    // bytes of bytes_ written
  std::size_t rawEnd_ = 0;  // where the raw bytes end
};

}  // namespace relay
