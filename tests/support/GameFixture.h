/*
 * Builds a complete game scene in SetUp but leaves it unstarted, so a test can still change fields
 * on the board, the menus or the random source. Begin then writes the match configuration into the
 * new-game menu and starts the scene. From there Tap and Advance drive the game, while CellAt,
 * MarkCount, Turn1 and Turn2 read back what it did. KeepTestConfiguration carries the
 * configuration across the menu's own loading of its saved record. TearDown takes the scene down
 * before the data folder it works in.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ads/AdManager.h"
#include "board/Board.h"
#include "menus/JsonSave.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "menus/TempDataFolder.h"
#include "online/GamePlayManager.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"
#include "support/ScriptedRandom.h"

namespace ttt::test {

// Opaque green and opaque red, given to the board in SetUp, so a test can tell by a text's colour
// which side the board took for the winner.
inline const Color kWinner{0.0f, 1.0f, 0.0f, 1.0f};
inline const Color kLoser{1.0f, 0.0f, 0.0f, 1.0f};

// Keeps the configuration a test wrote into the new-game menu before the scene began: the menu loads its saved
// record when it wakes, and the test's values go back in before anything starts. Sits before the menu's object.
class KeepTestConfiguration : public ComponentOf<KeepTestConfiguration> {
 public:
  // Copies the values while they are still the test's own. With no menu in the scene nothing is
  // kept, and Start then does nothing.
  void OnCreate() override {
    if (const NewGame* menu = Menu()) {
      kept_ = Kept{menu->gameMode, menu->playerSymbol, menu->opponentSymbol, menu->firstMove, menu->NewGameisPCTurn};
    }
  }
  // Runs after the menu has loaded its record, so these writes replace the loaded values with the
  // kept ones.
  void Start() override {
    NewGame* menu = Menu();
    if (menu == nullptr || !kept_) return;
    menu->gameMode = kept_->gameMode;
    menu->playerSymbol = kept_->playerSymbol;
    menu->opponentSymbol = kept_->opponentSymbol;
    menu->firstMove = kept_->firstMove;
    menu->NewGameisPCTurn = kept_->isPCTurn;
  }

 private:
  struct Kept {
    GameMode gameMode;
    PlayerSymbol playerSymbol;
    PlayerSymbol opponentSymbol;
    FirstMove firstMove;
    bool isPCTurn;
  };
  // Looks the menu up by object name at each call; null when the object or its NewGame component
  // is absent.
  NewGame* Menu() const {
    GameObject* object = scene().Find("NewGame");
    return object != nullptr ? object->GetComponent<NewGame>() : nullptr;
  }
  std::optional<Kept> kept_;
};

// A scene with the board and the objects it reads, wired as the game wires them; not yet begun.
class GameFixture : public ::testing::Test {
 protected:
  // These four are handed to the scene and declared before it, so they are destroyed after it.
  DebugLog log;
  ScriptedRandom random;
  KeyState keys;
  Application app;
  std::unique_ptr<TempDataFolder> dataFolder;
  std::unique_ptr<Scene> scene;

  // The raw pointers from here on refer to objects the scene owns, templates included; they dangle
  // once TearDown has reset the scene.
  Board* board = nullptr;
  NewGame* newGame = nullptr;
  Settings* settings = nullptr;
  AdManager* adManager = nullptr;
  GameObject* panel = nullptr;
  GameObject* newGameButton = nullptr;
  Text* header = nullptr;
  Text* liner = nullptr;
  Text* status1 = nullptr;
  Text* status2 = nullptr;
  Animator* indicator1 = nullptr;
  Animator* indicator2 = nullptr;
  Prefab cross = nullptr;
  Prefab naught = nullptr;
  Prefab altCross = nullptr;
  Prefab altNaught = nullptr;

  void SetUp() override {
    // Called on the class before any board exists: the gates belong to no single board, so a
    // previous test's state could otherwise reach this one.
    Board::ResetGates();
    dataFolder = std::make_unique<TempDataFolder>();
    // A stored name, so the profile lets the board start at once.
    DebugLog quiet;
    // The record has to be on disk before the scene begins, because the components read it from
    // this same folder.
    JsonSave(dataFolder->path(), quiet).Save(SettingsData{"Player", "Player12/18/2026 00:00:00", 0, 1, 0});
    scene = std::make_unique<Scene>(Services{log, random, keys, app, dataFolder->path()});
    cross = MakeMark("Cross", PieceType::Cross, "cross-a");
    naught = MakeMark("Naught", PieceType::Naught, "naught-a");
    altCross = MakeMark("Cross2", PieceType::Cross, "cross-b");
    altNaught = MakeMark("Naught2", PieceType::Naught, "naught-b");
    GameObject& tile = scene->CreateTemplate("Tile");
    tile.AddComponent<Pressable>();
    tile.AddComponent<Tile>();

    adManager = &scene->CreateObject("AdManager").AddComponent<AdManager>();
    scene->CreateObject("GamePlayManager").AddComponent<GamePlayManager>();
    // Created ahead of NewGame on purpose: if it woke after the menu, it would keep the loaded
    // record instead of the test's values.
    scene->CreateObject("KeepTestConfiguration").AddComponent<KeepTestConfiguration>();
    newGame = &scene->CreateObject("NewGame").AddComponent<NewGame>();
    settings = &scene->CreateObject("Settings").AddComponent<Settings>();
    // Each list holds two templates of the same piece type with different sprites, so the sprite
    // name shows which one was used.
    settings->CrossPrefab = {cross, altCross};
    settings->NaughtPrefab = {naught, altNaught};
    settings->bgThemes = {BGTheme{"bg-a", MakeLine("GridHorizontal"), MakeLine("GridVertical")},
                          BGTheme{"bg-b", MakeLine("GridHorizontal2"), MakeLine("GridVertical2")}};

    panel = &scene->CreateObject("GameOverPanel");
    panel->SetShown(false);
    header = &scene->CreateObject("ResultHeader", panel).AddComponent<Text>();
    liner = &scene->CreateObject("ResultLiner", panel).AddComponent<Text>();
    status1 = &scene->CreateObject("Player1Status", panel).AddComponent<Text>();
    status2 = &scene->CreateObject("Player2Status", panel).AddComponent<Text>();
    newGameButton = &scene->CreateObject("NewGameButton", panel);
    // Hidden in its own right as well as through its parent, so showing the panel alone does not
    // bring the button up.
    newGameButton->SetShown(false);
    indicator1 = &scene->CreateObject("Player1Indicator").AddComponent<Animator>();
    indicator2 = &scene->CreateObject("Player2Indicator").AddComponent<Animator>();

    GameObject& boardObject = scene->CreateObject("Board");
    boardObject.AddComponent<AudioSource>();
    board = &boardObject.AddComponent<Board>();
    // Settings is created before the board, so this link can only be made here.
    settings->board = board;
    board->bgTile = &tile;
    board->GameOverObject = panel;
    board->NewGameBtn = newGameButton;
    board->ResultHeader = header;
    board->ResultLiner = liner;
    board->Player1WinningStatus = status1;
    board->Player2WinningStatus = status2;
    board->WinnerColor = kWinner;
    board->LoserColor = kLoser;
    board->player1Animator = indicator1;
    board->player2Animator = indicator2;
    board->winSound = AudioClip{"win"};
    board->loseSound = AudioClip{"lose"};
    board->WinningHorizontalLinePrefab = MakeLine("HorizontalLine");
    board->WinningVerticalLinePrefab = MakeLine("VerticalLine");
    board->WinningDiagonalLinePrefab = MakeLine("DiagonalLine");
  }

  void TearDown() override {
    // The scene was given the folder's path, so it goes while the folder still exists. The gates
    // are reset last, once the board is gone.
    scene.reset();
    dataFolder.reset();
    Board::ResetGates();
  }

  Prefab MakeMark(const std::string& name, PieceType type, const std::string& sprite) {
    GameObject& mark = scene->CreateTemplate(name);
    mark.AddComponent<GamePiece>().pieceType = type;
    mark.AddComponent<SpriteDrawing>().sprite = sprite;
    return &mark;
  }
  // The sprite takes the template's own name, so a line on screen can be traced to its template.
  Prefab MakeLine(const std::string& name) {
    GameObject& line = scene->CreateTemplate(name);
    line.AddComponent<SpriteDrawing>().sprite = name;
    return &line;
  }

  // Starts the scene with this configuration; the board sets up and starts the first game.
  void Begin(GameMode mode, FirstMove first = FirstMove::Cross, PlayerSymbol player = PlayerSymbol::Cross,
             CPUDifficulty difficulty = CPUDifficulty::Hard) {
    Configure(mode, first, player, difficulty);
    // Needs the opponentSymbol that Configure has just set. It comes out false in every mode but
    // Single, whoever moves first. It must be written before the scene begins, when
    // KeepTestConfiguration copies it.
    newGame->NewGameisPCTurn = MovesFirst(first, newGame->opponentSymbol) && mode == GameMode::Single;
    scene->Begin();
  }
  // Sets the opponent to the other mark: Cross for the player gives Naught, and Naught gives
  // Cross. It neither touches NewGameisPCTurn nor starts the scene; Begin does both.
  void Configure(GameMode mode, FirstMove first, PlayerSymbol player, CPUDifficulty difficulty = CPUDifficulty::Hard) {
    newGame->gameMode = mode;
    newGame->firstMove = first;
    newGame->playerSymbol = player;
    newGame->opponentSymbol = player == PlayerSymbol::Cross ? PlayerSymbol::Naught : PlayerSymbol::Cross;
    newGame->cpuDifficulty = difficulty;
  }

  // The cell must already have its tile, so call this after Begin and with coordinates on the
  // board.
  void Tap(int x, int y) { scene->Press(board->TileAt(x, y)->gameObject()); }
  void Advance(double seconds) { scene->Advance(seconds); }

  // 'X', 'O' or '.' for the mark in a cell.
  char CellAt(int x, int y) const {
    // Any piece that is not a Cross reads as 'O'.
    const GamePiece* piece = board->PieceAt(x, y);
    if (piece == nullptr) return '.';
    return piece->pieceType == PieceType::Cross ? 'X' : 'O';
  }
  int MarkCount() const {
    int count = 0;
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) count += board->PieceAt(x, y) != nullptr ? 1 : 0;
    }
    return count;
  }
  bool Turn1() const { return indicator1->GetBool("isPlayerTurn"); }
  bool Turn2() const { return indicator2->GetBool("isPlayerTurn"); }
  GameObject* ShownLine() const { return board->winningLinePrefab; }
  // SetUp does not assign audioSource, so call this only once the board has set it.
  AudioSource& Audio() const { return *board->audioSource; }
};

}  // namespace ttt::test
