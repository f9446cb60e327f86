#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "ShardedCounter.h"

namespace relay {

// Why the server closed a connection on its own; each is counted in the metrics.
enum class Refusal : std::uint8_t {
  kConnectionCap,  // too many connections held
  kBadHttp,        // not a WebSocket upgrade or a known HTTP path, or a malformed request
  kTlsHandshake,   // TLS handshake failed
  kHelloTimeout,   // no hello in time
  kFrameTooBig,    // a message over the frame limit
  kBadMessage,     // a message the decoder refused (or a text frame)
  kUnexpected,     // a sound message that does not fit the session's state
  kWrongApp,       // an unknown application id or version
  kTakenOver,      // the session was resumed on another connection
  kSeatLost,       // the seat could not be kept
  kPeerLimit,      // the client's address holds as many sessions as it may
  kRateLimited,    // more messages than the token bucket allows
  kSlowReader,     // the send queue overflowed
  kPingTimeout,    // a ping went unanswered
  kIdleTimeout,    // no message for the idle time
  kCount
};

std::string_view RefusalName(Refusal refusal);

// Counters shared by every event loop; relaxed atomics, read only when /metrics is asked for.
struct Metrics {
  std::atomic<std::int64_t> connectionsOpen{0};
  std::atomic<std::uint64_t> connectionsAccepted{0};
  std::atomic<std::int64_t> websockets{0};  // connections past the WebSocket handshake, as the room service sees them
  std::atomic<std::int64_t> rooms{0};
  std::atomic<std::int64_t> sessions{0};
  std::atomic<std::uint64_t> callsRelayed{0};
  ShardedCounter messagesReceived;
  ShardedCounter messagesSent;
  std::atomic<std::uint64_t> sendQueueDrops{0};
  std::atomic<std::uint64_t> sendersPaused{0};  // times the relay stopped reading a sender for a full receiver
  // With several event loops: connections moved to the loop of their room, and messages, frames and events that one
  // loop handed another.
  std::atomic<std::uint64_t> connectionsMoved{0};
  std::atomic<std::uint64_t> loopHandoffs{0};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(Refusal::kCount)> refusals{};

  void Refused(Refusal cause) { refusals[static_cast<std::size_t>(cause)].fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t Refusals(Refusal cause) const {
    return refusals[static_cast<std::size_t>(cause)].load(std::memory_order_relaxed);
  }

  // The Prometheus text exposition of every counter.
  std::string PrometheusText() const;
};

}  // namespace relay
