/*
 * Builds the screens of online play and hands their widgets to the two managers that work with
 * them. BuildOnlineScreens gets hold of the managers first, because each builder stores pointers
 * in them and binds button presses to their methods. The panels, the end-of-match buttons and the
 * bar all start hidden, so other code has to show them. The button handlers hold the managers by
 * reference, so the managers must live as long as the buttons do.
 */
#include "app/OnlineScreens.h"

#include <functional>
#include <string>

#include "app/UiParts.h"
#include "board/Board.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "online/GamePlayManager.h"
#include "online/NetworkManager.h"
#include "platform/Canvas.h"
#include "platform/Widgets.h"

namespace ttt::app {

namespace {

// The fill of both buttons that end a match.
constexpr Color kEnd{0.85f, 0.33f, 0.36f, 1.0f};

// The new-game panel is optional in OnlineScreenParts, so the handlers that lead back to the menu
// go through this check.
void ShowPanel(GameObject* panel, bool shown) {
  if (panel != nullptr) panel->SetShown(shown);
}

// Needs parts.settings to be set: the avatar images and name labels of both sides are stored there
// without a check.
void BuildLobby(Scene& s, const OnlineScreenParts& parts, NetworkManager& network) {
  GameObject* card = nullptr;
  // The lobby covers the whole screen, the board included.
  GameObject& lobby = FullScreenPanel(s, "SearchingPanel", card);
  network.SearchingPanel = &lobby;
  TextLine(s, "LobbyTitle", card, 30.0f, 90.0f, 660.0f, 70.0f, "Online", 50.0f);

  for (int side = 1; side <= 2; ++side) {
    const std::string p = "Player" + std::to_string(side);
    // cx is the centre of a player's column. The avatar is 180 wide and starts at cx - 90, the
    // name is 300 wide and starts at cx - 150, so for side 1 they span 110 to 290 and 50 to 350.
    const float cx = side == 1 ? 200.0f : kScreenW - 200.0f;
    GameObject& avatar = CreateUiObject(s, p + "LobbyAvatar", card, cx - 90.0f, 230.0f, 180.0f, 180.0f);
    Image& image = avatar.AddComponent<Image>();
    // Only a starting picture; Settings receives the image pointer below and can replace it.
    image.sprite = side == 1 ? "avatar-0" : "avatar-1";
    GameObject& name = CreateUiObject(s, p + "LobbyName", &avatar, cx - 150.0f, 424.0f, 300.0f, 48.0f);
    Text& label = NameLabel(name, 32.0f, kSoftWhite);
    if (side == 1) {
      parts.settings->player1_Lobby_Image = &image;
      parts.settings->player1Text_Lobby = &label;
    } else {
      parts.settings->player2_Lobby_Image = &image;
      parts.settings->player2Text_Lobby = &label;
    }
  }
  TextLine(s, "LobbyVersus", card, 300.0f, 290.0f, 120.0f, 60.0f, "vs", 40.0f, kSoftWhite);
  // Starts empty; the network manager keeps the label so that its text can be set later.
  network.searchingText =
      TextLine(s, "SearchingText", card, 30.0f, 560.0f, 660.0f, 70.0f, "", 46.0f).GetComponent<Text>();

  // Made with an empty handler, which is filled in a few lines below.
  GameObject& play = PushButton(s, "LobbyPlayButton", card, 160.0f, 700.0f, 400.0f, 110.0f, "Play", {});
  network.PlayButton = &play;
  // PushButton puts the caption's Text on the button object itself, so it is found there and not
  // on a child.
  network.PlayButtonText = play.GetComponent<Text>();
  // Copied out of parts so that the Back handler captures the pointer by value. The handler runs
  // long after the build, when the parts structure may be gone.
  GameObject* newGamePanel = parts.newGamePanel;
  network.newGamePanel = newGamePanel;
  // The match starts on both phones once both players pressed; the lobby stays until then, Back included.
  play.GetComponent<Button>()->onPress = [&network] { network.StartMultiplayerGame(); };
  PushButton(
      s, "LobbyBackButton", card, 160.0f, 990.0f, 400.0f, 110.0f, "Back",
      [&network, newGamePanel] {
        network.LeaveLobby();
        ShowPanel(newGamePanel, true);
        // A static flag of Board, set along with the menu by each of the handlers here that lead
        // back to it.
        Board::isUIOn = true;
      },
      kQuiet);
  lobby.SetShown(false);
}

void BuildNotConnectedPanel(Scene& s, const OnlineScreenParts& parts, NetworkManager& network) {
  GameObject* card = nullptr;
  // The card covers y 380 to 900. Widgets are placed in screen positions, not relative to the
  // card, so the buttons at 700 to 810 lie inside it; moving the card means moving them too.
  GameObject& panel = Panel(s, "NotConnectedPanel", 380.0f, 520.0f, card, kDim, 0.0f);
  network.NotConnectedPanel = &panel;
  TextLine(s, "NotConnectedTitle", card, 30.0f, 420.0f, 660.0f, 70.0f, "No connection", 50.0f);
  network.notConnectedText = TextLine(s, "NotConnectedText", card, 30.0f, 500.0f, 660.0f, 50.0f,
                                      "The game server could not be reached.", 30.0f, kSoftWhite)
                                 .GetComponent<Text>();
  GameObject* newGamePanel = parts.newGamePanel;
  PushButton(s, "NotConnectedRetryButton", card, 60.0f, 700.0f, 290.0f, 110.0f, "Try Again", [&network, &panel] {
    // Hidden before connecting, so that if Connect brings this panel up again, the handler does
    // not hide it afterwards.
    panel.SetShown(false);
    network.Connect();
  });
  PushButton(
      s, "NotConnectedBackButton", card, 370.0f, 700.0f, 290.0f, 110.0f, "Back",
      [&network, newGamePanel] {
        network.LeaveLobby();
        ShowPanel(newGamePanel, true);
        Board::isUIOn = true;
      },
      kQuiet);
  panel.SetShown(false);
}

// While the connection is taken up again: said at once over the board or the lobby, with the way back to the menu.
void BuildReconnectingPanel(Scene& s, const OnlineScreenParts& parts, NetworkManager& network) {
  GameObject* card = nullptr;
  GameObject& panel = Panel(s, "ReconnectingPanel", 420.0f, 420.0f, card, kDim, 0.0f);
  network.ReconnectingPanel = &panel;
  TextLine(s, "ReconnectingTitle", card, 30.0f, 460.0f, 660.0f, 70.0f, "Reconnecting...", 50.0f);
  TextLine(s, "ReconnectingText", card, 30.0f, 540.0f, 660.0f, 50.0f, "The connection to the game server dropped.",
           30.0f, kSoftWhite);
  GameObject* newGamePanel = parts.newGamePanel;
  PushButton(
      s, "ReconnectingMenuButton", card, 210.0f, 680.0f, 300.0f, 110.0f, "Menu",
      [&network, newGamePanel] {
        // This panel can lie over a running game, so its way out leaves the match, where the other
        // two panels leave the lobby.
        network.LeaveMatch();
        ShowPanel(newGamePanel, true);
        Board::isUIOn = true;
      },
      kQuiet);
  panel.SetShown(false);
}

// Dereferences parts.gameOverCard and its parent, so the caller must check that the card exists.
void BuildEndOfMatchControls(Scene& s, const OnlineScreenParts& parts, GamePlayManager& match) {
  GameObject& again = PushButton(s, "PlayAgainButton", parts.gameOverCard, 60.0f, 930.0f, 290.0f, 110.0f, "Play Again",
                                 [&match] { match.PlayAgainIsPressedTrue(); });
  GameObject& end = PushButton(
      s, "EndGameButton", parts.gameOverCard, 370.0f, 930.0f, 290.0f, 110.0f, "End Game",
      [&match] {
        // Both End Game buttons make these two calls in this order; a change to one handler
        // belongs in the other as well.
        match.IsEndGameIsPressedTrue();
        match.EndGameIsPressed();
      },
      kEnd);
  // The other player gone mid-game: the card gives way to a bar below the board, which stays in view as it stands.
  GameObject* panel = parts.gameOverCard->parent();
  GameObject& bar = CreateUiObject(s, "LeftAloneBar", panel, 24.0f, 946.0f, 672.0f, 128.0f);
  bar.GetComponent<LayoutBox>()->fill = kCard;
  bar.GetComponent<LayoutBox>()->radius = 32.0f;
  TextLine(s, "LeftAloneText", &bar, 40.0f, 960.0f, 330.0f, 100.0f, "other player has left the room", 28.0f);
  PushButton(
      s, "LeftAloneEndGameButton", &bar, 390.0f, 960.0f, 270.0f, 100.0f, "End Game",
      [&match] {
        match.IsEndGameIsPressedTrue();
        match.EndGameIsPressed();
      },
      kEnd);
  bar.SetShown(false);
  // The match manager gets both sets of controls, the bar and the card's two buttons, and can
  // switch between them.
  match.LeftAloneBar = &bar;
  match.PlayAgainBtn = &again;
  match.EndGameBtn = &end;
  match.PlayButtonText = again.GetComponent<Text>();
  match.EndButtonText = end.GetComponent<Text>();
  again.SetShown(false);
  end.SetShown(false);
}

}  // namespace

OnlineScreens BuildOnlineScreens(Scene& s, const OnlineScreenParts& parts) {
  OnlineScreens out;
  out.network = &s.CreateObject("NetworkManager").AddComponent<NetworkManager>();
  out.network->board = parts.board;
  // A match manager already in the scene is used again; a new object is made only when none is
  // found by that name with the component on it.
  GameObject* managerObject = s.Find("GamePlayManager");
  out.match = managerObject != nullptr ? managerObject->GetComponent<GamePlayManager>() : nullptr;
  if (out.match == nullptr) out.match = &s.CreateObject("GamePlayManager").AddComponent<GamePlayManager>();
  out.match->_board = parts.board;
  BuildLobby(s, parts, *out.network);
  BuildNotConnectedPanel(s, parts, *out.network);
  BuildReconnectingPanel(s, parts, *out.network);
  // Without a game-over card there is nowhere to put these controls, and the match manager's
  // button pointers stay as they were.
  if (parts.gameOverCard != nullptr) BuildEndOfMatchControls(s, parts, *out.match);
  return out;
}

}  // namespace ttt::app
