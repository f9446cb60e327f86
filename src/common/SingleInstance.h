#pragma once

namespace ttt {

// The registered instance of a class the scene holds once. The class decides what a second one does.
template <class T>
class SingleInstance {
 public:
  static T* Registered() { return instance_; }

 protected:
  // True when `self` is now the registered instance (it was free or already `self`).
  static bool Register(T* self) {
    if (instance_ != nullptr && instance_ != self) return false;
    instance_ = self;
    return true;
  }
  // Lets the last created replace the registered one.
  static void Replace(T* self) { instance_ = self; }
  static void Unregister(T* self) {
    if (instance_ == self) instance_ = nullptr;
  }

 private:
  static inline T* instance_ = nullptr;
};

}  // namespace ttt
