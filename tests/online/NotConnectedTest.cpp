#include <gtest/gtest.h>

#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

// A relay that never answers: every connection attempt is counted and nothing ever arrives.
class SilentRelay final : public RelayService {
 public:
  using RelayService::RelayService;
  void ConnectUsingSettings() override { ++attempts; }
  bool IsConnected() const override { return false; }
  void SetNickname(const std::string&) override {}
  void JoinRandomRoom() override {}
  // Keeps all requested names in order but only the latest options; no result is reported to the
  // game.
  void CreateRoom(const std::string& name, const RelayRoomOptions& options) override {
    rooms.push_back(name);
    lastOptions = options;
  }
  void JoinRoom(const std::string&) override {}
  void LeaveRoom(bool) override {}
  std::vector<RelayPlayer> OtherPlayers() const override { return {}; }
  std::optional<RelayPlayer> LocalPlayer() const override { return std::nullopt; }
  void SetWakeUp(std::function<void()>) override {}
  void Poll() override {}
  bool SendCall(int, RelayTarget, const std::string&, const std::vector<RelayArg>&) override { return false; }
  int attempts = 0;
  std::vector<std::string> rooms;
  RelayRoomOptions lastOptions;
};

class NotConnected : public TwoDevices {
 protected:
  // Borrowed from a.relay, which owns the object; it dangles once a.relay is replaced.
  SilentRelay* silent = nullptr;
  void SetUp() override {
    TwoDevices::SetUp();
    // The old game must go first: services carry the relay as a raw pointer, and assigning a.relay
    // below destroys the relay that game was built with.
    On(a, [&] { a.game.reset(); });
    auto relay = std::make_unique<SilentRelay>(a.log);
    // Taken before the move, which leaves the local pointer null.
    silent = relay.get();
    a.relay = std::move(relay);
    Services services{a.log, a.random, a.keys, a.app, a.data.path()};
    services.haptics = &a.haptics;
    services.relay = a.relay.get();
    On(a, [&] { a.game = std::make_unique<app::GameScene>(services); });
  }
};

TEST_F(NotConnected, After20SecondsThePanelOffersToTryAgainOrGoBack) {
  Begin(a);
  EXPECT_EQ(silent->attempts, 1);
  EXPECT_EQ(a.TextOf("SearchingText"), "Connecting...");
  EXPECT_FALSE(a.Usable("LobbyPlayButton"));
  // One frame short of the limit, then two frames on: the panel has to appear within a frame of 20
  // s, neither earlier nor later.
  Step(20.0 - kFrame);
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  Step(2 * kFrame);
  EXPECT_TRUE(a.Shown("NotConnectedPanel"));
  EXPECT_EQ(a.log.Count("Relay service is not connected"), 1);

  Press(a, "NotConnectedRetryButton");
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  EXPECT_EQ(silent->attempts, 2);
  // The retry starts a full new wait of its own.
  Step(20.0);
  EXPECT_TRUE(a.Shown("NotConnectedPanel"));

  Press(a, "NotConnectedBackButton");
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  EXPECT_FALSE(a.Shown("SearchingPanel"));
  EXPECT_TRUE(a.Shown("NewGamePanel"));
  EXPECT_TRUE(a.Shown("Board"));
}

TEST_F(NotConnected, ALeftOnlineModeShowsNoPanel) {
  Begin(a);
  Press(a, "MenuNewGameButton");
  Press(a, "ModeSingle");
  // Longer than the 20 s limit, so a wait that outlived the mode change would show its panel here.
  Step(21.0);
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
}

// The room a player makes when no open room is found: named after the player's unique id, two seats, offered to
// random matchmaking, a seat kept 20 s.
TEST_F(NotConnected, AFailedRandomJoinCreatesARoomNamedAfterTheUniqueId) {
  Begin(a);
  On(a, [&] { a.network().OnJoinRandomFailed(32760, "no open room"); });
  EXPECT_EQ(a.log.Count("Cannot connect to random Roomno open room"), 1);
  ASSERT_EQ(silent->rooms.size(), 1u);
  EXPECT_EQ(silent->rooms[0], "Ann12/18/2026 00:00:00");
  EXPECT_EQ(silent->lastOptions.maxPlayers, 2);
  EXPECT_TRUE(silent->lastOptions.isVisible);
  EXPECT_EQ(silent->lastOptions.playerTtlMs, 20000);
  // Without a name the room gets this fixed one instead of the player's id.
  On(a, [&] { a.network().CreateRoom(std::nullopt); });
  EXPECT_EQ(silent->rooms.back(), "RandomString");
}

}  // namespace
}  // namespace ttt::test
