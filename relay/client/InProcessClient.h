#pragma once

// The relay in one process: a hub owning the room rules and a clock stepped by hand, and clients made from it. No
// sockets and no threads: everything happens inside the calls, so a test decides exactly when time passes and when a
// client looks at its events. Every message is encoded and decoded on its way, as it would be on the wire.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

#include "relay/client/Client.h"
#include "relay/client/ClientSession.h"
#include "relay/protocol/Codec.h"
#include "relay/rooms/RoomService.h"

namespace relay {

class InProcessClient;

class InProcessRelay {
 public:
  explicit InProcessRelay(RoomServiceConfig config = {});
  ~InProcessRelay();
  InProcessRelay(const InProcessRelay&) = delete;
  InProcessRelay& operator=(const InProcessRelay&) = delete;

  // A client of this relay. The relay must outlive it.
  std::unique_ptr<InProcessClient> MakeClient();

  // Moves the relay's clock on and lets the room rules expire what is due.
  void Advance(std::int64_t ms);
  std::int64_t NowMs() const { return nowMs_; }

  // Cuts the client's connection as a failing network would: frames not yet polled are lost, and the relay sees the
  // connection dropped. The client notices at its next poll and reconnects with its session token.
  void CutConnection(InProcessClient& client);

  // While unreachable (a network gone), a client whose connection was cut finds no relay and keeps trying; it takes
  // its session up again once the relay can be reached.
  void SetReachable(bool reachable) { reachable_ = reachable; }

  // The relay dies and a fresh one starts in its place: every connection drops, and the new relay knows none of the
  // old sessions or rooms, so a client's resume is refused.
  void Restart();

  RoomService& Service() { return *service_; }

 private:
  friend class InProcessClient;
  struct Hub;

  ConnectionId Open(InProcessClient& client);
  void Deliver(ConnectionId connection, const Bytes& frame);
  void Hangup(ConnectionId connection);

  RoomServiceConfig config_;
  std::unique_ptr<Hub> hub_;
  std::unique_ptr<RoomService> service_;
  std::int64_t nowMs_ = 0;
  bool reachable_ = true;
};

class InProcessClient : public Client {
 public:
  ~InProcessClient() override;

  void Connect(const ConnectSettings& settings) override;
  void Disconnect() override;
  bool IsConnected() const override;
  void SetNickname(std::string nickname) override;
  bool JoinRandomRoom() override;
  bool CreateRoom(std::string name, RoomOptions options) override;
  bool JoinRoom(std::string name) override;
  bool LeaveRoom(bool becomeInactive) override;
  bool InRoom() const override;
  std::optional<Player> LocalPlayer() const override;
  std::vector<Player> OtherPlayers() const override;
  bool SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args) override;
  std::vector<ClientEvent> Poll() override;
  void SetWakeUp(std::function<void()> wakeUp) override;

 private:
  friend class InProcessRelay;
  explicit InProcessClient(InProcessRelay& relay) : relay_(relay) {}

  void Send(const Outgoing& outgoing);
  void Send(const ClientMessage& message);
  void Arrive(Bytes frame);
  void ClosedByRelay(CloseCode code, std::string reason);
  void Cut();
  void OpenConnection();
  void HandleFrames();

  InProcessRelay& relay_;
  ClientSession session_;
  ConnectSettings settings_;
  ConnectionId connection_ = 0;  // 0: no connection
  bool lost_ = false;            // the connection ended under the client; noticed at the next poll
  bool resuming_ = false;        // the session waits for a new connection
  CloseCode lostCause_ = CloseCode::ConnectionLost;
  std::string lostReason_;
  std::deque<Bytes> inbox_;  // frames sent by the relay and not yet polled
  std::function<void()> wakeUp_;
};

}  // namespace relay
