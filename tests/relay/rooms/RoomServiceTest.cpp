#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "RedisProcess.h"
#include "relay/directory/RedisRoomDirectory.h"
#include "relay/protocol/Codec.h"
#include "relay/rooms/RoomService.h"
#include "support/RecordingOutbox.h"

namespace relay {
namespace {

using relay::test::RecordingOutbox;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int32_t kTtl = 20000;

// Where the rooms live: in this process, or in a redis-server shared by a group of relays.
enum class Directory { InMemory, Redis };

std::string DirectoryName(Directory directory) { return directory == Directory::InMemory ? "InMemory" : "Redis"; }
std::string NameOf(const ::testing::TestParamInfo<Directory>& test) { return DirectoryName(test.param); }

// One redis-server for every test of this process that needs it, started with the first of them.
test::RedisProcess& SharedRedis() {
  static const auto redis = std::make_unique<test::RedisProcess>();
  return *redis;
}

// The room rules on one directory, driven on a hand clock. Every step through the fixture waits until the directory
// has finished with it, so that what the clients were sent is all there when the test looks.
class RoomRulesOn : public ::testing::Test {
 protected:
  RoomRulesOn(Directory directory, RoomServiceConfig config) : kind_(directory), config_(std::move(config)) {}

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

  void SetUp() override {
    if (kind_ == Directory::InMemory) {
      auto service = std::make_unique<RoomService>(outbox, config_);
      memory_ = service.get();
      rooms = std::move(service);
      return;
    }
    ASSERT_EQ(SharedRedis().Command({"FLUSHALL"}), "OK");
    RedisDirectoryConfig group;
    group.endpoint.port = SharedRedis().Port();
    group.relayId = "rules";
    auto directory = std::make_unique<RedisRoomDirectory>(loop, outbox, config_, group, now);
    redis_ = directory.get();
    rooms = std::move(directory);
    ASSERT_TRUE(PumpUntil([this] { return redis_->Ready(); })) << "the directory did not register with Redis";
  }

  void TearDown() override {
    rooms.reset();
    redis_ = nullptr;
    memory_ = nullptr;
  }

  // The in-memory directory, or null.
  RoomService* InMemory() const { return memory_; }

  void Open(ConnectionId c, std::string_view peer = {}) {
    rooms->Open(c, now, peer);
    Settle();
  }
  void Receive(ConnectionId c, const ClientMessage& message) {
    rooms->Receive(c, message, now);
    Settle();
  }
  // One undecoded frame. The relay server decodes frames before the Redis directory sees them and refuses those the
  // decoder refuses; the in-memory directory takes frames itself.
  void ReceiveFrame(ConnectionId c, std::span<const std::uint8_t> frame) {
    if (memory_) {
      memory_->ReceiveFrame(c, frame, now);
    } else if (auto decoded = DecodeClientMessage(frame)) {
      rooms->ReceiveDecoded(c, *decoded.message, now);
    } else {
      rooms->Refuse(c, decoded.error.code, decoded.error.reason, now);
    }
    Settle();
  }
  // Messages the relay takes in one turn of its loop; the Redis directory sends the calls among them in one batch.
  void ReceiveInOneTurn(const std::vector<std::pair<ConnectionId, ClientMessage>>& messages) {
    for (const auto& [c, message] : messages) rooms->Receive(c, message, now);
    Settle();
  }
  void Dropped(ConnectionId c) {
    rooms->Dropped(c, now);
    Settle();
  }
  void Left(ConnectionId c) {
    rooms->Left(c, now);
    Settle();
  }
  void CloseAll(CloseCode code, std::string_view reason) {
    rooms->CloseAll(code, reason, now);
    Settle();
  }
  void Advance(std::int64_t ms) {
    now += ms;
    rooms->Tick(now);
    Settle();
  }

  // How late an away seat may be given up after its time to live. The Redis directory gives seats up with its
  // heartbeat, at most one per 100 ms of the clock (a live relay's ticks come 100 ms apart all the same).
  std::int64_t ExpiryLatenessMs() const { return redis_ ? 100 : 0; }

  // The rooms that exist. The Redis directory reports the group's rooms as of its last heartbeat, so they are counted
  // where they are kept.
  std::size_t Rooms() {
    if (!redis_) return rooms->RoomCount();
    const std::string count = SharedRedis().Command({"GET", "relay:nrooms"});
    return count.empty() ? 0 : std::stoul(count);
  }

