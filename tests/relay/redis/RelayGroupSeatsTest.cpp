#include <gtest/gtest.h>

#include <map>
#include <set>

#include "RelayGroup.h"

namespace relay::test {
namespace {

using RelayGroupSeats = RelayGroupTest;

TEST_F(RelayGroupSeats, ARoomNameTakenOnOneRelayIsRefusedOnAnother) {
  StartRelays(3);
  Player a(Port(0));
  Player b(Port(1));
  a.Create("lobby");
  b.client.Send(msg::CreateRoom{"lobby", {2, true, 20000}});
  const auto failed = b.client.Expect<msg::CreateFailed>();
  EXPECT_EQ(failed.code, FailCode::NameTaken);
  EXPECT_EQ(failed.message, "room name taken");
}

// Calls taken together go to Redis together: one from a client in no room ends that client's session alone, and the
// others' calls around it arrive once and in order, as do calls after a player left one room for another.
TEST_F(RelayGroupSeats, CallsTakenTogetherKeepTheirOrderWhenOneOfThemIsRefused) {
  StartRelays(3);
  Player ann(Port(0));
  Player bob(Port(1));
  Player carl(Port(0));
  ann.Host(bob);
  ann.Move(1);
  carl.Move(9);
  ann.Move(2);
  ann.Move(3);
  const auto refused = carl.client.ExpectClosed();
  EXPECT_EQ(refused.code, std::optional<std::uint16_t>(4001));
  EXPECT_EQ(refused.reason, "not in a room");
  for (int cell = 1; cell <= 3; ++cell) EXPECT_EQ(bob.ExpectMove(), cell);
  Player carlAgain(Port(2), carl.token, 0);
  EXPECT_FALSE(carlAgain.welcome.resumed);

  // Ann moves on to a room of her own with Carl: her calls reach the new room only.
  ann.client.Send(msg::LeaveRoom{false});
  ann.client.Expect<msg::Left>();
  EXPECT_EQ(bob.client.Expect<msg::PlayerLeft>().player, 1);
  ann.Create("s");
  carlAgain.Join("s");
  ann.client.Expect<msg::PlayerEntered>();
  ann.Move(7);
  EXPECT_EQ(carlAgain.ExpectMove(), 7);
  bob.Move(8);
  ann.Move(6);
  EXPECT_EQ(carlAgain.ExpectMove(), 6);
  EXPECT_EQ(carlAgain.lastSeq, 2u);
}

// The bounds of one client address hold across the group, wherever the load balancer sends its connections.
TEST_F(RelayGroupSeats, AClientAddressIsBoundedAcrossRelays) {
  StartRelays(3, [](ServerOptions& options) {
    options.maxSessionsPerAddress = 3;
    options.maxRoomsPerAddress = 1;
  });
  Player a(Port(0));
  Player b(Port(1));
  a.Create("first");
  b.client.Send(msg::CreateRoom{"second", {2, true, 0}});
  EXPECT_EQ(b.client.Expect<msg::CreateFailed>().message, "too many rooms from this address");
  {
    Player c(Port(2));
    RawClient d(Port(2));
    d.Send(msg::Hello{"noughts-and-crosses", "1", "", 0});
    const auto refused = d.ExpectClosed();
    EXPECT_EQ(refused.code, std::optional<std::uint16_t>(4011));
    EXPECT_EQ(refused.reason, "too many sessions from this address");
  }
  // A room that ends frees its place.
  a.client.Send(msg::LeaveRoom{false});
  a.client.Expect<msg::Left>();
  EXPECT_TRUE(b.Create("second").created);
}

// Fifty clients on three relays race for the seats of ten rooms: every room ends with exactly two players, nobody is
// seated twice and numbers are never given twice.
TEST_F(RelayGroupSeats, ClientsOnThreeRelaysRacingForSeatsFillEachRoomExactly) {
  StartRelays(3);
  constexpr int kRooms = 10;
  std::vector<std::unique_ptr<Player>> creators;
  for (int r = 0; r < kRooms; ++r) {
    creators.push_back(std::make_unique<Player>(Port(static_cast<std::size_t>(r % 3))));
    creators.back()->Create("room-" + std::to_string(r));
  }
  std::vector<std::unique_ptr<Player>> racers;
  for (int i = 0; i < 40; ++i) racers.push_back(std::make_unique<Player>(Port(static_cast<std::size_t>(i % 3))));
  // Every request goes out before any answer is read.
  for (int i = 0; i < 40; ++i) {
    if (i % 2 == 0) {
      racers[static_cast<std::size_t>(i)]->client.Send(msg::JoinRandom{});
    } else {
      racers[static_cast<std::size_t>(i)]->client.Send(msg::JoinRoom{"room-" + std::to_string(i % kRooms)});
    }
  }
  std::map<std::string, std::set<std::int32_t>> seated;
  int refused = 0;
  for (auto& racer : racers) {
    const RawClient::Received got = racer->client.Next();
    ASSERT_TRUE(std::holds_alternative<ServerMessage>(got));
    const auto& message = std::get<ServerMessage>(got);
    if (const auto* joined = std::get_if<msg::Joined>(&message)) {
      EXPECT_TRUE(seated[joined->room].insert(joined->localPlayer).second) << "number given twice";
      EXPECT_EQ(joined->players.size(), 2u);
    } else if (const auto* full = std::get_if<msg::JoinFailed>(&message)) {
      EXPECT_EQ(full->code, FailCode::RoomFull);
      ++refused;
    } else {
      EXPECT_TRUE(std::holds_alternative<msg::JoinRandomFailed>(message));
      ++refused;
    }
  }
  EXPECT_EQ(seated.size(), static_cast<std::size_t>(kRooms));
  for (const auto& [room, numbers] : seated) {
    EXPECT_EQ(numbers, (std::set<std::int32_t>{2})) << room;
    EXPECT_EQ(redis_->Command({"HLEN", "relay:r:" + room + ":s"}), "2") << room;
  }
  EXPECT_EQ(refused, 30);
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:open"}), "0");

  // A seat given up is taken with a new number.
  for (auto& creator : creators) creator->client.Expect<msg::PlayerEntered>();
  creators[0]->client.Send(msg::LeaveRoom{false});
  creators[0]->client.Expect<msg::Left>();
  Player late(Port(2));
  EXPECT_EQ(late.Join("room-0").localPlayer, 3);
}

// How a dropped player comes back on another relay: the calls it had, how many calls were sent while it was away,
// and what it gets.
struct ResumeCase {
  const char* name;
  std::uint32_t lastSeqHad;  // the client says it had calls up to this seq (2 were delivered before the drop)
  int missed;                // calls sent while it was away
  bool keepsSeat;
};

// The same cases against one relay with its rooms in memory and against three relays on Redis.
class RelayGroupResume : public RelayGroupTest, public ::testing::WithParamInterface<std::tuple<bool, ResumeCase>> {
 protected:
  RelayGroupResume() { inMemory_ = std::get<0>(GetParam()); }
};

TEST_P(RelayGroupResume, OnAnotherRelayTheMissedCallsComeOnceAndInOrder) {
  StartRelays(3);
  const ResumeCase c = std::get<1>(GetParam());
  Player a(Port(0));
  Player b(Port(1));
  a.Host(b);
  a.Move(0);
  a.Move(1);
  EXPECT_EQ(b.ExpectMove(), 0);
  EXPECT_EQ(b.ExpectMove(), 1);
  b.client.Drop();
  EXPECT_EQ(a.client.Expect<msg::PlayerInactive>().player, 2);
  // Sent to everybody, so that the sender's own copies show when the group has taken them all.
  for (int cell = 0; cell < c.missed; ++cell) a.client.Send(msg::Call{Target::All, 1, "Move", {100 + cell}});
  for (int cell = 0; cell < c.missed; ++cell) EXPECT_EQ(a.ExpectMove(), 100 + cell);

  Player back(Port(2), b.token, c.lastSeqHad);
  if (!c.keepsSeat) {
    EXPECT_EQ(a.client.SkipTo<msg::PlayerLeft>().player, 2);
    EXPECT_FALSE(back.welcome.resumed);
    return;
  }
  EXPECT_TRUE(back.welcome.resumed);
  EXPECT_TRUE(back.welcome.inRoom);
  EXPECT_EQ(back.welcome.callsReceived, 0u);
  const auto joined = back.client.Expect<msg::Joined>();
  EXPECT_EQ(joined.localPlayer, 2);
  for (std::uint32_t seq = c.lastSeqHad + 1; seq <= 2u + static_cast<std::uint32_t>(c.missed); ++seq) {
    const auto call = back.client.Expect<msg::CallDelivered>();
    EXPECT_EQ(call.seq, seq);
    EXPECT_EQ(call.sender, 1);
    EXPECT_EQ(std::get<std::int32_t>(call.args[0]),
              seq <= 2 ? static_cast<std::int32_t>(seq) - 1 : 100 + static_cast<std::int32_t>(seq) - 3);
  }
  EXPECT_EQ(a.client.Expect<msg::PlayerReturned>().player, 2);
  // Nothing more was replayed: the next call is a new one.
  a.Move(7);
  EXPECT_EQ(back.ExpectMove(), 7);
  EXPECT_EQ(back.lastSeq, 3u + static_cast<std::uint32_t>(c.missed));
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayGroupResume,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(ResumeCase{"MissedWhileAway", 2, 5, true},
                                                              ResumeCase{"SomeLostOnTheWayToo", 1, 5, true},
                                                              ResumeCase{"NothingMissed", 2, 0, true},
                                                              ResumeCase{"AtTheBound", 2, 256, true},
                                                              ResumeCase{"OneBeyondTheBound", 2, 257, false})),
                         [](const ::testing::TestParamInfo<std::tuple<bool, ResumeCase>>& param) {
                           return std::string(std::get<0>(param.param) ? "InMemory" : "Redis") +
                                  std::get<1>(param.param).name;
                         });

// The away seat's time to live ends once for the whole group: the others hear "player left" once.
TEST_F(RelayGroupSeats, AnAwaySeatExpiresOnceWhicheverRelaysTick) {
  StartRelays(3);
  Player a(Port(0));
  Player b(Port(1));
  a.Create("r", {2, true, 5000});
  b.Join("r");
  a.client.Expect<msg::PlayerEntered>();
  b.client.Drop();
  EXPECT_EQ(a.client.Expect<msg::PlayerInactive>().player, 2);
  Advance(4999);
  Advance(2);
  Advance(1000);
  EXPECT_EQ(a.client.Expect<msg::PlayerLeft>().player, 2);
  // A call to everybody comes back to its sender next: no second "player left" came before it.
  a.client.Send(msg::Call{Target::All, 1, "Ping", {}});
  EXPECT_EQ(a.client.Expect<msg::CallDelivered>().method, "Ping");
  Player late(Port(2), b.token, 0);
  EXPECT_FALSE(late.welcome.resumed);
}

}  // namespace
}  // namespace relay::test
