#include <algorithm>

#include "board/Board.h"

namespace ttt {

namespace {
constexpr int kWin = 10;
constexpr int kMaximiserStart = -1000000;
constexpr int kMinimiserStart = 1000000;
constexpr int kTopLevelStart = -100000;
// The bit masks hold one bit per cell; larger boards than this are not searched.
constexpr int kMaxSide = 5;

bool Full(std::uint32_t bits, std::uint32_t mask) { return mask != 0 && (bits & mask) == mask; }
}  // namespace

// The line tests of the rules, on bit masks: they answer alike and record nothing.
void Board::PrepareSearch() {
  crossBits_ = naughtBits_ = 0;
  rowMasks_.fill(0);
  columnMasks_.fill(0);
  mainDiagonalMask_ = antiDiagonalMask_ = 0;
  int mainCells = 0;
  int antiCells = 0;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const std::uint32_t bit = 1u << Index(x, y);
      if (const GamePiece* piece = PieceAt(x, y)) BitsOf(piece) |= bit;
      rowMasks_[static_cast<std::size_t>(y)] |= bit;
      columnMasks_[static_cast<std::size_t>(x)] |= bit;
      if (x == y) {
        mainDiagonalMask_ |= bit;
        ++mainCells;
      }
      if (x + y + 1 == width) {
        antiDiagonalMask_ |= bit;
        ++antiCells;
      }
    }
  }
  // A diagonal counts only when it has as many cells as the board is wide.
  if (mainCells != width) mainDiagonalMask_ = 0;
  if (antiCells != width) antiDiagonalMask_ = 0;
}

int Board::CalculateScore(GamePiece* me, GamePiece* opponent) const {
  const std::uint32_t mine = me->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
  const std::uint32_t theirs = opponent->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
  for (int i = 0; i < width; ++i) {
    const std::uint32_t row = i < height ? rowMasks_[static_cast<std::size_t>(i)] : 0;
    if (Full(mine, row)) return kWin;
    if (Full(theirs, row)) return -kWin;
  }
  for (int i = 0; i < height; ++i) {
    const std::uint32_t column = i < width ? columnMasks_[static_cast<std::size_t>(i)] : 0;
    if (Full(mine, column)) return kWin;
    if (Full(theirs, column)) return -kWin;
  }
  if (Full(mine, mainDiagonalMask_) || Full(mine, antiDiagonalMask_)) return kWin;
  if (Full(theirs, mainDiagonalMask_) || Full(theirs, antiDiagonalMask_)) return -kWin;
  return 0;
}

int Board::MiniMax(int depth, bool isMaximizer, GamePiece* me, GamePiece* opponent) {
  const int score = CalculateScore(me, opponent);
  if (score == kWin || score == -kWin) return score;
  const std::uint32_t everyCell = (1u << (width * height)) - 1u;
  if (((crossBits_ | naughtBits_) & everyCell) == everyCell) return 0;

  GamePiece* mover = isMaximizer ? me : opponent;
  std::uint32_t& bits = BitsOf(mover);
  int best = isMaximizer ? kMaximiserStart : kMinimiserStart;
  for (int x = 0; x < height; ++x) {
    for (int y = 0; y < width; ++y) {
      if (!InRange(x, y) || PieceAt(x, y) != nullptr) continue;
      const std::uint32_t bit = 1u << Index(x, y);
      // The grid holds the template's own component for a moment; nothing else reads it meanwhile.
      SetPiece(x, y, mover);
      bits |= bit;
      const int value = MiniMax(depth + 1, !isMaximizer, me, opponent);
      bits &= ~bit;
      SetPiece(x, y, nullptr);
      best = isMaximizer ? std::max(best, value) : std::min(best, value);
    }
  }
  return best;
}

Vector2 Board::FindBestMove(GamePiece* me, GamePiece* opponent) {
  Vector2 bestMove{-1.0f, -1.0f};
  if (me == nullptr || opponent == nullptr || width > kMaxSide || height > kMaxSide) return bestMove;
  PrepareSearch();
  int bestValue = kTopLevelStart;
  std::uint32_t& bits = BitsOf(me);
  for (int x = 0; x < height; ++x) {
    for (int y = 0; y < width; ++y) {
      if (!InRange(x, y) || PieceAt(x, y) != nullptr) continue;
      const std::uint32_t bit = 1u << Index(x, y);
      SetPiece(x, y, me);
      bits |= bit;
      const int value = MiniMax(0, false, me, opponent);
      bits &= ~bit;
      SetPiece(x, y, nullptr);
      if (value > bestValue) {
        bestMove = {static_cast<float>(x), static_cast<float>(y)};
        bestValue = value;
      }
    }
  }
  return bestMove;
}

}  // namespace ttt
