#pragma once

#include <array>
#include <string>

namespace ttt::test {

// The CPU's complete minimax search written out plainly on nine characters, cells (0,0) (0,1) ... (2,2) each
// 'X', 'O' or '.': every line tested cell by cell in the rules' order, no pruning, no shortcuts. The reference that
// the game's own search must agree with.
class CompleteSearch {
 public:
  // The cell `me` plays, as x * 3 + y; -1 when no cell is free.
  int Best(std::string cells, char me) {
    cells_ = cells;
    me_ = me;
    opponent_ = me == 'X' ? 'O' : 'X';
    nodes_ = 0;
    int bestMove = -1;
    int bestValue = -100000;
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        if (At(x, y) != '.') continue;
        Put(x, y, me_);
        const int value = MiniMax(false);
        Put(x, y, '.');
        if (value > bestValue) {
          bestValue = value;
          bestMove = x * 3 + y;
        }
      }
    }
    return bestMove;
  }
  // Positions valued below the top level by the last search.
  long nodes() const { return nodes_; }

 private:
  char At(int x, int y) const { return cells_[static_cast<std::size_t>(x * 3 + y)]; }
  void Put(int x, int y, char mark) { cells_[static_cast<std::size_t>(x * 3 + y)] = mark; }
  bool Horizontal(int y, char mark) const { return At(0, y) == mark && At(1, y) == mark && At(2, y) == mark; }
  bool Vertical(int x, char mark) const { return At(x, 0) == mark && At(x, 1) == mark && At(x, 2) == mark; }
  bool Diagonal(char mark) const {
    return (At(0, 0) == mark && At(1, 1) == mark && At(2, 2) == mark) ||
           (At(0, 2) == mark && At(1, 1) == mark && At(2, 0) == mark);
  }
  int Score() const {
    for (int i = 0; i < 3; ++i) {
      if (Horizontal(i, me_)) return 10;
      if (Horizontal(i, opponent_)) return -10;
    }
    for (int i = 0; i < 3; ++i) {
      if (Vertical(i, me_)) return 10;
      if (Vertical(i, opponent_)) return -10;
    }
    if (Diagonal(me_)) return 10;
    if (Diagonal(opponent_)) return -10;
    return 0;
  }
  int MiniMax(bool isMaximizer) {
    ++nodes_;
    const int score = Score();
    if (score != 0) return score;
    if (cells_.find('.') == std::string::npos) return 0;
    int best = isMaximizer ? -1000000 : 1000000;
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        if (At(x, y) != '.') continue;
        Put(x, y, isMaximizer ? me_ : opponent_);
        const int value = MiniMax(!isMaximizer);
        Put(x, y, '.');
        best = isMaximizer ? std::max(best, value) : std::min(best, value);
      }
    }
    return best;
  }

  std::string cells_;
  char me_ = 'O';
  char opponent_ = 'X';
  long nodes_ = 0;
};

// Calls `visit(cells, toMove)` once for every position that can arise in a game from the empty board, with either
// mark moving first: every position before its end, and the final ones (a line or a full board).
template <class Visit>
void ForEveryPositionThatCanArise(Visit&& visit) {
  std::array<bool, 19683 * 2> seen{};
  auto code = [](const std::string& cells, char toMove) {
    int c = 0;
    for (char cell : cells) c = c * 3 + (cell == 'X' ? 1 : cell == 'O' ? 2 : 0);
    return static_cast<std::size_t>(c) * 2 + (toMove == 'X' ? 1 : 0);
  };
  auto over = [](const std::string& b) {
    static constexpr int kLines[8][3] = {{0, 3, 6}, {1, 4, 7}, {2, 5, 8}, {0, 1, 2},
                                         {3, 4, 5}, {6, 7, 8}, {0, 4, 8}, {2, 4, 6}};
    for (const auto& l : kLines) {
      if (b[static_cast<std::size_t>(l[0])] != '.' &&
          b[static_cast<std::size_t>(l[0])] == b[static_cast<std::size_t>(l[1])] &&
          b[static_cast<std::size_t>(l[1])] == b[static_cast<std::size_t>(l[2])]) {
        return true;
      }
    }
    return b.find('.') == std::string::npos;
  };
  auto walk = [&](auto& self, std::string& cells, char toMove) -> void {
    const std::size_t key = code(cells, toMove);
    if (seen[key]) return;
    seen[key] = true;
    visit(static_cast<const std::string&>(cells), toMove);
    if (over(cells)) return;
    for (std::size_t i = 0; i < 9; ++i) {
      if (cells[i] != '.') continue;
      cells[i] = toMove;
      self(self, cells, toMove == 'X' ? 'O' : 'X');
      cells[i] = '.';
    }
  };
  for (char first : {'X', 'O'}) {
    std::string empty(9, '.');
    walk(walk, empty, first);
  }
}

}  // namespace ttt::test
