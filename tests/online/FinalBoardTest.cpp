// After a game the player can look at the final board with its winning line before the next one; online the
// countdowns keep running and stay in view meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

class FinalBoard : public TwoDevices {
 protected:
  void Press(Device& d, const std::string& control) {
    TwoDevices::Press(d, control);
    Step(0.1);
  }
  void ExpectCardAside(Device& d) {
    EXPECT_TRUE(d.Shown("GameOverPanel")) << d.name;
    EXPECT_FALSE(d.Shown("GameOverPanelCard")) << d.name;
    EXPECT_TRUE(d.Shown("ShowResultButton")) << d.name;
    ASSERT_NE(d.board().winningLinePrefab, nullptr) << d.name;
    EXPECT_TRUE(d.board().winningLinePrefab->activeInHierarchy()) << d.name;
    // Nothing lies over the board where the line is drawn, and the board still takes no taps.
    On(d, [&] {
      PointerInput pointer(d.scene(), d.game->view());
      const GameObject* hit = pointer.HitTest(d.game->view().ToScreen(d.board().winningLinePrefab->position()));
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->name, "GameOverPanel") << d.name;
    });
  }
};

TEST_F(FinalBoard, TheCardSlidesAsideForTheFinalBoardAndComesBack) {
  Prepare(a, 3, GameMode::TwoPlayer);
  Begin(a);
  Step(0.1);
  for (const auto& [x, y] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}) Tap(a, x, y);
  Step(1.5);
  ASSERT_TRUE(a.Shown("GameOverPanelCard"));
  EXPECT_FALSE(a.Shown("FinalBoardBar"));
  Press(a, "ViewBoardButton");
  ExpectCardAside(a);
  EXPECT_FALSE(a.Shown("FinalBoardCountdown"));
  const std::string grid = a.Grid();
  Tap(a, 2, 2);
  EXPECT_EQ(a.Grid(), grid);
  Press(a, "ShowResultButton");
  EXPECT_TRUE(a.Shown("GameOverPanelCard"));
  EXPECT_FALSE(a.Shown("FinalBoardBar"));
  EXPECT_EQ(a.TextOf("Player1Status"), "Winner");

  // A new game from the board's view closes it; the next result shows its card again.
  Press(a, "ViewBoardButton");
  On(a, [&] { a.board().RestartAndReplay(); });
  EXPECT_FALSE(a.Shown("GameOverPanel"));
  for (const auto& [x, y] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}) Tap(a, x, y);
  Step(1.5);
  EXPECT_TRUE(a.Shown("GameOverPanelCard"));
  EXPECT_FALSE(a.Shown("FinalBoardBar"));
}

TEST_F(FinalBoard, OnlineTheCountdownsRunOnInViewWhileTheBoardShows) {
  StartMatch();
  Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
  for (int frame = 0; frame < 200 && a.TextOf("EndGameButton") != "End Game (10)"; ++frame) Frame();
  ASSERT_EQ(a.TextOf("EndGameButton"), "End Game (10)");
  Press(a, "ViewBoardButton");
  ExpectCardAside(a);
  EXPECT_EQ(a.TextOf("FinalBoardCountdown"), "End Game (10)");
  Step(3.0);
  EXPECT_EQ(a.TextOf("EndGameButton"), "End Game (7)");
  EXPECT_TRUE(a.Shown("FinalBoardCountdown"));
  EXPECT_EQ(a.TextOf("FinalBoardCountdown"), "End Game (7)");
  // Bob asks for a rematch: Ann sees his offer count down beside the board.
  Press(b, "PlayAgainButton");
  EXPECT_EQ(a.TextOf("FinalBoardCountdown"), "Play (10)");
  Press(a, "ShowResultButton");
  EXPECT_EQ(a.TextOf("ResultLiner"), "other player wants to play more");
  Press(a, "PlayAgainButton");
  Step(0.2);
  EXPECT_FALSE(a.Shown("GameOverPanel"));
  EXPECT_EQ(a.Grid(), ".../.../...");
}

TEST_F(FinalBoard, OnlineACountdownThatRunsOutWhileTheBoardShowsLeavesTheMatch) {
  StartMatch();
  Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
  Step(1.5);
  Press(a, "ViewBoardButton");
  // Bob's phone stops, so that Ann's countdown is the one to run out.
  b.frozen = true;
  Step(12.0);
  EXPECT_FALSE(a.Shown("GameOverPanel"));
  EXPECT_TRUE(a.Shown("SearchingPanel"));
  EXPECT_TRUE(a.Usable("LobbyBackButton"));
}

TEST_F(FinalBoard, OnlineTheOtherLeavingWhileTheBoardShowsLeavesTheWayBackToEndGame) {
  StartMatch();
  Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
  Step(1.5);
  Press(a, "ViewBoardButton");
  Press(b, "EndGameButton");
  Step(0.2);
  EXPECT_TRUE(a.Usable("ShowResultButton"));
  Press(a, "ShowResultButton");
  EXPECT_EQ(a.TextOf("ResultLiner"), "other player has left the room");
  EXPECT_TRUE(a.Usable("EndGameButton"));
}

}  // namespace
}  // namespace ttt::test
