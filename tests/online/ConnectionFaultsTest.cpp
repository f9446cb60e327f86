// The network and the other phone failing during a match: the other seat gone, the relay stopped or restarted, a
// connection that comes back in time, a phone stopped for a while.
#include <gtest/gtest.h>

#include "online/MatchPhase.h"
#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

using Faults = TwoDevices;
class SeatGone : public TwoDevices, public ::testing::WithParamInterface<bool> {};
class RelayLost : public TwoDevices, public ::testing::WithParamInterface<bool> {};

void ExpectLostShown(Device& d) {
  EXPECT_TRUE(d.Shown("NotConnectedPanel")) << d.name;
  EXPECT_EQ(d.TextOf("NotConnectedText"), "The connection to the game server was lost.") << d.name;
  EXPECT_TRUE(d.Usable("NotConnectedRetryButton")) << d.name;
  EXPECT_TRUE(d.Usable("NotConnectedBackButton")) << d.name;
  EXPECT_EQ(d.match().phase(), MatchPhase::kNone) << d.name;
  EXPECT_EQ(d.TextOf("Player1Name"), d.name) << "no count runs on";
}

// Bob's phone goes away for good mid-game, by a clean goodbye or by its seat's time to live running out.
TEST_P(SeatGone, MidGameLeavesOnlyEndGameBesideTheBoard) {
  {
    const bool ttl = GetParam();
    StartMatch();
    Tap(a, 0, 0);
    Step(0.2);
    b.frozen = true;
    if (ttl) {
      hub.CutConnection(*b.client);
      Step(19.5);
      EXPECT_NE(a.TextOf("ResultLiner"), "other player has left the room");
      Step(1.0);
    } else {
      b.client->Disconnect();
      Step(0.2);
    }
    ExpectLeftAloneBesideTheBoard(a, ".../.../X..");
    const int turns = a.log.Count("!GamePlayIsGameOver = False");
    Step(25.0);
    EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), turns);
    Press(a, "LeftAloneEndGameButton");
    Step(0.5);
    EXPECT_TRUE(a.Shown("SearchingPanel"));
    EXPECT_EQ(a.TextOf("SearchingText"), "Searching...");
    EXPECT_FALSE(a.Shown("LeftAloneBar"));
    EXPECT_FALSE(a.Shown("GameOverPanel"));
  }
}
INSTANTIATE_TEST_SUITE_P(GoodbyeOrTimeToLive, SeatGone, ::testing::Bool());

// The relay stops (it says goodbye) or dies and comes back empty (the resume is refused): both phones say so at once
// and nothing of the match runs on behind it.
TEST_P(RelayLost, IsShownAtOnceAndTheMatchStops) {
  {
    const bool restart = GetParam();
    StartMatch();
    Tap(a, 0, 0);
    Step(0.2);
    if (restart) {
      hub.Restart();
    } else {
      hub.Service().CloseAll(relay::CloseCode::GoingAway, "server shutting down", hub.NowMs());
    }
    Step(2 * kFrame);
    ExpectLostShown(a);
    ExpectLostShown(b);
    const int turnsA = a.log.Count("!GamePlayIsGameOver = False");
    const int turnsB = b.log.Count("!GamePlayIsGameOver = False");
    Step(25.0);
    EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), turnsA);
    EXPECT_EQ(b.log.Count("!GamePlayIsGameOver = False"), turnsB);
    EXPECT_FALSE(a.Shown("SearchingPanel"));
    EXPECT_TRUE(a.Shown("NotConnectedPanel"));
    Press(b, "NotConnectedBackButton");
    EXPECT_TRUE(b.Shown("NewGamePanel"));
  }
}
INSTANTIATE_TEST_SUITE_P(StoppedOrRestarted, RelayLost, ::testing::Bool());

// After the relay came back empty both players search again: they meet, and the new match runs one loop each.
TEST_F(Faults, AfterARestartBothMeetAgainAndEachTurnBeginsOnce) {
  StartMatch();
  hub.Restart();
  Step(0.2);
  // Both press Try Again in the same frame: both find no room, both make one, and one of them looks again.
  Press(a, "NotConnectedRetryButton");
  Press(b, "NotConnectedRetryButton");
  RunUntilBothFound();
  ASSERT_EQ(a.TextOf("SearchingText"), "Found!!");
  ASSERT_EQ(b.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(a.log.Count("Room is successfully created") + b.log.Count("Room is successfully created"), 3);
  EXPECT_EQ(a.log.Count("Alone in the room: looking for another open room") +
                b.log.Count("Alone in the room: looking for another open room"),
            1);
  for (Device* d : {&a, &b}) d->log.Clear();
  Press(a, "LobbyPlayButton");
  Press(b, "LobbyPlayButton");
  Step(1.2 + 25.0);
  // Two turns timed out and the third began: three turns, each begun once.
  EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), 3);
  EXPECT_EQ(b.log.Count("!GamePlayIsGameOver = False"), 3);
  EXPECT_EQ(a.match().GamePlayTouchValue, b.match().GamePlayTouchValue);
}

