#include "relay/protocol/Codec.h"

namespace relay {

Bytes Encode(const ClientMessage&) { return {}; }
Bytes Encode(const ServerMessage&) { return {}; }
Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t>) { return {}; }
Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t>) { return {}; }
std::optional<std::size_t> FrameLength(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace relay
