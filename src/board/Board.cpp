/*
 * Builds the grid of tiles, places marks on it and ends the game when a placed mark completes a
 * line or fills the board. Start sizes the cell arrays and creates the tiles; after that each
 * accepted move goes from template to GamePiece to its slot in _allGamePieces, is counted in
 * touchCount and is tested with IsGameOver. An ended game passes to ShowWinningLine and
 * GameOverDisplayPanel, and ClearBoard undoes their work before the next one. Changed settings
 * come in through LoadSettingsData, which swaps the templates and rebuilds the marks already
 * placed.
 */
#include "board/Board.h"

#include <string>

#include "menus/NewGame.h"
#include "menus/Settings.h"

namespace ttt {

namespace {
constexpr float kCellSpacing = 2.4f;

std::string CellName(const char* prefix, int x, int y) {
  return std::string(prefix) + "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}
}  // namespace

// Runs its body once: a second pass would empty both arrays and lay a second set of tiles over the
// first.
void Board::Start() {
  if (setUp_) return;
  setUp_ = true;
  audioSource = gameObject().GetComponent<AudioSource>();
  // A negative width or height counts as zero, giving empty arrays for which InRange refuses every
  // cell. The arrays must have their size before CreateBoard writes tiles into them.
  const auto cells =
      static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0);
  _allTiles.assign(cells, nullptr);
  _allGamePieces.assign(cells, nullptr);
  CreateBoard();
  if (NewGame* config = NewGame::Instance(services().log)) isPCTurn = config->NewGameisPCTurn;
  RestartAndReplay();
}

void Board::Update() {
  if (processesFrames && services().keys.IsHeld(Key::Back)) {
    services().log.Info("Application is quitting...");
    services().app.Quit();
  }
}

// The cell must hold a mark, since the result of PieceAt is used without a null test.
Vector2 Board::WorldOf(int x, int y) const {
  const Vector3 p = PieceAt(x, y)->gameObject().position();
  return {p.x, p.y};
}

void Board::CreateBoard() {
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const auto ix = static_cast<float>(2 * x);
      const auto iy = static_cast<float>(2 * y);
      // The step between cells is 2 plus a fifth of 2, so cell (2,1) lies at (4.8, 2.4). A cell
      // whose template gives no object keeps a null entry in _allTiles.
      GameObject* cell = scene().MakeFromTemplate(bgTile, {ix + ix * 0.2f, iy + iy * 0.2f, 0.0f}, &gameObject());
      if (cell == nullptr) continue;
      cell->name = "Tile[" + std::to_string(x) + "," + std::to_string(y) + "]";
      Tile* tile = cell->GetComponent<Tile>();
      if (tile == nullptr) tile = &cell->AddComponent<Tile>();
      tile->Init(x, y, this);
      _allTiles[Index(x, y)] = tile;
    }
  }
  CalculateCoordinatesForHash();
  if (Settings* settings = Settings::Instance(services().log)) settings->CreateHash();
}

bool Board::PlayerMove(int x, int y, float xPos, float yPos) {
  if (!InRange(x, y) || PieceAt(x, y) != nullptr || touchCount > width * height || !_playerCanMove || isGameOver) {
    return false;
  }
  // This gate is what refuses moves after a finished game, because GameOverDisplayPanel sets
  // isGameOver back to false and raises isUIOn.
  if (isUIOn) return false;
  GameObject* mark = scene().MakeFromTemplate(opponentPrefab, {xPos, yPos, 0.0f}, &gameObject());
  GamePiece* piece = mark != nullptr ? mark->GetComponent<GamePiece>() : nullptr;
  if (piece == nullptr) {
    // An object made without a GamePiece can't stand in the grid, so it goes again and neither the
    // grid nor the count has changed.
    scene().Destroy(mark);
    return false;
  }
  mark->name = CellName("X", x, y);
  SetPiece(x, y, piece);
  piece->Init(x, y);
  ++touchCount;

  // The count already includes this mark: a winning ninth mark on a 3x3 board gives 9 <= 9 and is
  // a win, not a draw. The line appears after 0.3 s and the panel after 1.3 s, which leaves the
  // line about a second on its own.
  if (IsGameOver(x, y, piece) && touchCount <= width * height) {
    isGameOver = true;
    ShowWinningLine(winningLine, 0.3f);
    touchCount = 0;
    services().log.Info("Player Won");
    GameOverDisplayPanel(true, PlayerRef::Player1, 1.3f);
    return false;
  }
  const GamePiece* own = opponentPrefab->GetComponent<GamePiece>();
  // A draw needs all three: no move left, no line for player 1's mark, and at least as many
  // counted marks as cells. It still returns true like an ordinary move, so callers can't learn of
  // it from the result.
  if (isMoveLeft() || IsGameOver(x, y, own) || touchCount < width * height) return true;

  services().log.Info("Draw!");
  PlayPlayer1Animation(false);
  PlayPlayer2Animation(false);
  touchCount = 0;
  GameOverDisplayPanel(true, PlayerRef::None, 0.5f);
  return true;
}

