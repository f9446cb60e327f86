#pragma once

#include <string>
#include <vector>

#include "board/PlayedGame.h"
#include "menus/ScoreData.h"
#include "platform/Canvas.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {
class Board;
class ScoreBook;
class Settings;
}  // namespace ttt

namespace ttt::app {

// Who played whom: the CPU at the game's difficulty, the second person, or the online opponent by name.
Pairing PairingOf(const PlayedGame& game, const std::string& opponentName);
// "CPU · Hard", "2 Players" or "Online": it reads under the main screen's "vs".
std::string ModeText(const PlayedGame& game);
// "Wins 2 · Losses 1 · Draws 0" for player 1; on one device for two, each player's wins.
std::string ScoreText(GameMode mode, const Tally& tally);

// Says who is who in the game on the board, wherever the players are shown (the main screen, the game-over panel):
// each side's mark in the current theme's look once it is known, the mode with the CPU's difficulty, and the score
// of the pairing. Everything is read afresh every frame from the board's record of its game, so a menu opened and
// left, a theme chosen or an opponent found shows at once.
class MatchSummary : public ComponentOf<MatchSummary> {
 public:
  // One place the summary is shown; any widget may be missing.
  struct View {
    Image* player1Mark = nullptr;
    Image* player2Mark = nullptr;
    Text* mode = nullptr;
    Text* score = nullptr;
  };
  Board* board = nullptr;
  Settings* settings = nullptr;
  ScoreBook* scores = nullptr;
  std::vector<View> views;

  // From the start, so that the first frame (and what is made ready ahead of it) shows the marks.
  void Start() override { Update(); }
  void Update() override;
  // The online opponent's name without the avatar number its nickname starts with; empty when there is none.
  static std::string OpponentName();
};

}  // namespace ttt::app
