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

// What an operation asks of the transport. accepted false: refused here, nothing to send (see Client). accepted with
// nothing to send: kept, and sent by Apply once a resumed session is welcomed.
struct Outgoing {
  bool accepted = false;
  std::optional<ClientMessage> send;
};

class ClientSession {
 public:
  // A transport connection is up: the first message to send on it. Resumes the held session, if any.
  msg::Hello ConnectionOpened(const ConnectSettings& settings);
  // The transport connection ended. True: the session may still be resumed, so open a new connection (within the
  // room's player time to live) and send the Hello from ConnectionOpened. False: the session is over and
  // event::Disconnected was queued.
  bool ConnectionLost(CloseCode cause, const std::string& reason);
  // Ends the session: queues event::Disconnected{cause} (unless one was queued already) and forgets the session. For
  // the client closing on purpose, and for a transport that gives up resuming.
  void End(CloseCode cause, const std::string& reason);

  // One message from the relay; returns what to send in answer (the nickname, calls and requests the relay did not
  // get before the connection dropped).
  std::vector<ClientMessage> Apply(const ServerMessage& message);

  // The message for each operation. Names and calls the relay would refuse are refused here; for a room name, the
  // failure event the relay would have sent is queued.
  Outgoing SetNickname(std::string nickname);
  Outgoing JoinRandomRoom();
  Outgoing CreateRoom(std::string name, RoomOptions options);
  Outgoing JoinRoom(std::string name);
  Outgoing LeaveRoom(bool becomeInactive);
  Outgoing SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args);

  // True from the relay's welcome until the session ends, through a connection that is being resumed.
  bool IsConnected() const { return welcomed_ && !ended_; }
  bool InRoom() const { return inRoom_; }
  std::optional<Player> LocalPlayer() const;
  std::vector<Player> OtherPlayers() const;
  // How long the relay keeps this client's seat after a lost connection: the room's player time to live, 0 in no
  // room. A transport that has not reconnected by then may stop trying and call End.
  std::int32_t SeatTtlMs() const { return inRoom_ ? roomOptions_.playerTtlMs : 0; }

  std::vector<ClientEvent> TakeEvents();
  bool HasEvents() const { return !events_.empty(); }

 private:
  Outgoing Request(ClientMessage request);
  void ApplyWelcome(const msg::Welcome& welcome, std::vector<ClientMessage>& replies);
  void ApplyJoined(const msg::Joined& joined);
  void LoseRoom();
  Player* FindPlayer(std::int32_t number);

  bool live_ = false;      // welcomed on the current connection
  bool welcomed_ = false;  // a session stands
  bool ended_ = false;
  std::string token_;
  std::string nickname_;
  std::uint32_t lastCallSeq_ = 0;
  std::uint32_t callsSent_ = 0;
  std::deque<msg::Call> sentCalls_;       // the latest calls, to send again those the relay did not get
  std::optional<ClientMessage> pending_;  // a room request waiting for its answer
  bool inRoom_ = false;
  std::string room_;
  std::int32_t localNumber_ = 0;
  RoomOptions roomOptions_;
  std::vector<Player> players_;  // every seat, the local one included, by number
  std::vector<ClientEvent> events_;
};

}  // namespace relay
