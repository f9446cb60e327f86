/*
 * Tests the new-game menu by calling its selection methods as the buttons would and moving its
 * slider. A typical test begins the scene, makes some choices and then compares the menu's live
 * fields, the record that would be saved and the widgets on show. The live fields and the record
 * can differ, most visibly in the difficulty, so they are checked apart. Board::isPCTurn is static
 * and shared with the board, so some tests set it by hand before the call under test. A saved
 * record has to be on disk before the scene begins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "menus/MenuFixture.h"
#include "menus/NewGame.h"

namespace ttt::test {
namespace {

class NewGameTest : public MenuFixture {
 protected:
  void BeginWithRecord(const std::string& json) {
    // Written first because the menu loads its file when the scene begins; a record written after
    // that would not be seen at start.
    data.Write("NewGameData1.sav", json);
    BeginNamed();
  }
  // Selected and Unselected are two separate comparisons, not opposites: an image that still has
  // some third colour fails both.
  bool Selected(const Image* image) const { return image->color == kSelected; }
  bool Unselected(const Image* image) const { return image->color == kUnselected; }
};

TEST_F(NewGameTest, AFirstStartWithoutAFileShowsTheStartingConfiguration) {
  BeginNamed();
  EXPECT_EQ(newGame->gameMode, GameMode::Single);
  // The live difficulty starts at Hard while the record further down still says Easy, which is why
  // both are checked.
  EXPECT_EQ(newGame->cpuDifficulty, CPUDifficulty::Hard);
  EXPECT_EQ(newGame->playerSymbol, PlayerSymbol::Cross);
  EXPECT_EQ(newGame->opponentSymbol, PlayerSymbol::Naught);
  EXPECT_EQ(newGame->firstMove, FirstMove::Cross);
  EXPECT_FALSE(newGame->NewGameisPCTurn);
  EXPECT_FALSE(Board::isPCTurn);
  EXPECT_TRUE(Selected(single));
  EXPECT_TRUE(Unselected(twoPlayer));
  EXPECT_TRUE(Unselected(online));
  EXPECT_EQ(slider->value(), 2.0f);
  EXPECT_TRUE(Selected(crossBox));
  EXPECT_TRUE(Unselected(naughtBox));
  EXPECT_TRUE(Selected(firstCrossBox));
  EXPECT_TRUE(Unselected(firstNaughtBox));
  EXPECT_FALSE(difficultyBlocker->activeSelf());
  EXPECT_FALSE(symbolBlocker->activeSelf());
  EXPECT_FALSE(firstMoveBlocker->activeSelf());
  EXPECT_TRUE(settingsButton->interactable);
  // The slider was only shown, so the record keeps its own difficulty until the player moves it.
  EXPECT_EQ(newGame->Record().cpuDifficulty, CPUDifficulty::Easy);
  // Starting with the defaults must not create a file; writing is left to SaveNewGameSettings.
  EXPECT_FALSE(data.Exists("NewGameData1.sav"));
}

TEST_F(NewGameTest, TheSavedRecordIsCopiedButTheDifficultyStartsAtHard) {
  // The mode, marks, first move and flag all differ from the starting configuration, so a field
  // that was not copied shows up. The difficulty of 1 differs from both the live Hard and the
  // default record's Easy.
  BeginWithRecord(
      R"({"gameMode":1,"cpuDifficulty":1,"playerSymbol":1,"opponentSymbol":0,"firstMove":0,"isPCTurn":true})");
  EXPECT_EQ(newGame->gameMode, GameMode::TwoPlayer);
  EXPECT_EQ(newGame->cpuDifficulty, CPUDifficulty::Hard);
  EXPECT_EQ(slider->value(), 2.0f);
  EXPECT_EQ(newGame->playerSymbol, PlayerSymbol::Naught);
  EXPECT_EQ(newGame->opponentSymbol, PlayerSymbol::Cross);
  EXPECT_EQ(newGame->firstMove, FirstMove::Naught);
  // The flag comes from the file and is not worked out again: the opponent holds Cross and Naught
  // moves first, which by the rule in SelectFirstMove would give false.
  EXPECT_TRUE(newGame->NewGameisPCTurn);
  EXPECT_TRUE(Selected(naughtBox));
  EXPECT_TRUE(Unselected(crossBox));
  EXPECT_TRUE(Selected(firstNaughtBox));
  EXPECT_TRUE(Unselected(firstCrossBox));
  EXPECT_EQ(newGame->Record().cpuDifficulty, CPUDifficulty::Medium);
}

TEST_F(NewGameTest, FirstMoveBoxesStoreTheReversedNumbering) {
  BeginNamed();
  // Box 1 is the naught box, but FirstMove numbers Naught as 0 and Cross as 1, the reverse of
  // PlayerSymbol. Box 1 is therefore stored as 0 and box 0 as 1, in the saved file as well.
  newGame->SelectFirstMove(1);
  EXPECT_EQ(static_cast<int>(newGame->firstMove), 0);
  EXPECT_EQ(static_cast<int>(newGame->Record().firstMove), 0);
  EXPECT_TRUE(Selected(firstNaughtBox));
  EXPECT_TRUE(Unselected(firstCrossBox));
  newGame->SelectFirstMove(0);
  EXPECT_EQ(static_cast<int>(newGame->firstMove), 1);
  EXPECT_EQ(static_cast<int>(newGame->Record().firstMove), 1);
  EXPECT_TRUE(Selected(firstCrossBox));
  // No box has index 2, so the call must leave the earlier choice of Cross in place.
  newGame->SelectFirstMove(2);
  EXPECT_EQ(newGame->firstMove, FirstMove::Cross);
}

// Both box numbers use 0 for cross and 1 for naught, as the selection methods take them. The name
// becomes part of the test's name, so it must be unique in the table and contain no spaces or
// punctuation.
struct FlagCase {
  const char* name;
  int symbolBox;
  int firstMoveBox;
  bool pcTurn;
};

class PCTurnFlag : public NewGameTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PCTurnFlag, IsSetWhenTheOpponentsMarkMovesFirst) {
  BeginNamed();
  const FlagCase& c = GetParam();
  // The mark is chosen first because SelectFirstMove compares the first move with the opponent's
  // mark as it stands at that moment.
  newGame->SelectPlayerSymbol(c.symbolBox);
  // Starts the shared flag at the wrong value, so the test passes only if SelectFirstMove really
  // writes it, for false as well as for true.
  Board::isPCTurn = !c.pcTurn;
  newGame->SelectFirstMove(c.firstMoveBox);
  EXPECT_EQ(Board::isPCTurn, c.pcTurn);
  EXPECT_EQ(newGame->NewGameisPCTurn, c.pcTurn);
  EXPECT_EQ(newGame->Record().isPCTurn, c.pcTurn);
}

// In the first row box 0 makes the player Cross and the opponent Naught, and box 1 lets Naught
// start, so the computer moves first and the flag is true. The four rows cover each pairing of
// mark and first move.
INSTANTIATE_TEST_SUITE_P(Table, PCTurnFlag,
                         ::testing::Values(FlagCase{"NaughtFirstAgainstNaught", 0, 1, true},
                                           FlagCase{"NaughtFirstAgainstCross", 1, 1, false},
                                           FlagCase{"CrossFirstAgainstCross", 1, 0, true},
                                           FlagCase{"CrossFirstAgainstNaught", 0, 0, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(NewGameTest, ChangingTheMarkLeavesTheFlagUntilTheFirstMoveIsChosenAgain) {
  BeginNamed();
  // The player holds Cross and Cross starts, so the flag is false.
  newGame->SelectFirstMove(0);
  EXPECT_FALSE(Board::isPCTurn);
  // The opponent now holds Cross, which still moves first, yet the flag stays false because
  // choosing a mark does not recompute it. The repeated SelectFirstMove(0) below does, and turns
  // it true.
  newGame->SelectPlayerSymbol(1);
  EXPECT_EQ(newGame->opponentSymbol, PlayerSymbol::Cross);
  EXPECT_EQ(newGame->Record().opponentSymbol, PlayerSymbol::Cross);
  EXPECT_FALSE(Board::isPCTurn);
  newGame->SelectFirstMove(0);
  EXPECT_TRUE(Board::isPCTurn);
  // An index without a box is ignored, so the player keeps Naught and its box stays lit.
  newGame->SelectPlayerSymbol(5);
  EXPECT_EQ(newGame->playerSymbol, PlayerSymbol::Naught);
  EXPECT_TRUE(Selected(naughtBox));
}

// One marksBlocked value serves for two blockers, the one over the player's mark and the one over
// the first move, since they are shown and hidden together.
struct ModeCase {
  const char* name;
  int index;
  GameMode mode;
  bool settingsUsable;
  bool marksBlocked;
  bool difficultyBlocked;
};

class ModeButtons : public NewGameTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeButtons, ShowTheModeAndItsBlockers) {
  const ModeCase& c = GetParam();
  // Registered before the scene begins, so a connection made at start would be counted as well.
  FakeNetwork network;
  BeginNamed();
  newGame->SelectGameMode(2);  // from the state the online mode leaves
  newGame->SelectGameMode(c.index);
  EXPECT_EQ(newGame->gameMode, c.mode);
  EXPECT_EQ(newGame->Record().gameMode, c.mode);
  EXPECT_EQ(Selected(single), c.mode == GameMode::Single);
  EXPECT_EQ(Selected(twoPlayer), c.mode == GameMode::TwoPlayer);
  EXPECT_EQ(Selected(online), c.mode == GameMode::Multiplayer);
  EXPECT_EQ(settingsButton->interactable, c.settingsUsable);
  EXPECT_EQ(symbolBlocker->activeSelf(), c.marksBlocked);
  EXPECT_EQ(firstMoveBlocker->activeSelf(), c.marksBlocked);
  EXPECT_EQ(difficultyBlocker->activeSelf(), c.difficultyBlocked);
  // The first online choice above accounts for one connection, and the start in single-player mode
  // adds none. Index 2 chooses online again and makes it two, while the local modes and the
  // unknown index leave it at one.
  EXPECT_EQ(network.connects, c.index == 2 ? 2 : 1);
}

// Index 3 matches no mode, so its row expects exactly what the preceding online choice left
// behind, without a further connection.
INSTANTIATE_TEST_SUITE_P(Table, ModeButtons,
                         ::testing::Values(ModeCase{"Single", 0, GameMode::Single, true, false, false},
                                           ModeCase{"TwoPlayer", 1, GameMode::TwoPlayer, true, false, true},
                                           ModeCase{"Online", 2, GameMode::Multiplayer, false, true, true},
                                           ModeCase{"UnknownIndex", 3, GameMode::Multiplayer, false, true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(NewGameTest, ASavedOnlineModeConnectsOnceAtStart) {
  FakeNetwork network;
  // Mode 2 is the online mode. No button is pressed in this test, so the one connection has to
  // come from loading the record.
  BeginWithRecord(
      R"({"gameMode":2,"cpuDifficulty":0,"playerSymbol":0,"opponentSymbol":1,"firstMove":1,"isPCTurn":false})");
  EXPECT_EQ(network.connects, 1);
  EXPECT_TRUE(Selected(online));
  EXPECT_TRUE(Unselected(single));
  EXPECT_TRUE(symbolBlocker->activeSelf());
  EXPECT_TRUE(firstMoveBlocker->activeSelf());
  EXPECT_TRUE(difficultyBlocker->activeSelf());
  EXPECT_FALSE(settingsButton->interactable);
  // Lets a second of scene time pass to show that later updates do not connect again.
  scene->Advance(1.0);
  EXPECT_EQ(network.connects, 1);
}

TEST_F(NewGameTest, WithoutANetworkTheOnlineChoiceIsAMenuChangeOnly) {
  BeginNamed();
  // No FakeNetwork is registered in this test, so the menu has to handle the choice with no link
  // to connect through.
  newGame->SelectGameMode(2);
  EXPECT_EQ(newGame->gameMode, GameMode::Multiplayer);
  EXPECT_TRUE(Selected(online));
}

// The coroutine keeps a reference to the flag, so the caller's variable must live until the
// routine has finished or been stopped.
Routine Flip(bool& flag) {
  co_await WaitForSeconds{1.0f};
  flag = true;
}

TEST_F(NewGameTest, ALocalModeStopsTheOnlineRoutinesAndTheOnlineModeDoesNot) {
  BeginNamed();
  bool ranAfterOnline = false;
  // The routine is started on the GamePlayManager because its routines are the ones a local mode
  // stops. Advancing 1.1 seconds goes past the 1.0 second wait, so a routine that was left running
  // will have set the flag.
  gamePlay->StartRoutine(Flip(ranAfterOnline));
  newGame->SelectGameMode(2);
  scene->Advance(1.1);
  EXPECT_TRUE(ranAfterOnline);
  for (int local : {0, 1}) {
    // A fresh flag for each mode, so a result from the first pass cannot carry over into the
    // second.
    bool ran = false;
    gamePlay->StartRoutine(Flip(ran));
    newGame->SelectGameMode(local);
    scene->Advance(1.1);
    EXPECT_FALSE(ran) << local;
  }
}

TEST_F(NewGameTest, TheSliderChoosesOnlyExactDifficulties) {
  BeginNamed();
  // The order of the steps matters, because an inexact value keeps the previous difficulty: 1.5
  // stays at Medium after 1.0, and 0.25 stays at Hard after 2.0.
  const struct {
    float value;
    CPUDifficulty expected;
  } steps[] = {{0.0f, CPUDifficulty::Easy},
               {1.0f, CPUDifficulty::Medium},
               {1.5f, CPUDifficulty::Medium},
               {2.0f, CPUDifficulty::Hard},
               {0.25f, CPUDifficulty::Hard}};
  for (const auto& step : steps) {
    // SetValue runs the handler wired in the fixture, which calls SelectCPUDifficulty, so this
    // takes the same path as a player's move.
    slider->SetValue(step.value);
    EXPECT_EQ(newGame->cpuDifficulty, step.expected) << step.value;
    EXPECT_EQ(newGame->Record().cpuDifficulty, step.expected) << step.value;
  }
}

TEST_F(NewGameTest, OnlySavingWritesTheWholeConfiguration) {
  BeginNamed();
  newGame->SelectGameMode(1);
  // Leaves Cross to the opponent, so when the next line lets Cross start, the saved flag becomes
  // true and firstMove is stored as 1.
  newGame->SelectPlayerSymbol(1);
  newGame->SelectFirstMove(0);
  slider->SetValue(1.0f);
  EXPECT_FALSE(data.Exists("NewGameData1.sav"));
  newGame->SaveNewGameSettings();
  // Compares the exact text, so a change in key order, spacing or enum numbering fails here too.
  EXPECT_EQ(data.Read("NewGameData1.sav"),
            R"({"gameMode":1,"cpuDifficulty":1,"playerSymbol":1,"opponentSymbol":0,"firstMove":1,"isPCTurn":true})");
}

TEST_F(NewGameTest, AFailedSaveIsLoggedAndKeepsTheConfiguration) {
  BeginNamed();
  // A first successful save provides the file that the failed one must leave untouched.
  newGame->SaveNewGameSettings();
  const std::string before = data.Read("NewGameData1.sav");
  // A directory under the temporary file's name keeps the save from opening that file, which makes
  // it fail before the real file is replaced.
  std::filesystem::create_directory(data.File("NewGameData1.sav.tmp"));
  newGame->SelectGameMode(1);
  newGame->SaveNewGameSettings();
  EXPECT_EQ(log.CountStartingWith("NewGame :: the new-game settings could not be saved: "), 1);
  EXPECT_EQ(newGame->gameMode, GameMode::TwoPlayer);
  EXPECT_EQ(newGame->Record().gameMode, GameMode::TwoPlayer);
  EXPECT_EQ(data.Read("NewGameData1.sav"), before);
}

// Everything the menu shows and the game reads, to compare before and after the panel.
struct MenuState {
  // The defaulted comparison covers each member declared here, so a new one is included without
  // further work as long as it can be compared. The slider is compared exactly, which suits values
  // that are restored and not computed.
  GameMode mode;
  CPUDifficulty difficulty;
  PlayerSymbol player;
  PlayerSymbol opponent;
  FirstMove first;
  bool newGamePCTurn;
  bool boardPCTurn;
  NewGameData record;
  float slider;
  std::string tints;
  std::string blockers;
  bool settingsUsable;
  friend bool operator==(const MenuState&, const MenuState&) = default;
};

struct BackCase {
  const char* name;
  const char* record;  // the saved choices the run starts from
  std::function<void(NewGame&, Slider&)> choose;
};
// GoogleTest finds this through the argument's namespace and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class BackOnTheMenu : public NewGameTest, public ::testing::WithParamInterface<BackCase> {
 protected:
  MenuState State() const {
    std::string tints;
    // The position in the string identifies the widget: single-player with cross as both mark and
    // first move reads "1001010".
    for (const Image* image : {single, twoPlayer, online, crossBox, naughtBox, firstCrossBox, firstNaughtBox}) {
      tints += Selected(image) ? '1' : '0';
    }
    std::string blockers;
    for (const GameObject* blocker : {difficultyBlocker, symbolBlocker, firstMoveBlocker}) {
      blockers += blocker->activeSelf() ? '1' : '0';
    }
    return MenuState{newGame->gameMode,
                     newGame->cpuDifficulty,
                     newGame->playerSymbol,
                     newGame->opponentSymbol,
                     newGame->firstMove,
                     newGame->NewGameisPCTurn,
                     Board::isPCTurn,
                     newGame->Record(),
                     slider->value(),
                     tints,
                     blockers,
                     settingsButton->interactable};
  }
};

TEST_P(BackOnTheMenu, RestoresWhatHeldWhenThePanelOpenedAndSavesNothing) {
  const BackCase& c = GetParam();
  data.Write("NewGameData1.sav", c.record);
  BeginNamed();
  // Sets the board's shared flag to the loaded one, so the snapshot starts with the two in
  // agreement.
  Board::isPCTurn = newGame->NewGameisPCTurn;
  const MenuState before = State();

  newGame->RememberConfiguration();
  c.choose(*newGame, *slider);
  // Guards against an empty test: if the choices had no effect, the comparison after the restore
  // would pass without proving anything.
  ASSERT_FALSE(State() == before) << "the choices change nothing to restore";
  newGame->RestoreConfiguration();
  EXPECT_TRUE(State() == before);
  EXPECT_EQ(data.Read("NewGameData1.sav"), c.record);

  // A second Back without the panel opening again changes nothing.
  c.choose(*newGame, *slider);
  const MenuState changed = State();
  // The first restore used up the remembered configuration, so this one finds nothing to put back
  // and the new choices stand.
  newGame->RestoreConfiguration();
  EXPECT_TRUE(State() == changed);
}

// The difficulty here is Easy, but the menu still starts at Hard. Sliding to 0 therefore changes
// the live value and not the record's, and Back has to bring Hard back without altering the
// record.
const char* const kCrossFirstVsCpu =
    R"({"gameMode":0,"cpuDifficulty":0,"playerSymbol":0,"opponentSymbol":1,"firstMove":1,"isPCTurn":false})";
const char* const kTwoPlayersNaughtFirst =
    R"({"gameMode":1,"cpuDifficulty":2,"playerSymbol":1,"opponentSymbol":0,"firstMove":0,"isPCTurn":false})";

INSTANTIATE_TEST_SUITE_P(
    Choices, BackOnTheMenu,
    ::testing::Values(
        BackCase{"TwoPlayersInsteadOfTheCpu", kCrossFirstVsCpu, [](NewGame& menu, Slider&) { menu.SelectGameMode(1); }},
        BackCase{"TheCpuOpens", kCrossFirstVsCpu, [](NewGame& menu, Slider&) { menu.SelectFirstMove(1); }},
        BackCase{"TheOtherMark", kCrossFirstVsCpu, [](NewGame& menu, Slider&) { menu.SelectPlayerSymbol(1); }},
        BackCase{"AnEasierCpu", kCrossFirstVsCpu, [](NewGame&, Slider& slider) { slider.SetValue(0.0f); }},
        BackCase{"OnlineFromTwoPlayers", kTwoPlayersNaughtFirst,
                 [](NewGame& menu, Slider&) { menu.SelectGameMode(2); }},
        BackCase{"EveryChoice", kTwoPlayersNaughtFirst,
                 [](NewGame& menu, Slider& slider) {
                   menu.SelectGameMode(0);
                   slider.SetValue(1.0f);
                   menu.SelectPlayerSymbol(0);
                   // Chosen last so that the flag is worked out from the new marks: the opponent
                   // has become Naught and Cross starts, which gives false.
                   menu.SelectFirstMove(0);
                 }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(NewGameTest, StartAfterTheChoicesKeepsAndSavesThem) {
  BeginNamed();
  newGame->RememberConfiguration();
  newGame->SelectGameMode(1);
  newGame->SelectFirstMove(1);
  // Saving takes the place of the restore here, so the choices must survive even though an older
  // configuration was remembered.
  newGame->SaveNewGameSettings();
  EXPECT_EQ(newGame->gameMode, GameMode::TwoPlayer);
  EXPECT_EQ(newGame->firstMove, FirstMove::Naught);
  EXPECT_EQ(newGame->Record().gameMode, GameMode::TwoPlayer);
  // The difficulty is written as 0 although the slider shows Hard, because the player did not move
  // it and the record kept Easy. Naught starts and belongs to the opponent, so the flag is true.
  EXPECT_EQ(data.Read("NewGameData1.sav"),
            R"({"gameMode":1,"cpuDifficulty":0,"playerSymbol":0,"opponentSymbol":1,"firstMove":0,"isPCTurn":true})");
}

TEST_F(NewGameTest, ASecondMenuRemovesItself) {
  NewGame& second = scene->CreateObject("NewGame2").AddComponent<NewGame>();
  // Taken before the scene begins, because the menu removes itself during the start. The fixture's
  // menu was created earlier, in SetUp, and is the one that stays as the instance.
  GameObject* secondObject = &second.gameObject();
  BeginNamed();
  EXPECT_EQ(NewGame::Instance(log), newGame);
  EXPECT_TRUE(secondObject->IsDestroyed());
}

}  // namespace
}  // namespace ttt::test
