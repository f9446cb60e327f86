#pragma once

#include <optional>

#include "common/Enums.h"
#include "common/SingleInstance.h"
#include "menus/JsonSave.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

// The current game configuration behind the new-game menu: loaded from its file when the object is created,
// shown on the menu at scene start, changed by the menu's controls, written only by SaveNewGameSettings.
class NewGame : public ComponentOf<NewGame>, public SingleInstance<NewGame> {
 public:
  // The configuration other objects read at the moment of use.
  GameMode gameMode = GameMode::Single;
  CPUDifficulty cpuDifficulty = CPUDifficulty::Hard;
  PlayerSymbol playerSymbol = PlayerSymbol::Cross;
  PlayerSymbol opponentSymbol = PlayerSymbol::Naught;
  FirstMove firstMove = FirstMove::Cross;
  bool NewGameisPCTurn = false;

  // Menu controls the scene sets; any of them may be missing.
  Color SelectedColor{1.0f, 1.0f, 1.0f, 1.0f};
  Color UnSelectedColor{0.5f, 0.5f, 0.5f, 1.0f};
  Image* SinglePlayer = nullptr;
  Image* TwoPlayer = nullptr;
  Image* MultiPlayer = nullptr;
  Slider* DifficultyLevel = nullptr;
  Image* SymbolSelectionCrossBox = nullptr;
  Image* SymbolSelectionNaughtBox = nullptr;
  Image* FirstMoveSelectionCrossBox = nullptr;
  Image* FirstMoveSelectionNaughtBox = nullptr;
  GameObject* DifficultyBlocker = nullptr;
  GameObject* PlayerSymbolBlocker = nullptr;
  GameObject* FirstMoveBlocker = nullptr;

  // The registered instance; logs "NewGame :: instance is null" when there is none.
  static NewGame* Instance(DebugLog& log);

  ~NewGame() override { Unregister(this); }
  void OnCreate() override;
  void Start() override;

  // The mode buttons: 0 against the CPU, 1 two players on this device, 2 online. Other indices change nothing.
  void SelectGameMode(int index);
  // The difficulty slider reports a value: exactly 0, 1 or 2 choose Easy, Medium or Hard; others keep the choice.
  void SelectCPUDifficulty();
  // The mark boxes: 0 the cross, 1 the naught. Other indices change nothing.
  void SelectPlayerSymbol(int index);
  // The first-move boxes: 0 the cross, 1 the naught; then whether the CPU opens follows from the choice.
  void SelectFirstMove(int index);
  // Writes the record; a failure is logged and the configuration in memory stays.
  void SaveNewGameSettings();
  // The menu panel opens: the configuration as it stands now is what Back returns to.
  void RememberConfiguration();
  // Back on the menu panel: the configuration, the record, the controls and the board's PC-turn flag return to what
  // they were when the panel opened, so the running game goes on as it was. Without a remembered one, nothing.
  void RestoreConfiguration();

  const NewGameData& Record() const { return _newGameData; }

 private:
  void InitializeMembers();
  void InitializeMenu();
  void SetGameMode();
  void SetPlayerSymbol();
  void SetFirstMove();
  void SetCPUDifficulty();
  void ChangeBlockersState(bool state);
  void ChangeDifficultySliderState(bool state);
  void ChangeSettingButtonInteraction(bool state);
  void StopGamePlayRoutines();
  void ConnectOnline();
  void Tint(Image* image, bool selected) const;

  std::optional<JsonSave> _jsonSave;
  NewGameData _newGameData;

  struct Remembered {
    GameMode gameMode;
    CPUDifficulty cpuDifficulty;
    PlayerSymbol playerSymbol;
    PlayerSymbol opponentSymbol;
    FirstMove firstMove;
    bool NewGameisPCTurn;
    bool boardPCTurn;
    NewGameData record;
  };
  std::optional<Remembered> remembered_;
};

}  // namespace ttt
