#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "relay/protocol/Codec.h"
#include "relay/rooms/RoomService.h"
#include "support/RecordingOutbox.h"

namespace relay {
namespace {

using relay::test::RecordingOutbox;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int32_t kTtl = 20000;

class RoomRules : public ::testing::Test {
 protected:
  explicit RoomRules(RoomServiceConfig config = Config()) : service(outbox, std::move(config)) {}

  static RoomServiceConfig Config() {
    RoomServiceConfig config;
    config.appId = "ttt";
    config.appVersions = {"1", "2"};
    config.helloTimeoutMs = 5000;
    config.maxMissedCalls = 8;
    config.keptDeliveredCalls = 4;
    config.makeToken = [n = 0]() mutable { return "token-" + std::to_string(++n); };
    return config;
  }

  // Opens a connection and says hello; returns the session token and takes the Welcome out of what was sent.
  std::string Connect(ConnectionId c, const std::string& resumeToken = "", std::uint32_t lastCallSeq = 0) {
    service.Open(c, now);
    service.Receive(c, msg::Hello{"ttt", "1", resumeToken, lastCallSeq}, now);
    const auto welcomes = outbox.TakeOnly<msg::Welcome>(c);
    return welcomes.empty() ? std::string() : welcomes.front().sessionToken;
  }

  void Create(ConnectionId c, const std::string& name, RoomOptions options = {2, true, kTtl}) {
    service.Receive(c, msg::CreateRoom{name, options}, now);
  }

  // Connects and seats a client in the named room, taking its Joined.
  msg::Joined ConnectAndJoin(ConnectionId c, const std::string& name) {
    Connect(c);
    service.Receive(c, msg::JoinRoom{name}, now);
    auto joined = outbox.TakeOf<msg::Joined>(c);
    EXPECT_EQ(joined.size(), 1u);
    return joined.empty() ? msg::Joined{} : joined.front();
  }

  // Player 1 makes room "r" and player 2 joins it; returns player 2's session token. What player 2 got is taken.
  std::string TwoInRoom() {
    Connect(1);
    Create(1, "r");
    const std::string token = Connect(2);
    service.Receive(2, msg::JoinRoom{"r"}, now);
    EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).size(), 1u);
    return token;
  }

  void Call(ConnectionId c, Target target, std::int32_t move) {
    service.Receive(c, msg::Call{target, 1001, "Move", {move}}, now);
  }

  // The moves carried by the calls delivered to the connection since the last Take.
  std::vector<std::int32_t> Moves(ConnectionId c) {
    std::vector<std::int32_t> moves;
    for (const auto& call : outbox.TakeOf<msg::CallDelivered>(c)) moves.push_back(std::get<std::int32_t>(call.args[0]));
    return moves;
  }

  void Advance(std::int64_t ms) {
    now += ms;
    service.Tick(now);
  }

  std::int64_t now = 1000;
  RecordingOutbox outbox;
  RoomService service;
};

TEST_F(RoomRules, RandomJoinTakesTheOldestOpenRoomAndSkipsFullOnes) {
  Connect(1);
  Create(1, "first");
  Connect(2);
  Create(2, "second");
  Connect(3);
  Create(3, "hidden", {2, false, kTtl});

  Connect(4);
  service.Receive(4, msg::JoinRandom{}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(4).at(0).room, "first");

  // "first" is full now; the next seeker gets the second room, never the hidden one.
  Connect(5);
  service.Receive(5, msg::JoinRandom{}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(5).at(0).room, "second");

  Connect(6);
  service.Receive(6, msg::JoinRandom{}, now);
  EXPECT_THAT(outbox.TakeOf<msg::JoinRandomFailed>(6),
              ElementsAre(msg::JoinRandomFailed{FailCode::NoOpenRoom, "no open room"}));

  // The hidden room can still be joined by name; a full one cannot.
  service.Receive(6, msg::JoinRoom{"first"}, now);
  EXPECT_THAT(outbox.TakeOf<msg::JoinFailed>(6), ElementsAre(msg::JoinFailed{FailCode::RoomFull, "room full"}));
  service.Receive(6, msg::JoinRoom{"hidden"}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(6).at(0).room, "hidden");
}

