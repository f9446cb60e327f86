// The relay's room rules on their own: how long one remote call takes from its frame arriving to the frame for the
// receiver being ready, and how random matchmaking holds up with many open rooms.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "relay/protocol/Codec.h"
#include "relay/rooms/RoomService.h"

namespace {

// Encodes what it is given, as a server does before writing it out.
struct EncodingOutbox : relay::Outbox {
  void Send(relay::ConnectionId, const relay::ServerMessage& message) override {
    bytes += relay::Encode(message).size();
  }
  void Close(relay::ConnectionId, relay::CloseCode, std::string_view) override {}
  std::size_t bytes = 0;
};

void Hello(relay::RoomService& service, relay::ConnectionId c) {
  service.Open(c, 0);
  service.Receive(c, relay::msg::Hello{"noughts-and-crosses", "1", "", 0}, 0);
}

// Connections 2p+1 and 2p+2 sit together in room p, for p below `pairs`.
void SeatPairs(relay::RoomService& service, relay::ConnectionId pairs) {
  for (relay::ConnectionId p = 0; p < pairs; ++p) {
    Hello(service, 2 * p + 1);
    service.Receive(2 * p + 1, relay::msg::CreateRoom{"room-" + std::to_string(p), {2, true, 20000}}, 0);
    Hello(service, 2 * p + 2);
    service.Receive(2 * p + 2, relay::msg::JoinRoom{"room-" + std::to_string(p)}, 0);
  }
}

void CallBetweenTwoPlayers(benchmark::State& state) {
  const auto pairs = static_cast<relay::ConnectionId>(state.range(0));
  EncodingOutbox outbox;
  relay::RoomService service(outbox);
  SeatPairs(service, pairs);
  const relay::Bytes frame =
      relay::Encode(relay::msg::Call{relay::Target::Others,
                                     7,
                                     "RPCMultiPlayerPlayMove",
                                     {std::int32_t{1}, std::int32_t{2}, 2.4f, 4.8f, std::int32_t{0}}});
  relay::ConnectionId sender = 1;
  for (auto _ : state) {
    service.ReceiveFrame(sender, frame, 0);
    sender = sender % (2 * pairs) + 1;
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(outbox.bytes);
}
BENCHMARK(CallBetweenTwoPlayers)->Arg(1)->Arg(10000);

// What a relay's loop does with each call it reads from a seated player: the call checked where it lies, the room's
// frame for the receiver made, and that frame copied into the receiver's queue. Each sender's calls come in runs of
// the second argument: 8 as a client under load writes them, 256 as a relay reads them from a full socket.
struct QueueingOutbox : relay::Outbox {
  void Send(relay::ConnectionId, const relay::ServerMessage&) override {}
  void SendFrame(relay::ConnectionId id, std::span<const std::uint8_t> frame) override {
    std::vector<std::uint8_t>& queue = queues[id];
    if (queue.size() > 4096) queue.clear();
    queue.insert(queue.end(), frame.begin(), frame.end());
  }
  void Close(relay::ConnectionId, relay::CloseCode, std::string_view) override {}
  std::vector<std::vector<std::uint8_t>> queues;
};

void SeatedCallsInBatches(benchmark::State& state) {
  const auto pairs = static_cast<relay::ConnectionId>(state.range(0));
  QueueingOutbox outbox;
  outbox.queues.resize(2 * pairs + 1);
  relay::RoomService service(outbox);
  SeatPairs(service, pairs);
  const relay::Bytes frame = relay::Encode(relay::msg::Call{relay::Target::Others, 7, "Move", {std::int32_t{1}}});
  const std::int64_t run = state.range(1);
  relay::ConnectionId sender = 1;
  std::size_t calls = 0;
  for (auto _ : state) {
    for (std::int64_t b = 0; b < run; ++b) {
      relay::CallView call;
      if (relay::DecodeCall(frame, call) || !service.ReceiveSeatedCall(0, sender, call)) {
        state.SkipWithError("call refused");
        return;
      }
    }
    calls += static_cast<std::size_t>(run);
    sender = sender % (2 * pairs) + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}
BENCHMARK(SeatedCallsInBatches)->Args({9500, 8})->Args({9500, 256});

void JoinRandomAmongOpenRooms(benchmark::State& state) {
  const auto rooms = static_cast<relay::ConnectionId>(state.range(0));
  EncodingOutbox outbox;
  relay::RoomService service(outbox);
  for (relay::ConnectionId r = 1; r <= rooms; ++r) {
    Hello(service, r);
    service.Receive(r, relay::msg::CreateRoom{"room-" + std::to_string(r), {2, true, 20000}}, 0);
  }
  const relay::ConnectionId seeker = rooms + 1;
  Hello(service, seeker);
  for (auto _ : state) {
    service.Receive(seeker, relay::msg::JoinRandom{}, 0);
    service.Receive(seeker, relay::msg::LeaveRoom{false}, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(JoinRandomAmongOpenRooms)->Arg(10)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
