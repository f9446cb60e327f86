#include "relay/client/ClientSession.h"

#include <utility>

namespace relay {

msg::Hello ClientSession::ConnectionOpened(const ConnectSettings& settings) {
  return msg::Hello{settings.appId, settings.appVersion, token_, lastCallSeq_};
}
bool ClientSession::ConnectionLost(CloseCode, const std::string&) { return false; }
void ClientSession::Closed() {}
std::vector<ClientMessage> ClientSession::Apply(const ServerMessage&) { return {}; }
std::optional<ClientMessage> ClientSession::SetNickname(std::string) { return std::nullopt; }
std::optional<ClientMessage> ClientSession::JoinRandomRoom() { return std::nullopt; }
std::optional<ClientMessage> ClientSession::CreateRoom(std::string, RoomOptions) { return std::nullopt; }
std::optional<ClientMessage> ClientSession::JoinRoom(std::string) { return std::nullopt; }
std::optional<ClientMessage> ClientSession::LeaveRoom(bool) { return std::nullopt; }
std::optional<ClientMessage> ClientSession::SendCall(Target, std::int32_t, std::string, std::vector<Arg>) {
  return std::nullopt;
}
std::optional<Player> ClientSession::LocalPlayer() const { return std::nullopt; }
std::vector<Player> ClientSession::OtherPlayers() const { return {}; }
std::vector<ClientEvent> ClientSession::TakeEvents() { return std::exchange(events_, {}); }
void ClientSession::ApplyJoined(const msg::Joined&) {}
Player* ClientSession::FindPlayer(std::int32_t) { return nullptr; }
void ClientSession::EndSession(CloseCode, const std::string&) {}

}  // namespace relay
