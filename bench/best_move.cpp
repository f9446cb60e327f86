// Reads positions from standard input and prints the cell the CPU's search chooses for each.
// Line: nine cells (0,0) (0,1) (0,2) (1,0) ... (2,2), each X, O or '.', a space, then the CPU's mark X or O.
// Output: "x y", or "-1 -1" when no cell is free. A malformed line prints "error: ..." and the tool goes on.
#include <iostream>
#include <string>

#include "SearchBoard.h"

int main() {
  std::ios::sync_with_stdio(false);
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
