/*
 * Checks the WebSocket layer in memory, with no socket: hand-built byte streams go through
 * FrameReader, while WriteHeader, AcceptKey, Sha1 and SendQueue are called directly. ClientFrame
 * builds the frames, Read feeds the joined stream in chunks and records each event as a Seen, and
 * the reader tests repeat this for several chunk sizes because chunking must not change the
 * outcome. The SendQueue tests depend on call order: Sent and DropUnstarted change the byte counts
 * that later expectations rest on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AcceptKey.h"
#include "SendQueue.h"
#include "WebSocketFrames.h"

namespace relay::ws {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = Event::Kind;

// A client frame: masked with a fixed key, the header as short as the length allows unless `header` forces one.
Bytes ClientFrame(std::uint8_t opcode, const Bytes& payload, bool fin = true, bool masked = true) {
  Bytes f;
  f.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode));
  const std::uint8_t maskBit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    f.push_back(static_cast<std::uint8_t>(maskBit | payload.size()));
  } else {
    f.push_back(maskBit | 126);
    // The length goes high byte first, so 300 becomes 0x01 0x2C. Two bytes hold at most 65535, and
    // there is no eight-byte form here, so keep payloads below 65536.
    f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    f.push_back(static_cast<std::uint8_t>(payload.size()));
  }
  const std::uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) f.insert(f.end(), key, key + 4);
  // The four key bytes repeat along the payload: byte 4 uses key[0] again. For example, 'h' (0x68)
  // goes out as 0x68 ^ 0x12 = 0x7A.
  for (std::size_t i = 0; i < payload.size(); ++i) f.push_back(masked ? payload[i] ^ key[i & 3] : payload[i]);
  return f;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Owns a copy of the payload, so the record stays valid while Read grows and erases `pending`.
struct Seen {
  Kind kind;
  Bytes payload;
  std::uint16_t code = 0;
};

// Feeds `stream` the way a session does, `chunk` bytes at a time, keeping what is not yet whole.
std::vector<Seen> Read(const Bytes& stream, std::size_t chunk, std::size_t maxMessage = 4096) {
  FrameReader reader(maxMessage);
  std::vector<Seen> seen;
  Bytes pending;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    pending.insert(pending.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + chunk)));
    std::size_t used = 0;
    for (;;) {
      std::size_t taken = 0;
      Event e = reader.Next(std::span(pending).subspan(used), taken);
      used += taken;
      if (e.kind == Kind::kNeedMore) {
        // Needing more after taking bytes means progress without an event, so ask again: whole
        // frames may already lie behind those bytes. Stopping there would lose them when this was
        // the last chunk. Only a call that takes nothing has to wait for input.
        if (taken == 0) break;
        continue;
      }
      seen.push_back({e.kind, Bytes(e.payload.begin(), e.payload.end()), e.code});
      // Nothing after an error or a close is read, so the ending event is the last one in `seen`.
      if (e.kind == Kind::kError || e.kind == Kind::kClose) return seen;
    }
    // Only consumed bytes go; the start of an unfinished frame stays in front, where the next
    // chunk is appended to it.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
  return seen;
}

TEST(FrameReaderTest, ReadsMessagesAndControlFramesWhateverTheChunks) {
  // Eight frames make six events: the three fragments join into one message, which is reported
  // after the pong that arrived between them. The 300-byte payload brings in the two-byte length,
  // and 0x03 0xE8 in the close frame is code 1000.
  Bytes stream = ClientFrame(2, Text("hello"));
  for (auto b : ClientFrame(9, Text("p"))) stream.push_back(b);
  // A fragmented message with a pong between its pieces.
  for (auto b : ClientFrame(2, Text("frag"), false)) stream.push_back(b);
  for (auto b : ClientFrame(10, {})) stream.push_back(b);
  for (auto b : ClientFrame(0, Text("men"), false)) stream.push_back(b);
  for (auto b : ClientFrame(0, Text("ted"))) stream.push_back(b);
  for (auto b : ClientFrame(2, Bytes(300, 7))) stream.push_back(b);
  for (auto b : ClientFrame(8, {0x03, 0xE8, 'b', 'y', 'e'})) stream.push_back(b);
  // One byte at a time splits even the headers; 3 and 7 make the cuts fall at shifting places
  // within frames.
  for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    auto seen = Read(stream, chunk);
    ASSERT_EQ(seen.size(), 6u) << "chunk " << chunk;
    EXPECT_EQ(seen[0].kind, Kind::kMessage);
    EXPECT_EQ(seen[0].payload, Text("hello"));
    EXPECT_EQ(seen[1].kind, Kind::kPing);
    EXPECT_EQ(seen[1].payload, Text("p"));
    EXPECT_EQ(seen[2].kind, Kind::kPong);
    EXPECT_EQ(seen[3].kind, Kind::kMessage);
    EXPECT_EQ(seen[3].payload, Text("fragmented"));
    EXPECT_EQ(seen[4].payload, Bytes(300, 7));
    EXPECT_EQ(seen[5].kind, Kind::kClose);
    EXPECT_EQ(seen[5].code, 1000);
    EXPECT_EQ(seen[5].payload, Text("bye"));
  }
}

struct Broken {
  const char* name;
  Bytes stream;
  std::uint16_t code;
};

class FrameReaderRefusalTest : public ::testing::TestWithParam<Broken> {};

TEST_P(FrameReaderRefusalTest, EndsTheStreamWithACloseCode) {
  for (std::size_t chunk : {GetParam().stream.size(), std::size_t{1}}) {
    // The limit of 100 is what makes the too-big cases fail; Read's default of 4096 would let
    // their sizes through.
    auto seen = Read(GetParam().stream, chunk, 100);
    ASSERT_FALSE(seen.empty()) << "chunk " << chunk;
    EXPECT_EQ(seen.back().kind, Kind::kError);
    EXPECT_EQ(seen.back().code, GetParam().code);
  }
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Header(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// TooBig announces 0x0100 = 256 bytes, and TooBigInPieces passes 100 only as a sum, 60 + 60.
// LongControl is over 100 too, yet must end as a protocol error, so the control-frame rule comes
// before the message limit. NonMinimalLength puts 5 into the two-byte form, and 0x03 0xED is 1005,
// a code that may not be sent in a close frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameReaderRefusalTest,
    ::testing::Values(Broken{"Unmasked", ClientFrame(2, Text("x"), true, false), kProtocolError},
                      Broken{"ReservedBits", Header({0xC2, 0x80, 0, 0, 0, 0}), kProtocolError},
                      Broken{"UnknownOpcode", ClientFrame(3, {}), kProtocolError},
                      Broken{"FragmentedControl", ClientFrame(9, {}, false), kProtocolError},
                      Broken{"LongControl", ClientFrame(9, Bytes(126, 0)), kProtocolError},
                      Broken{"LoneContinuation", ClientFrame(0, Text("x")), kProtocolError},
                      Broken{"MessageInsideAMessage",
                             Concat(ClientFrame(2, Text("a"), false), ClientFrame(2, Text("b"))), kProtocolError},
                      Broken{"NonMinimalLength", Header({0x82, 0xFE, 0x00, 0x05, 0, 0, 0, 0}), kProtocolError},
                      // Refused from the header alone, before the payload could be held.
                      Broken{"TooBig", Header({0x82, 0xFE, 0x01, 0x00}), kMessageTooBig},
                      Broken{"TooBigInPieces",
                             Concat(ClientFrame(2, Bytes(60, 1), false), ClientFrame(0, Bytes(60, 1))), kMessageTooBig},
                      Broken{"OneByteClose", ClientFrame(8, {0x03}), kProtocolError},
                      Broken{"UnsendableCloseCode", ClientFrame(8, {0x03, 0xED}), kProtocolError}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FrameWriterTest, HeadersUseTheShortestLength) {
  std::uint8_t out[kMaxHeaderBytes];
  EXPECT_EQ(WriteHeader(out, Opcode::kBinary, 125), 2u);
  EXPECT_EQ(out[0], 0x82);
  EXPECT_EQ(out[1], 125);
  EXPECT_EQ(WriteHeader(out, Opcode::kClose, 126), 4u);
  EXPECT_EQ(out[0], 0x88);
  EXPECT_EQ(out[1], 126);
  EXPECT_EQ(out[3], 126);
  EXPECT_EQ(WriteHeader(out, Opcode::kBinary, 70000), 10u);
  EXPECT_EQ(out[1], 127);
  // The eight length bytes fill out[2] to out[9]. 70000 is 0x011170, so its highest non-zero byte
  // lands in out[7].
  EXPECT_EQ(out[7], 0x01);
}

TEST(FrameWriterTest, AcceptKeyMatchesTheStandardsExample) {
  EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Lengths around the padding's edges: the tail fits one block up to 55 bytes and needs two from 56.
TEST(FrameWriterTest, Sha1MatchesKnownDigests) {
  // Padding adds at least 9 bytes: 55 + 9 fills one block of 64, and 119 + 9 fills two. Texts of
  // 64 and 1000000 bytes end exactly on a block, so their padding needs a block of its own.
  const std::pair<std::string, const char*> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [text, expected] : cases) {
    std::string hex;
    for (std::uint8_t byte : Sha1(text)) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", byte);
      hex += two;
    }
    EXPECT_EQ(hex, expected) << text.size() << " bytes";
  }
}

TEST(SendQueueTest, BoundsMessagesAndDropsOnlyFramesNotBegun) {
  SendQueue queue(64);
  const Bytes payload(20, 9);
  EXPECT_TRUE(queue.PushMessage(payload));
  EXPECT_TRUE(queue.PushMessage(payload));
  EXPECT_FALSE(queue.PushMessage(payload));  // 3 x 22 bytes would pass 64
  EXPECT_EQ(queue.Frames(), 2u);
  queue.Sent(5);  // the first frame is partly written: it must go out whole
  EXPECT_EQ(queue.DropUnstarted(), 1u);
  EXPECT_EQ(queue.Unsent(), 22u - 5u);
  // Frames TLS has already taken into a record are kept too.
  EXPECT_TRUE(queue.PushMessage(payload));
  // The argument counts bytes from the front of what is unsent. The first frame has 17 left, so 20
  // reaches 3 bytes into the second and both must stay.
  EXPECT_EQ(queue.DropUnstarted(20), 0u);
  EXPECT_EQ(queue.Frames(), 2u);
  queue.PushFrame(Opcode::kClose, Bytes{0x03, 0xE8});
  EXPECT_EQ(queue.DropUnstarted(17 + 22), 1u);  // the close frame lies beyond both
  queue.Sent(queue.Unsent());
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Frames(), 0u);
  // Sending everything gives the room under the limit back.
  EXPECT_TRUE(queue.PushMessage(payload));
}

TEST(SendQueueTest, TellsFramesApartBehindAnHttpAnswerWhateverTheirHeaderLength) {
  SendQueue queue(1 << 20);
  queue.PushRaw(Bytes(40, 'h'));                      // the upgrade's answer
  queue.PushFrame(Opcode::kBinary, Bytes(125, 1));    // 2-byte header: 127 bytes
  queue.PushFrame(Opcode::kBinary, Bytes(126, 2));    // 4-byte header: 130 bytes
  queue.PushFrame(Opcode::kBinary, Bytes(70000, 3));  // 10-byte header: 70010 bytes
  EXPECT_EQ(queue.Frames(), 4u);
  // Finishes the answer and the first frame and begins the second, which leaves 130 - 1 = 129
  // bytes of it. Only the 70010-byte frame is still droppable.
  queue.Sent(40 + 127 + 1);
  EXPECT_EQ(queue.Frames(), 2u);
  EXPECT_EQ(queue.DropUnstarted(), 1u);
  EXPECT_EQ(queue.Unsent(), 129u);
  queue.Sent(129);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Frames(), 0u);
}

TEST(SendQueueTest, AnEmptiedQueuesBufferServesTheNextQueueEmpty) {
  SendQueue first(1024);
  ASSERT_TRUE(first.PushMessage(Bytes(300, 5)));
  first.Sent(first.Unsent());
  // `first` is drained but still alive here. None of its 304 bytes may show up in `next`, whose
  // pending bytes must be its own three.
  SendQueue next(1024);
  ASSERT_TRUE(next.PushMessage(Bytes{7}));
  const auto pending = next.Pending();
  EXPECT_EQ(Bytes(pending.begin(), pending.end()), (Bytes{0x82, 1, 7}));
  EXPECT_EQ(next.Frames(), 1u);
}

}  // namespace
}  // namespace relay::ws
