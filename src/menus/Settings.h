#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/SingleInstance.h"
#include "menus/BGTheme.h"
#include "menus/DateStamp.h"
#include "menus/JsonSave.h"
#include "platform/Canvas.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

class Board;

// The player profile and the look of the game: name and id, the two avatar icons, the background theme, the
// current mark templates and the board's grid lines. The profile is written only when a name is saved or the
// panel's close button is pressed.
class Settings : public ComponentOf<Settings>, public SingleInstance<Settings> {
 public:
  // Lists the scene sets: one border per icon in each row; one border and one pair of marks per theme.
  std::vector<std::string> playerIcons;
  std::vector<Image*> player1IconBorders;
  std::vector<Image*> player2IconBorders;
  std::vector<BGTheme> bgThemes;
  std::vector<Image*> themeBorders;
  // Texts lying straight on the background: each theme gives them its label colour.
  std::vector<Text*> themedLabels;
  // The turn indicators, outlined in the theme's indicator colour, and the patches marks sit on, in its chip colour.
  std::vector<LayoutBox*> themedIndicators;
  std::vector<LayoutBox*> themedChips;
  std::vector<Prefab> CrossPrefab;
  std::vector<Prefab> NaughtPrefab;

  // The mark templates of the current theme, read by the board.
  Prefab CurrentCrossPrefab = nullptr;
  Prefab CurrentNaughtPrefab = nullptr;
  Image* player1SelectedImage = nullptr;
  Image* player2SelectedImage = nullptr;
  // The grid lines now on the board.
  GameObject* hashX1 = nullptr;
  GameObject* hashX2 = nullptr;
  GameObject* hashY1 = nullptr;
  GameObject* hashY2 = nullptr;

  // Screen elements the scene sets; any of them may be missing.
  Image* Player1MainMenu = nullptr;
  Image* Player2MainMenu = nullptr;
  Image* Player1GameOver = nullptr;
  Image* Player2GameOver = nullptr;
  Image* player1_Lobby_Image = nullptr;
  Image* player2_Lobby_Image = nullptr;
  Text* player1Text_MainScreen = nullptr;
  Text* player2Text_MainScreen = nullptr;
  Text* player1Text_GameOver = nullptr;
  Text* player2Text_GameOver = nullptr;
  // The names under the online lobby's avatars.
  Text* player1Text_Lobby = nullptr;
  Text* player2Text_Lobby = nullptr;
  Image* ThemeBG = nullptr;
  InputField* _inputField = nullptr;
  // Says on the name-entry panel why a name was refused.
  Text* nameMessage = nullptr;
  GameObject* EnterNamePanel = nullptr;
  Button* SettingsButton = nullptr;
  Board* board = nullptr;

  // The date that ends a newly saved id; the device's clock and locale unless replaced.
  DateStamp dateStamp;

  static constexpr const char* kBlankNameMessage = "Please type a name first.";

  // The registered instance; logs "Settings :: instance is null" when there is none.
  static Settings* Instance(DebugLog& log);

  ~Settings() override { Unregister(this); }
  void OnCreate() override;

  // The name-entry panel's confirm button: the typed name without the white space around it. An empty or blank
  // name is refused with kBlankNameMessage on the panel, a missing field silently; otherwise the name and a new id
  // are stored, the board is enabled and the profile is written.
  void SavePlayerName();
  // The icon buttons of each row, by list position; an index outside the icon list is refused.
  void SelectPlayer1Icon(int index);
  void SelectPlayer2Icon(int index);
  // The theme buttons, by list position; an index outside the theme list is refused.
  void ChooseTheme(int index);
  // The panel's close button writes the profile; it does not close the panel.
  void OnClickCloseButton();
  // Makes the button that opens this panel usable or not.
  void ChangeSettingButtonInteraction(bool state);
  // Shows the online opponent's name and avatar; an absent name changes nothing.
  void ChangePlayer2Details(const std::optional<std::string>& playerName);
  // The players' names on the game screen double as the online turn countdown: the name, then " (" and the
  // seconds left and ")"; with no time left, the bare name.
  void ChangePlayer1TimerText(int timeLeft = 0);
  void ChangePlayer2TimerText(int timeLeft, const std::string& opponentName);
  // The icon for an avatar number, clamped into the icon list; empty when there are no icons.
  std::string GetPlayerAvatarSprite(int order) const;
  void DisableThemeBorders();
  // Rebuilds the board's four grid lines in the current theme's style.
  void CreateHash();

  // The online nickname: the avatar number followed by the stored name.
  std::string IDWithPlayerName() const;
  const std::optional<std::string>& UniqueId() const { return _settingData.uniqueId; }
  const SettingsData& Profile() const { return _settingData; }

 private:
  void KeepIndicesInLists();
  void Player1IconSetup();
  void Player2IconSetup();
  void BGSetup();
  void ShowTheme(int index);
  void ShowPlayer1Name();
  void SaveProfile();
  int GetPlayerAvatarOrder() const;
  GameObject* MakeLine(Prefab line, Vector3 at, const char* name);

  std::optional<JsonSave> _jsonSave;
  SettingsData _settingData;
};

}  // namespace ttt
