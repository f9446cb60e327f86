/*
 * Runs the lobby around an online match: connecting, finding or making a room, noticing an
 * opponent, and leaving again. Connect leads to JoinRandomRoom, directly or through
 * OnConnectedToMaster; a failed join makes a room of this player's own, and StartGameSetUp deals
 * out the marks once somebody else is there. Control moves between relay callbacks and one-second
 * routines, tied together by flags: leaving_ and searchOnLeft_ hold a search back until the old
 * room is left, lostShown_ and online_ decide whether a new connection may search at all. Whatever
 * stops the routines must also reset the fields that describe them.
 */
#include "online/NetworkManager.h"

#include <cctype>
#include <string>

#include "board/Board.h"
#include "menus/NewGame.h"
#include "menus/Settings.h"
#include "online/GamePlayManager.h"
#include "online/RelayNames.h"

namespace ttt {

namespace {
// Also the number of checks in both waiting routines, as they look once a second.
constexpr int kConnectionWaitSeconds = 20;
constexpr const char* kNotConnected = "Relay service is not connected";
constexpr const char* kNotReached = "The game server could not be reached.";
constexpr const char* kLost = "The connection to the game server was lost.";

// The cast matters: std::isdigit is undefined for negative values, which a plain char can hold for
// non-ASCII bytes in a nickname.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

// The relay view and the progress of a search, such as leaving_ and roomLooks_, are not copied, so
// a copy does not take over a search under way.
NetworkManager::NetworkManager(const NetworkManager& other)
    : ComponentOf<NetworkManager>(other),
      SingleInstance<NetworkManager>(other),
      NetworkLink(other),
      RelayCallbacks(other),
      NotConnectedPanel(other.NotConnectedPanel),
      SearchingPanel(other.SearchingPanel),
      searchingText(other.searchingText),
      board(other.board),
      PlayButton(other.PlayButton),
      PlayButtonText(other.PlayButtonText),
      notConnectedText(other.notConnectedText),
      newGamePanel(other.newGamePanel),
      WaitForOpponentCount(other.WaitForOpponentCount),
      DelayInStartingGame(other.DelayInStartingGame) {}

// An instance refused in OnCreate is not the registered one, so its destruction leaves the
// callbacks and the link of the registered one in place.
NetworkManager::~NetworkManager() {
  if (SingleInstance<NetworkManager>::Registered() == this) {
    if (RelayService* relay = Relay()) relay->RemoveCallbacks(this);
    NetworkLink::Unregister(this);
    SingleInstance<NetworkManager>::Unregister(this);
  }
}

// A refused instance destroys its object and returns before it is linked or receives relay
// callbacks.
void NetworkManager::OnCreate() {
  if (!SingleInstance<NetworkManager>::Register(this)) {
    scene().Destroy(&gameObject());
    return;
  }
  NetworkLink::Register(this);
  if (RelayService* relay = Relay()) relay->AddCallbacks(this);
}

// The Play button is visible but disabled until StartGameSetUp finds an opponent.
void NetworkManager::Start() {
  if (RelayService* relay = Relay()) view_ = std::make_unique<RelayView>(*relay, RelayView::kNetworkManager);
  if (board != nullptr) board->TakeSharedView();
  ShowPlayButton(true);
  SetPlayButtonInteractable(false);
  SwitchOffOpponentAvatarPicture();
}

void NetworkManager::Update() {
  if (RelayService* relay = Relay()) relay->Poll();
}

bool NetworkManager::RelayConnected() const {
  const RelayService* relay = Relay();
  return relay != nullptr && relay->IsConnected();
}

std::vector<RelayPlayer> NetworkManager::Others() const {
  const RelayService* relay = Relay();
  return relay != nullptr ? relay->OtherPlayers() : std::vector<RelayPlayer>{};
}

// Starts a search from the menu or after a lost connection, and clears lostShown_ so that
// OnConnectedToMaster may search again.
void NetworkManager::Connect() {
  online_ = true;
  lostShown_ = false;
  ShowReconnecting(false);
  // ShowConnectionLost writes another message to this same label, so it is set anew for each
  // attempt.
  if (notConnectedText != nullptr) notConnectedText->text = kNotReached;
  Board::isUIOn = true;
  HideOpponentAvatar();
  if (board != nullptr) board->gameObject().SetShown(false);
  // With a connection already up, the routine skips its wait and joins a room at once; otherwise
  // the search goes on in OnConnectedToMaster.
  if (RelayConnected()) {
    StartRoutine(WaitToConnectRoutine());
    return;
  }
  if (RelayService* relay = Relay()) relay->ConnectUsingSettings();
  EnableBoard(false);
  if (SearchingPanel != nullptr) SearchingPanel->SetShown(true);
  SetSearchingText("Connecting...");
  SetPlayButtonInteractable(false);
  SetPlayButtonText("Play");
  ShowPlayButton(true);
  // Nothing else notices a connection that never comes; this watch offers the not-connected panel after 20 s.
  StopRoutine(connectionWatch_);
  connectionWatch_ = StartRoutine(WaitForConnectionRoutine());
}

void NetworkManager::OnConnectedToMaster() {
  services().log.Info("Connected to master Server");
  // The name is set before any room is joined, because the other device reads the opponent's name
  // and icon number from it in StartGameSetUp.
  if (Settings* settings = Settings::Registered()) {
    if (RelayService* relay = Relay()) relay->SetNickname(FitNickname(settings->IDWithPlayerName()));
  }
  // The player was told the connection was lost and chooses what comes next: a new search or the menu. One who went
  // back to the menu while the connection was being taken up again is not put into a search when it comes.
  if (lostShown_ || !online_) return;
  if (RelayConnected()) {
    HideOpponentAvatar();
    JoinRandomRoom();
    EnableBoard(false);
    SetSearchingText("Searching...");
    SetPlayButtonText("Play");
    ShowPlayButton(true);
    SetPlayButtonInteractable(false);
    if (SearchingPanel != nullptr) SearchingPanel->SetShown(true);
  } else {
    SwitchOffOpponentAvatarPicture();
    StartRoutine(WaitToConnectRoutine());
  }
}

// Waits at most 20 seconds for the connection, then joins a room. With the connection up at the
// start, count stays 0 and nothing is awaited.
Routine NetworkManager::WaitToConnectRoutine() {
  const int limit = kConnectionWaitSeconds;
  int count = 0;
  HideOpponentAvatar();
  while (count < limit && !RelayConnected()) {
    ++count;
    co_await WaitForSeconds{1.0f};
  }
  const NewGame* config = NewGame::Registered();
  // The panel appears only while the multiplayer mode is still chosen, so a player who has
  // switched to another mode is not interrupted.
  if (count == limit && !RelayConnected() && config != nullptr && config->gameMode == GameMode::Multiplayer) {
    if (NotConnectedPanel != nullptr) NotConnectedPanel->SetShown(true);
    services().log.Info(kNotConnected);
  }
  if (RelayConnected()) {
    services().log.Info("Joining Random Room...");
    SetSearchingText("Searching...");
    if (SearchingPanel != nullptr) SearchingPanel->SetShown(true);
    SetPlayButtonInteractable(false);
    ShowPlayButton(true);
    JoinRandomRoom();
  }
}

// Unlike WaitToConnectRoutine this one joins no room; it ends quietly when connected and leaves
// the joining to OnConnectedToMaster.
Routine NetworkManager::WaitForConnectionRoutine() {
  for (int count = 0; count < kConnectionWaitSeconds; ++count) {
    if (RelayConnected()) co_return;
    co_await WaitForSeconds{1.0f};
  }
  const NewGame* config = NewGame::Registered();
  if (!RelayConnected() && config != nullptr && config->gameMode == GameMode::Multiplayer) {
    if (NotConnectedPanel != nullptr) NotConnectedPanel->SetShown(true);
    services().log.Info(kNotConnected);
  }
}

// With nobody else in the room yet, the StartGameSetUp call at the end starts the routine that
// waits for an opponent.
void NetworkManager::JoinRandomRoom() {
  // The relay takes a new search only once the last room is left.
  if (leaving_) {
    searchOnLeft_ = true;
  } else if (RelayService* relay = Relay()) {
    relay->JoinRandomRoom();
  }
  ShowPlayButton(true);
  StartGameSetUp();
}

// Reads one or two leading digits: "42Bo" gives 42, "7Ann" gives 7, "Ann" gives 0. A name shorter
// than two characters gives 0 even if it is a digit.
int NetworkManager::IconNumberOf(const std::string& nickname) {
  if (nickname.size() < 2 || !IsDigit(nickname[0])) return 0;
  if (IsDigit(nickname[1])) return (nickname[0] - '0') * 10 + (nickname[1] - '0');
  return nickname[0] - '0';
}

// Reached from several callbacks and routines: it either sets up the opponent who is there or
// makes sure one waiting routine runs.
void NetworkManager::StartGameSetUp() {
  const std::vector<RelayPlayer> others = Others();
  if (!others.empty()) {
    const RelayPlayer& opponent = others.front();
    if (Settings* settings = Settings::Registered()) {
      if (settings->player2_Lobby_Image != nullptr) settings->player2_Lobby_Image->gameObject().SetShown(true);
    }
    _opponentName = opponent.nickname;
    _opponentSpriteNo = IconNumberOf(opponent.nickname);
    if (Settings* settings = Settings::Registered()) settings->ChangePlayer2Details(_opponentName);
    if (GamePlayManager* manager = GamePlayManager::Registered()) manager->OpponentFound(opponent.number);
    // Marks the looks for another room as used up, so a pending LookForOtherRoomRoutine does not
    // walk out on this opponent.
    roomLooks_ = kRoomLooks;
    const std::optional<RelayPlayer> local = Relay() != nullptr ? Relay()->LocalPlayer() : std::nullopt;
    const int localNumber = local ? local->number : 0;
    // Both devices compare the same two relay numbers and so reach opposite marks without a
    // message: with players 1 and 2, number 1 takes Cross on both devices.
    if (localNumber < opponent.number) {
      mycurrentState = CurrentState::Cross;
      oppopnentCurrentState = CurrentState::Naught;
    } else {
      mycurrentState = CurrentState::Naught;
      oppopnentCurrentState = CurrentState::Cross;
    }
    SetPlayButtonInteractable(true);
    SetSearchingText("Found!!");
    return;
  }
  // A second routine would count on the same button text.
  if (!isRunningWaitForOpponentPlayerRoutine) {
    StartRoutine(WaitForOpponentPlayerRoutine(static_cast<float>(WaitForOpponentCount)));
  }
}

// Looks once a second for up to TotalDelay seconds and shows the count on the Play button.
Routine NetworkManager::WaitForOpponentPlayerRoutine(float TotalDelay) {
  isRunningWaitForOpponentPlayerRoutine = true;
  int count = 0;
  while (static_cast<float>(count) < TotalDelay && Others().empty()) {
    ++count;
    SetPlayButtonText("Play(" + std::to_string(count) + ")");
    co_await WaitForSeconds{1.0f};
  }
  // Asked again after the loop: an opponent who came during the last second ends it with count at
  // the limit, and must still be taken as found.
  const std::size_t others = Others().size();
  if (static_cast<float>(count) >= TotalDelay && others == 0) {
    // After giving up, the button stays hidden until OnPlayerEnteredRoom or a new search shows it
    // again.
    ShowPlayButton(false);
    SetPlayButtonInteractable(false);
  } else if (others == 1) {
    ShowPlayButton(true);
    SetPlayButtonText("Play");
    SetPlayButtonInteractable(true);
    SetSearchingText("Found!!");
    StartGameSetUp();
  }
  // A stopped routine does not get here, so each place that calls StopAllRoutines clears this flag
  // itself; left true, it would keep StartGameSetUp from waiting again.
  isRunningWaitForOpponentPlayerRoutine = false;
}

void NetworkManager::OnJoinedRoom() {
  searchRetries_ = 0;
  StartGameSetUp();
}

// No room could be joined, so this device opens its own, named by the player's unique id, and
// waits there.
void NetworkManager::OnJoinRandomFailed(std::int16_t /*returnCode*/, const std::string& message) {
  services().log.Info("Cannot connect to random Room" + message);
  const Settings* settings = Settings::Registered();
  CreateRoom(settings != nullptr ? settings->UniqueId() : std::nullopt);
}

void NetworkManager::CreateRoom(const std::optional<std::string>& roomName) {
  roomOptions = RelayRoomOptions{2, true, 20000};
  if (RelayService* relay = Relay()) relay->CreateRoom(FitRoomName(roomName.value_or("RandomString")), *roomOptions);
}

void NetworkManager::JoinRoom(const std::string& roomName) {
  if (RelayService* relay = Relay()) relay->JoinRoom(roomName);
}

void NetworkManager::OnCreatedRoom() {
  ShowPlayButton(true);
  services().log.Info("Room is successfully created");
  // Two devices that lost their sessions together, or whose match ended together, search together, and both may make
  // a room: each looks again after a random while, so one of them finds the other's.
  if (othersMaySearchNow_ && roomLooks_ < kRoomLooks) StartRoutine(LookForOtherRoomRoutine());
}

// Between 1 and 3 s, different for two players (from the unique id): two devices with the same random seed that
// searched together must not look again together.
float NetworkManager::LookAgainDelay() const {
  const Settings* settings = Settings::Registered();
  // The look's number is part of the hashed text, so one player's delay also changes from look to
  // look.
  const std::string id = (settings != nullptr ? settings->UniqueId().value_or("") : "") + std::to_string(roomLooks_);
  // FNV-1a over the bytes; the cast to unsigned char keeps the result independent of char's sign.
  // A remainder of 250 gives 1.5 s, and the largest, 999, just under 3 s.
  std::uint32_t hash = 2166136261u;
  for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return 1.0f + 2.0f * static_cast<float>(hash % 1000u) / 1000.0f;
}

Routine NetworkManager::LookForOtherRoomRoutine() {
  co_await WaitForSeconds{LookAgainDelay()};
  const GamePlayManager* manager = GamePlayManager::Registered();
  // Checked after the wait, since an opponent may have come or a match begun in the meantime.
  if (roomLooks_ >= kRoomLooks || !Others().empty() || (manager != nullptr && manager->InMatch())) co_return;
  ++roomLooks_;
  services().log.Info("Alone in the room: looking for another open room");
  // Set before leaving, because OnLeftRoom reads it to decide whether to search again.
  searchOnLeft_ = true;
  LeaveRelayRoom(false);
}

// A room of this player's own name can still be held by the last match's seats (they are kept for their time to
// live); the search starts again a second later rather than leaving the player in a lobby that never finds anyone.
void NetworkManager::OnCreateRoomFailed(std::int16_t /*returnCode*/, const std::string& message) {
  ShowPlayButton(false);
  services().log.Info("Cannot create a room: " + message);
  // The number of retries is bounded; joining a room or ending a match starts the count again.
  if (searchRetries_ >= kSearchRetries) return;
  ++searchRetries_;
  StartRoutine(SearchAgainRoutine());
}

Routine NetworkManager::SearchAgainRoutine() {
  co_await WaitForSeconds{1.0f};
  // A local player means this device already sits in a room, so another search would be out of
  // place.
  if (RelayConnected() && !(Relay() != nullptr && Relay()->LocalPlayer())) JoinRandomRoom();
}

// The other player may have lost the connection too, so the looks for another room start over.
void NetworkManager::OnDisconnected(const std::string& /*cause*/) {
  services().log.Info("Server is disconnected");
  othersMaySearchNow_ = true;
  roomLooks_ = 0;
  searchOnLeft_ = false;
  // A leave under way ends with the session; left true, this flag would make JoinRandomRoom hold
  // the search back for an OnLeftRoom call.
  leaving_ = false;
  ShowReconnecting(false);
  if (Online()) ShowConnectionLost();
}

// True in a match or while the search panel is really visible; a panel under a hidden parent does
// not count.
bool NetworkManager::Online() const {
  const GamePlayManager* manager = GamePlayManager::Registered();
  return (manager != nullptr && manager->InMatch()) ||
         (SearchingPanel != nullptr && SearchingPanel->activeInHierarchy());
}

// Said at once, over whatever shows; the match's turns run on behind it, and nothing can be placed meanwhile.
void NetworkManager::OnConnectionInterrupted() {
  if (lostShown_ || !Online()) return;
  services().log.Info("Reconnecting...");
  ShowReconnecting(true);
}

void NetworkManager::OnConnectionResumed() { ShowReconnecting(false); }

void NetworkManager::ShowReconnecting(bool shown) {
  if (ReconnectingPanel != nullptr && ReconnectingPanel->activeSelf() != shown) ReconnectingPanel->SetShown(shown);
}

// Whatever the session held is gone with it: the match ends here and the player is told in words.
void NetworkManager::ShowConnectionLost() {
  if (GamePlayManager* manager = GamePlayManager::Registered()) {
    manager->StopMatch();
    manager->HideGameOver();
  }
  StopAllRoutines();
  connectionWatch_ = {};
  isRunningWaitForOpponentPlayerRoutine = false;
  // Keeps OnConnectedToMaster from starting a search by itself until Connect or LeaveLobby clears
  // it.
  lostShown_ = true;
  Board::isUIOn = true;
  if (SearchingPanel != nullptr) SearchingPanel->SetShown(false);
  if (notConnectedText != nullptr) notConnectedText->text = kLost;
  if (NotConnectedPanel != nullptr) NotConnectedPanel->SetShown(true);
}

// Does nothing outside a room, so leaving_ is not set without a leave to finish it.
void NetworkManager::LeaveRelayRoom(bool becomeInactive) {
  RelayService* relay = Relay();
  if (relay == nullptr || !relay->LocalPlayer()) return;
  // Set before the call, so that OnLeftRoom has the last word even if it runs during LeaveRoom.
  leaving_ = true;
  relay->LeaveRoom(becomeInactive);
}

void NetworkManager::OnLeftRoom() {
  leaving_ = false;
  if (!searchOnLeft_) return;
  // Cleared before searching, so one request gives one search; a leave without the flag ends
  // quietly above.
  searchOnLeft_ = false;
  JoinRandomRoom();
}

// The waiting routine finds an opponent itself while it runs; after it gave up only this notices one.
void NetworkManager::OnPlayerEnteredRoom(const RelayPlayer& /*player*/) {
  if (isRunningWaitForOpponentPlayerRoutine) return;
  const GamePlayManager* manager = GamePlayManager::Registered();
  // Once a match is past the lobby phases, a player entering must not run the set-up again, which
  // deals out the marks.
  if (manager != nullptr && manager->InMatch() && !IsLobbyPhase(manager->phase())) return;
  ShowPlayButton(true);
  SetPlayButtonText("Play");
  StartGameSetUp();
}

void NetworkManager::LeaveRoom() {
  if (!Others().empty()) {
    LeaveRelayRoom(true);
  }
  if (SearchingPanel != nullptr) SearchingPanel->SetShown(false);
}

// Returns to local play. online_ and searchOnLeft_ are cleared before the room is left, so that
// neither a late connection nor OnLeftRoom starts a new search.
void NetworkManager::LeaveLobby() {
  online_ = false;
  if (GamePlayManager* manager = GamePlayManager::Registered()) manager->StopMatch();
  ShowReconnecting(false);
  lostShown_ = false;
  searchOnLeft_ = false;
  StopAllRoutines();
  connectionWatch_ = {};
  isRunningWaitForOpponentPlayerRoutine = false;
  if (RelayService* relay = Relay()) {
    if (relay->LocalPlayer()) LeaveRelayRoom(false);
  }
  if (SearchingPanel != nullptr) SearchingPanel->SetShown(false);
  if (NotConnectedPanel != nullptr) NotConnectedPanel->SetShown(false);
  if (board != nullptr) board->gameObject().SetShown(true);
  EnableBoard(true);
}

// The match is asked about before LeaveLobby stops it, so the game-over panel is taken away first.
void NetworkManager::LeaveMatch() {
  GamePlayManager* manager = GamePlayManager::Registered();
  if (manager != nullptr && manager->InMatch()) manager->HideGameOver();
  LeaveLobby();
}

// Stops the board's frame processing without hiding it; its visibility is set separately.
void NetworkManager::EnableBoard(bool state) {
  if (board != nullptr) board->processesFrames = state;
}

void NetworkManager::StartMultiplayerGame() {
  GamePlayManager* manager = GamePlayManager::Instance(services().log);
  if (manager == nullptr) return;
  // Read before AskToStart, which can move the phase on. If the other player already asked, this
  // press completes the handshake and no waiting text is needed.
  const bool otherWaits = manager->phase() == MatchPhase::kStartOffered;
  if (!manager->AskToStart()) return;
  SetPlayButtonInteractable(false);
  if (!otherWaits) SetSearchingText("Waiting for the other player to press Play...");
}

// The lobby's routines stop here, so none of them changes the button or texts, or leaves the room,
// during the match.
void NetworkManager::ShowMatch() {
  StopAllRoutines();
  connectionWatch_ = {};
  isRunningWaitForOpponentPlayerRoutine = false;
  if (SearchingPanel != nullptr) SearchingPanel->SetShown(false);
  if (newGamePanel != nullptr) newGamePanel->SetShown(false);
  if (board != nullptr) board->gameObject().SetShown(true);
  EnableBoard(true);
}

// Does not ask for a new search; that follows when the player ends the match through
// SearchAfterMatch.
void NetworkManager::LeaveRoomForGood() {
  RelayService* relay = Relay();
  if (relay != nullptr && relay->LocalPlayer()) LeaveRelayRoom(false);
}

void NetworkManager::SearchAfterMatch() {
  HideOpponentAvatar();
  if (SearchingPanel != nullptr) SearchingPanel->SetShown(true);
  SetSearchingText("Searching...");
  SetPlayButtonText("Play");
  ShowPlayButton(true);
  SetPlayButtonInteractable(false);
  searchRetries_ = 0;
  othersMaySearchNow_ = true;
  roomLooks_ = 0;
  RelayService* relay = Relay();
  // Still in the room, the search waits for OnLeftRoom. If the room was given up earlier, the
  // search goes out below, and JoinRandomRoom holds it back should that leave still be running.
  if (relay != nullptr && relay->LocalPlayer()) {
    searchOnLeft_ = true;
    LeaveRelayRoom(false);
    return;
  }
  if (RelayConnected()) JoinRandomRoom();
}

// The match forgets the opponent first; StartGameSetUp then waits in the same room for the next
// one.
void NetworkManager::OpponentLeftLobby() {
  if (GamePlayManager* manager = GamePlayManager::Registered()) manager->OpponentGone();
  HideOpponentAvatar();
  SetSearchingText("Searching...");
  SetPlayButtonText("Play");
  ShowPlayButton(true);
  SetPlayButtonInteractable(false);
  StartGameSetUp();
}

// Hides the whole object, which StartGameSetUp shows again for the next opponent;
// SwitchOffOpponentAvatarPicture disables only the image on it.
void NetworkManager::HideOpponentAvatar() {
  if (Settings* settings = Settings::Registered()) {
    if (settings->player2_Lobby_Image != nullptr) settings->player2_Lobby_Image->gameObject().SetShown(false);
  }
}

void NetworkManager::SwitchOffOpponentAvatarPicture() {
  if (Settings* settings = Settings::Registered()) {
    if (settings->player2_Lobby_Image != nullptr) settings->player2_Lobby_Image->enabled = false;
  }
}

void NetworkManager::ShowPlayButton(bool shown) {
  if (PlayButton != nullptr) PlayButton->SetShown(shown);
}

// Independent of ShowPlayButton: a button can be visible and still refuse presses, as it does
// during a search.
void NetworkManager::SetPlayButtonInteractable(bool interactable) {
  if (PlayButton == nullptr) return;
  if (auto* button = PlayButton->GetComponent<Button>()) button->interactable = interactable;
}

void NetworkManager::SetSearchingText(const std::string& text) {
  if (searchingText != nullptr) searchingText->text = text;
}

void NetworkManager::SetPlayButtonText(const std::string& text) {
  if (PlayButtonText != nullptr) PlayButtonText->text = text;
}

}  // namespace ttt
