/*
 * Checks the board's line and free-cell rules on positions written as nine-character strings,
 * without playing the moves. Each position is filled in directly, then a rule is called with a
 * cell and a kind of piece, and the test reads the returned flag together with the kind of line
 * the board recorded. That record changes on success alone, so a test has to set it before
 * calling.
 */
#include <gtest/gtest.h>

#include "support/BoardProbe.h"
#include "support/GameFixture.h"

namespace ttt::test {
namespace {

class RulesTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    Begin(GameMode::TwoPlayer);
  }
  void Fill(const std::string& cells) { BoardProbe::Fill(*board, cells, cross, naught); }
  // The piece comes from the same prefab that Fill is given for an X, which lets the rules match
  // it against the marks on the board.
  GamePiece* CrossPiece() const { return cross->GetComponent<GamePiece>(); }
  GamePiece* NaughtPiece() const { return naught->GetComponent<GamePiece>(); }
};

struct LineCase {
  const char* name;
  // The index is 3 * x + y, so a run of three characters is a column: "..X..X..X" fills indices 2,
  // 5 and 8, which is row y = 2 with its middle at (2.4, 4.8).
  const char* cells;  // (0,0) (0,1) (0,2) (1,0) ... (2,2)
  bool crossTested;
  int x, y;
  bool found;
  WinningLine line;
  Vector2 middle;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineCases : public RulesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCases, IsGameOverRecordsTheKindAndMiddleOfTheLine) {
  const LineCase& c = GetParam();
  Fill(c.cells);
  // A failed check does not write the record, so without this reset a miss could show an older
  // value instead of None.
  board->winningLine = WinningLine::None;
  const bool found = board->IsGameOver(c.x, c.y, c.crossTested ? CrossPiece() : NaughtPiece());
  EXPECT_EQ(found, c.found);
  EXPECT_EQ(board->winningLine, c.line);
  if (c.found) {
    EXPECT_EQ(board->WinningCenter(), c.middle);
  }
  EXPECT_TRUE(board->winningPieces.empty());
}

// Rows and columns are looked for through the given cell, diagonals wherever it lies: (1,0) is on
// neither diagonal and still finds one. When two lines exist, the row wins over the column and the
// anti-diagonal over the main one.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineCases,
    ::testing::Values(
        LineCase{"RowTwoOfCrosses", "..X..X..X", true, 0, 2, true, WinningLine::Horizontal, {2.4f, 4.8f}},
        LineCase{"ColumnZeroOfNaughts", "OOO......", false, 0, 1, true, WinningLine::Vertical, {0.0f, 2.4f}},
        LineCase{"AntiDiagonal", "..X.X.X..", true, 2, 0, true, WinningLine::DiagonalRTL, {2.4f, 2.4f}},
        LineCase{"MainDiagonal", "X...X...X", true, 1, 1, true, WinningLine::DiagonalLTR, {2.4f, 2.4f}},
        LineCase{
            "BothDiagonalsKeepTheAntiDiagonal", "X.X.X.X.X", true, 1, 0, true, WinningLine::DiagonalRTL, {2.4f, 2.4f}},
        LineCase{
            "RowAndColumnTogetherRecordTheRow", "X..X..XXX", true, 2, 0, true, WinningLine::Horizontal, {2.4f, 0.0f}},
        LineCase{"RowWithANaughtIsNoLine", "X..O..X..", true, 0, 0, false, WinningLine::None, {}},
        LineCase{"NaughtRowTestedWithACross", "O..O..O..", true, 0, 0, false, WinningLine::None, {}},
        LineCase{"EmptyBoard", ".........", true, 1, 1, false, WinningLine::None, {}},
        LineCase{"AColumnElsewhereIsNotLookedFor", "...XXX...", true, 0, 0, false, WinningLine::None, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(RulesTest, AFailedCheckKeepsThePreviousRecord) {
  // Row y = 0 reads X, O, X and the centre is empty, so both checks fail and Vertical must survive
  // them.
  Fill("X..O..X..");
  board->winningLine = WinningLine::Vertical;
  EXPECT_FALSE(board->CheckHorizontally(0, 0, CrossPiece()));
  EXPECT_FALSE(board->CheckDiagonally(CrossPiece()));
  EXPECT_EQ(board->winningLine, WinningLine::Vertical);
  EXPECT_TRUE(board->winningPieces.empty());
}

TEST_F(RulesTest, MovesAreLeftUntilEveryCellHoldsAMark) {
  EXPECT_TRUE(board->isMoveLeft());
  // Eight cells are taken and just (2,2), the last character, is free.
  Fill("XOXXOOOX.");
  EXPECT_TRUE(board->isMoveLeft());
  BoardProbe::Place(*board, 2, 2, cross);
  EXPECT_FALSE(board->isMoveLeft());
}

}  // namespace
}  // namespace ttt::test
