// The relay's TLS connections: records reaching it in every grouping, and peers that go at awkward moments.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoopbackRelayTest.h"
#include "TestCertificate.h"
#include "TlsTestClient.h"

namespace relay {
namespace {

using test::TlsTestClient;

constexpr RoomOptions kTwoSeats{2, true, 20000};

class TlsSessionTest : public test::LoopbackRelayTest {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.certFile = certificate_.CertFile();
    options.keyFile = certificate_.KeyFile();
    options.rateBurst = 1000;  // the hand clock does not move: the burst is all a client may send
    Start(options);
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
  auto first = Welcomed();
  first->Queue(msg::CreateRoom{"records", kTwoSeats});
  first->SendQueued();
  const msg::Joined joined = first->Expect<msg::Joined>();
  auto second = Welcomed();
  second->Queue(msg::JoinRoom{"records"});
  second->SendQueued();
  second->Expect<msg::Joined>();
  first->Expect<msg::PlayerEntered>();

  constexpr int kCalls = 60;
  for (int i = 0; i < kCalls; ++i) {
    first->Queue(msg::Call{Target::Others, i, "Move", {std::int32_t{i}, std::string(i * 7, 'x')}});
  }
  first->SendQueued(GetParam());
  for (int i = 0; i < kCalls; ++i) {
    const msg::CallDelivered call = second->Expect<msg::CallDelivered>();
    ASSERT_EQ(call.viewId, i);
    EXPECT_EQ(call.sender, joined.localPlayer);
    ASSERT_EQ(call.args.size(), 2u);
    EXPECT_EQ(std::get<std::string>(call.args[1]).size(), static_cast<std::size_t>(i * 7));
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, TlsRecordsTest,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{1000}),
                         [](const auto& write) {
                           return write.param == 0 ? "AllAtOnce" : "Of" + std::to_string(write.param);
                         });

}  // namespace
}  // namespace relay
