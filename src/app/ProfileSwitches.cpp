/*
 * Builds two switches and a reset button that act directly on the ScoreBook. One helper makes both
 * switches, which differ in the member functions they read and write with. A press changes only
 * the book; SwitchCaption reads the book back each frame, so the label also follows a change made
 * elsewhere. The book is held by reference and must outlive the buttons.
 */
#include "app/ProfileSwitches.h"

#include <string>

#include "app/UiParts.h"

namespace ttt::app {

namespace {

std::string CaptionText(const char* what, bool on) { return std::string(what) + (on ? ": On" : ": Off"); }

void Switch(Scene& s, const char* name, GameObject* card, float x, float w, float y, const char* what,
            ScoreBook& scores, bool (ScoreBook::*isOn)() const, void (ScoreBook::*set)(bool)) {
  GameObject& button = PushButton(
      s, name, card, x, y, w, 100.0f, CaptionText(what, (scores.*isOn)()),
      [&scores, isOn, set] { (scores.*set)(!(scores.*isOn)()); }, kQuiet);
  button.GetComponent<LayoutBox>()->fontSize = 26.0f;
  auto& caption = button.AddComponent<SwitchCaption>();
  caption.what = what;
  caption.isOn = isOn;
  caption.scores = &scores;
}

}  // namespace

void SwitchCaption::Update() {
  Text* text = gameObject().GetComponent<Text>();
  if (text == nullptr || scores == nullptr || isOn == nullptr) return;
  const std::string shown = CaptionText(what, (scores->*isOn)());
  if (text->text != shown) text->text = shown;
}

void ResetScoreControl::Press() {
  // The earlier countdown must end first, or it would disarm the control or restore the caption in
  // the middle of the new message. A press at 0 s arms until 3 s; a second at 2 s resets the
  // scores, and the caption returns at 3.5 s.
  StopRoutine(shown_);
  if (!armed_) {
    armed_ = true;
    shown_ = StartRoutine(ShowFor(kConfirm, kConfirmSeconds));
    return;
  }
  armed_ = false;
  if (scores != nullptr) scores->ResetScores();
  shown_ = StartRoutine(ShowFor(kDone, 1.5f));
}

// Serves both messages. After the question, clearing armed_ is what lets the confirmation lapse;
// after the reset it is already false.
Routine ResetScoreControl::ShowFor(const char* text, float seconds) {
  if (caption != nullptr) caption->text = text;
  co_await WaitForSeconds{seconds};
  armed_ = false;
  if (caption != nullptr) caption->text = kCaption;
}

void BuildProfileSwitches(Scene& s, GameObject* card, float y, ScoreBook& scores) {
  // Widths by caption: "Reset Score" is the longest of the three.
  Switch(s, "SoundToggle", card, 60.0f, 176.0f, y, "Sound", scores, &ScoreBook::SoundOn, &ScoreBook::SetSound);
  // The three buttons span 60 to 236, 250 to 450 and 464 to 660, leaving 14 between neighbours.
  Switch(s, "VibrationToggle", card, 250.0f, 200.0f, y, "Vibrate", scores, &ScoreBook::VibrationOn,
         &ScoreBook::SetVibration);
  GameObject& reset = PushButton(s, "ResetScoreButton", card, 464.0f, y, 196.0f, 100.0f, ResetScoreControl::kCaption,
                                 {}, Color{0.62f, 0.27f, 0.30f, 1.0f});
  reset.GetComponent<LayoutBox>()->fontSize = 26.0f;
  auto& control = reset.AddComponent<ResetScoreControl>();
  control.scores = &scores;
  control.caption = reset.GetComponent<Text>();
  reset.GetComponent<Button>()->onPress = [&control] { control.Press(); };
}

}  // namespace ttt::app
