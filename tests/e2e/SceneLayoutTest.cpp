// The scene as the program builds it, without a window: every control exists once, sits on the screen and clear
// of the banner band, and the objects are wired as the game expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ads/AdSettings.h"
#include "app/Art.h"
#include "app/GameScene.h"
#include "board/Board.h"
#include "common/Random.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "platform/Haptics.h"
#include "platform/Pointer.h"
#include "platform/SimulatedAdService.h"
#include "support/FingerTargets.h"

namespace ttt::app {
namespace {

// Builds the whole game scene in memory, drives it as a player would and checks what the screen
// and board then hold. Tests look objects up by name, tap them through a PointerInput made from
// the scene and its view, and let game time pass with Advance. Later fixtures build on this one:
// one enters a name so that play can start, another rebuilds the scene with a haptics counter. The
// board's gates are static and outlive a scene, so they are reset before and after each test.
// Begin is left to the tests, because some inspect or change the scene before it.
class SceneLayoutTest : public ::testing::Test {
 protected:
  // These four go into the Services that a scene is built from. They are declared before the
  // scene, so they are destroyed after it.
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  // Held by pointer so that a test can drop the scene and build another with different services
  // over the same data folder.
  std::unique_ptr<GameScene> game;

  std::filesystem::path data;

  // The gates are cleared before the scene is built, so nothing left by an earlier test in this
  // process can hold the board back.
  void SetUp() override {
    Board::ResetGates();
    // The test name and process id keep tests that run side by side out of each other's saves.
    data = std::filesystem::path(::testing::TempDir()) /
           ("ttt-layout-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    // A parameterised test has a slash in its name, which puts its folder one level deeper, so the
    // parent must be created as well.
    std::filesystem::create_directories(data);
    game = std::make_unique<GameScene>(Services{log, random, keys, app, data.string()});
  }
  // The scene goes first, so that its destruction runs before the gates are cleared and while its
  // data folder still exists.
  void TearDown() override {
    game.reset();
    Board::ResetGates();
    std::filesystem::remove_all(data);
  }
};

TEST_F(SceneLayoutTest, EveryNamedControlExistsOnceOnTheScreenAndClearOfTheBannerBand) {
  const char* names[] = {
      "EnterNamePanel",   "NameInput",      "NameConfirmButton",   "Player1Avatar",         "Player1Name",
      "Player1Indicator", "Player2Avatar",  "Player2Name",         "Player2Indicator",      "MenuNewGameButton",
      "SettingsButton",   "NewGamePanel",   "ModeSingle",          "ModeTwoPlayer",         "ModeOnline",
      "DifficultySlider", "DifficultyEasy", "DifficultyMedium",    "DifficultyHard",        "SymbolCross",
      "SymbolNaught",     "FirstMoveCross", "FirstMoveNaught",     "DifficultyBlocker",     "PlayerSymbolBlocker",
      "FirstMoveBlocker", "StartButton",    "CancelNewGameButton", "ProfilePanel",          "Theme0",
      "Theme1",           "Theme2",         "ProfileDoneButton",   "GameOverPanel",         "ResultHeader",
      "ResultLiner",      "Player1Status",  "Player2Status",       "Player1GameOverAvatar", "Player2GameOverAvatar",
      "NewGameButton",    "Player1Icon0",   "Player1Icon7",        "Player2Icon0",          "Player2Icon7"};
  // Counting every object by name catches duplicates, which Find cannot show because it hands back
  // a single object. A name that is missing reads as 0 here and fails the same check.
  std::map<std::string, int> seen;
  game->scene().ForEach([&](GameObject& o) { ++seen[o.name]; });
  for (const char* name : names) {
    EXPECT_EQ(seen[name], 1) << name;
    const GameObject* object = game->scene().Find(name);
    ASSERT_NE(object, nullptr) << name;
    const auto* rect = object->GetComponent<LayoutBox>();
    ASSERT_NE(rect, nullptr) << name;
    EXPECT_GE(rect->x, 0.0f) << name;
    EXPECT_GE(rect->y, 0.0f) << name;
    EXPECT_LE(rect->x + rect->w, kScreenW) << name;
    // Modal boxes are exempt from the lower limit only: they may reach down over the banner band,
    // but must still fit the screen's left, top and right edges.
    if (!rect->modal) {
      EXPECT_LE(rect->y + rect->h, kBannerTop) << name;
    }
  }
  // The banner band keeps full-banner proportions across the screen's width.
  EXPECT_NEAR((kScreenH - kBannerTop) / kScreenW, 60.0 / 468.0, 1e-6);
}

// The data folder is empty, so Begin finds no saved name and has to ask for one. Focus is compared
// by the address of the owning object, which shows it is the very field in the scene.
TEST_F(SceneLayoutTest, AFirstStartShowsTheNameEntryWithTheBoardHeldBackAndTheFieldFocused) {
  game->Begin();
  EXPECT_TRUE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  EXPECT_FALSE(game->board()->gameObject().activeInHierarchy());
  ASSERT_NE(game->InitialFocus(), nullptr);
  EXPECT_EQ(&game->InitialFocus()->gameObject(), game->scene().Find("NameInput"));
  for (const char* hidden : {"NewGamePanel", "ProfilePanel", "GameOverPanel"}) {
    EXPECT_FALSE(game->scene().Find(hidden)->activeInHierarchy()) << hidden;
  }
}

TEST_F(SceneLayoutTest, ABlankNameKeepsTheNameEntryOpenAndSaysWhy) {
  game->Begin();
  PointerInput pointer(game->scene(), game->view());
  // Reads the text afresh at each call, so the same lambda serves before and after a tap. The name
  // must belong to an object with a Text, as neither lookup is checked.
  const auto text = [&](const char* name) { return game->scene().Find(name)->GetComponent<Text>()->text; };
  EXPECT_EQ(text("NameHint"), "Up to 16 characters");
  EXPECT_EQ(text("NameMessage"), "");
  pointer.Focus(game->InitialFocus());
  pointer.Type("   ");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  EXPECT_TRUE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  EXPECT_TRUE(game->scene().Find("NameMessage")->activeInHierarchy());
  EXPECT_EQ(text("NameMessage"), Settings::kBlankNameMessage);
  // A refused name must not set up a game behind the panel.
  EXPECT_FALSE(game->board()->IsSetUp());
  pointer.Type(" Ann ");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  EXPECT_FALSE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  // The name was typed with a space on each side, and it is shown without them.
  EXPECT_EQ(text("Player1Name"), "Ann");
  EXPECT_TRUE(game->board()->IsSetUp());
}

TEST_F(SceneLayoutTest, PanelsThatOpenHoldTheBoardAndClosingReleasesIt) {
  game->Begin();
  PointerInput pointer(game->scene(), game->view());
  pointer.Focus(game->InitialFocus());
  pointer.Type("Ann");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  game->scene().Advance(0.1);
  EXPECT_FALSE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  EXPECT_TRUE(game->board()->IsSetUp());
  struct Case {
    const char* open;
    const char* panel;
    const char* close;
  };
  // The new-game panel appears twice because it has two ways out, Back and Start, and both must
  // release the board.
  const Case cases[] = {{"MenuNewGameButton", "NewGamePanel", "CancelNewGameButton"},
                        {"MenuNewGameButton", "NewGamePanel", "StartButton"},
                        {"SettingsButton", "ProfilePanel", "ProfileDoneButton"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(pointer.TapObject(*game->scene().Find(c.open))) << c.open;
    EXPECT_TRUE(game->scene().Find(c.panel)->activeInHierarchy()) << c.open;
    EXPECT_TRUE(Board::isUIOn) << c.open;
    // The open panel, or a control on it, takes presses meant for the board.
    const GameObject* hit = pointer.HitTest(game->view().ToScreen({2.4f, 2.4f, 0.0f}));
    // The hit may be a control deep inside the panel, so the loop below climbs to the topmost
    // ancestor and compares that one's name.
    ASSERT_NE(hit, nullptr) << c.open;
    while (hit->parent() != nullptr) hit = hit->parent();
    EXPECT_EQ(hit->name, c.panel) << c.open;
    ASSERT_TRUE(pointer.TapObject(*game->scene().Find(c.close))) << c.close;
    EXPECT_FALSE(game->scene().Find(c.panel)->activeInHierarchy()) << c.close;
    EXPECT_FALSE(Board::isUIOn) << c.close;
    game->scene().Advance(0.5);
  }
  // With the panels closed, the same point reaches the centre cell. This also shows that the hits
  // in the loop were made over a cell and were taken by the panel.
  EXPECT_EQ(pointer.HitTest(game->view().ToScreen({2.4f, 2.4f, 0.0f}))->name, "Tile[1,1]");
}

// Starts each test with the name entered and a game against the CPU already set up, in which the
// person plays crosses.
class PlayingSceneTest : public SceneLayoutTest {
 protected:
  // Works on the scene and view of one particular game, so a fixture that rebuilds the game must
  // build a new pointer too.
  std::unique_ptr<PointerInput> pointer;

  // The order matters: Begin opens the name entry, focus sends the typed letters to its field, and
  // only then can the confirm button accept them.
  void SetUp() override {
    SceneLayoutTest::SetUp();
    game->Begin();
    pointer = std::make_unique<PointerInput>(game->scene(), game->view());
    pointer->Focus(game->InitialFocus());
    pointer->Type("Ann");
    Tap("NameConfirmButton");
  }
  // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
  // on. Each tap also moves the game on by 0.1 s, so five taps in a row take half a second of game
  // time.
  void Tap(const std::string& name) {
    GameObject* object = game->scene().Find(name);
    ASSERT_NE(object, nullptr) << name;
    ASSERT_TRUE(pointer->TapObject(*object)) << name;
    game->scene().Advance(0.1);
  }
  // Counts the pieces on the board itself, from 0 to 9, whichever side they belong to.
  int Marks() const {
    int n = 0;
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) n += game->board()->PieceAt(x, y) != nullptr ? 1 : 0;
    }
    return n;
  }
};

TEST_F(PlayingSceneTest, TheDifficultyStopsSetTheDifficultyTheyName) {
  Tap("MenuNewGameButton");
  struct Case {
    const char* stop;
    CPUDifficulty difficulty;
  };
  // Hard comes last on purpose for the check after the loop, which needs a known difficulty other
  // than Easy.
  const Case cases[] = {{"DifficultyEasy", CPUDifficulty::Easy},
                        {"DifficultyMedium", CPUDifficulty::Medium},
                        {"DifficultyHard", CPUDifficulty::Hard}};
  for (const Case& c : cases) {
    Tap(c.stop);
    EXPECT_EQ(NewGame::Instance(log)->cpuDifficulty, c.difficulty) << c.stop;
  }
  // Two players: the blocker lies over the slider and keeps the difficulty.
  Tap("ModeTwoPlayer");
  Tap("DifficultyEasy");
  // The loop left Hard, so a tap that got past the blocker would show up here as Easy.
  EXPECT_EQ(NewGame::Instance(log)->cpuDifficulty, CPUDifficulty::Hard);
}

TEST_F(PlayingSceneTest, TheGameOverPanelStartsANewGameWithTheSameChoices) {
  Tap("MenuNewGameButton");
  Tap("ModeTwoPlayer");
  Tap("StartButton");
  // The sides take turns: the first gets (0,0), (1,1) and (2,2), a full diagonal, and the second
  // gets (1,0) and (0,2). The fifth mark therefore wins the game for player 1.
  for (const char* cell : {"Tile[0,0]", "Tile[1,0]", "Tile[1,1]", "Tile[0,2]", "Tile[2,2]"}) Tap(cell);
  EXPECT_EQ(Marks(), 5);
  // The panel comes some time after the winning mark, so the test lets 1.5 s pass on top of the
  // last tap's 0.1 s.
  game->scene().Advance(1.5);
  ASSERT_TRUE(game->scene().Find("GameOverPanel")->activeInHierarchy());
  ASSERT_NE(game->board()->winningLinePrefab, nullptr);
  // A win along this diagonal is drawn with the line's sprite mirrored.
  EXPECT_TRUE(game->board()->winningLinePrefab->GetComponent<SpriteDrawing>()->flipX);
  EXPECT_EQ(game->scene().Find("Player1Status")->GetComponent<Text>()->text, "Winner");
  Tap("NewGameButton");
  EXPECT_FALSE(game->scene().Find("GameOverPanel")->activeInHierarchy());
  EXPECT_EQ(Marks(), 0);
  // The line must go together with the marks, and the board's pointer to it must be cleared as
  // well.
  EXPECT_EQ(game->board()->winningLinePrefab, nullptr);
  EXPECT_FALSE(Board::isUIOn);
  EXPECT_EQ(NewGame::Instance(log)->gameMode, GameMode::TwoPlayer);
  Tap("Tile[1,1]");
  // An accepted mark shows that the board is open again, not merely empty.
  EXPECT_EQ(Marks(), 1);
}

// The choices on the new-game panel and Back, in a game against the CPU after the person's first mark.
struct BackCase {
  // Becomes the end of the test's name, so it must be unique among the cases and hold only
  // letters, digits or underscores.
  const char* name;
  std::vector<const char*> taps;  // after the panel opened; Back and whatever follows it included
};
// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface is added on its own because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class BackOnTheNewGamePanel : public PlayingSceneTest, public ::testing::WithParamInterface<BackCase> {
 protected:
  // Searches x by x, and y by y within each. With marks on (1,1) and (0,0) it gives (0,1). A full
  // board gives {-1, -1}, which names no tile, so the tap that follows would fail.
  std::pair<int, int> FreeCell() const {
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        if (game->board()->PieceAt(x, y) == nullptr) return {x, y};
      }
    }
    return {-1, -1};
  }
  // Gives '.' for an empty cell and 'O' for any piece that is not a cross.
  char Mark(int x, int y) const {
    const GamePiece* piece = game->board()->PieceAt(x, y);
    if (piece == nullptr) return '.';
    return piece->pieceType == PieceType::Cross ? 'X' : 'O';
  }
};

