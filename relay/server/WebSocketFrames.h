#pragma once

// The WebSocket framing the relay speaks on its own sockets: it reads a client's frames (masked, possibly fragmented,
// with control frames in between) and writes its own (unmasked, never fragmented).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relay::ws {

enum class Opcode : std::uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// WebSocket close codes the framing itself uses.
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kMessageTooBig = 1009;
inline constexpr std::size_t kMaxControlPayload = 125;
inline constexpr std::size_t kMaxHeaderBytes = 10;

struct Event {
  enum class Kind : std::uint8_t {
    kNeedMore,  // no whole frame at the front yet
    kMessage,   // a whole data message: binary or text
    kPing,
    kPong,
    kClose,  // the peer's close frame: code (0 when it sent none) and reason
    kError,  // the stream breaks the protocol: close with `code` and `reason`, read nothing more
  };
  Kind kind = Kind::kNeedMore;
  bool binary = false;
  std::span<const std::uint8_t> payload;  // the message, the ping's or pong's bytes, or the close reason
  std::uint16_t code = 0;
  std::string_view reason;  // kError only: a short fixed text
};

// Reads a client's frames from the bytes of its stream. A frame is unmasked in place; a fragmented message is put
// together in a buffer of its own that exists only while the message is incomplete.
class FrameReader {
 public:
  explicit FrameReader(std::size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

  // The next event from the front of `data`, and in `used` how many bytes it took. kNeedMore with `used` above 0 took
  // a fragment of a message: call again. A payload points into `data` or into the reader's own buffer and is valid
  // until the next call.
  Event Next(std::span<std::uint8_t> data, std::size_t& used);

  // Whether bytes still wait to be read: a frame or a fragmented message cut short.
  bool InMessage() const { return inFragments_; }

 private:
  Event Fail(std::uint16_t code, std::string_view reason);

  std::size_t maxMessageBytes_;
  std::vector<std::uint8_t> fragments_;
  bool inFragments_ = false;
  bool fragmentsBinary_ = false;
  bool failed_ = false;
};

// Writes the header of an unmasked, final frame of `payloadBytes` bytes into `out` (room for kMaxHeaderBytes);
// returns its length.
std::size_t WriteHeader(std::uint8_t* out, Opcode opcode, std::size_t payloadBytes);

}  // namespace relay::ws