TEST_F(Faults, AConnectionBackInTimeResumesTheMatchSilently) {
  StartMatch();
  hub.CutConnection(*a.client);
  Step(0.2);
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  Tap(a, 1, 1);
  Step(0.2);
  EXPECT_EQ(b.Grid(), ".../.X./...");
  EXPECT_TRUE(b.match().canTouch);
}

// Ann's network goes for a while in Bob's turn; Bob moves meanwhile, and her own turn comes and goes while she is
// away. She is told at once and cannot place a mark; once back, Bob's move arrives and both boards agree.
TEST_F(Faults, AConnectionDownIsShownAtOnceAndBothBoardsAgreeOnceItIsBack) {
  StartMatch();
  Tap(a, 0, 0);
  Step(0.2);
  hub.SetReachable(false);
  hub.CutConnection(*a.client);
  Step(kFrame);
  EXPECT_TRUE(a.Shown("ReconnectingPanel"));
  EXPECT_EQ(a.TextOf("ReconnectingTitle"), "Reconnecting...");
  EXPECT_TRUE(a.Usable("ReconnectingMenuButton"));
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  EXPECT_FALSE(b.Shown("ReconnectingPanel"));
  Tap(b, 1, 1);
  Step(11.0);
  // Ann's clock ran on into her own turn, which she cannot use while away; Bob's saw it begin with his move.
  EXPECT_EQ(a.Grid(), ".../.../X..");
  EXPECT_EQ(a.match().GamePlayTouchValue, 2);
  EXPECT_EQ(b.match().GamePlayTouchValue, 3);
  EXPECT_FALSE(a.match().canTouch);
  EXPECT_TRUE(a.Shown("ReconnectingPanel"));
  hub.SetReachable(true);
  Step(0.2);
  EXPECT_FALSE(a.Shown("ReconnectingPanel"));
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  EXPECT_EQ(a.Grid(), ".../.O./X..");
  EXPECT_EQ(b.Grid(), a.Grid());
  // Both count Bob's turn now, and it ends on both together.
  EXPECT_EQ(a.match().GamePlayTouchValue, b.match().GamePlayTouchValue);
  EXPECT_EQ(a.TextOf("Player2Name"), b.TextOf("Player1Name").replace(0, 0, "5"));
  Tap(b, 2, 2);
  Step(0.2);
  EXPECT_EQ(a.Grid(), "..O/.O./X..");
  Tap(a, 0, 2);
  Step(0.2);
  EXPECT_EQ(b.Grid(), "X.O/.O./X..");
}

// Away longer than the seat's time to live: the notice gives way to the lost connection, and nothing runs on.
TEST_F(Faults, AConnectionThatStaysDownEndsInTheLostConnection) {
  StartMatch();
  hub.SetReachable(false);
  hub.CutConnection(*a.client);
  Step(0.2);
  ASSERT_TRUE(a.Shown("ReconnectingPanel"));
  Step(21.0);
  hub.SetReachable(true);
  Step(0.2);
  EXPECT_FALSE(a.Shown("ReconnectingPanel"));
  ExpectLostShown(a);
}

// The notice's Menu leaves the match at once.
TEST_F(Faults, TheReconnectingNoticeLeadsBackToTheMenu) {
  StartMatch();
  hub.SetReachable(false);
  hub.CutConnection(*a.client);
  Step(0.2);
  Press(a, "ReconnectingMenuButton");
  EXPECT_FALSE(a.Shown("ReconnectingPanel"));
  EXPECT_TRUE(a.Shown("NewGamePanel"));
  EXPECT_EQ(a.match().phase(), MatchPhase::kNone);
  hub.SetReachable(true);
  Step(0.5);
  EXPECT_FALSE(a.Shown("ReconnectingPanel"));
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
}

