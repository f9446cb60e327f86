#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ads/AdManager.h"
#include "app/GameScene.h"
#include "board/Board.h"
#include "menus/JsonSave.h"
#include "menus/NetworkLink.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "menus/TempDataFolder.h"
#include "online/GamePlayManager.h"
#include "online/NetworkManager.h"
#include "platform/Haptics.h"
#include "platform/Pointer.h"
#include "platform/RelayClientService.h"
#include "relay/client/InProcessClient.h"
#include "support/ScriptedRandom.h"

namespace ttt::test {

using Hub = relay::InProcessRelay;
using HubClient = relay::InProcessClient;

// One frame of every device and of the relay's clock: 20 ms, so the relay's whole milliseconds keep pace exactly.
inline constexpr double kFrame = 0.02;
inline constexpr std::int64_t kFrameMs = 20;

class CountingHaptics final : public Haptics {
 public:
  void Vibrate(float, int) override { ++buzzes; }
  int buzzes = 0;
};

// Lets a test put one device's registered objects in place while it runs that device.
template <class T>
struct InstanceSlot : SingleInstance<T> {
  using SingleInstance<T>::Registered;
  using SingleInstance<T>::Replace;
};

// What a scene keeps in process-wide places: the registered single objects and the board's input gates. Two
// scenes in one process each get theirs back before they run.
struct DeviceStatics {
  NewGame* newGame = nullptr;
  Settings* settings = nullptr;
  NetworkManager* network = nullptr;
  GamePlayManager* match = nullptr;
  AdManager* ads = nullptr;
  NetworkLink* link = nullptr;
  bool isPCTurn = false;
  bool isUIOn = false;
  bool isLock = false;

  void Save() {
    newGame = InstanceSlot<NewGame>::Registered();
    settings = InstanceSlot<Settings>::Registered();
    network = InstanceSlot<NetworkManager>::Registered();
    match = InstanceSlot<GamePlayManager>::Registered();
    ads = InstanceSlot<AdManager>::Registered();
    link = NetworkLink::Registered();
    isPCTurn = Board::isPCTurn;
    isUIOn = Board::isUIOn;
    isLock = Board::isLock;
  }
  void Restore() const {
    InstanceSlot<NewGame>::Replace(newGame);
    InstanceSlot<Settings>::Replace(settings);
    InstanceSlot<NetworkManager>::Replace(network);
    InstanceSlot<GamePlayManager>::Replace(match);
    InstanceSlot<AdManager>::Replace(ads);
    NetworkLink::Register(link);
    Board::isPCTurn = isPCTurn;
    Board::isUIOn = isUIOn;
    Board::isLock = isLock;
  }
};

// One phone: the real scene of the game with its own data folder, on a client of the shared in-process relay.
struct Device {
  std::string name;
  DebugLog log;
  ScriptedRandom random;
  KeyState keys;
  Application app;
  TempDataFolder data;
  CountingHaptics haptics;
  std::unique_ptr<HubClient> client;
  std::unique_ptr<RelayService> relay;
  std::unique_ptr<app::GameScene> game;
  DeviceStatics statics;
  bool begun = false;
  bool frozen = false;  // a phone that stopped running (its app was killed)

  Scene& scene() const { return game->scene(); }
  Board& board() const { return *game->board(); }
  NetworkManager& network() const { return *statics.network; }
  GamePlayManager& match() const { return *statics.match; }
  Settings& settings() const { return *statics.settings; }
  GameObject& Object(const std::string& objectName) const {
    GameObject* object = scene().Find(objectName);
    if (object == nullptr) throw std::runtime_error("no object " + objectName);
    return *object;
  }
  std::string TextOf(const std::string& objectName) const { return Object(objectName).GetComponent<Text>()->text; }
  bool Shown(const std::string& objectName) const { return Object(objectName).activeInHierarchy(); }
  bool Usable(const std::string& objectName) const {
    const Button* button = Object(objectName).GetComponent<Button>();
    return Shown(objectName) && button != nullptr && button->interactable;
  }
  // 'X', 'O' or '.' for each cell, row by row from y = 2 down, x from left to right.
  std::string Grid() const {
    std::string out;
    for (int y = 2; y >= 0; --y) {
      for (int x = 0; x < 3; ++x) {
        const GamePiece* piece = game->board()->PieceAt(x, y);
        out += piece == nullptr ? '.' : (piece->pieceType == PieceType::Cross ? 'X' : 'O');
      }
      if (y > 0) out += '/';
    }
    return out;
  }
};

// Two phones (and, when a test wants, more relay clients) on one in-process relay, stepped together by hand.
class TwoDevices : public ::testing::Test {
 protected:
  Hub hub;
  Device a;
  Device b;

  void SetUp() override {
    a.name = "Ann";
    b.name = "Bob";
    Prepare(a, 3);
    Prepare(b, 5);
  }
  void TearDown() override {
    for (Device* d : {&a, &b}) {
      if (!d->game) continue;
      On(*d, [&] { d->game.reset(); });
    }
    DeviceStatics{}.Restore();
  }