  // Opens a connection and says hello; returns the session token and takes the Welcome out of what was sent.
  std::string Connect(ConnectionId c, const std::string& resumeToken = "", std::uint32_t lastCallSeq = 0) {
    Open(c);
    Receive(c, msg::Hello{"ttt", "1", resumeToken, lastCallSeq});
    const auto welcomes = outbox.TakeOnly<msg::Welcome>(c);
    return welcomes.empty() ? std::string() : welcomes.front().sessionToken;
  }

  void Create(ConnectionId c, const std::string& name, RoomOptions options = {2, true, kTtl}) {
    Receive(c, msg::CreateRoom{name, options});
  }

  // Connects and seats a client in the named room, taking its Joined.
  msg::Joined ConnectAndJoin(ConnectionId c, const std::string& name) {
    Connect(c);
    Receive(c, msg::JoinRoom{name});
    auto joined = outbox.TakeOf<msg::Joined>(c);
    EXPECT_EQ(joined.size(), 1u);
    return joined.empty() ? msg::Joined{} : joined.front();
  }

  // Player 1 makes room "r" and player 2 joins it; returns player 2's session token. What player 2 got is taken.
  std::string TwoInRoom() {
    Connect(1);
    Create(1, "r");
    const std::string token = Connect(2);
    Receive(2, msg::JoinRoom{"r"});
    EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).size(), 1u);
    return token;
  }

  void Call(ConnectionId c, Target target, std::int32_t move) { Receive(c, msg::Call{target, 1001, "Move", {move}}); }

  // The moves carried by the calls delivered to the connection since the last Take.
  std::vector<std::int32_t> Moves(ConnectionId c) {
    std::vector<std::int32_t> moves;
    for (const auto& call : outbox.TakeOf<msg::CallDelivered>(c)) moves.push_back(std::get<std::int32_t>(call.args[0]));
    return moves;
  }

  std::int64_t now = 1000;
  boost::asio::io_context loop;  // the Redis directory's loop, run by the fixture between steps
  RecordingOutbox outbox;
  std::unique_ptr<RoomDirectory> rooms;

 private:
  // Waits until the Redis directory has finished with everything asked of it so far. A probe connection says hello
  // and pings: Redis runs the relay's commands in the order sent, and the relay reads its inbox in order, so once the
  // probe's welcome has come through the inbox, so has everything the earlier commands sent; the ping is answered
  // once the hello's reply is in, and replies come in the order of the commands. (A reply could start more work of its
  // own only for a connection whose hello was still on its way, and every step settles before the next.) The probe
  // then leaves; its leaving touches nothing the tests see. A stopped directory has forgotten every connection and
  // sends nothing more.
  void Settle() {
    if (!redis_ || redis_->Health() == "stopping") return;
    const ConnectionId probe = nextProbe_++;
    redis_->Open(probe, now);
    redis_->Receive(probe, msg::Hello{"ttt", "1", "", 0}, now);
    redis_->Receive(probe, msg::Ping{static_cast<std::uint32_t>(probe)}, now);
    const auto heard = [&](auto kind) {
      for (const ServerMessage& m : outbox.sent[probe]) {
        if (std::holds_alternative<decltype(kind)>(m)) return true;
      }
      return false;
    };
    ASSERT_TRUE(PumpUntil([&] { return heard(msg::Welcome{}) && heard(msg::Pong{}); }))
        << "the directory did not finish a step";
    redis_->Left(probe, now);
    outbox.sent.erase(probe);
  }

  // Runs the directory's event loop until `done`, failing after five seconds of the wall clock.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      if (loop.stopped()) loop.restart();
      loop.run_one_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  Directory kind_;
  RoomServiceConfig config_;
  RoomService* memory_ = nullptr;
  RedisRoomDirectory* redis_ = nullptr;
  ConnectionId nextProbe_ = 1'000'000;
};

class RoomRules : public RoomRulesOn, public ::testing::WithParamInterface<Directory> {
 protected:
  explicit RoomRules(RoomServiceConfig config = Config()) : RoomRulesOn(GetParam(), std::move(config)) {}
};

