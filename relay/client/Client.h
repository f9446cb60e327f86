#pragma once

// What the game sees of the relay: a connection, one room at a time, remote calls, and events collected for the frame
// loop to poll. Every operation returns at once; answers arrive later as events.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "relay/protocol/Protocol.h"

namespace relay {

struct ConnectSettings {
  std::string url;  // ws://host:port/ or wss://host:port/; unused in-process
  std::string appId = "noughts-and-crosses";
  std::string appVersion = "1";
  std::string caFile;  // wss only: trust this certificate file instead of the system's store
};

struct Player {
  std::int32_t number = 0;
  std::string nickname;
  bool active = true;
  friend bool operator==(const Player&, const Player&) = default;
};

namespace event {

struct Connected {  // the relay accepted the hello; the client may set its nickname and look for a room
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Disconnected {
  CloseCode cause = CloseCode::Normal;
  std::string reason;
  friend bool operator==(const Disconnected&, const Disconnected&) = default;
};
// The connection dropped and the client is taking its session up again; the room and the seat stand meanwhile, for
// the room's player time to live. Resumed or Disconnected follows.
struct Reconnecting {
  friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
};
// The relay took the session up again: the room, the seat and the calls missed meanwhile are back.
struct Resumed {
  friend bool operator==(const Resumed&, const Resumed&) = default;
};
struct Joined {
  bool created = false;  // this client made the room
  friend bool operator==(const Joined&, const Joined&) = default;
};
struct JoinRandomFailed {
  std::uint16_t code = 0;
  std::string message;
  friend bool operator==(const JoinRandomFailed&, const JoinRandomFailed&) = default;
};
struct CreateFailed {
  std::uint16_t code = 0;
  std::string message;
  friend bool operator==(const CreateFailed&, const CreateFailed&) = default;
};
struct JoinFailed {
  std::uint16_t code = 0;
  std::string message;
  friend bool operator==(const JoinFailed&, const JoinFailed&) = default;
};
struct PlayerEntered {
  Player player;
  friend bool operator==(const PlayerEntered&, const PlayerEntered&) = default;
};
// A player of the room went away, came back or left for good: the relay's own messages.
using PlayerInactive = msg::PlayerInactive;
using PlayerReturned = msg::PlayerReturned;
using PlayerLeft = msg::PlayerLeft;
struct Left {  // this client left its room
  friend bool operator==(const Left&, const Left&) = default;
};
struct CallReceived {
  std::int32_t sender = 0;  // the sender's player number, stamped by the relay
  std::int32_t viewId = 0;
  std::string method;
  std::vector<Arg> args;
  friend bool operator==(const CallReceived&, const CallReceived&) = default;
};

}  // namespace event

using ClientEvent =
    std::variant<event::Connected, event::Disconnected, event::Joined, event::JoinRandomFailed, event::CreateFailed,
                 event::JoinFailed, event::PlayerEntered, event::PlayerInactive, event::PlayerReturned,
                 event::PlayerLeft, event::Left, event::CallReceived, event::Reconnecting, event::Resumed>;

class Client {
 public:
  virtual ~Client() = default;

  // Starts connecting; event::Connected or event::Disconnected follows.
  virtual void Connect(const ConnectSettings& settings) = 0;
  // Says goodbye and closes; the seat, if any, is given up. event::Disconnected follows.
  virtual void Disconnect() = 0;
  // True once the relay accepted the hello, while the connection lasts.
  virtual bool IsConnected() const = 0;

  // The nickname others see; kept and sent again whenever the client (re)connects.
  virtual void SetNickname(std::string nickname) = 0;
  // Each returns false, sending nothing, when not connected, already in a room or another request is waiting.
  virtual bool JoinRandomRoom() = 0;
  virtual bool CreateRoom(std::string name, RoomOptions options) = 0;
  virtual bool JoinRoom(std::string name) = 0;
  // False when in no room. As inactive, the seat is kept for the room's player time to live.
  virtual bool LeaveRoom(bool becomeInactive) = 0;

  virtual bool InRoom() const = 0;
  // The local player with its number; empty while in no room.
  virtual std::optional<Player> LocalPlayer() const = 0;
  // The room's other players, in order of their numbers; empty while in no room.
  virtual std::vector<Player> OtherPlayers() const = 0;

  // A remote call to the others or to all (this client included). False, sending nothing, when in no room or the
  // call breaks the protocol's bounds (too many arguments, a name or string too long or not clean text).
  virtual bool SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args) = 0;

  // The events that arrived since the last poll, on the caller's thread. Never blocks.
  virtual std::vector<ClientEvent> Poll() = 0;
  // Called, possibly from another thread, when an event is waiting for Poll.
  virtual void SetWakeUp(std::function<void()> wakeUp) = 0;
};

}  // namespace relay