// Menu while the relay is away, and the relay comes back empty: the player stays on the menu, in no room and no search.
TEST_F(Faults, AfterTheReconnectingNoticesMenuARelayBackEmptyStartsNoSearch) {
  StartMatch();
  hub.SetReachable(false);
  hub.CutConnection(*a.client);
  Step(0.2);
  Press(a, "ReconnectingMenuButton");
  a.log.Clear();
  hub.Restart();
  hub.SetReachable(true);
  Step(3.0);
  EXPECT_TRUE(a.Shown("NewGamePanel"));
  EXPECT_FALSE(a.Shown("SearchingPanel"));
  EXPECT_FALSE(a.Shown("NotConnectedPanel"));
  EXPECT_EQ(a.log.Count("Room is successfully created"), 0);
  EXPECT_EQ(a.log.Count("Cannot connect to random Roomno open room"), 0);
}

TEST_F(Faults, AfterEndGameANewSearchStartsAtOnce) {
  StartMatch();
  Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
  Step(1.5);
  Press(a, "EndGameButton");
  EXPECT_EQ(a.TextOf("SearchingText"), "Searching...");
  Step(0.2);
  Press(b, "EndGameButton");
  Step(2.0);
  // Each met the other again in a new room, with no Back and no Connect.
  EXPECT_EQ(a.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(b.TextOf("SearchingText"), "Found!!");
  EXPECT_TRUE(a.Usable("LobbyPlayButton"));
  EXPECT_TRUE(b.Usable("LobbyPlayButton"));
}

// Bob's phone stops for 15 s (in a pocket) and runs on; the relay keeps his seat. The next move brings both turn
// counts together again, and the players go on turn by turn.
TEST_F(Faults, AfterAPhoneWasStoppedTheNextMoveBringsTheTurnClocksTogether) {
  StartMatch();
  Step(2.0);
  b.frozen = true;
  Step(15.0);
  b.frozen = false;
  // Ann's phone counts Bob's turn, Bob's still counts Ann's first one.
  ASSERT_EQ(a.match().GamePlayTouchValue, 1);
  ASSERT_EQ(b.match().GamePlayTouchValue, 0);
  Step(3.5);
  ASSERT_TRUE(a.match().canTouch);
  Tap(a, 0, 0);
  Step(0.2);
  EXPECT_EQ(b.Grid(), ".../.../X..");
  EXPECT_EQ(a.match().GamePlayTouchValue, b.match().GamePlayTouchValue);
  EXPECT_TRUE(b.match().canTouch);
  EXPECT_EQ(a.TextOf("Player2Name"), "5Bob (9)");
  EXPECT_EQ(b.TextOf("Player1Name"), "Bob (9)");
  Tap(b, 1, 1);
  Step(0.2);
  EXPECT_EQ(a.Grid(), ".../.O./X..");
  EXPECT_EQ(a.match().GamePlayTouchValue, b.match().GamePlayTouchValue);
  EXPECT_TRUE(a.match().canTouch);
}

}  // namespace
}  // namespace ttt::test

namespace ttt::test {
namespace {

// As the program's loop runs a phone that was stopped: its clock moves on by the whole time away in one step, and the
// routines catch up in the frame that follows. Ann moves, or not, while Bob's phone is stopped.
class StoppedPhone : public TwoDevices, public ::testing::WithParamInterface<bool> {};

TEST_P(StoppedPhone, CatchesUpWithTheOtherPhonesTurnClock) {
  const bool annMoves = GetParam();
  StartMatch();
  Step(2.0);
  b.frozen = true;
  Step(19.0);
  if (annMoves) {
    ASSERT_TRUE(a.match().canTouch);
    Tap(a, 0, 0);
  }
  Step(1.0);
  b.frozen = false;
  On(b, [&] {
    b.scene().PassTime(20.0);
    b.scene().Frame(0.0);
  });
  Step(0.2);
  EXPECT_EQ(a.Grid(), b.Grid());
  EXPECT_EQ(a.match().GamePlayTouchValue, b.match().GamePlayTouchValue);
  EXPECT_EQ(a.match().canTouch, !b.match().canTouch);
  if (!annMoves) {
    // No move: the two clocks agree to the second.
    EXPECT_EQ(a.TextOf("Player1Name"), "Ann (7)");
    EXPECT_EQ(b.TextOf("Player2Name"), "3Ann (7)");
  }
  // Whoever is to move now moves, and the other takes it.
  Device& mover = a.match().canTouch ? a : b;
  Tap(mover, 2, 2);
  Step(0.2);
  EXPECT_EQ(a.Grid(), b.Grid());
  EXPECT_EQ(a.match().GamePlayTouchValue, b.match().GamePlayTouchValue);
}
INSTANTIATE_TEST_SUITE_P(AnnMovesOrNot, StoppedPhone, ::testing::Bool());

}  // namespace
}  // namespace ttt::test
