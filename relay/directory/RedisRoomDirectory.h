#pragma once

// The room directory shared by several relays through one Redis. Every change to sessions, rooms and seats is one
// atomic script run in Redis; what it means for the clients comes back through this relay's inbox stream, read in
// order. This relay keeps only its connections; a session resumes on any relay of the group.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "RedisConnection.h"
#include "relay/rooms/RoomDirectory.h"
#include "relay/rooms/RoomService.h"

namespace relay {

struct RedisDirectoryConfig {
  RedisEndpoint endpoint;
  std::string relayId;            // unique within the group
  std::string prefix = "relay:";  // every key starts with it
  // A relay whose heartbeat is older than this is taken for dead: its connections are counted as dropped.
  std::int64_t relayTimeoutMs = 5000;
};

class RedisRoomDirectory final : public RoomDirectory {
 public:
  // `clockNowMs` is the caller's clock now: the times passed in later are turned into wall-clock time with it, so
  // that every relay of the group counts seat deadlines on one time line.
  RedisRoomDirectory(boost::asio::io_context& ioc, Outbox& outbox, RoomServiceConfig rules, RedisDirectoryConfig config,
                     std::int64_t clockNowMs);
  ~RedisRoomDirectory() override;
  RedisRoomDirectory(const RedisRoomDirectory&) = delete;
  RedisRoomDirectory& operator=(const RedisRoomDirectory&) = delete;

  void Open(ConnectionId connection, std::int64_t nowMs, std::string_view peer = {}) override;
  void Receive(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) override;
  void ReceiveDecoded(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) override;
  void Dropped(ConnectionId connection, std::int64_t nowMs) override;
  void Left(ConnectionId connection, std::int64_t nowMs) override;
  void Refuse(ConnectionId connection, CloseCode code, std::string_view reason, std::int64_t nowMs) override;
  // Hands this relay's players over: their seats wait for them for the time to live, on any relay.
  void CloseAll(CloseCode code, std::string_view reason, std::int64_t nowMs) override;
  // Hello deadlines, the heartbeat, the expiry of away seats and of dead relays' connections.
  void Tick(std::int64_t nowMs) override;
  std::int64_t NextDeadlineMs() const override;

  std::size_t ConnectionCount() const override;
  std::size_t SessionCount() const override;  // sessions connected through this relay
  std::size_t RoomCount() const override;     // rooms of the whole group, as of the last heartbeat
  std::uint64_t CallsRelayed() const override;
  std::string Health() const override;
  std::string MetricsText() const override;

  // True once the relay is registered and may take players.
  bool Ready() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A relay id unique to this process: host name, process id and random bits.
std::string MakeRelayId();

}  // namespace relay
