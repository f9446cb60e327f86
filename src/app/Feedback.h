#pragma once

// What a finger feels and hears besides the game's own results: a click for a pressed button, a knock for every
// mark that appears, and a short buzz for a tap the game refuses.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Haptics.h"
#include "platform/Pointer.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {
class Board;
}  // namespace ttt

namespace ttt::app {

// Whether the feedback sounds and vibrations are on, asked at each use; on where nothing says otherwise.
struct FeedbackSwitches {
  std::function<bool()> sound;
  std::function<bool()> vibration;

  bool SoundOn() const { return !sound || sound(); }
  bool VibrationOn() const { return !vibration || vibration(); }
};

// The device's vibration while the switch lets it through; counts every buzz asked for, let through or not.
class SwitchedHaptics final : public Haptics {
 public:
  SwitchedHaptics(Haptics* device, const FeedbackSwitches& switches) : device_(device), switches_(switches) {}
  void Vibrate(float strength, int milliseconds) override;
  std::uint64_t asked() const { return asked_; }

 private:
  Haptics* device_;
  const FeedbackSwitches& switches_;
  std::uint64_t asked_ = 0;
};

// Plays the "place" clip whenever a mark appears on an empty cell of the board, whoever placed it.
struct MarkSounds : ComponentOf<MarkSounds> {
  Board* board = nullptr;
  const FeedbackSwitches* switches = nullptr;
  void Update() override;

 private:
  std::vector<bool> occupied_;
};

// Clicks for every button pressed while usable; buzzes for a tap on a cell that places no mark, on a button that
// is greyed out, or on a choice that lies blocked. A buzz the game already gave for the tap is not doubled.
class TapFeedback final : public PressObserver {
 public:
  TapFeedback(Board& board, SwitchedHaptics& haptics, AudioSource& clicks, const FeedbackSwitches& switches)
      : board_(board), haptics_(haptics), clicks_(clicks), switches_(switches) {}
  void Pressing(GameObject& target) override;
  void Pressed(GameObject& target) override;

 private:
  int Marks() const;

  Board& board_;
  SwitchedHaptics& haptics_;
  AudioSource& clicks_;
  const FeedbackSwitches& switches_;
  bool usableButton_ = false;
  int marksBefore_ = 0;
  std::uint64_t buzzesBefore_ = 0;
};

}  // namespace ttt::app
