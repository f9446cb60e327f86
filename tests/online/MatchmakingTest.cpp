#include <gtest/gtest.h>

#include <string>

#include "online/RelayNames.h"
#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

using Matchmaking = TwoDevices;

TEST_F(Matchmaking, TheSecondPlayerFindsTheCreatorAtOnceAndTheCreatorWithinASecond) {
  Begin(a);
  Step(0.5);
  EXPECT_EQ(a.log.Count("Connected to master Server"), 1);
  EXPECT_EQ(a.log.Count("Room is successfully created"), 1);
  EXPECT_EQ(a.log.CountStartingWith("Cannot connect to random Room"), 1);
  EXPECT_TRUE(a.Shown("SearchingPanel"));
  EXPECT_EQ(a.TextOf("SearchingText"), "Searching...");
  EXPECT_FALSE(a.Usable("LobbyPlayButton"));
  EXPECT_FALSE(a.Shown("Player2LobbyAvatar"));

  Begin(b);
  // The joining phone reads the creator as soon as its join completes.
  for (int frame = 0; frame < 10 && b.TextOf("SearchingText") != "Found!!"; ++frame) Frame();
  EXPECT_EQ(b.TextOf("SearchingText"), "Found!!");
  EXPECT_TRUE(b.Usable("LobbyPlayButton"));
  EXPECT_EQ(b.network().OpponentName(), "3Ann");
  EXPECT_EQ(b.network().OpponentSpriteNo(), 3);
  EXPECT_TRUE(b.Shown("Player2LobbyAvatar"));
  EXPECT_EQ(b.Object("Player2LobbyAvatar").GetComponent<Image>()->sprite, "avatar-3");
  EXPECT_EQ(b.TextOf("Player2Name"), "3Ann");

  // The creator notices at its waiting routine's next step.
  EXPECT_NE(a.TextOf("SearchingText"), "Found!!");
  Step(1.0);
  EXPECT_EQ(a.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(a.TextOf("LobbyPlayButton"), "Play");
  EXPECT_TRUE(a.Usable("LobbyPlayButton"));
  EXPECT_EQ(a.network().OpponentName(), "5Bob");
  EXPECT_EQ(a.network().OpponentSpriteNo(), 5);
  EXPECT_EQ(a.TextOf("Player2LobbyName"), "5Bob");

  // The smaller player number, the room's creator, plays the cross on both phones.
  EXPECT_EQ(a.network().mycurrentState, CurrentState::Cross);
  EXPECT_EQ(a.network().oppopnentCurrentState, CurrentState::Naught);
  EXPECT_EQ(b.network().mycurrentState, CurrentState::Naught);
  EXPECT_EQ(b.network().oppopnentCurrentState, CurrentState::Cross);
}

TEST_F(Matchmaking, TheWaitingLabelCountsTheSecondsAndTheStartControlGoesAfterTwenty) {
  Begin(a);
  // The connected handler sets "Play" right after the first count, so the count shows from 2 on.
  Step(0.5);
  EXPECT_EQ(a.TextOf("LobbyPlayButton"), "Play");
  for (int second = 2; second <= 20; ++second) {
    Step(1.0);
    EXPECT_EQ(a.TextOf("LobbyPlayButton"), "Play(" + std::to_string(second) + ")");
    EXPECT_TRUE(a.Shown("LobbyPlayButton"));
  }
  Step(1.0);
  EXPECT_FALSE(a.Shown("LobbyPlayButton"));
  EXPECT_FALSE(a.network().isRunningWaitForOpponentPlayerRoutine);
  EXPECT_TRUE(a.Shown("SearchingPanel"));
}

// Once the wait gave up nothing else would notice a newcomer; the phone still finds it.
TEST_F(Matchmaking, AnOpponentWhoComesAfterTheWaitGaveUpIsStillFound) {
  Begin(a);
  Step(21.0);
  ASSERT_FALSE(a.Shown("LobbyPlayButton"));
  Begin(b);
  Step(0.5);
  EXPECT_EQ(a.TextOf("SearchingText"), "Found!!");
  EXPECT_TRUE(a.Usable("LobbyPlayButton"));
  EXPECT_EQ(a.TextOf("LobbyPlayButton"), "Play");
  EXPECT_EQ(a.network().OpponentName(), "5Bob");
  EXPECT_EQ(b.TextOf("SearchingText"), "Found!!");
}

// A nickname this game would never make (no leading digit) still names the opponent: icon 0, name as it came.
TEST_F(Matchmaking, AnUnreadableNicknameGivesIconZeroAndIsShownAsItIs) {
  Begin(a);
  Step(0.5);
  std::unique_ptr<HubClient> stranger = hub.MakeClient();
  stranger->SetNickname("Zed");
  stranger->Connect({});
  for (int i = 0; i < 10 && !stranger->IsConnected(); ++i) {
    stranger->Poll();
    Frame();
  }
  ASSERT_TRUE(stranger->JoinRandomRoom());
  Step(1.5);
  stranger->Poll();
  EXPECT_EQ(a.TextOf("SearchingText"), "Found!!");
  EXPECT_EQ(a.network().OpponentName(), "Zed");
  EXPECT_EQ(a.network().OpponentSpriteNo(), 0);
  EXPECT_EQ(a.TextOf("Player2LobbyName"), "Zed");
  EXPECT_EQ(a.Object("Player2LobbyAvatar").GetComponent<Image>()->sprite, "avatar-0");
}

TEST(NicknameIcon, OneOrTwoLeadingDigitsNameTheIcon) {
  struct Case {
    const char* nickname;
    int icon;
  };
  const Case cases[] = {{"12Mia", 12}, {"3Mia", 3}, {"37even", 37}, {"0Al", 0}, {"99", 99},
                        {"Mia", 0},    {"a5x", 0},  {"3", 0},       {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(NetworkManager::IconNumberOf(c.nickname), c.icon) << c.nickname;
}

std::string Times(const std::string& character, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += character;
  return out;
}

// Sixteen characters of three or four bytes each make an id and a nickname longer than the relay's 64 bytes.
TEST_F(Matchmaking, NamesOfWideCharactersStillMeetOnTheRelay) {
  const std::string stars = Times("\u2605", 16);
  const std::string faces = Times("\U0001F600", 16);
  a.name = stars;
  b.name = faces;
  Prepare(a, 3);
  Prepare(b, 5);
  Meet();
  EXPECT_EQ(a.log.CountStartingWith("Cannot create a room"), 0);
  EXPECT_EQ(b.log.CountStartingWith("Cannot create a room"), 0);
  EXPECT_EQ(b.network().OpponentName(), "3" + stars);
  // The icon's digit and sixty bytes: fifteen faces, and no part of the sixteenth.
  EXPECT_EQ(a.network().OpponentName(), "5" + Times("\U0001F600", 15));
  EXPECT_EQ(a.network().OpponentSpriteNo(), 5);
}

TEST(RelayNames, CutOnAWholeCharacterWithinTheBound) {
  struct Case {
    std::string text;
    std::size_t bound;
    std::string cut;
  };
  const Case cases[] = {
      {"Ann", 64, "Ann"},
      {Times("a", 70), 64, Times("a", 64)},
      {Times("\u2605", 22), 64, Times("\u2605", 21)},
      {"7" + Times("\U0001F600", 16), 64, "7" + Times("\U0001F600", 15)},
      {"\u00e9\u00e9", 3, "\u00e9"},
      {"\U0001F600", 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutToBytes(c.text, c.bound), c.cut) << c.text;
  EXPECT_EQ(FitNickname("12" + Times("\u2605", 30)).size(), 62u);
  EXPECT_EQ(FitRoomName(Times("\u2605", 16) + "12/18/2026 00:00:00"), Times("\u2605", 16) + "12/18/2026 00:00");
}

TEST_F(Matchmaking, ConnectWhileConnectedSearchesAgainInTheSameFrame) {
  Begin(a);
  Step(0.5);
  On(a, [&] { a.network().LeaveLobby(); });
  Step(0.2);
  a.log.Clear();
  On(a, [&] { a.network().Connect(); });
  EXPECT_EQ(a.log.Count("Joining Random Room..."), 1);
  EXPECT_EQ(a.TextOf("SearchingText"), "Searching...");
  EXPECT_TRUE(a.Shown("SearchingPanel"));
  EXPECT_FALSE(a.Shown("Board"));
  EXPECT_TRUE(a.statics.isUIOn);
}

TEST_F(Matchmaking, ChoosingTheOnlineModeInTheMenuConnects) {
  Prepare(a, 3, GameMode::Single);
  Begin(a);
  Step(0.5);
  EXPECT_EQ(a.log.Count("Connected to master Server"), 0);
  Press(a, "MenuNewGameButton");
  Press(a, "ModeOnline");
  EXPECT_EQ(a.TextOf("SearchingText"), "Connecting...");
  EXPECT_TRUE(a.Shown("SearchingPanel"));
  Step(0.5);
  EXPECT_EQ(a.log.Count("Connected to master Server"), 1);
  EXPECT_EQ(a.TextOf("SearchingText"), "Searching...");
}

TEST_F(Matchmaking, TheLobbysBackControlLeavesTheRoomAndReturnsToTheMenu) {
  Begin(a);
  Step(0.5);
  Press(a, "LobbyBackButton");
  EXPECT_FALSE(a.Shown("SearchingPanel"));
  EXPECT_TRUE(a.Shown("NewGamePanel"));
  EXPECT_TRUE(a.Shown("Board"));
  Step(0.5);
  // The room went with the player: the next phone makes its own.
  Begin(b);
  Step(0.5);
  EXPECT_EQ(b.log.Count("Room is successfully created"), 1);
}

}  // namespace
}  // namespace ttt::test