TEST_P(BackOnTheNewGamePanel, LeavesTheRunningGameAsItWas) {
  Tap("Tile[1,1]");
  game->scene().Advance(1.5);
  // One mark from the person and one reply from the CPU: the game is under way before the panel
  // opens.
  ASSERT_EQ(Marks(), 2);
  Tap("MenuNewGameButton");
  for (const char* name : GetParam().taps) Tap(name);

  // The person still plays crosses against the CPU, and the CPU still answers.
  EXPECT_EQ(Mark(1, 1), 'X');
  EXPECT_EQ(game->scene().Find("Player2Name")->GetComponent<Text>()->text, "CPU");
  // The CPU's reply may be in any other cell, so the next move is looked up and not fixed in
  // advance.
  const auto [x, y] = FreeCell();
  Tap("Tile[" + std::to_string(x) + "," + std::to_string(y) + "]");
  game->scene().Advance(1.5);
  EXPECT_EQ(Mark(x, y), 'X');
  // Two marks a side are too few for a line, so the game cannot have ended and the CPU must have
  // answered.
  EXPECT_EQ(Marks(), 4);
  // The menu shows the running game's choices the next time it opens.
  EXPECT_EQ(NewGame::Instance(log)->gameMode, GameMode::Single);
  EXPECT_EQ(NewGame::Instance(log)->cpuDifficulty, CPUDifficulty::Hard);
  // Choices that were backed out of must not reach the disk either.
  EXPECT_FALSE(std::filesystem::exists(data / "NewGameData1.sav"));
}

