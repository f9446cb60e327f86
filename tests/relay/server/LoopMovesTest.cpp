#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoopbackRelayTest.h"
#include "RawClient.h"
#include "RelayServer.h"

namespace relay {
namespace {

using test::RawClient;

constexpr RoomOptions kTwoSeats{2, true, 20000};
constexpr RoomOptions kThreeSeats{3, true, 20000};

// Three event loops; connections are taken by the loops in turn, so the n-th connection of a test sits on loop n % 3.
// A room belongs to the loop it was created on, and a player's connection moves there once it takes a seat.
class LoopMoves;
struct MoveCase {
  const char* name;
  void (*run)(LoopMoves&);
  friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class LoopMoves : public test::LoopbackRelayTest, public ::testing::WithParamInterface<MoveCase> {
 public:
  void SetUp() override {
    ServerOptions options;
    options.threads = 3;
    Start(options);
  }

  std::unique_ptr<RawClient> Connect() { return std::make_unique<RawClient>(server_->Port()); }
  std::unique_ptr<RawClient> ConnectWithHello() {
    auto client = Connect();
    client->Hello();
    return client;
  }
  // A connection on the next loop in turn, left idle, so that the one after it lands on the loop after that.
  void SkipLoop() { idle_.push_back(Connect()); }

  std::uint64_t Handoffs() const { return server_->GetMetrics().loopHandoffs.load(); }
  std::uint64_t Moved() const { return server_->GetMetrics().connectionsMoved.load(); }

  // Calls between two seated players are handled wholly on their room's loop: nothing crosses to another loop, and
  // they arrive in the order sent.
  void ExpectCallsStayOnOneLoop(RawClient& from, RawClient& to) {
    const std::uint64_t before = Handoffs();
    for (int i = 0; i < 20; ++i) from.Send(msg::Call{Target::Others, 3, "Step", {std::int32_t{i}}});
    for (int i = 0; i < 20; ++i) {
      msg::CallDelivered call = to.Expect<msg::CallDelivered>();
      ASSERT_EQ(call.args.at(0), Arg(std::int32_t{i}));
    }
    from.Send(msg::Ping{77});
    EXPECT_EQ(from.Expect<msg::Pong>().nonce, 77u);
    EXPECT_EQ(Handoffs(), before) << "calls crossed between loops";
  }

  void TearDown() override {
    idle_.clear();  // gone before the relay stops, which waits for its clients to close
    LoopbackRelayTest::TearDown();
  }

  void Step(std::int64_t ms) {
    clock_.Advance(ms);
    server_->CheckTimersNow();
  }

 private:
  std::vector<std::unique_ptr<RawClient>> idle_;
};

TEST_P(LoopMoves, KeepTheRulesAndTheOrder) { GetParam().run(*this); }

void CreateOnOneLoopAndJoinFromAnother(LoopMoves& t) {
  t.SkipLoop();
  auto creator = t.ConnectWithHello();  // loop 1, where the room will be
  auto joiner = t.ConnectWithHello();   // loop 2
  creator->Send(msg::CreateRoom{"across", kTwoSeats});
  msg::Joined created = creator->Expect<msg::Joined>();
  joiner->Send(msg::JoinRoom{"across"});
  msg::Joined joined = joiner->Expect<msg::Joined>();
  EXPECT_EQ(joined.room, "across");
  ASSERT_EQ(joined.players.size(), 2u);
  EXPECT_EQ(creator->Expect<msg::PlayerEntered>().player.number, joined.localPlayer);
  EXPECT_EQ(t.Moved(), 1u);
  t.ExpectCallsStayOnOneLoop(*joiner, *creator);
  t.ExpectCallsStayOnOneLoop(*creator, *joiner);
  EXPECT_LT(created.localPlayer, joined.localPlayer);
}

void RandomMatchTakesTheOldestRoomAcrossLoops(LoopMoves& t) {
  auto first = t.ConnectWithHello();   // loop 0
  auto second = t.ConnectWithHello();  // loop 1
  auto third = t.ConnectWithHello();   // loop 2
  auto fourth = t.ConnectWithHello();  // loop 0
  first->Send(msg::CreateRoom{"older", kThreeSeats});
  first->Expect<msg::Joined>();
  second->Send(msg::CreateRoom{"newer", kThreeSeats});
  second->Expect<msg::Joined>();
  third->Send(msg::JoinRandom{});
  EXPECT_EQ(third->Expect<msg::Joined>().room, "older");
  first->Expect<msg::PlayerEntered>();
  fourth->Send(msg::JoinRandom{});
  EXPECT_EQ(fourth->Expect<msg::Joined>().room, "older");
  first->Expect<msg::PlayerEntered>();
  third->Expect<msg::PlayerEntered>();
  EXPECT_EQ(t.Moved(), 1u) << "only the player from another loop moves";
  // Every receiver hears the room's calls in one order.
  for (int i = 0; i < 10; ++i) {
    first->Send(msg::Call{Target::All, 1, "A", {std::int32_t{i}}});
    third->Send(msg::Call{Target::All, 1, "C", {std::int32_t{i}}});
  }
  std::vector<std::vector<std::string>> heard(3);
  RawClient* players[] = {first.get(), third.get(), fourth.get()};
  for (int p = 0; p < 3; ++p) {
    for (std::uint32_t n = 1; n <= 20; ++n) {
      msg::CallDelivered call = players[p]->Expect<msg::CallDelivered>();
      ASSERT_EQ(call.seq, n);
      heard[p].push_back(call.method + std::to_string(std::get<std::int32_t>(call.args.at(0))));
    }
  }
  EXPECT_EQ(heard[0], heard[1]);
  EXPECT_EQ(heard[0], heard[2]);
}

void ResumeFromAConnectionOnAnotherLoop(LoopMoves& t) {
  auto host = t.ConnectWithHello();  // loop 0, where the room is
  auto guest = t.Connect();          // loop 1
  msg::Welcome guestWelcome = guest->Hello();
  host->Send(msg::CreateRoom{"resume", kTwoSeats});
  host->Expect<msg::Joined>();
  guest->Send(msg::JoinRoom{"resume"});
  msg::Joined guestJoined = guest->Expect<msg::Joined>();
  host->Expect<msg::PlayerEntered>();
  guest->Drop();
  EXPECT_EQ(host->Expect<msg::PlayerInactive>().player, guestJoined.localPlayer);
  for (int i = 0; i < 3; ++i) host->Send(msg::Call{Target::Others, 2, "Missed" + std::to_string(i), {}});

  auto back = t.Connect();  // loop 2
  back->Send(msg::Hello{"noughts-and-crosses", "1", guestWelcome.sessionToken, 0});
  msg::Welcome welcome = back->Expect<msg::Welcome>();
  EXPECT_TRUE(welcome.resumed);
  EXPECT_TRUE(welcome.inRoom);
  EXPECT_EQ(back->Expect<msg::Joined>().localPlayer, guestJoined.localPlayer);
  for (std::uint32_t i = 0; i < 3; ++i) {
    msg::CallDelivered call = back->Expect<msg::CallDelivered>();
    EXPECT_EQ(call.method, "Missed" + std::to_string(i));
    EXPECT_EQ(call.seq, i + 1);
  }
  EXPECT_EQ(host->Expect<msg::PlayerReturned>().player, guestJoined.localPlayer);
  EXPECT_EQ(t.Moved(), 2u);
  t.ExpectCallsStayOnOneLoop(*back, *host);
}

void ResumeTakesOverAConnectionStillOpenOnAnotherLoop(LoopMoves& t) {
  auto host = t.ConnectWithHello();  // loop 0
  auto guest = t.Connect();          // loop 1
  msg::Welcome guestWelcome = guest->Hello();
  host->Send(msg::CreateRoom{"takeover", kTwoSeats});
  host->Expect<msg::Joined>();
  guest->Send(msg::JoinRoom{"takeover"});
  guest->Expect<msg::Joined>();
  host->Expect<msg::PlayerEntered>();

  auto back = t.Connect();  // loop 2
  back->Send(msg::Hello{"noughts-and-crosses", "1", guestWelcome.sessionToken, 0});
  EXPECT_TRUE(back->Expect<msg::Welcome>().resumed);
  back->Expect<msg::Joined>();
  EXPECT_EQ(guest->ExpectClosed().code,
            std::optional<std::uint16_t>(static_cast<std::uint16_t>(CloseCode::SessionTakenOver)));
  t.ExpectCallsStayOnOneLoop(*host, *back);
}

void LeaveWhileTheMoveIsInFlight(LoopMoves& t) {
  auto host = t.ConnectWithHello();   // loop 0
  auto guest = t.ConnectWithHello();  // loop 1
  host->Send(msg::CreateRoom{"brief", kTwoSeats});
  host->Expect<msg::Joined>();
  // All at once: what follows the join reaches the room's loop while the connection is still on its way there.
  guest->Send(msg::JoinRoom{"brief"});
  guest->Send(msg::Call{Target::Others, 1, "Hi", {}});
  guest->Send(msg::LeaveRoom{false});
  guest->Send(msg::Ping{5});
  msg::Joined joined = guest->Expect<msg::Joined>();
  guest->Expect<msg::Left>();
  EXPECT_EQ(guest->Expect<msg::Pong>().nonce, 5u);
  EXPECT_EQ(host->Expect<msg::PlayerEntered>().player.number, joined.localPlayer);
  EXPECT_EQ(host->Expect<msg::CallDelivered>().method, "Hi");
  EXPECT_EQ(host->Expect<msg::PlayerLeft>().player, joined.localPlayer);
  // The player goes on from where it is: a room of its own, which the host can join.
  guest->Send(msg::CreateRoom{"next", kTwoSeats});
  EXPECT_TRUE(guest->Expect<msg::Joined>().created);
  host->Send(msg::LeaveRoom{false});
  host->Expect<msg::Left>();
  host->Send(msg::JoinRoom{"next"});
  host->Expect<msg::Joined>();
  guest->Expect<msg::PlayerEntered>();
  t.ExpectCallsStayOnOneLoop(*host, *guest);
}

void AwaySeatExpiresOnItsRoomsLoop(LoopMoves& t) {
  t.SkipLoop();
  auto host = t.ConnectWithHello();  // loop 1, where the room is
  auto guest = t.Connect();          // loop 2
  msg::Welcome guestWelcome = guest->Hello();
  host->Send(msg::CreateRoom{"expiry", kTwoSeats});
  host->Expect<msg::Joined>();
  guest->Send(msg::JoinRoom{"expiry"});
  msg::Joined guestJoined = guest->Expect<msg::Joined>();
  host->Expect<msg::PlayerEntered>();
  guest->Drop();
  host->Expect<msg::PlayerInactive>();
  t.Step(kTwoSeats.playerTtlMs - 1);
  t.Step(1);
  EXPECT_EQ(host->Expect<msg::PlayerLeft>().player, guestJoined.localPlayer);
  auto back = t.Connect();
  back->Send(msg::Hello{"noughts-and-crosses", "1", guestWelcome.sessionToken, 0});
  EXPECT_FALSE(back->Expect<msg::Welcome>().resumed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopMoves,
    ::testing::Values(MoveCase{"CreateOnOneLoopAndJoinFromAnother", CreateOnOneLoopAndJoinFromAnother},
                      MoveCase{"RandomMatchTakesTheOldestRoomAcrossLoops", RandomMatchTakesTheOldestRoomAcrossLoops},
                      MoveCase{"ResumeFromAConnectionOnAnotherLoop", ResumeFromAConnectionOnAnotherLoop},
                      MoveCase{"ResumeTakesOverAConnectionStillOpenOnAnotherLoop",
                               ResumeTakesOverAConnectionStillOpenOnAnotherLoop},
                      MoveCase{"LeaveWhileTheMoveIsInFlight", LeaveWhileTheMoveIsInFlight},
                      MoveCase{"AwaySeatExpiresOnItsRoomsLoop", AwaySeatExpiresOnItsRoomsLoop}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace relay