TEST_F(RoomRules, ARoomWhoseOnlyPlayerIsAwayIsNotOfferedAtRandom) {
  Connect(1);
  Create(1, "r");
  service.Dropped(1, now);
  Connect(2);
  service.Receive(2, msg::JoinRandom{}, now);
  EXPECT_EQ(outbox.TakeOf<msg::JoinRandomFailed>(2).size(), 1u);
}

TEST_F(RoomRules, JoinedListsThePlayersAndTheOthersHearOfTheNewcomer) {
  Connect(1);
  service.Receive(1, msg::SetNickname{"3Mia"}, now);
  Create(1, "r");
  EXPECT_THAT(outbox.TakeOf<msg::Joined>(1),
              ElementsAre(msg::Joined{"r", true, 1, {2, true, kTtl}, {PlayerInfo{1, "3Mia", true}}}));

  Connect(2);
  service.Receive(2, msg::SetNickname{"12Ola"}, now);
  service.Receive(2, msg::JoinRandom{}, now);
  EXPECT_THAT(outbox.TakeOf<msg::Joined>(2),
              ElementsAre(msg::Joined{"r", false, 2, {2, true, kTtl}, {{1, "3Mia", true}, {2, "12Ola", true}}}));
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerEntered{{2, "12Ola", true}})));
}

TEST_F(RoomRules, PlayerNumbersStartAtOneAndAreNeverReusedInARoom) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  EXPECT_EQ(ConnectAndJoin(2, "r").localPlayer, 2);
  service.Receive(2, msg::LeaveRoom{false}, now);
  EXPECT_THAT(outbox.Take(2), ElementsAre(ServerMessage(msg::Left{})));
  EXPECT_THAT(outbox.TakeOf<msg::PlayerLeft>(1), ElementsAre(msg::PlayerLeft{2}));

  service.Receive(2, msg::JoinRoom{"r"}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).at(0).localPlayer, 3);
  EXPECT_EQ(ConnectAndJoin(3, "r").localPlayer, 4);
}

TEST_F(RoomRules, CreateRefusesTakenNamesAndBadOptions) {
  struct Case {
    std::string name;
    RoomOptions options;
    FailCode code;
    std::string message;
  };
  Connect(1);
  Create(1, "taken");
  const std::vector<Case> cases = {
      {"taken", {2, true, kTtl}, FailCode::NameTaken, "room name taken"},
      {"", {2, true, kTtl}, FailCode::BadName, "bad room name"},
      {"a", {0, true, kTtl}, FailCode::BadOptions, "bad room options"},
      {"a", {kMaxPlayersPerRoom + 1, true, kTtl}, FailCode::BadOptions, "bad room options"},
      {"a", {2, true, -1}, FailCode::BadOptions, "bad room options"},
      {"a", {2, true, kMaxPlayerTtlMs + 1}, FailCode::BadOptions, "bad room options"},
  };
  Connect(2);
  for (const Case& c : cases) {
    Create(2, c.name, c.options);
    EXPECT_THAT(outbox.Take(2), ElementsAre(ServerMessage(msg::CreateFailed{c.code, c.message}))) << c.name;
  }
  // The refusals left the client in the lobby, free to create a sound room.
  Create(2, "a", {kMaxPlayersPerRoom, true, kMaxPlayerTtlMs});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).size(), 1u);
  service.Receive(2, msg::JoinRoom{"nowhere"}, now);
  EXPECT_TRUE(outbox.closed.count(2)) << "a join while in a room is refused";
}

// One address holds at most two sessions and one room it created.
class PeerBounds : public RoomRules {
 protected:
  PeerBounds() : RoomRules(BoundConfig()) {}
  static RoomServiceConfig BoundConfig() {
    RoomServiceConfig config = Config();
    config.maxSessionsPerPeer = 2;
    config.maxRoomsPerPeer = 1;
    return config;
  }
  std::string ConnectFrom(ConnectionId c, std::string_view peer, const std::string& resumeToken = "") {
    service.Open(c, now, peer);
    service.Receive(c, msg::Hello{"ttt", "1", resumeToken, 0}, now);
    const auto welcomes = outbox.TakeOnly<msg::Welcome>(c);
    return welcomes.empty() ? std::string() : welcomes.front().sessionToken;
  }
};

