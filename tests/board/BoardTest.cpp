/*
 * Checks the board's own rules through a full game scene: where cells lie, which presses and moves
 * are refused, how a draw ends, and what clearing or a change of theme leaves in place. Begin
 * starts a game in a given mode; Tap then goes through the input gates, while direct calls to
 * PlayerMove test the move rules alone. Results that appear with a delay are read only after
 * Advance has moved the time on.
 */
#include <gtest/gtest.h>

#include "support/BoardProbe.h"
#include "support/GameFixture.h"

namespace ttt::test {
namespace {

using BoardTest = GameFixture;

TEST_F(BoardTest, BuildsNineNamedCellsAtTheirWorldPositions) {
  Begin(GameMode::TwoPlayer);
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 3; ++y) {
      const Tile* tile = board->TileAt(x, y);
      ASSERT_NE(tile, nullptr);
      const std::string name = "Tile[" + std::to_string(x) + "," + std::to_string(y) + "]";
      EXPECT_EQ(tile->gameObject().name, name);
      EXPECT_EQ(tile->gameObject().parent(), &board->gameObject());
      // Cells lie 2.4 apart from the origin, so x = 2, y = 1 stands at (4.8, 2.4).
      EXPECT_EQ(tile->gameObject().position(),
                (Vector3{2.4f * static_cast<float>(x), 2.4f * static_cast<float>(y), 0}));
      EXPECT_EQ(tile->xIndex, x);
      EXPECT_EQ(tile->yIndex, y);
    }
  }
  // Indexes off the board give null, not an error.
  EXPECT_EQ(board->TileAt(3, 0), nullptr);
  EXPECT_EQ(board->PieceAt(-1, 2), nullptr);
}

TEST_F(BoardTest, APressWhileAGateIsSetIsRefusedWithTheLogLine) {
  Begin(GameMode::TwoPlayer);
  struct Gate {
    bool ui, lock;
    const char* line;
  };
  for (const Gate& g : {Gate{true, false, "Cannot click! + Board.isUIOn::True  Board.isLock::False"},
                        Gate{false, true, "Cannot click! + Board.isUIOn::False  Board.isLock::True"},
                        Gate{true, true, "Cannot click! + Board.isUIOn::True  Board.isLock::True"}}) {
    // Both gates are static and so shared by all boards, which is why each round sets the two of
    // them. Either one alone refuses the press.
    Board::isUIOn = g.ui;
    Board::isLock = g.lock;
    Tap(1, 1);
    EXPECT_EQ(log.Count(g.line), 1) << g.line;
    EXPECT_EQ(MarkCount(), 0);
  }
}

TEST_F(BoardTest, PlayerMoveRefusesOccupiedAndOutOfRangeCells) {
  Begin(GameMode::Single);
  ASSERT_TRUE(board->PlayerMove(0, 0, 0.0f, 0.0f));
  EXPECT_EQ(board->touchCount, 1);
  EXPECT_FALSE(board->PlayerMove(0, 0, 0.0f, 0.0f));
  EXPECT_FALSE(board->PlayerMove(3, 0, 7.2f, 0.0f));
  EXPECT_FALSE(board->PlayerMove(0, -1, 0.0f, -2.4f));
  // CreateGameObject checks the range itself and does not rely on PlayerMove having done so.
  EXPECT_FALSE(board->CreateGameObject(cross, 9, 9, 0, 0, true, false, PlayerRef::Player1));
  EXPECT_EQ(board->touchCount, 1);
  EXPECT_EQ(MarkCount(), 1);
  EXPECT_EQ(board->PieceAt(0, 0)->gameObject().name, "X(0,0)");
}

TEST_F(BoardTest, PlayerMoveFillingTheBoardWithoutALineIsADrawThatReturnsTrue) {
  Begin(GameMode::Single);
  // Cells are listed column by column from (0,0), so the columns read XOX, XOO and OX. with (2,2)
  // free. An X there makes the last column OXX and completes no row, column or diagonal.
  BoardProbe::Fill(*board, "XOXXOOOX.", cross, naught);
  // Set by hand to match the eight marks placed without moves, so that the next one counts as the
  // ninth.
  board->touchCount = 8;
  EXPECT_TRUE(board->PlayerMove(2, 2, 4.8f, 4.8f));
  // A draw resets the count and leaves isGameOver false; the raised isUIOn is what holds the
  // board.
  EXPECT_EQ(board->touchCount, 0);
  EXPECT_FALSE(board->isGameOver);
  EXPECT_TRUE(Board::isUIOn);
  EXPECT_EQ(log.Count("Draw!"), 1);
  Advance(0.5);
  EXPECT_EQ(header->text, "Tie!");
}

