#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/GamePiece.h"
#include "board/PlayedGame.h"
#include "board/Tile.h"
#include "common/Enums.h"
#include "common/PlayedMoveData.h"
#include "common/Vector.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {

class RelayView;

// The one playing grid: cells, placed marks, the rules, local turns, the CPU and the end-of-game display.
// Operations are defined in the folder of the subsystem they belong to.
class Board : public ComponentOf<Board> {
 public:
  // The three input gates. A tap on a cell is refused while isUIOn or isLock is set.
  static inline bool isPCTurn = false;
  static inline bool isUIOn = false;
  static inline bool isLock = false;
  // Back to the values the program starts with.
  static void ResetGates() { isPCTurn = isUIOn = isLock = false; }

  // Fields in the order the scene sets them.
  bool isGameOver = false;
  int touchCount = 0;
  bool isPlayer1Turn = true;
  bool isPlayer2Turn = true;
  int height = 3;
  int width = 3;
  GameObject* GameOverObject = nullptr;
  Prefab bgTile = nullptr;
  Text* ResultHeader = nullptr;
  Text* ResultLiner = nullptr;
  Text* Player1WinningStatus = nullptr;
  Text* Player2WinningStatus = nullptr;
  Color LoserColor{1.0f, 0.3f, 0.3f, 1.0f};
  Color WinnerColor{0.3f, 0.9f, 0.4f, 1.0f};
  Animator* player1Animator = nullptr;
  Animator* player2Animator = nullptr;
  Prefab WinningHorizontalLinePrefab = nullptr;
  Prefab WinningVerticalLinePrefab = nullptr;
  Prefab WinningDiagonalLinePrefab = nullptr;
  GameObject* NewGameBtn = nullptr;
  // The game-over panel's card, and what shows instead while the player looks at the final board.
  GameObject* GameOverCard = nullptr;
  GameObject* FinalBoardBar = nullptr;
  AudioClip winSound;
  AudioClip loseSound;
  AudioSource* audioSource = nullptr;
  std::vector<GamePiece*> winningPieces;
  Prefab opponentPrefab = nullptr;  // player 1's mark
  Prefab playerPrefab = nullptr;    // player 2's mark
  bool canPCMove = false;
  WinningLine winningLine = WinningLine::None;
  GameObject* winningLinePrefab = nullptr;
  Vector3 xPos1, xPos2, yPos1, yPos2;
  // The per-frame processing (the back key); the online lobby switches it off.
  bool processesFrames = true;
  // Hears of every finished game (the score); may be empty.
  GameEndListener onGameEnd;

  // Engine events.
  void Start() override;
  void Update() override;

  // Grid and placement.
  void CreateBoard();
  // The person's move against the CPU. False when nothing was placed or when the move won the game.
  bool PlayerMove(int x, int y, float xPos, float yPos);
  // A two-player move with the mark `gameObject`. False when nothing was placed or when the game ended.
  bool CreateGameObject(Prefab gameObject, int x, int y, float xPos, float yPos, bool isPlayer1, bool isPlayer2,
                        PlayerRef playerRef);
  // Both ways into a new game, the local restart and the online match, start here: the last game's marks and line
  // go, what its end still had to show stops and its result panel closes, and the game about to begin is recorded.
  void ClearBoard();
  // The game on the board now (or the last one, once it has ended).
  const PlayedGame& Played() const { return played_; }
  // The current theme's template for a mark; none for a value that names no mark.
  Prefab GetPrefab(PlayerSymbol playerSymbol) const;
  void LoadSettingsData();
  void ReplaceAllPrefabs();
  Prefab GetCrossPrefab() const;
  Prefab GetNaughtPrefab() const;
  // Panels opening and closing raise and lower the panel gate; a finished game keeps it raised until the next game.
  void SetUIValue(bool value) { isUIOn = value || gameFinished_; }

  // Rules.
  bool IsGameOver(int x, int y, const GamePiece* gamePiece);
  bool CheckHorizontally(int x, int y, const GamePiece* gamePiece);
  bool CheckVertically(int x, int y, const GamePiece* gamePiece);
  bool CheckDiagonally(const GamePiece* gamePiece);
  bool isMoveLeft() const;

  // End-of-game display.
  void GameOverDisplayPanel(bool value, PlayerRef winner, float timeToDisplay = 0.5f);
  void ShowWinningLine(WinningLine line, float timeToExecute = 0.3f);
  Routine ShowWinningLineRoutine(WinningLine line, float timeToExecute);
  Routine GameOverDisplayRoutine(bool value, PlayerRef winner, float timeToDisplay);
  // Slides the game-over card aside so that the final board with its winning line shows (true), or brings it back.
  // The panel stays up and keeps the board from taking taps; what runs on it (the online countdowns) runs on.
  void ShowFinalBoard(bool shown);
  bool FinalBoardShown() const { return finalBoardShown_; }
  // A null pointer leaves that label as it was; both status labels are emptied.
  void DisplayResultLinerMessage(const std::string* LinerMessage, const std::string* resultHeaderMessage = nullptr);