// The profile case also closes a second panel, which must not bring the dropped mark back. In
// EveryChoice, ModeSingle comes before DifficultyMedium because the slider is blocked while two
// players are chosen.
INSTANTIATE_TEST_SUITE_P(Choices, BackOnTheNewGamePanel,
                         ::testing::Values(BackCase{"TwoPlayers", {"ModeTwoPlayer", "CancelNewGameButton"}},
                                           BackCase{"TheCpuOpens", {"FirstMoveNaught", "CancelNewGameButton"}},
                                           BackCase{"AnEasierCpu", {"DifficultyEasy", "CancelNewGameButton"}},
                                           BackCase{"TheOtherMarkThenTheProfile",
                                                    {"SymbolNaught", "CancelNewGameButton", "SettingsButton",
                                                     "ProfileDoneButton"}},
                                           BackCase{"EveryChoice",
                                                    {"ModeTwoPlayer", "SymbolNaught", "FirstMoveNaught", "ModeSingle",
                                                     "DifficultyMedium", "CancelNewGameButton"}}),
                         [](const auto& param) { return std::string(param.param.name); });

// Panels opened and closed after the last mark of a game and before its result shows.
class PanelsAtTheEndOfAGame : public PlayingSceneTest,
                              public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// The first side wins with (0,0), (1,0) and (2,0) on the fifth mark. Opening a panel, closing it
