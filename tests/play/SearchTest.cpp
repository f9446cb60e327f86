/*
 * Runs the board's move search on fixed positions and checks the cell it returns. For each
 * SearchCase the cells are placed, FindBestMove is called for naught against cross, and the grid
 * is compared with a copy taken beforehand. Among cells of equal value the first in row order has
 * to win, so a change in the order of the search shows up here.
 */
#include <gtest/gtest.h>

#include <array>

#include "support/BoardProbe.h"
#include "support/GameFixture.h"

namespace ttt::test {
namespace {

struct SearchCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  const char* cells;  // (0,0) (0,1) (0,2) (1,0) ... (2,2); the CPU plays O
  Vector2 best;
};
// Found by the framework when it prints a parameter; without it a failure would show the raw bytes
// of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SearchCases : public GameFixture, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchCases, FindsTheFirstCellOfBestValueAndRestoresTheGrid) {
  Begin(GameMode::TwoPlayer);
  BoardProbe::Fill(*board, GetParam().cells, cross, naught);
  // Keeps the pointers, not just the symbols, so a piece replaced by another of the same kind is
  // noticed too.
  std::array<GamePiece*, 9> before{};
  for (int i = 0; i < 9; ++i) before[static_cast<std::size_t>(i)] = board->PieceAt(i / 3, i % 3);

  const Vector2 best =
      BoardProbe::FindBestMove(*board, naught->GetComponent<GamePiece>(), cross->GetComponent<GamePiece>());
  EXPECT_EQ(best, GetParam().best);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(board->PieceAt(i / 3, i % 3), before[static_cast<std::size_t>(i)]) << i;
  EXPECT_TRUE(board->winningPieces.empty());
}

// In "OXXO....." a naught at (2,0) wins at once, but one at (1,1) threatens (1,2), (2,0) and (2,2)
// together and wins as surely. Both have the same value whatever the number of moves, so the
// earlier cell is chosen.
INSTANTIATE_TEST_SUITE_P(Positions, SearchCases,
                         ::testing::Values(SearchCase{"CornerOpeningGetsTheCentre", "X........", {1, 1}},
                                           SearchCase{"CentreOpeningGetsTheFirstCorner", "....X....", {0, 0}},
                                           SearchCase{"EdgeOpeningGetsTheFirstDrawingCell", ".X.......", {0, 0}},
                                           SearchCase{"ForcedWinComesBeforeTheImmediateWin", "OXXO.....", {1, 1}},
                                           SearchCase{"EveryCellLosingGivesTheFirstFreeCell", "X.X.O.X.O", {0, 1}},
                                           SearchCase{"FullBoardGivesNoCell", "XOXXOOOXX", {-1, -1}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace ttt::test
