#pragma once

#include <array>
#include <cstdint>

namespace ttt {

// Where the online match stands on this device. Every handler of the match looks here first.
enum class MatchPhase : std::uint8_t {
  kNone,          // no opponent: before the first match, after one ended, after a local game was chosen
  kMet,           // an opponent sits in the room; neither pressed Play
  kStartAsked,    // this player pressed Play; the other is still to press
  kStartOffered,  // the other pressed Play first
  kStarting,      // both pressed: the board is clear and the first turn begins shortly
  kOwnTurn,       // this player's turn
  kOtherTurn,     // the other player's turn
  kResult,        // the game is over: the result card, nobody asked for another
  kAsked,         // this player asked for a rematch
  kOffered,       // the other player asked for a rematch
  kLeftAlone,     // the other player's seat is gone: only End Game leads on
};

// The calls a peer can make of this device's match.
enum class PeerCall : std::uint8_t { kMove, kStartPlaying, kPlayAgain, kEndGame };

// One row per phase: which peer calls it admits (anything else is refused with one log line) and the public fields
// of the match that follow from it.
struct PhaseRow {
  MatchPhase phase;
  const char* name;
  bool move;          // RPCMultiPlayerPlayMove, then checked against the sender's mark and turn
  bool startPlaying;  // RPCStartPlaying, once the other's request has arrived as well
  bool playAgain;     // RPCPlayAgainIsPressed
  bool endGame;       // RPCEndGameIsPressed
  bool gameOver;      // GamePlayIsGameOver
  bool endPressed;    // isEndGameIsPressed
  bool askedToPlay;   // isPlayAgainIsPressed
};

// clang-format off
inline constexpr std::array<PhaseRow, 11> kPhaseTable{{
  //  phase                     name             move   start  again  end    over   E      P
  {MatchPhase::kNone,         "no match",      false, false, false, false, false, false, false},
  {MatchPhase::kMet,          "met",           false, false, true,  false, false, false, false},
  {MatchPhase::kStartAsked,   "start asked",   false, true,  true,  false, false, false, true},
  {MatchPhase::kStartOffered, "start offered", false, false, false, false, false, false, false},
  {MatchPhase::kStarting,     "starting",      true,  false, false, true,  false, false, false},
  {MatchPhase::kOwnTurn,      "own turn",      true,  false, false, true,  false, false, false},
  {MatchPhase::kOtherTurn,    "other's turn",  true,  false, false, true,  false, false, false},
  {MatchPhase::kResult,       "result",        false, false, true,  true,  true,  false, false},
  {MatchPhase::kAsked,        "asked",         false, true,  true,  true,  true,  false, true},
  {MatchPhase::kOffered,      "offered",       false, false, false, true,  true,  false, false},
  {MatchPhase::kLeftAlone,    "left alone",    false, false, false, false, true,  true,  false},
}};
// clang-format on

constexpr const PhaseRow& RowOf(MatchPhase phase) { return kPhaseTable[static_cast<std::size_t>(phase)]; }

constexpr bool Admits(MatchPhase phase, PeerCall call) {
  const PhaseRow& row = RowOf(phase);
  switch (call) {
    case PeerCall::kMove:
      return row.move;
    case PeerCall::kStartPlaying:
      return row.startPlaying;
    case PeerCall::kPlayAgain:
      return row.playAgain;
    case PeerCall::kEndGame:
      return row.endGame;
  }
  return false;
}

constexpr bool IsTurnPhase(MatchPhase phase) {
  return phase == MatchPhase::kStarting || phase == MatchPhase::kOwnTurn || phase == MatchPhase::kOtherTurn;
}
constexpr bool IsLobbyPhase(MatchPhase phase) {
  return phase == MatchPhase::kMet || phase == MatchPhase::kStartAsked || phase == MatchPhase::kStartOffered;
}

// The rows stand in the order of the enum, so RowOf can index them.
static_assert([] {
  for (std::size_t i = 0; i < kPhaseTable.size(); ++i) {
    if (static_cast<std::size_t>(kPhaseTable[i].phase) != i) return false;
  }
  return true;
}());

}  // namespace ttt