TEST_P(RoomRules, RandomJoinTakesTheOldestOpenRoomAndSkipsFullOnes) {
  Connect(1);
  Create(1, "first");
  Connect(2);
  Create(2, "second");
  Connect(3);
  Create(3, "hidden", {2, false, kTtl});

  Connect(4);
  Receive(4, msg::JoinRandom{});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(4).at(0).room, "first");

  // "first" is full now; the next seeker gets the second room, never the hidden one.
  Connect(5);
  Receive(5, msg::JoinRandom{});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(5).at(0).room, "second");

  Connect(6);
  Receive(6, msg::JoinRandom{});
  EXPECT_THAT(outbox.TakeOf<msg::JoinRandomFailed>(6),
              ElementsAre(msg::JoinRandomFailed{FailCode::NoOpenRoom, "no open room"}));

  // The hidden room can still be joined by name; a full one cannot.
  Receive(6, msg::JoinRoom{"first"});
  EXPECT_THAT(outbox.TakeOf<msg::JoinFailed>(6), ElementsAre(msg::JoinFailed{FailCode::RoomFull, "room full"}));
  Receive(6, msg::JoinRoom{"hidden"});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(6).at(0).room, "hidden");
}

TEST_P(RoomRules, ARoomWhoseOnlyPlayerIsAwayIsNotOfferedAtRandom) {
  Connect(1);
  Create(1, "r");
  Dropped(1);
  Connect(2);
  Receive(2, msg::JoinRandom{});
  EXPECT_EQ(outbox.TakeOf<msg::JoinRandomFailed>(2).size(), 1u);
}

TEST_P(RoomRules, JoinedListsThePlayersAndTheOthersHearOfTheNewcomer) {
  Connect(1);
  Receive(1, msg::SetNickname{"3Mia"});
  Create(1, "r");
  EXPECT_THAT(outbox.TakeOf<msg::Joined>(1),
              ElementsAre(msg::Joined{"r", true, 1, {2, true, kTtl}, {PlayerInfo{1, "3Mia", true}}}));

  Connect(2);
  Receive(2, msg::SetNickname{"12Ola"});
  Receive(2, msg::JoinRandom{});
  EXPECT_THAT(outbox.TakeOf<msg::Joined>(2),
              ElementsAre(msg::Joined{"r", false, 2, {2, true, kTtl}, {{1, "3Mia", true}, {2, "12Ola", true}}}));
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerEntered{{2, "12Ola", true}})));
}

TEST_P(RoomRules, PlayerNumbersStartAtOneAndAreNeverReusedInARoom) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  EXPECT_EQ(ConnectAndJoin(2, "r").localPlayer, 2);
  Receive(2, msg::LeaveRoom{false});
  EXPECT_THAT(outbox.Take(2), ElementsAre(ServerMessage(msg::Left{})));
  EXPECT_THAT(outbox.TakeOf<msg::PlayerLeft>(1), ElementsAre(msg::PlayerLeft{2}));

  Receive(2, msg::JoinRoom{"r"});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).at(0).localPlayer, 3);
  EXPECT_EQ(ConnectAndJoin(3, "r").localPlayer, 4);
}

TEST_P(RoomRules, CreateRefusesTakenNamesAndBadOptions) {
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
  Receive(2, msg::JoinRoom{"nowhere"});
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
    Open(c, peer);
    Receive(c, msg::Hello{"ttt", "1", resumeToken, 0});
    const auto welcomes = outbox.TakeOnly<msg::Welcome>(c);
    return welcomes.empty() ? std::string() : welcomes.front().sessionToken;
  }
};

TEST_P(PeerBounds, AnAddressHoldsNoMoreSessionsThanItsBoundCountingSeatsKeptForDroppedPlayers) {
  ConnectFrom(1, "a");
  Create(1, "r");
  const std::string token = ConnectFrom(2, "a");
  Receive(2, msg::JoinRoom{"r"});
  Dropped(2);  // the seat is kept, and so is the session

  EXPECT_TRUE(ConnectFrom(3, "a").empty());
  EXPECT_EQ(outbox.closed[3].code, CloseCode::PeerLimit);
  EXPECT_EQ(outbox.closed[3].reason, "too many sessions from this address");
  EXPECT_FALSE(ConnectFrom(4, "b").empty()) << "another address is not bound by it";
  EXPECT_EQ(ConnectFrom(5, "a", token), token) << "taking a session back makes none";

  // Once a session ends, the address may make another.
  Left(5);
  EXPECT_FALSE(ConnectFrom(6, "a").empty());
}

