// The scene as the program builds it, without a window: every control exists once, sits on the screen and clear
// of the banner band, and the objects are wired as the game expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/GameScene.h"
#include "board/Board.h"
#include "common/Random.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "platform/Pointer.h"

namespace ttt::app {
namespace {

class SceneLayoutTest : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  std::unique_ptr<GameScene> game;

  std::filesystem::path data;

  void SetUp() override {
    Board::ResetGates();
    data = std::filesystem::path(::testing::TempDir()) /
           ("ttt-layout-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    game = std::make_unique<GameScene>(Services{log, random, keys, app, data.string()});
  }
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
    if (!rect->modal) {
      EXPECT_LE(rect->y + rect->h, kBannerTop) << name;
    }
  }
  // The banner band keeps full-banner proportions across the screen's width.
  EXPECT_NEAR((kScreenH - kBannerTop) / kScreenW, 60.0 / 468.0, 1e-6);
}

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
  const auto text = [&](const char* name) { return game->scene().Find(name)->GetComponent<Text>()->text; };
  EXPECT_EQ(text("NameHint"), "Up to 16 characters");
  EXPECT_EQ(text("NameMessage"), "");
  pointer.Focus(game->InitialFocus());
  pointer.Type("   ");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  EXPECT_TRUE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
  EXPECT_TRUE(game->scene().Find("NameMessage")->activeInHierarchy());
  EXPECT_EQ(text("NameMessage"), Settings::kBlankNameMessage);
  EXPECT_FALSE(game->board()->IsSetUp());
  pointer.Type(" Ann ");
  ASSERT_TRUE(pointer.TapObject(*game->scene().Find("NameConfirmButton")));
  EXPECT_FALSE(game->scene().Find("EnterNamePanel")->activeInHierarchy());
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
  const Case cases[] = {{"MenuNewGameButton", "NewGamePanel", "CancelNewGameButton"},
                        {"MenuNewGameButton", "NewGamePanel", "StartButton"},
                        {"SettingsButton", "ProfilePanel", "ProfileDoneButton"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(pointer.TapObject(*game->scene().Find(c.open))) << c.open;
    EXPECT_TRUE(game->scene().Find(c.panel)->activeInHierarchy()) << c.open;
    EXPECT_TRUE(Board::isUIOn) << c.open;
    // The open panel, or a control on it, takes presses meant for the board.
    const GameObject* hit = pointer.HitTest(game->view().ToScreen({2.4f, 2.4f, 0.0f}));
    ASSERT_NE(hit, nullptr) << c.open;
    while (hit->parent() != nullptr) hit = hit->parent();
    EXPECT_EQ(hit->name, c.panel) << c.open;
    ASSERT_TRUE(pointer.TapObject(*game->scene().Find(c.close))) << c.close;
    EXPECT_FALSE(game->scene().Find(c.panel)->activeInHierarchy()) << c.close;
    EXPECT_FALSE(Board::isUIOn) << c.close;
    game->scene().Advance(0.5);
  }
  EXPECT_EQ(pointer.HitTest(game->view().ToScreen({2.4f, 2.4f, 0.0f}))->name, "Tile[1,1]");
}

class PlayingSceneTest : public SceneLayoutTest {
 protected:
  std::unique_ptr<PointerInput> pointer;

