#pragma once

// The relay's room rules: sessions, rooms, seats, player numbers, random matchmaking, the players' time to live and
// the order of remote calls. No sockets, no threads and no clock of its own: the caller passes the time in every call
// and serialises access. Outgoing traffic goes through the caller's Outbox.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "relay/protocol/Protocol.h"
#include "relay/rooms/RoomDirectory.h"

namespace relay {

struct RoomServiceConfig {
  std::string appId = "noughts-and-crosses";
  std::vector<std::string> appVersions;  // accepted versions; empty accepts any
  std::int64_t helloTimeoutMs = 5'000;   // a connection that sends no Hello in this time is closed
  std::size_t maxRooms = 100'000;        // further creates get "create failed"
  // What the connections of one peer (an address, as the caller names it) may hold: sessions, connected or keeping
  // a seat (a further Hello is closed with PeerLimit), and rooms it created that still exist (a further create
  // fails). A connection opened without a peer is bound by neither.
  std::size_t maxSessionsPerPeer = 100;
  std::size_t maxRoomsPerPeer = 50;
  std::size_t maxMissedCalls = 256;     // calls kept for an away seat; one more and the seat is given up
  std::size_t keptDeliveredCalls = 32;  // calls kept after delivery, to resend those a dropped connection lost
  // Event loops sharing the rooms. Each room belongs to the loop it was created on, and whatever touches a room or a
  // seat in it must run there (see SetLoop). One loop: everything runs on it.
  std::uint32_t loops = 1;
  // Makes session tokens. Empty: 128 random bits from the system, as hex.
  std::function<std::string()> makeToken;
};

// 128 random bits from the system, as hex.
std::string RandomSessionToken();

// The in-memory room directory: everything of one relay, in one process.
class RoomService final : public RoomDirectory {
 public:
  explicit RoomService(Outbox& outbox, RoomServiceConfig config = {});
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;

  // A new connection from `peer` (empty: unbounded); it must say Hello within the hello timeout.
  void Open(ConnectionId connection, std::int64_t nowMs, std::string_view peer = {}) override;
  // One message from the connection. A message that does not fit the session's state, or that the decoder would
  // refuse (a name too long or with control characters, too many arguments), closes the connection.
  void Receive(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) override;
  // One message exactly as DecodeClientMessage returned it, so already within every bound: not checked again.
  void ReceiveDecoded(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) override;
  // One Call read in place: passed on with no message built in between.
  void ReceiveCall(ConnectionId connection, const CallView& call, std::int64_t nowMs) override;
  // One undecoded frame: decoded and received, or the connection is closed with the decoder's reason.
  void ReceiveFrame(ConnectionId connection, std::span<const std::uint8_t> frame, std::int64_t nowMs);
  // The connection is gone. A seated player keeps the seat for the room's player time to live.
  void Dropped(ConnectionId connection, std::int64_t nowMs) override;
  // The client closed the connection on purpose: the session ends at once, as after a refusal, but nothing is sent.
  void Left(ConnectionId connection, std::int64_t nowMs) override;
  // The caller refuses the connection (a limit of its own); the session ends at once and its seat is freed.
  void Refuse(ConnectionId connection, CloseCode code, std::string_view reason, std::int64_t nowMs) override;
  // Closes every connection, as when the relay shuts down.
  void CloseAll(CloseCode code, std::string_view reason, std::int64_t nowMs) override;
  // Expires hello deadlines and away seats whose time to live has passed.
  void Tick(std::int64_t nowMs) override;
  // The earliest time at which Tick has something to do, or -1 when nothing waits.
  std::int64_t NextDeadlineMs() const override;

  // Counters for metrics.
  std::size_t ConnectionCount() const override;
  std::size_t SessionCount() const override;  // sessions with a connection, and away sessions keeping a seat
  std::size_t RoomCount() const override;
  std::uint64_t CallsRelayed() const override;  // calls accepted from clients
  std::uint64_t CallsDelivered() const;         // copies handed to receivers (sent at once or kept for an away seat)

  // With several loops: what follows runs on `loop`. A message or event that must be handled on a room's own loop
  // stops short before changing anything, and TakeForward() names that loop; the caller hands the same message or
  // event there, where it is taken up again. Everything but ReceiveSeatedCall must be serialised by the caller.
  void SetLoop(std::uint32_t loop);
  std::optional<std::uint32_t> TakeForward();
  // A call from a connection seated in a room of `loop`, run on that loop with nothing shared with the other loops
  // touched, so at the same time as the serialised calls of other loops. False, doing nothing, when the connection
  // sits in no room of `loop`: the caller then hands it to ReceiveCall as any other message.
  bool ReceiveSeatedCall(std::uint32_t loop, ConnectionId connection, const CallView& call);
  // Seats that such calls found over their missed-call bound wait for FreeLostSeats(), serialised, on that loop.
  bool HasLostSeats(std::uint32_t loop) const;
  void FreeLostSeats();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace relay
