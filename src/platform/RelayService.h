#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/DebugLog.h"

namespace ttt {

class RelayView;

// One argument of a remote call.
using RelayArg = std::variant<std::int32_t, float, std::string>;

// Who receives a remote call: the other players in the room, or every player, the sender included.
enum class RelayTarget { Others, All };

// A player in the current room, as the relay numbers and names it.
struct RelayPlayer {
  int number = 0;
  std::string nickname;
  friend bool operator==(const RelayPlayer&, const RelayPlayer&) = default;
};

// The options of a room this device creates.
struct RelayRoomOptions {
  int maxPlayers = 0;
  bool isVisible = true;
  // How long a player who left as inactive, or lost the connection, keeps the seat.
  int playerTtlMs = 0;
};

// The relay's callbacks. Each arrives on the main thread from Poll(), between the steps of the timed routines.
class RelayCallbacks {
 public:
  virtual ~RelayCallbacks() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(const std::string& /*cause*/) {}
  // The connection dropped and is being taken up again: the room and the seat stand for their time to live. One of
  // OnConnectionResumed or OnDisconnected follows.
  virtual void OnConnectionInterrupted() {}
  // The session is back with its seat and the calls missed meanwhile, which arrive next.
  virtual void OnConnectionResumed() {}
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRandomFailed(std::int16_t /*returnCode*/, const std::string& /*message*/) {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(std::int16_t /*returnCode*/, const std::string& /*message*/) {}
  virtual void OnPlayerEnteredRoom(const RelayPlayer& /*player*/) {}
  // The player's seat is gone: it left for good, or its time to live ran out.
  virtual void OnPlayerLeftRoom(const RelayPlayer& /*player*/) {}
  // A player whose connection had dropped is back in the room with its seat.
  virtual void OnPlayerReturned(const RelayPlayer& /*player*/) {}
  // This device left its room (the answer to LeaveRoom).
  virtual void OnLeftRoom() {}
};

// The room-based relay as the game sees it. Operations never block; what they cause arrives later through
// Poll(). Shared views (RelayView) send and receive remote calls by view id.
class RelayService {
 public:
  explicit RelayService(DebugLog& log) : log_(log) {}
  RelayService(const RelayService&) = delete;
  RelayService& operator=(const RelayService&) = delete;
  virtual ~RelayService() = default;

  // Connects with the build's or the operator's relay settings; OnConnectedToMaster follows.
  virtual void ConnectUsingSettings() = 0;
  // True once connected and while the connection lasts.
  virtual bool IsConnected() const = 0;
  virtual void SetNickname(const std::string& nickname) = 0;
  // Any open room; OnJoinedRoom or OnJoinRandomFailed follows.
  virtual void JoinRandomRoom() = 0;
  // OnCreatedRoom then OnJoinedRoom, or OnCreateRoomFailed.
  virtual void CreateRoom(const std::string& name, const RelayRoomOptions& options) = 0;
  virtual void JoinRoom(const std::string& name) = 0;
  virtual void LeaveRoom(bool becomeInactive) = 0;
  // The players in the current room other than this one; empty when in no room.
  virtual std::vector<RelayPlayer> OtherPlayers() const = 0;
  // This device's player; none while in no room.
  virtual std::optional<RelayPlayer> LocalPlayer() const = 0;
  // `wakeUp` may run on another thread whenever something arrives for the next Poll().
  virtual void SetWakeUp(std::function<void()> wakeUp) = 0;
  // Hands every callback and remote call that arrived since the last poll to the game. Once per frame.
  virtual void Poll() = 0;

  // Listeners of the callbacks; a listener removes itself before it goes away.
  void AddCallbacks(RelayCallbacks* callbacks);
  void RemoveCallbacks(RelayCallbacks* callbacks);

  // Shared views: the view registered under an id receives the calls sent to that id.
  void AddView(RelayView* view);
  void RemoveView(const RelayView* view);
  // Sends a remote call through a view; false when it could not go out (no connection or no room).
  virtual bool SendCall(int viewId, RelayTarget target, const std::string& method,
                        const std::vector<RelayArg>& args) = 0;

  DebugLog& log() const { return log_; }

 protected:
  // For implementations, from Poll(): run `deliver` on every listener (listeners may change meanwhile).
  void ForEachListener(const std::function<void(RelayCallbacks&)>& deliver);
  // For implementations, from Poll(): hand a call from player `sender` to its view; unknown views drop it with one
  // log line.
  void DeliverCall(int viewId, int sender, const std::string& method, const std::vector<RelayArg>& args);

 private:
  DebugLog& log_;
  std::vector<RelayCallbacks*> callbacks_;
  std::map<int, RelayView*> views_;
};

}  // namespace ttt
