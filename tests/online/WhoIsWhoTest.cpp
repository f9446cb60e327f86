// Who is who on the screen: each side's mark beside its name, the mode with the CPU's difficulty, and the score of
// the pairing, on the main screen and the game-over panel; the profile panel's switches and score reset.
#include <gtest/gtest.h>

#include <string>

#include "menus/ScoreBook.h"
#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

class WhoIsWho : public TwoDevices {
 protected:
  void StartLocal() {
    Prepare(a, 3, GameMode::Single);
    Begin(a);
    Step(0.1);
  }
  void Press(const std::string& control) {
    TwoDevices::Press(a, control);
    Step(0.1);
  }
  // The mark beside a side's name (the game-over panel's, too, while the panel is closed), "" when none is.
  static std::string MarkOf(Device& d, const std::string& image) {
    const Image* mark = d.Object(image).GetComponent<Image>();
    return mark->enabled ? mark->sprite : "";
  }
  void ExpectSummary(Device& d, const std::string& mark1, const std::string& mark2, const std::string& mode,
                     const std::string& score) {
    for (const char* where : {"", "GameOver"}) {
      const std::string w = where;
      EXPECT_EQ(MarkOf(d, "Player1" + w + "Mark"), mark1) << d.name << where;
      EXPECT_EQ(MarkOf(d, "Player2" + w + "Mark"), mark2) << d.name << where;
    }
    EXPECT_EQ(d.TextOf("MatchModeLabel"), mode) << d.name;
    EXPECT_EQ(d.TextOf("GameOverModeLabel"), mode) << d.name;
    EXPECT_EQ(d.TextOf("ScoreLine"), score) << d.name;
    EXPECT_EQ(d.TextOf("GameOverScoreLine"), score) << d.name;
  }
};

TEST_F(WhoIsWho, AgainstTheCpuTheMarksModeAndDifficultyOfTheGameBeingPlayedAreShown) {
  StartLocal();
  ExpectSummary(a, "cross-0", "naught-0", "CPU \u00b7 Hard", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");
  // Choices tried on the menu and left with Back change nothing about the game on the board.
  Press("MenuNewGameButton");
  Press("SymbolNaught");
  Press("DifficultyEasy");
  Press("ModeTwoPlayer");
  Press("CancelNewGameButton");
  ExpectSummary(a, "cross-0", "naught-0", "CPU \u00b7 Hard", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");
  // Started, they show; and a theme restyles the marks beside the names at once.
  Press("MenuNewGameButton");
  Press("SymbolNaught");
  Press("DifficultyEasy");
  Press("StartButton");
  ExpectSummary(a, "naught-0", "cross-0", "CPU \u00b7 Easy", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");
  Press("SettingsButton");
  Press("Theme2");
  Press("ProfileDoneButton");
  ExpectSummary(a, "naught-2", "cross-2", "CPU \u00b7 Easy", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");
}

TEST_F(WhoIsWho, TwoPlayersScoreEachOthersWinsAndTheScoreOutlivesTheRun) {
  StartLocal();
  Press("MenuNewGameButton");
  Press("ModeTwoPlayer");
  Press("StartButton");
  for (const auto& [x, y] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}) Tap(a, x, y);
  Step(1.5);
  ASSERT_TRUE(a.Shown("GameOverPanel"));
  ExpectSummary(a, "cross-0", "naught-0", "2 Players", "P1 wins 1 \u00b7 P2 wins 0 \u00b7 Draws 0");

  // The next run of the program shows the pairing's score again once that pairing plays.
  Prepare(a, 3, GameMode::TwoPlayer);
  Begin(a);
  Step(0.1);
  ExpectSummary(a, "cross-0", "naught-0", "2 Players", "P1 wins 1 \u00b7 P2 wins 0 \u00b7 Draws 0");
  Press("MenuNewGameButton");
  Press("ModeSingle");
  Press("StartButton");
  ExpectSummary(a, "cross-0", "naught-0", "CPU \u00b7 Hard", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");

  // The profile's reset asks once more, then forgets every score.
  Press("SettingsButton");
  Press("ResetScoreButton");
  EXPECT_EQ(a.TextOf("ResetScoreButton"), "Really?");
  Step(3.1);
  EXPECT_EQ(a.TextOf("ResetScoreButton"), "Reset Score");
  Press("ResetScoreButton");
  Press("ResetScoreButton");
  EXPECT_EQ(a.TextOf("ResetScoreButton"), "Score reset");
  Press("ProfileDoneButton");
  Press("MenuNewGameButton");
  Press("ModeTwoPlayer");
  Press("StartButton");
  ExpectSummary(a, "cross-0", "naught-0", "2 Players", "P1 wins 0 \u00b7 P2 wins 0 \u00b7 Draws 0");
}

TEST_F(WhoIsWho, OnlineEachSideShowsItsMarkOnceKnownAndTheScoreIsAgainstTheOpponentByName) {
  StartMatch();
  ExpectSummary(a, "cross-0", "naught-0", "Online", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");
  ExpectSummary(b, "naught-0", "cross-0", "Online", "Wins 0 \u00b7 Losses 0 \u00b7 Draws 0");
  Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
  Step(1.5);
  ExpectSummary(a, "cross-0", "naught-0", "Online", "Wins 1 \u00b7 Losses 0 \u00b7 Draws 0");
  ExpectSummary(b, "naught-0", "cross-0", "Online", "Wins 0 \u00b7 Losses 1 \u00b7 Draws 0");
  EXPECT_EQ(a.scene()
                .Find("ScoreBook")
                ->GetComponent<ScoreBook>()
                ->TallyOf({GameMode::Multiplayer, CPUDifficulty::Hard, "Bob"}),
            (Tally{1, 0, 0}));
}

TEST_F(WhoIsWho, TheVibrationSwitchSilencesEveryBuzzAndTheSoundSwitchIsKept) {
  StartMatch();
  // Bob taps while it is Ann's turn: a refused tap buzzes.
  Tap(b, 1, 1);
  EXPECT_EQ(b.haptics.buzzes, 1);
  On(b, [&] { b.game->scores()->SetVibration(false); });
  Tap(b, 1, 1);
  EXPECT_EQ(b.haptics.buzzes, 1);
  EXPECT_TRUE(b.game->SoundOn());
  On(b, [&] { b.game->scores()->SetSound(false); });
  EXPECT_FALSE(b.game->SoundOn());
  EXPECT_EQ(b.data.Read("ScoreData1.sav"), R"({"sound":false,"vibration":false,"scores":[]})");
}

TEST_F(WhoIsWho, TheProfileSwitchesShowAndChangeWhatTheFileKeeps) {
  StartLocal();
  Press("SettingsButton");
  EXPECT_EQ(a.TextOf("SoundToggle"), "Sound: On");
  EXPECT_EQ(a.TextOf("VibrationToggle"), "Vibrate: On");
  Press("SoundToggle");
  Press("VibrationToggle");
  EXPECT_EQ(a.TextOf("SoundToggle"), "Sound: Off");
  EXPECT_EQ(a.TextOf("VibrationToggle"), "Vibrate: Off");
  Prepare(a, 3, GameMode::Single);
  Begin(a);
  Step(0.1);
  Press("SettingsButton");
  EXPECT_EQ(a.TextOf("SoundToggle"), "Sound: Off");
  EXPECT_FALSE(a.game->SoundOn());
  Press("SoundToggle");
  EXPECT_TRUE(a.game->SoundOn());
  EXPECT_EQ(a.TextOf("SoundToggle"), "Sound: On");
}

}  // namespace
}  // namespace ttt::test
