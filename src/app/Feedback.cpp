/*
 * Turns new marks and presses into sound and vibration. Each update compares the cells with the
 * occupancy kept from the last one, while a press is judged in two steps: Pressing takes a
 * snapshot before the target acts, and Pressed compares the state afterwards with it.
 */
#include "app/Feedback.h"

#include "board/Board.h"
#include "board/Tile.h"
#include "platform/Canvas.h"

namespace ttt::app {

namespace {

// A box that only keeps presses from the choice under it, greyed out.
bool IsBlocker(const GameObject& object) {
  const auto* rect = object.GetComponent<LayoutBox>();
  return rect != nullptr && rect->blocksInput && !rect->modal && object.GetComponent<Button>() == nullptr &&
         object.GetComponent<Slider>() == nullptr && object.GetComponent<InputField>() == nullptr;
}

}  // namespace

void MarkSounds::Update() {
  if (board == nullptr) return;
  const auto cells = static_cast<std::size_t>(board->width * board->height);
  // A changed cell count empties the record, so marks already standing on the new grid count as
  // just placed.
  if (occupied_.size() != cells) occupied_.assign(cells, false);
  bool placed = false;
  for (int x = 0; x < board->width; ++x) {
    for (int y = 0; y < board->height; ++y) {
      const auto i = static_cast<std::size_t>(x * board->height + y);
      const bool now = board->PieceAt(x, y) != nullptr;
      // One flag for the whole board: two marks found in the same update give a single knock.
      placed = placed || (now && !occupied_[i]);
      occupied_[i] = now;
    }
  }
  auto* source = gameObject().GetComponent<AudioSource>();
  if (placed && source != nullptr) {
    source->clip = AudioClip{"place"};
    source->Play();
  }
}

int TapFeedback::Marks() const {
  int n = 0;
  for (int x = 0; x < board_.width; ++x) {
    for (int y = 0; y < board_.height; ++y) n += board_.PieceAt(x, y) != nullptr ? 1 : 0;
  }
  return n;
}

void TapFeedback::Pressing(GameObject& target) {
  const auto* button = target.GetComponent<Button>();
  // Noted beforehand, since the press itself may change whether the button is usable.
  usableButton_ = button != nullptr && button->interactable;
  marksBefore_ = Marks();
  buzzesBefore_ = haptics_.asked;
}

void TapFeedback::Pressed(GameObject& target) {
  bool refused = false;
  if (target.GetComponent<Button>() != nullptr || target.GetComponent<Slider>() != nullptr) {
    if (usableButton_ || target.GetComponent<Slider>() != nullptr) {
      clicks_.clip = AudioClip{"click"};
      clicks_.Play();
    } else {
      refused = true;
    }
  } else if (target.GetComponent<Tile>() != nullptr) {
    // An unchanged number of marks means that the tap placed none.
    refused = Marks() == marksBefore_;
  } else {
    refused = IsBlocker(target);
  }
  if (refused && haptics_.asked == buzzesBefore_) haptics_.Vibrate(0.5f, 40);
}

}  // namespace ttt::app
