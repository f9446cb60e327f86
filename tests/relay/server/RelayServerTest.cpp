#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "LoopbackRelayTest.h"
#include "RawClient.h"
#include "RelayServer.h"

namespace relay {
namespace {

using test::RawClient;

constexpr RoomOptions kTwoSeats{2, true, 20000};

class RelayServerTest : public test::LoopbackRelayTest {
 protected:
  std::unique_ptr<RawClient> Connect(int receiveBuffer = 0) {
    return std::make_unique<RawClient>(server_->Port(), receiveBuffer);
  }

  // The handshake ends on the client's side a moment before the server has handed the connection to the room
  // service; a test that steps the clock from the connection's start waits for that moment.
  void AwaitWebSockets(std::int64_t count) { AwaitGauge(server_->GetMetrics().websockets, count); }
  // Connections (HTTP ones included) end on the server's side a moment after they ended on the client's.
  void AwaitConnections(std::int64_t count) { AwaitGauge(server_->GetMetrics().connectionsOpen, count); }
  static void AwaitGauge(const std::atomic<std::int64_t>& gauge, std::int64_t count) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gauge.load() != count && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(gauge.load(), count);
  }

  struct Pair {
    std::unique_ptr<RawClient> first, second;
    msg::Welcome firstWelcome;
    msg::Joined firstJoined, secondJoined;
  };

  // The first client creates room `name`, the second joins it by name; the first hears that the second entered.
  Pair MeetInRoom(const std::string& name, std::unique_ptr<RawClient> first = nullptr) {
    Pair pair;
    pair.first = first ? std::move(first) : Connect();
    pair.firstWelcome = pair.first->Hello();
    pair.first->Send(msg::CreateRoom{name, kTwoSeats});
    pair.firstJoined = pair.first->Expect<msg::Joined>();
    pair.second = Connect();
    pair.second->Hello();
    pair.second->Send(msg::JoinRoom{name});
    pair.secondJoined = pair.second->Expect<msg::Joined>();
    pair.first->Expect<msg::PlayerEntered>();
    return pair;
  }

  // GET `target` over plain HTTP; returns status and body.
  std::pair<int, std::string> HttpGet(const std::string& target) { return test::HttpGet(server_->Port(), target); }
};

// With several event loops the two clients sit on different loops from each other and from the room service.
class EventLoopsTest : public RelayServerTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(EventLoopsTest, TwoClientsMatchByRandomJoinAndExchangeCallsInOrder) {
  ServerOptions options;
  options.threads = GetParam();
  Start(options);
  auto a = Connect();
  auto b = Connect();
  msg::Welcome welcome = a->Hello();
  EXPECT_FALSE(welcome.sessionToken.empty());
  EXPECT_FALSE(welcome.resumed);
  b->Hello();

  a->Send(msg::JoinRandom{});
  EXPECT_EQ(a->Expect<msg::JoinRandomFailed>().code, FailCode::NoOpenRoom);
  a->Send(msg::CreateRoom{"room-a", kTwoSeats});
  msg::Joined aJoined = a->Expect<msg::Joined>();
  EXPECT_TRUE(aJoined.created);
  b->Send(msg::JoinRandom{});
  msg::Joined bJoined = b->Expect<msg::Joined>();
  EXPECT_EQ(bJoined.room, "room-a");
  ASSERT_EQ(bJoined.players.size(), 2u);
  EXPECT_EQ(a->Expect<msg::PlayerEntered>().player.number, bJoined.localPlayer);
  EXPECT_LT(aJoined.localPlayer, bJoined.localPlayer);

  for (int i = 0; i < 20; ++i) {
    a->Send(msg::Call{Target::Others, 7, "Move", {std::int32_t{i}, 0.5f, std::string("x")}});
  }
  for (int i = 0; i < 20; ++i) {
    msg::CallDelivered call = b->Expect<msg::CallDelivered>();
    EXPECT_EQ(call.sender, aJoined.localPlayer);
    EXPECT_EQ(call.viewId, 7);
    EXPECT_EQ(call.method, "Move");
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0], Arg(std::int32_t{i}));
  }

  b->Send(msg::Call{Target::All, 1, "Again", {}});
  EXPECT_EQ(a->Expect<msg::CallDelivered>().sender, bJoined.localPlayer);
  EXPECT_EQ(b->Expect<msg::CallDelivered>().method, "Again");
  b->Send(msg::Ping{1});
  b->Expect<msg::Pong>();  // the counters are updated once the call was handled
  EXPECT_EQ(server_->GetMetrics().callsRelayed.load(), 21u);
}