// and tapping once more take 0.4 s in all, and the later 1.3 s brings the panel with the result.
TEST_P(PanelsAtTheEndOfAGame, LeaveTheFinishedBoardClosed) {
  const auto [open, close] = GetParam();
  Tap("MenuNewGameButton");
  Tap("ModeTwoPlayer");
  Tap("StartButton");
  for (const char* cell : {"Tile[0,0]", "Tile[0,1]", "Tile[1,0]", "Tile[1,1]", "Tile[2,0]"}) Tap(cell);
  ASSERT_EQ(Marks(), 5);
  Tap(open);
  Tap(close);
  // Closing a panel normally releases the board. This cell is still empty, so only the finished
  // game can be what refuses the mark.
  Tap("Tile[2,2]");
  EXPECT_EQ(Marks(), 5);
  game->scene().Advance(1.3);
  EXPECT_TRUE(game->scene().Find("GameOverPanel")->activeInHierarchy());
  EXPECT_EQ(Marks(), 5);
}

// The opening control's name becomes the test's name, so two rows may not share one.
INSTANTIATE_TEST_SUITE_P(Panels, PanelsAtTheEndOfAGame,
                         ::testing::Values(std::pair{"MenuNewGameButton", "CancelNewGameButton"},
                                           std::pair{"SettingsButton", "ProfileDoneButton"}),
                         [](const auto& param) { return std::string(param.param.first); });

