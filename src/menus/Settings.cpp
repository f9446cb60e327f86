/*
 * Loads the stored profile, keeps a copy of it in memory and paints it onto whichever widgets the
 * scene has supplied. OnCreate has to run first: it opens the save, repairs the indices and draws
 * the icons and the theme. The selection handlers then change the screen and the copy in memory
 * together, and SaveProfile is the one place that writes the copy out. Opponent details and
 * countdown texts touch the widgets alone and leave the profile as it was.
 */
#include "menus/Settings.h"

#include <algorithm>
#include <exception>

#include "board/Board.h"
#include "menus/NetworkLink.h"
#include "menus/TrimName.h"

namespace ttt {

namespace {

bool Inside(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

// An index outside the list gives an empty value: a null pointer for borders, an empty string for
// icons. A border row shorter than the icon list therefore does no harm, since Light skips null.
template <class T>
T At(const std::vector<T>& list, int index) {
  return Inside(index, list.size()) ? list[static_cast<std::size_t>(index)] : T{};
}

void Light(Image* border, bool lit) {
  if (border != nullptr) border->enabled = lit;
}

void ShowSprite(std::initializer_list<Image*> images, const std::string& sprite) {
  for (Image* image : images) {
    if (image != nullptr) image->sprite = sprite;
  }
}

void SetText(std::initializer_list<Text*> labels, const std::string& text) {
  for (Text* label : labels) {
    if (label != nullptr) label->text = text;
  }
}

}  // namespace

Settings* Settings::Instance(DebugLog& log) {
  Settings* instance = Registered();
  if (instance == nullptr) log.Error("Settings :: instance is null");
  return instance;
}

void Settings::OnCreate() {
  // When Register turns this object down, it returns before _jsonSave is filled, so a later
  // SaveProfile on it writes nothing.
  if (!Register(this)) {
    scene().Destroy(&gameObject());
    return;
  }
  _jsonSave.emplace(services().dataFolder, services().log);
  _settingData = _jsonSave->LoadSettingsData();
  // Has to come before the three setups, which use the indices to pick borders, sprites and theme.
  KeepIndicesInLists();
  Player1IconSetup();
  Player2IconSetup();
  BGSetup();
  // An empty stored name still counts as a name; only a missing one asks for it and holds the board back.
  const bool named = _settingData.playerName.has_value();
  if (EnterNamePanel != nullptr) EnterNamePanel->SetShown(!named);
  if (!named && board != nullptr) board->gameObject().SetShown(false);
}

// A stored index outside its list would light no border or read past the list, so it goes back to its default.
void Settings::KeepIndicesInLists() {
  const SettingsData defaults;
  const auto keep = [&](std::int32_t& index, std::int32_t fallback, std::size_t size, const char* field) {
    // An empty list leaves the stored index alone, so a scene without that list does not replace
    // the player's choice with the default at the next save.
    if (size == 0 || Inside(index, size)) return;
    services().log.Error("Settings :: " + std::string(field) + " " + std::to_string(index) +
                         " is outside its list; using " + std::to_string(fallback));
    index = fallback;
  };
  keep(_settingData.player1IconIndex, defaults.player1IconIndex, playerIcons.size(), "player1IconIndex");
  keep(_settingData.player2IconIndex, defaults.player2IconIndex, playerIcons.size(), "player2IconIndex");
  keep(_settingData.themeIndex, defaults.themeIndex, bgThemes.size(), "themeIndex");
}

void Settings::Player1IconSetup() {
  const int index = _settingData.player1IconIndex;
  // Remembered so that SelectPlayer1Icon can switch this border off; otherwise it would stay lit
  // beside the newly chosen one.
  player1SelectedImage = At(player1IconBorders, index);
  Light(player1SelectedImage, true);
  if (Inside(index, playerIcons.size()))
    ShowSprite({Player1MainMenu, Player1GameOver, player1_Lobby_Image}, At(playerIcons, index));
  ShowPlayer1Name();
}

void Settings::Player2IconSetup() {
  const int index = _settingData.player2IconIndex;
  player2SelectedImage = At(player2IconBorders, index);
  Light(player2SelectedImage, true);
  if (Inside(index, playerIcons.size())) ShowSprite({Player2MainMenu, Player2GameOver}, At(playerIcons, index));
}

void Settings::BGSetup() { ShowTheme(_settingData.themeIndex); }

// Paints a theme without storing it; ChooseTheme does the storing. Each list is checked against
// its own length: with three themes but two cross templates, index 2 changes the background and
// colours and leaves CurrentCrossPrefab as it was.
void Settings::ShowTheme(int index) {
  DisableThemeBorders();
  Light(At(themeBorders, index), true);
  if (ThemeBG != nullptr && Inside(index, bgThemes.size()))
    ThemeBG->sprite = bgThemes[static_cast<std::size_t>(index)].bg;
  if (Inside(index, bgThemes.size())) {
    const BGTheme& theme = bgThemes[static_cast<std::size_t>(index)];
    for (Text* label : themedLabels) {
      if (label != nullptr) label->color = theme.labelColor;
    }
    for (LayoutBox* indicator : themedIndicators) {
      if (indicator != nullptr) indicator->outlineColor = theme.indicatorColor;
    }
    for (LayoutBox* chip : themedChips) {
      if (chip != nullptr) chip->fill = theme.chipColor;
    }
  }
  if (Inside(index, CrossPrefab.size())) CurrentCrossPrefab = At(CrossPrefab, index);
  if (Inside(index, NaughtPrefab.size())) CurrentNaughtPrefab = At(NaughtPrefab, index);
}

void Settings::ShowPlayer1Name() {
  SetText({player1Text_MainScreen, player1Text_GameOver, player1Text_Lobby}, _settingData.playerName.value_or(""));
}

// A name of spaces alone would leave the player nameless on every screen.
void Settings::SavePlayerName() {
  if (_inputField == nullptr) return;
  // Trimming comes before the empty test, so "  Ann " is stored as "Ann" and a name of three
  // spaces is refused.
  const std::string name = TrimName(_inputField->text);
  if (name.empty()) {
    SetText({nameMessage}, kBlankNameMessage);
    return;
  }
  SetText({nameMessage}, "");
  _settingData.playerName = name;
  // The same name saved on the same day gives the same id on every device with the same date form.
  _settingData.uniqueId = name + dateStamp.Midnight();
  // Undoes the hiding in OnCreate, which holds the board back while no name is stored.
  if (board != nullptr) board->gameObject().SetShown(true);
  ShowPlayer1Name();
  SaveProfile();
}

void Settings::SelectPlayer1Icon(int index) {
  if (!Inside(index, playerIcons.size())) return;
  // The old border goes dark before the pointer to it is overwritten, as player1SelectedImage is
  // the only record of which one is lit. Picking the same icon again just switches its border off
  // and on.
  Light(player1SelectedImage, false);
  player1SelectedImage = At(player1IconBorders, index);
  Light(player1SelectedImage, true);
  ShowSprite({Player1MainMenu, Player1GameOver, player1_Lobby_Image}, At(playerIcons, index));
  // The bare name also replaces a countdown on this label until the next ChangePlayer1TimerText.
  SetText({player1Text_MainScreen}, _settingData.playerName.value_or(""));
  _settingData.player1IconIndex = index;
}

void Settings::SelectPlayer2Icon(int index) {
  if (!Inside(index, playerIcons.size())) return;
  Light(player2SelectedImage, false);
  player2SelectedImage = At(player2IconBorders, index);
  Light(player2SelectedImage, true);
  ShowSprite({Player2MainMenu, Player2GameOver}, At(playerIcons, index));
  _settingData.player2IconIndex = index;
}

// Marks already on the board keep their look until the board replaces them with the current templates.
void Settings::ChooseTheme(int index) {
  if (!Inside(index, bgThemes.size())) return;
  ShowTheme(index);
  // Stored before CreateHash, which reads themeIndex from the profile and would otherwise build
  // the lines of the previous theme.
  _settingData.themeIndex = index;
  CreateHash();
}

void Settings::OnClickCloseButton() { SaveProfile(); }

// A failed write keeps the choices in memory; the next save tries again.
void Settings::SaveProfile() {
  if (!_jsonSave) return;
  try {
    _jsonSave->Save(_settingData);
  } catch (const std::exception& failure) {
    services().log.Error(std::string("Settings :: the profile could not be saved: ") + failure.what());
  }
}

void Settings::ChangeSettingButtonInteraction(bool state) {
  if (SettingsButton != nullptr) SettingsButton->interactable = state;
}

// Leaves player2IconIndex alone, so the icon picked for a local second player survives an online
// match. The avatar comes from the registered NetworkLink; without one, the old sprites stay and
// the name still changes.
void Settings::ChangePlayer2Details(const std::optional<std::string>& playerName) {
  if (!playerName) return;
  if (player2_Lobby_Image != nullptr) player2_Lobby_Image->enabled = true;
  if (const NetworkLink* network = NetworkLink::Registered()) {
    ShowSprite({Player2MainMenu, player2_Lobby_Image, Player2GameOver},
               GetPlayerAvatarSprite(network->OpponentSpriteNo()));
  }
  SetText({player2Text_MainScreen, player2Text_GameOver, player2Text_Lobby}, *playerName);
}

namespace {
std::string TimerText(const std::string& name, int timeLeft) {
  return timeLeft == 0 ? name : name + " (" + std::to_string(timeLeft) + ")";
}
}  // namespace

void Settings::ChangePlayer1TimerText(int timeLeft) {
  SetText({player1Text_MainScreen}, TimerText(_settingData.playerName.value_or(""), timeLeft));
}

void Settings::ChangePlayer2TimerText(int timeLeft, const std::string& opponentName) {
  SetText({player2Text_MainScreen}, TimerText(opponentName, timeLeft));
}

std::string Settings::GetPlayerAvatarSprite(int order) const {
  // Has to come before the clamp, whose upper bound would be -1, below its lower bound. With five
  // icons, order 9 gives the icon at 4 and order -1 the one at 0.
  if (playerIcons.empty()) return {};
  const int last = static_cast<int>(playerIcons.size()) - 1;
  return At(playerIcons, std::clamp(order, 0, last));
}

void Settings::DisableThemeBorders() {
  for (Image* border : themeBorders) Light(border, false);
}

// Avatar number 2 and the name "Ann" give "2Ann"; with no stored name the result is just "2".
std::string Settings::IDWithPlayerName() const {
  return std::to_string(GetPlayerAvatarOrder()) + _settingData.playerName.value_or("");
}

// Looks up the sprite the main menu shows rather than reading player1IconIndex. If the list holds
// the same sprite twice the first position wins, and a sprite not in the list counts as 0, like
// the first icon.
int Settings::GetPlayerAvatarOrder() const {
  if (Player1MainMenu == nullptr) return 0;
  const auto it = std::find(playerIcons.begin(), playerIcons.end(), Player1MainMenu->sprite);
  return it == playerIcons.end() ? 0 : static_cast<int>(it - playerIcons.begin());
}

}  // namespace ttt
