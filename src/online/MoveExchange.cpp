/*
 * Puts the marks of an online game on the board, whether they come from a tap here or from the
 * other device. A tap enters through PlayMultiPlayerMode, which places the mark and then sends it;
 * a move from the relay enters through ReceiveMove and is not sent on. Both paths ask
 * GamePlayManager for admission first and meet in MultiplayerPlayMove, which fills the cell,
 * closes the turn and reports either the end of the game or the next turn. Both boards therefore
 * run the same steps for each move.
 */
#include <functional>
#include <optional>
#include <string>

#include "board/Board.h"
#include "common/BoolText.h"
#include "menus/Settings.h"
#include "online/GamePlayManager.h"
#include "online/NetworkManager.h"
#include "platform/Haptics.h"
#include "platform/RelayView.h"

namespace ttt {

// Needs the relay service to exist. A second call returns at once, so the handlers are registered
// on one view only.
void Board::TakeSharedView() {
  if (sharedView_ != nullptr || services().relay == nullptr) return;
  sharedView_ = std::make_shared<RelayView>(*services().relay, RelayView::kBoard);
  // The handlers capture a plain reference: a copy of the shared pointer inside the view's own
  // handlers would keep the view alive for ever.
  RelayView& view = *sharedView_;
  // The move's turn travels as a sixth argument; a sender that does not add it is still understood.
  sharedView_->On("RPCMultiPlayerPlayMove",
                  std::function<void(std::int32_t, std::int32_t, float, float, std::int32_t, std::int32_t)>(
                      [this, &view](std::int32_t x, std::int32_t y, float xPos, float yPos, std::int32_t currentState,
                                    std::int32_t turn) {
                        ReceiveMove(view.sender(), {x, y, xPos, yPos}, currentState, turn);
                      }));
  sharedView_->On("RPCMultiPlayerPlayMove",
                  std::function<void(std::int32_t, std::int32_t, float, float, std::int32_t)>(
                      [this, &view](std::int32_t x, std::int32_t y, float xPos, float yPos, std::int32_t currentState) {
                        ReceiveMove(view.sender(), {x, y, xPos, yPos}, currentState, std::nullopt);
                      }));
}

// An absent turn means the five-argument form was received. The cell is checked after the manager
// has accepted sender, mark and turn.
void Board::ReceiveMove(int sender, PlayedMoveData data, int currentState, std::optional<int> turn) {
  GamePlayManager* manager = GamePlayManager::Instance(services().log);
  if (manager == nullptr || !manager->AdmitReceivedMove(sender, currentState, turn)) return;
  if (!MultiplayerIsValidMove(&data)) {
    services().log.Info("Refused RPCMultiPlayerPlayMove: cell " + std::to_string(data.xIndex) + "," +
                        std::to_string(data.yIndex) + " is taken or off the board");
    return;
  }
  RPCMultiPlayerPlayMove(data.xIndex, data.yIndex, data.xPos, data.yPos, currentState);
}

void Board::PlayMultiPlayerMode(int xIndex, int yIndex, float xPos, float yPos) {
  PlayedMoveData data(xIndex, yIndex, xPos, yPos);
  GamePlayManager* manager = GamePlayManager::Instance(services().log);
  // Both flags fall back to false without a manager, so such a tap is refused. AdmitLocalMove
  // stands last in the condition below and is asked only when the other checks have passed.
  const bool canTouch = manager != nullptr && manager->canTouch;
  const bool started = manager != nullptr && manager->isMultiPlayerGameStarted;
  // Once the turn's move is placed the turn is over, even before the match loop notices it.
  if (!MultiplayerIsValidMove(&data) || !canTouch || !started || !manager->AdmitLocalMove()) {
    services().log.Info("GamePlayManager.Instance.canTouch = " + std::string(BoolText(canTouch)));
    if (services().haptics != nullptr) services().haptics->Vibrate();
    return;
  }
  const NetworkManager* network = NetworkManager::Instance();
  if (touchCount <= width * height && network != nullptr) {
    // The flags flip before the mark is placed, because a win or draw in MultiplayerPlayMove
    // clears both; flipping afterwards would set one again after the game ended.
    if (isPlayer1Turn && !isPlayer2Turn) {
      services().log.Info("Player1 move");
      isPlayer1Turn = false;
      isPlayer2Turn = true;
      data.currentState = network->mycurrentState;
    } else if (!isPlayer1Turn && isPlayer2Turn) {
      services().log.Info("Player2 move");
      isPlayer1Turn = true;
      isPlayer2Turn = false;
      data.currentState = network->oppopnentCurrentState;
    }
  }
  // Read before placing, since placing closes this turn and may begin the next, while the other
  // device needs the turn this move was admitted for.
  const int turn = manager->TurnOfNextMove();
  MultiplayerPlayMove(&data);
  MoveIsPlayed(&data, turn);
}

// The range test must come before PieceAt, so no cell off the board is looked up.
bool Board::MultiplayerIsValidMove(const PlayedMoveData* data) const {
  return data != nullptr && InRange(data->xIndex, data->yIndex) && PieceAt(data->xIndex, data->yIndex) == nullptr;
}

// Ends in one of three ways once the piece is set: win, draw or next turn.
void Board::MultiplayerPlayMove(const PlayedMoveData* data) {
  if (!MultiplayerIsValidMove(data)) return;
  // The mark goes to this board's own cell: both boards are laid out alike, and a position from the network
  // could put it anywhere.
  const Tile* tile = TileAt(data->xIndex, data->yIndex);
  const Vector3 at = tile != nullptr ? tile->gameObject().position() : Vector3{data->xPos, data->yPos, 0.0f};
  GameObject* mark =
      scene().MakeFromTemplate(MultiplayerGetPrefab(data->currentState), {at.x, at.y, 0.0f}, &gameObject());
  // Without a GamePiece the move stops here, before the cell is filled, the turn closed or
  // touchCount raised.
  GamePiece* piece = mark != nullptr ? mark->GetComponent<GamePiece>() : nullptr;
  if (piece == nullptr) {
    scene().Destroy(mark);
    return;
  }
  SetPiece(data->xIndex, data->yIndex, piece);
  piece->Init(data->xIndex, data->yIndex);

  GamePlayManager* manager = GamePlayManager::Instance(services().log);
  if (manager != nullptr) manager->MovePlaced();
  ++touchCount;
  const int cells = width * height;
  // The win is tested before the draw, so a last move that fills the board and completes a line
  // counts as a win: on a 3 by 3 board touchCount is then 9, which still passes the limit.
  if (IsGameOver(data->xIndex, data->yIndex, piece) && touchCount <= cells) {
    if (manager != nullptr) manager->GameOver();
    ShowWinningLine(winningLine, 0.3f);
    touchCount = 0;
    PlayPlayer1Animation(false);
    PlayPlayer2Animation(false);
    isPlayer1Turn = false;
    isPlayer2Turn = false;
    GameOverDisplayPanel(true, MultiPlayerGetPlayerRef(data->currentState), 1.3f);
    return;
  }
  if (!isMoveLeft() && touchCount <= cells) {
    touchCount = 0;
    if (manager != nullptr) manager->GameOver();
    services().log.Info("Draw!");
    PlayPlayer1Animation(false);
    PlayPlayer2Animation(false);
    isPlayer1Turn = false;
    isPlayer2Turn = false;
    GameOverDisplayPanel(true, PlayerRef::None, 0.5f);
    return;
  }
  if (manager != nullptr) manager->BeginNextTurn();
}

// The argument order must match the six-argument handler in TakeSharedView.
bool Board::MoveIsPlayed(const PlayedMoveData* data, int turn) {
  if (data == nullptr || sharedView_ == nullptr ||
      !sharedView_->Call(RelayTarget::Others, "RPCMultiPlayerPlayMove",
                         {data->xIndex, data->yIndex, data->xPos, data->yPos,
                          static_cast<std::int32_t>(data->currentState), static_cast<std::int32_t>(turn)})) {
    services().log.Info("Cannot call RPCMoveIsPlayed");
    return false;
  }
  return true;
}

// Reached through ReceiveMove, which has checked the sender's mark and turn.
void Board::RPCMultiPlayerPlayMove(int xIndex, int yIndex, float xPos, float yPos, int currentState) {
  PlayedMoveData data(xIndex, yIndex, xPos, yPos);
  // 1 becomes Naught and any other number Cross, so the mark is never None here.
  data.currentState = currentState == 1 ? CurrentState::Naught : CurrentState::Cross;
  MultiplayerPlayMove(&data);
}

Prefab Board::MultiplayerGetPrefab(CurrentState currentState) const {
  const Settings* settings = Settings::Registered();
  if (settings == nullptr) return nullptr;
  switch (currentState) {
    case CurrentState::Cross:
      return settings->CurrentCrossPrefab;
    case CurrentState::Naught:
      return settings->CurrentNaughtPrefab;
    case CurrentState::None:
      break;
  }
  return nullptr;
}

// Player1 stands for this device's own mark, so the same winning move gives Player1 on one device
// and Player2 on the other.
PlayerRef Board::MultiPlayerGetPlayerRef(CurrentState currentState) const {
  if (currentState == CurrentState::None) return PlayerRef::None;
  const NetworkManager* network = NetworkManager::Instance();
  return network != nullptr && currentState == network->mycurrentState ? PlayerRef::Player1 : PlayerRef::Player2;
}

}  // namespace ttt
