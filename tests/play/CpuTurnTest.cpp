/*
 * Checks the flags and timing around a CPU move, and how a win, a draw, a restart or a taken cell
 * ends it. A move first waits one second with Board::isUIOn and Board::isLock set. When the mark
 * lands in a game that goes on, isUIOn clears, and 0.3 seconds later isLock clears and taps count
 * again. Most tests set up a position and start the move through BoardProbe::PlayPCMove instead of
 * tapping.
 */
#include <gtest/gtest.h>

#include "support/BoardProbe.h"
#include "support/GameFixture.h"

namespace ttt::test {
namespace {

// Used to stop one frame before a deadline and then step onto it.
constexpr double kFrame = 1.0 / 60.0;

class CpuTurnTest : public GameFixture {
 protected:
  // A CPU game where the person plays `player` and opens.
  void BeginPersonFirst(PlayerSymbol player = PlayerSymbol::Cross) {
    // FirstMove names the symbol that opens, not the person, so it has to follow the person's
    // symbol.
    Begin(GameMode::Single, player == PlayerSymbol::Cross ? FirstMove::Cross : FirstMove::Naught, player);
  }
  // The touches must equal the marks in cells: the ninth-mark tests pass 8 so that the CPU's mark
  // is counted as the ninth.
  void Fill(const std::string& cells, int touches) {
    BoardProbe::Fill(*board, cells, cross, naught);
    board->touchCount = touches;
  }
};

TEST_F(CpuTurnTest, TapsAreRefusedDuringThePauseAndForAThirdOfASecondAfterTheMark) {
  BeginPersonFirst();
  Tap(0, 0);
  EXPECT_TRUE(Board::isLock);
  EXPECT_TRUE(Board::isUIOn);
  EXPECT_FALSE(board->PlayerCanMove());
  Tap(2, 2);
  // The message spells out both flags, which tells a tap during the pause from the later one,
  // where only isLock is still set.
  EXPECT_EQ(log.Count("Cannot click! + Board.isUIOn::True  Board.isLock::True"), 1);
  Advance(1.0);
  EXPECT_FALSE(Board::isUIOn);
  // PlayerCanMove is true again here although isLock goes on refusing taps, so it does not by
  // itself mean that a tap will be taken.
  EXPECT_TRUE(board->PlayerCanMove());
  Tap(2, 2);
  EXPECT_EQ(log.Count("Cannot click! + Board.isUIOn::False  Board.isLock::True"), 1);
  scene->Advance(0.3 - kFrame);
  EXPECT_TRUE(Board::isLock);
  scene->Frame(kFrame);
  EXPECT_FALSE(Board::isLock);
  EXPECT_TRUE(Turn1());
  EXPECT_FALSE(Turn2());
  Tap(2, 2);
  EXPECT_EQ(CellAt(2, 2), 'X');
}

TEST_F(CpuTurnTest, TheCpuMarkIsNamedWithOAlsoWhenItPlaysCrosses) {
  BeginPersonFirst(PlayerSymbol::Naught);
  Fill("OX.......", 2);
  BoardProbe::PlayPCMove(*board, 0, 2);
  Advance(1.0);
  EXPECT_EQ(CellAt(0, 2), 'X');
  EXPECT_EQ(board->PieceAt(0, 2)->gameObject().name, "O(0,2)");
  EXPECT_EQ(board->touchCount, 3);
}

TEST_F(CpuTurnTest, ACpuWinShowsItsLineAndThePanelForPlayerTwo) {
  BeginPersonFirst();
  Fill("OX..OX...", 4);  // the CPU completes the main diagonal at (2,2)
  BoardProbe::PlayPCMove(*board, 2, 2);
  Advance(1.0);
  EXPECT_EQ(log.Count("PC Won"), 1);
  EXPECT_EQ(log.Count("Draw!"), 0);
  // The win takes effect as the mark lands: the count falls from 4 to 0 and neither side has the
  // turn, while the panel is only looked for 1.3 seconds later.
  EXPECT_EQ(board->touchCount, 0);
  EXPECT_FALSE(Turn1());
  EXPECT_FALSE(Turn2());
  Advance(0.3);
  ASSERT_NE(ShownLine(), nullptr);
  EXPECT_EQ(ShownLine()->position(), (Vector3{2.4f, 2.4f, -0.1f}));
  EXPECT_TRUE(ShownLine()->GetComponent<SpriteDrawing>()->flipX);
  EXPECT_FALSE(Board::isLock);
  // With isLock cleared, isUIOn is what still keeps taps off the finished board.
  EXPECT_TRUE(Board::isUIOn);
  Advance(1.0);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(status1->text, "Loser");
  EXPECT_EQ(status2->text, "Winner");
  EXPECT_EQ(Audio().clip.name, "lose");
}

TEST_F(CpuTurnTest, TheNinthMarkWithoutALineIsADraw) {
  BeginPersonFirst();
  // An O at (2,2) gives the rows XOX, XOO and OXO; the last column and the main diagonal both read
  // X, O, O, so no line arises.
  Fill("XOXXOOOX.", 8);
  BoardProbe::PlayPCMove(*board, 2, 2);
  Advance(1.0);
  EXPECT_EQ(log.Count("Draw!"), 1);
  EXPECT_EQ(log.Count("PC Won"), 0);
  Advance(0.5);
  EXPECT_EQ(header->text, "Tie!");
}

TEST_F(CpuTurnTest, TheNinthMarkCompletingALineIsOnlyAWin) {
  BeginPersonFirst();
  Fill("OXXXOOXO.", 8);  // the CPU's naught at (2,2) completes the main diagonal
  BoardProbe::PlayPCMove(*board, 2, 2);
  Advance(1.0);
  EXPECT_EQ(log.Count("PC Won"), 1);
  EXPECT_EQ(log.Count("Draw!"), 0);
  Advance(1.3);
  EXPECT_EQ(status2->text, "Winner");
}

TEST_F(CpuTurnTest, APlayPCMoveAfterTheGameEndedIsDropped) {
  BeginPersonFirst();
  // The two guards are tried one at a time: the first call meets isUIOn, the second meets
  // isGameOver with isUIOn cleared again.
  Board::isUIOn = true;
  BoardProbe::PlayPCMove(*board, 1, 1);
  board->isGameOver = true;
  Board::isUIOn = false;
  BoardProbe::PlayPCMove(*board, 1, 1);
  Advance(1.3);
  EXPECT_EQ(MarkCount(), 0);
}

TEST_F(CpuTurnTest, ARestartStopsTheWaitingCpuMove) {
  BeginPersonFirst();
  Tap(0, 0);
  Advance(0.5);
  // Half of the pause is still to run. The restart has to cancel it and release the flags, or the
  // old reply would fall into the new game.
  board->RestartAndReplay();
  EXPECT_FALSE(Board::isLock);
  EXPECT_TRUE(board->PlayerCanMove());
  Tap(1, 1);  // the old reply was the centre
  EXPECT_EQ(CellAt(1, 1), 'X');
  Advance(1.0);
  EXPECT_EQ(MarkCount(), 2);
  EXPECT_EQ(CellAt(0, 0), 'O');
}

TEST_F(CpuTurnTest, ARestartDuringTheCpuOpeningLeavesOnlyTheNewOpening) {
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Naught);
  Advance(0.5);
  random.integers = {3};
  board->RestartAndReplay();
  // The first opening would have been due after 0.5 seconds, so if it had survived the restart
  // there could be a second mark by now.
  Advance(1.0);
  EXPECT_EQ(MarkCount(), 1);
  EXPECT_EQ(CellAt(2, 2), 'X');
  Advance(0.3);
  EXPECT_FALSE(Board::isLock);
}

TEST_F(CpuTurnTest, AMoveIntoACellTakenMeanwhileIsNotPlacedAndReleasesTheBoard) {
  BeginPersonFirst();
  BoardProbe::PlayPCMove(*board, 1, 1);
  // Takes the target cell during the pause. The move must then leave this piece in place and still
  // clear both flags, or the person could not tap again.
  GamePiece* existing = BoardProbe::Place(*board, 1, 1, cross);
  Advance(1.0);
  EXPECT_EQ(board->PieceAt(1, 1), existing);
  EXPECT_EQ(MarkCount(), 1);
  EXPECT_FALSE(Board::isLock);
  EXPECT_FALSE(Board::isUIOn);
  EXPECT_TRUE(board->PlayerCanMove());
}

}  // namespace
}  // namespace ttt::test
