#include <gtest/gtest.h>

#include "RelayGroup.h"

namespace relay::test {
namespace {

// Where the two players connect, and how they meet.
struct Meeting {
  const char* name;
  std::size_t first;
  std::size_t second;
  bool random;
};

// The same cases against one relay with its rooms in memory and against three relays on Redis.
class RelayGroupMatch : public RelayGroupTest, public ::testing::WithParamInterface<std::tuple<bool, Meeting>> {
 protected:
  RelayGroupMatch() { inMemory_ = std::get<0>(GetParam()); }
};

TEST_P(RelayGroupMatch, PlayersMeetPlayAndPlayAgain) {
  StartRelays(3);
  const Meeting m = std::get<1>(GetParam());
  Player a(Port(m.first), "Ann");
  Player b(Port(m.second), "Bob");
  for (int match = 0; match < 2; ++match) {
    const std::string room = "room-" + std::to_string(match);
    const msg::Joined created = a.Create(room);
    EXPECT_TRUE(created.created);
    msg::Joined joined;
    if (m.random) {
      b.client.Send(msg::JoinRandom{});
      joined = b.client.Expect<msg::Joined>();
    } else {
      joined = b.Join(room);
    }
    EXPECT_EQ(joined.room, room);
    EXPECT_EQ(joined.localPlayer, 2);
    ASSERT_EQ(joined.players.size(), 2u);
    EXPECT_EQ(joined.players[0].nickname, "Ann");
    const auto entered = a.client.Expect<msg::PlayerEntered>();
    EXPECT_EQ(entered.player.number, 2);
    EXPECT_EQ(entered.player.nickname, "Bob");

    // Moves alternate; each arrives once, in order, stamped with its sender.
    for (int cell = 0; cell < 5; ++cell) {
      Player& mover = cell % 2 == 0 ? a : b;
      Player& other = cell % 2 == 0 ? b : a;
      mover.Move(cell);
      EXPECT_EQ(other.ExpectMove(), cell);
    }
    // A burst from one sender keeps its order.
    for (int cell = 10; cell < 20; ++cell) a.Move(cell);
    for (int cell = 10; cell < 20; ++cell) EXPECT_EQ(b.ExpectMove(), cell);

    // Both leave; the room is gone and its name free again.
    b.client.Send(msg::LeaveRoom{false});
    b.client.Expect<msg::Left>();
    EXPECT_EQ(a.client.Expect<msg::PlayerLeft>().player, 2);
    a.client.Send(msg::LeaveRoom{false});
    a.client.Expect<msg::Left>();
  }
  if (!inMemory_) {
    EXPECT_EQ(redis_->Command({"EXISTS", "relay:r:room-0"}), "0");
    EXPECT_EQ(redis_->Command({"ZCARD", "relay:open"}), "0");
    // What a relay has read of its inbox goes at its next heartbeat: an inbox holds only what is still on its way.
    bool trimmed = false;
    for (int i = 0; i < 100 && !trimmed; ++i) {
      Advance(200);
      trimmed = true;
      for (int r = 0; r < 3; ++r) {
        if (std::stoi(redis_->Command({"XLEN", "relay:in:relay-" + std::to_string(r)})) > 1) trimmed = false;
      }
      if (!trimmed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(trimmed);
  }
}

INSTANTIATE_TEST_SUITE_P(Meetings, RelayGroupMatch,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Meeting{"SameRelayByName", 0, 0, false},
                                                              Meeting{"TwoRelaysByName", 0, 1, false},
                                                              Meeting{"SameRelayRandom", 1, 1, true},
                                                              Meeting{"TwoRelaysRandom", 1, 2, true})),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Meeting>>& param) {
                           return std::string(std::get<0>(param.param) ? "InMemory" : "Redis") +
                                  std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace relay::test
