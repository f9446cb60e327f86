#include <gtest/gtest.h>

#include "online/MatchPhase.h"
#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

using Match = TwoDevices;

// The first to press waits in the lobby, with Back, until the other presses; then both start together.
TEST_F(Match, StartsOnBothPhonesTogetherOnceBothPressedPlay) {
  Meet();
  Press(a, "LobbyPlayButton");
  Step(5.0);
  EXPECT_TRUE(a.Shown("SearchingPanel"));
  EXPECT_EQ(a.TextOf("SearchingText"), "Waiting for the other player to press Play...");
  EXPECT_FALSE(a.Usable("LobbyPlayButton"));
  EXPECT_TRUE(a.Usable("LobbyBackButton"));
  EXPECT_FALSE(a.match().isMultiPlayerGameStarted);
  EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), 0);
  EXPECT_TRUE(b.Usable("LobbyPlayButton"));
  EXPECT_EQ(b.match().phase(), MatchPhase::kStartOffered);

  Press(b, "LobbyPlayButton");
  Step(2 * kFrame);
  for (Device* d : {&a, &b}) {
    EXPECT_FALSE(d->Shown("SearchingPanel")) << d->name;
    EXPECT_TRUE(d->Shown("Board")) << d->name;
    EXPECT_EQ(d->match().phase(), MatchPhase::kStarting) << d->name;
  }
  Step(1.0 - 2 * kFrame);
  EXPECT_FALSE(a.match().isMultiPlayerGameStarted);
  Step(2 * kFrame);
  EXPECT_TRUE(a.match().isMultiPlayerGameStarted);
  EXPECT_TRUE(b.match().isMultiPlayerGameStarted);
  EXPECT_TRUE(a.match().canTouch);
  EXPECT_FALSE(b.match().canTouch);
  EXPECT_TRUE(a.board().isPlayer1Turn);
  EXPECT_FALSE(a.board().isPlayer2Turn);
  EXPECT_TRUE(b.board().isPlayer2Turn);
  EXPECT_FALSE(a.statics.isUIOn);
  EXPECT_EQ(a.TextOf("Player1Name"), "Ann (9)");
  EXPECT_EQ(a.TextOf("Player2Name"), "5Bob");
  EXPECT_EQ(b.TextOf("Player2Name"), "3Ann (9)");
  EXPECT_EQ(b.TextOf("Player1Name"), "Bob");
  // One match loop on each: one turn has begun on each.
  EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), 1);
  EXPECT_EQ(b.log.Count("!GamePlayIsGameOver = False"), 1);
}

TEST_F(Match, BackWhileWaitingForTheOtherToPressSendsTheOtherBackToSearching) {
  Meet();
  Press(a, "LobbyPlayButton");
  Step(0.5);
  Press(a, "LobbyBackButton");
  Step(0.5);
  EXPECT_TRUE(a.Shown("NewGamePanel"));
  EXPECT_EQ(a.match().phase(), MatchPhase::kNone);
  EXPECT_EQ(b.TextOf("SearchingText"), "Searching...");
  EXPECT_FALSE(b.Usable("LobbyPlayButton"));
  EXPECT_EQ(b.match().phase(), MatchPhase::kNone);
  // Bob's Play, had it still been usable, would start nothing.
  Step(12.0);
  EXPECT_FALSE(b.match().isMultiPlayerGameStarted);
}

TEST_F(Match, AWinShowsPlayer1WinningOnTheWinnersPhoneAndPlayer2OnTheOther) {
  StartMatch();
  Tap(a, 0, 0);
  Step(0.2);
  EXPECT_EQ(a.Grid(), ".../.../X..");
  EXPECT_EQ(b.Grid(), ".../.../X..");
  EXPECT_EQ(a.match().GamePlayTouchValue, 1);
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
  EXPECT_FALSE(a.match().canTouch);
  EXPECT_TRUE(b.match().canTouch);
  EXPECT_EQ(a.log.Count("Player1 move"), 1);
  Tap(b, 0, 1);
  Step(0.2);
  Play({{1, 0}, {1, 1}});
  Tap(a, 2, 0);
  EXPECT_TRUE(a.match().GamePlayIsGameOver);
  Step(0.1);
  EXPECT_EQ(a.Grid(), ".../OO./XXX");
  EXPECT_EQ(b.Grid(), ".../OO./XXX");
  EXPECT_TRUE(b.match().GamePlayIsGameOver);
  Step(1.3);
  ASSERT_TRUE(a.Shown("GameOverPanel"));
  ASSERT_TRUE(b.Shown("GameOverPanel"));
  EXPECT_EQ(a.TextOf("Player1Status"), "Winner");
  EXPECT_EQ(a.TextOf("Player2Status"), "Loser");
  EXPECT_EQ(b.TextOf("Player1Status"), "Loser");
  EXPECT_EQ(b.TextOf("Player2Status"), "Winner");
  // Online, the panel offers the rematch and the way out instead of a new local game.
  EXPECT_FALSE(a.Shown("NewGameButton"));
  EXPECT_TRUE(a.Usable("PlayAgainButton"));
  EXPECT_TRUE(a.Usable("EndGameButton"));
  EXPECT_EQ(a.TextOf("PlayAgainButton"), "Play Again");
}

