#pragma once

// What a finger feels and hears besides the game's own results: a click for a pressed button, a knock for every
// mark that appears, and a short buzz for a tap the game refuses.

#include <cstdint>
#include <vector>

#include "app/SwitchedHaptics.h"
#include "platform/Pointer.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {
class Board;
}  // namespace ttt

namespace ttt::app {

// Plays the "place" clip whenever a mark appears on an empty cell of the board, whoever placed it.
struct MarkSounds : ComponentOf<MarkSounds> {
  Board* board = nullptr;
  void Update() override;

 private:
  std::vector<bool> occupied_;
};

// Clicks for every button pressed while usable; buzzes for a tap on a cell that places no mark, on a button that
// is greyed out, or on a choice that lies blocked. A buzz the game already gave for the tap is not doubled. The
// player's switches silence both (through the sound device and the switched vibrator).
class TapFeedback final : public PressObserver {
 public:
  TapFeedback(Board& board, SwitchedHaptics& haptics, AudioSource& clicks)
      : board_(board), haptics_(haptics), clicks_(clicks) {}
  void Pressing(GameObject& target) override;
  void Pressed(GameObject& target) override;

 private:
  int Marks() const;

  Board& board_;
  SwitchedHaptics& haptics_;
  AudioSource& clicks_;
  bool usableButton_ = false;
  int marksBefore_ = 0;
  std::uint64_t buzzesBefore_ = 0;
};

}  // namespace ttt::app
