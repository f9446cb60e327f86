/*
 * Refreshes, on each Update, who is playing, in which mode and with what score, and writes it to
 * the registered views. Offline games take their marks from the board's record, while an online
 * game takes them from the network manager. The record and the opponent's name make up a pairing,
 * and that pairing is the key to the tally behind the score line. The mode and score texts are
 * built once and then shared by all views.
 */
#include "app/MatchSummary.h"

#include <optional>

#include "board/Board.h"
#include "menus/ScoreBook.h"
#include "menus/Settings.h"
#include "online/NetworkManager.h"

namespace ttt::app {

namespace {

const char* DifficultyName(CPUDifficulty difficulty) {
  switch (difficulty) {
    case CPUDifficulty::Easy:
      return "Easy";
    case CPUDifficulty::Medium:
      return "Medium";
    case CPUDifficulty::Hard:
      return "Hard";
  }
  // Reached only by a value that matches none of the cases above.
  return "";
}

std::optional<PlayerSymbol> SymbolOf(CurrentState state) {
  switch (state) {
    case CurrentState::Cross:
      return PlayerSymbol::Cross;
    case CurrentState::Naught:
      return PlayerSymbol::Naught;
    case CurrentState::None:
      break;
  }
  // No value stands for a side whose mark is not known yet, and ShowMark hides the image for it.
  return std::nullopt;
}

// The look of `mark` in the current theme: the sprite of its template.
std::string MarkSprite(const Settings& settings, PlayerSymbol mark) {
  const Prefab prefab = mark == PlayerSymbol::Cross ? settings.CurrentCrossPrefab : settings.CurrentNaughtPrefab;
  // A theme without a template, or a template without a sprite component, ends as an empty sprite
  // name instead of a null dereference.
  const auto* sprite = prefab != nullptr ? prefab->GetComponent<SpriteDrawing>() : nullptr;
  return sprite != nullptr ? sprite->sprite : std::string();
}

// An image that gets disabled keeps its last sprite, since the sprite is only written while the
// image is shown.
void ShowMark(Image* image, const Settings* settings, std::optional<PlayerSymbol> mark) {
  if (image == nullptr) return;
  image->enabled = mark.has_value() && settings != nullptr;
  if (image->enabled) image->sprite = MarkSprite(*settings, *mark);
}

void SetText(Text* label, const std::string& text) {
  // Writing only on a difference leaves an unchanged label untouched, although this runs each
  // frame.
  if (label != nullptr && label->text != text) label->text = text;
}

}  // namespace

// Only the field that belongs to the mode is filled in. A difficulty left in the record of a
// two-player game therefore cannot reach its pairing.
Pairing PairingOf(const PlayedGame& game, const std::string& opponentName) {
  Pairing pairing;
  pairing.mode = game.mode;
  if (game.mode == GameMode::Single) pairing.difficulty = game.difficulty;
  if (game.mode == GameMode::Multiplayer) pairing.opponent = opponentName;
  return pairing;
}

std::string ModeText(const PlayedGame& game) {
  switch (game.mode) {
    case GameMode::Single:
      return std::string("CPU \u00b7 ") + DifficultyName(game.difficulty);
    case GameMode::TwoPlayer:
      return "2 Players";
    case GameMode::Multiplayer:
      return "Online";
  }
  return "";
}

std::string ScoreText(GameMode mode, const Tally& tally) {
  const std::string draws = "Draws " + std::to_string(tally.draws);
  if (mode == GameMode::TwoPlayer) {
    // The tally is counted from player 1's side, so player 1's losses are player 2's wins: wins 2,
    // losses 1, draws 0 reads "P1 wins 2 · P2 wins 1 · Draws 0".
    return "P1 wins " + std::to_string(tally.wins) + " \u00b7 P2 wins " + std::to_string(tally.losses) + " \u00b7 " +
           draws;
  }
  return "Wins " + std::to_string(tally.wins) + " \u00b7 Losses " + std::to_string(tally.losses) + " \u00b7 " + draws;
}

// The nickname starts with the avatar's number (one digit, as the game writes it), which the player may change:
// the name after it is who they are.
std::string MatchSummary::OpponentName() {
  const NetworkManager* network = NetworkManager::Instance();
  std::string name = network != nullptr ? network->OpponentName().value_or("") : std::string();
  // Just one digit goes: "3Anna" becomes "Anna" and "42" becomes "2".
  if (!name.empty() && name.front() >= '0' && name.front() <= '9') name.erase(0, 1);
  return name;
}

void MatchSummary::Update() {
  if (board == nullptr) return;
  const PlayedGame& game = board->Played();
  std::optional<PlayerSymbol> mark1 = game.player1Mark;
  std::optional<PlayerSymbol> mark2 = game.player2Mark;
  // Online, the marks in the board's record are set aside. Without a network manager both marks
  // are unknown and so hidden.
  if (game.mode == GameMode::Multiplayer) {
    const NetworkManager* network = NetworkManager::Instance();
    mark1 = network != nullptr ? SymbolOf(network->mycurrentState) : std::nullopt;
    mark2 = network != nullptr ? SymbolOf(network->oppopnentCurrentState) : std::nullopt;
  }
  const std::string mode = ModeText(game);
  // Without a score book the line is left blank, so it does not claim a score of zero.
  const std::string score =
      scores != nullptr ? ScoreText(game.mode, scores->TallyOf(PairingOf(game, OpponentName()))) : std::string();
  for (const View& view : views) {
    ShowMark(view.player1Mark, settings, mark1);
    ShowMark(view.player2Mark, settings, mark2);
    SetText(view.mode, mode);
    SetText(view.score, score);
  }
}

}  // namespace ttt::app
