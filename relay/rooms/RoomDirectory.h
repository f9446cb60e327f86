#pragma once

// What the relay server asks of its rooms: sessions, rooms, seats and calls, fed with the connections' messages and
// answering through an Outbox. One relay keeps them in memory (RoomService); several relays share them through a
// store they all reach (RedisRoomDirectory). A client cannot tell which one it speaks to.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "relay/protocol/Protocol.h"

namespace relay {

struct CallView;

// Implemented by the owner of the connections.
struct Outbox {
  virtual ~Outbox() = default;
  // Deliver one message to the connection, after every message sent to it before.
  virtual void Send(ConnectionId connection, const ServerMessage& message) = 0;
  // The same for a message already encoded (a call, encoded once for all its receivers). By default it is decoded and
  // handed to Send; an owner that writes frames as they are overrides it.
  virtual void SendFrame(ConnectionId connection, std::span<const std::uint8_t> frame);
  // End the connection after what was sent to it. The rooms have forgotten the connection by the time this returns;
  // a later Dropped or Receive for it is ignored.
  virtual void Close(ConnectionId connection, CloseCode code, std::string_view reason) = 0;
};

class RoomDirectory {
 public:
  virtual ~RoomDirectory() = default;

  // A new connection from `peer` (its address; empty: unbounded); it must say Hello within the hello timeout.
  virtual void Open(ConnectionId connection, std::int64_t nowMs, std::string_view peer = {}) = 0;
  // One message from the connection. A message that does not fit the session's state, or that the decoder would
  // refuse, closes the connection.
  virtual void Receive(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) = 0;
  // One message exactly as DecodeClientMessage returned it, so already within every bound.
  virtual void ReceiveDecoded(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) {
    Receive(connection, message, nowMs);
  }
  // One Call read in place from the connection's frame (sound, as DecodeCall returned it), valid during the call only.
  // By default it is decoded into a message of its own and handed to ReceiveDecoded.
  virtual void ReceiveCall(ConnectionId connection, const CallView& call, std::int64_t nowMs);
  // The connection is gone. A seated player keeps the seat for the room's player time to live.
  virtual void Dropped(ConnectionId connection, std::int64_t nowMs) = 0;
  // The client closed the connection on purpose: the session ends at once, as after a refusal, but nothing is sent.
  virtual void Left(ConnectionId connection, std::int64_t nowMs) = 0;
  // The caller refuses the connection (a limit of its own); the session ends at once and its seat is freed.
  virtual void Refuse(ConnectionId connection, CloseCode code, std::string_view reason, std::int64_t nowMs) = 0;
  // Closes every connection, as when the relay shuts down.
  virtual void CloseAll(CloseCode code, std::string_view reason, std::int64_t nowMs) = 0;
  // Expires hello deadlines and away seats whose time to live has passed.
  virtual void Tick(std::int64_t nowMs) = 0;
  // The earliest time at which Tick has something to do, or -1 when nothing waits.
  virtual std::int64_t NextDeadlineMs() const = 0;

  // Counters for metrics.
  virtual std::size_t ConnectionCount() const = 0;
  virtual std::size_t SessionCount() const = 0;
  virtual std::size_t RoomCount() const = 0;
  virtual std::uint64_t CallsRelayed() const = 0;
  // "ok", or what keeps the rooms from working; shown by /healthz.
  virtual std::string Health() const { return "ok"; }
  // Metrics of the directory's own, in the Prometheus text format (empty when it has none).
  virtual std::string MetricsText() const { return {}; }
};

}  // namespace relay
