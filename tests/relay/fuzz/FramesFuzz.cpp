// Feeds arbitrary bytes to the relay's WebSocket frame reader twice: all at once, and cut in pieces whose sizes come
// from the first bytes, keeping what is not whole yet as a session does. Besides the sanitizers' findings it checks
// that both readings see the same events, that nothing is taken beyond the bytes given, that no message passes its
// bound and that nothing is read after an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "relay/server/WebSocketFrames.h"

namespace {

constexpr std::size_t kMaxMessage = 512;

struct Seen {
  relay::ws::Event::Kind kind;
  bool binary;
  std::vector<std::uint8_t> payload;
  std::uint16_t code;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Read(const std::uint8_t* data, std::size_t size, const std::uint8_t* cuts, std::size_t cutCount) {
  relay::ws::FrameReader reader(kMaxMessage);
  std::vector<Seen> seen;
  std::vector<std::uint8_t> pending;
  std::size_t at = 0, cut = 0;
  while (at < size) {
    std::size_t n = cutCount == 0 ? size : 1 + cuts[cut++ % cutCount] % 32;
    n = std::min(n, size - at);
    pending.insert(pending.end(), data + at, data + at + n);
    at += n;
    std::size_t used = 0;
    for (;;) {
      std::size_t taken = 0;
      const relay::ws::Event e = reader.Next(std::span(pending).subspan(used), taken);
      if (taken > pending.size() - used) std::abort();
      used += taken;
      if (e.kind == relay::ws::Event::Kind::kNeedMore) {
        if (taken == 0) break;
        continue;
      }
      if (e.kind == relay::ws::Event::Kind::kMessage && e.payload.size() > kMaxMessage) std::abort();
      seen.push_back({e.kind, e.binary, std::vector<std::uint8_t>(e.payload.begin(), e.payload.end()), e.code});
      if (e.kind == relay::ws::Event::Kind::kError) {
        std::size_t again = 0;
        if (reader.Next(std::span(pending).subspan(used), again).kind != relay::ws::Event::Kind::kError) std::abort();
        return seen;
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutCount = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
  const std::uint8_t* cuts = data + 1;
  const std::uint8_t* stream = data + 1 + cutCount;
  const std::size_t streamSize = size - 1 - cutCount;
  if (Read(stream, streamSize, nullptr, 0) != Read(stream, streamSize, cuts, cutCount)) std::abort();
  return 0;
}