TEST_P(PeerBounds, AnAddressHoldsNoMoreRoomsThanItsBoundUntilOneIsGone) {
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
  Receive(2, msg::JoinRoom{"theirs"});
  Receive(1, msg::LeaveRoom{false});
  outbox.Take(1);
  Receive(1, msg::CreateRoom{"again", {2, true, kTtl}});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(1).size(), 1u);
}

TEST_P(RoomRules, JoinByNameRefusesUnknownAndEmptyNames) {
  Connect(1);
  Receive(1, msg::JoinRoom{"nowhere"});
  Receive(1, msg::JoinRoom{""});
  EXPECT_THAT(outbox.TakeOf<msg::JoinFailed>(1), ElementsAre(msg::JoinFailed{FailCode::RoomNotFound, "room not found"},
                                                             msg::JoinFailed{FailCode::BadName, "bad room name"}));
}

TEST_P(RoomRules, CallsGoToTheOthersOrToAllStampedWithTheSenderInOrder) {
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
  EXPECT_EQ(rooms->CallsRelayed(), 4u);
  // Copies handed to receivers are counted by the in-memory directory alone.
  if (InMemory()) {
    EXPECT_EQ(InMemory()->CallsDelivered(), 9u);
  }
}

TEST_P(RoomRules, ACallReachesOnlyTheSendersOwnRoom) {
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

// Calls of several rooms taken in one turn, one of them from a client in no room: each receiver gets its calls once,
// in the order taken and numbered without a gap, the refused sender alone is closed, and a resume replays them so.
TEST_P(RoomRules, CallsTakenInOneTurnReachEachReceiverOnceAndInOrder) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  ConnectAndJoin(2, "r");
  const std::string third = Connect(3);
  Receive(3, msg::JoinRoom{"r"});
  Connect(4);
  Create(4, "s");
  ConnectAndJoin(5, "s");
  Connect(6);
  for (ConnectionId c = 1; c <= 6; ++c) outbox.Take(c);

  const auto call = [](Target target, std::int32_t move) { return msg::Call{target, 1001, "Move", {move}}; };
  ReceiveInOneTurn({{2, call(Target::Others, 10)},
                    {1, call(Target::Others, 11)},
                    {4, call(Target::All, 20)},
                    {2, call(Target::All, 12)},
                    {6, call(Target::Others, 99)},
                    {3, call(Target::Others, 13)},
                    {5, call(Target::Others, 21)},
                    {1, call(Target::Others, 14)}});

  EXPECT_THAT(Moves(1), ElementsAre(10, 12, 13));
  EXPECT_THAT(Moves(2), ElementsAre(11, 12, 13, 14));
  EXPECT_THAT(Moves(4), ElementsAre(20, 21));
  EXPECT_THAT(Moves(5), ElementsAre(20));
  const auto toThird = outbox.TakeOf<msg::CallDelivered>(3);
  std::vector<std::int32_t> moves;
  std::vector<std::uint32_t> seqs;
  for (const auto& c : toThird) moves.push_back(std::get<std::int32_t>(c.args[0])), seqs.push_back(c.seq);
  EXPECT_THAT(moves, ElementsAre(10, 11, 12, 14));
  EXPECT_THAT(seqs, ElementsAre(1, 2, 3, 4));
  ASSERT_TRUE(outbox.closed.count(6));
  EXPECT_EQ(outbox.closed.at(6).reason, "not in a room");
  for (ConnectionId c = 1; c <= 5; ++c) EXPECT_FALSE(outbox.closed.count(c)) << "connection " << c << " was closed";
  EXPECT_EQ(rooms->CallsRelayed(), 7u);

  // The third player had only its first call when its connection died.
  Dropped(3);
  Connect(7, third, 1);
  EXPECT_THAT(Moves(7), ElementsAre(11, 12, 14));
}