TEST_P(EventLoopsTest, WhileStoppingHealthChecksHearItAndNewWebSocketsAreRefused) {
  ServerOptions options;
  options.threads = GetParam();
  Start(options);
  auto a = Connect();
  auto b = Connect();
  a->Hello();
  b->Hello();
  // Neither client reads its close frame yet, so the relay waits for them.
  server_->Stop();
  for (int check = 0; check < 3; ++check) {
    auto [status, body] = HttpGet("/healthz");
    EXPECT_EQ(status, 503);
    EXPECT_EQ(body, "stopping\n");
  }
  EXPECT_THROW(RawClient late(server_->Port()), boost::system::system_error);
  for (RawClient* client : {a.get(), b.get()}) {
    EXPECT_EQ(client->ExpectClosed().code, std::optional<std::uint16_t>(1001));
  }
  server_->Wait();
}

// Three players, each on a loop of its own with three threads, send calls to everybody at once: every receiver hears
// them in one order, with its seq counting up from 1, and each sender's calls in the order sent.
TEST_P(EventLoopsTest, CallsOfARoomReachEveryReceiverInOneOrder) {
  ServerOptions options;
  options.threads = GetParam();
  options.ratePerSecond = 1000;
  options.rateBurst = 1000;
  Start(options);
  constexpr RoomOptions kThreeSeats{3, true, 20000};
  std::vector<std::unique_ptr<RawClient>> players;
  for (int i = 0; i < 3; ++i) {
    players.push_back(Connect());
    players.back()->Hello();
  }
  players[0]->Send(msg::CreateRoom{"trio", kThreeSeats});
  players[0]->Expect<msg::Joined>();
  for (int i = 1; i < 3; ++i) {
    players[i]->Send(msg::JoinRoom{"trio"});
    players[i]->Expect<msg::Joined>();
    for (int earlier = 0; earlier < i; ++earlier) players[earlier]->Expect<msg::PlayerEntered>();
  }

  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    for (auto& player : players) player->Send(msg::Call{Target::All, 1, "Tick", {std::int32_t{i}}});
  }
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> heard(players.size());
  for (std::size_t p = 0; p < players.size(); ++p) {
    std::map<std::int32_t, std::int32_t> nextFrom;
    for (std::uint32_t n = 1; n <= 3 * kCalls; ++n) {
      msg::CallDelivered call = players[p]->Expect<msg::CallDelivered>();
      ASSERT_EQ(call.seq, n);
      const std::int32_t sent = std::get<std::int32_t>(call.args.at(0));
      ASSERT_EQ(sent, nextFrom[call.sender]++) << "player " << call.sender << "'s calls out of order";
      heard[p].emplace_back(call.sender, sent);
    }
  }
  EXPECT_EQ(heard[0], heard[1]);
  EXPECT_EQ(heard[0], heard[2]);
}

INSTANTIATE_TEST_SUITE_P(Threads, EventLoopsTest, ::testing::Values(1u, 3u));

// A hostile client is cut off with a clear code, its refusal is counted, and a room next to it goes on.
struct HostileCase {
  const char* name;
  void (*misbehave)(RawClient&);
  std::uint16_t closeCode;
  Refusal counted;
  friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

class HostileClientTest : public RelayServerTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileClientTest, IsCutOffAloneWhileAnotherRoomGoesOn) {
  ServerOptions options;
  options.ratePerSecond = 5;
  options.rateBurst = 5;
  Start(options);
  Pair calm = MeetInRoom("calm");
  Pair rough = MeetInRoom("rough");

  GetParam().misbehave(*rough.second);
  RawClient::Closed end = rough.second->ExpectClosed();
  ASSERT_TRUE(end.code.has_value()) << "closed without a close frame";
  EXPECT_EQ(*end.code, GetParam().closeCode);
  // The offender's seat is freed; its room-mate hears so and stays connected.
  EXPECT_EQ(rough.first->SkipTo<msg::PlayerLeft>().player, rough.secondJoined.localPlayer);
  EXPECT_EQ(server_->GetMetrics().Refusals(GetParam().counted), 1u);

