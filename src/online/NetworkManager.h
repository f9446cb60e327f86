#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/Enums.h"
#include "common/SingleInstance.h"
#include "menus/NetworkLink.h"
#include "platform/RelayService.h"
#include "platform/RelayView.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

class Board;

// Takes the device into an online match: connects to the relay, finds an opponent in a random room or in a room
// of its own, learns the opponent's name, icon and both marks, and drives the lobby.
class NetworkManager : public ComponentOf<NetworkManager>,
                       public SingleInstance<NetworkManager>,
                       public NetworkLink,
                       public RelayCallbacks {
 public:
  GameObject* NotConnectedPanel = nullptr;
  GameObject* SearchingPanel = nullptr;
  Text* searchingText = nullptr;
  Board* board = nullptr;
  GameObject* PlayButton = nullptr;
  Text* PlayButtonText = nullptr;
  // The not-connected panel's explanation, and the menu panel the lobby is entered from.
  Text* notConnectedText = nullptr;
  GameObject* newGamePanel = nullptr;
  // Over the board or the lobby while the connection is being taken up again.
  GameObject* ReconnectingPanel = nullptr;
  int WaitForOpponentCount = 20;
  int DelayInStartingGame = 1;
  std::optional<RelayRoomOptions> roomOptions;
  CurrentState mycurrentState = CurrentState::None;
  CurrentState oppopnentCurrentState = CurrentState::None;
  bool isRunningWaitForOpponentPlayerRoutine = false;

  NetworkManager() = default;
  NetworkManager(const NetworkManager& other);
  NetworkManager& operator=(const NetworkManager&) = delete;
  ~NetworkManager() override;

  static NetworkManager* Instance() { return SingleInstance<NetworkManager>::Registered(); }

  void OnCreate() override;
  void Start() override;
  // Hands what the relay delivered since the last frame to the game, between the steps of the timed routines.
  void Update() override;

  const std::optional<std::string>& OpponentName() const { return _opponentName; }
  int OpponentSpriteNo() const override { return _opponentSpriteNo; }

  // Enters the online lobby.
  void Connect() override;
  // Asks for any open room and sets up the wait for an opponent.
  void JoinRandomRoom();
  // A room with this device's options, named `roomName` or "RandomString" when there is none.
  void CreateRoom(const std::optional<std::string>& roomName);
  // Nothing in the game calls this.
  void JoinRoom(const std::string& roomName);
  // Leaves the room as an inactive player when another player is listed; hides the lobby either way.
  void LeaveRoom();
  // Switches the board's per-frame processing on or off, when a board is set.
  void EnableBoard(bool state);
  // The lobby's start command: asks the other player to start; once both asked, the match loop starts on both
  // devices DelayInStartingGame seconds later.
  void StartMultiplayerGame();

  // The lobby's way back to the menu: gives up the room and every wait of the lobby.
  void LeaveLobby();
  // The same from a match: its result, if any, goes too.
  void LeaveMatch();

  // For the match: the board takes the screen from the lobby.
  void ShowMatch();
  // The match ended here: leave the room for good and look for the next opponent at once.
  void SearchAfterMatch();
  // Gives the seat up at once, when in a room.
  void LeaveRoomForGood();
  // The opponent met in the lobby left before the match started: back to waiting.
  void OpponentLeftLobby();

  // Relay callbacks.
  void OnConnectedToMaster() override;
  void OnDisconnected(const std::string& cause) override;
  void OnConnectionInterrupted() override;
  void OnConnectionResumed() override;
  void OnJoinedRoom() override;
  void OnJoinRandomFailed(std::int16_t returnCode, const std::string& message) override;
  void OnCreatedRoom() override;
  void OnCreateRoomFailed(std::int16_t returnCode, const std::string& message) override;
  void OnPlayerEnteredRoom(const RelayPlayer& player) override;
  void OnLeftRoom() override;

  // The avatar icon number a nickname carries: one or two leading digits; 0 when it carries none.
  static int IconNumberOf(const std::string& nickname);

 private:
  RelayService* Relay() const { return services().relay; }
  bool RelayConnected() const;
  std::vector<RelayPlayer> Others() const;
  void StartGameSetUp();
  void HideOpponentAvatar();
  void SwitchOffOpponentAvatarPicture();
  void ShowPlayButton(bool shown);
  void SetPlayButtonInteractable(bool interactable);
  void SetSearchingText(const std::string& text);
  void SetPlayButtonText(const std::string& text);

  Routine WaitToConnectRoutine();
  Routine WaitForConnectionRoutine();
  Routine WaitForOpponentPlayerRoutine(float TotalDelay);
  Routine SearchAgainRoutine();
  Routine LookForOtherRoomRoutine();
  void LeaveRelayRoom(bool becomeInactive);
  float LookAgainDelay() const;
  void ShowConnectionLost();
  // In a match, or in the lobby: what happens to the connection concerns the player.
  bool Online() const;
  void ShowReconnecting(bool shown);

  std::optional<std::string> _opponentName;
  int _opponentSpriteNo = 0;
  std::unique_ptr<RelayView> view_;
  RoutineHandle connectionWatch_;
  // Searches started again after a room could not be created, since the last room was joined.
  static constexpr int kSearchRetries = 30;
  int searchRetries_ = 0;
  bool lostShown_ = false;     // the lost connection is on screen: the player chooses what comes next
  bool online_ = false;        // the player chose online play and has not left it: a connection leads to a search
  bool leaving_ = false;       // the relay has not yet confirmed that the room is left
  bool searchOnLeft_ = false;  // a search starts once it has
  // This search follows a lost session or a match's end, so the other device may be searching at the same moment.
  bool othersMaySearchNow_ = false;
  // Times a device alone in its own room in such a search leaves it to look for another open room.
  static constexpr int kRoomLooks = 3;
  int roomLooks_ = 0;
};

}  // namespace ttt
