#pragma once

#include "menus/ScoreBook.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt::app {

// The profile panel's row of sound and vibration switches and the score's reset, at `y` on `card`. Each switch is
// written to the score file at once; the reset asks once more ("Really?") and forgets every tally only at a second
// press within kConfirmSeconds.
void BuildProfileSwitches(Scene& scene, GameObject* card, float y, ScoreBook& scores);

// A switch's caption, "Sound: On" and the like, kept to what the score file holds.
class SwitchCaption : public ComponentOf<SwitchCaption> {
 public:
  const char* what = "";
  bool (ScoreBook::*isOn)() const = nullptr;
  ScoreBook* scores = nullptr;
  void Update() override;
};

// The reset control: the first press arms it, the second within the time forgets the scores.
class ResetScoreControl : public ComponentOf<ResetScoreControl> {
 public:
  static constexpr float kConfirmSeconds = 3.0f;
  static constexpr const char* kCaption = "Reset Score";
  static constexpr const char* kConfirm = "Really?";
  static constexpr const char* kDone = "Score reset";

  ScoreBook* scores = nullptr;
  Text* caption = nullptr;

  void Press();

 private:
  Routine ShowFor(const char* text, float seconds);
  RoutineHandle shown_;
  bool armed_ = false;
};

}  // namespace ttt::app