// Every local screen a player meets, each checked for controls a finger can press (the online ones are checked
// with the online tests).
TEST_F(SceneLayoutTest, EveryControlOnEveryLocalScreenIsFingerSizedAndApartFromItsNeighbours) {
  // Assigning the new scene directly would build it while the old one was still alive, with both
  // on the same folder and the same static gates.
  game.reset();
  SimulatedAdService adverts({1.0, false});
  Services services{log, random, keys, app, data.string()};
  services.ads = &adverts;
  game = std::make_unique<GameScene>(services);
  game->ShowAdverts(adverts, AdSettings::BuildDefaults(), true);
  game->Begin();
  Scene& scene = game->scene();
  PointerInput pointer(scene, game->view());
  const auto tap = [&](const char* name) {
    ASSERT_TRUE(pointer.TapObject(*scene.Find(name))) << name;
    scene.Advance(0.1);
  };
  // First makes sure that the expected screen is showing, then requires at least one target, so
  // that a screen on which none were found cannot pass.
  const auto check = [&](const char* where, const char* shown) {
    ASSERT_TRUE(scene.Find(shown)->activeInHierarchy()) << where;
    EXPECT_GT(test::ExpectFingerSizedTargets(scene, game->view(), where), 0) << where;
  };
  check("name entry", "EnterNamePanel");
  pointer.Focus(game->InitialFocus());
  pointer.Type("Ann");
  tap("NameConfirmButton");
  check("main screen", "Board");
  EXPECT_GE(test::ShownTargets(scene, game->view()).size(), 11u);  // nine cells and two buttons
  tap("MenuNewGameButton");
  check("new game against the CPU", "NewGamePanel");
  tap("ModeTwoPlayer");
  // The blocker is shown only when the two-player choice took effect, so it stands for this state
  // of the panel.
  check("new game for two players", "DifficultyBlocker");
  tap("StartButton");
  tap("SettingsButton");
  check("profile", "ProfilePanel");
  tap("ProfileDoneButton");
  // Games for two until the interstitial follows one.
  for (int game_ = 0; game_ < 8 && !scene.Find("AdInterstitial")->activeInHierarchy(); ++game_) {
    // StartButton already began the first game, so only the later rounds need this button. The
    // limit of eight games turns an interstitial that never comes into a failed check instead of
    // an endless loop.
    if (game_ > 0) tap("NewGameButton");
    for (const char* cell : {"Tile[0,0]", "Tile[0,1]", "Tile[1,0]", "Tile[1,1]", "Tile[2,0]"}) tap(cell);
    scene.Advance(1.5);
  }
  check("interstitial", "AdInterstitial");
  tap("AdInterstitialClose");
  // Closing the interstitial must leave the result of the finished game on show.
  check("game over", "GameOverPanel");
  // The scene lets go of the service before the service goes.
  game.reset();
}