TEST_F(PeerBounds, AnAddressHoldsNoMoreSessionsThanItsBoundCountingSeatsKeptForDroppedPlayers) {
  ConnectFrom(1, "a");
  Create(1, "r");
  const std::string token = ConnectFrom(2, "a");
  service.Receive(2, msg::JoinRoom{"r"}, now);
  service.Dropped(2, now);  // the seat is kept, and so is the session

  EXPECT_TRUE(ConnectFrom(3, "a").empty());
  EXPECT_EQ(outbox.closed[3].code, CloseCode::PeerLimit);
  EXPECT_EQ(outbox.closed[3].reason, "too many sessions from this address");
  EXPECT_FALSE(ConnectFrom(4, "b").empty()) << "another address is not bound by it";
  EXPECT_EQ(ConnectFrom(5, "a", token), token) << "taking a session back makes none";

  // Once a session ends, the address may make another.
  service.Left(5, now);
  EXPECT_FALSE(ConnectFrom(6, "a").empty());
}

TEST_F(PeerBounds, AnAddressHoldsNoMoreRoomsThanItsBoundUntilOneIsGone) {
  ConnectFrom(1, "a");
  ConnectFrom(2, "a");
  Create(1, "first");
  Create(2, "second");
  EXPECT_THAT(outbox.TakeOf<msg::CreateFailed>(2),
              ElementsAre(msg::CreateFailed{FailCode::TooManyRooms, "too many rooms from this address"}));
  ConnectFrom(3, "b");
  Create(3, "theirs");
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(3).size(), 1u);
  // A room counts against the address that made it, whoever sits in it; it stops counting once it is gone.
  service.Receive(2, msg::JoinRoom{"theirs"}, now);
  service.Receive(1, msg::LeaveRoom{false}, now);
  outbox.Take(1);
  service.Receive(1, msg::CreateRoom{"again", {2, true, kTtl}}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(1).size(), 1u);
}

TEST_F(RoomRules, JoinByNameRefusesUnknownAndEmptyNames) {
  Connect(1);
  service.Receive(1, msg::JoinRoom{"nowhere"}, now);
  service.Receive(1, msg::JoinRoom{""}, now);
  EXPECT_THAT(outbox.TakeOf<msg::JoinFailed>(1), ElementsAre(msg::JoinFailed{FailCode::RoomNotFound, "room not found"},
                                                             msg::JoinFailed{FailCode::BadName, "bad room name"}));
}

TEST_F(RoomRules, CallsGoToTheOthersOrToAllStampedWithTheSenderInOrder) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  ConnectAndJoin(2, "r");
  ConnectAndJoin(3, "r");
  outbox.Take(1);
  outbox.Take(2);

  Call(2, Target::Others, 10);
  Call(2, Target::All, 11);
  Call(1, Target::Others, 12);
  Call(2, Target::Others, 13);

  EXPECT_THAT(Moves(1), ElementsAre(10, 11, 13));
  EXPECT_THAT(Moves(2), ElementsAre(11, 12));
  const auto third = outbox.TakeOf<msg::CallDelivered>(3);
  ASSERT_EQ(third.size(), 4u);
  EXPECT_EQ(third[0], (msg::CallDelivered{2, 1, 1001, "Move", {std::int32_t{10}}}));
  std::vector<std::int32_t> senders;
  std::vector<std::uint32_t> seqs;
  for (const auto& c : third) senders.push_back(c.sender), seqs.push_back(c.seq);
  EXPECT_THAT(senders, ElementsAre(2, 2, 1, 2));
  EXPECT_THAT(seqs, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(service.CallsRelayed(), 4u);
  EXPECT_EQ(service.CallsDelivered(), 9u);
}