// A call from a connection whose session was resumed elsewhere in the same turn is refused, and only that
// connection is closed: the calls taken with it go on.
TEST_P(RoomRules, ACallFromAConnectionWhoseSessionMovedOnIsRefusedAlone) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  const std::string second = Connect(2);
  Receive(2, msg::JoinRoom{"r"});
  ConnectAndJoin(3, "r");
  for (ConnectionId c = 1; c <= 3; ++c) outbox.Take(c);

  rooms->Open(7, now);
  const auto call = [](std::int32_t move) { return msg::Call{Target::Others, 1001, "Move", {move}}; };
  ReceiveInOneTurn({{1, call(11)}, {7, msg::Hello{"ttt", "1", second, 0}}, {2, call(12)}, {3, call(13)}});

  ASSERT_TRUE(outbox.closed.count(2));
  EXPECT_EQ(outbox.closed.at(2).code, CloseCode::SessionTakenOver);
  EXPECT_FALSE(outbox.closed.count(1));
  EXPECT_FALSE(outbox.closed.count(3));
  EXPECT_THAT(Moves(1), ElementsAre(13));
  EXPECT_THAT(Moves(3), ElementsAre(11));
  EXPECT_THAT(Moves(7), ElementsAre(11, 13));
}

struct Misfit {
  const char* state;
  ClientMessage message;
  std::string reason;
};

class MessageOutOfState : public RoomRulesOn, public ::testing::WithParamInterface<std::tuple<Directory, Misfit>> {
 protected:
  MessageOutOfState() : RoomRulesOn(std::get<0>(GetParam()), Config()) {}
};

TEST_P(MessageOutOfState, ClosesTheConnectionAndFreesItsSeat) {
  const Misfit& m = std::get<1>(GetParam());
  Connect(1);
  Create(1, "r");
  Open(2);
  if (std::string(m.state) != "awaiting hello") {
    Receive(2, msg::Hello{"ttt", "1", "", 0});
    if (std::string(m.state) == "in room") Receive(2, msg::JoinRoom{"r"});
  }
  outbox.Take(1);
  Receive(2, m.message);
  ASSERT_TRUE(outbox.closed.count(2));
  EXPECT_EQ(outbox.closed[2].code, CloseCode::UnexpectedMessage);
  EXPECT_EQ(outbox.closed[2].reason, m.reason);
  if (std::string(m.state) == "in room") {
    EXPECT_THAT(outbox.TakeOf<msg::PlayerLeft>(1), ElementsAre(msg::PlayerLeft{2}));
  }
  // The connection is forgotten: what it says later is ignored.
  outbox.Take(2);
  Receive(2, msg::Ping{1});
  EXPECT_THAT(outbox.Take(2), IsEmpty());
  EXPECT_EQ(rooms->ConnectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, MessageOutOfState,
    ::testing::Combine(::testing::Values(Directory::InMemory, Directory::Redis),
                       ::testing::Values(Misfit{"awaiting hello", msg::JoinRandom{}, "expected hello"},
                                         Misfit{"awaiting hello", msg::Call{Target::All, 1, "m", {}}, "expected hello"},
                                         Misfit{"in lobby", msg::Hello{"ttt", "1", "", 0}, "hello sent twice"},
                                         Misfit{"in lobby", msg::Call{Target::All, 1, "m", {}}, "not in a room"},
                                         Misfit{"in lobby", msg::LeaveRoom{true}, "not in a room"},
                                         Misfit{"in room", msg::Hello{"ttt", "1", "", 0}, "hello sent twice"},
                                         Misfit{"in room", msg::JoinRandom{}, "already in a room"},
                                         Misfit{"in room", msg::CreateRoom{"x", {}}, "already in a room"},
                                         Misfit{"in room", msg::JoinRoom{"r"}, "already in a room"})),
    [](const ::testing::TestParamInfo<std::tuple<Directory, Misfit>>& test) {
      return DirectoryName(std::get<0>(test.param)) + "_" + std::to_string(test.index);
    });

TEST_P(RoomRules, HelloNamesAKnownApplicationAndVersion) {
  struct Case {
    msg::Hello hello;
    std::string reason;
  };
  const std::vector<Case> cases = {{{"other", "1", "", 0}, "unknown application"},
                                   {{"ttt", "3", "", 0}, "unsupported application version"},
                                   {{"", "", "", 0}, "unknown application"}};
  ConnectionId c = 10;
  for (const Case& k : cases) {
    Open(++c);
    Receive(c, k.hello);
    EXPECT_EQ(outbox.closed[c].code, CloseCode::WrongApplication);
    EXPECT_EQ(outbox.closed[c].reason, k.reason);
    EXPECT_THAT(outbox.Take(c), IsEmpty());
  }
  EXPECT_EQ(rooms->SessionCount(), 0u);
  EXPECT_FALSE(Connect(1).empty());
}

TEST_P(RoomRules, AConnectionWithoutHelloIsClosedAtItsDeadline) {
  Open(1);
  Connect(2);
  EXPECT_EQ(rooms->NextDeadlineMs(), now + 5000);
  Advance(4999);
  EXPECT_FALSE(outbox.closed.count(1));
  Advance(1);
  EXPECT_EQ(outbox.closed[1].code, CloseCode::HelloTimeout);
  EXPECT_FALSE(outbox.closed.count(2));
  EXPECT_EQ(rooms->NextDeadlineMs(), -1);
}

TEST_P(RoomRules, ADroppedPlayerKeepsTheSeatForTheTimeToLiveThenTheOthersHearItLeft) {
  TwoInRoom();
  outbox.Take(1);

  Dropped(2);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerInactive{2})));
  // The Redis directory keeps the deadlines of away seats in Redis; it has none of its own to report.
  if (InMemory()) {
    EXPECT_EQ(rooms->NextDeadlineMs(), now + kTtl);
  }
  // The away seat still counts: the room is full.
  Connect(3);
  Receive(3, msg::JoinRoom{"r"});
  EXPECT_EQ(outbox.TakeOf<msg::JoinFailed>(3).at(0).code, FailCode::RoomFull);

  Advance(kTtl - 1);
  EXPECT_THAT(outbox.Take(1), IsEmpty());
  Advance(1 + ExpiryLatenessMs());
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(rooms->SessionCount(), 2u);
  Receive(3, msg::JoinRoom{"r"});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(3).at(0).localPlayer, 3);
}