// The name field's messages come and go with what it holds.
TEST_F(SceneLayoutTest, TheNameMessagesGoAsSoonAsTheFieldHoldsAShowableName) {
  // A font without the letters of CJK scripts or emoji.
  game->CheckNamesWith([](char32_t c) { return c < 0x2E80; });
  game->Begin();
  PointerInput pointer(game->scene(), game->view());
  // A reference is enough, as the scene is not rebuilt in this test and each check sees the
  // field's current message.
  Text& message = *game->scene().Find("NameMessage")->GetComponent<Text>();
  pointer.Focus(game->InitialFocus());
  pointer.Type("  ");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  ASSERT_EQ(message.text, Settings::kBlankNameMessage);
  // Removes one of the two spaces, so the field is not empty but still blank.
  pointer.Backspace();
  EXPECT_EQ(message.text, Settings::kBlankNameMessage) << "still blank";
  pointer.Type("A");
  EXPECT_EQ(message.text, "") << "one letter is a name";

  // A letter the font lacks is named as it is typed and refused at the confirm, with the field kept.
  pointer.Type("\xE5\xAD\x90");  // a CJK ideograph
  // The ideograph lies above the 0x2E80 limit of the predicate set at the start, while the letter
  // A lies below it.
  EXPECT_EQ(message.text, GameScene::kUnshownNameMessage);
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  // Confirming from the keyboard must be refused just as the button is.
  pointer.Submit();
  EXPECT_EQ(message.text, GameScene::kUnshownNameMessage);
  EXPECT_TRUE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  // A refused name must not be saved, or the next start would take it as given.
  EXPECT_FALSE(std::filesystem::exists(data / "SettingsData1.sav"));
  // One Backspace takes away the whole character, although it is three bytes long in UTF-8, and
  // leaves the letter typed before it.
  pointer.Backspace();
  EXPECT_EQ(message.text, "");
  pointer.Type("\xF0\x9F\x98\x80");  // an emoji
  EXPECT_EQ(message.text, GameScene::kUnshownNameMessage);
  pointer.Backspace();
  pointer.Type("nn");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  EXPECT_FALSE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  // The field held a space, then A, then nn, and the name shown has no leading space.
  EXPECT_EQ(game->scene().Find("Player1Name")->GetComponent<Text>()->text, "Ann");
}

