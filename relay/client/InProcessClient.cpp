#include "relay/client/InProcessClient.h"

namespace relay {

struct InProcessRelay::Hub : Outbox {
  void Send(ConnectionId, const ServerMessage&) override {}
  void Close(ConnectionId, CloseCode, std::string_view) override {}
};

InProcessRelay::InProcessRelay(RoomServiceConfig config)
    : hub_(std::make_unique<Hub>()), service_(std::make_unique<RoomService>(*hub_, std::move(config))) {}
InProcessRelay::~InProcessRelay() = default;
std::unique_ptr<InProcessClient> InProcessRelay::MakeClient() {
  return std::unique_ptr<InProcessClient>(new InProcessClient(*this));
}
void InProcessRelay::Advance(std::int64_t ms) { nowMs_ += ms; }
void InProcessRelay::CutConnection(InProcessClient&) {}
ConnectionId InProcessRelay::Open(InProcessClient&) { return 0; }
void InProcessRelay::Deliver(ConnectionId, const Bytes&) {}
void InProcessRelay::Hangup(ConnectionId) {}

InProcessClient::~InProcessClient() = default;
void InProcessClient::Connect(const ConnectSettings& settings) { settings_ = settings; }
void InProcessClient::Disconnect() {}
bool InProcessClient::IsConnected() const { return session_.IsConnected(); }
void InProcessClient::SetNickname(std::string) {}
bool InProcessClient::JoinRandomRoom() { return false; }
bool InProcessClient::CreateRoom(std::string, RoomOptions) { return false; }
bool InProcessClient::JoinRoom(std::string) { return false; }
bool InProcessClient::LeaveRoom(bool) { return false; }
bool InProcessClient::InRoom() const { return session_.InRoom(); }
std::optional<Player> InProcessClient::LocalPlayer() const { return session_.LocalPlayer(); }
std::vector<Player> InProcessClient::OtherPlayers() const { return session_.OtherPlayers(); }
bool InProcessClient::SendCall(Target, std::int32_t, std::string, std::vector<Arg>) { return false; }
std::vector<ClientEvent> InProcessClient::Poll() { return session_.TakeEvents(); }
void InProcessClient::SetWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }
void InProcessClient::Send(const ClientMessage&) {}
void InProcessClient::Arrive(Bytes) {}
void InProcessClient::Closed(CloseCode, std::string) {}
void InProcessClient::Cut() {}
void InProcessClient::OpenConnection() {}
void InProcessClient::HandleFrames() {}

}  // namespace relay
