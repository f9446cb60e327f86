#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace relay::ws {

// SHA-1 of a short text, for the WebSocket handshake's accept key only (the handshake fixes the hash; nothing here
// relies on it for security). Computed here rather than by the TLS library, whose first use pages in megabytes of its
// code for every relay, plain ones too.
std::array<std::uint8_t, 20> Sha1(std::string_view text);

// The handshake's Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string AcceptKey(std::string_view clientKey);

}  // namespace relay::ws
