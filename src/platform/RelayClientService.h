/*
 * Implements the relay interface over a relay client it does not own. Short operations forward
 * straight to the client; the others convert types or log a refusal. Poll passes each event to
 * Handle, which uses the base class's listener and view delivery.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RelayService.h"
#include "relay/client/Client.h"

namespace ttt {

// The game's relay on a relay client: the in-process one in tests, the WebSocket one in the program.
class RelayClientService final : public RelayService {
 public:
  // The client and the log are held by reference and must outlive this object.
  RelayClientService(relay::Client& client, relay::ConnectSettings settings, DebugLog& log)
      : RelayService(log), client_(client), settings_(std::move(settings)) {}

  void ConnectUsingSettings() override { client_.Connect(settings_); }
  bool IsConnected() const override { return client_.IsConnected(); }
  void SetNickname(const std::string& nickname) override { client_.SetNickname(nickname); }
  void JoinRandomRoom() override;
  void CreateRoom(const std::string& name, const RelayRoomOptions& options) override;
  void JoinRoom(const std::string& name) override;
  void LeaveRoom(bool becomeInactive) override { client_.LeaveRoom(becomeInactive); }
  std::vector<RelayPlayer> OtherPlayers() const override;
  std::optional<RelayPlayer> LocalPlayer() const override;
  void SetWakeUp(std::function<void()> wakeUp) override { client_.SetWakeUp(std::move(wakeUp)); }
  void Poll() override;
  bool SendCall(int viewId, RelayTarget target, const std::string& method, const std::vector<RelayArg>& args) override;

 private:
  void Handle(const relay::ClientEvent& event);

  relay::Client& client_;
  // Kept so that each ConnectUsingSettings call uses the same settings.
  relay::ConnectSettings settings_;
};

}  // namespace ttt
