/*
 * Keeps the new-game choices in step across the public fields, the record to be saved, the menu
 * controls and the board's PC-turn flag. OnCreate loads the record and copies it to the fields,
 * Start draws the menu from them, and the Select methods then change a field and copy it back to
 * the record. Nothing reaches the disk until SaveNewGameSettings is called. RememberConfiguration
 * and RestoreConfiguration bracket a visit to the menu panel, so that choices made there can be
 * dropped.
 */
#include "menus/NewGame.h"

#include <exception>

#include "board/Board.h"
#include "menus/NetworkLink.h"
#include "menus/Settings.h"
#include "online/GamePlayManager.h"

namespace ttt {

namespace {
void Show(GameObject* blocker, bool shown) {
  if (blocker != nullptr) blocker->SetShown(shown);
}
}  // namespace

NewGame* NewGame::Instance(DebugLog& log) {
  NewGame* instance = Registered();
  if (instance == nullptr) log.Error("NewGame :: instance is null");
  return instance;
}

void NewGame::OnCreate() {
  // When registration is refused, the object is destroyed before it reads the file, and _jsonSave
  // stays empty.
  if (!Register(this)) {
    scene().Destroy(&gameObject());
    return;
  }
  _jsonSave.emplace(services().dataFolder, services().log);
  _newGameData = _jsonSave->LoadNewGameData();
  InitializeMembers();
}

void NewGame::Start() {
  InitializeMenu();
  // The online mode reconnects at every start when it was the saved choice.
  if (_newGameData.gameMode == GameMode::Multiplayer) ConnectOnline();
}

// The difficulty is not taken from the record: every run starts at the scene's starting difficulty.
void NewGame::InitializeMembers() {
  gameMode = _newGameData.gameMode;
  playerSymbol = _newGameData.playerSymbol;
  opponentSymbol = _newGameData.opponentSymbol;
  firstMove = _newGameData.firstMove;
  NewGameisPCTurn = _newGameData.isPCTurn;
}

// Draws from the fields alone, so they must hold their values first: OnCreate fills them before
// Start gets here, and RestoreConfiguration puts them back before it calls this.
void NewGame::InitializeMenu() {
  SetGameMode();
  SetPlayerSymbol();
  SetFirstMove();
  SetCPUDifficulty();
}

void NewGame::SetGameMode() {
  Tint(SinglePlayer, gameMode == GameMode::Single);
  Tint(TwoPlayer, gameMode == GameMode::TwoPlayer);
  Tint(MultiPlayer, gameMode == GameMode::Multiplayer);
  // Difficulty matters only against the CPU, so its blocker is hidden in Single mode alone. Online
  // play also shows the blockers for the mark and the first move and switches the settings button
  // off.
  switch (gameMode) {
    case GameMode::Single:
      ChangeSettingButtonInteraction(true);
      ChangeBlockersState(false);
      ChangeDifficultySliderState(false);
      break;
    case GameMode::TwoPlayer:
      ChangeSettingButtonInteraction(true);
      ChangeBlockersState(false);
      ChangeDifficultySliderState(true);
      break;
    case GameMode::Multiplayer:
      ChangeSettingButtonInteraction(false);
      ChangeBlockersState(true);
      ChangeDifficultySliderState(true);
      break;
  }
}

void NewGame::SetPlayerSymbol() {
  Tint(SymbolSelectionCrossBox, playerSymbol == PlayerSymbol::Cross);
  Tint(SymbolSelectionNaughtBox, playerSymbol == PlayerSymbol::Naught);
}

void NewGame::SetFirstMove() {
  Tint(FirstMoveSelectionCrossBox, firstMove == FirstMove::Cross);
  Tint(FirstMoveSelectionNaughtBox, firstMove == FirstMove::Naught);
}

// Shown without telling the listener, so the record keeps its difficulty until the player moves the slider.
void NewGame::SetCPUDifficulty() {
  // The cast relies on the enum's numbers being the slider positions that SelectCPUDifficulty
  // reads back.
  if (DifficultyLevel != nullptr) DifficultyLevel->SetValueWithoutNotify(static_cast<float>(cpuDifficulty));
}

void NewGame::SelectGameMode(int index) {
  switch (index) {
    case 0:
      gameMode = GameMode::Single;
      StopGamePlayRoutines();
      break;
    case 1:
      gameMode = GameMode::TwoPlayer;
      StopGamePlayRoutines();
      break;
    case 2:
      gameMode = GameMode::Multiplayer;
      break;
    default:
      // An unknown index leaves before the redraw and the connection; the record is only brought
      // level with the unchanged field.
      _newGameData.gameMode = gameMode;
      return;
  }
  SetGameMode();
  if (gameMode == GameMode::Multiplayer) ConnectOnline();
  _newGameData.gameMode = gameMode;
}

void NewGame::SelectCPUDifficulty() {
  if (DifficultyLevel != nullptr) {
    const float value = DifficultyLevel->value();
    // Comparing floats exactly works here because 0, 1 and 2 have exact float values. A value such
    // as 1.5 matches no branch, so the earlier choice is written to the record again.
    if (value == 0.0f) {
      cpuDifficulty = CPUDifficulty::Easy;
    } else if (value == 1.0f) {
      cpuDifficulty = CPUDifficulty::Medium;
    } else if (value == 2.0f) {
      cpuDifficulty = CPUDifficulty::Hard;
    }
  }
  _newGameData.cpuDifficulty = cpuDifficulty;
}

void NewGame::SelectPlayerSymbol(int index) {
  if (index == 0 || index == 1) {
    // Both marks are set together so that they always differ: index 1 gives the player the naught
    // and the opponent the cross. Setting only one could leave both sides with the same mark.
    playerSymbol = index == 0 ? PlayerSymbol::Cross : PlayerSymbol::Naught;
    opponentSymbol = index == 0 ? PlayerSymbol::Naught : PlayerSymbol::Cross;
    SetPlayerSymbol();
  }
  _newGameData.playerSymbol = playerSymbol;
  _newGameData.opponentSymbol = opponentSymbol;
}

// The boxes count 0 for the cross, but FirstMove numbers the cross 1.
void NewGame::SelectFirstMove(int index) {
  if (index == 0 || index == 1) {
    firstMove = index == 0 ? FirstMove::Cross : FirstMove::Naught;
    SetFirstMove();
  }
  _newGameData.firstMove = firstMove;
  // The CPU plays the opponent's mark.
  Board::isPCTurn = MovesFirst(firstMove, opponentSymbol);
  // The board's flag, the record and the public field each hold a copy of this result and must
  // change together. For example, with the opponent holding the naught, index 1 lets the naught
  // open, so all three become true.
  _newGameData.isPCTurn = Board::isPCTurn;
  NewGameisPCTurn = Board::isPCTurn;
}

void NewGame::SaveNewGameSettings() {
  // The store is empty until OnCreate has registered this object, and using an empty optional
  // would be undefined.
  if (!_jsonSave) return;
  try {
    _jsonSave->Save(_newGameData);
  } catch (const std::exception& failure) {
    services().log.Error(std::string("NewGame :: the new-game settings could not be saved: ") + failure.what());
  }
}

void NewGame::RememberConfiguration() {
  // The values follow the order in which Remembered declares its members. The two PC-turn flags
  // are neighbours of the same type, so swapping them would still compile. The fields and the
  // record are both kept because they can differ: after a load, cpuDifficulty may be Hard in the
  // field and Easy in the record.
  remembered_ = Remembered{gameMode,  cpuDifficulty,   playerSymbol,    opponentSymbol,
                           firstMove, NewGameisPCTurn, Board::isPCTurn, _newGameData};
}

void NewGame::RestoreConfiguration() {
  if (!remembered_) return;
  const Remembered& was = *remembered_;
  gameMode = was.gameMode;
  cpuDifficulty = was.cpuDifficulty;
  playerSymbol = was.playerSymbol;
  opponentSymbol = was.opponentSymbol;
  firstMove = was.firstMove;
  NewGameisPCTurn = was.NewGameisPCTurn;
  Board::isPCTurn = was.boardPCTurn;
  _newGameData = was.record;
  // `was` refers into remembered_, so the reset has to follow the last copy. It also makes a
  // second call do nothing until the configuration is remembered again. The redraw after it
  // neither connects nor stops a match.
  remembered_.reset();
  InitializeMenu();
}

void NewGame::ChangeBlockersState(bool state) {
  Show(FirstMoveBlocker, state);
  Show(PlayerSymbolBlocker, state);
}

void NewGame::ChangeDifficultySliderState(bool state) { Show(DifficultyBlocker, state); }

void NewGame::ChangeSettingButtonInteraction(bool state) {
  if (Settings* settings = Settings::Instance(services().log)) settings->ChangeSettingButtonInteraction(state);
}

void NewGame::StopGamePlayRoutines() {
  if (GamePlayManager* manager = GamePlayManager::Instance(services().log)) manager->StopMatch();
}

void NewGame::ConnectOnline() {
  if (NetworkLink* network = NetworkLink::Registered()) network->Connect();
}

void NewGame::Tint(Image* image, bool selected) const {
  if (image != nullptr) image->color = selected ? SelectedColor : UnSelectedColor;
}

}  // namespace ttt