  calm.first->Send(msg::Call{Target::Others, 1, "StillHere", {}});
  EXPECT_EQ(calm.second->Expect<msg::CallDelivered>().method, "StillHere");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileClientTest,
    ::testing::Values(HostileCase{"Flood",
                                  [](RawClient& c) {
                                    for (int i = 0; i < 6; ++i) c.Send(msg::Call{Target::Others, 1, "Spam", {}});
                                  },
                                  static_cast<std::uint16_t>(CloseCode::RateLimited), Refusal::kRateLimited},
                      HostileCase{"OversizedFrame", [](RawClient& c) { c.SendBytes(Bytes(4097, 0x01)); }, 1009,
                                  Refusal::kFrameTooBig},
                      HostileCase{"MalformedFrame",
                                  [](RawClient& c) {
                                    c.SendBytes(Bytes{kProtocolVersion, 0xee, 0, 0, 0, 0});
                                  },
                                  static_cast<std::uint16_t>(CloseCode::Malformed), Refusal::kBadMessage},
                      HostileCase{"TextFrame", [](RawClient& c) { c.SendText("hello"); },
                                  static_cast<std::uint16_t>(CloseCode::Malformed), Refusal::kBadMessage},
                      // Frames that break the WebSocket protocol itself (a zero mask keeps the payloads readable).
                      HostileCase{"UnmaskedFrame",
                                  [](RawClient& c) {
                                    c.SendRaw({0x82, 0x01, 0x01});
                                  },
                                  1002, Refusal::kBadMessage},
                      HostileCase{"ReservedBit",
                                  [](RawClient& c) {
                                    c.SendRaw({0xC2, 0x81, 0, 0, 0, 0, 0x01});
                                  },
                                  1002, Refusal::kBadMessage},
                      HostileCase{"BadOpcode",
                                  [](RawClient& c) {
                                    c.SendRaw({0x83, 0x80, 0, 0, 0, 0});
                                  },
                                  1002, Refusal::kBadMessage},
                      HostileCase{"LongPing",
                                  [](RawClient& c) {
                                    std::vector<std::uint8_t> ping{0x89, 0x80 | 126, 0, 126, 0, 0, 0, 0};
                                    ping.resize(ping.size() + 126, 0x20);
                                    c.SendRaw(ping);
                                  },
                                  1002, Refusal::kBadMessage},
                      HostileCase{"FragmentedPing",
                                  [](RawClient& c) {
                                    c.SendRaw({0x09, 0x80, 0, 0, 0, 0});
                                  },
                                  1002, Refusal::kBadMessage}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RelayServerTest, MessagesInPiecesArriveWhole) {
  Start();
  Pair pair = MeetInRoom("pieces");
  pair.first->SendFragmented(Encode(msg::Call{Target::Others, 1, "Fragments", {std::string(300, 'f')}}), 4);
  EXPECT_EQ(pair.second->Expect<msg::CallDelivered>().method, "Fragments");
  const Bytes call = Encode(msg::Call{Target::Others, 1, "Bytes", {}});
  ASSERT_LT(call.size(), 126u);
  pair.first->SendByteByByte(call);
  EXPECT_EQ(pair.second->Expect<msg::CallDelivered>().method, "Bytes");
}

TEST_F(RelayServerTest, MessagesThatComeInOneReadAreEachCounted) {
  Start();
  Pair pair = MeetInRoom("counted");
  const Metrics& metrics = server_->GetMetrics();
  const std::uint64_t received = metrics.messagesReceived.load();
  const std::uint64_t sent = metrics.messagesSent.load();
  // Three calls and a ping in one write, each a binary frame with a zero mask.
  Bytes glued;
  for (const ClientMessage& message :
       {ClientMessage(msg::Call{Target::Others, 1, "A", {}}), ClientMessage(msg::Call{Target::Others, 1, "B", {}}),
        ClientMessage(msg::Call{Target::Others, 1, "C", {}}), ClientMessage(msg::Ping{4})}) {
    const Bytes payload = Encode(message);
    ASSERT_LT(payload.size(), 126u);
    glued.insert(glued.end(), {0x82, static_cast<std::uint8_t>(0x80 | payload.size()), 0, 0, 0, 0});
    glued.insert(glued.end(), payload.begin(), payload.end());
  }
  pair.first->SendRaw(glued);
  for (const char* method : {"A", "B", "C"}) EXPECT_EQ(pair.second->Expect<msg::CallDelivered>().method, method);
  EXPECT_EQ(pair.first->Expect<msg::Pong>().nonce, 4u);
  EXPECT_EQ(metrics.messagesReceived.load(), received + 4);
  EXPECT_EQ(metrics.messagesSent.load(), sent + 4);
}

// The relay runs in this process: its end of a client's connection is the socket here whose peer is the client.
int RelayEndOf(std::uint16_t clientPort) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    int fd = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) == clientPort) return fd;
  }
  return -1;
}

TEST_F(RelayServerTest, AcceptedSocketsTakeTheReceiveBufferBound) {
  ServerOptions options;
  options.socketReceiveBufferBytes = 8192;
  Start(options);
  auto client = Connect();
  client->Hello();
  const int relayEnd = RelayEndOf(client->LocalPort());
  ASSERT_GE(relayEnd, 0);
  // The kernel reports its own figure for a size set (twice it, on Linux): a fresh socket set the same way says what.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  int asked = 8192;
  ASSERT_EQ(setsockopt(probe, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked), 0);
  int expected = 0;
  int got = 0;
  socklen_t size = sizeof expected;
  getsockopt(probe, SOL_SOCKET, SO_RCVBUF, &expected, &size);
  close(probe);
  size = sizeof got;
  ASSERT_EQ(getsockopt(relayEnd, SOL_SOCKET, SO_RCVBUF, &got, &size), 0);
  EXPECT_EQ(got, expected);
}

TEST_F(RelayServerTest, BrokenUpgradeIsAnsweredAndCounted) {
  Start();
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), server_->Port()});
  http::request<http::empty_body> request(http::verb::get, "/", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::connection, "Upgrade");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::sec_websocket_version, "13");  // and no key
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  EXPECT_EQ(response.result_int(), 400u);
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kBadHttp), 1u);
}