TEST_F(RoomRules, ACallReachesOnlyTheSendersOwnRoom) {
  Connect(1);
  Create(1, "a");
  ConnectAndJoin(2, "a");
  Connect(3);
  Create(3, "b");
  ConnectAndJoin(4, "b");
  outbox.Take(1);
  outbox.Take(3);

  Call(3, Target::All, 7);
  EXPECT_THAT(Moves(1), IsEmpty());
  EXPECT_THAT(Moves(2), IsEmpty());
  EXPECT_THAT(Moves(3), ElementsAre(7));
  EXPECT_THAT(Moves(4), ElementsAre(7));
}

struct Misfit {
  const char* state;
  ClientMessage message;
  std::string reason;
};

class MessageOutOfState : public RoomRules, public ::testing::WithParamInterface<Misfit> {};

TEST_P(MessageOutOfState, ClosesTheConnectionAndFreesItsSeat) {
  const Misfit& m = GetParam();
  Connect(1);
  Create(1, "r");
  service.Open(2, now);
  if (std::string(m.state) != "awaiting hello") {
    service.Receive(2, msg::Hello{"ttt", "1", "", 0}, now);
    if (std::string(m.state) == "in room") service.Receive(2, msg::JoinRoom{"r"}, now);
  }
  outbox.Take(1);
  service.Receive(2, m.message, now);
  ASSERT_TRUE(outbox.closed.count(2));
  EXPECT_EQ(outbox.closed[2].code, CloseCode::UnexpectedMessage);
  EXPECT_EQ(outbox.closed[2].reason, m.reason);
  if (std::string(m.state) == "in room") {
    EXPECT_THAT(outbox.TakeOf<msg::PlayerLeft>(1), ElementsAre(msg::PlayerLeft{2}));
  }
  // The connection is forgotten: what it says later is ignored.
  outbox.Take(2);
  service.Receive(2, msg::Ping{1}, now);
  EXPECT_THAT(outbox.Take(2), IsEmpty());
  EXPECT_EQ(service.ConnectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(RoomRules, MessageOutOfState,
                         ::testing::Values(Misfit{"awaiting hello", msg::JoinRandom{}, "expected hello"},
                                           Misfit{"awaiting hello", msg::Call{Target::All, 1, "m", {}},
                                                  "expected hello"},
                                           Misfit{"in lobby", msg::Hello{"ttt", "1", "", 0}, "hello sent twice"},
                                           Misfit{"in lobby", msg::Call{Target::All, 1, "m", {}}, "not in a room"},
                                           Misfit{"in lobby", msg::LeaveRoom{true}, "not in a room"},
                                           Misfit{"in room", msg::Hello{"ttt", "1", "", 0}, "hello sent twice"},
                                           Misfit{"in room", msg::JoinRandom{}, "already in a room"},
                                           Misfit{"in room", msg::CreateRoom{"x", {}}, "already in a room"},
                                           Misfit{"in room", msg::JoinRoom{"r"}, "already in a room"}));

TEST_F(RoomRules, HelloNamesAKnownApplicationAndVersion) {
  struct Case {
    msg::Hello hello;
    std::string reason;
  };
  const std::vector<Case> cases = {{{"other", "1", "", 0}, "unknown application"},
                                   {{"ttt", "3", "", 0}, "unsupported application version"},
                                   {{"", "", "", 0}, "unknown application"}};
  ConnectionId c = 10;
  for (const Case& k : cases) {
    service.Open(++c, now);
    service.Receive(c, k.hello, now);
    EXPECT_EQ(outbox.closed[c].code, CloseCode::WrongApplication);
    EXPECT_EQ(outbox.closed[c].reason, k.reason);
    EXPECT_THAT(outbox.Take(c), IsEmpty());
  }
  EXPECT_EQ(service.SessionCount(), 0u);
  EXPECT_FALSE(Connect(1).empty());
}

TEST_F(RoomRules, AConnectionWithoutHelloIsClosedAtItsDeadline) {
  service.Open(1, now);
  Connect(2);
  EXPECT_EQ(service.NextDeadlineMs(), now + 5000);
  Advance(4999);
  EXPECT_FALSE(outbox.closed.count(1));
  Advance(1);
  EXPECT_EQ(outbox.closed[1].code, CloseCode::HelloTimeout);
  EXPECT_FALSE(outbox.closed.count(2));
  EXPECT_EQ(service.NextDeadlineMs(), -1);
}

TEST_F(RoomRules, ADroppedPlayerKeepsTheSeatForTheTimeToLiveThenTheOthersHearItLeft) {
  TwoInRoom();
  outbox.Take(1);

  service.Dropped(2, now);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerInactive{2})));
  EXPECT_EQ(service.NextDeadlineMs(), now + kTtl);
  // The away seat still counts: the room is full.
  Connect(3);
  service.Receive(3, msg::JoinRoom{"r"}, now);
  EXPECT_EQ(outbox.TakeOf<msg::JoinFailed>(3).at(0).code, FailCode::RoomFull);

  Advance(kTtl - 1);
  EXPECT_THAT(outbox.Take(1), IsEmpty());
  Advance(1);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(service.SessionCount(), 2u);
  service.Receive(3, msg::JoinRoom{"r"}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(3).at(0).localPlayer, 3);
}

