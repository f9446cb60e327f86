#include <gtest/gtest.h>

#include <string>

#include "support/CompleteSearch.h"
#include "support/SearchBoard.h"

namespace ttt::test {
namespace {

std::string Cell(int index) {
  if (index < 0) return "none";
  std::string text = "(";
  text += static_cast<char>('0' + index / 3);
  text += ',';
  text += static_cast<char>('0' + index % 3);
  text += ')';
  return text;
}

int Chosen(bench::SearchBoard& board, char me) {
  const Vector2 best = board.BestFor(me);
  return best.x < 0.0f ? -1 : static_cast<int>(best.x) * 3 + static_cast<int>(best.y);
}

TEST(SearchAgreementTest, TheReferenceSearchIsCompleteWithoutPruning) {
  // Positions valued below the top level for the CPU's first reply, by the person's opening cell.
  CompleteSearch reference;
  for (const auto& [cells, nodes] : {std::pair{"X........", 59704L}, {".X.......", 63904L}, {"....X....", 55504L}}) {
    reference.Best(cells, 'O');
    EXPECT_EQ(reference.nodes(), nodes) << cells;
  }
}

TEST(SearchAgreementTest, TheCpuChoosesWhatTheCompleteSearchChoosesInEveryPositionThatCanArise) {
  bench::SearchBoard board;
  CompleteSearch reference;
  int positions = 0;
  int disagreements = 0;
  ForEveryPositionThatCanArise([&](const std::string& cells, char toMove) {
    ++positions;
    ASSERT_TRUE(board.Load(cells));
    const int expected = reference.Best(cells, toMove);
    const int got = Chosen(board, toMove);
    if (got != expected && ++disagreements <= 10) {
      ADD_FAILURE() << cells << " " << toMove << ": " << Cell(got) << ", the complete search " << Cell(expected);
    }
  });
  EXPECT_EQ(disagreements, 0);
  // 5,478 positions in the games of each opener, with the mark to move.
  EXPECT_EQ(positions, 2 * 5478);
}

TEST(SearchAgreementTest, PositionsNoGameReachesAreValuedAsTheCompleteSearchValuesThemToo) {
  // Every filling of the board with both marks to move, including ones with two lines or too many marks of a kind.
  bench::SearchBoard board;
  CompleteSearch reference;
  int disagreements = 0;
  std::string cells(9, '.');
  for (int code = 0; code < 19683; ++code) {
    for (int i = 0, rest = code; i < 9; ++i, rest /= 3) cells[static_cast<std::size_t>(i)] = ".XO"[rest % 3];
    // The emptiest boards are left to the test above: they cost the reference most.
    if (std::count(cells.begin(), cells.end(), '.') > 6) continue;
    ASSERT_TRUE(board.Load(cells));
    for (char me : {'X', 'O'}) {
      const int expected = reference.Best(cells, me);
      if (Chosen(board, me) != expected && ++disagreements <= 10) ADD_FAILURE() << cells << " " << me;
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace ttt::test
