/*
 * Builds the whole game scene in code: the managers, the templates, the main screen, the board and
 * the panels over it, with their buttons wired to the managers. The builders pass objects on
 * through member pointers, so a later one relies on what earlier ones stored. OpenPanel and
 * ClosePanel show or hide a panel and tell the board about it. Once the scene is built, adverts
 * may be added; Begin then starts the scene and fills in the opponent's name and face.
 */
#include "app/GameScene.h"

#include <functional>

#include "ads/AdManager.h"
#include "ads/AdSettings.h"
#include "app/Art.h"
#include "app/FinalBoardBar.h"
#include "app/MatchSummary.h"
#include "app/OnlineScreens.h"
#include "app/ProfileSwitches.h"
#include "app/UiParts.h"
#include "board/Board.h"
#include "menus/NewGame.h"
#include "menus/ScoreBook.h"
#include "menus/Settings.h"
#include "menus/TrimName.h"
#include "online/GamePlayManager.h"
#include "platform/SimulatedAdDisplay.h"
#include "platform/TextFit.h"

namespace ttt::app {

namespace {

// Every position below is in logical units of the 720 x 1280 portrait screen, origin at the top left.
constexpr Color kSelected{0.23f, 0.51f, 0.96f, 1.0f};
constexpr Color kUnselected{0.25f, 0.28f, 0.40f, 1.0f};
// The alpha of 0.72 leaves a blocked choice visible, but dimmed.
constexpr Color kBlocker{0.06f, 0.07f, 0.14f, 0.72f};
constexpr Color kGold{1.0f, 0.83f, 0.30f, 1.0f};
constexpr Color kWinner{0.35f, 0.92f, 0.45f, 1.0f};
constexpr Color kLoser{1.0f, 0.38f, 0.42f, 1.0f};
constexpr Color kWarning{1.0f, 0.72f, 0.35f, 1.0f};

// The board: cells 2.4 world units apart, 90 logical units per world unit, centred under the players' bar.
constexpr float kUnitsToPixels = 90.0f;
constexpr float kBoardCenterY = 600.0f;
constexpr float kMarkAppearSeconds = 0.15f;

// The size is in world units, which the view scales by 90: a length of 7 becomes 630 logical units
// on the screen.
GameObject& SpriteTemplate(Scene& scene, const std::string& name, const std::string& sprite, Vector2 size, int order) {
  GameObject& t = scene.CreateTemplate(name);
  auto& renderer = t.AddComponent<SpriteDrawing>();
  renderer.sprite = sprite;
  renderer.size = size;
  renderer.order = order;
  return t;
}

// The services with the device's vibrator behind the player's switch.
Services WithSwitchedHaptics(Services services, SwitchedHaptics& switched) {
  // Stored before the pointer in the copied services is replaced, so the wrapper keeps the real
  // device. Where there is no vibrator the services keep their null, and the scene can still tell
  // that there is none.
  switched.device = services.haptics;
  if (services.haptics != nullptr) services.haptics = &switched;
  return services;
}

}  // namespace

// The wrapper is written to while scene_ is being initialised, so haptics_ must be declared before
// scene_ in the class.
GameScene::GameScene(Services services) : scene_(std::make_unique<Scene>(WithSwitchedHaptics(services, haptics_))) {
  // The view puts the world point (2.4, 2.4) at (360, 600) on the screen; one cell further is 2.4
  // * 90 = 216 logical units away.
  view_.worldCenter = {2.4f, 2.4f};
  view_.screenCenter = {kScreenW * 0.5f, kBoardCenterY};
  view_.unitsToPixels = kUnitsToPixels;
  // The order matters: the templates and the main screen fill in settings_, the board takes the
  // animators made by the main screen, and the game-over panel stores its labels in the board.
  // Moving a builder up would make it use a pointer that is not set yet.
  BuildManagers();
  BuildTemplates();
  BuildMainScreen();
  BuildBoard();
  BuildGameOverPanel();
  BuildNewGamePanel();
  BuildProfilePanel();
  BuildNamePanel();
  const OnlineScreens online =
      BuildOnlineScreens(*scene_, {board_, settings_, newGame_, scene_->Find("GameOverPanelCard"), newGamePanel_});
  // The online match's two button labels carry the countdowns. Without an online match the list
  // stays empty, and the mirror keeps its label hidden. This must follow BuildGameOverPanel, which
  // creates the mirror.
  if (online.match != nullptr) countdownMirror_->sources = {online.match->PlayButtonText, online.match->EndButtonText};
  BuildFeedback();
}

// Marks and clicks get an audio source each, because the clip is set on the source just before it
// plays; with a shared one, a click and a knock from the same tap would replace each other's clip.
void GameScene::BuildFeedback() {
  Scene& s = *scene_;
  GameObject& marks = s.CreateObject("MarkSound");
  marks.AddComponent<AudioSource>();
  auto& sounds = marks.AddComponent<MarkSounds>();
  sounds.board = board_;
  auto& clicks = s.CreateObject("ClickSound").AddComponent<AudioSource>();
  // Holds references to the board, the vibrator and the click source, so it must not be used after
  // the scene's objects are gone.
  tapFeedback_ = std::make_unique<TapFeedback>(*board_, haptics_, clicks);
}

// Fills in the manager's ids and adds the advert display to the scene, so it belongs between the
// constructor and Begin.
void GameScene::ShowAdverts(SimulatedAdService& service, const AdSettings& ids, bool waitForEvents) {
  adManager_->_appId = ids.appId;
  adManager_->_bannerAd = ids.bannerUnitId;
  adManager_->_interstitialAd = ids.interstitialUnitId;
  BuildSimulatedAdDisplay(*scene_, service, {kScreenW, kScreenH, kBannerTop}).waitForEvents = waitForEvents;
}

void GameScene::BuildManagers() {
  Scene& s = *scene_;
  adManager_ = &s.CreateObject("AdManager").AddComponent<AdManager>();
  s.CreateObject("GamePlayManager").AddComponent<GamePlayManager>();
  newGame_ = &s.CreateObject("NewGame").AddComponent<NewGame>();
  newGame_->SelectedColor = kSelected;
  newGame_->UnSelectedColor = kUnselected;
  settings_ = &s.CreateObject("Settings").AddComponent<Settings>();
  // The position in this list is the avatar's number, the same index that the profile panel passes
  // on when an icon is pressed.
  for (int i = 0; i < kAvatarCount; ++i) settings_->playerIcons.push_back("avatar-" + std::to_string(i));
  scores_ = &s.CreateObject("ScoreBook").AddComponent<ScoreBook>();
  // The player's switches live in the score book, which exists only from here on, whereas the
  // scene was given the wrapper at its construction.
  haptics_.switches = scores_;
  summary_ = &s.CreateObject("MatchSummary").AddComponent<MatchSummary>();
  summary_->settings = settings_;
  summary_->scores = scores_;
}

// One pass adds a theme to bgThemes, CrossPrefab and NaughtPrefab, so an index means the same
// theme in all three lists. The sprite names carry that index too: theme 1 uses "bg-1", "cross-1"
// and so on.
void GameScene::BuildTemplates() {
  Scene& s = *scene_;
  for (int t = 0; t < kThemeCount; ++t) {
    const std::string n = std::to_string(t);
    BGTheme theme;
    theme.bg = "bg-" + n;
    // The line is 7 / 50 = 0.14 world units thick, about 12.6 logical units on the screen. The
    // vertical line has the same measures swapped.
    theme.horizontalLine = &SpriteTemplate(s, "HorizontalGridLine" + n, "hline-" + n, {7.0f, 7.0f / 50.0f}, -5);
    theme.verticalLine = &SpriteTemplate(s, "VerticalGridLine" + n, "vline-" + n, {7.0f / 50.0f, 7.0f}, -5);
    theme.labelColor = ThemeLabelColor(t);
    theme.indicatorColor = ThemeIndicatorColor(t);
    theme.chipColor = ThemeChipColor(t);
    settings_->bgThemes.push_back(theme);
    GameObject& cross = s.CreateTemplate("Cross" + n);
    cross.AddComponent<GamePiece>().pieceType = PieceType::Cross;
    auto& crossSprite = cross.AddComponent<SpriteDrawing>();
    crossSprite.sprite = "cross-" + n;
    // In a cell of 2.4 this leaves 0.25 free on each side of the mark.
    crossSprite.size = {1.9f, 1.9f};
    GameObject& naught = s.CreateTemplate("Naught" + n);
    naught.AddComponent<GamePiece>().pieceType = PieceType::Naught;
    auto& naughtSprite = naught.AddComponent<SpriteDrawing>();
    naughtSprite.sprite = "naught-" + n;
    naughtSprite.size = {1.9f, 1.9f};
    // Each mark grows into its cell as it is placed.
    for (GameObject* mark : {&cross, &naught}) {
      auto& appear = mark->AddComponent<Appear>();
      appear.seconds = kMarkAppearSeconds;
      appear.style = Appear::Style::Grow;
    }
    settings_->CrossPrefab.push_back(&cross);
    settings_->NaughtPrefab.push_back(&naught);
  }
  // Theme 0 is the starting choice, matching the "bg-0" that the main screen puts on the
  // background. front() needs at least one theme.
  settings_->CurrentCrossPrefab = settings_->CrossPrefab.front();
  settings_->CurrentNaughtPrefab = settings_->NaughtPrefab.front();
}

void GameScene::BuildMainScreen() {
  Scene& s = *scene_;
  GameObject& background = CreateUiObject(s, "ThemeBackground", nullptr, 0.0f, 0.0f, kScreenW, kScreenH);
  background.GetComponent<LayoutBox>()->layer = LayoutBox::Layer::Background;
  // Square corners, since the picture has to fill the screen to its edges.
  background.GetComponent<LayoutBox>()->radius = 0.0f;
  auto& bg = background.AddComponent<Image>();
  bg.sprite = "bg-0";
  settings_->ThemeBG = &bg;

  GameObject& main = CreateUiObject(s, "MainScreen", nullptr, 0.0f, 0.0f, kScreenW, kScreenH);
  MatchSummary::View summary;
  // The two players' cards: avatar with its turn indicator around it, and the name below with the side's mark
  // beside it, on the outer side.
  for (int side = 1; side <= 2; ++side) {
    const std::string p = "Player" + std::to_string(side);
    // The centres are at 150 and 570. From them player 1's name runs from 58 to 350 and player 2's
    // from 370 to 662, with the mark badges outside them at 10 to 54 and 666 to 710.
    const float cx = side == 1 ? 150.0f : kScreenW - 150.0f;
    GameObject& indicator = CreateUiObject(s, p + "Indicator", &main, cx - 76.0f, 40.0f, 152.0f, 152.0f);
    // Half of 152, which makes the box a circle. It reaches 10 units beyond the avatar on all
    // sides, leaving room for the ring.
    indicator.GetComponent<LayoutBox>()->radius = 76.0f;
    indicator.GetComponent<LayoutBox>()->outlineColor = kGold;
    settings_->themedIndicators.push_back(indicator.GetComponent<LayoutBox>());
    auto& animator = indicator.AddComponent<Animator>();
    GameObject& avatar = CreateUiObject(s, p + "Avatar", &main, cx - 66.0f, 50.0f, 132.0f, 132.0f);
    auto& avatarImage = avatar.AddComponent<Image>();
    avatarImage.sprite = side == 1 ? "avatar-0" : "avatar-1";
    // Each name starts beside its mark and may reach in under "vs", which sits higher, beside the avatars.
    auto& name = NameLabel(
        CreateUiObject(s, p + "Name", &main, side == 1 ? cx - 92.0f : kScreenW - 350.0f, 196.0f, 292.0f, 48.0f), 32.0f,
        kSoftWhite, side == 1 ? LayoutBox::Align::Left : LayoutBox::Align::Right);
    (side == 1 ? summary.player1Mark : summary.player2Mark) =
        &MarkBadge(p + "Mark", &main, side == 1 ? cx - 140.0f : cx + 96.0f, 198.0f);
    settings_->themedLabels.push_back(&name);
    if (side == 1) {
      settings_->Player1MainMenu = &avatarImage;
      settings_->player1Text_MainScreen = &name;
      // Kept in a member because the board that needs the animator is built later.
      player1Animator_ = &animator;
    } else {
      settings_->Player2MainMenu = &avatarImage;
      settings_->player2Text_MainScreen = &name;
      player2MainName_ = &name;
      player2Animator_ = &animator;
    }
  }
  settings_->themedLabels.push_back(
      TextLine(s, "VersusLabel", &main, 300.0f, 90.0f, 120.0f, 60.0f, "vs", 40.0f, kSoftWhite).GetComponent<Text>());
  summary.mode =
      TextLine(s, "MatchModeLabel", &main, 230.0f, 150.0f, 260.0f, 40.0f, "", 26.0f, kSoftWhite).GetComponent<Text>();
  // The score sits low, where the backgrounds change most, so on a patch of the theme's own colour.
  GameObject& score = TextLine(s, "ScoreLine", &main, 80.0f, 1098.0f, 560.0f, 45.0f, "", 26.0f, kSoftWhite);
  score.GetComponent<LayoutBox>()->radius = 22.0f;
  settings_->themedChips.push_back(score.GetComponent<LayoutBox>());
  summary.score = score.GetComponent<Text>();
  settings_->themedLabels.push_back(summary.mode);
  settings_->themedLabels.push_back(summary.score);
  // Added only when its fields are set, as the list stores a copy. The game-over panel adds a
  // second view, so that both places show the same summary.
  summary_->views.push_back(summary);

  PushButton(s, "MenuNewGameButton", &main, 40.0f, 960.0f, 310.0f, 100.0f, "New Game", [this] {
    // Taken before the panel can change anything, so that its Back button has a state to return
    // to.
    newGame_->RememberConfiguration();
    // The panel is not built yet at this point; the pointer is read through this when the button
    // is pressed.
    OpenPanel(newGamePanel_);
  });
  GameObject& settingsButton = PushButton(
      s, "SettingsButton", &main, 370.0f, 960.0f, 310.0f, 100.0f, "Profile", [this] { OpenPanel(profilePanel_); },
      Color{0.42f, 0.36f, 0.85f, 1.0f});
  settings_->SettingsButton = settingsButton.GetComponent<Button>();
}

void GameScene::BuildBoard() {
  Scene& s = *scene_;
  GameObject& tile = s.CreateTemplate("Tile");
  // Slightly less than the 2.4 between cells, so that the press areas of two neighbours do not
  // overlap.
  tile.AddComponent<Pressable>().size = {2.3f, 2.3f};
  tile.AddComponent<Tile>();

  GameObject& boardObject = s.CreateObject("Board");
  boardObject.AddComponent<AudioSource>();
  board_ = &boardObject.AddComponent<Board>();
  board_->width = 3;
  board_->height = 3;
  board_->bgTile = &tile;
  board_->WinnerColor = kWinner;
  board_->LoserColor = kLoser;
  board_->winSound = AudioClip{"win"};
  board_->loseSound = AudioClip{"lose"};
  // Made by BuildMainScreen, which therefore has to run first.
  board_->player1Animator = player1Animator_;
  board_->player2Animator = player2Animator_;
  // Each winning line is centred on its template's origin and grows into view; the diagonal runs along the
  // anti-diagonal unmirrored.
  auto winLine = [&](const std::string& name, const std::string& sprite, Vector2 size) -> Prefab {
    GameObject& line = SpriteTemplate(s, name, sprite, size, 10);
    line.AddComponent<Appear>().seconds = 0.3f;
    return &line;
  };
  // The centres of the outer cells are 4.8 apart, so a line of 6.4 reaches 0.8 beyond them at
  // either end.
  board_->WinningHorizontalLinePrefab = winLine("WinningHorizontalLine", "win-h", {6.4f, 0.4f});
  board_->WinningVerticalLinePrefab = winLine("WinningVerticalLine", "win-v", {0.4f, 6.4f});
  // The square of 5.6 reaches 0.4 beyond the outer cells' centres along each axis.
  board_->WinningDiagonalLinePrefab = winLine("WinningDiagonalLine", "win-d", {5.6f, 5.6f});
  settings_->board = board_;
  summary_->board = board_;
  // The opponent's name is asked for when a game ends, not when the handler is set, so the result
  // is recorded under the pairing of that moment.
  board_->onGameEnd = [scores = scores_](const PlayedGame& game, PlayerRef winner) {
    scores->Record(PairingOf(game, MatchSummary::OpponentName()), winner);
  };
}

void GameScene::BuildGameOverPanel() {
  Scene& s = *scene_;
  // Filled in by Panel through its last parameter; what follows is attached to the card, not
  // directly to the panel.
  GameObject* card = nullptr;
  GameObject& panel = Panel(s, "GameOverPanel", 250.0f, 840.0f, card);
  MatchSummary::View summary;
  // No backdrop here: the board stays in full view around the card.
  panel.GetComponent<LayoutBox>()->fill = Color{0.0f, 0.0f, 0.0f, 0.0f};
  gameOverPanel_ = &panel;
  board_->GameOverObject = &panel;
  board_->ResultHeader =
      &Label(CreateUiObject(s, "ResultHeader", card, 30.0f, 280.0f, 660.0f, 80.0f), "Game Over!", 60.0f);
  board_->ResultLiner =
      &Label(CreateUiObject(s, "ResultLiner", card, 30.0f, 365.0f, 660.0f, 50.0f), "", 30.0f, kSoftWhite);
  for (int side = 1; side <= 2; ++side) {
    const std::string p = "Player" + std::to_string(side);
    // The centres are at 210 and 510, closer together than on the main screen, as the pictures are
    // larger and have to fit on the card.
    const float cx = side == 1 ? 210.0f : kScreenW - 210.0f;
    auto& avatar =
        CreateUiObject(s, p + "GameOverAvatar", card, cx - 80.0f, 440.0f, 160.0f, 160.0f).AddComponent<Image>();
    avatar.sprite = side == 1 ? "avatar-0" : "avatar-1";
    // Each name starts at its mark, on the outer side, as on the main screen, however short it is; the two reach
    // the middle of the card.
    const float nameX = side == 1 ? cx - 116.0f : cx - 150.0f;
    // With the centres at 210 and 510, player 1's name runs from 94 to 360 and player 2's from 360
    // to 626, so they touch but do not overlap.
    auto& name = NameLabel(CreateUiObject(s, p + "GameOverName", card, nameX, 612.0f, 266.0f, 48.0f), 32.0f, kSoftWhite,
                           side == 1 ? LayoutBox::Align::Left : LayoutBox::Align::Right);
    (side == 1 ? summary.player1Mark : summary.player2Mark) =
        &MarkBadge(p + "GameOverMark", card, side == 1 ? cx - 160.0f : cx + 116.0f, 614.0f);
    auto& status = Label(CreateUiObject(s, p + "Status", card, cx - 150.0f, 666.0f, 300.0f, 60.0f), "", 44.0f);
    if (side == 1) {
      settings_->Player1GameOver = &avatar;
      settings_->player1Text_GameOver = &name;
      board_->Player1WinningStatus = &status;
    } else {
      settings_->Player2GameOver = &avatar;
      settings_->player2Text_GameOver = &name;
      player2GameOverName_ = &name;
      board_->Player2WinningStatus = &status;
    }
  }
  summary.mode =
      &Label(CreateUiObject(s, "GameOverModeLabel", card, 30.0f, 744.0f, 660.0f, 41.0f), "", 26.0f, kSoftWhite);
  summary.score =
      &Label(CreateUiObject(s, "GameOverScoreLine", card, 30.0f, 790.0f, 660.0f, 45.0f), "", 28.0f, kSoftWhite);
  summary_->views.push_back(summary);
  GameObject& again = PushButton(s, "NewGameButton", card, 160.0f, 930.0f, 400.0f, 110.0f, "New Game", [this] {
    // The board is told that the panel is gone before it starts the next game.
    ClosePanel(gameOverPanel_);
    board_->RestartAndReplay();
  });
  board_->NewGameBtn = &again;
  BuildFinalBoardControls(panel, *card);
  // Starts hidden; the board holds the panel as GameOverObject.
  panel.SetShown(false);
}

// The final board: a control on the card slides it aside; below the board a control brings it back, beside the
// countdowns that keep running on the card meanwhile.
void GameScene::BuildFinalBoardControls(GameObject& panel, GameObject& card) {
  Scene& s = *scene_;
  board_->GameOverCard = &card;
  // Placed on the card, so it moves aside together with it. The Result button below makes the
  // opposite call to bring the card back.
  GameObject& view = PushButton(
      s, "ViewBoardButton", &card, 570.0f, 284.0f, 96.0f, 97.0f, "Board", [this] { board_->ShowFinalBoard(true); },
      kQuiet);
  view.GetComponent<LayoutBox>()->fontSize = 26.0f;
  // A small card of its own over the main screen's buttons, which the panel keeps from taking presses meanwhile.
  GameObject& bar = CreateUiObject(s, "FinalBoardBar", &panel, 24.0f, 946.0f, 672.0f, 128.0f);
  bar.GetComponent<LayoutBox>()->fill = kCard;
  bar.GetComponent<LayoutBox>()->radius = 32.0f;
  board_->FinalBoardBar = &bar;
  // Children are placed in screen coordinates, not relative to their parent: x = 40 is 16 units
  // inside the bar, whose left edge is at 24.
  PushButton(s, "ShowResultButton", &bar, 40.0f, 960.0f, 310.0f, 100.0f, "Result",
             [this] { board_->ShowFinalBoard(false); });
  GameObject& countdown = TextLine(s, "FinalBoardCountdown", &bar, 370.0f, 960.0f, 310.0f, 100.0f, "", 28.0f);
  // The mirror sits on the bar and not on the label, because it hides the label's object and has
  // to go on running to show it again. Its sources are filled in by the constructor, once the
  // online screens exist.
  countdownMirror_ = &bar.AddComponent<CountdownMirror>();
  countdownMirror_->label = countdown.GetComponent<Text>();
  bar.SetShown(false);
}

void GameScene::BuildNewGamePanel() {
  Scene& s = *scene_;
  GameObject* card = nullptr;
  GameObject& panel = FullScreenPanel(s, "NewGamePanel", card);
  newGamePanel_ = &panel;
  TextLine(s, "NewGameTitle", card, 30.0f, 80.0f, 660.0f, 70.0f, "New Game", 50.0f);

  TextLine(s, "ModeLabel", card, 60.0f, 160.0f, 600.0f, 44.0f, "Mode", 28.0f, kSoftWhite, LayoutBox::Align::Left);
  const char* modes[] = {"vs CPU", "2 Players", "Online"};
  const char* modeNames[] = {"ModeSingle", "ModeTwoPlayer", "ModeOnline"};
  // Addresses of the manager's fields, so that the loop can create the images and store them in
  // one go.
  Image** modeImages[] = {&newGame_->SinglePlayer, &newGame_->TwoPlayer, &newGame_->MultiPlayer};
  // The index is the mode given to SelectGameMode, with 2 for online, so the three arrays must
  // keep the same order. The last box ends at 60 + 2 * 204 + 192 = 660, level with the slider
  // below.
  for (int i = 0; i < 3; ++i) {
    GameObject& b =
        CreateUiObject(s, modeNames[i], card, 60.0f + 204.0f * static_cast<float>(i), 210.0f, 192.0f, kFingerSize);
    b.GetComponent<LayoutBox>()->radius = 20.0f;
    *modeImages[i] = &b.AddComponent<Image>();
    (*modeImages[i])->color = kUnselected;
    Label(b, modes[i], 30.0f);
    b.AddComponent<Button>().onPress = [this, i] { newGame_->SelectGameMode(i); };
  }

  TextLine(s, "DifficultyLabel", card, 60.0f, 330.0f, 600.0f, 44.0f, "Difficulty", 28.0f, kSoftWhite,
           LayoutBox::Align::Left);
  GameObject& slider = CreateUiObject(s, "DifficultySlider", card, 60.0f, 385.0f, 600.0f, 100.0f);
  slider.GetComponent<LayoutBox>()->outlineColor = kSelected;
  auto& difficulty = slider.AddComponent<Slider>();
  difficulty.minValue = 0.0f;
  difficulty.maxValue = 2.0f;
  difficulty.wholeNumbers = true;
  // Set without a notification and before the handler is attached, so that the starting value,
  // Hard, does not count as the player's choice.
  difficulty.SetValueWithoutNotify(2.0f);
  difficulty.onValueChanged = [this](float) { newGame_->SelectCPUDifficulty(); };
  newGame_->DifficultyLevel = &difficulty;
  const char* levels[] = {"Easy", "Medium", "Hard"};
  // The knob's centre can travel only the width less one knob. The labels stand where it stops, at
  // none, half and all of that travel, not at thirds of the slider.
  const float travel = 600.0f - kSliderKnob;
  for (int i = 0; i < 3; ++i) {
    const float cx = 60.0f + kSliderKnob * 0.5f + travel * static_cast<float>(i) * 0.5f;
    TextLine(s, std::string("Difficulty") + levels[i], &slider, cx - 70.0f, 385.0f + 62.0f, 140.0f, 36.0f, levels[i],
             24.0f, kSoftWhite);
  }
  // Covers the label and the slider, from y = 322 to 498, with a small margin around them.
  GameObject& difficultyBlocker = CreateUiObject(s, "DifficultyBlocker", card, 44.0f, 322.0f, 632.0f, 176.0f);
  difficultyBlocker.GetComponent<LayoutBox>()->fill = kBlocker;
  // A box that blocks input without being modal or a control is what the tap feedback takes for a
  // refused choice, so a tap on it buzzes.
  difficultyBlocker.GetComponent<LayoutBox>()->blocksInput = true;
  difficultyBlocker.SetShown(false);
  newGame_->DifficultyBlocker = &difficultyBlocker;

  // Two rows of two mark boxes: the player's mark, then the mark that moves first.
  struct Row {
    const char* label;
    const char* prefix;
    float y;
    // The pointers to pointers name fields of the manager, which the loop below fills with the
    // objects it makes.
    Image** cross;
    Image** naught;
    std::function<void(int)> select;
    const char* blocker;
    GameObject** blockerField;
  };
  // The fields are given in the order of Row's members. The tops are 220 apart, enough for a
  // label, the boxes and the blocker's margin.
  Row rows[] = {
      {"Your mark", "Symbol", 520.0f, &newGame_->SymbolSelectionCrossBox, &newGame_->SymbolSelectionNaughtBox,
       [this](int i) { newGame_->SelectPlayerSymbol(i); }, "PlayerSymbolBlocker", &newGame_->PlayerSymbolBlocker},
      {"First move", "FirstMove", 740.0f, &newGame_->FirstMoveSelectionCrossBox, &newGame_->FirstMoveSelectionNaughtBox,
       [this](int i) { newGame_->SelectFirstMove(i); }, "FirstMoveBlocker", &newGame_->FirstMoveBlocker},
  };
  for (Row& row : rows) {
    TextLine(s, std::string(row.prefix) + "Label", card, 60.0f, row.y, 600.0f, 44.0f, row.label, 28.0f, kSoftWhite,
             LayoutBox::Align::Left);
    for (int i = 0; i < 2; ++i) {
      const std::string name = std::string(row.prefix) + (i == 0 ? "Cross" : "Naught");
      GameObject& box =
          CreateUiObject(s, name, card, 150.0f + 280.0f * static_cast<float>(i), row.y + 52.0f, 140.0f, 140.0f);
      box.GetComponent<LayoutBox>()->radius = 24.0f;
      Image& image = box.AddComponent<Image>();
      image.color = kUnselected;
      *(i == 0 ? row.cross : row.naught) = &image;
      // The function is copied into the handler, because the rows are gone by the time a box is
      // pressed.
      box.AddComponent<Button>().onPress = [select = row.select, i] { select(i); };
      // Starts 10 units inside the box on both axes, which centres the 120 wide mark in the 140
      // wide box.
      GameObject& markObject = CreateUiObject(s, name + "Mark", &box, 160.0f + 280.0f * static_cast<float>(i),
                                              row.y + 62.0f, 120.0f, 120.0f);
      // On a dark disc of its own, so that it stands out whether the box is chosen or not.
      markObject.GetComponent<LayoutBox>()->fill = kCard;
      markObject.GetComponent<LayoutBox>()->radius = 60.0f;
      auto& mark = markObject.AddComponent<Image>();
      mark.sprite = i == 0 ? "cross-0" : "naught-0";
    }
    // For the first row this covers y = 512 to 724, which ends before the second row's blocker
    // begins at 732.
    GameObject& blocker = CreateUiObject(s, row.blocker, card, 44.0f, row.y - 8.0f, 632.0f, 212.0f);
    blocker.GetComponent<LayoutBox>()->fill = kBlocker;
    blocker.GetComponent<LayoutBox>()->blocksInput = true;
    blocker.SetShown(false);
    *row.blockerField = &blocker;
  }

  PushButton(s, "StartButton", card, 60.0f, 990.0f, 360.0f, 110.0f, "Start", [this] {
    newGame_->SaveNewGameSettings();
    // An online game does not start here: the mode is chosen again and the panel stays open, while
    // the opponent's name and the board are left alone by this handler.
    if (newGame_->gameMode == GameMode::Multiplayer) {
      newGame_->SelectGameMode(2);
      return;
    }
    ClosePanel(newGamePanel_);
    // The opponent depends on the chosen mode, so the name and face are brought up to date before
    // the new game starts.
    ShowOpponentName();
    board_->RestartAndReplay();
  });
  // Back leaves the running game exactly as it was: only Start changes the game.
  PushButton(
      s, "CancelNewGameButton", card, 440.0f, 990.0f, 220.0f, 110.0f, "Back",
      [this] {
        // Takes back the choices made since the menu's New Game button remembered the
        // configuration.
        newGame_->RestoreConfiguration();
        ClosePanel(newGamePanel_);
      },
      kUnselected);
  panel.SetShown(false);
}

void GameScene::BuildProfilePanel() {
  Scene& s = *scene_;
  GameObject* card = nullptr;
  GameObject& panel = FullScreenPanel(s, "ProfilePanel", card);
  profilePanel_ = &panel;
  TextLine(s, "ProfileTitle", card, 30.0f, 80.0f, 660.0f, 70.0f, "Profile & Theme", 50.0f);
  // Two rows of four avatars for each player, each a finger's width, then the three themes.
  for (int side = 1; side <= 2; ++side) {
    const std::string p = "Player" + std::to_string(side);
    // Player 1's block has its label at 158 and its rows at 202 and 310. It ends at 414, just
    // above player 2's block at 422.
    const float top = side == 1 ? 158.0f : 422.0f;
    TextLine(s, p + "IconsLabel", card, 60.0f, top, 600.0f, 40.0f, side == 1 ? "Player 1" : "Player 2", 28.0f,
             kSoftWhite, LayoutBox::Align::Left);
    auto& borders = side == 1 ? settings_->player1IconBorders : settings_->player2IconBorders;
    for (int i = 0; i < kAvatarCount; ++i) {
      // The remainder gives the column and the quotient the row: for player 1, avatar 5 is in
      // column 1 of row 1, at x = 223 and y = 310.
      const float x = 60.0f + 163.0f * static_cast<float>(i % 4);
      const float y = top + 44.0f + 108.0f * static_cast<float>(i / 4);
      GameObject& slot = CreateUiObject(s, p + "IconSlot" + std::to_string(i), card, x, y, 104.0f, 104.0f);
      slot.GetComponent<LayoutBox>()->radius = 52.0f;
      slot.GetComponent<LayoutBox>()->outline = 5.0f;
      Image& border = slot.AddComponent<Image>();
      border.color = kGold;
      // The gold frame exists from the start but stays off until its avatar is chosen. The frames
      // are listed in the order of the avatars, so the same index finds both.
      border.enabled = false;
      borders.push_back(&border);
      GameObject& icon =
          CreateUiObject(s, p + "Icon" + std::to_string(i), &slot, x + 4.0f, y + 4.0f, kFingerSize, kFingerSize);
      icon.AddComponent<Image>().sprite = "avatar-" + std::to_string(i);
      // The side and the index are captured by value, as the loop variables are gone when the icon
      // is pressed.
      icon.AddComponent<Button>().onPress = [this, side, i] {
        if (side == 1) {
          settings_->SelectPlayer1Icon(i);
        } else {
          settings_->SelectPlayer2Icon(i);
        }
      };
    }
  }
  TextLine(s, "ThemesLabel", card, 60.0f, 690.0f, 600.0f, 40.0f, "Theme", 28.0f, kSoftWhite, LayoutBox::Align::Left);
  for (int t = 0; t < kThemeCount; ++t) {
    // The third slot ends at 60 + 2 * 206 + 188 = 660, in line with the right edge of the label
    // above.
    const float x = 60.0f + 206.0f * static_cast<float>(t);
    GameObject& slot = CreateUiObject(s, "ThemeSlot" + std::to_string(t), card, x, 736.0f, 188.0f, 160.0f);
    slot.GetComponent<LayoutBox>()->radius = 24.0f;
    slot.GetComponent<LayoutBox>()->outline = 6.0f;
    Image& border = slot.AddComponent<Image>();
    border.color = kGold;
    border.enabled = false;
    settings_->themeBorders.push_back(&border);
    // The whole inside of the frame takes the press; the thumbnail keeps its own proportions within it.
    GameObject& button = CreateUiObject(s, "Theme" + std::to_string(t), &slot, x + 10.0f, 746.0f, 168.0f, 140.0f);
    button.AddComponent<Button>().onPress = [this, t] { settings_->ChooseTheme(t); };
    // The picture is 90 wide in a button of 168, so 39 units stay free on either side; with the
    // button's own inset of 10 this gives x + 49.
    CreateUiObject(s, "Theme" + std::to_string(t) + "Picture", &button, x + 49.0f, 746.0f, 90.0f, 140.0f)
        .AddComponent<Image>()
        .sprite = "thumb-" + std::to_string(t);
  }
  BuildProfileSwitches(s, card, 912.0f, *scores_);
  PushButton(s, "ProfileDoneButton", card, 160.0f, 1045.0f, 400.0f, 110.0f, "Done", [this] {
    // The settings handle the closing first. Player 2's avatar may have changed in the panel, so
    // the opponent's face is set anew before the board loads the settings.
    settings_->OnClickCloseButton();
    ClosePanel(profilePanel_);
    // An opponent online keeps the face and name they came with.
    if (newGame_->gameMode != GameMode::Multiplayer) ShowOpponentName();
    board_->LoadSettingsData();
  });
  panel.SetShown(false);
}

// This panel is not hidden after it is built, unlike the game-over, new game and profile panels.
// The settings receive it as EnterNamePanel, and InitialFocus looks at whether it is showing.
void GameScene::BuildNamePanel() {
  Scene& s = *scene_;
  GameObject* card = nullptr;
  GameObject& panel = Panel(s, "EnterNamePanel", 300.0f, 560.0f, card);
  namePanel_ = &panel;
  settings_->EnterNamePanel = &panel;
  TextLine(s, "WelcomeTitle", card, 30.0f, 330.0f, 660.0f, 70.0f, "Welcome!", 54.0f);
  TextLine(s, "NamePrompt", card, 30.0f, 410.0f, 660.0f, 50.0f, "What should we call you?", 30.0f, kSoftWhite);
  GameObject& field = CreateUiObject(s, "NameInput", card, 80.0f, 500.0f, 560.0f, 96.0f);
  field.GetComponent<LayoutBox>()->radius = 20.0f;
  field.GetComponent<LayoutBox>()->fill = Color{0.05f, 0.06f, 0.12f, 1.0f};
  field.GetComponent<LayoutBox>()->outlineColor = kSelected;
  Label(field, "", 38.0f, kWhite, LayoutBox::Align::Left).minSize = kNameMinSize;
  nameField_ = &field.AddComponent<InputField>();
  // The hint below takes its number from this limit, so the two stay in step.
  nameField_->characterLimit = 16;
  settings_->_inputField = nameField_;
  TextLine(s, "NameHint", card, 80.0f, 604.0f, 560.0f, 34.0f,
           "Up to " + std::to_string(nameField_->characterLimit) + " characters", 24.0f, kSoftWhite);
  settings_->nameMessage =
      &Label(CreateUiObject(s, "NameMessage", card, 30.0f, 642.0f, 660.0f, 44.0f), "", 28.0f, kWarning);
  settings_->nameMessage->minSize = 20.0f;
  // A message about the name goes as soon as the field no longer deserves it; letters the font lacks are named
  // while they are typed.
  nameField_->onChanged = [this] {
    Text& message = *settings_->nameMessage;
    const std::string name = TrimName(nameField_->text);
    if (!NameCanBeShown(name)) {
      message.text = kUnshownNameMessage;
    } else if (!name.empty() || message.text != Settings::kBlankNameMessage) {
      // Reached when something is typed or when the message is not the one about a blank name. An
      // empty field thus keeps the blank-name message but loses one about letters that cannot be
      // shown.
      message.text.clear();
    }
  };
  // The panel closes once a name is stored; a refused one leaves it open with the message.
  auto confirm = [this] {
    // Checked before saving, so that a name the font cannot show is not stored from here.
    if (!NameCanBeShown(TrimName(nameField_->text))) {
      settings_->nameMessage->text = kUnshownNameMessage;
      return;
    }
    settings_->SavePlayerName();
    if (settings_->Profile().playerName.has_value()) namePanel_->SetShown(false);
  };
  // Submitting the field and pressing OK run the same checks, each through its own copy of the
  // function.
  field.GetComponent<LayoutBox>()->onSubmit = confirm;
  PushButton(s, "NameConfirmButton", card, 200.0f, 700.0f, 320.0f, 110.0f, "OK", confirm);
}

// Without a check installed, any name passes. Otherwise the name is read by code points, not
// bytes, and one that cannot be shown is enough to refuse it. An empty name passes too; the blank
// name is dealt with separately.
bool GameScene::NameCanBeShown(const std::string& name) const {
  if (!canShow_) return true;
  for (char32_t c : CodePoints(name)) {
    if (!canShow_(c)) return false;
  }
  return true;
}

// Builds a round patch of 44 with a mark of 40 set 2 units inside it, and returns the mark for a
// summary view to hold. The patch starts in theme 0's colour and joins the themed chips.
Image& GameScene::MarkBadge(const std::string& name, GameObject* parent, float x, float y) {
  GameObject& chip = CreateUiObject(*scene_, name + "Chip", parent, x, y, 44.0f, 44.0f);
  chip.GetComponent<LayoutBox>()->radius = 22.0f;
  chip.GetComponent<LayoutBox>()->fill = ThemeChipColor(0);
  settings_->themedChips.push_back(chip.GetComponent<LayoutBox>());
  Image& mark = CreateUiObject(*scene_, name, &chip, x + 2.0f, y + 2.0f, 40.0f, 40.0f).AddComponent<Image>();
  // Off at first, since no sprite has been given to it yet.
  mark.enabled = false;
  return mark;
}

// Sound counts as on while there is no score book to ask.
bool GameScene::SoundOn() const { return scores_ == nullptr || scores_->SoundOn(); }

// Needs a matching ClosePanel: hiding the panel alone would leave the board with the value true.
void GameScene::OpenPanel(GameObject* panel) {
  panel->SetShown(true);
  board_->SetUIValue(true);
}

void GameScene::ClosePanel(GameObject* panel) {
  panel->SetShown(false);
  board_->SetUIValue(false);
}

// Sets the name and the picture on the main screen and the game-over card together, so that the
// two agree. It knows only the CPU and a second local player, which is why the profile panel skips
// it in an online game.
void GameScene::ShowOpponentName() {
  const bool cpu = newGame_->gameMode == GameMode::Single;
  const std::string name = cpu ? "CPU" : "Player 2";
  player2MainName_->text = name;
  player2GameOverName_->text = name;
  // The CPU has its own face; a second person on this device the one chosen for them.
  const std::string avatar =
      cpu ? std::string(kCpuAvatar) : settings_->GetPlayerAvatarSprite(settings_->Profile().player2IconIndex);
  for (Image* image : {settings_->Player2MainMenu, settings_->Player2GameOver}) image->sprite = avatar;
}

void GameScene::Begin() {
  scene_->Begin();
  // Called after the scene has begun, so that the opponent's name and face set here come after
  // anything the components do at their start.
  ShowOpponentName();
}

// Lists the templates of things that come into the world during play, for the renderer to prepare
// ahead of time. With three themes these are 3 winning lines, 3 crosses, 3 naughts and 6 grid
// lines, 15 in all.
std::vector<Prefab> GameScene::WorldTemplates() const {
  std::vector<Prefab> out{board_->WinningHorizontalLinePrefab, board_->WinningVerticalLinePrefab,
                          board_->WinningDiagonalLinePrefab};
  out.insert(out.end(), settings_->CrossPrefab.begin(), settings_->CrossPrefab.end());
  out.insert(out.end(), settings_->NaughtPrefab.begin(), settings_->NaughtPrefab.end());
  for (const BGTheme& theme : settings_->bgThemes) {
    out.push_back(theme.horizontalLine);
    out.push_back(theme.verticalLine);
  }
  return out;
}

// Without the name panel in view nothing has the focus, so text input is not started.
InputField* GameScene::InitialFocus() const { return namePanel_->activeInHierarchy() ? nameField_ : nullptr; }

}  // namespace ttt::app
