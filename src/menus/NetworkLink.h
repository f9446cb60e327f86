#pragma once

namespace ttt {

// What the menus ask of the online connection. The network manager registers itself here once it exists;
// while nothing is registered, choosing the online mode is a pure menu change.
class NetworkLink {
 public:
  virtual ~NetworkLink() = default;
  // Enters the online lobby.
  virtual void Connect() = 0;
  // The opponent's avatar icon number.
  virtual int OpponentSpriteNo() const = 0;

  // The registered connection, or none.
  static NetworkLink* Registered() { return registered_; }
  static void Register(NetworkLink* link) { registered_ = link; }
  static void Unregister(NetworkLink* link) {
    if (registered_ == link) registered_ = nullptr;
  }

 private:
  static inline NetworkLink* registered_ = nullptr;
};

}  // namespace ttt