TEST_F(RoomRules, WithNoTimeToLiveADroppedPlayerLeavesAtOnce) {
  Connect(1);
  Create(1, "r", {2, true, 0});
  ConnectAndJoin(2, "r");
  outbox.Take(1);
  service.Dropped(2, now);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(service.SessionCount(), 1u) << "nothing is kept for the dropped player";
}

TEST_F(RoomRules, APlayerWhoLeavesOnPurposeGivesTheSeatUpAtOnceAndTheTokenStartsAfresh) {
  const std::string token = TwoInRoom();
  outbox.Take(1);
  service.Left(2, now);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_FALSE(outbox.closed.count(2)) << "the client closed; the relay sends it nothing";
  EXPECT_EQ(service.SessionCount(), 1u);
  EXPECT_NE(Connect(3, token), token);
}

TEST_F(RoomRules, ARelayThatStopsClosesEveryPlayerWithGoingAwayAndTellsNobodyThatAnotherLeft) {
  TwoInRoom();
  outbox.Take(1);
  service.CloseAll(CloseCode::GoingAway, "server shutting down", now);
  for (ConnectionId c : {1u, 2u}) {
    ASSERT_TRUE(outbox.closed.count(c));
    EXPECT_EQ(outbox.closed.at(c).code, CloseCode::GoingAway);
    EXPECT_THAT(outbox.Take(c), IsEmpty()) << "connection " << c << " was told of a player leaving";
  }
}

TEST_F(RoomRules, ReconnectingWithTheTokenTakesTheSeatBackWithTheMissedCallsOnceAndInOrder) {
  const std::string token = TwoInRoom();
  Call(1, Target::Others, 1);
  Call(2, Target::Others, 99);
  outbox.Take(1);
  outbox.Take(2);

  service.Dropped(2, now);
  Call(1, Target::Others, 2);
  Call(1, Target::All, 3);
  Advance(kTtl - 1);
  outbox.Take(1);

  // The client had the first call (seq 1); it gets 2 and 3 after the room as it is now.
  service.Open(3, now);
  service.Receive(3, msg::Hello{"ttt", "1", token, 1}, now);
  EXPECT_THAT(outbox.TakeOf<msg::PlayerReturned>(1), ElementsAre(msg::PlayerReturned{2}));
  const auto back = outbox.Take(3);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0], ServerMessage(msg::Welcome{token, true, true, 1}));
  EXPECT_EQ(back[1], ServerMessage(msg::Joined{"r", false, 2, {2, true, kTtl}, {{1, "", true}, {2, "", true}}}));
  EXPECT_EQ(std::get<msg::CallDelivered>(back[2]), (msg::CallDelivered{1, 2, 1001, "Move", {std::int32_t{2}}}));
  EXPECT_EQ(std::get<msg::CallDelivered>(back[3]).seq, 3u);

  // The seat expires no more, and new calls carry on the numbering.
  Advance(kTtl);
  EXPECT_THAT(outbox.Take(1), IsEmpty());
  Call(1, Target::Others, 4);
  EXPECT_EQ(outbox.TakeOf<msg::CallDelivered>(3).at(0).seq, 4u);
}