// A sender whose calls fill a receiver that reads slowly, or not at all: the receiver sits down in the sender's room
// with a tiny receive buffer, and the relay's own send buffer is small, so the queue fills after a few calls.
class BackpressureTest : public RelayServerTest {
 protected:
  static ServerOptions SmallQueues() {
    ServerOptions options;
    options.ratePerSecond = 1'000'000;
    options.rateBurst = 1'000'000;
    options.maxSendQueueBytes = 8 * 1024;
    options.socketSendBufferBytes = 4096;
    options.slowReaderTimeoutMs = 5000;
    return options;
  }
  // The clients go first: the relay's stop waits for them to close.
  void TearDown() override {
    pair_ = {};
    receiver_.reset();
    RelayServerTest::TearDown();
  }

  void SeatReceiver() {
    pair_ = MeetInRoom("flood");
    pair_.second->Send(msg::LeaveRoom{false});
    pair_.second->Expect<msg::Left>();
    pair_.first->Expect<msg::PlayerLeft>();
    receiver_ = Connect(2048);
    receiver_->Hello();
    receiver_->Send(msg::JoinRoom{"flood"});
    receiverSeat_ = receiver_->Expect<msg::Joined>().localPlayer;
    pair_.first->Expect<msg::PlayerEntered>();
    pair_.second.reset();
    AwaitConnections(2);
  }

  // About 3.5 KB each: two or three of them take the queue over its high mark.
  static msg::Call BigCall(int i) {
    return msg::Call{Target::Others, i, "Big", std::vector<Arg>(7, Arg(std::string(500, 'z')))};
  }

  // Waits until `counter` reaches `count` (the relay counts on its own thread).
  template <typename Counter>
  static void AwaitCount(const Counter& counter, std::uint64_t count) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter.load() < count && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_GE(counter.load(), count);
  }
  void AwaitPause() { AwaitCount(server_->GetMetrics().sendersPaused, 1); }

  std::uint64_t AllRefusals() const {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Refusal::kCount); ++i) {
      sum += server_->GetMetrics().Refusals(static_cast<Refusal>(i));
    }
    return sum;
  }

  // The receiver reads along as the sender floods it: the sender is held back, and the receiver gets every call.
  void ExpectSenderHeldBackAndNothingMissed();

  // The sender is still served: its ping is answered.
  void ExpectSenderAnswered() {
    pair_.first->Send(msg::Ping{9});
    EXPECT_EQ(pair_.first->SkipTo<msg::Pong>().nonce, 9u);
  }

  Pair pair_;
  std::unique_ptr<RawClient> receiver_;
  std::int32_t receiverSeat_ = 0;
};

TEST_F(BackpressureTest, AReceiverThatReadsSlowlyHoldsItsSenderBackAndMissesNothing) {
  Start(SmallQueues());
  SeatReceiver();
  ExpectSenderHeldBackAndNothingMissed();
}

// With several loops a receiver accepted on another loop than its room's moves there once seated, so its queue holds
// the sender back as on one loop. The sender (first connection) sits on the room's loop, the receiver (third) on
// another.
TEST_F(BackpressureTest, AReceiverFromAnotherLoopHoldsItsSenderBackOnceMovedToItsRoomsLoop) {
  ServerOptions options = SmallQueues();
  options.threads = 3;
  Start(options);
  SeatReceiver();
  EXPECT_EQ(server_->GetMetrics().connectionsMoved.load(), 2u);  // the first joiner too
  ExpectSenderHeldBackAndNothingMissed();
}

void BackpressureTest::ExpectSenderHeldBackAndNothingMissed() {
  constexpr int kCalls = 300;  // about 1 MB, far past the queue's bound
  std::thread flood([&] {
    for (int i = 0; i < kCalls; ++i) pair_.first->Send(BigCall(i));
  });
  std::uint32_t lastSeq = 0;
  for (int i = 0; i < kCalls; ++i) {
    msg::CallDelivered call = receiver_->Expect<msg::CallDelivered>();
    EXPECT_EQ(call.viewId, i);
    EXPECT_GT(call.seq, lastSeq);
    lastSeq = call.seq;
    if (call.viewId != i) break;
  }
  flood.join();
  EXPECT_GE(server_->GetMetrics().sendersPaused.load(), 1u);
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kSlowReader), 0u);
  EXPECT_EQ(server_->GetMetrics().sendQueueDrops.load(), 0u);
  ExpectSenderAnswered();
}