// Unlike PlayerMove, this tests neither the input gates nor isGameOver, so the caller decides
// whether a move is allowed now. The turn flags and indicators change only once the mark is
// placed; a refused move leaves the turn as it was.
bool Board::CreateGameObject(Prefab gameObjectTemplate, int x, int y, float xPos, float yPos, bool isPlayer1,
                             bool isPlayer2, PlayerRef playerRef) {
  if (!InRange(x, y) || PieceAt(x, y) != nullptr) return false;
  GameObject* mark = scene().MakeFromTemplate(gameObjectTemplate, {xPos, yPos, 0.0f}, &gameObject());
  GamePiece* piece = mark != nullptr ? mark->GetComponent<GamePiece>() : nullptr;
  if (piece == nullptr) {
    scene().Destroy(mark);
    return false;
  }
  SetPiece(x, y, piece);
  piece->Init(x, y);
  isPlayer1Turn = isPlayer1;
  isPlayer2Turn = isPlayer2;
  ++touchCount;
  PlayPlayer1Animation(isPlayer1);
  PlayPlayer2Animation(isPlayer2);

  if (IsGameOver(x, y, piece) && touchCount <= width * height) {
    isGameOver = true;
    ShowWinningLine(winningLine, 0.3f);
    touchCount = 0;
    PlayPlayer1Animation(false);
    PlayPlayer2Animation(false);
    GameOverDisplayPanel(true, playerRef, 1.3f);
    return false;
  }
  if (isMoveLeft() || touchCount > width * height) return true;

  // Here a draw returns false, the same as a win, whereas PlayerMove returns true for it.
  isGameOver = true;
  touchCount = 0;
  PlayPlayer1Animation(false);
  PlayPlayer2Animation(false);
  GameOverDisplayPanel(true, PlayerRef::None, 0.5f);
  return false;
}

void Board::ClearBoard() {
  // Comes first so that a winning line still waiting to appear can't be created after the old one
  // has been removed.
  StopEndOfGameDisplay();
  RecordPlayedGame();
  if (winningLinePrefab != nullptr) {
    GameObject* line = winningLinePrefab;
    winningLinePrefab = nullptr;
    scene().Destroy(line);
  }
  for (auto& piece : _allGamePieces) {
    if (piece == nullptr) continue;
    // The slot is emptied before the object is destroyed, so the grid never points at a destroyed
    // mark.
    GamePiece* old = piece;
    piece = nullptr;
    scene().Destroy(&old->gameObject());
  }
}

void Board::RecordPlayedGame() {
  const NewGame* config = NewGame::Instance(services().log);
  if (config == nullptr) return;
  // A copy, so later changes in the menu don't alter what is known of the game on the board.
  played_ = PlayedGame{config->gameMode, config->cpuDifficulty, config->playerSymbol, config->opponentSymbol};
}

Prefab Board::GetPrefab(PlayerSymbol playerSymbol) const {
  Settings* settings = Settings::Instance(services().log);
  if (settings == nullptr) return nullptr;
  switch (playerSymbol) {
    case PlayerSymbol::Naught:
      return settings->CurrentNaughtPrefab;
    case PlayerSymbol::Cross:
      return settings->CurrentCrossPrefab;
  }
  return nullptr;
}

void Board::LoadSettingsData() {
  NewGame* config = NewGame::Instance(services().log);
  if (config == nullptr) return;
  // The names run crosswise: opponentPrefab takes the player's symbol and playerPrefab the
  // opponent's.
  opponentPrefab = GetPrefab(config->playerSymbol);
  playerPrefab = GetPrefab(config->opponentSymbol);
  ReplaceAllPrefabs();
}

namespace {
bool PrefabIs(Prefab prefab, PieceType type) {
  const GamePiece* piece = prefab != nullptr ? prefab->GetComponent<GamePiece>() : nullptr;
  return piece != nullptr && piece->pieceType == type;
}
}  // namespace

Prefab Board::GetCrossPrefab() const {
  // Only opponentPrefab is tested; playerPrefab is returned untested, which relies on the two
  // being of different kinds.
  return PrefabIs(opponentPrefab, PieceType::Cross) ? opponentPrefab : playerPrefab;
}

Prefab Board::GetNaughtPrefab() const {
  return PrefabIs(opponentPrefab, PieceType::Naught) ? opponentPrefab : playerPrefab;
}

void Board::ReplaceAllPrefabs() {
  const Prefab cross = GetCrossPrefab();
  const Prefab naught = GetNaughtPrefab();
  for (auto& piece : _allGamePieces) {
    if (piece == nullptr) continue;
    GamePiece* old = piece;
    const Vector3 at = old->gameObject().position();
    // The new template follows the old mark's kind, not its owner, so a cross stays a cross even
    // when the players have swapped symbols.
    GameObject* mark = scene().MakeFromTemplate(old->pieceType == PieceType::Cross ? cross : naught, {at.x, at.y, 0.0f},
                                                &gameObject());
    GamePiece* fresh = mark != nullptr ? mark->GetComponent<GamePiece>() : nullptr;
    // Without a template the old mark stays rather than leaving a hole.
    if (fresh == nullptr) {
      scene().Destroy(mark);
      continue;
    }
    fresh->Init(old->xIndex, old->yIndex);
    piece = fresh;
    scene().Destroy(&old->gameObject());
  }
}

}  // namespace ttt
