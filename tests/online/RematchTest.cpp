#include <gtest/gtest.h>

#include "online/MatchPhase.h"
#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

// Both phones at the end of a game Ann won, the game-over panel up on both.
class Rematch : public TwoDevices {
 protected:
  void SetUp() override {
    TwoDevices::SetUp();
    StartMatch();
    Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
    // The turn loop's end started the pause; the panel shows 1.3 s after the win. Run on to the frame where
    // Ann's end countdown shows its first label.
    for (int frame = 0; frame < 100 && a.TextOf("EndGameButton") != "End Game (10)"; ++frame) Frame();
    ASSERT_EQ(a.TextOf("EndGameButton"), "End Game (10)");
    ASSERT_TRUE(a.Shown("GameOverPanel"));
    ASSERT_TRUE(b.Shown("GameOverPanel"));
  }
  void ExpectFreshGameOnBoth() {
    for (Device* d : {&a, &b}) {
      EXPECT_FALSE(d->Shown("GameOverPanel")) << d->name;
      EXPECT_EQ(d->Grid(), ".../.../...") << d->name;
      EXPECT_EQ(d->match().GamePlayTouchValue, 0) << d->name;
      EXPECT_FALSE(d->match().isPlayAgainIsPressed) << d->name;
    }
    // The same player has the cross and opens.
    EXPECT_TRUE(a.match().canTouch);
    EXPECT_FALSE(b.match().canTouch);
    EXPECT_EQ(a.network().mycurrentState, CurrentState::Cross);
  }
  void ExpectLeftAlone(Device& d) {
    EXPECT_EQ(d.log.Count("RPCEndGameIsPressed() is called"), 1);
    EXPECT_EQ(d.TextOf("ResultLiner"), "other player has left the room");
    EXPECT_FALSE(d.Usable("PlayAgainButton"));
    EXPECT_TRUE(d.Usable("EndGameButton"));
    EXPECT_EQ(d.TextOf("EndGameButton"), "End Game");
    EXPECT_TRUE(d.match().isEndGameIsPressed);
  }
  void ExpectEnded(Device& d) {
    EXPECT_FALSE(d.Shown("GameOverPanel"));
    EXPECT_TRUE(d.Shown("SearchingPanel"));
    EXPECT_TRUE(d.statics.isUIOn);
  }
};

TEST_F(Rematch, BothAskingStartsANewGameOnBothWithTheSameOpener) {
  Step(1.5);
  ASSERT_EQ(a.TextOf("EndGameButton"), "End Game (9)");
  Press(a, "PlayAgainButton");
  EXPECT_FALSE(a.Usable("PlayAgainButton"));
  EXPECT_FALSE(a.Usable("EndGameButton"));
  EXPECT_EQ(a.TextOf("EndGameButton"), "End Game");
  Step(0.1);
  EXPECT_EQ(b.TextOf("ResultLiner"), "other player wants to play more");
  EXPECT_EQ(b.TextOf("PlayAgainButton"), "Play (10)");
  Step(3.0);
  EXPECT_EQ(b.TextOf("PlayAgainButton"), "Play (7)");
  // Bob's own end countdown stopped when the request came.
  const std::string bobEnd = b.TextOf("EndGameButton");
  Step(1.0);
  EXPECT_EQ(b.TextOf("EndGameButton"), bobEnd);
  Press(b, "PlayAgainButton");
  Step(0.2);
  ExpectFreshGameOnBoth();
}

TEST_F(Rematch, AnAnswerNineSecondsLaterStillStartsTheGame) {
  Press(a, "PlayAgainButton");
  Step(9.0);
  ASSERT_EQ(b.TextOf("PlayAgainButton"), "Play (1)");
  Press(b, "PlayAgainButton");
  Step(0.2);
  ExpectFreshGameOnBoth();
  Step(2.0);
  EXPECT_FALSE(b.Shown("SearchingPanel"));
}

TEST_F(Rematch, BothAskingAtOnceStartsTheNewGameOnBoth) {
  Press(a, "PlayAgainButton");
  Press(b, "PlayAgainButton");
  Step(0.2);
  ExpectFreshGameOnBoth();
  Tap(a, 1, 1);
  Step(0.2);
  EXPECT_EQ(b.Grid(), ".../.X./...");
}

TEST_F(Rematch, AnUnansweredRequestEndsTheOthersMatchAfterTenSecondsAndFreesTheAsker) {
  Press(a, "PlayAgainButton");
  Step(0.1);
  for (int left = 10; left >= 1; --left) {
    EXPECT_EQ(b.TextOf("PlayAgainButton"), "Play (" + std::to_string(left) + ")");
    Step(1.0);
  }
  Step(0.1);
  ExpectEnded(b);
  ExpectLeftAlone(a);
  Press(a, "EndGameButton");
  ExpectEnded(a);
}

