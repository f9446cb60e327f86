/*
 * Turns the raw bytes of a client's stream into WebSocket events and builds the headers of
 * outgoing frames. Next parses the front of the buffer afresh on each call and checks the header
 * before it waits for the payload, so a malformed or oversized frame is refused early. Between
 * calls it keeps the fragments gathered so far and the failed flag, which Fail sets for good. The
 * caller has to drop `used` bytes before it calls again.
 */
#include "WebSocketFrames.h"

#include <cstring>

#include "relay/protocol/Text.h"

namespace relay::ws {
namespace {

bool IsControl(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

// The gaps hold codes such as 1005, 1006 and 1015, which the protocol reserves for local use and
// bars from a close frame.
bool IsSendableCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Eight bytes at a time, then the rest: the four-byte mask repeats within each eight.
void Unmask(std::span<std::uint8_t> payload, const std::uint8_t* mask) {
  std::uint32_t mask4 = 0;
  std::memcpy(&mask4, mask, 4);
  // Both halves are the same four bytes, so the result fits the payload whatever the machine's
  // byte order.
  const std::uint64_t mask8 = (std::uint64_t{mask4} << 32) | mask4;
  std::size_t i = 0;
  for (; i + 8 <= payload.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, payload.data() + i, 8);
    word ^= mask8;
    std::memcpy(payload.data() + i, &word, 8);
  }
  // Here i is a multiple of 8, so i & 3 starts again at mask[0]. Of 13 bytes, the loop above
  // covers 0 to 7 and this one 8 to 12.
  for (; i < payload.size(); ++i) payload[i] ^= mask[i & 3];
}

}  // namespace

Event FrameReader::Fail(std::uint16_t code, std::string_view reason) {
  failed_ = true;
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(fragments_);
  inFragments_ = false;
  Event e;
  e.kind = Event::Kind::kError;
  e.code = code;
  e.reason = reason;
  return e;
}

Event FrameReader::Next(std::span<std::uint8_t> data, std::size_t& used) {
  used = 0;
  if (failed_) return Fail(kProtocolError, "read after a protocol error");
  // The last payload may point into this buffer, so it is freed one call late rather than when the
  // message was handed out.
  if (!inFragments_ && !fragments_.empty()) std::vector<std::uint8_t>().swap(fragments_);  // the last message's
  if (data.size() < 2) return {};
  const std::uint8_t b0 = data[0];
  const std::uint8_t b1 = data[1];
  const bool fin = (b0 & 0x80) != 0;
  const std::uint8_t opcode = b0 & 0x0F;
  if ((b0 & 0x70) != 0) return Fail(kProtocolError, "reserved bits set");
  if ((b1 & 0x80) == 0) return Fail(kProtocolError, "client frame not masked");
  const bool control = IsControl(opcode);
  if (opcode > 2 && !(opcode >= 8 && opcode <= 10)) return Fail(kProtocolError, "unknown opcode");
  std::size_t header = 2;
  std::uint64_t length = b1 & 0x7F;
  if (control && (!fin || length > kMaxControlPayload)) return Fail(kProtocolError, "bad control frame");
  if (length == 126) {
    if (data.size() < 4) return {};
    length = (std::uint64_t{data[2]} << 8) | data[3];
    if (length < 126) return Fail(kProtocolError, "length not minimal");
    header = 4;
  } else if (length == 127) {
    if (data.size() < 10) return {};
    length = 0;
    for (std::size_t k = 0; k < 8; ++k) length = (length << 8) | data[2 + k];
    if (length <= 0xFFFF || (length >> 63) != 0) return Fail(kProtocolError, "length not minimal");
    header = 10;
  }
  if (!control) {
    if (opcode == 0 && !inFragments_) return Fail(kProtocolError, "continuation without a message");
    if (opcode != 0 && inFragments_) return Fail(kProtocolError, "message inside a message");
    const std::uint64_t before = inFragments_ ? fragments_.size() : 0;
    // Testing the length by itself first keeps a huge claimed value from wrapping the sum.
    if (length > maxMessageBytes_ || before + length > maxMessageBytes_) return Fail(kMessageTooBig, "message too big");
  }
  const std::size_t whole = header + 4 + static_cast<std::size_t>(length);
  // Nothing has been changed so far, so the same bytes can be parsed again once more arrive.
  // Unmasking a partial frame would apply the mask twice and undo it.
  if (data.size() < whole) return {};
  const std::uint8_t* mask = data.data() + header;
  std::span<std::uint8_t> payload = data.subspan(header + 4, static_cast<std::size_t>(length));
  Unmask(payload, mask);
  used = whole;

  Event e;
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::kPing:
      e.kind = Event::Kind::kPing;
      e.payload = payload;
      return e;
    case Opcode::kPong:
      e.kind = Event::Kind::kPong;
      e.payload = payload;
      return e;
    case Opcode::kClose: {
      if (payload.size() == 1) return Fail(kProtocolError, "bad close frame");
      e.kind = Event::Kind::kClose;
      if (payload.size() >= 2) {
        // The code is in network byte order: 0x03 0xE8 gives 1000.
        e.code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
        e.payload = payload.subspan(2);
        std::string_view reason(reinterpret_cast<const char*>(e.payload.data()), e.payload.size());
        if (!IsSendableCloseCode(e.code) || !IsValidUtf8(reason)) return Fail(kProtocolError, "bad close frame");
      }
      return e;
    }
    default:
      break;
  }
  if (opcode != 0 && fin) {
    e.kind = Event::Kind::kMessage;
    e.binary = opcode == static_cast<std::uint8_t>(Opcode::kBinary);
    e.payload = payload;
    return e;
  }
  if (opcode != 0) {
    inFragments_ = true;
    fragmentsBinary_ = opcode == static_cast<std::uint8_t>(Opcode::kBinary);
  }
  fragments_.insert(fragments_.end(), payload.begin(), payload.end());
  if (!fin) return {};  // a fragment taken: `used` says so
  inFragments_ = false;
  e.kind = Event::Kind::kMessage;
  e.binary = fragmentsBinary_;
  e.payload = fragments_;
  return e;
}

std::size_t WriteHeader(std::uint8_t* out, Opcode opcode, std::size_t payloadBytes) {
  out[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode));
  if (payloadBytes < 126) {
    out[1] = static_cast<std::uint8_t>(payloadBytes);
    return 2;
  }
  if (payloadBytes <= 0xFFFF) {
    out[1] = 126;
    out[2] = static_cast<std::uint8_t>(payloadBytes >> 8);
    out[3] = static_cast<std::uint8_t>(payloadBytes);
    return 4;
  }
  // Eight bytes, highest first: a payload of 65536 bytes is written as 0 0 0 0 0 1 0 0.
  out[1] = 127;
  for (std::size_t k = 0; k < 8; ++k)
    out[2 + k] = static_cast<std::uint8_t>(std::uint64_t{payloadBytes} >> (56 - 8 * k));
  return 10;
}

}  // namespace relay::ws