TEST_F(BackpressureTest, AReceiverThatStopsReadingIsCutOffAtTheSlowReaderTimeoutAndTheSenderGoesOn) {
  Start(SmallQueues());
  SeatReceiver();
  // More than the sockets hold while the relay reads nothing from the sender: the sending thread waits in between.
  std::thread flood([&] {
    for (int i = 0; i < 300; ++i) pair_.first->Send(BigCall(i));
  });
  AwaitPause();
  const auto& paused = server_->GetMetrics().sendersPaused;
  const auto& cut = server_->GetMetrics().refusals[static_cast<std::size_t>(Refusal::kSlowReader)];
  const std::uint64_t pauses = paused.load();
  clock_.Advance(4999);
  server_->CheckTimersNow();
  const std::uint64_t cutEarly = cut.load();
  clock_.Advance(1);
  server_->CheckTimersNow();
  if (cut.load() == 0) {
    // Now and then the kernel takes a few more of the receiver's bytes, which lets the sender go for a moment: the
    // hold that follows counts from then, and ends the same way.
    AwaitCount(paused, pauses + 1);
    clock_.Advance(5000);
    server_->CheckTimersNow();
  } else {
    EXPECT_EQ(cutEarly, 0u) << "cut off before the timeout";
  }
  EXPECT_EQ(cut.load(), 1u);
  flood.join();  // the sender is read again
  EXPECT_EQ(pair_.first->SkipTo<msg::PlayerLeft>().player, receiverSeat_);
  EXPECT_GE(server_->GetMetrics().sendQueueDrops.load(), 1u);
  EXPECT_EQ(AllRefusals(), 1u);
  ExpectSenderAnswered();
}

// A crowd of connections that each have more waiting than one read takes. Between two looks at its sockets the loop
// reads a bounded part of their backlogs, so another connection is answered after a few reads, not after a full read
// of every busy one: one read each of thousands held a loop's writes and timers back for seconds, and cut off
// receivers that kept reading as too slow to read.
TEST_F(RelayServerTest, ABusyCrowdLeavesTheLoopFreeToAnswerOthersBetweenReads) {
  ServerOptions options;
  options.ratePerSecond = 1'000'000;
  options.rateBurst = 1'000'000'000;
  options.maxRoomsPerAddress = 1000;
  Start(options);
  constexpr int kBusy = 80;
  constexpr std::size_t kOneRead = 64 * 1024;  // what the relay reads from a connection in one go
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i = 0; i < kBusy; ++i) {
    busy.push_back(Connect());
    busy.back()->Hello();
    busy.back()->Send(msg::CreateRoom{"busy-" + std::to_string(i), kTwoSeats});
    busy.back()->Expect<msg::Joined>();
  }
  auto other = Connect();
  other->Hello();
  // Calls to the others of a room with no one else in it: whole frames with a zero mask, some reads' worth, written
  // over and over.
  const Bytes payload = Encode(msg::Call{Target::Others, 1, "Busy", {std::string(400, 'b')}});
  Bytes frame{0x82, 0x80 | 126, static_cast<std::uint8_t>(payload.size() >> 8),
              static_cast<std::uint8_t>(payload.size())};
  frame.insert(frame.end(), 4, 0);
  frame.insert(frame.end(), payload.begin(), payload.end());
  Bytes frames;
  while (frames.size() < 4 * kOneRead) frames.insert(frames.end(), frame.begin(), frame.end());
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::vector<pollfd> sockets;
    for (auto& client : busy) sockets.push_back({client->NativeSocket(), POLLOUT, 0});
    std::vector<std::size_t> at(sockets.size(), 0);
    while (!stop.load()) {
      if (poll(sockets.data(), sockets.size(), 10) <= 0) continue;
      for (std::size_t k = 0; k < sockets.size(); ++k) {
        if ((sockets[k].revents & POLLOUT) == 0) continue;
        const ssize_t n =
            send(sockets[k].fd, frames.data() + at[k], frames.size() - at[k], MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) at[k] = (at[k] + static_cast<std::size_t>(n)) % frames.size();
      }
    }
  });
  const ShardedCounter& received = server_->GetMetrics().messagesReceived;
  const std::uint64_t framesPerRead = kOneRead / frame.size();
  // The relay is in the thick of it: on average every busy connection had a read.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received.load() < kBusy * framesPerRead && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  const std::uint64_t before = received.load();
  other->Send(msg::Ping{7});
  EXPECT_EQ(other->Expect<msg::Pong>().nonce, 7u);
  const std::uint64_t readMeanwhile = (received.load() - before) * frame.size();
  stop = true;
  flood.join();
  EXPECT_GE(before, kBusy * framesPerRead);
  // Before, the answer waited for a full read of every busy connection, twice (before the ping was read, and before
  // the answer was written).
  EXPECT_LT(readMeanwhile, kBusy * kOneRead) << "the busy connections' reads held the answer back";
  EXPECT_GT(readMeanwhile, 0u);  // the busy ones were still read, none was cut off
  EXPECT_EQ(server_->GetMetrics().connectionsOpen.load(), kBusy + 1);
  // Reset rather than closed, so the relay need not read the backlogs to their end first.
  for (auto& client : busy) {
    const linger reset{1, 0};
    setsockopt(client->NativeSocket(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
}

// While the relay holds a sender back it reads nothing from it: that time counts against none of the sender's own
// limits. The receiver sends a call each second, so that it is cut off for its slowness alone.
struct PausedSenderCase {
  const char* name;
  void (*limits)(ServerOptions&);
  bool sendsWhilePaused;  // small calls, one second's worth of the rate limit each second
  friend void PrintTo(const PausedSenderCase& c, std::ostream* out) { *out << c.name; }
};

class PausedSenderTest : public BackpressureTest, public ::testing::WithParamInterface<PausedSenderCase> {};

TEST_P(PausedSenderTest, IsNotCutOffForTheTimeItWasHeldBack) {
  ServerOptions options = SmallQueues();
  // Each connection's first deadline comes after a second, so the deadlines below are looked at when they come.
  options.helloTimeoutMs = 1000;
  GetParam().limits(options);
  Start(options);
  SeatReceiver();
  for (int i = 0; i < 16; ++i) pair_.first->Send(BigCall(i));
  AwaitPause();
  // The receiver's sends let the kernel take a few more of its bytes now and then, which lets the sender go for a
  // moment: the receiver is cut off five seconds after the pause that holds.
  const auto& slow = server_->GetMetrics().refusals[static_cast<std::size_t>(Refusal::kSlowReader)];
  for (int second = 1; second <= 20 && slow.load() == 0; ++second) {
    const std::uint64_t received = server_->GetMetrics().messagesReceived.load();
    receiver_->Send(msg::Call{Target::Others, 0, "Alive", {}});
    AwaitCount(server_->GetMetrics().messagesReceived, received + 1);
    if (GetParam().sendsWhilePaused) {
      for (int i = 0; i < 10; ++i) pair_.first->Send(msg::Call{Target::Others, 0, "Small", {}});
    }
    clock_.Advance(1000);
    server_->CheckTimersNow();
  }
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kSlowReader), 1u);
  ExpectSenderAnswered();
  EXPECT_EQ(AllRefusals(), 1u) << "the sender was cut off too";
}