  // A stored profile (name and icon) and, unless told otherwise, the online mode as the saved choice.
  void Prepare(Device& d, int icon, GameMode savedMode = GameMode::Multiplayer) {
    if (d.game) On(d, [&] { d.game.reset(); });
    DebugLog quiet;
    JsonSave save(d.data.path(), quiet);
    save.Save(SettingsData{d.name, d.name + "12/18/2026 00:00:00", icon, 1, 0});
    NewGameData menu;
    menu.gameMode = savedMode;
    save.Save(menu);
    d.client = hub.MakeClient();
    d.relay = std::make_unique<RelayClientService>(*d.client, relay::ConnectSettings{}, d.log);
    Services services{d.log, d.random, d.keys, d.app, d.data.path()};
    services.haptics = &d.haptics;
    services.relay = d.relay.get();
    On(d, [&] { d.game = std::make_unique<app::GameScene>(services); });
  }

  // Runs `work` as the device itself: its registered objects and input gates in place.
  void On(Device& d, const std::function<void()>& work) {
    d.statics.Restore();
    work();
    d.statics.Save();
  }
  void Begin(Device& d) {
    On(d, [&] { d.game->Begin(); });
    d.begun = true;
  }

  // Every running device runs whole frames until `seconds` have passed; the relay's clock keeps pace.
  void Step(double seconds) {
    const auto frames = static_cast<long>(seconds / kFrame + 0.5);
    for (long i = 0; i < frames; ++i) Frame();
  }
  void Frame() {
    for (Device* d : {&a, &b}) {
      if (d->begun && !d->frozen) On(*d, [&] { d->scene().Frame(kFrame); });
    }
    hub.Advance(kFrameMs);
  }
  // Frames until both lobbies say "Found!!", for ten seconds at most.
  void RunUntilBothFound() {
    for (int frame = 0;
         frame < 600 && !(a.TextOf("SearchingText") == "Found!!" && b.TextOf("SearchingText") == "Found!!"); ++frame) {
      Frame();
    }
  }

  // A finger on the control's centre: whatever lies on top there takes the press.
  void Press(Device& d, const std::string& control) {
    On(d, [&] {
      PointerInput pointer(d.scene(), d.game->view());
      EXPECT_TRUE(pointer.TapObject(d.Object(control))) << control << " is hidden on " << d.name << "'s phone";
    });
  }
  void Tap(Device& d, int x, int y) {
    On(d, [&] {
      PointerInput pointer(d.scene(), d.game->view());
      EXPECT_TRUE(pointer.TapObject(d.board().TileAt(x, y)->gameObject()));
    });
  }

  // The other player gone mid-game: a bar below the board says so and holds the only usable control, End Game,
  // and nothing covers the board, which stays as it stood.
  void ExpectLeftAloneBesideTheBoard(Device& d, const std::string& grid) {
    EXPECT_EQ(d.Grid(), grid) << d.name;
    EXPECT_TRUE(d.Shown("LeftAloneBar")) << d.name;
    EXPECT_EQ(d.TextOf("LeftAloneText"), "other player has left the room") << d.name;
    EXPECT_TRUE(d.Usable("LeftAloneEndGameButton")) << d.name;
    EXPECT_FALSE(d.Shown("GameOverPanelCard")) << d.name;
    EXPECT_FALSE(d.Usable("PlayAgainButton")) << d.name;
    EXPECT_FALSE(d.Shown("NewGameButton")) << d.name;
    On(d, [&] {
      PointerInput pointer(d.scene(), d.game->view());
      for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
          const GameObject* hit =
              pointer.HitTest(d.game->view().ToScreen(d.board().TileAt(x, y)->gameObject().position()));
          ASSERT_NE(hit, nullptr);
          EXPECT_EQ(hit->name, "GameOverPanel") << d.name << ": cell " << x << "," << y << " is covered";
        }
      }
    });
  }

  // Both phones started with the online mode saved; they meet in a room and both players press Play.
  void Meet() {
    Begin(a);
    Step(0.5);
    Begin(b);
    Step(1.5);
    ASSERT_EQ(a.TextOf("SearchingText"), "Found!!");
    ASSERT_EQ(b.TextOf("SearchingText"), "Found!!");
  }
  // Both press Play; returns one frame after the later of the two phones began its first turn.
  void StartMatch() {
    Meet();
    Press(a, "LobbyPlayButton");
    Press(b, "LobbyPlayButton");
    for (int frame = 0; frame < 200 && !(a.match().isMultiPlayerGameStarted && b.match().isMultiPlayerGameStarted);
         ++frame) {
      Frame();
    }
    ASSERT_TRUE(a.match().isMultiPlayerGameStarted && b.match().isMultiPlayerGameStarted);
    Frame();
  }
  // Moves alternately from the cross (Ann), each one a frame after the other reached the other phone.
  void Play(std::initializer_list<std::pair<int, int>> moves) {
    bool cross = true;
    for (const auto& [x, y] : moves) {
      Tap(cross ? a : b, x, y);
      Step(0.2);
      cross = !cross;
    }
  }
};

}  // namespace ttt::test
