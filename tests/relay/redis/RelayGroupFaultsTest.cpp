#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "RelayGroup.h"
#include "relay/directory/RoomScript.h"
#include "relay/protocol/Codec.h"

extern char** environ;

namespace relay::test {
namespace {

// A relay-server program of the group, in a process of its own, so that it can be killed.
class RelayProcess {
 public:
  explicit RelayProcess(const std::string& redisUrl) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // Nothing else of this process (the in-process relays' sockets) stays open in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<std::string> args = {
        RELAY_SERVER_PROGRAM, "--address", "127.0.0.1", "--port", "0",       "--quiet", "--redis", redisUrl,
        "--relay-id",         "victim",    "--rate",    "1000",   "--burst", "1000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start the relay");
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    log_ = fdopen(fds[0], "r");
    char line[4096];
    std::smatch match;
    bool listening = false;
    bool registered = false;
    while ((!listening || !registered) && fgets(line, sizeof line, log_)) {
      const std::string text = line;
      if (std::regex_search(text, match, std::regex("event=listening .*port=([0-9]+)"))) {
        port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
        listening = true;
      }
      if (text.find("event=redis_registered") != std::string::npos) registered = true;
    }
  }
  ~RelayProcess() {
    Signal(SIGKILL);
    Reap();
    if (log_) fclose(log_);
  }
  std::uint16_t Port() const { return port_; }
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  void Reap() {
    if (pid_ <= 0) return;
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  FILE* log_ = nullptr;
  std::uint16_t port_ = 0;
};

class RelayGroupFaults : public RelayGroupTest {
 protected:
  // Ann on the relay process, Bob on relay 0, in room "r" with two moves played.
  void MatchOnTheVictim() {
    StartRelays(2);
    victim = std::make_unique<RelayProcess>(redis_->Url());
    ASSERT_NE(victim->Port(), 0);
    ann = std::make_unique<Player>(victim->Port());
    bob = std::make_unique<Player>(Port(0));
    ann->Create("r", {2, true, 20000});
    bob->Join("r");
    ann->client.Expect<msg::PlayerEntered>();
    ann->Move(0);
    EXPECT_EQ(bob->ExpectMove(), 0);
    bob->Move(1);
    EXPECT_EQ(ann->ExpectMove(), 1);
  }

  // The clients go first: a relay stopping waits for its clients' closing handshakes.
  void TearDown() override {
    ann.reset();
    bob.reset();
    victim.reset();
    RelayGroupTest::TearDown();
  }

