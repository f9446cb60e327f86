#pragma once

// Three relays (or as many as a test asks for) in this process, sharing rooms through one redis-server of the test
// suite's own, on one hand clock that starts at the wall clock's time. Every test starts from an empty Redis.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "RawClient.h"
#include "RedisProcess.h"
#include "RelayServer.h"

namespace relay::test {

inline std::int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class RelayGroupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { redis_ = new RedisProcess(); }
  static void TearDownTestSuite() {
    delete redis_;
    redis_ = nullptr;
  }

  void SetUp() override {
    redis_->Start();
    redis_->Command({"FLUSHALL"});
  }
  void TearDown() override {
    for (auto& relay : relays_) StopRelay(relay);
  }

  static ServerOptions GroupOptions(const std::string& relayId) {
    ServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.logConnections = false;
    options.redisUrl = redis_->Url();
    options.relayId = relayId;
    options.ratePerSecond = 100000;
    options.rateBurst = 100000;
    // The hand clock jumps by whole seconds; nobody answers pings in between.
    options.pingIntervalMs = 3'600'000;
    options.idleTimeoutMs = 3'600'000;
    return options;
  }

  // `count` relays of a group; with `inMemory_` set, one relay alone with its rooms in memory stands for them all.
  void StartRelays(int count, const std::function<void(ServerOptions&)>& tweak = {}) {
    if (inMemory_) count = 1;
    for (int i = 0; i < count; ++i) {
      ServerOptions options = GroupOptions("relay-" + std::to_string(i));
      if (inMemory_) options.redisUrl.clear();
      if (tweak) tweak(options);
      relayIds_.push_back(options.relayId);
      relays_.push_back(std::make_unique<RelayServer>(options, clock_));
      relays_.back()->Start();
    }
  }

  static void StopRelay(std::unique_ptr<RelayServer>& relay) {
    if (!relay) return;
    relay->Stop();
    relay->Wait();
    relay.reset();
  }

  std::uint16_t Port(std::size_t relay) const { return relays_.at(std::min(relay, relays_.size() - 1))->Port(); }

  // Steps the shared clock and runs every relay's deadline checks, a second at a time so that each relay's heartbeat
  // keeps up as it would on a live clock.
  void Advance(std::int64_t ms) {
    while (ms > 0) {
      const std::int64_t step = std::min<std::int64_t>(ms, 1000);
      const std::vector<std::string> beats = Heartbeats();
      clock_.Advance(step);
      CheckTimers();
      AwaitHeartbeatsAfter(beats);
      ms -= step;
    }
  }
  // Each relay's last heartbeat as Redis holds it ("" for none, or when Redis is down or the group is in memory).
  std::vector<std::string> Heartbeats() {
    std::vector<std::string> beats(relays_.size());
    if (inMemory_ || !redis_->Running()) return beats;
    for (std::size_t i = 0; i < relays_.size(); ++i) {
      if (relays_[i]) beats[i] = redis_->Command({"ZSCORE", "relay:relays", relayIds_[i]});
    }
    return beats;
  }
  // The clock jumps faster than a relay's commands travel: until every relay's heartbeat of this step has reached
  // Redis, another relay's dead-relay check of a later step could find it stale. A relay that does not beat within
  // a second (unregistered, or Redis gone meanwhile) is not waited for.
  void AwaitHeartbeatsAfter(const std::vector<std::string>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i].empty()) continue;
      while (relays_[i] && redis_->Command({"ZSCORE", "relay:relays", relayIds_[i]}) == before[i] &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  void CheckTimers() {
    for (auto& relay : relays_) {
      if (relay) relay->CheckTimersNow();
    }
  }

  // GET `target` from a relay over plain HTTP; returns status and body.
  static std::pair<int, std::string> HttpGet(std::uint16_t port, const std::string& target) {
    return test::HttpGet(port, target);
  }

  // Waits (boundedly) until every relay's /healthz says `health`, running their timers so they notice.
  bool AwaitHealth(const std::string& health) {
    for (int i = 0; i < 300; ++i) {
      CheckTimers();
      bool all = true;
      for (auto& relay : relays_) {
        if (relay && HttpGet(relay->Port(), "/healthz").second != health + "\n") all = false;
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static RedisProcess* redis_;
  bool inMemory_ = false;
  ManualClock clock_{WallClockMs()};
  std::vector<std::unique_ptr<RelayServer>> relays_;
  std::vector<std::string> relayIds_;  // beside relays_, as each was started
};

inline RedisProcess* RelayGroupTest::redis_ = nullptr;

// A client of the test: connects to a relay, says hello and keeps its token.
struct Player {
  Player(std::uint16_t port, const std::string& nickname = "") : client(port) {
    token = client.Hello().sessionToken;
    if (!nickname.empty()) client.Send(msg::SetNickname{nickname});
  }
  // Comes back on `port` with the token, having had calls up to `lastSeq`.
  Player(std::uint16_t port, const std::string& resumeToken, std::uint32_t lastCallSeq) : client(port) {
    client.Send(msg::Hello{"noughts-and-crosses", "1", resumeToken, lastCallSeq});
    welcome = client.Expect<msg::Welcome>();
    token = welcome.sessionToken;
  }

  msg::Joined Create(const std::string& room, RoomOptions options = {2, true, 20000}) {
    client.Send(msg::CreateRoom{room, options});
    return client.Expect<msg::Joined>();
  }
  msg::Joined Join(const std::string& room) {
    client.Send(msg::JoinRoom{room});
    return client.Expect<msg::Joined>();
  }
  // Creates `room`, has `guest` join it, and hears the guest come in.
  void Host(Player& guest, const std::string& room = "r") {
    Create(room);
    guest.Join(room);
    client.Expect<msg::PlayerEntered>();
  }
  void Move(std::int32_t cell) { client.Send(msg::Call{Target::Others, 1, "Move", {cell}}); }
  // A room with the guest, and a first move that reached it.
  void HostAndOpen(Player& guest) {
    Host(guest);
    Move(0);
    EXPECT_EQ(guest.ExpectMove(), 0);
  }
  // The next call, which must be a move; returns its cell (-1 if something else came).
  std::int32_t ExpectMove() {
    const auto call = client.Expect<msg::CallDelivered>();
    lastSeq = call.seq;
    return call.args.empty() ? -1 : std::get<std::int32_t>(call.args[0]);
  }

  RawClient client;
  std::string token;
  msg::Welcome welcome;
  std::uint32_t lastSeq = 0;
};

}  // namespace relay::test
