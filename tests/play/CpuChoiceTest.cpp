/*
 * Checks which cell the CPU picks and when its mark appears, with the random draws set in advance
 * through random.integers and random.reals. Some tests ask the board's choice functions directly
 * through BoardProbe in a two-player game; others Tap as the person and Advance scene time until
 * the reply lands. The last suite plays whole seeded games and checks how they end.
 */
#include <gtest/gtest.h>

#include "support/BoardProbe.h"
#include "support/GameFixture.h"

namespace ttt::test {
namespace {

class CpuChoiceTest : public GameFixture {
 protected:
  // Takes nine characters, row by row from (0,0), with a dot for an empty cell.
  void Fill(const std::string& cells) { BoardProbe::Fill(*board, cells, cross, naught); }
};

TEST_F(CpuChoiceTest, TheSequentialPickCountsFromEitherEnd) {
  Begin(GameMode::TwoPlayer);
  Fill("X.XOOXO.X");  // free: (0,1) and (2,1)
  // A draw of 0 scans forward from (0,0) and a draw of 1 scans backward from (2,2), so the same
  // two free cells give different picks.
  random.integers = {0, 1};
  EXPECT_EQ(BoardProbe::SequentialPick(*board), (Vector2{0, 1}));
  EXPECT_EQ(BoardProbe::SequentialPick(*board), (Vector2{2, 1}));
  BoardProbe::Place(*board, 0, 1, cross);
  BoardProbe::Place(*board, 2, 1, naught);
  // The board is full now. The pick is then (0,0), which is also a real cell, so the result alone
  // does not tell that nothing was free.
  random.integers = {1};
  EXPECT_EQ(BoardProbe::SequentialPick(*board), (Vector2{0, 0}));
}

TEST_F(CpuChoiceTest, TheOpeningCornerIsDrawnAmongTheFreeCorners) {
  Begin(GameMode::TwoPlayer);
  random.integers = {0, 1, 2, 3};
  for (const Vector2 corner : {Vector2{0, 0}, Vector2{0, 2}, Vector2{2, 0}, Vector2{2, 2}}) {
    EXPECT_EQ(BoardProbe::GetCornerPos(*board), corner);
  }
  Fill("X.O...O.X");
  EXPECT_EQ(BoardProbe::GetCornerPos(*board), (Vector2{1, 1}));
  Fill("....X....");  // the centre is not looked at
  EXPECT_EQ(BoardProbe::GetCornerPos(*board), (Vector2{1, 1}));
}

TEST_F(CpuChoiceTest, ADrawEqualToTheShareTakesTheSequentialPick) {
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross, CPUDifficulty::Easy);
  random.reals = {0.4f};
  random.integers = {0};  // forward from (0,0)
  Tap(1, 1);
  // The draw is made at the tap, a second before the mark is placed.
  EXPECT_EQ(random.realDraws, 1);
  Advance(1.0);
  EXPECT_EQ(CellAt(0, 0), 'O');
}

TEST_F(CpuChoiceTest, HardStillDrawsAndAlwaysSearches) {
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross, CPUDifficulty::Hard);
  random.reals = {0.99f};
  Tap(0, 0);
  // Hard uses up a real draw too. With (0,0) taken, a sequential pick would give (0,1) or (2,2),
  // so the centre below shows that the search chose.
  EXPECT_EQ(random.realDraws, 1);
  Advance(1.0);
  EXPECT_EQ(CellAt(1, 1), 'O');
}

TEST_F(CpuChoiceTest, ATapOnAnOccupiedCellGetsNoReply) {
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross);
  Tap(0, 0);
  // The CPU's mark takes 1.0 seconds and the lock goes 0.3 seconds after it; an earlier tap would
  // be refused for the lock and not for the occupied cell.
  Advance(1.3);
  ASSERT_EQ(MarkCount(), 2);
  Tap(0, 0);
  EXPECT_FALSE(board->canPCMove);
  EXPECT_TRUE(Turn1());
  EXPECT_FALSE(Turn2());
  Advance(1.3);
  EXPECT_EQ(MarkCount(), 2);
}