TEST_F(RoomRules, CallsLostWithTheDroppedConnectionAreSentAgain) {
  const std::string token = TwoInRoom();
  for (int move = 1; move <= 3; ++move) Call(1, Target::Others, move);
  outbox.Take(2);
  // The connection died with calls 2 and 3 still on their way.
  service.Dropped(2, now);
  Connect(3, token, 1);
  EXPECT_THAT(Moves(3), ElementsAre(2, 3));

  // A client that did get everything gets nothing twice.
  service.Dropped(3, now);
  Connect(4, token, 3);
  EXPECT_THAT(Moves(4), IsEmpty());
}

TEST_F(RoomRules, ResumingAfterTheKeptCallsRanOutGivesTheSeatUp) {
  const std::string token = TwoInRoom();
  for (int move = 1; move <= 6; ++move) Call(1, Target::Others, move);  // more than the 4 kept after delivery
  service.Dropped(2, now);
  outbox.Take(1);

  service.Open(3, now);
  service.Receive(3, msg::Hello{"ttt", "1", token, 0}, now);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_THAT(outbox.Take(3), ElementsAre(ServerMessage(msg::Welcome{token, true, false, 0})));
}

TEST_F(RoomRules, AnAwaySeatThatMissesTooManyCallsIsGivenUp) {
  const std::string token = TwoInRoom();
  service.Dropped(2, now);
  outbox.Take(1);
  for (int move = 1; move <= 8; ++move) Call(1, Target::Others, move);
  EXPECT_THAT(outbox.Take(1), IsEmpty());
  Call(1, Target::Others, 9);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(service.SessionCount(), 1u);
  EXPECT_NE(Connect(3, token), token) << "the session is gone: a new one starts";
}

TEST_F(RoomRules, AfterTheTimeToLiveTheTokenStartsANewSession) {
  const std::string token = TwoInRoom();
  service.Dropped(2, now);
  Advance(kTtl);
  service.Open(3, now);
  service.Receive(3, msg::Hello{"ttt", "1", token, 0}, now);
  const auto welcome = outbox.TakeOf<msg::Welcome>(3);
  ASSERT_EQ(welcome.size(), 1u);
  EXPECT_FALSE(welcome[0].resumed);
  EXPECT_NE(welcome[0].sessionToken, token);
}

TEST_F(RoomRules, LeavingAsInactiveKeepsTheSeatUntilTheClientJoinsTheRoomAgain) {
  TwoInRoom();
  outbox.Take(1);

  service.Receive(2, msg::LeaveRoom{true}, now);
  EXPECT_THAT(outbox.Take(2), ElementsAre(ServerMessage(msg::Left{})));
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerInactive{2})));
  Call(1, Target::Others, 5);
  Call(1, Target::Others, 6);
  EXPECT_THAT(outbox.Take(2), IsEmpty()) << "an inactive player gets no calls";

  Advance(kTtl / 2);
  service.Receive(2, msg::JoinRoom{"r"}, now);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerReturned{2})));
  const auto back = outbox.Take(2);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(std::get<msg::Joined>(back[0]).localPlayer, 2);
  EXPECT_EQ(std::get<std::int32_t>(std::get<msg::CallDelivered>(back[1]).args[0]), 5);
  EXPECT_EQ(std::get<std::int32_t>(std::get<msg::CallDelivered>(back[2]).args[0]), 6);
}

TEST_F(RoomRules, LeavingAsInactiveThenGoingElsewhereGivesTheOldSeatUp) {
  TwoInRoom();
  service.Receive(2, msg::LeaveRoom{true}, now);
  outbox.Take(1);
  Create(2, "mine");
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).at(0).room, "mine");
}

TEST_F(RoomRules, TheAwaySeatOfAClientThatLeftAsInactiveAlsoExpires) {
  TwoInRoom();
  service.Receive(2, msg::LeaveRoom{true}, now);
  outbox.Take(1);
  Advance(kTtl);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  // Still connected, in the lobby: joining now takes a new seat.
  service.Receive(2, msg::JoinRoom{"r"}, now);
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).at(0).localPlayer, 3);
}

