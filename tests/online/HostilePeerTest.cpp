// A bare relay client plays the naught against Ann's phone and sends what an honest phone never sends. Each case
// says what it sends, at which point of the match, and what Ann's board must show afterwards.
#include <gtest/gtest.h>

#include "online/MatchPhase.h"
#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

enum class Stage {
  kOwnTurn,     // Ann's first turn has just begun
  kPeerTurn,    // Ann took (0,0); the peer's turn
  kOwnTurnMid,  // Ann (0,0), the peer (1,1); five seconds into Ann's second turn
  kResult,      // Ann won along the bottom row; the result card
};

struct Sent {
  const char* method;
  std::vector<relay::Arg> args;
  int times = 1;
};

struct HostileCase {
  const char* name;
  Stage stage;
  std::vector<Sent> sends;
  const char* grid;  // Ann's board afterwards
  MatchPhase phase;  // Ann's match afterwards
  int refused;       // "Refused ..." lines
};

float At(int index) { return 2.4f * static_cast<float>(index); }
std::vector<relay::Arg> MoveArgs(int x, int y, int mark) { return {x, y, At(x), At(y), mark}; }
std::vector<relay::Arg> MoveArgs(int x, int y, int mark, int turn) { return {x, y, At(x), At(y), mark, turn}; }

