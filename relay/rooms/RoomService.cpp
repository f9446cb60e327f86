#include "relay/rooms/RoomService.h"

namespace relay {

struct RoomService::Impl {
  Impl(Outbox& o, RoomServiceConfig c) : outbox(o), config(std::move(c)) {}
  Outbox& outbox;
  RoomServiceConfig config;
};

RoomService::RoomService(Outbox& outbox, RoomServiceConfig config)
    : impl_(std::make_unique<Impl>(outbox, std::move(config))) {}
RoomService::~RoomService() = default;
void RoomService::Open(ConnectionId, std::int64_t) {}
void RoomService::Receive(ConnectionId, const ClientMessage&, std::int64_t) {}
void RoomService::ReceiveFrame(ConnectionId, std::span<const std::uint8_t>, std::int64_t) {}
void RoomService::Dropped(ConnectionId, std::int64_t) {}
void RoomService::Refuse(ConnectionId, CloseCode, std::string_view, std::int64_t) {}
void RoomService::CloseAll(CloseCode, std::string_view, std::int64_t) {}
void RoomService::Tick(std::int64_t) {}
std::int64_t RoomService::NextDeadlineMs() const { return -1; }
std::size_t RoomService::ConnectionCount() const { return 0; }
std::size_t RoomService::SessionCount() const { return 0; }
std::size_t RoomService::RoomCount() const { return 0; }
std::uint64_t RoomService::CallsRelayed() const { return 0; }
std::uint64_t RoomService::CallsDelivered() const { return 0; }

}  // namespace relay
