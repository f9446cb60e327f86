/*
 * Plays full local games by tapping cells, or calls the board's game-over method directly, then
 * advances the scene's clock and checks what appears and when. A win is followed in two stages,
 * first the line drawn over the winning cells and then the result panel, while a draw goes
 * straight to the panel. Timing is pinned by stopping one frame short of a deadline, checking that
 * nothing has changed, and then running one more frame. The later tests replace the advert service
 * with a recording one and count how often the board queries it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/GameFixture.h"
#include "support/RecordingAdService.h"

namespace ttt::test {
namespace {

// Subtracted from a delay to stop one frame early: 0.3 s is 18 frames, so the checks fall after
// frame 17 and again after frame 18.
constexpr double kFrame = 1.0 / 60.0;

using Moves = std::vector<std::pair<int, int>>;

struct WinCase {
  const char* name;
  Moves moves;  // crosses and naughts alternately, the cross first
  WinningLine line;
  const char* lineTemplate;
  // Cells lie 2.4 units apart with (0,0) at the origin, so the line sits on the middle cell of the
  // three: a row through (1,0) gives x = 2.4, y = 0.
  Vector3 linePosition;
  // Both diagonals use the same template, so the horizontal flip is what tells them apart.
  bool mirrored;
  PlayerRef winner;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's bytes.
void PrintTo(const WinCase& c, std::ostream* os) { *os << c.name; }

class TwoPlayerWins : public GameFixture, public ::testing::WithParamInterface<WinCase> {};

TEST_P(TwoPlayerWins, ShowTheLineAfterAThirdOfASecondAndThePanelAfter1_3Seconds) {
  const WinCase& c = GetParam();
  Begin(GameMode::TwoPlayer, FirstMove::Cross, PlayerSymbol::Cross);
  for (const auto& [x, y] : c.moves) Tap(x, y);
  EXPECT_EQ(MarkCount(), static_cast<int>(c.moves.size()));
  // Right after the last tap the board already refuses input and neither player has the turn, yet
  // isGameOver is still false. The state between the winning move and the panel is therefore
  // marked by isUIOn.
  EXPECT_TRUE(Board::isUIOn);
  EXPECT_FALSE(board->isGameOver);
  EXPECT_EQ(board->touchCount, 0);
  EXPECT_FALSE(Turn1());
  EXPECT_FALSE(Turn2());
  // Taken after the last move, so that the comparison further down covers just the stretch in
  // which the line and the panel appear.
  const auto stopsBefore = Audio().stopCount();

  scene->Advance(0.3 - kFrame);
  EXPECT_EQ(ShownLine(), nullptr);
  scene->Frame(kFrame);
  ASSERT_NE(ShownLine(), nullptr);
  EXPECT_EQ(ShownLine()->name, c.lineTemplate);
  EXPECT_EQ(ShownLine()->parent(), nullptr);
  EXPECT_EQ(ShownLine()->position(), c.linePosition);
  EXPECT_EQ(ShownLine()->GetComponent<SpriteDrawing>()->flipX, c.mirrored);
  EXPECT_EQ(board->winningLine, c.line);

  // The second stage counts from the line's appearance: 0.3 s + 1.0 s gives the 1.3 s of the
  // test's name.
  scene->Advance(1.0 - kFrame);
  EXPECT_FALSE(panel->activeSelf());
  scene->Frame(kFrame);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_TRUE(newGameButton->activeSelf());
  EXPECT_EQ(header->text, "Game Over!");
  EXPECT_EQ(liner->text, "");
  // The cases name either Player1 or Player2, so false means the second player won. The sound
  // follows Player1's result even with two people at one device: a win by Player2 plays "lose".
  const bool first = c.winner == PlayerRef::Player1;
  EXPECT_EQ(status1->text, first ? "Winner" : "Loser");
  EXPECT_EQ(status1->color, first ? kWinner : kLoser);
  EXPECT_EQ(status2->text, first ? "Loser" : "Winner");
  EXPECT_EQ(status2->color, first ? kLoser : kWinner);
  EXPECT_EQ(Audio().clip.name, first ? "win" : "lose");
  EXPECT_TRUE(Audio().isPlaying());
  EXPECT_EQ(Audio().stopCount(), stopsBefore);

  // This cell is empty in some cases and taken in others, such as the main diagonal. The same
  // message is expected in both, so the refusal does not depend on what the cell holds.
  Tap(2, 2);
  EXPECT_EQ(log.Count("Cannot click! + Board.isUIOn::True  Board.isLock::False"), 1);
}

// In a move {x, y}, three cells with the same y form a row and three with the same x a column.
// Player1 has the crosses and moves first, so five moves give Player1 the win. The last case needs
// six: the crosses at (0,0), (0,1) and (2,2) make no line, and the third naught at (1,2) completes
// column x = 1. The names become part of the test names, where GoogleTest does not accept spaces.
INSTANTIATE_TEST_SUITE_P(Lines, TwoPlayerWins,
                         ::testing::Values(WinCase{"Row",
                                                   {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}},
                                                   WinningLine::Horizontal,
                                                   "HorizontalLine",
                                                   {2.4f, 0.0f, -0.1f},
                                                   false,
                                                   PlayerRef::Player1},
                                           WinCase{"Column",
                                                   {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}},
                                                   WinningLine::Vertical,
                                                   "VerticalLine",
                                                   {0.0f, 2.4f, -0.1f},
                                                   false,
                                                   PlayerRef::Player1},
                                           WinCase{"MainDiagonalIsMirrored",
                                                   {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {2, 2}},
                                                   WinningLine::DiagonalLTR,
                                                   "DiagonalLine",
                                                   {2.4f, 2.4f, -0.1f},
                                                   true,
                                                   PlayerRef::Player1},
                                           WinCase{"AntiDiagonal",
                                                   {{0, 2}, {0, 0}, {1, 1}, {0, 1}, {2, 0}},
                                                   WinningLine::DiagonalRTL,
                                                   "DiagonalLine",
                                                   {2.4f, 2.4f, -0.1f},
                                                   false,
                                                   PlayerRef::Player1},
                                           WinCase{"SecondPlayersColumn",
                                                   {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}, {1, 2}},
                                                   WinningLine::Vertical,
                                                   "VerticalLine",
                                                   {2.4f, 2.4f, -0.1f},
                                                   false,
                                                   PlayerRef::Player2}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

class GameOverDisplayTest : public GameFixture {
 protected:
  RecordingAdService ads;
  void SetUp() override {
    // The base set-up comes first so that the scene is there to receive the pointer to the
    // recording service.
    GameFixture::SetUp();
    scene->services().ads = &ads;
  }
  // Counts the queries whether an advert is loaded, which stand for attempts; no advert has to be
  // shown for the number to rise.
  int InterstitialTries() const { return ads.loadedQueries; }
};

TEST_F(GameOverDisplayTest, ADrawShowsTheTiePanelAfterHalfASecondWithoutALine) {
  Begin(GameMode::TwoPlayer, FirstMove::Cross, PlayerSymbol::Cross);
  // Crosses end on (0,0), (2,2), (2,0), (1,2) and (0,1), naughts on the other four cells, and
  // neither set holds three in a line. The ninth tap therefore ends the game as a draw.
  for (const auto& [x, y] : Moves{{0, 0}, {1, 1}, {2, 2}, {0, 2}, {2, 0}, {1, 0}, {1, 2}, {2, 1}, {0, 1}}) Tap(x, y);
  EXPECT_EQ(MarkCount(), 9);
  EXPECT_TRUE(Board::isUIOn);
  scene->Advance(0.5 - kFrame);
  EXPECT_FALSE(panel->activeSelf());
  scene->Frame(kFrame);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(ShownLine(), nullptr);
  EXPECT_EQ(header->text, "Tie!");
  EXPECT_EQ(liner->text, "The game ended in a tie.");
  EXPECT_EQ(status1->text, "");
  EXPECT_EQ(status2->text, "");
  EXPECT_EQ(Audio().clip.name, "lose");
}

TEST_F(GameOverDisplayTest, LocalGamesAskForTheInterstitialAboutThreeTimesInFour) {
  Begin(GameMode::TwoPlayer);
  // A fixed seed makes the 400 draws repeatable. The bounds work out at 260 and 340, both
  // excluded, around an expected 300.
  random.Seed(7);
  constexpr int kGames = 400;
  for (int i = 0; i < kGames; ++i) {
    board->GameOverDisplayPanel(true, PlayerRef::None, 0.5f);
    scene->Advance(0.5);
  }
  EXPECT_GT(InterstitialTries(), kGames * 65 / 100);
  EXPECT_LT(InterstitialTries(), kGames * 85 / 100);
}

TEST_F(GameOverDisplayTest, TheDrawDecidesTheAdvertAtSeventyFour) {
  Begin(GameMode::TwoPlayer);
  // Scripted draws are used up in order, one per finished game: 74 still asks for the advert and
  // 75 does not, so the count stays at 1 after the second game.
  random.integers = {74, 75};
  board->GameOverDisplayPanel(true, PlayerRef::Player1, 0.5f);
  scene->Advance(0.5);
  EXPECT_EQ(InterstitialTries(), 1);
  board->GameOverDisplayPanel(true, PlayerRef::Player1, 0.5f);
  scene->Advance(0.5);
  EXPECT_EQ(InterstitialTries(), 1);
}

TEST_F(GameOverDisplayTest, OnlineGamesHideTheNewGameButtonAndNeverAskForAnAdvert) {
  Begin(GameMode::Multiplayer);
  // Shown beforehand, so that finding it hidden at the end proves that the panel hid it. Twenty
  // rounds matter for the advert too: at three chances in four, a run without a single query would
  // be all but impossible if online games drew as local ones do.
  newGameButton->SetShown(true);
  for (int i = 0; i < 20; ++i) {
    board->GameOverDisplayPanel(true, PlayerRef::Player2, 1.3f);
    scene->Advance(1.3);
  }
  EXPECT_EQ(InterstitialTries(), 0);
  EXPECT_FALSE(newGameButton->activeSelf());
  EXPECT_EQ(status2->text, "Winner");
}

TEST_F(GameOverDisplayTest, AnUnknownWinnerLeavesTheLabelsEmptyAndPlaysNothing) {
  Begin(GameMode::TwoPlayer);
  // The cast makes a value that is neither player nor None. It still gets the "Game Over!" header
  // rather than the tie's, but no winner or loser text and no sound.
  board->GameOverDisplayPanel(true, static_cast<PlayerRef>(9), 0.5f);
  scene->Advance(0.5);
  EXPECT_EQ(header->text, "Game Over!");
  EXPECT_EQ(status1->text, "");
  EXPECT_FALSE(Audio().isPlaying());
}

TEST_F(GameOverDisplayTest, ResultLinerMessageChangesOnlyWhatItIsGiven) {
  Begin(GameMode::TwoPlayer);
  header->text = "Game Over!";
  status1->text = "Winner";
  status2->text = "Loser";
  const std::string message = "Opponent left";
  // Both arguments are optional pointers. The header was not passed and keeps its text, but the
  // two status labels are emptied by the call.
  board->DisplayResultLinerMessage(&message);
  EXPECT_EQ(liner->text, "Opponent left");
  EXPECT_EQ(header->text, "Game Over!");
  EXPECT_EQ(status1->text, "");
  EXPECT_EQ(status2->text, "");
  const std::string title = "Rematch?";
  // A null message leaves the liner as the previous call set it.
  board->DisplayResultLinerMessage(nullptr, &title);
  EXPECT_EQ(liner->text, "Opponent left");
  EXPECT_EQ(header->text, "Rematch?");
}

}  // namespace
}  // namespace ttt::test
