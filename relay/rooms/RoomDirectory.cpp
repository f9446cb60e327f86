/*
 * Decodes an already encoded frame and hands it to Send; an undecodable one is dropped.
 */
#include "relay/rooms/RoomDirectory.h"

#include "relay/protocol/Codec.h"

namespace relay {

void Outbox::SendEncoded(ConnectionId connection, std::span<const std::uint8_t> frame) {
  if (auto decoded = DecodeServerMessage(frame)) Send(connection, *decoded.message);
}

}  // namespace relay