TEST_F(RoomRules, TheLastPlayerOutRemovesTheRoomAndFreesItsName) {
  TwoInRoom();
  EXPECT_EQ(service.RoomCount(), 1u);
  service.Receive(1, msg::LeaveRoom{false}, now);
  service.Dropped(2, now);
  EXPECT_EQ(service.RoomCount(), 1u) << "the dropped player still holds a seat";
  Advance(kTtl);
  EXPECT_EQ(service.RoomCount(), 0u);
  Create(1, "r");
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(1).back().created, true);
}

TEST_F(RoomRules, ResumingOnANewConnectionWhileTheOldOneLingersClosesTheOldOne) {
  const std::string token = TwoInRoom();
  outbox.Take(1);
  Connect(3, token, 0);
  EXPECT_EQ(outbox.closed[2].code, CloseCode::SessionTakenOver);
  EXPECT_THAT(outbox.Take(1), IsEmpty()) << "the player never went away";
  Call(1, Target::Others, 8);
  EXPECT_THAT(Moves(3), ElementsAre(8));
  service.Dropped(2, now);  // the old connection's end, reported late, changes nothing
  EXPECT_THAT(outbox.Take(1), IsEmpty());
}

TEST_F(RoomRules, WelcomeCountsTheCallsTheRelayTookFromTheSession) {
  const std::string token = TwoInRoom();
  Call(2, Target::Others, 1);
  Call(2, Target::Others, 2);
  service.Dropped(2, now);
  service.Open(3, now);
  service.Receive(3, msg::Hello{"ttt", "1", token, 0}, now);
  EXPECT_EQ(std::get<msg::Welcome>(outbox.sent[3].at(0)).callsReceived, 2u);
}

TEST_F(RoomRules, AMalformedFrameClosesTheConnectionWithTheDecodersReasonAndFreesTheSeat) {
  TwoInRoom();
  outbox.Take(1);
  Bytes frame = Encode(msg::Call{Target::All, 1, "m", {}});
  frame.push_back(0);
  service.ReceiveFrame(2, frame, now);
  EXPECT_EQ(outbox.closed[2].code, CloseCode::Malformed);
  EXPECT_EQ(outbox.closed[2].reason, "bytes after the frame");
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
}

TEST_F(RoomRules, AMessageHandedOverDecodedStillKeepsTheBoundsOfTheFrames) {
  struct Case {
    ClientMessage message;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {msg::SetNickname{"Mia\r"}, "text holds control characters"},
      {msg::CreateRoom{std::string(kMaxRoomNameBytes + 1, 'r'), {}}, "string longer than allowed"},
      {msg::JoinRoom{"\xC0\xAF"}, "text is not valid UTF-8"},
      {msg::Call{Target::All, 1, "m", std::vector<Arg>(kMaxArgs + 1, Arg(0))}, "too many arguments"},
  };
  ConnectionId c = 10;
  for (const Case& k : cases) {
    Connect(++c);
    service.Receive(c, k.message, now);
    EXPECT_EQ(outbox.closed[c].code, CloseCode::Malformed) << k.reason;
    EXPECT_EQ(outbox.closed[c].reason, k.reason);
  }
}

TEST_F(RoomRules, ANicknameSetInTheRoomShowsToLaterArrivals) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  service.Receive(1, msg::SetNickname{"7Ann"}, now);
  EXPECT_EQ(ConnectAndJoin(2, "r").players.at(0).nickname, "7Ann");
}

TEST_F(RoomRules, PingIsAnsweredInEveryStateAfterHello) {
  Connect(1);
  service.Receive(1, msg::Ping{42}, now);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::Pong{42})));
}

TEST_F(RoomRules, ClosingEverythingEndsEverySession) {
  TwoInRoom();
  service.Open(3, now);
  service.CloseAll(CloseCode::GoingAway, "relay shutting down", now);
  for (ConnectionId c : {1, 2, 3}) EXPECT_EQ(outbox.closed[c].code, CloseCode::GoingAway);
  EXPECT_EQ(service.ConnectionCount(), 0u);
  EXPECT_EQ(service.SessionCount(), 0u);
  EXPECT_EQ(service.RoomCount(), 0u);
}

}  // namespace
}  // namespace relay