TEST_F(SceneLayoutTest, EveryNameIsKeptToOneLineAndThePlacesForNamesStayApart) {
  const char* names[] = {
      "Player1Name",      "Player2Name", "Player1GameOverName", "Player2GameOverName", "Player1LobbyName",
      "Player2LobbyName", "NameInput"};
  for (const char* name : names) {
    const auto* text = game->scene().Find(name)->GetComponent<Text>();
    ASSERT_NE(text, nullptr) << name;
    // A minSize above zero lets a text shrink to stay on one line. NameFitTest picks the texts it
    // measures by the same value.
    EXPECT_GT(text->minSize, 0.0f) << name;
  }
  // What a name must never run into: the turn indicators, "vs" and the marks on the main screen, the result labels,
  // the avatars and the marks on the game-over panel, "vs", the avatars and the status line in the lobby.
  const std::pair<const char*, std::vector<const char*>> apart[] = {
      {"Player1Name",
       {"Player1Indicator", "Player2Indicator", "VersusLabel", "MatchModeLabel", "Player2Name", "Player1MarkChip",
        "Player2MarkChip"}},
      {"Player2Name",
       {"Player1Indicator", "Player2Indicator", "VersusLabel", "MatchModeLabel", "Player1MarkChip", "Player2MarkChip"}},
      {"Player1GameOverName",
       {"Player1Status", "Player2Status", "Player1GameOverAvatar", "Player2GameOverName", "Player1GameOverMarkChip",
        "Player2GameOverMarkChip"}},
      {"Player2GameOverName",
       {"Player1Status", "Player2Status", "Player2GameOverAvatar", "Player1GameOverMarkChip",
        "Player2GameOverMarkChip"}},
      {"Player1LobbyName", {"LobbyVersus", "SearchingText", "Player1LobbyAvatar", "Player2LobbyName"}},
      {"Player2LobbyName", {"LobbyVersus", "SearchingText", "Player2LobbyAvatar"}},
  };
  const auto box = [&](const char* name) { return *game->scene().Find(name)->GetComponent<LayoutBox>(); };
  // Overlap works both ways, so a pair of names is listed under the first of them only.
  for (const auto& [name, others] : apart) {
    const LayoutBox a = box(name);
    for (const char* other : others) {
      const LayoutBox b = box(other);
      // The comparisons are strict, so boxes that merely touch are apart: one spanning x 0 to 100
      // does not overlap one that starts at 100.
      const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
      EXPECT_FALSE(overlap) << name << " and " << other;
    }
  }
}

// Against the CPU the second side is the CPU's robot; for two people on one device the second person has a face
// of their own, apart from the first's.
TEST_F(PlayingSceneTest, TheCpuShowsItsRobotAndASecondPersonAFaceOfTheirOwn) {
  const auto sprite = [&](const char* name) { return game->scene().Find(name)->GetComponent<Image>()->sprite; };
  EXPECT_EQ(sprite("Player2Avatar"), kCpuAvatar);
  EXPECT_EQ(sprite("Player2GameOverAvatar"), kCpuAvatar);
  Tap("MenuNewGameButton");
  Tap("ModeTwoPlayer");
  Tap("StartButton");
  EXPECT_NE(sprite("Player2Avatar"), kCpuAvatar);
  EXPECT_NE(sprite("Player2Avatar"), sprite("Player1Avatar"));
  EXPECT_EQ(sprite("Player2GameOverAvatar"), sprite("Player2Avatar"));
  // Compares the drawings and not their names, so a copy of the robot under a player's avatar
  // number would be caught.
  for (int i = 0; i < kAvatarCount; ++i) {
    EXPECT_NE(SpriteSvg("avatar-" + std::to_string(i)), SpriteSvg(kCpuAvatar)) << "no player can take the robot";
  }
  // A face chosen for the second person shows once the profile closes; the CPU keeps its robot.
  Tap("SettingsButton");
  Tap("Player2Icon4");
  Tap("ProfileDoneButton");
  EXPECT_EQ(sprite("Player2Avatar"), "avatar-4");
  Tap("MenuNewGameButton");
  Tap("ModeSingle");
  Tap("StartButton");
  // The face chosen for the second person must not carry over to the CPU when the mode changes
  // back.
  EXPECT_EQ(sprite("Player2Avatar"), kCpuAvatar);
}

// Stands in for the device's vibration and counts the requests, whatever their two arguments are.
class CountingHaptics final : public Haptics {
 public:
  void Vibrate(float, int) override { ++buzzes; }
  int buzzes = 0;
};