const HostileCase kCases[] = {
    {"ForeignMark7",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 7)}},
     ".../.../X..",
     MatchPhase::kOtherTurn,
     1},
    {"ForeignMarkMinus1",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, -1)}},
     ".../.../X..",
     MatchPhase::kOtherTurn,
     1},
    {"TheCrossOfTheOtherPlayer",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 0)}},
     ".../.../X..",
     MatchPhase::kOtherTurn,
     1},
    {"TheOwnMarkIsPlaced",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1)}},
     ".../.O./X..",
     MatchPhase::kOwnTurn,
     0},
    {"TenMovesInOneBurst",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1)}, {"RPCMultiPlayerPlayMove", MoveArgs(2, 1, 1), 9}},
     ".../.O./X..",
     MatchPhase::kOwnTurn,
     9},
    {"ABurstNamingLaterTurns",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1, 1)},
      {"RPCMultiPlayerPlayMove", MoveArgs(2, 1, 1, 3)},
      {"RPCMultiPlayerPlayMove", MoveArgs(2, 2, 1, 5)}},
     ".../.O./X..",
     MatchPhase::kOwnTurn,
     2},
    {"ATurnFarAhead",
     Stage::kPeerTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1, 2147483647)}},
     ".../.../X..",
     MatchPhase::kOtherTurn,
     1},
    {"AMoveInAnnsOwnTurn",
     Stage::kOwnTurn,
     {{"RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1)}},
     ".../.../...",
     MatchPhase::kOwnTurn,
     1},
    {"AMoveInAnnsOwnTurnNamingTheNextTurn",
     Stage::kOwnTurnMid,
     {{"RPCMultiPlayerPlayMove", MoveArgs(2, 2, 1, 3)}},
     ".../.O./X..",
     MatchPhase::kOwnTurn,
     1},
    {"AMoveInAnnsOwnTurnNamingItsLastTurn",
     Stage::kOwnTurnMid,
     {{"RPCMultiPlayerPlayMove", MoveArgs(2, 2, 1, 1)}},
     ".../.O./X..",
     MatchPhase::kOwnTurn,
     1},
    {"MovesOnceTheGameIsOver",
     Stage::kResult,
     {{"RPCMultiPlayerPlayMove", MoveArgs(2, 2, 1), 10}},
     ".../OO./XXX",
     MatchPhase::kResult,
     10},
    {"StartPlayingMidGame", Stage::kPeerTurn, {{"RPCStartPlaying", {}, 30}}, ".../.../X..", MatchPhase::kOtherTurn, 30},
    {"StartPlayingAtTheResultWithNobodyAsking",
     Stage::kResult,
     {{"RPCStartPlaying", {}, 30}},
     ".../OO./XXX",
     MatchPhase::kResult,
     30},
    {"StartPlayingAfterOnlyThePeerAsked",
     Stage::kResult,
     {{"RPCPlayAgainIsPressed", {}}, {"RPCStartPlaying", {}}},
     ".../OO./XXX",
     MatchPhase::kOffered,
     1},
    {"PlayAgainMidGame",
     Stage::kPeerTurn,
     {{"RPCPlayAgainIsPressed", {}, 30}},
     ".../.../X..",
     MatchPhase::kOtherTurn,
     30},
    {"PlayAgainThirtyTimesAtTheResult",
     Stage::kResult,
     {{"RPCPlayAgainIsPressed", {}, 30}},
     ".../OO./XXX",
     MatchPhase::kOffered,
     29},
    {"EndGameMidGame", Stage::kPeerTurn, {{"RPCEndGameIsPressed", {}}}, ".../.../X..", MatchPhase::kLeftAlone, 0},
};

// Ann's phone against the bare client.
class PeerMatch : public TwoDevices {
 protected:
  std::unique_ptr<HubClient> peer;

  void Send(const std::string& method, const std::vector<relay::Arg>& args) {
    const int view = method == "RPCMultiPlayerPlayMove" ? RelayView::kBoard : RelayView::kGamePlayManager;
    ASSERT_TRUE(peer->SendCall(relay::Target::Others, view, method, args));
  }
  // Ann alone in her room; the peer joins, answers her Play, and takes the naught.
  void MeetThePeer() {
    Begin(a);
    Step(0.5);
    peer = hub.MakeClient();
    peer->SetNickname("7Eve");
    peer->Connect({});
    Step(kFrame);
    peer->Poll();
    ASSERT_TRUE(peer->JoinRandomRoom());
    Step(1.5);
    peer->Poll();
    ASSERT_EQ(a.TextOf("SearchingText"), "Found!!");
    Press(a, "LobbyPlayButton");
    Send("RPCPlayAgainIsPressed", {});
    for (int frame = 0; frame < 100 && !a.match().canTouch; ++frame) Frame();
    peer->Poll();
    ASSERT_TRUE(a.match().canTouch);
  }
  void ReachStage(Stage stage) {
    MeetThePeer();
    if (stage == Stage::kOwnTurn) return;
    Tap(a, 0, 0);
    Step(0.2);
    if (stage == Stage::kPeerTurn) return;
    Send("RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1, 1));
    Step(0.2);
    if (stage == Stage::kOwnTurnMid) {
      Step(5.0);
      return;
    }
    Tap(a, 1, 0);
    Step(0.2);
    Send("RPCMultiPlayerPlayMove", MoveArgs(0, 1, 1, 3));
    Step(0.2);
    Tap(a, 2, 0);
    Step(0.5);
  }
};

class HostilePeer : public PeerMatch, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePeer, TheBoardShowsOnlyWhatAnHonestPeerCouldHaveSent) {
  const HostileCase& c = GetParam();
  ReachStage(c.stage);
  a.log.Clear();
  for (const Sent& sent : c.sends) {
    for (int i = 0; i < sent.times; ++i) Send(sent.method, sent.args);
  }
  Step(0.3);
  EXPECT_EQ(a.Grid(), c.grid);
  EXPECT_EQ(a.match().phase(), c.phase);
  EXPECT_EQ(a.log.CountStartingWith("Refused "), c.refused);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePeer, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A move for the peer's turn that has run out here still counts, however late it comes (a network or a relay that
// held it for a few seconds), while Ann has placed nothing since: the peer's board shows it. It restarts Ann's turn
// so both clocks agree.
class LateMove : public PeerMatch, public ::testing::WithParamInterface<double> {};
TEST_P(LateMove, CountsWhileAnnHasPlacedNothingSinceAndRestartsHerTurn) {
  ReachStage(Stage::kPeerTurn);
  for (int frame = 0; frame < 600 && !a.match().canTouch; ++frame) Frame();
  ASSERT_EQ(a.match().GamePlayTouchValue, 2);
  Step(GetParam());
  a.log.Clear();
  Send("RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1, 1));
  Step(0.2);
  EXPECT_EQ(a.Grid(), ".../.O./X..");
  EXPECT_EQ(a.log.CountStartingWith("Refused "), 0);
  EXPECT_EQ(a.match().GamePlayTouchValue, 2);
  EXPECT_TRUE(a.match().canTouch);
  // A restarted turn shows its full count again.
  EXPECT_EQ(a.TextOf("Player1Name"), "Ann (9)");
}
INSTANTIATE_TEST_SUITE_P(SecondsLate, LateMove, ::testing::Values(0.8, 1.2, 6.0),
                         [](const auto& param) { return "Ms" + std::to_string(static_cast<int>(param.param * 1000)); });

// Once Ann has placed her mark in the turn that followed, the late move finds the count moved on and is refused.
TEST_F(PeerMatch, ALateMoveAfterAnnPlacedInTheTurnThatFollowedIsRefused) {
  ReachStage(Stage::kPeerTurn);
  for (int frame = 0; frame < 600 && !a.match().canTouch; ++frame) Frame();
  ASSERT_EQ(a.match().GamePlayTouchValue, 2);
  Tap(a, 2, 2);
  Step(0.2);
  a.log.Clear();
  Send("RPCMultiPlayerPlayMove", MoveArgs(1, 1, 1, 1));
  Step(0.2);
  EXPECT_EQ(a.Grid(), "..X/.../X..");
  EXPECT_EQ(a.log.CountStartingWith("Refused "), 1);
  EXPECT_EQ(a.match().phase(), MatchPhase::kOtherTurn);
}

// Thirty rematch requests mid-game change nothing: no end of the match ten seconds later, no lobby.
TEST_F(PeerMatch, RematchRequestsMidGameDoNotEndTheMatch) {
  ReachStage(Stage::kPeerTurn);
  for (int i = 0; i < 30; ++i) Send("RPCPlayAgainIsPressed", {});
  Step(12.0);
  EXPECT_TRUE(a.match().InMatch());
  EXPECT_TRUE(IsTurnPhase(a.match().phase()));
  EXPECT_FALSE(a.Shown("SearchingPanel"));
}

// The other player gone mid-game: a bar below the board as it stands says so, and only End Game leads on.
TEST_F(PeerMatch, EndGameMidGameLeavesOnlyEndGameBesideTheBoard) {
  ReachStage(Stage::kPeerTurn);
  Send("RPCEndGameIsPressed", {});
  Step(0.2);
  ExpectLeftAloneBesideTheBoard(a, ".../.../X..");
  const int turns = a.log.Count("!GamePlayIsGameOver = False");
  Step(30.0);
  EXPECT_EQ(a.log.Count("!GamePlayIsGameOver = False"), turns);
  EXPECT_TRUE(a.Usable("LeftAloneEndGameButton"));
}

}  // namespace
}  // namespace ttt::test
