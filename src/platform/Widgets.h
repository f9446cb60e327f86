#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/Vector.h"
#include "platform/Scene.h"

namespace ttt {

// Widget models: the game writes into them, the backend draws them and reports presses.

struct Text : ComponentOf<Text> {
  std::string text;
  Color color;
  // Above 0: the text stays on one line, its size brought down as far as this to fit its box, and what still does
  // not fit is cut with an ellipsis. At 0 it wraps onto as many lines as it needs.
  float minSize = 0.0f;
};

// A sprite on the user interface, tinted; `sprite` names an image the backend knows.
struct Image : ComponentOf<Image> {
  std::string sprite;
  Color color;
  bool enabled = true;
};

// A sprite in the world (marks, lines, cells), `size` in world units.
struct SpriteDrawing : ComponentOf<SpriteDrawing> {
  std::string sprite;
  Color color;
  Vector2 size{1.0f, 1.0f};
  bool flipX = false;
  int order = 0;
};

// A button is shown when its object is active; a press runs `onPress` while it is interactable.
struct Button : ComponentOf<Button> {
  bool interactable = true;
  std::function<void()> onPress;
  void OnPress() override {
    if (interactable && onPress) onPress();
  }
};

struct Slider : ComponentOf<Slider> {
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  std::function<void(float)> onValueChanged;

  float value() const { return value_; }
  // Sets the value as the player would, telling the listener when it changed.
  void SetValue(float v);
  // Sets the value for display only.
  void SetValueWithoutNotify(float v) { value_ = Clamp(v); }

 private:
  float Clamp(float v) const;
  float value_ = 0.0f;
};

struct InputField : ComponentOf<InputField> {
  std::string text;
  std::size_t characterLimit = 0;  // 0: no limit
  // Runs after the player typed into the field or deleted from it.
  std::function<void()> onChanged;
};

// Drives an animation through named boolean parameters.
struct Animator : ComponentOf<Animator> {
  void SetBool(const std::string& parameter, bool value) { bools_[parameter] = value; }
  bool GetBool(const std::string& parameter) const {
    auto it = bools_.find(parameter);
    return it != bools_.end() && it->second;
  }

 private:
  std::map<std::string, bool> bools_;
};

// Names a sound the backend can play; empty names none.
struct AudioClip {
  std::string name;
  friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

// Plays one clip at a time. The backend watches `playCount` and `stopCount` to start and cut sounds.
struct AudioSource : ComponentOf<AudioSource> {
  AudioClip clip;
  void Play() {
    playing_ = !clip.name.empty();
    ++playCount_;
  }
  void Stop() {
    playing_ = false;
    ++stopCount_;
  }
  bool isPlaying() const { return playing_; }
  std::uint64_t playCount() const { return playCount_; }
  std::uint64_t stopCount() const { return stopCount_; }

 private:
  bool playing_ = false;
  std::uint64_t playCount_ = 0;
  std::uint64_t stopCount_ = 0;
};

// The area of a world object that takes presses, centred on the object, in world units.
struct Pressable : ComponentOf<Pressable> {
  Vector2 size{1.0f, 1.0f};
};

}  // namespace ttt
