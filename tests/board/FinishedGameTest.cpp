// A finished game holds the board until the next game starts: closing a panel during the wait for the game-over
// panel does not reopen it, and a new game stops whatever the old game's end had still to show.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/BoardProbe.h"
#include "support/GameFixture.h"
#include "support/RecordingAdService.h"

namespace ttt::test {
namespace {

constexpr double kFrame = 1.0 / 60.0;

using Moves = std::vector<std::pair<int, int>>;

struct EndCase {
  const char* name;
  GameMode mode;
  const char* filled;  // marks already on the board, cells (0,0), (0,1), ... (2,2)
  int touches;
  Moves moves;                   // the taps that end the game
  double panelWait;              // from the last tap to the game-over panel
  std::pair<int, int> freeCell;  // after a draw no cell is free: the tap must still be refused at the gate
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    {"PersonBeatsTheCpu", GameMode::Single, "XO.XO....", 4, {{2, 0}}, 1.3, {2, 2}},
    {"TwoPlayerWin", GameMode::TwoPlayer, "", 0, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, 1.3, {2, 2}},
    {"TwoPlayerDraw",
     GameMode::TwoPlayer,
     "",
     0,
     {{0, 0}, {1, 1}, {2, 2}, {0, 2}, {2, 0}, {1, 0}, {1, 2}, {2, 1}, {0, 1}},
     0.5,
     {0, 1}},
};

class FinishedGame : public GameFixture, public ::testing::WithParamInterface<EndCase> {
 protected:
  RecordingAdService ads;

  void SetUp() override {
    GameFixture::SetUp();
    scene->services().ads = &ads;
  }
  // Plays the case in the current game up to the tap that ends it.
  void PlayToTheEnd(const EndCase& c) {
    BoardProbe::Fill(*board, c.filled, cross, naught);
    board->touchCount = c.touches;
    for (const auto& [x, y] : c.moves) Tap(x, y);
  }
};

// Closing a panel over the board (Back on the new-game panel, Done on the profile) lowers the panel gate.
TEST_P(FinishedGame, ClosingAPanelBeforeTheResultShowsLeavesTheBoardRefusingTaps) {
  const EndCase& c = GetParam();
  Begin(c.mode);
  PlayToTheEnd(c);
  const int marks = MarkCount();
  ASSERT_TRUE(Board::isUIOn);

  // Just after the last mark, and just before the panel opens.
  for (const double wait : {kFrame, c.panelWait - 2 * kFrame}) {
    Advance(wait);
    board->SetUIValue(false);
    EXPECT_TRUE(Board::isUIOn) << wait;
    Tap(c.freeCell.first, c.freeCell.second);
    EXPECT_EQ(MarkCount(), marks) << wait;
  }
  // No answer from the CPU either, and the result still shows on time.
  Advance(2.0);
  EXPECT_EQ(MarkCount(), marks);
  EXPECT_TRUE(panel->activeSelf());
  board->SetUIValue(false);
  Tap(c.freeCell.first, c.freeCell.second);
  EXPECT_EQ(MarkCount(), marks);
  EXPECT_EQ(log.Count("Cannot click! + Board.isUIOn::True  Board.isLock::False"), 3);

  // The next game takes taps again, and panels open and close over it as before.
  board->RestartAndReplay();
  board->SetUIValue(true);
  board->SetUIValue(false);
  EXPECT_FALSE(Board::isUIOn);
  Tap(1, 1);
  EXPECT_EQ(MarkCount(), 1);
}

TEST_P(FinishedGame, ANewGameBeforeTheResultShowsStopsTheOldResult) {
  const EndCase& c = GetParam();
  Begin(c.mode);
  // Before the winning line, after it, and just before the panel.
  for (const double restartAfter : {kFrame, 0.3 + kFrame, c.panelWait - kFrame}) {
    SCOPED_TRACE(restartAfter);
    PlayToTheEnd(c);
    const auto plays = Audio().playCount();
    Advance(restartAfter);
    board->RestartAndReplay();
    EXPECT_EQ(ShownLine(), nullptr);

    Advance(3.0);
    EXPECT_EQ(ShownLine(), nullptr);
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(Audio().playCount(), plays);
    EXPECT_EQ(ads.loadedQueries, 0);
    EXPECT_FALSE(Board::isUIOn);
    Tap(1, 1);
    EXPECT_EQ(CellAt(1, 1), 'X');
    Advance(2.0);
    board->RestartAndReplay();
  }
}

TEST_P(FinishedGame, NobodyHasTheTurnOnceTheGameEnds) {
  const EndCase& c = GetParam();
  Begin(c.mode);
  PlayToTheEnd(c);
  EXPECT_FALSE(Turn1());
  EXPECT_FALSE(Turn2());
  Advance(c.panelWait + kFrame);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_FALSE(Turn1());
  EXPECT_FALSE(Turn2());
}

// The menu may stand at another mode by the time the result shows (the player looked at the online lobby): the
// panel still offers what the finished game needs, and the next game's record is the menu's choice.
TEST_P(FinishedGame, TheResultPanelFollowsTheModeOfTheGameThatEnded) {
  const EndCase& c = GetParam();
  Begin(c.mode);
  PlayToTheEnd(c);
  newGame->gameMode = GameMode::Multiplayer;
  Advance(c.panelWait + kFrame);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_TRUE(newGameButton->activeSelf());
  EXPECT_EQ(board->Played().mode, c.mode);
  newGame->gameMode = c.mode;
  board->RestartAndReplay();
  EXPECT_FALSE(panel->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(Ends, FinishedGame, ::testing::ValuesIn(kEnds),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace ttt::test
