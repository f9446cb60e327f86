// Reads positions from standard input and prints the cell the CPU's search chooses for each.
// Line: nine cells (0,0) (0,1) (0,2) (1,0) ... (2,2), each X, O or '.', a space, then the CPU's mark X or O.
// Output: "x y", or "-1 -1" when no cell is free. A malformed line prints "error: ..." and the tool goes on.
// With --check it reads nothing: it compares the search with the plain complete search in every position that
// can arise in a game and prints each disagreement; status 1 when there is one.
#include <iostream>
#include <string>

#include "support/CompleteSearch.h"
#include "support/SearchBoard.h"

namespace {

int Check() {
  ttt::bench::SearchBoard board;
  ttt::test::CompleteSearch complete;
  long positions = 0;
  long disagreements = 0;
  ttt::test::ForEveryPositionThatCanArise([&](const std::string& cells, char toMove) {
    ++positions;
    board.Load(cells);
    const ttt::Vector2 best = board.BestFor(toMove);
    const int got = best.x < 0.0f ? -1 : static_cast<int>(best.x) * 3 + static_cast<int>(best.y);
    const int expected = complete.Best(cells, toMove);
    if (got != expected) {
      ++disagreements;
      std::cout << cells << ' ' << toMove << ": " << got / 3 << ' ' << got % 3 << ", the complete search "
                << expected / 3 << ' ' << expected % 3 << '\n';
    }
  });
  std::cout << positions << " positions with the mark to move, " << disagreements << " disagreements\n";
  return disagreements == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc == 2 && std::string(argv[1]) == "--check") return Check();
  if (argc > 1) {
    std::cerr << "usage: best_move [--check] < positions\n";
    return 2;
  }
  ttt::bench::SearchBoard board;
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool shaped = line.size() == 11 && line[9] == ' ' && (line[10] == 'X' || line[10] == 'O');
    if (!shaped || !board.Load(line.substr(0, 9))) {
      std::cout << "error: expected nine of X, O or '.', a space and X or O\n";
      status = 1;
      continue;
    }
    const ttt::Vector2 best = board.BestFor(line[10]);
    std::cout << static_cast<int>(best.x) << ' ' << static_cast<int>(best.y) << '\n';
  }
  return status;
}
