#include <gtest/gtest.h>

#include <map>

#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

using OnlineLayout = TwoDevices;

TEST_F(OnlineLayout, EveryOnlineControlExistsOnceOnTheScreenAndClearOfTheBannerBand) {
  const char* names[] = {"SearchingPanel",     "SearchingText",           "Player1LobbyAvatar",     "Player1LobbyName",
                         "Player2LobbyAvatar", "Player2LobbyName",        "LobbyPlayButton",        "LobbyBackButton",
                         "NotConnectedPanel",  "NotConnectedRetryButton", "NotConnectedBackButton", "PlayAgainButton",
                         "EndGameButton"};
  std::map<std::string, int> seen;
  a.scene().ForEach([&](GameObject& o) { ++seen[o.name]; });
  for (const char* name : names) {
    EXPECT_EQ(seen[name], 1) << name;
    const auto* rect = a.Object(name).GetComponent<LayoutBox>();
    ASSERT_NE(rect, nullptr) << name;
    EXPECT_GE(rect->x, 0.0f) << name;
    EXPECT_GE(rect->y, 0.0f) << name;
    EXPECT_LE(rect->x + rect->w, app::kScreenW) << name;
    if (!rect->modal) {
      EXPECT_LE(rect->y + rect->h, app::kBannerTop) << name;
    }
  }
}

TEST_F(OnlineLayout, TheLobbyCoversTheBoardAndItsControlsTakeTheirPresses) {
  Begin(a);
  Step(0.5);
  PointerInput pointer(a.scene(), a.game->view());
  const GameObject* hit = pointer.HitTest(a.game->view().ToScreen({2.4f, 2.4f, 0.0f}));
  ASSERT_NE(hit, nullptr);
  while (hit->parent() != nullptr) hit = hit->parent();
  EXPECT_EQ(hit->name, "SearchingPanel");
  for (const char* control : {"LobbyPlayButton", "LobbyBackButton"}) {
    EXPECT_EQ(pointer.HitTest(pointer.CenterOf(a.Object(control))), &a.Object(control)) << control;
  }
}

}  // namespace
}  // namespace ttt::test