TEST_P(RoomRules, WithNoTimeToLiveADroppedPlayerLeavesAtOnce) {
  Connect(1);
  Create(1, "r", {2, true, 0});
  ConnectAndJoin(2, "r");
  outbox.Take(1);
  Dropped(2);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(rooms->SessionCount(), 1u) << "nothing is kept for the dropped player";
}

TEST_P(RoomRules, APlayerWhoLeavesOnPurposeGivesTheSeatUpAtOnceAndTheTokenStartsAfresh) {
  const std::string token = TwoInRoom();
  outbox.Take(1);
  Left(2);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_FALSE(outbox.closed.count(2)) << "the client closed; the relay sends it nothing";
  EXPECT_EQ(rooms->SessionCount(), 1u);
  EXPECT_NE(Connect(3, token), token);
}

TEST_P(RoomRules, ARelayThatStopsClosesEveryPlayerWithGoingAwayAndTellsNobodyThatAnotherLeft) {
  TwoInRoom();
  outbox.Take(1);
  CloseAll(CloseCode::GoingAway, "server shutting down");
  for (ConnectionId c : {1u, 2u}) {
    ASSERT_TRUE(outbox.closed.count(c));
    EXPECT_EQ(outbox.closed.at(c).code, CloseCode::GoingAway);
    EXPECT_THAT(outbox.Take(c), IsEmpty()) << "connection " << c << " was told of a player leaving";
  }
}

