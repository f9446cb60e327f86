#pragma once

#include <set>

namespace ttt {

enum class Key { Back, Backspace, Return };

// Keys held this frame, as the backend reports them.
class KeyState {
 public:
  void SetHeld(Key key, bool held) {
    if (held) {
      held_.insert(key);
    } else {
      held_.erase(key);
    }
  }
  bool IsHeld(Key key) const { return held_.count(key) != 0; }

 private:
  std::set<Key> held_;
};

// The application's lifetime as the game sees it: it can only ask to quit.
class Application {
 public:
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

 private:
  bool quitRequested_ = false;
};

}  // namespace ttt
