#pragma once

#include <memory>
#include <string>

#include "board/Board.h"
#include "platform/Scene.h"
#include "support/BoardProbe.h"

namespace ttt::bench {

// A board with empty grids and the two mark templates, enough for the CPU's search.
class SearchBoard {
 public:
  SearchBoard() : scene_(Services{log_, random_, keys_, app_, ""}) {
    cross_ = MakeMark("Cross", PieceType::Cross);
    naught_ = MakeMark("Naught", PieceType::Naught);
    board_ = &scene_.CreateObject("Board").AddComponent<Board>();
    BoardProbe::SizeGrid(*board_);
  }

  // Nine characters for (0,0), (0,1), ... (2,2): 'X', 'O' or '.'. False for anything else.
  bool Load(const std::string& cells) {
    if (cells.size() != 9) return false;
    for (int i = 0; i < 9; ++i) {
      const char c = cells[static_cast<std::size_t>(i)];
      if (c != 'X' && c != 'O' && c != '.') return false;
    }
    for (int i = 0; i < 9; ++i) {
      const char c = cells[static_cast<std::size_t>(i)];
      BoardProbe::SetCell(*board_, i / 3, i % 3, c == 'X' ? cross_ : c == 'O' ? naught_ : nullptr);
    }
    return true;
  }
  // The cell the CPU playing `mark` ('X' or 'O') would choose.
  Vector2 BestFor(char mark) {
    return mark == 'X' ? BoardProbe::FindBestMove(*board_, cross_, naught_)
                       : BoardProbe::FindBestMove(*board_, naught_, cross_);
  }
  Board& board() { return *board_; }

 private:
  GamePiece* MakeMark(const std::string& name, PieceType type) {
    GamePiece& piece = scene_.CreateTemplate(name).AddComponent<GamePiece>();
    piece.pieceType = type;
    return &piece;
  }

  DebugLog log_;
  SeededRandom random_;
  KeyState keys_;
  Application app_;
  Scene scene_;
  Board* board_ = nullptr;
  GamePiece* cross_ = nullptr;
  GamePiece* naught_ = nullptr;
};

}  // namespace ttt::bench
