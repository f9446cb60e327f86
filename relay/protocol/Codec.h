#pragma once

// Binary frames of the relay's messages. A frame is a 6-byte header (protocol version, message type, body length as a
// 32-bit big-endian number) followed by the body. docs/protocol.md describes every field.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "relay/protocol/Protocol.h"

namespace relay {

using Bytes = std::vector<std::uint8_t>;

// Why a frame was refused: the close code and a short fixed reason, fit to send back in a close frame.
struct DecodeError {
  CloseCode code = CloseCode::Malformed;
  std::string_view reason;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

template <typename Message>
struct Decoded {
  std::optional<Message> message;  // set when the frame was sound
  DecodeError error;               // meaningful only when message is empty
  explicit operator bool() const { return message.has_value(); }
};

Bytes Encode(const ClientMessage& message);
Bytes Encode(const ServerMessage& message);

// A CallDelivered frame made straight from the call it passes on, with no message in between: a call is encoded once
// and the copy for each receiver differs only in its seq, which SetCallSeq writes in place. CallSeq reads it back
// from a frame made here.
Bytes EncodeCallDelivered(std::int32_t sender, std::uint32_t seq, const msg::Call& call);
inline constexpr std::size_t kCallSeqOffset = kHeaderBytes + 4;  // after the header and the sender's number
void SetCallSeq(std::span<std::uint8_t> frame, std::uint32_t seq);
std::uint32_t CallSeq(std::span<const std::uint8_t> frame);

// A Call read where it lies, to be passed on without a copy of its own: its method and arguments stay in the frame,
// which must outlive the view.
struct CallView {
  Target target = Target::Others;
  std::int32_t viewId = 0;
  std::string_view method;
  // The viewId, method and arguments exactly as the frame holds them, which is how a CallDelivered carries them.
  std::span<const std::uint8_t> passOn;
  std::span<const std::uint8_t> frame;  // the whole Call
};

// Whether the frame's type is Call (sound or not).
bool IsCall(std::span<const std::uint8_t> frame);
// Decodes a Call frame in place into `call`, refusing exactly what DecodeClientMessage refuses (any other type is
// unknown here): the reason it was refused, or nothing for a sound call.
std::optional<DecodeError> DecodeCall(std::span<const std::uint8_t> frame, CallView& call);
// The CallDelivered frame of a call read in place, written into `out` (whose memory is reused).
void EncodeCallDelivered(std::int32_t sender, std::uint32_t seq, const CallView& call, Bytes& out);

// Decodes exactly one whole frame; anything malformed, truncated, too long or followed by extra bytes is refused.
Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> frame);
Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> frame);

// For stream transports: the length of the whole frame at the front of buffer once its header has arrived, or
// nothing while fewer than kHeaderBytes are there. A length above kMaxFrameBytes is returned as is: refuse it.
// Inline: the kept calls of every seat walk their frames by it.
inline std::optional<std::size_t> FrameLength(std::span<const std::uint8_t> buffer) {
  if (buffer.size() < kHeaderBytes) return std::nullopt;
  const std::size_t body = (std::size_t{buffer[2]} << 24) | (std::size_t{buffer[3]} << 16) |
                           (std::size_t{buffer[4]} << 8) | std::size_t{buffer[5]};
  return kHeaderBytes + body;
}

}  // namespace relay