  std::unique_ptr<RelayProcess> victim;
  std::unique_ptr<Player> ann;
  std::unique_ptr<Player> bob;
};

// How the relay ends, and what its players' connections see.
struct Ending {
  const char* name;
  int signal;
  std::optional<std::uint16_t> closeCode;
};

class RelayEnds : public RelayGroupFaults, public ::testing::WithParamInterface<Ending> {};

TEST_P(RelayEnds, ItsPlayersResumeOnAnotherRelayWithWhatTheyMissed) {
  MatchOnTheVictim();
  victim->Signal(GetParam().signal);
  EXPECT_EQ(ann->client.ExpectClosed().code, GetParam().closeCode);
  victim->Reap();
  // A relay stopped on purpose hands its players over at once; a killed one is noticed only by its silence, and a
  // player who comes back first simply takes the seat over.
  if (GetParam().signal == SIGTERM) {
    EXPECT_EQ(bob->client.Expect<msg::PlayerInactive>().player, 1);
  }
  bob->Move(2);

  Player back(Port(1), ann->token, ann->lastSeq);
  EXPECT_TRUE(back.welcome.resumed);
  EXPECT_TRUE(back.welcome.inRoom);
  EXPECT_EQ(back.welcome.callsReceived, 1u);
  EXPECT_EQ(back.client.Expect<msg::Joined>().localPlayer, 1);
  EXPECT_EQ(back.ExpectMove(), 2);
  if (GetParam().signal == SIGTERM) {
    EXPECT_EQ(bob->client.Expect<msg::PlayerReturned>().player, 1);
  }
  back.Move(3);
  EXPECT_EQ(bob->ExpectMove(), 3);
}

INSTANTIATE_TEST_SUITE_P(Signals, RelayEnds,
                         ::testing::Values(Ending{"Killed", SIGKILL, std::nullopt},
                                           Ending{"Terminated", SIGTERM, std::uint16_t{1001}}),
                         [](const ::testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

TEST_F(RelayGroupFaults, AKilledRelaysPlayerWhoNeverComesBackLeavesAfterTheTimeToLive) {
  MatchOnTheVictim();
  victim->Signal(SIGKILL);
  victim->Reap();
  // The relay timeout (5 s) after its last heartbeat, which the live clock put a little after this test began.
  Advance(8000);
  EXPECT_EQ(bob->client.Expect<msg::PlayerInactive>().player, 1);
  EXPECT_EQ(redis_->Command({"ZSCORE", "relay:relays", "victim"}), "");
  EXPECT_EQ(redis_->Command({"EXISTS", "relay:rs:victim"}), "0");
  Advance(20000);
  EXPECT_EQ(bob->client.Expect<msg::PlayerLeft>().player, 1);
  bob->client.Send(msg::LeaveRoom{false});
  bob->client.Expect<msg::Left>();
  EXPECT_EQ(redis_->Command({"EXISTS", "relay:r:r"}), "0");
  EXPECT_EQ(redis_->Command({"KEYS", "relay:r:*"}), "0");
  EXPECT_EQ(redis_->Command({"KEYS", "*victim*"}), "0");
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:away"}), "0");
  EXPECT_EQ(redis_->Command({"KEYS", "relay:s:*"}), "1");  // Bob's, in the lobby
}

using RedisFaults = RelayGroupTest;

TEST_F(RedisFaults, WhileRedisIsDownHellosAreRefusedAndTheGroupRecoversByItself) {
  StartRelays(3);
  Player ann(Port(0));
  Player bob(Port(1));
  ann.Create("r");
  bob.Join("r");
  // The Joined frames come through the inbox, maybe before the relays have read the replies to the create and the
  // join; a reply lost with Redis would close its player at once. A hello answered on each player's relay comes after
  // them, as one relay's commands are answered in order.
  Player settledAnn(Port(0));
  Player settledBob(Port(1));

  redis_->Stop();
  ASSERT_TRUE(AwaitHealth("redis unreachable"));
  EXPECT_EQ(HttpGet(Port(2), "/healthz").first, 503);
  EXPECT_NE(HttpGet(Port(2), "/metrics").second.find("relay_redis_up 0"), std::string::npos);
  RawClient late(Port(2));
  late.Send(msg::Hello{"noughts-and-crosses", "1", "", 0});
  const auto refused = late.ExpectClosed();
  EXPECT_EQ(refused.code, std::optional<std::uint16_t>(1001));
  EXPECT_EQ(refused.reason, "room directory unavailable");
  // A call waits for Redis, for as long as the other relays would wait before taking this one for dead.
  ann.Move(0);
  Advance(5000);
  EXPECT_EQ(ann.client.ExpectClosed().reason, "room directory unavailable");

  // Back, and empty: Bob, idle all along, hears that his session is gone; a resume starts afresh, and new matches
  // work.
  redis_->Start();
  ASSERT_TRUE(AwaitHealth("ok"));
  EXPECT_EQ(bob.client.ExpectClosed().reason, "room directory lost");
  Player ann2(Port(2), ann.token, 0);
  EXPECT_FALSE(ann2.welcome.resumed);
  Player bobAgain(Port(1), bob.token, 0);
  EXPECT_FALSE(bobAgain.welcome.resumed);
  Player bob2(Port(0));
  ann2.Create("r");
  bob2.Join("r");
  ann2.Move(4);
  EXPECT_EQ(bob2.ExpectMove(), 4);
}

// Redis drops the relays' connections but keeps its data: the calls taken meanwhile wait, and arrive once and in
// order when the relays are back; nobody is closed.
TEST_F(RedisFaults, CallsTakenWhileRedisIsCutOffArriveOnceAndInOrderWhenItComesBack) {
  StartRelays(3);
  Player ann(Port(0));
  Player bob(Port(1));
  ann.HostAndOpen(bob);
  EXPECT_EQ(redis_->Command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"}), "6");
  for (int cell = 1; cell <= 4; ++cell) ann.Move(cell);
  ASSERT_TRUE(AwaitHealth("ok"));
  for (int cell = 1; cell <= 4; ++cell) EXPECT_EQ(bob.ExpectMove(), cell);
  EXPECT_EQ(bob.lastSeq, 5u);
  bob.Move(8);
  EXPECT_EQ(ann.ExpectMove(), 8);
}

// A batch of calls sent again (its reply was lost, so the relay cannot know whether it ran) runs once.
TEST_F(RedisFaults, ACallBatchSentAgainRunsOnce) {
  StartRelays(1);
  Player ann(Port(0));
  Player bob(Port(0));
  ann.HostAndOpen(bob);
  redis_->Command({"FUNCTION", "LOAD", "REPLACE", RoomLibrary()});
  const Bytes frame = Encode(ServerMessage{msg::CallDelivered{0, 0, 1, "Move", {7}}});
  const std::string tail(reinterpret_cast<const char*>(frame.data()) + kHeaderBytes + 8,
                         frame.size() - kHeaderBytes - 8);
  // As relay-0 sends it: its batch number, then Ann's token, connection, room, seat, to all, and the call.
  const std::vector<std::string> batch = {
      "FCALL",   RoomFunction(), "0",  "relay:", "calls",  std::to_string(WallClockMs()),
      "relay-0", "256",          "32", "100000", "100000", "100000",
      "1000000", ann.token,      "1",  "r",      "1",      "0",
      tail};
  redis_->Command(batch);
  EXPECT_EQ(redis_->Command(batch), "again");
  EXPECT_EQ(bob.ExpectMove(), 7);
  EXPECT_EQ(bob.lastSeq, 2u);
}

// A Redis that stops answering but keeps its connections open (paused here, as a frozen machine or a network that
// loses its packets would leave it) is taken for unreachable; once it answers again, no relay takes another for dead
// and the match goes on.
TEST_F(RedisFaults, ARedisThatStopsAnsweringIsTakenForUnreachableAndWhenItAnswersNoRelayIsTakenForDead) {
  StartRelays(3);
  Player ann(Port(0));
  Player bob(Port(1));
  ann.HostAndOpen(bob);
  Advance(6000);  // long enough that every relay judges the others' heartbeats

  const pid_t redis = redis_->Pid();
  ASSERT_EQ(kill(redis, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{redis};
  // Silent for longer than the relay timeout, a second at a time (Redis cannot be asked about heartbeats now).
  for (int second = 0; second < 8; ++second) {
    clock_.Advance(1000);
    CheckTimers();
  }
  ASSERT_TRUE(AwaitHealth("redis unreachable"));
  RawClient late(Port(2));
  late.Send(msg::Hello{"noughts-and-crosses", "1", "", 0});
  EXPECT_EQ(late.ExpectClosed().reason, "room directory unavailable");

  ASSERT_EQ(kill(redis, SIGCONT), 0);
  ASSERT_TRUE(AwaitHealth("ok"));
  Advance(6000);
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:relays"}), "3");
  bob.Move(4);
  EXPECT_EQ(ann.ExpectMove(), 4);
  ann.Move(8);
  EXPECT_EQ(bob.ExpectMove(), 8);
}

// After an outage every relay's heartbeat is late until it is back: a relay that has not yet reached Redis for a
// whole relay timeout takes nobody for dead; one that has, does.
TEST_F(RedisFaults, OnlyARelayThatHasReachedRedisForAWholeTimeoutTakesAnotherForDead) {
  StartRelays(2);
  Player ann(Port(1));
  ann.Create("r");
  redis_->Command({"FUNCTION", "LOAD", "REPLACE", RoomLibrary()});
  redis_->Command({"ZADD", "relay:relays", "0", "relay-1"});  // relay-1's heartbeat, long overdue
  const auto tick = [&](const std::string& judges) {
    redis_->Command({"FCALL", RoomFunction(), "0", "relay:", "tick", std::to_string(WallClockMs()), "relay-0", "256",
                     "32", "100000", "100000", "100000", "5000", "0-0", judges});
  };
  tick("0");
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:relays"}), "2");
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:away"}), "0");
  tick("1");
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:relays"}), "1");
  EXPECT_EQ(redis_->Command({"ZCARD", "relay:away"}), "1");  // Ann's seat waits for her
}

TEST_F(RedisFaults, ARelayStartedWhileRedisIsDownRefusesHellosUntilRedisComes) {
  redis_->Stop();
  StartRelays(1);
  ASSERT_TRUE(AwaitHealth("redis unreachable"));
  RawClient early(Port(0));
  early.Send(msg::Hello{"noughts-and-crosses", "1", "", 0});
  EXPECT_EQ(early.ExpectClosed().reason, "room directory unavailable");
  redis_->Start();
  ASSERT_TRUE(AwaitHealth("ok"));
  Player ann(Port(0));
  EXPECT_TRUE(ann.Create("r").created);
}

TEST_F(RedisFaults, RedisFlushedClosesEveryConnectionWithAReasonAndNewMatchesWork) {
  StartRelays(3);
  Player ann(Port(0));
  Player bob(Port(1));
  ann.Create("r");
  bob.Join("r");
  redis_->Command({"FLUSHALL"});
  CheckTimers();
  EXPECT_EQ(ann.client.ExpectClosed().reason, "room directory lost");
  EXPECT_EQ(bob.client.ExpectClosed().reason, "room directory lost");
  Player back(Port(2), ann.token, 0);
  EXPECT_FALSE(back.welcome.resumed);
  Player other(Port(1));
  back.Host(other);
  other.Move(5);
  EXPECT_EQ(back.ExpectMove(), 5);
}

}  // namespace
}  // namespace relay::test
