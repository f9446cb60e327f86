#include <algorithm>
#include <array>
#include <cstdint>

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

// The cells of every line of one board, in the order the score tests them.
struct Lines {
  const std::uint32_t* rows;
  int rowCount;
  const std::uint32_t* columns;
  int columnCount;
  std::uint32_t mainDiagonal;
  std::uint32_t antiDiagonal;
};

// +10 when `mine` holds a full line, -10 when `theirs` does; where both do, the first full line in test order
// decides: rows, then columns, each tested for `mine` first, then the diagonals.
int ScoreLines(std::uint32_t mine, std::uint32_t theirs, const Lines& lines) {
  for (int i = 0; i < lines.rowCount; ++i) {
    if (Full(mine, lines.rows[i])) return kWin;
    if (Full(theirs, lines.rows[i])) return -kWin;
  }
  for (int i = 0; i < lines.columnCount; ++i) {
    if (Full(mine, lines.columns[i])) return kWin;
    if (Full(theirs, lines.columns[i])) return -kWin;
  }
  if (Full(mine, lines.mainDiagonal) || Full(mine, lines.antiDiagonal)) return kWin;
  if (Full(theirs, lines.mainDiagonal) || Full(theirs, lines.antiDiagonal)) return -kWin;
  return 0;
}

// The value of every position of the 3 x 3 board for the side called `me`, with either side to move, as the
// complete minimax search gives it: each cell empty, mine or theirs. Values do not depend on the depth, so the
// whole game tree is valued once, while the program starts, and a search then costs a look-up per free cell.
class ThreeByThreeValues {
 public:
  static constexpr int kCells = 9;
  static constexpr int kPositions = 19683;  // 3^9

  ThreeByThreeValues() {
    constexpr std::uint32_t rows[] = {0b001001001, 0b010010010, 0b100100100};
    constexpr std::uint32_t columns[] = {0b000000111, 0b000111000, 0b111000000};
    const Lines lines{rows, 3, columns, 3, 0b100010001, 0b001010100};
    std::array<int, kCells> weight{};
    for (int i = 0, w = 1; i < kCells; ++i, w *= 3) weight[static_cast<std::size_t>(i)] = w;
    for (std::uint32_t bits = 0; bits < (1u << kCells); ++bits) {
      int code = 0;
      for (int i = 0; i < kCells; ++i) code += (bits >> i & 1u) != 0 ? weight[static_cast<std::size_t>(i)] : 0;
      ternary_[bits] = static_cast<std::uint16_t>(code);
    }
    // A move only adds to the code, so going downwards every position comes after the positions it leads to.
    for (int code = kPositions - 1; code >= 0; --code) {
      std::uint32_t mine = 0;
      std::uint32_t theirs = 0;
      for (int i = 0, rest = code; i < kCells; ++i, rest /= 3) {
        if (rest % 3 == 1) mine |= 1u << i;
        if (rest % 3 == 2) theirs |= 1u << i;
      }
      const int score = ScoreLines(mine, theirs, lines);
      const std::uint32_t freeCells = 0x1FFu & ~(mine | theirs);
      for (int maximizer = 0; maximizer < 2; ++maximizer) {
        int best = score;
        if (score == 0 && freeCells != 0) {
          best = maximizer != 0 ? kMaximiserStart : kMinimiserStart;
          for (int i = 0; i < kCells; ++i) {
            if ((freeCells >> i & 1u) == 0) continue;
            const int child = code + (maximizer != 0 ? 1 : 2) * weight[static_cast<std::size_t>(i)];
            const int value = values_[Slot(child, maximizer == 0)];
            best = maximizer != 0 ? std::max(best, value) : std::min(best, value);
          }
        }
        values_[Slot(code, maximizer != 0)] = static_cast<std::int8_t>(best);
      }
    }
  }

  int Of(std::uint32_t mine, std::uint32_t theirs, bool isMaximizer) const {
    return values_[Slot(ternary_[mine] + 2 * ternary_[theirs], isMaximizer)];
  }

 private:
  static std::size_t Slot(int code, bool isMaximizer) {
    return static_cast<std::size_t>(code) * 2 + (isMaximizer ? 1 : 0);
  }

  std::array<std::uint16_t, 1u << kCells> ternary_{};
  std::array<std::int8_t, 2 * kPositions> values_{};
};

const ThreeByThreeValues& Values() {
  static const ThreeByThreeValues values;
  return values;
}
// Valued before main() runs, so that no reply of the CPU waits for it.
[[maybe_unused]] const ThreeByThreeValues& gValuedAtStart = Values();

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
  // Both sides hold a line: the first in test order decides. Rows are bounded by the width and columns by the
  // height, as the rules' line tests are; the board is square.
  const Lines lines{rowMasks_.data(),        std::min(width, height), columnMasks_.data(),
                    std::min(width, height), mainDiagonalMask_,       antiDiagonalMask_};
  return ScoreLines(mine, theirs, lines);
}

int Board::MiniMax(int depth, bool isMaximizer, GamePiece* me, GamePiece* opponent) {
  ++searchNodes_;
  // Two different kinds of mark on the 3 x 3 board: the value is known already.
  if (width == 3 && height == 3 && me->pieceType != opponent->pieceType) {
    const std::uint32_t mine = me->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
    const std::uint32_t theirs = opponent->pieceType == PieceType::Cross ? crossBits_ : naughtBits_;
    return Values().Of(mine, theirs, isMaximizer);
  }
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
