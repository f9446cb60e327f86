#include <algorithm>

#include "board/Board.h"

namespace ttt {

namespace {
constexpr int kWin = 10;
constexpr int kMaximiserStart = -1000000;
constexpr int kMinimiserStart = 1000000;
constexpr int kTopLevelStart = -100000;
// One bit per cell in 32 bits, and a line table for boards of up to nine cells.
constexpr int kMaxSide = 5;
constexpr int kTableCells = 9;

bool Full(std::uint32_t bits, std::uint32_t mask) { return mask != 0 && (bits & mask) == mask; }
}  // namespace

// The search copies the grid into one bit mask per mark kind and scores with line tests on the masks: they answer
// as the rules do, record nothing and leave the grid itself untouched. Cell (x, y) is bit x * height + y, so
// walking the free bits upwards visits cells in the scan order, x outer and y inner.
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
      if (const GamePiece* piece = PieceAt(x, y)) {
        (piece->pieceType == PieceType::Cross ? crossBits_ : naughtBits_) |= bit;
      }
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
  everyCell_ = (1u << (width * height)) - 1u;

  const int cells = width * height;
  if (cells <= kTableCells && lineTableCells_ != cells) {
    for (std::uint32_t bits = 0; bits < (1u << cells); ++bits) lineTable_[bits] = HasLineSlow(bits);
    lineTableCells_ = cells;
  }
}

bool Board::HasLineSlow(std::uint32_t bits) const {
  for (int i = 0; i < width; ++i) {
    if (i < height && Full(bits, rowMasks_[static_cast<std::size_t>(i)])) return true;
  }
  for (int i = 0; i < height; ++i) {
    if (i < width && Full(bits, columnMasks_[static_cast<std::size_t>(i)])) return true;
  }
  return Full(bits, mainDiagonalMask_) || Full(bits, antiDiagonalMask_);
}

bool Board::HasLine(std::uint32_t bits) const {
  return lineTableCells_ == width * height ? lineTable_[bits] != 0 : HasLineSlow(bits);
}

int Board::CalculateScore(GamePiece* me, GamePiece* opponent) const {
  const std::uint32_t mine = me->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
  const std::uint32_t theirs = opponent->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
  const bool mineFull = HasLine(mine);
  const bool theirsFull = HasLine(theirs);
  if (mineFull != theirsFull) return mineFull ? kWin : -kWin;
  if (!mineFull) return 0;
  // Both sides hold a line: the first line in test order decides, rows, then columns, then diagonals.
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
  return kWin;
}

int Board::MiniMax(int depth, bool isMaximizer, GamePiece* me, GamePiece* opponent) {
  ++searchNodes_;
  const int score = CalculateScore(me, opponent);
  if (score == kWin || score == -kWin) return score;
  const std::uint32_t freeCells = everyCell_ & ~(crossBits_ | naughtBits_);
  if (freeCells == 0) return 0;

  const GamePiece* mover = isMaximizer ? me : opponent;
  std::uint32_t& bits = mover->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
  int best = isMaximizer ? kMaximiserStart : kMinimiserStart;
  for (std::uint32_t rest = freeCells; rest != 0; rest &= rest - 1) {
    const std::uint32_t bit = rest & (~rest + 1);
    bits |= bit;
    const int value = MiniMax(depth + 1, !isMaximizer, me, opponent);
    bits &= ~bit;
    best = isMaximizer ? std::max(best, value) : std::min(best, value);
  }
  return best;
}

Vector2 Board::FindBestMove(GamePiece* me, GamePiece* opponent) {
  Vector2 bestMove{-1.0f, -1.0f};
  searchNodes_ = 0;
  if (me == nullptr || opponent == nullptr || width != height || width > kMaxSide) return bestMove;
  PrepareSearch();
  int bestValue = kTopLevelStart;
  std::uint32_t& bits = me->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
  for (int x = 0; x < height; ++x) {
    for (int y = 0; y < width; ++y) {
      if (PieceAt(x, y) != nullptr) continue;
      const std::uint32_t bit = 1u << Index(x, y);
      bits |= bit;
      const int value = MiniMax(0, false, me, opponent);
      bits &= ~bit;
      if (value > bestValue) {
        bestMove = {static_cast<float>(x), static_cast<float>(y)};
        bestValue = value;
      }
    }
  }
  return bestMove;
}

}  // namespace ttt