// The clicks, knocks and buzzes a finger gets, with the switches on and off.
class FeedbackTest : public PlayingSceneTest {
 protected:
  CountingHaptics haptics;
  // Skips PlayingSceneTest's own SetUp, which would enter the name in a scene without the counter.
  // The feedback is attached before the first tap, so that the confirm button's click is already
  // counted.
  void SetUp() override {
    SceneLayoutTest::SetUp();
    game.reset();
    Services services{log, random, keys, app, data.string()};
    services.haptics = &haptics;
    game = std::make_unique<GameScene>(services);
    game->Begin();
    pointer = std::make_unique<PointerInput>(game->scene(), game->view());
    pointer->Watch(&game->tapFeedback());
    pointer->Focus(game->InitialFocus());
    pointer->Type("Ann");
    Tap("NameConfirmButton");
  }
  std::uint64_t Plays(const char* source) const {
    return game->scene().Find(source)->GetComponent<AudioSource>()->playCount();
  }
};

TEST_F(FeedbackTest, ButtonsClickMarksKnockAndRefusedTapsBuzzOnce) {
  // Taken as a baseline because entering the name has already clicked; the later checks count from
  // here.
  const std::uint64_t clicks = Plays("ClickSound");
  EXPECT_GE(clicks, 1u) << "the OK button";
  EXPECT_EQ(game->scene().Find("ClickSound")->GetComponent<AudioSource>()->clip.name, "click");
  Tap("Tile[1,1]");
  EXPECT_EQ(Plays("MarkSound"), 1u);
  EXPECT_EQ(game->scene().Find("MarkSound")->GetComponent<AudioSource>()->clip.name, "place");
  EXPECT_EQ(haptics.buzzes, 0);
  // The CPU is thinking: the board refuses the tap.
  Tap("Tile[0,0]");
  // Only 0.1 s has passed since the person's mark, so the CPU has not replied yet.
  EXPECT_EQ(haptics.buzzes, 1);
  game->scene().Advance(1.5);
  EXPECT_EQ(Plays("MarkSound"), 2u) << "the CPU's mark knocks too";
  // An occupied cell.
  Tap("Tile[1,1]");
  EXPECT_EQ(haptics.buzzes, 2);
  EXPECT_EQ(Plays("MarkSound"), 2u);
  // Taps on the board, accepted or refused, add no clicks.
  EXPECT_EQ(Plays("ClickSound"), clicks);
  // A choice greyed out behind its blocker buzzes; a button clicks.
  Tap("MenuNewGameButton");
  EXPECT_EQ(Plays("ClickSound"), clicks + 1);
  Tap("ModeTwoPlayer");
  Tap("DifficultyEasy");
  EXPECT_EQ(haptics.buzzes, 3);
  // The menu button and ModeTwoPlayer each clicked once; the blocked difficulty added a buzz and
  // no click.
  EXPECT_EQ(Plays("ClickSound"), clicks + 2);
}

// The profile's vibration switch holds back the buzzes; its sound switch silences the clicks and knocks with every
// other sound, in the sound device.
TEST_F(FeedbackTest, TheProfileSwitchesHoldBackTheBuzzes) {
  game->scores()->SetVibration(false);
  Tap("Tile[1,1]");
  // The cell was filled by the tap before, so this one is refused and would buzz if the switch
  // were on.
  Tap("Tile[1,1]");
  EXPECT_EQ(haptics.buzzes, 0);
  game->scores()->SetVibration(true);
  Tap("Tile[1,1]");
  // The same refused tap buzzes now, which shows that the switch alone kept the earlier one quiet.
  EXPECT_EQ(haptics.buzzes, 1);
  game->scores()->SetSound(false);
  EXPECT_FALSE(game->SoundOn());
}

TEST_F(PlayingSceneTest, MarksGrowIntoTheirCellsWithinAFifthOfASecond) {
  Tap("Tile[1,1]");
  const GamePiece* piece = game->board()->PieceAt(1, 1);
  ASSERT_NE(piece, nullptr);
  const auto* appear = piece->gameObject().GetComponent<Appear>();
  ASSERT_NE(appear, nullptr);
  EXPECT_EQ(appear->style, Appear::Style::Grow);
  // Zero would mean no growth to see, so the time must lie above 0 and at most at 0.2 s.
  EXPECT_GT(appear->seconds, 0.0f);
  EXPECT_LE(appear->seconds, 0.2f);
}

}  // namespace
}  // namespace ttt::app