TEST_F(CpuChoiceTest, TheCpuAnswersAfterOneSecondWithItsReplyChosenAtTheTap) {
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross);
  Tap(2, 2);
  EXPECT_EQ(CellAt(2, 2), 'X');
  EXPECT_EQ(board->PieceAt(2, 2)->gameObject().name, "X(2,2)");
  EXPECT_TRUE(board->canPCMove);
  EXPECT_FALSE(Board::isPCTurn);
  EXPECT_TRUE(Turn2());
  // Stops one frame short of the full second, so that the single frame below is the one that
  // places the mark.
  scene->Advance(1.0 - 1.0 / 60.0);
  EXPECT_EQ(MarkCount(), 1);
  scene->Frame(1.0 / 60.0);
  EXPECT_EQ(CellAt(1, 1), 'O');
  EXPECT_EQ(board->touchCount, 2);
}

TEST_F(CpuChoiceTest, ATapOnAnEmptyBoardWhenTheCpuOpensStartsTheOpeningAndIsDropped) {
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Naught);
  Advance(1.3);  // the restart's own opening
  board->ClearBoard();
  board->touchCount = 0;
  random.integers = {3};
  Tap(0, 0);
  EXPECT_EQ(MarkCount(), 0);
  EXPECT_FALSE(board->canPCMove);
  Advance(1.0);
  EXPECT_EQ(CellAt(2, 2), 'X');
  EXPECT_EQ(MarkCount(), 1);
}

// Taps cells in a seeded order whenever the board takes taps, until the game-over panel opens.
class WholeGames : public GameFixture, public ::testing::WithParamInterface<std::tuple<CPUDifficulty, PlayerSymbol>> {};

TEST_P(WholeGames, RunToTheGameOverPanel) {
  const auto [difficulty, player] = GetParam();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Each seed starts from a fresh fixture. The framework also calls SetUp before this body and
    // TearDown after it, so both have to bear being called twice in a row.
    SetUp();
    log.Clear();
    random.Seed(seed);
    Begin(GameMode::Single, FirstMove::Cross, player, difficulty);
    // The taps have a generator of their own, so they use up none of the draws the board makes.
    SeededRandom taps(seed * 31u);
    // At 0.1 seconds a step this allows 60 seconds of scene time; a game that gets stuck then
    // fails at the ASSERT below instead of looping forever.
    for (int step = 0; step < 600 && !panel->activeSelf(); ++step) {
      if (!Board::isUIOn && !Board::isLock) {
        // Cell 7, for example, is (2,1). A tap on an occupied cell changes nothing and a later
        // step draws again.
        const int cell = taps.Range(0, 9);
        Tap(cell / 3, cell % 3);
      }
      Advance(0.1);
    }
    Advance(1.5);
    ASSERT_TRUE(panel->activeSelf()) << "seed " << seed;
    const bool cpuWon = status2->text == "Winner";
    const bool personWon = status1->text == "Winner";
    EXPECT_TRUE(cpuWon || personWon || header->text == "Tie!");
    // A perfect player never loses, whoever opens.
    if (difficulty == CPUDifficulty::Hard) {
      EXPECT_FALSE(personWon) << "seed " << seed;
    }
    EXPECT_EQ(log.Count("PC Won"), cpuWon ? 1 : 0);
    EXPECT_EQ(log.Count("Player Won"), personWon ? 1 : 0);
    TearDown();
  }
}

// Three difficulties with two symbols make six tests of six games each.
INSTANTIATE_TEST_SUITE_P(Difficulties, WholeGames,
                         ::testing::Combine(::testing::Values(CPUDifficulty::Easy, CPUDifficulty::Medium,
                                                              CPUDifficulty::Hard),
                                            ::testing::Values(PlayerSymbol::Cross, PlayerSymbol::Naught)));

}  // namespace
}  // namespace ttt::test
