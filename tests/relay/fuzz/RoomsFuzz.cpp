// Drives the room rules with a script read from the fuzzer's bytes: connections open, drop and are refused, clients
// send every kind of message (well-formed or raw), and time passes. Besides the sanitizers' findings it checks that
// the relay never speaks to a connection it closed, never sends a frame a client would refuse, and leaves nothing
// behind once every connection is closed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "relay/protocol/Codec.h"
#include "relay/rooms/RoomService.h"

namespace {

// Turns the fuzzer's bytes into a run of calls on one RoomService, on a clock that the loop itself
// moves, and aborts as soon as a rule is broken. The outbox checks sends and closes as they happen
// and keeps the session tokens it sees, so that a later Hello can present a real one. Script hands
// out the bytes, Message builds client messages from them, and the entry point picks the
// operation, checks the deadline after each step and closes everything at the end.
struct CheckingOutbox : relay::Outbox {
  void Send(relay::ConnectionId connection, const relay::ServerMessage& message) override {
    if (closed.count(connection)) std::abort();
    if (!relay::DecodeServerMessage(relay::Encode(message))) std::abort();
    if (const auto* welcome = std::get_if<relay::msg::Welcome>(&message)) tokens.push_back(welcome->sessionToken);
    if (const auto* joined = std::get_if<relay::msg::Joined>(&message)) {
      for (std::size_t i = 1; i < joined->players.size(); ++i) {
        if (joined->players[i - 1].number >= joined->players[i].number) std::abort();
      }
    }
  }
  void Close(relay::ConnectionId connection, relay::CloseCode, std::string_view) override {
    if (!closed.insert(connection).second) std::abort();
  }
  std::set<relay::ConnectionId> closed;
  std::vector<std::string> tokens;
};

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return pos_ < size_; }
  // Past the end this gives 0 instead of failing, so an operation cut short by the end of the
  // input still completes; the main loop then stops, because More is false.
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// So few names make clients meet in the same room or clash over a nickname often; a byte of 7
// gives 7 % 4 = 3, the empty name.
std::string Name(std::uint8_t b) {
  static const char* const kNames[] = {"a", "b", "c", ""};
  return kNames[b % 4];
}

relay::ClientMessage Message(Script& s, const CheckingOutbox& outbox) {
  using namespace relay;
  switch (s.Byte() % 8) {
    case 0: {
      const std::uint8_t pick = s.Byte();
      std::string token;
      // An odd pick presents a token from an earlier Welcome: with three tokens kept, 5 gives 5 /
      // 2 % 3 = 2, the last of them. An even pick leaves the token empty.
      if (pick % 2 == 1 && !outbox.tokens.empty()) token = outbox.tokens[pick / 2 % outbox.tokens.size()];
      return msg::Hello{"ttt", "1", token, s.Byte()};
    }
    case 1:
      return msg::SetNickname{Name(s.Byte())};
    case 2:
      return msg::JoinRandom{};
    case 3: {
      const std::string name = Name(s.Byte());
      const std::uint8_t o = s.Byte();
      static const std::int32_t kTtls[] = {0, 10, 1000, -1};
      // One byte sets all three options: 0x2B is 43, so 43 % 5 = 3, bit 8 is set and gives false,
      // and 43 >> 4 = 2 picks 1000.
      return msg::CreateRoom{name, RoomOptions{o % 5, (o & 8) == 0, kTtls[(o >> 4) % 4]}};
    }
    case 4:
      return msg::JoinRoom{Name(s.Byte())};
    case 5:
      return msg::LeaveRoom{(s.Byte() & 1) == 1};
    case 6: {
      const std::uint8_t b = s.Byte();
      std::vector<Arg> args;
      for (int i = 0; i < b % 3; ++i) args.emplace_back(std::int32_t{i});
      return msg::Call{(b & 4) ? Target::All : Target::Others, b, "m", args};
    }
    default:
      return msg::Ping{s.Byte()};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckingOutbox outbox;
  relay::RoomServiceConfig config;
  config.appId = "ttt";
  config.helloTimeoutMs = 500;
  config.maxMissedCalls = 4;
  config.keptDeliveredCalls = 2;
  // Counted tokens (t1, t2, ...) keep a run repeatable: the same input gives the same tokens each
  // time.
  config.makeToken = [n = 0]() mutable { return "t" + std::to_string(++n); };
  relay::RoomService service(outbox, config);

  Script s(data, size);
  std::int64_t now = 0;
  std::vector<relay::ConnectionId> opened;
  relay::ConnectionId next = 1;
  // Ids stay in the list after their connection is closed, so operations also reach connections
  // that are already gone. While the list is empty this gives 0, an id never opened, since next
  // starts at 1.
  const auto some = [&](std::uint8_t b) { return opened.empty() ? relay::ConnectionId{0} : opened[b % opened.size()]; };
  while (s.More()) {
    switch (s.Byte() % 6) {
      case 0:
        if (opened.size() < 8) {
          opened.push_back(next);
          service.Open(next++, now);
        }
        break;
      case 1:
        service.Dropped(some(s.Byte()), now);
        break;
      case 2: {
        const relay::ConnectionId c = some(s.Byte());
        service.Receive(c, Message(s, outbox), now);
        break;
      }
      case 3:
        now += s.Byte() * 10;
        service.Tick(now);
        break;
      case 4:
        service.Refuse(some(s.Byte()), relay::CloseCode::RateLimited, "rate limited", now);
        break;
      default: {
        const relay::ConnectionId c = some(s.Byte());
        std::vector<std::uint8_t> frame(s.Byte() % 24);
        for (auto& b : frame) b = s.Byte();
        service.ReceiveFrame(c, frame, now);
      }
    }
    // Time moves only in Tick, which expires all that is due: nothing may be overdue in between.
    if (service.NextDeadlineMs() != -1 && service.NextDeadlineMs() <= now) std::abort();
  }
  service.CloseAll(relay::CloseCode::GoingAway, "bye", now);
  now += 1000000;
  // What a closed connection leaves behind may still be waiting for its time to run out, so the
  // clock jumps 1000 seconds before the counts are checked.
  service.Tick(now);
  if (service.ConnectionCount() != 0 || service.SessionCount() != 0 || service.RoomCount() != 0) std::abort();
  return 0;
}
