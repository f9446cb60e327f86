/*
 * Checks which side opens a game after a restart, how the turn passes between two people, what a
 * restart clears, and when the CPU picks its reply by searching. The tests set a game up with
 * Begin, or with Configure followed by scene->Begin when a setting has to change in between. They
 * then act through Tap and Advance, and read back the marks, the turn indicators and the static
 * Board flags. Time moves by Advance, so the CPU's delays are checked without waiting.
 */
#include <gtest/gtest.h>

#include "support/GameFixture.h"

namespace ttt::test {
namespace {

// One row of the opening table. `opponent` is the mark of the second side, CPU or player 2, and
// `player2First` is the expected result: true exactly when that mark equals the one `first` names.
struct StartCase {
  const char* name;
  GameMode mode;
  FirstMove first;
  PlayerSymbol opponent;
  bool player2First;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
// messages.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class WhoMovesFirst : public GameFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WhoMovesFirst, AtRestart) {
  const StartCase& c = GetParam();
  // Begin takes player 1's mark, so the opponent's mark is turned round: an opponent with Cross
  // gives player 1 Naught.
  Begin(c.mode, c.first, c.opponent == PlayerSymbol::Cross ? PlayerSymbol::Naught : PlayerSymbol::Cross);
  EXPECT_FALSE(Board::isPCTurn);
  // With two people the board is open whoever starts; only the turn flags and indicators depend on
  // the row.
  if (c.mode == GameMode::TwoPlayer) {
    EXPECT_EQ(board->isPlayer1Turn, !c.player2First);
    EXPECT_EQ(board->isPlayer2Turn, c.player2First);
    EXPECT_EQ(Turn1(), !c.player2First);
    EXPECT_EQ(Turn2(), c.player2First);
    EXPECT_FALSE(Board::isLock);
    return;
  }
  if (!c.player2First) {
    EXPECT_FALSE(Board::isLock);
    EXPECT_TRUE(Turn1());
    EXPECT_FALSE(Turn2());
    return;
  }
  // The CPU opens on a corner after one second and frees the board 0.3 s later.
  EXPECT_TRUE(Board::isLock);
  EXPECT_TRUE(Turn2());
  EXPECT_FALSE(Turn1());
  // A tap on the locked board must place nothing, so the one mark counted after the delay is the
  // CPU's own.
  Tap(1, 1);
  EXPECT_EQ(MarkCount(), 0);
  Advance(1.0);
  ASSERT_EQ(MarkCount(), 1);
  // The CPU may pick any corner, so all four are searched. With one mark on the board, a count of
  // 1 proves it lies on a corner.
  int corners = 0;
  for (int x : {0, 2}) {
    for (int y : {0, 2}) {
      if (const GamePiece* p = board->PieceAt(x, y)) {
        ++corners;
        // The expected name starts with "O(" even where the CPU holds Cross, so the mark itself is
        // checked through pieceType.
        EXPECT_EQ(p->gameObject().name, "O(" + std::to_string(x) + "," + std::to_string(y) + ")");
        EXPECT_EQ(p->pieceType == PieceType::Cross, c.opponent == PlayerSymbol::Cross);
      }
    }
  }
  EXPECT_EQ(corners, 1);
  // The turn passes as soon as the mark lands, while the lock holds for another 0.3 s.
  EXPECT_TRUE(Turn1());
  EXPECT_TRUE(Board::isLock);
  Advance(0.3);
  EXPECT_FALSE(Board::isLock);
}

// The rows cover both modes, both opening marks and both opponent marks: 2 x 2 x 2 = 8. Their
// names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, WhoMovesFirst,
    ::testing::Values(
        StartCase{"SingleCrossFirstCpuCross", GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross, true},
        StartCase{"SingleCrossFirstCpuNaught", GameMode::Single, FirstMove::Cross, PlayerSymbol::Naught, false},
        StartCase{"SingleNaughtFirstCpuNaught", GameMode::Single, FirstMove::Naught, PlayerSymbol::Naught, true},
        StartCase{"SingleNaughtFirstCpuCross", GameMode::Single, FirstMove::Naught, PlayerSymbol::Cross, false},
        StartCase{"TwoCrossFirstP2Cross", GameMode::TwoPlayer, FirstMove::Cross, PlayerSymbol::Cross, true},
        StartCase{"TwoCrossFirstP2Naught", GameMode::TwoPlayer, FirstMove::Cross, PlayerSymbol::Naught, false},
        StartCase{"TwoNaughtFirstP2Naught", GameMode::TwoPlayer, FirstMove::Naught, PlayerSymbol::Naught, true},
        StartCase{"TwoNaughtFirstP2Cross", GameMode::TwoPlayer, FirstMove::Naught, PlayerSymbol::Cross, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

using TurnOrderTest = GameFixture;

TEST_F(TurnOrderTest, TwoPlayersAlternateFromTheFirstMovingMark) {
  Begin(GameMode::TwoPlayer, FirstMove::Naught, PlayerSymbol::Cross);
  EXPECT_TRUE(Turn2());
  Tap(0, 0);
  EXPECT_EQ(CellAt(0, 0), 'O');
  EXPECT_TRUE(Turn1());
  EXPECT_FALSE(Turn2());
  Tap(0, 0);  // occupied: the turn stays
  EXPECT_TRUE(board->isPlayer1Turn);
  EXPECT_EQ(MarkCount(), 1);
  Tap(1, 0);
  EXPECT_EQ(CellAt(1, 0), 'X');
  EXPECT_TRUE(Turn2());
  // Three taps were made, but the one on the occupied cell does not count.
  EXPECT_EQ(board->touchCount, 2);
}

TEST_F(TurnOrderTest, ARestartAfterAGameClearsTheBoardAndOpensItAgain) {
  Begin(GameMode::TwoPlayer);
  // The opening side gets (0,0), (0,1) and (0,2), a full line, and the other side (1,0) and (1,1),
  // so the fifth tap wins the game.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}) Tap(x, y);
  Advance(1.3);
  // Started by hand, so that the silence checked below has to come from the restart.
  Audio().Play();
  board->RestartAndReplay();
  EXPECT_EQ(MarkCount(), 0);
  EXPECT_EQ(ShownLine(), nullptr);
  EXPECT_FALSE(Board::isUIOn);
  EXPECT_FALSE(Board::isLock);
  EXPECT_FALSE(Audio().isPlaying());
  Tap(1, 1);
  EXPECT_EQ(CellAt(1, 1), 'X');
}

TEST_F(TurnOrderTest, APendingPCTurnFlagShowsTheCpuIndicatorUntilTheFirstTap) {
  Configure(GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross);
  // Set between Configure and scene->Begin so that the scene starts with the flag already raised.
  newGame->NewGameisPCTurn = true;  // stale flag from the file
  scene->Begin();
  EXPECT_TRUE(Turn2());
  EXPECT_FALSE(Board::isLock);
  EXPECT_FALSE(Board::isPCTurn);
  Tap(0, 0);
  EXPECT_EQ(CellAt(0, 0), 'X');
}

TEST_F(TurnOrderTest, AnOnlineRestartClearsTheBoardAndStaysLocked) {
  Begin(GameMode::TwoPlayer);
  Tap(0, 0);
  // The mode changes while a mark is on the board, so the restart has something to clear before it
  // leaves the board locked.
  newGame->gameMode = GameMode::Multiplayer;
  board->RestartAndReplay();
  EXPECT_EQ(MarkCount(), 0);
  EXPECT_TRUE(Board::isLock);
}

TEST_F(TurnOrderTest, AFirstMoveOutsideItsRangeOpensTwoPlayerGamesButPlacesNothing) {
  Configure(GameMode::TwoPlayer, static_cast<FirstMove>(5), PlayerSymbol::Cross);
  scene->Begin();
  EXPECT_FALSE(Board::isLock);
  Tap(0, 0);
  EXPECT_EQ(MarkCount(), 0);
  // The same out-of-range value now meets the single-player path, which leaves the board locked
  // instead of open.
  newGame->gameMode = GameMode::Single;
  board->RestartAndReplay();
  EXPECT_TRUE(Board::isLock);
}

struct DifficultyCase {
  const char* name;
  CPUDifficulty difficulty;
  bool searched;
};
void PrintTo(const DifficultyCase& c, std::ostream* os) { *os << c.name; }

class Difficulties : public GameFixture, public ::testing::WithParamInterface<DifficultyCase> {};

// The draw sits between the Easy and Medium shares: only Medium and Hard search.
TEST_P(Difficulties, MapToTheirWinningShares) {
  const DifficultyCase& c = GetParam();
  Begin(GameMode::Single, FirstMove::Cross, PlayerSymbol::Cross, c.difficulty);
  random.reals = {0.5f};
  random.integers = {1};  // the sequential pick counts from (2,2)
  Tap(0, 0);
  Advance(1.0);
  // After a mark on the corner (0,0) a searching CPU answers in the centre, while the sequential
  // pick with the scripted 1 lands on (2,2). One reply thus tells which path was taken.
  EXPECT_EQ(CellAt(1, 1), c.searched ? 'O' : '.');
  EXPECT_EQ(CellAt(2, 2), c.searched ? '.' : 'O');
}

INSTANTIATE_TEST_SUITE_P(Table, Difficulties,
                         ::testing::Values(DifficultyCase{"Easy", CPUDifficulty::Easy, false},
                                           DifficultyCase{"Medium", CPUDifficulty::Medium, true},
                                           DifficultyCase{"Hard", CPUDifficulty::Hard, true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace ttt::test
