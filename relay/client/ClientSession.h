#pragma once

// The client's half of the protocol, without a transport: which message each operation sends, what each message from
// the relay means for the local room, and the events it makes. The in-process and the WebSocket client share it; the
// transport only opens connections and moves frames. Not thread-safe.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "relay/client/Client.h"
#include "relay/protocol/Protocol.h"

namespace relay {

class ClientSession {
 public:
  // A transport connection is up: the first message to send on it. Resumes the held session, if any.
  msg::Hello ConnectionOpened(const ConnectSettings& settings);
  // The transport connection ended. True: the session may still be resumed, so open a new connection and send the
  // Hello from ConnectionOpened. False: event::Disconnected was queued and the session is over.
  bool ConnectionLost(CloseCode cause, const std::string& reason);
  // The client closes on purpose: queues event::Disconnected{Normal} and forgets the session.
  void Closed();

  // One message from the relay; returns what to send in answer (the nickname, calls to send again, requests the
  // relay never got).
  std::vector<ClientMessage> Apply(const ServerMessage& message);

  // The message for each operation, or nothing when the operation is refused here (see Client).
  std::optional<ClientMessage> SetNickname(std::string nickname);
  std::optional<ClientMessage> JoinRandomRoom();
  std::optional<ClientMessage> CreateRoom(std::string name, RoomOptions options);
  std::optional<ClientMessage> JoinRoom(std::string name);
  std::optional<ClientMessage> LeaveRoom(bool becomeInactive);
  std::optional<ClientMessage> SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args);

  bool IsConnected() const { return connected_; }
  bool InRoom() const { return inRoom_; }
  std::optional<Player> LocalPlayer() const;
  std::vector<Player> OtherPlayers() const;

  std::vector<ClientEvent> TakeEvents();
  bool HasEvents() const { return !events_.empty(); }

 private:
  void ApplyJoined(const msg::Joined& joined);
  Player* FindPlayer(std::int32_t number);
  void EndSession(CloseCode cause, const std::string& reason);

  bool connected_ = false;
  bool welcomed_once_ = false;
  std::string token_;
  std::string nickname_;
  std::uint32_t lastCallSeq_ = 0;
  std::uint32_t callsSent_ = 0;
  std::deque<msg::Call> sentCalls_;       // the latest calls, to send again those the relay did not get
  std::optional<ClientMessage> pending_;  // a room request waiting for its answer
  bool inRoom_ = false;
  std::string room_;
  std::int32_t localNumber_ = 0;
  std::vector<Player> players_;  // every seat, the local one included, by number
  std::vector<ClientEvent> events_;
};

}  // namespace relay