TEST_F(Match, ANinthMoveThatCompletesNoLineIsADrawOnBothPhones) {
  StartMatch();
  // X O X / X O O / O X X, the cross on the last cell.
  Play({{0, 2}, {1, 2}, {2, 2}, {1, 1}, {0, 1}, {2, 1}, {1, 0}, {0, 0}, {2, 0}});
  EXPECT_EQ(a.log.Count("Draw!"), 1);
  EXPECT_EQ(b.log.Count("Draw!"), 1);
  Step(0.5);
  EXPECT_EQ(a.TextOf("ResultHeader"), "Tie!");
  EXPECT_EQ(b.TextOf("ResultHeader"), "Tie!");
  EXPECT_EQ(a.Grid(), b.Grid());
}

TEST_F(Match, AnUntouchedTurnCountsNineDownToOneThenPassesAfterTenSeconds) {
  StartMatch();
  for (int left = 9; left >= 1; --left) {
    EXPECT_EQ(a.TextOf("Player1Name"), "Ann (" + std::to_string(left) + ")");
    EXPECT_EQ(b.TextOf("Player2Name"), "3Ann (" + std::to_string(left) + ")");
    Step(1.0);
  }
  // The last second shows the bare name.
  EXPECT_EQ(a.TextOf("Player1Name"), "Ann");
  EXPECT_EQ(a.match().GamePlayTouchValue, 0);
  Step(1.0);
  EXPECT_EQ(a.match().GamePlayTouchValue, 1);
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
  EXPECT_FALSE(a.match().canTouch);
  EXPECT_TRUE(b.match().canTouch);
  EXPECT_EQ(a.TextOf("Player1Name"), "Ann");
  EXPECT_EQ(a.TextOf("Player2Name"), "5Bob (9)");
  EXPECT_EQ(b.TextOf("Player1Name"), "Bob (9)");
}

TEST_F(Match, TapsOutsideTheLocalTurnOrOnATakenCellVibrateAndChangeNothing) {
  StartMatch();
  Tap(b, 1, 1);  // the opponent's turn on this phone
  Tap(a, 0, 0);
  Step(0.2);
  Tap(b, 0, 0);  // taken
  Step(0.2);
  EXPECT_EQ(a.Grid(), ".../.../X..");
  EXPECT_EQ(b.Grid(), ".../.../X..");
  EXPECT_EQ(b.haptics.buzzes, 2);
  EXPECT_EQ(b.log.Count("GamePlayManager.Instance.canTouch = False"), 1);
  EXPECT_EQ(b.log.Count("GamePlayManager.Instance.canTouch = True"), 1);
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
}

// Once this phone placed its mark the turn is over, although the match loop sees it only at its next step.
TEST_F(Match, ASecondTapInTheSameTurnIsRefused) {
  StartMatch();
  Tap(a, 0, 0);
  Tap(a, 1, 1);
  Step(0.2);
  EXPECT_EQ(a.Grid(), ".../.../X..");
  EXPECT_EQ(b.Grid(), ".../.../X..");
  EXPECT_EQ(a.haptics.buzzes, 1);
  EXPECT_EQ(a.match().GamePlayTouchValue, 1);
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
}

// A move in the last second of a turn passes that turn once, not once for the move and once for the time.
TEST_F(Match, AMoveInTheLastSecondOfATurnAdvancesTheCounterOnce) {
  StartMatch();
  Step(9.5);
  ASSERT_EQ(a.TextOf("Player1Name"), "Ann");
  Tap(a, 0, 0);
  Step(1.0);
  EXPECT_EQ(a.match().GamePlayTouchValue, 1);
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
  EXPECT_TRUE(b.match().canTouch);
  Tap(b, 1, 1);
  Step(0.2);
  EXPECT_EQ(a.Grid(), ".../.O./X..");
  EXPECT_EQ(a.match().GamePlayTouchValue, 2);
}

// A player who pressed Play seconds before the other and moves at once: the move reaches the other board.
TEST_F(Match, AMoveMadeAtOnceAfterALatePressIsNotLost) {
  Meet();
  Press(a, "LobbyPlayButton");
  Step(3.0);
  Press(b, "LobbyPlayButton");
  for (int frame = 0; frame < 100 && !a.match().canTouch; ++frame) Frame();
  ASSERT_TRUE(a.match().canTouch);
  Tap(a, 2, 2);
  Step(0.2);
  EXPECT_EQ(a.Grid(), "..X/.../...");
  EXPECT_EQ(b.Grid(), "..X/.../...");
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
  EXPECT_TRUE(b.match().canTouch);
  Tap(b, 0, 0);
  Step(0.2);
  EXPECT_EQ(a.Grid(), "..X/.../O..");
  EXPECT_EQ(a.match().GamePlayTouchValue, 2);
}