TEST_P(RoomRules, ReconnectingWithTheTokenTakesTheSeatBackWithTheMissedCallsOnceAndInOrder) {
  const std::string token = TwoInRoom();
  Call(1, Target::Others, 1);
  Call(2, Target::Others, 99);
  outbox.Take(1);
  outbox.Take(2);

  Dropped(2);
  Call(1, Target::Others, 2);
  Call(1, Target::All, 3);
  Advance(kTtl - 1);
  outbox.Take(1);

  // The client had the first call (seq 1); it gets 2 and 3 after the room as it is now.
  Open(3);
  Receive(3, msg::Hello{"ttt", "1", token, 1});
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

TEST_P(RoomRules, CallsLostWithTheDroppedConnectionAreSentAgain) {
  const std::string token = TwoInRoom();
  for (int move = 1; move <= 3; ++move) Call(1, Target::Others, move);
  outbox.Take(2);
  // The connection died with calls 2 and 3 still on their way.
  Dropped(2);
  Connect(3, token, 1);
  EXPECT_THAT(Moves(3), ElementsAre(2, 3));

  // A client that did get everything gets nothing twice.
  Dropped(3);
  Connect(4, token, 3);
  EXPECT_THAT(Moves(4), IsEmpty());
}

TEST_P(RoomRules, ResumingAfterTheKeptCallsRanOutGivesTheSeatUp) {
  const std::string token = TwoInRoom();
  for (int move = 1; move <= 6; ++move) Call(1, Target::Others, move);  // more than the 4 kept after delivery
  Dropped(2);
  outbox.Take(1);

  Open(3);
  Receive(3, msg::Hello{"ttt", "1", token, 0});
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_THAT(outbox.Take(3), ElementsAre(ServerMessage(msg::Welcome{token, true, false, 0})));
}

TEST_P(RoomRules, AResumeKeepsTheSeatOnlyWhileEveryCallAfterTheClientsLastIsKept) {
  const std::string token = TwoInRoom();
  for (int move = 1; move <= 6; ++move) Call(1, Target::Others, move);  // calls 3 to 6 are kept
  Dropped(2);
  outbox.Take(1);

  // The client had call 2: nothing it missed is lost.
  Connect(3, token, 2);
  EXPECT_THAT(Moves(3), ElementsAre(3, 4, 5, 6));
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerReturned{2})));

  // Had it only call 1, call 2 would be missing: the seat is given up rather than resumed with a gap.
  Dropped(3);
  outbox.Take(1);
  Connect(4, token, 1);
  EXPECT_THAT(Moves(4), IsEmpty());
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
}

TEST_P(RoomRules, AnAwaySeatThatMissesTooManyCallsIsGivenUp) {
  const std::string token = TwoInRoom();
  Dropped(2);
  outbox.Take(1);
  for (int move = 1; move <= 8; ++move) Call(1, Target::Others, move);
  EXPECT_THAT(outbox.Take(1), IsEmpty());
  Call(1, Target::Others, 9);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(rooms->SessionCount(), 1u);
  EXPECT_NE(Connect(3, token), token) << "the session is gone: a new one starts";
}

TEST_P(RoomRules, AfterTheTimeToLiveTheTokenStartsANewSession) {
  const std::string token = TwoInRoom();
  Dropped(2);
  Advance(kTtl);
  Open(3);
  Receive(3, msg::Hello{"ttt", "1", token, 0});
  const auto welcome = outbox.TakeOf<msg::Welcome>(3);
  ASSERT_EQ(welcome.size(), 1u);
  EXPECT_FALSE(welcome[0].resumed);
  EXPECT_NE(welcome[0].sessionToken, token);
}

TEST_P(RoomRules, LeavingAsInactiveKeepsTheSeatUntilTheClientJoinsTheRoomAgain) {
  TwoInRoom();
  outbox.Take(1);

  Receive(2, msg::LeaveRoom{true});
  EXPECT_THAT(outbox.Take(2), ElementsAre(ServerMessage(msg::Left{})));
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerInactive{2})));
  Call(1, Target::Others, 5);
  Call(1, Target::Others, 6);
  EXPECT_THAT(outbox.Take(2), IsEmpty()) << "an inactive player gets no calls";

  Advance(kTtl / 2);
  Receive(2, msg::JoinRoom{"r"});
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerReturned{2})));
  const auto back = outbox.Take(2);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(std::get<msg::Joined>(back[0]).localPlayer, 2);
  EXPECT_EQ(std::get<std::int32_t>(std::get<msg::CallDelivered>(back[1]).args[0]), 5);
  EXPECT_EQ(std::get<std::int32_t>(std::get<msg::CallDelivered>(back[2]).args[0]), 6);
}

TEST_P(RoomRules, LeavingAsInactiveThenGoingElsewhereGivesTheOldSeatUp) {
  TwoInRoom();
  Receive(2, msg::LeaveRoom{true});
  outbox.Take(1);
  Create(2, "mine");
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).at(0).room, "mine");
}

TEST_P(RoomRules, TheAwaySeatOfAClientThatLeftAsInactiveAlsoExpires) {
  TwoInRoom();
  Receive(2, msg::LeaveRoom{true});
  outbox.Take(1);
  Advance(kTtl);
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
  // Still connected, in the lobby: joining now takes a new seat.
  Receive(2, msg::JoinRoom{"r"});
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(2).at(0).localPlayer, 3);
}

