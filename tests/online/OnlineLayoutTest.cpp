/*
 * Checks the online controls as a finger meets them: where they lie, which object a press lands
 * on, how large they are and how often a refused tap buzzes. Objects are looked up by name, their
 * rectangles come from LayoutBox, and presses are resolved by PointerInput in screen coordinates.
 * The check of all screens is one long run, because each screen is reached from the state the
 * previous steps left.
 */
#include <gtest/gtest.h>

#include <map>

#include "online/TwoDevices.h"
#include "support/FingerTargets.h"

namespace ttt::test {
namespace {

using OnlineLayout = TwoDevices;

TEST_F(OnlineLayout, EveryOnlineControlExistsOnceOnTheScreenAndClearOfTheBannerBand) {
  const char* names[] = {"SearchingPanel",     "SearchingText",           "Player1LobbyAvatar",     "Player1LobbyName",
                         "Player2LobbyAvatar", "Player2LobbyName",        "LobbyPlayButton",        "LobbyBackButton",
                         "NotConnectedPanel",  "NotConnectedRetryButton", "NotConnectedBackButton", "PlayAgainButton",
                         "EndGameButton"};
  // Looking up a name that was never counted yields 0, so a missing control fails as well as a
  // duplicate.
  std::map<std::string, int> seen;
  a.scene().ForEach([&](GameObject& o) { ++seen[o.name]; });
  for (const char* name : names) {
    EXPECT_EQ(seen[name], 1) << name;
    const auto* rect = a.Object(name).GetComponent<LayoutBox>();
    ASSERT_NE(rect, nullptr) << name;
    EXPECT_GE(rect->x, 0.0f) << name;
    EXPECT_GE(rect->y, 0.0f) << name;
    EXPECT_LE(rect->x + rect->w, app::kScreenW) << name;
    // Modal boxes may reach into the banner band; the other limits hold for them too.
    if (!rect->modal) {
      EXPECT_LE(rect->y + rect->h, app::kBannerTop) << name;
    }
  }
}

TEST_F(OnlineLayout, TheLobbyCoversTheBoardAndItsControlsTakeTheirPresses) {
  Begin(a);
  Step(0.5);
  PointerInput pointer(a.scene(), a.game->view());
  // The hit may be a nested object, so the loop below climbs to its topmost parent before
  // comparing names.
  const GameObject* hit = pointer.HitTest(a.game->view().ToScreen({2.4f, 2.4f, 0.0f}));
  ASSERT_NE(hit, nullptr);
  while (hit->parent() != nullptr) hit = hit->parent();
  EXPECT_EQ(hit->name, "SearchingPanel");
  for (const char* control : {"LobbyPlayButton", "LobbyBackButton"}) {
    // Here the control itself must be hit, not a child. Play is not yet usable while searching,
    // but must still take the press.
    EXPECT_EQ(pointer.HitTest(pointer.CenterOf(a.Object(control))), &a.Object(control)) << control;
  }
}

// The online screens, each checked for controls a finger can press: the lobby searching and with an opponent
// found, the panel shown without a connection, and the game-over panel in its online form.
TEST_F(OnlineLayout, EveryControlOnEveryOnlineScreenIsFingerSizedAndApartFromItsNeighbours) {
  // A failed ASSERT leaves only the inner lambda, so the later screens are still checked. The
  // result must be above zero, so a screen with nothing to measure cannot pass.
  const auto check = [&](Device& d, const char* where, const char* shown) {
    On(d, [&] {
      ASSERT_TRUE(d.Shown(shown)) << where;
      EXPECT_GT(ExpectFingerSizedTargets(d.scene(), d.game->view(), where), 0) << where;
    });
  };
  Begin(a);
  Step(0.5);
  check(a, "lobby, searching", "SearchingPanel");
  // Shown by hand, since this phone is connected; it is hidden again before the lobby is checked
  // further.
  On(a, [&] { a.network().NotConnectedPanel->SetShown(true); });
  check(a, "no connection", "NotConnectedPanel");
  On(a, [&] { a.network().NotConnectedPanel->SetShown(false); });
  Begin(b);
  Step(1.5);
  ASSERT_EQ(a.TextOf("SearchingText"), "Found!!");
  check(a, "lobby, found", "SearchingPanel");
  Press(a, "LobbyPlayButton");
  Press(b, "LobbyPlayButton");
  Step(1.0 + kFrame);
  check(a, "online board", "Board");
  // Ann takes (0,0), (1,0) and (2,0), a full row, on the fifth move.
  Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
  for (int frame = 0; frame < 100 && a.TextOf("EndGameButton") != "End Game (10)"; ++frame) Frame();
  ASSERT_TRUE(a.Shown("EndGameButton"));
  check(a, "game over, online", "PlayAgainButton");
  check(b, "game over, online, the loser", "EndGameButton");
}

// A tap out of turn buzzes once: the move exchange's own buzz is not doubled by the tap's.
TEST_F(OnlineLayout, ATapOutOfTurnBuzzesOnce) {
  StartMatch();
  // The tap goes through the pointer with its feedback attached, so both possible sources of a
  // buzz are active.
  On(b, [&] {
    PointerInput pointer(b.scene(), b.game->view());
    pointer.Watch(&b.game->tapFeedback());
    EXPECT_TRUE(pointer.TapObject(b.board().TileAt(1, 1)->gameObject()));
  });
  EXPECT_EQ(b.haptics.buzzes, 1);
  EXPECT_EQ(b.Grid(), ".../.../...");
}

}  // namespace
}  // namespace ttt::test
