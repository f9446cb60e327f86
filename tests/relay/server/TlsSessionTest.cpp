// The relay's TLS connections: records reaching it in every grouping, and peers that go at awkward moments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "LoopbackRelayTest.h"
#include "TestCertificate.h"
#include "TlsTestClient.h"

namespace relay {
namespace {

using test::TlsTestClient;

constexpr RoomOptions kTwoSeats{2, true, 20000};

class TlsSessionTest : public test::LoopbackRelayTest {
 protected:
  void SetUp() override { Start(TlsOptions()); }
  ServerOptions TlsOptions() const {
    ServerOptions options;
    options.certFile = certificate_.CertFile();
    options.keyFile = certificate_.KeyFile();
    options.rateBurst = 1000;  // the hand clock does not move: the burst is all a client may send
    return options;
  }

  // A client through TLS and the WebSocket upgrade, welcomed by the relay.
  std::unique_ptr<TlsTestClient> Welcomed() {
    auto client = std::make_unique<TlsTestClient>(server_->Port());
    client->QueueUpgrade();
    client->SendQueued();
    EXPECT_TRUE(client->AwaitUpgrade());
    client->Queue(msg::Hello{"noughts-and-crosses", "1", "", 0});
    client->SendQueued();
    client->Expect<msg::Welcome>();
    return client;
  }

  // Two welcomed clients in one room; the first created it.
  std::pair<std::unique_ptr<TlsTestClient>, std::unique_ptr<TlsTestClient>> MeetInRoom(const std::string& name) {
    auto first = Welcomed();
    first->Queue(msg::CreateRoom{name, kTwoSeats});
    first->SendQueued();
    first->Expect<msg::Joined>();
    auto second = Welcomed();
    second->Queue(msg::JoinRoom{name});
    second->SendQueued();
    second->Expect<msg::Joined>();
    first->Expect<msg::PlayerEntered>();
    return {std::move(first), std::move(second)};
  }

  test::TestCertificate certificate_;
};

// The relay's TLS session tickets follow the handshake; a client already gone makes those writes fail. The relay
// carries on with the others rather than being ended by the broken pipe.
TEST_F(TlsSessionTest, OutlivesClientsThatLeaveRightAfterTheHandshake) {
  for (int i = 0; i < 20; ++i) {
    TlsTestClient leaving(server_->Port());
    leaving.SendQueued();
    leaving.Close();
  }
  auto client = Welcomed();
  client->Queue(msg::CreateRoom{"still-here", kTwoSeats});
  client->SendQueued();
  EXPECT_TRUE(client->Expect<msg::Joined>().created);
}

// The last handshake flight, the upgrade request and the hello all in one write: the relay finds the request and the
// hello among what it read with the handshake.
TEST_F(TlsSessionTest, ReadsWhatCameWithTheHandshake) {
  TlsTestClient client(server_->Port());
  client.QueueUpgrade();
  client.Queue(msg::Hello{"noughts-and-crosses", "1", "", 0});
  client.SendQueued();
  ASSERT_TRUE(client.AwaitUpgrade());
  EXPECT_FALSE(client.Expect<msg::Welcome>().sessionToken.empty());
}

// How many bytes each socket write carries: every record at once, cuts inside records, one byte at a time.
class TlsRecordsTest : public TlsSessionTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TlsRecordsTest, EveryCallArrivesInOrderHoweverTheRecordsAreCut) {
  auto [first, second] = MeetInRoom("records");
  constexpr int kCalls = 60;
  for (int i = 0; i < kCalls; ++i) {
    first->Queue(msg::Call{Target::Others, i, "Move", {std::int32_t{i}, std::string(i * 7, 'x')}});
  }
  first->SendQueued(GetParam());
  for (int i = 0; i < kCalls; ++i) {
    const msg::CallDelivered call = second->Expect<msg::CallDelivered>();
    ASSERT_EQ(call.viewId, i);
    EXPECT_EQ(call.method, "Move");
    ASSERT_EQ(call.args.size(), 2u);
    EXPECT_EQ(std::get<std::string>(call.args[1]).size(), static_cast<std::size_t>(i * 7));
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, TlsRecordsTest,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{1000}),
                         [](const auto& write) {
                           return write.param == 0 ? "AllAtOnce" : "Of" + std::to_string(write.param);
                         });

// A sender's backlog larger than its partner's send queue arrives at once. The relay reads it in turns and writes
// between them, so a partner that reads along gets every call rather than being cut off as a slow reader.
class TlsBacklogTest : public TlsSessionTest {
 protected:
  void SetUp() override {
    ServerOptions options = TlsOptions();
    options.maxSendQueueBytes = 96 * 1024;
    options.rateBurst = 10000;
    Start(options);
  }
};

TEST_F(TlsBacklogTest, APartnerThatReadsAlongGetsABacklogLargerThanItsQueue) {
  auto [sender, receiver] = MeetInRoom("backlog");
  constexpr int kCalls = 600;  // about 250 KB of calls
  int received = 0;
  std::thread reading([&, &receiver = receiver] {
    while (received < kCalls) {
      std::optional<ServerMessage> message = receiver->Next();
      if (!message || !std::holds_alternative<msg::CallDelivered>(*message)) return;
      ++received;
    }
  });
  for (int i = 0; i < kCalls; ++i) sender->Queue(msg::Call{Target::Others, i, "Move", {std::string(400, 'b')}});
  sender->SendQueued();
  reading.join();
  EXPECT_EQ(received, kCalls);
  EXPECT_EQ(server_->GetMetrics().sendQueueDrops.load(), 0u);
}

// With three loops the joining player's TLS connection moves to the loop of the room: what it sent with the join is
// heard there in order, and the TLS session carries on after the move in both directions.
TEST_F(TlsSessionTest, AConnectionMovesToItsRoomsLoopWithItsTlsSession) {
  StopServer();
  ServerOptions options = TlsOptions();
  options.threads = 3;
  Start(options);
  auto host = Welcomed();   // loop 0, where the room is
  auto guest = Welcomed();  // loop 1
  host->Queue(msg::CreateRoom{"moving", kTwoSeats});
  host->SendQueued();
  host->Expect<msg::Joined>();
  guest->Queue(msg::JoinRoom{"moving"});
  guest->Queue(msg::Call{Target::Others, 1, "WithTheJoin", {}});
  guest->SendQueued();
  guest->Expect<msg::Joined>();
  host->Expect<msg::PlayerEntered>();
  EXPECT_EQ(host->Expect<msg::CallDelivered>().method, "WithTheJoin");
  EXPECT_EQ(server_->GetMetrics().connectionsMoved.load(), 1u);
  for (int i = 0; i < 5; ++i) {
    guest->Queue(msg::Call{Target::Others, 1, "After", {std::int32_t{i}}});
    host->Queue(msg::Call{Target::Others, 1, "Back", {std::int32_t{i}}});
  }
  guest->SendQueued(7);  // records cut into small pieces
  host->SendQueued();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host->Expect<msg::CallDelivered>().args.at(0), Arg(std::int32_t{i}));
    EXPECT_EQ(guest->Expect<msg::CallDelivered>().args.at(0), Arg(std::int32_t{i}));
  }
}

}  // namespace
}  // namespace relay
