#pragma once

// The relay client over the network: ws:// or wss:// (the server's certificate checked against the system's store or a
// given file). Socket work runs on a background thread; the room state and the events live on the caller's thread and
// change only inside Poll(), so what the game reads always matches the events it has seen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relay/client/Client.h"
#include "relay/client/ClientSession.h"

namespace relay {

// The parts of a ws:// or wss:// address.
struct RelayUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string path = "/";
};

// Parses ws://host[:port][/path] and wss://...; [::1] style hosts are allowed; no port means 80 or 443, an empty one
// ("host:") is refused. Empty when the address is not one, with `error` (if given) saying why.
std::optional<RelayUrl> ParseRelayUrl(const std::string& url, std::string* error = nullptr);

class WebSocketClient final : public Client {
 public:
  // How long the client keeps trying to resume a dropped session when it sits in no room (in a room: the room's
  // player time to live, if longer).
  static constexpr std::int64_t kResumeWindowMs = 10'000;
  // How long a client going away waits for the relay to answer its goodbye.
  static constexpr std::chrono::milliseconds kGoodbyeWait{1000};

  // `nowMs` is the clock that bounds resuming (a steady clock when empty).
  explicit WebSocketClient(std::function<std::int64_t()> nowMs = {});
  // Says goodbye to the relay (a clean close) when still connected, waiting at most kGoodbyeWait.
  ~WebSocketClient() override;
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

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
  // Returns once a wake-up already under way on the network thread has ended, so whatever the old one touched may go
  // away afterwards. Never from inside a wake-up.
  void SetWakeUp(std::function<void()> wakeUp) override;

 private:
  struct Link;

  bool Send(const Outgoing& outgoing);
  void Send(const ClientMessage& message);
  void Lost(CloseCode cause, const std::string& reason);
  void Reconnect();

  std::unique_ptr<Link> link_;
  ClientSession session_;
  ConnectSettings settings_;
  std::optional<RelayUrl> url_;
  bool active_ = false;  // Connect() was called and the session is not over
  std::function<std::int64_t()> nowMs_;
  int reconnectAttempts_ = 0;
  std::optional<std::int64_t> lostAtMs_;  // resuming since then
  std::int64_t roomTtlMs_ = 0;
  std::uint64_t generation_ = 0;  // the connection in use; the network thread's events of older ones are dropped
};

}  // namespace relay