TEST_F(Rematch, EndGameAfterARequestFreesTheAsker) {
  Press(a, "PlayAgainButton");
  Step(0.1);
  Press(b, "EndGameButton");
  ExpectEnded(b);
  Step(0.1);
  ExpectLeftAlone(a);
}

TEST_F(Rematch, EndGameShowsTheLobbyAndTellsTheOther) {
  Step(1.0);
  Press(a, "EndGameButton");
  ExpectEnded(a);
  Step(0.1);
  ExpectLeftAlone(b);
  // Nothing ends the match on the phone left alone until its player does.
  Step(15.0);
  EXPECT_TRUE(b.Shown("GameOverPanel"));
}

TEST_F(Rematch, UntouchedPhonesCountTheirEndGameLabelsDownAndTheFirstToRunOutLeaves) {
  Step(0.5);
  for (int left = 10; left >= 1; --left) {
    EXPECT_EQ(a.TextOf("EndGameButton"), "End Game (" + std::to_string(left) + ")");
    EXPECT_EQ(b.TextOf("EndGameButton"), "End Game (" + std::to_string(left) + ")");
    Step(1.0);
  }
  Step(0.1);
  // The two loops noticed the end a frame apart; whichever ran out first left, and the other is left alone.
  Device& first = a.match().phase() == MatchPhase::kNone ? a : b;
  Device& second = &first == &a ? b : a;
  ExpectEnded(first);
  ExpectLeftAlone(second);
}

// Without an answer from a seat that no longer exists, the asker would wait for ever.
TEST_F(Rematch, TheAskerIsFreedWhenTheOtherPhoneLeavesTheRoomWithoutAWord) {
  Press(a, "PlayAgainButton");
  Step(0.1);
  b.client->Disconnect();
  b.frozen = true;
  Step(0.2);
  EXPECT_EQ(a.TextOf("ResultLiner"), "other player has left the room");
  EXPECT_TRUE(a.Usable("EndGameButton"));
  EXPECT_FALSE(a.Usable("PlayAgainButton"));
}

TEST_F(Rematch, TheAskerIsFreedWhenTheOtherPhonesSeatRunsOut) {
  Press(a, "PlayAgainButton");
  // Bob's phone stops running and its connection drops: its seat stays for the room's 20 s.
  b.frozen = true;
  hub.CutConnection(*b.client);
  Step(19.5);
  EXPECT_NE(a.TextOf("ResultLiner"), "other player has left the room");
  EXPECT_FALSE(a.Usable("EndGameButton"));
  Step(1.0);
  EXPECT_EQ(a.TextOf("ResultLiner"), "other player has left the room");
  EXPECT_TRUE(a.Usable("EndGameButton"));
  EXPECT_FALSE(a.Usable("PlayAgainButton"));
}

}  // namespace
}  // namespace ttt::test

namespace ttt::test {
namespace {

// After a match both players go back to the menu and choose the online mode again: they meet in a new room, although
// the last room, named after one of them, still holds their seats.
TEST_F(Rematch, PlayersWhoEndedTheMatchFindEachOtherAgain) {
  Press(a, "EndGameButton");
  Step(0.2);
  Press(b, "EndGameButton");
  Step(0.2);
  for (Device* d : {&a, &b}) {
    Press(*d, "LobbyBackButton");
    Press(*d, "ModeOnline");
    Step(0.5);
  }
  Step(1.5);
  EXPECT_EQ(a.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(b.TextOf("SearchingText"), "Found!!");
  EXPECT_TRUE(a.Usable("LobbyPlayButton"));
  EXPECT_TRUE(b.Usable("LobbyPlayButton"));
}

// Both players end the match at the same moment (their End Game counts ran out together): both search, both find no
// open room and make one, and one of them looks again and finds the other's.
TEST_F(Rematch, PlayersWhoEndTheMatchAtTheSameMomentMeetAgain) {
  Press(a, "EndGameButton");
  Press(b, "EndGameButton");
  RunUntilBothFound();
  EXPECT_EQ(a.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(b.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(a.log.Count("Alone in the room: looking for another open room") +
                b.log.Count("Alone in the room: looking for another open room"),
            1);
  EXPECT_TRUE(a.Usable("LobbyPlayButton"));
  EXPECT_TRUE(b.Usable("LobbyPlayButton"));
}

}  // namespace
}  // namespace ttt::test