INSTANTIATE_TEST_SUITE_P(Cases, PausedSenderTest,
                         ::testing::Values(PausedSenderCase{"Idle", [](ServerOptions& o) { o.idleTimeoutMs = 3000; },
                                                            false},
                                           PausedSenderCase{"UnansweredPing",
                                                            [](ServerOptions& o) {
                                                              o.pingIntervalMs = 1000;
                                                              o.pingTimeoutMs = 2000;
                                                            },
                                                            false},
                                           PausedSenderCase{"RateLimit",
                                                            [](ServerOptions& o) {
                                                              o.ratePerSecond = 10;
                                                              o.rateBurst = 20;
                                                            },
                                                            true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RelayServerTest, DroppedConnectionTakesItsSeatBackWithTheMissedCallsInOrder) {
  Start();
  Pair pair = MeetInRoom("drop");
  pair.first->Drop();
  EXPECT_EQ(pair.second->Expect<msg::PlayerInactive>().player, pair.firstJoined.localPlayer);
  for (int i = 0; i < 3; ++i) pair.second->Send(msg::Call{Target::Others, 2, "Missed" + std::to_string(i), {}});

  clock_.Advance(19'000);  // within the room's 20 s time to live
  server_->CheckTimersNow();
  auto back = Connect();
  back->Send(msg::Hello{"noughts-and-crosses", "1", pair.firstWelcome.sessionToken, 0});
  msg::Welcome welcome = back->Expect<msg::Welcome>();
  EXPECT_TRUE(welcome.resumed);
  EXPECT_TRUE(welcome.inRoom);
  EXPECT_EQ(back->Expect<msg::Joined>().localPlayer, pair.firstJoined.localPlayer);
  for (int i = 0; i < 3; ++i) {
    msg::CallDelivered call = back->Expect<msg::CallDelivered>();
    EXPECT_EQ(call.method, "Missed" + std::to_string(i));
    EXPECT_EQ(call.seq, static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(pair.second->Expect<msg::PlayerReturned>().player, pair.firstJoined.localPlayer);
  back->Send(msg::Ping{1});
  EXPECT_EQ(back->Expect<msg::Pong>().nonce, 1u) << "a replayed call came twice";
}

// A normal close gives the seat up at once; any other end of the connection keeps it for the time to live.
struct GoodbyeCase {
  const char* name;
  void (*end)(RawClient&);
  bool keepsSeat;
  friend void PrintTo(const GoodbyeCase& c, std::ostream* out) { *out << c.name; }
};

class GoodbyeTest : public RelayServerTest, public ::testing::WithParamInterface<GoodbyeCase> {};

TEST_P(GoodbyeTest, TheRoomHearsAtOnceAndTheTokenResumesOnlyAKeptSeat) {
  Start();
  Pair pair = MeetInRoom("goodbye");
  GetParam().end(*pair.first);
  if (GetParam().keepsSeat) {
    EXPECT_EQ(pair.second->Expect<msg::PlayerInactive>().player, pair.firstJoined.localPlayer);
  } else {
    EXPECT_EQ(pair.second->Expect<msg::PlayerLeft>().player, pair.firstJoined.localPlayer);
  }
  auto back = Connect();
  back->Send(msg::Hello{"noughts-and-crosses", "1", pair.firstWelcome.sessionToken, 0});
  msg::Welcome welcome = back->Expect<msg::Welcome>();
  EXPECT_EQ(welcome.resumed, GetParam().keepsSeat);
  EXPECT_EQ(welcome.inRoom, GetParam().keepsSeat);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodbyeTest,
                         ::testing::Values(GoodbyeCase{"NormalClose", [](RawClient& c) { c.CloseWith(1000); }, false},
                                           GoodbyeCase{"GoingAwayClose", [](RawClient& c) { c.CloseWith(1001); }, true},
                                           GoodbyeCase{"Dropped", [](RawClient& c) { c.Drop(); }, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RelayServerTest, DroppedSeatIsFreedAfterTheTimeToLive) {
  Start();
  Pair pair = MeetInRoom("expire");
  pair.first->Drop();
  pair.second->Expect<msg::PlayerInactive>();
  clock_.Advance(19'999);
  server_->CheckTimersNow();
  clock_.Advance(1);
  server_->CheckTimersNow();
  EXPECT_EQ(pair.second->Expect<msg::PlayerLeft>().player, pair.firstJoined.localPlayer);
}

// Deadlines on the hand clock: the server checks them when told, so each case steps exactly past its limit.
struct TimerCase {
  const char* name;
  bool sendHello;
  bool keepAlive;  // the client pings the server
  std::int64_t advanceMs;
  std::optional<std::uint16_t> closeCode;  // none: dropped without a close frame
  Refusal counted;
  friend void PrintTo(const TimerCase& c, std::ostream* out) { *out << c.name; }
};

class ServerTimerTest : public RelayServerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(ServerTimerTest, ClosesTheConnectionAtItsDeadline) {
  ServerOptions options;
  options.helloTimeoutMs = 5000;
  options.pingIntervalMs = 15000;
  options.pingTimeoutMs = 10000;
  options.idleTimeoutMs = 60000;
  Start(options);
  const TimerCase& c = GetParam();
  auto client = Connect();
  AwaitWebSockets(1);
  if (c.sendHello) client->Hello();

  // Up to one step short of the deadline nothing happens. A live client's pings keep the connection from being
  // taken as lost; they are no messages, so they do not keep it from being idle.
  for (std::int64_t step = 0; step + 1000 < c.advanceMs; step += 1000) {
    clock_.Advance(1000);
    server_->CheckTimersNow();
    if (c.keepAlive) client->WebSocketPing();
  }
  clock_.Advance(1000);
  server_->CheckTimersNow();
  // After a ping timeout the server drops the connection: a reader sees the end.
  clock_.Advance(c.closeCode ? 0 : options.pingTimeoutMs);
  server_->CheckTimersNow();
  RawClient::Closed end = client->ExpectClosed();
  EXPECT_EQ(end.code, c.closeCode);
  EXPECT_EQ(server_->GetMetrics().Refusals(c.counted), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerTimerTest,
    ::testing::Values(TimerCase{"NoHello", false, false, 5000, static_cast<std::uint16_t>(CloseCode::HelloTimeout),
                                Refusal::kHelloTimeout},
                      TimerCase{"Idle", true, true, 60000, static_cast<std::uint16_t>(CloseCode::IdleTimeout),
                                Refusal::kIdleTimeout},
                      TimerCase{"UnansweredPing", true, false, 15000, std::nullopt, Refusal::kPingTimeout}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RelayServerTest, ConnectionThatNeverUpgradesIsDroppedAtTheHelloDeadline) {
  ServerOptions options;
  options.helloTimeoutMs = 5000;
  Start(options);
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket silent(ioc);
  silent.connect({boost::asio::ip::make_address("127.0.0.1"), server_->Port()});
  ASSERT_NO_FATAL_FAILURE(AwaitConnections(1));
  clock_.Advance(4999);
  server_->CheckTimersNow();
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kHelloTimeout), 0u);
  clock_.Advance(1);
  server_->CheckTimersNow();
  // A server that never closes fails the test instead of hanging it.
  pollfd closed{silent.native_handle(), POLLIN, 0};
  ASSERT_EQ(poll(&closed, 1, 5000), 1);
  char byte = 0;
  boost::system::error_code ec;
  silent.read_some(boost::asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kHelloTimeout), 1u);
}

TEST_F(RelayServerTest, ConnectionOverTheCapIsRefusedWhileHealthChecksAreAnswered) {
  ServerOptions options;
  options.maxConnections = 2;
  Start(options);
  auto a = Connect();
  auto b = Connect();
  a->Hello();
  b->Hello();
  EXPECT_EQ(HttpGet("/healthz"), std::make_pair(200, std::string("ok\n")));
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kConnectionCap), 0u) << "a health check is no refusal";
  auto third = Connect();
  EXPECT_EQ(third->ExpectClosed().code,
            std::optional<std::uint16_t>(static_cast<std::uint16_t>(CloseCode::ServerFull)));
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kConnectionCap), 1u);
  a->Send(msg::Ping{3});
  EXPECT_EQ(a->Expect<msg::Pong>().nonce, 3u);
}

TEST_F(RelayServerTest, OneAddressHoldsNoMoreSessionsAndRoomsThanItsBounds) {
  ServerOptions options;
  options.maxSessionsPerAddress = 3;
  options.maxRoomsPerAddress = 1;
  Start(options);
  Pair pair = MeetInRoom("mine");
  pair.second->Drop();  // the dropped player's session still counts while it keeps the seat
  pair.first->Expect<msg::PlayerInactive>();

  auto third = Connect();
  third->Hello();
  third->Send(msg::CreateRoom{"another", kTwoSeats});
  EXPECT_EQ(third->Expect<msg::CreateFailed>(),
            (msg::CreateFailed{FailCode::TooManyRooms, "too many rooms from this address"}));
  auto fourth = Connect();
  fourth->Send(msg::Hello{"noughts-and-crosses", "1", "", 0});
  RawClient::Closed end = fourth->ExpectClosed();
  EXPECT_EQ(end.code, std::optional<std::uint16_t>(static_cast<std::uint16_t>(CloseCode::PeerLimit)));
  EXPECT_EQ(end.reason, "too many sessions from this address");
  EXPECT_EQ(server_->GetMetrics().Refusals(Refusal::kPeerLimit), 1u);
}

TEST_F(RelayServerTest, TheRoomCapIsAnOption) {
  ServerOptions options;
  options.maxRooms = 1;
  Start(options);
  auto a = Connect();
  auto b = Connect();
  a->Hello();
  b->Hello();
  a->Send(msg::CreateRoom{"only", kTwoSeats});
  a->Expect<msg::Joined>();
  b->Send(msg::CreateRoom{"second", kTwoSeats});
  EXPECT_EQ(b->Expect<msg::CreateFailed>(), (msg::CreateFailed{FailCode::TooManyRooms, "relay has too many rooms"}));
}

TEST_F(RelayServerTest, StopsByItselfOnceNoConnectionWasOpenForTheIdleTime) {
  ServerOptions options;
  options.exitWhenIdleMs = 30000;
  Start(options);
  const auto step = [this](std::int64_t ms) {
    clock_.Advance(ms);
    server_->CheckTimersNow();
  };
  step(29999);
  EXPECT_FALSE(server_->Stopping());
  // A player online keeps it running however long the match lasts.
  auto player = Connect();
  player->Hello();
  step(60000);
  EXPECT_FALSE(server_->Stopping());
  player->CloseWith(1000);
  AwaitConnections(0);
  // A health check is a connection too.
  step(20000);
  EXPECT_EQ(HttpGet("/healthz").first, 200);
  AwaitConnections(0);
  step(29999);
  EXPECT_FALSE(server_->Stopping());
  step(1);
  EXPECT_TRUE(server_->Stopping());
  auto stopped = std::async(std::launch::async, [this] { server_->Wait(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(RelayServerTest, TheStopDeadlineIsCheckedOnTheHandClockToo) {
  ServerOptions options;
  options.tickMs = 3'600'000;  // only CheckTimersNow() checks the deadlines
  Start(options);
  auto client = Connect();
  client->Hello();
  server_->Stop();
  server_->CheckTimersNow();  // every loop has begun to stop
  clock_.Advance(options.closeTimeoutMs);
  server_->CheckTimersNow();
  // The client never answered its close frame, and is dropped at the deadline.
  auto stopped = std::async(std::launch::async, [this] { server_->Wait(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  client->ExpectClosed();  // lets a relay that missed its deadline end
  stopped.wait();
  server_->CheckTimersNow();  // a relay that has ended runs nothing, and returns
}

TEST_F(RelayServerTest, SignalsAreHandledWhenAskedForAfterTheStart) {
  Start();
  server_->HandleSignals();
  ASSERT_EQ(raise(SIGINT), 0);
  auto stopped = std::async(std::launch::async, [this] { server_->Wait(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(server_->Stopping());
}

TEST_F(RelayServerTest, HealthAndMetricsAnswerOnTheSamePort) {
  Start();
  auto client = Connect();
  client->Hello();
  client->Send(msg::CreateRoom{"metered", kTwoSeats});
  client->Expect<msg::Joined>();

  auto [healthStatus, health] = HttpGet("/healthz");
  EXPECT_EQ(healthStatus, 200);
  EXPECT_EQ(health, "ok\n");
  auto [metricsStatus, metrics] = HttpGet("/metrics");
  EXPECT_EQ(metricsStatus, 200);
  // This HTTP connection counts too.
  EXPECT_NE(metrics.find("\nrelay_connections 2\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nrelay_rooms 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("relay_refusals_total{cause=\"rate_limited\"} 0\n"), std::string::npos);
  EXPECT_NE(metrics.find("relay_send_queue_drops_total 0\n"), std::string::npos);
  EXPECT_EQ(HttpGet("/elsewhere").first, 404);
}

}  // namespace
}  // namespace relay