TEST_F(Match, AReceivedMoveForATakenCellOrOffTheGridChangesNothing) {
  StartMatch();
  Tap(a, 1, 1);
  Step(0.2);
  const struct { int x, y; } cells[] = {{1, 1}, {3, 0}, {0, -1}};
  for (const auto& c : cells) {
    b.log.Clear();
    On(a, [&] {
      a.client->SendCall(relay::Target::Others, RelayView::kBoard, "RPCMultiPlayerPlayMove",
                         {c.x, c.y, 0.0f, 0.0f, 0, 1});
    });
    Step(kFrame);
    EXPECT_EQ(b.Grid(), ".../.X./...") << c.x << "," << c.y;
    EXPECT_EQ(b.match().GamePlayTouchValue, 1);
    EXPECT_EQ(b.log.CountStartingWith("Refused RPCMultiPlayerPlayMove"), 1) << c.x << "," << c.y;
  }
}

TEST_F(Match, CallsWithAnUnknownNameOrWrongArgumentsAreDroppedWithOneLine) {
  StartMatch();
  const struct {
    const char* method;
    std::vector<relay::Arg> args;
  } calls[] = {{"RPCNoSuchThing", {}},
               {"RPCMultiPlayerPlayMove", {1, 1, 0.0f, 0.0f}},
               {"RPCMultiPlayerPlayMove", {1, 1, 0.0f, 0.0f, std::string("1")}},
               {"RPCMultiPlayerPlayMove", {1.0f, 1, 0.0f, 0.0f, 1}}};
  for (const auto& call : calls) {
    b.log.Clear();
    On(a, [&] { a.client->SendCall(relay::Target::Others, RelayView::kBoard, call.method, call.args); });
    Step(0.1);
    EXPECT_EQ(b.log.CountStartingWith("Relay call " + std::string(call.method) + " dropped"), 1) << call.method;
    EXPECT_EQ(b.Grid(), ".../.../...");
  }
}

}  // namespace
}  // namespace ttt::test

namespace ttt::test {
namespace {

TEST_F(Match, ChoosingALocalGameEndsTheMatchOnThisPhone) {
  StartMatch();
  Press(a, "MenuNewGameButton");
  Press(a, "ModeSingle");
  EXPECT_FALSE(a.match().InMatch());
  const int counter = a.match().GamePlayTouchValue;
  Step(12.0);
  EXPECT_EQ(a.match().GamePlayTouchValue, counter);
  EXPECT_EQ(b.match().GamePlayTouchValue, 1);
}

}  // namespace
}  // namespace ttt::test

namespace ttt::test {
namespace {

// The creator's lobby notices the newcomer only at its next look, up to a second later; a Play pressed over there
// at once still counts.
TEST_F(Match, APlayPressedAtOnceByTheNewcomerCountsBeforeTheCreatorsLobbyNoticedIt) {
  Begin(a);
  Step(0.5);
  Begin(b);
  for (int frame = 0; frame < 10 && b.TextOf("SearchingText") != "Found!!"; ++frame) Frame();
  ASSERT_EQ(b.TextOf("SearchingText"), "Found!!");
  ASSERT_NE(a.TextOf("SearchingText"), "Found!!");
  Press(b, "LobbyPlayButton");
  Step(1.0);
  ASSERT_EQ(a.TextOf("SearchingText"), "Found!!");
  Press(a, "LobbyPlayButton");
  Step(1.2);
  EXPECT_TRUE(a.match().isMultiPlayerGameStarted);
  EXPECT_TRUE(b.match().isMultiPlayerGameStarted);
  EXPECT_EQ(a.log.CountStartingWith("Refused "), 0);
}

}  // namespace
}  // namespace ttt::test

namespace ttt::test {
namespace {

// A placed move begins the next turn at once, on the frame it is placed here and on the frame it arrives there.
TEST_F(Match, APlacedMoveBeginsTheNextTurnOnBothPhonesAtOnce) {
  StartMatch();
  Step(0.35);
  Tap(a, 1, 1);
  EXPECT_FALSE(a.match().canTouch);
  EXPECT_EQ(a.TextOf("Player1Name"), "Ann");
  EXPECT_EQ(a.TextOf("Player2Name"), "5Bob (9)");
  Frame();
  EXPECT_TRUE(b.match().canTouch);
  EXPECT_EQ(b.TextOf("Player1Name"), "Bob (9)");
  EXPECT_EQ(b.TextOf("Player2Name"), "3Ann");
  EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), 2);
  EXPECT_EQ(b.log.Count("!GamePlayIsGameOver = False"), 2);
}

}  // namespace
}  // namespace ttt::test