  // Grid lines.
  void CalculateCoordinatesForHash();

  // Game start and local turns.
  void StartPlaying(int xIndex, int yIndex, float xPos, float yPos);
  void RestartAndReplay();
  void TwoPlayerAnimationSetup(bool player1, bool player2);
  void PlayPlayer1Animation(bool value);
  void PlayPlayer2Animation(bool value);

  // The CPU.
  void PCMove(int playerX, int playerY, float percentageToWin);

  // The online move exchange.
  // Takes the board's shared view on the relay, once; moves arrive through it.
  void TakeSharedView();
  // True when the record is present and its cell is on the grid and empty.
  bool MultiplayerIsValidMove(const PlayedMoveData* data) const;
  // Places a move on this board and tests it.
  void MultiplayerPlayMove(const PlayedMoveData* data);
  // Sends the move, made in turn `turn` of the match, to the other device; false when it was not sent.
  bool MoveIsPlayed(const PlayedMoveData* data, int turn);
  // A move made on the other device.
  void RPCMultiPlayerPlayMove(int xIndex, int yIndex, float xPos, float yPos, int currentState);
  // A move from player `sender` of the relay, for the turn it names when it names one: checked, then placed.
  void ReceiveMove(int sender, PlayedMoveData data, int currentState, std::optional<int> turn);

  // Read access for the other subsystems and tests. Out-of-range cells give none.
  bool InRange(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && Index(x, y) < _allGamePieces.size();
  }
  GamePiece* PieceAt(int x, int y) const { return InRange(x, y) ? _allGamePieces[Index(x, y)] : nullptr; }
  Tile* TileAt(int x, int y) const { return InRange(x, y) ? _allTiles[Index(x, y)] : nullptr; }
  Vector2 WinningCenter() const { return _winningCenterCoords; }
  bool PlayerCanMove() const { return _playerCanMove; }
  bool IsSetUp() const { return setUp_; }
  // Positions the last search valued below its top level.
  long LastSearchNodes() const { return searchNodes_; }

 private:
  friend class BoardProbe;

  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(x) * static_cast<std::size_t>(height) + y; }
  void SetPiece(int x, int y, GamePiece* piece) { _allGamePieces[Index(x, y)] = piece; }
  bool Matches(int x, int y, const GamePiece* gamePiece) const;
  Vector2 WorldOf(int x, int y) const;

  void PlayTwoPlayerMode(int xIndex, int yIndex, float xPos, float yPos);
  void PlayMultiPlayerMode(int xIndex, int yIndex, float xPos, float yPos);
  Prefab MultiplayerGetPrefab(CurrentState currentState) const;
  PlayerRef MultiPlayerGetPlayerRef(CurrentState currentState) const;
  void PlaySingleModeHard(int xIndex, int yIndex, float xPos, float yPos, float percentageToWin = 1.0f);
  Vector2 GetCornerPos();
  Vector2 PlaySinglePlayRandomMove();
  Vector2 FindBestMove(GamePiece* me, GamePiece* opponent);
  int MiniMax(int depth, bool isMaximizer, GamePiece* me, GamePiece* opponent);
  int CalculateScore(GamePiece* me, GamePiece* opponent) const;
  void PlayPCMove(int x, int y, float xPos, float yPos);
  Routine PlayPCMoveRoutine(int x, int y, float xPos, float yPos);

  std::vector<Tile*> _allTiles;
  std::vector<GamePiece*> _allGamePieces;
  Vector2 _winningCenterCoords;
  bool _playerCanMove = true;
  bool setUp_ = false;
  RoutineHandle cpuTurn_;
  std::shared_ptr<RelayView> sharedView_;
  // The finished game's winning line and game-over panel still waiting to show; the game counts as finished from
  // its last move until the next game clears the board.
  std::vector<RoutineHandle> endOfGame_;
  bool gameFinished_ = false;
  PlayedGame played_;
  bool finalBoardShown_ = false;
  void RecordPlayedGame();
  void KeepEndOfGameRoutine(RoutineHandle routine);
  void StopEndOfGameDisplay();
  // The search's view of the grid: one bit per cell for each mark kind, and the cells of every line.
  void PrepareSearch();
  bool HasLine(std::uint32_t bits) const;
  bool HasLineSlow(std::uint32_t bits) const;
  long searchNodes_ = 0;
  std::uint32_t crossBits_ = 0;
  std::uint32_t naughtBits_ = 0;
  std::array<std::uint32_t, 8> rowMasks_{};
  std::array<std::uint32_t, 8> columnMasks_{};
  std::uint32_t mainDiagonalMask_ = 0;
  std::uint32_t antiDiagonalMask_ = 0;
  std::uint32_t everyCell_ = 0;
  std::array<std::uint8_t, 512> lineTable_{};
  int lineTableCells_ = 0;
};

}  // namespace ttt