TEST_F(BoardTest, ClearBoardRemovesMarksAndTheWinningLineOnly) {
  Begin(GameMode::TwoPlayer);
  board->ClearBoard();  // nothing to clear
  Tap(0, 0);            // X
  Tap(1, 0);            // O
  Tap(0, 1);            // X
  Tap(1, 1);            // O
  Tap(0, 2);            // X wins on the column
  // The winning line is drawn a moment after the last mark, so the test waits before looking for
  // it.
  Advance(0.3);
  ASSERT_NE(ShownLine(), nullptr);
  const WinningLine kept = board->winningLine;
  board->ClearBoard();
  EXPECT_EQ(ShownLine(), nullptr);
  EXPECT_EQ(MarkCount(), 0);
  EXPECT_EQ(scene->Find("VerticalLine"), nullptr);
  // Only the drawn line goes: the record of the win stays, and clearing alone does not open the
  // board to presses.
  EXPECT_EQ(board->winningLine, kept);
  EXPECT_TRUE(Board::isUIOn);
}

TEST_F(BoardTest, ReplaceAllPrefabsGivesEveryMarkTheNewThemeInTheSameCell) {
  Begin(GameMode::TwoPlayer);
  Tap(0, 0);
  Tap(2, 1);
  settings->CurrentCrossPrefab = altCross;
  settings->CurrentNaughtPrefab = altNaught;
  board->LoadSettingsData();
  ASSERT_EQ(MarkCount(), 2);
  // Fetched after the reload, because the marks are replaced by new objects.
  const GamePiece* x = board->PieceAt(0, 0);
  const GamePiece* o = board->PieceAt(2, 1);
  EXPECT_EQ(x->gameObject().GetComponent<SpriteDrawing>()->sprite, "cross-b");
  EXPECT_EQ(o->gameObject().GetComponent<SpriteDrawing>()->sprite, "naught-b");
  EXPECT_EQ(x->pieceType, PieceType::Cross);
  EXPECT_EQ(o->pieceType, PieceType::Naught);
  EXPECT_EQ(o->xIndex, 2);
  EXPECT_EQ(o->yIndex, 1);
  EXPECT_EQ(o->gameObject().position(), (Vector3{4.8f, 2.4f, 0.0f}));
  EXPECT_EQ(board->opponentPrefab, altCross);
  EXPECT_EQ(board->GetNaughtPrefab(), altNaught);
  // Counts the board's children as well as its cells, so an old mark left beside its replacement
  // would raise the total above 2.
  int marks = 0;
  for (const auto& child : board->gameObject().children()) marks += child->GetComponent<GamePiece>() ? 1 : 0;
  EXPECT_EQ(marks, 2);
}

TEST_F(BoardTest, GetPrefabGivesNoneForAValueThatNamesNoMark) {
  Begin(GameMode::TwoPlayer);
  EXPECT_EQ(board->GetPrefab(PlayerSymbol::Cross), cross);
  EXPECT_EQ(board->GetPrefab(PlayerSymbol::Naught), naught);
  // The cast makes a value with no enumerator, as a damaged setting might; the answer is null, not
  // a default mark.
  EXPECT_EQ(board->GetPrefab(static_cast<PlayerSymbol>(7)), nullptr);
}

TEST_F(BoardTest, TheBackKeyQuitsWithItsLogLine) {
  Begin(GameMode::TwoPlayer);
  Advance(0.1);
  EXPECT_FALSE(app.QuitRequested());
  keys.SetHeld(Key::Back, true);
  scene->Frame(1.0 / 60.0);
  EXPECT_TRUE(app.QuitRequested());
  EXPECT_EQ(log.Count("Application is quitting..."), 1);
}

TEST_F(BoardTest, AMissingConfigurationIsLoggedAndTheBoardStaysLocked) {
  scene->Destroy(&newGame->gameObject());
  // This frame lets the removal take effect before the scene begins.
  scene->Frame(0.0);
  scene->Begin();
  // At least once, since more than one lookup may fail during the start.
  EXPECT_GE(log.Count("NewGame :: instance is null"), 1);
  EXPECT_TRUE(Board::isLock);
}

}  // namespace
}  // namespace ttt::test