TEST_P(RoomRules, TheLastPlayerOutRemovesTheRoomAndFreesItsName) {
  TwoInRoom();
  EXPECT_EQ(Rooms(), 1u);
  Receive(1, msg::LeaveRoom{false});
  Dropped(2);
  EXPECT_EQ(Rooms(), 1u) << "the dropped player still holds a seat";
  Advance(kTtl);
  EXPECT_EQ(Rooms(), 0u);
  Create(1, "r");
  EXPECT_EQ(outbox.TakeOf<msg::Joined>(1).back().created, true);
}

TEST_P(RoomRules, ResumingOnANewConnectionWhileTheOldOneLingersClosesTheOldOne) {
  const std::string token = TwoInRoom();
  outbox.Take(1);
  Connect(3, token, 0);
  EXPECT_EQ(outbox.closed[2].code, CloseCode::SessionTakenOver);
  EXPECT_THAT(outbox.Take(1), IsEmpty()) << "the player never went away";
  Call(1, Target::Others, 8);
  EXPECT_THAT(Moves(3), ElementsAre(8));
  Dropped(2);  // the old connection's end, reported late, changes nothing
  EXPECT_THAT(outbox.Take(1), IsEmpty());
}

TEST_P(RoomRules, WelcomeCountsTheCallsTheRelayTookFromTheSession) {
  const std::string token = TwoInRoom();
  Call(2, Target::Others, 1);
  Call(2, Target::Others, 2);
  Dropped(2);
  Open(3);
  Receive(3, msg::Hello{"ttt", "1", token, 0});
  EXPECT_EQ(std::get<msg::Welcome>(outbox.sent[3].at(0)).callsReceived, 2u);
}

TEST_P(RoomRules, AMalformedFrameClosesTheConnectionWithTheDecodersReasonAndFreesTheSeat) {
  TwoInRoom();
  outbox.Take(1);
  Bytes frame = Encode(msg::Call{Target::All, 1, "m", {}});
  frame.push_back(0);
  ReceiveFrame(2, frame);
  EXPECT_EQ(outbox.closed[2].code, CloseCode::Malformed);
  EXPECT_EQ(outbox.closed[2].reason, "bytes after the frame");
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::PlayerLeft{2})));
}

TEST_P(RoomRules, AMessageHandedOverDecodedStillKeepsTheBoundsOfTheFrames) {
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
    Receive(c, k.message);
    EXPECT_EQ(outbox.closed[c].code, CloseCode::Malformed) << k.reason;
    EXPECT_EQ(outbox.closed[c].reason, k.reason);
  }
}

TEST_P(RoomRules, ANicknameSetInTheRoomShowsToLaterArrivals) {
  Connect(1);
  Create(1, "r", {3, true, kTtl});
  Receive(1, msg::SetNickname{"7Ann"});
  EXPECT_EQ(ConnectAndJoin(2, "r").players.at(0).nickname, "7Ann");
}

TEST_P(RoomRules, PingIsAnsweredInEveryStateAfterHello) {
  Connect(1);
  Receive(1, msg::Ping{42});
  EXPECT_THAT(outbox.Take(1), ElementsAre(ServerMessage(msg::Pong{42})));
}

TEST_P(RoomRules, ClosingEverythingEndsEverySession) {
  TwoInRoom();
  Open(3);
  CloseAll(CloseCode::GoingAway, "relay shutting down");
  for (ConnectionId c : {1, 2, 3}) EXPECT_EQ(outbox.closed[c].code, CloseCode::GoingAway);
  EXPECT_EQ(rooms->ConnectionCount(), 0u);
  EXPECT_EQ(rooms->SessionCount(), 0u);
  // A relay of a group hands its players over instead: their seats, and so their rooms, wait for them in Redis.
  if (InMemory()) {
    EXPECT_EQ(Rooms(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, RoomRules, ::testing::Values(Directory::InMemory, Directory::Redis), NameOf);
INSTANTIATE_TEST_SUITE_P(Directories, PeerBounds, ::testing::Values(Directory::InMemory, Directory::Redis), NameOf);

}  // namespace
}  // namespace relay
