/*
 * Builds the scene that the menu tests run in and gives them handles to its widgets. SetUp creates
 * the scene and three builders fill it, but nothing starts until a test calls Begin or BeginNamed,
 * which leaves time to write save files or change objects first. The raw pointers in the fixture
 * refer to objects that live in the scene, so they are of use only until TearDown drops it. Board
 * keeps static state that outlasts a scene, which is why it is reset before and after each test.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/Board.h"
#include "menus/NetworkLink.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "menus/TempDataFolder.h"
#include "online/GamePlayManager.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"
#include "support/ScriptedRandom.h"

namespace ttt::test {

// The tests compare colours for equality, so these two tints must stay different from each other.
// BuildNewGame hands the same constants to the menu.
inline const Color kSelected{0.0f, 1.0f, 0.0f, 1.0f};
inline const Color kUnselected{0.5f, 0.5f, 0.5f, 1.0f};
// Both counts drive the loops in BuildSettings, so valid icon indexes run from 0 to 5 and theme
// indexes from 0 to 2.
inline constexpr int kIcons = 6;
inline constexpr int kThemes = 3;

// Stands in for the network manager: counts connections and names the opponent's icon.
class FakeNetwork final : public NetworkLink {
 public:
  // The link is registered for exactly as long as this object lives. A test that wants the
  // connection made at start counted has to create it before the scene begins.
  FakeNetwork() { Register(this); }
  // Registration is tied to the object's address. A copy would not be registered, yet its
  // destructor would still try to unregister it.
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;
  ~FakeNetwork() override { Unregister(this); }
  void Connect() override { ++connects; }
  int OpponentSpriteNo() const override { return opponentSpriteNo; }

  int connects = 0;
  int opponentSpriteNo = 0;
};

// Month/day/year and 24-hour time, whatever this machine's locale.
inline std::string MonthDayYear24(const std::tm& when) {
  std::ostringstream out;
  // Each field is numeric and zero-padded, so midnight on 18 December 2026 reads "12/18/2026
  // 00:00:00".
  out << std::put_time(&when, "%m/%d/%Y %H:%M:%S");
  return out.str();
}

// A label colour of its own for each test theme.
inline Color ThemeLabelColor(int theme) { return Color{0.1f * static_cast<float>(theme), 0.2f, 0.3f, 1.0f}; }

// The menus, the profile and a board in a scene with a fresh data folder, every control the scene would set,
// six icons and three themes; not yet begun. Files written before Begin() are what the objects load.
class MenuFixture : public ::testing::Test {
 protected:
  // These are declared before the scene because it is constructed from them in SetUp; members are
  // destroyed in reverse order, so they also outlast it.
  DebugLog log;
  ScriptedRandom random;
  KeyState keys;
  Application app;
  TempDataFolder data;
  std::unique_ptr<Scene> scene;

  // Everything from here down to the settings button is null or empty until the builders run in
  // SetUp.
  GamePlayManager* gamePlay = nullptr;
  NewGame* newGame = nullptr;
  Settings* settings = nullptr;
  Board* board = nullptr;

  Image* single = nullptr;
  Image* twoPlayer = nullptr;
  Image* online = nullptr;
  Slider* slider = nullptr;
  Image* crossBox = nullptr;
  Image* naughtBox = nullptr;
  Image* firstCrossBox = nullptr;
  Image* firstNaughtBox = nullptr;
  GameObject* difficultyBlocker = nullptr;
  GameObject* symbolBlocker = nullptr;
  GameObject* firstMoveBlocker = nullptr;

  // Position i in a row belongs to icon i, and position i in the theme vectors to theme i.
  // Settings receives copies of these vectors, but both copies point to the same objects.
  std::vector<Image*> row1, row2, themeBorders;
  std::vector<Prefab> crosses, naughts;
  Image* main1 = nullptr;
  Image* main2 = nullptr;
  Image* over1 = nullptr;
  Image* over2 = nullptr;
  Image* lobby1 = nullptr;
  Image* lobby2 = nullptr;
  Image* background = nullptr;
  Text* name1Main = nullptr;
  Text* name2Main = nullptr;
  Text* name1Over = nullptr;
  Text* name2Over = nullptr;
  InputField* nameField = nullptr;
  Text* nameMessage = nullptr;
  GameObject* namePanel = nullptr;
  Button* settingsButton = nullptr;

  void SetUp() override {
    // The gates are static, so a value left by an earlier test in the same process would otherwise
    // reach this one.
    Board::ResetGates();
    scene = std::make_unique<Scene>(Services{log, random, keys, app, data.path()});
    // The canvas has to exist before the builders run, because the widgets they make are created
    // as its children.
    canvas_ = &scene->CreateObject("Canvas");
    gamePlay = &scene->CreateObject("GamePlayManager").AddComponent<GamePlayManager>();
    BuildNewGame();
    BuildSettings();
    BuildBoard();
  }

  void TearDown() override {
    // The scene goes first, so anything its objects do to the gates while being destroyed is
    // cleared by the reset after it.
    scene.reset();
    Board::ResetGates();
  }

  void Begin() { scene->Begin(); }
  // Begins with a stored name, so the board starts at once.
  void BeginNamed() {
    // The file has to be written before Begin. Its icon indexes 0 and 1 and its theme index 0 all
    // lie within the ranges the fixture builds.
    data.Write("SettingsData1.sav",
               R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":0,"player2IconIndex":1,"themeIndex":0})");
    Begin();
  }
  void FixDate(std::chrono::year_month_day day) {
    // The day is captured by value, since the lambda is called after FixDate has returned. A test
    // may call FixDate again to replace the day set in BuildSettings.
    settings->dateStamp.today = [day] { return day; };
    settings->dateStamp.format = MonthDayYear24;
  }
  // Which entries of a row of borders are lit, as '1' and '0'.
  static std::string Lit(const std::vector<Image*>& borders) {
    // Three borders of which the first and last are enabled give "101", so a failed comparison
    // shows at once which index is wrong.
    std::string lit;
    for (const Image* border : borders) lit += border->enabled ? '1' : '0';
    return lit;
  }
  std::vector<GameObject*> GridLines() const {
    std::vector<GameObject*> lines;
    // Looks at the board's direct children only and picks them by name, so a child whose name
    // contains "Line" for another reason would be returned too. The pointers do not own the lines,
    // so fetch them again after the board has rebuilt them.
    for (const auto& child : board->gameObject().children()) {
      if (child->name.find("Line") != std::string::npos) lines.push_back(child.get());
    }
    return lines;
  }

 private:
  Image* MakeImage(const std::string& name, bool enabled = true) {
    Image& image = scene->CreateObject(name, canvas_).AddComponent<Image>();
    image.enabled = enabled;
    return &image;
  }
  Text* MakeText(const std::string& name, const std::string& text) {
    Text& label = scene->CreateObject(name, canvas_).AddComponent<Text>();
    label.text = text;
    return &label;
  }
  Prefab MakeSprite(const std::string& name) {
    GameObject& object = scene->CreateTemplate(name);
    // The sprite carries the template's own name, so a test can tell from a drawn sprite which
    // template it came from.
    object.AddComponent<SpriteDrawing>().sprite = name;
    return &object;
  }
  Prefab MakeMark(const std::string& name, PieceType type) {
    GameObject& mark = scene->CreateTemplate(name);
    mark.AddComponent<GamePiece>().pieceType = type;
    mark.AddComponent<SpriteDrawing>().sprite = name;
    return &mark;
  }

  void BuildNewGame() {
    newGame = &scene->CreateObject("NewGame").AddComponent<NewGame>();
    newGame->SelectedColor = kSelected;
    newGame->UnSelectedColor = kUnselected;
    // The chained assignments here and below give the menu and the fixture the same widget, so
    // what the menu changes is what the test reads.
    newGame->SinglePlayer = single = MakeImage("SinglePlayer");
    newGame->TwoPlayer = twoPlayer = MakeImage("TwoPlayer");
    newGame->MultiPlayer = online = MakeImage("MultiPlayer");
    slider = &scene->CreateObject("DifficultyLevel", canvas_).AddComponent<Slider>();
    slider->minValue = 0.0f;
    slider->maxValue = 2.0f;
    // Moving the slider reaches the menu through this handler. The new value is dropped because
    // SelectCPUDifficulty takes no argument.
    slider->onValueChanged = [this](float) { newGame->SelectCPUDifficulty(); };
    newGame->DifficultyLevel = slider;
    newGame->SymbolSelectionCrossBox = crossBox = MakeImage("SymbolCross");
    newGame->SymbolSelectionNaughtBox = naughtBox = MakeImage("SymbolNaught");
    newGame->FirstMoveSelectionCrossBox = firstCrossBox = MakeImage("FirstCross");
    newGame->FirstMoveSelectionNaughtBox = firstNaughtBox = MakeImage("FirstNaught");
    // Blockers start in the state no mode gives, so each test sees the menu set them.
    newGame->DifficultyBlocker = difficultyBlocker = &scene->CreateObject("DifficultyBlocker", canvas_);
    newGame->PlayerSymbolBlocker = symbolBlocker = &scene->CreateObject("PlayerSymbolBlocker", canvas_);
    newGame->FirstMoveBlocker = firstMoveBlocker = &scene->CreateObject("FirstMoveBlocker", canvas_);
    // Local modes hide both mark blockers and the online mode shows both, so hiding just one of
    // the two matches no mode.
    symbolBlocker->SetShown(false);
  }

  void BuildSettings() {
    settings = &scene->CreateObject("Settings").AddComponent<Settings>();
    for (int i = 0; i < kIcons; ++i) {
      const std::string n = std::to_string(i);
      settings->playerIcons.push_back("icon-" + n);
      // Borders start disabled, so a lit one must have been switched on after the build.
      row1.push_back(MakeImage("P1Border" + n, false));
      row2.push_back(MakeImage("P2Border" + n, false));
    }
    for (int i = 0; i < kThemes; ++i) {
      const std::string n = std::to_string(i);
      // The theme number is part of each name and colour: theme 2 gets "bg-2", "h-2", "v-2" and a
      // label colour whose red is 0.2.
      settings->bgThemes.push_back(BGTheme{"bg-" + n, MakeSprite("h-" + n), MakeSprite("v-" + n), ThemeLabelColor(i)});
      themeBorders.push_back(MakeImage("ThemeBorder" + n, false));
      crosses.push_back(MakeMark("cross-" + n, PieceType::Cross));
      naughts.push_back(MakeMark("naught-" + n, PieceType::Naught));
    }
    settings->player1IconBorders = row1;
    settings->player2IconBorders = row2;
    settings->themeBorders = themeBorders;
    settings->CrossPrefab = crosses;
    settings->NaughtPrefab = naughts;
    settings->Player1MainMenu = main1 = MakeImage("Player1MainMenu");
    settings->Player2MainMenu = main2 = MakeImage("Player2MainMenu");
    settings->Player1GameOver = over1 = MakeImage("Player1GameOver");
    settings->Player2GameOver = over2 = MakeImage("Player2GameOver");
    settings->player1_Lobby_Image = lobby1 = MakeImage("Player1Lobby");
    settings->player2_Lobby_Image = lobby2 = MakeImage("Player2Lobby", false);
    // The placeholder differs from the name "Bo" that BeginNamed stores, so a label that was not
    // refreshed stands out.
    settings->player1Text_MainScreen = name1Main = MakeText("Player1Name", "stale");
    settings->player2Text_MainScreen = name2Main = MakeText("Player2Name", "Player 2");
    settings->player1Text_GameOver = name1Over = MakeText("Player1NameOver", "stale");
    settings->player2Text_GameOver = name2Over = MakeText("Player2NameOver", "Player 2");
    settings->ThemeBG = background = MakeImage("ThemeBG");
    namePanel = &scene->CreateObject("EnterNamePanel", canvas_);
    settings->EnterNamePanel = namePanel;
    nameField = &scene->CreateObject("NameField", namePanel).AddComponent<InputField>();
    settings->_inputField = nameField;
    settings->nameMessage = nameMessage = MakeText("NameMessage", "");
    settings->themedLabels = {name1Main, name2Main};
    settingsButton = &scene->CreateObject("SettingsButton", canvas_).AddComponent<Button>();
    // Starts unusable, so a test that finds the button usable knows that the menu enabled it.
    settingsButton->interactable = false;
    settings->SettingsButton = settingsButton;
    FixDate(std::chrono::year{2026} / std::chrono::December / 18);
  }

  void BuildBoard() {
    GameObject& tile = scene->CreateTemplate("Tile");
    tile.AddComponent<Pressable>();
    tile.AddComponent<Tile>();
    GameObject& boardObject = scene->CreateObject("Board");
    boardObject.AddComponent<AudioSource>();
    board = &boardObject.AddComponent<Board>();
    board->bgTile = &tile;
    // Relies on the Settings object made by BuildSettings, so this builder has to run after that
    // one.
    settings->board = board;
  }

  GameObject* canvas_ = nullptr;
};

}  // namespace ttt::test