  void SetUp() override {
    SceneLayoutTest::SetUp();
    game->Begin();
    pointer = std::make_unique<PointerInput>(game->scene(), game->view());
    pointer->Focus(game->InitialFocus());
    pointer->Type("Ann");
    Tap("NameConfirmButton");
  }
  void Tap(const std::string& name) {
    GameObject* object = game->scene().Find(name);
    ASSERT_NE(object, nullptr) << name;
    ASSERT_TRUE(pointer->TapObject(*object)) << name;
    game->scene().Advance(0.1);
  }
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
  EXPECT_EQ(NewGame::Instance(log)->cpuDifficulty, CPUDifficulty::Hard);
}

TEST_F(PlayingSceneTest, TheGameOverPanelStartsANewGameWithTheSameChoices) {
  Tap("MenuNewGameButton");
  Tap("ModeTwoPlayer");
  Tap("StartButton");
  for (const char* cell : {"Tile[0,0]", "Tile[1,0]", "Tile[1,1]", "Tile[0,2]", "Tile[2,2]"}) Tap(cell);
  EXPECT_EQ(Marks(), 5);
  game->scene().Advance(1.5);
  ASSERT_TRUE(game->scene().Find("GameOverPanel")->activeInHierarchy());
  ASSERT_NE(game->board()->winningLinePrefab, nullptr);
  EXPECT_TRUE(game->board()->winningLinePrefab->GetComponent<SpriteDrawing>()->flipX);
  EXPECT_EQ(game->scene().Find("Player1Status")->GetComponent<Text>()->text, "Winner");
  Tap("NewGameButton");
  EXPECT_FALSE(game->scene().Find("GameOverPanel")->activeInHierarchy());
  EXPECT_EQ(Marks(), 0);
  EXPECT_EQ(game->board()->winningLinePrefab, nullptr);
  EXPECT_FALSE(Board::isUIOn);
  EXPECT_EQ(NewGame::Instance(log)->gameMode, GameMode::TwoPlayer);
  Tap("Tile[1,1]");
  EXPECT_EQ(Marks(), 1);
}

// The choices on the new-game panel and Back, in a game against the CPU after the person's first mark.
struct BackCase {
  const char* name;
  std::vector<const char*> taps;  // after the panel opened; Back and whatever follows it included
};
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class BackOnTheNewGamePanel : public PlayingSceneTest, public ::testing::WithParamInterface<BackCase> {
 protected:
  std::pair<int, int> FreeCell() const {
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        if (game->board()->PieceAt(x, y) == nullptr) return {x, y};
      }
    }
    return {-1, -1};
  }
  char Mark(int x, int y) const {
    const GamePiece* piece = game->board()->PieceAt(x, y);
    if (piece == nullptr) return '.';
    return piece->pieceType == PieceType::Cross ? 'X' : 'O';
  }
};

TEST_P(BackOnTheNewGamePanel, LeavesTheRunningGameAsItWas) {
  Tap("Tile[1,1]");
  game->scene().Advance(1.5);
  ASSERT_EQ(Marks(), 2);
  Tap("MenuNewGameButton");
  for (const char* name : GetParam().taps) Tap(name);

  // The person still plays crosses against the CPU, and the CPU still answers.
  EXPECT_EQ(Mark(1, 1), 'X');
  EXPECT_EQ(game->scene().Find("Player2Name")->GetComponent<Text>()->text, "CPU");
  const auto [x, y] = FreeCell();
  Tap("Tile[" + std::to_string(x) + "," + std::to_string(y) + "]");
  game->scene().Advance(1.5);
  EXPECT_EQ(Mark(x, y), 'X');
  EXPECT_EQ(Marks(), 4);
  // The menu shows the running game's choices the next time it opens.
  EXPECT_EQ(NewGame::Instance(log)->gameMode, GameMode::Single);
  EXPECT_EQ(NewGame::Instance(log)->cpuDifficulty, CPUDifficulty::Hard);
  EXPECT_FALSE(std::filesystem::exists(data / "NewGameData1.sav"));
}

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

TEST_P(PanelsAtTheEndOfAGame, LeaveTheFinishedBoardClosed) {
  const auto [open, close] = GetParam();
  Tap("MenuNewGameButton");
  Tap("ModeTwoPlayer");
  Tap("StartButton");
  for (const char* cell : {"Tile[0,0]", "Tile[0,1]", "Tile[1,0]", "Tile[1,1]", "Tile[2,0]"}) Tap(cell);
  ASSERT_EQ(Marks(), 5);
  Tap(open);
  Tap(close);
  Tap("Tile[2,2]");
  EXPECT_EQ(Marks(), 5);
  game->scene().Advance(1.3);
  EXPECT_TRUE(game->scene().Find("GameOverPanel")->activeInHierarchy());
  EXPECT_EQ(Marks(), 5);
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelsAtTheEndOfAGame,
                         ::testing::Values(std::pair{"MenuNewGameButton", "CancelNewGameButton"},
                                           std::pair{"SettingsButton", "ProfileDoneButton"}),
                         [](const auto& param) { return std::string(param.param.first); });

}  // namespace
}  // namespace ttt::app
