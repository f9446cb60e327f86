#pragma once

#include <functional>
#include <string>

#include "online/RelaySettings.h"
#include "platform/DebugLog.h"
#include "platform/RelayClientService.h"
#include "relay/client/websocket/WebSocketClient.h"

namespace ttt::app {

// The relay settings of one run: relay.json beside the program over the build's defaults, and `relayOption` (the
// --relay URL, empty when not given) over both.
RelaySettings ProgramRelaySettings(const std::string& relayOption, DebugLog& log);

// The relay the program plays online through: a WebSocket client with the run's settings.
class ProgramRelay {
 public:
  ProgramRelay(const RelaySettings& settings, DebugLog& log);
  ProgramRelay(const ProgramRelay&) = delete;
  ProgramRelay& operator=(const ProgramRelay&) = delete;

  RelayService& service() { return service_; }
  // `wake` runs on the network thread whenever something arrives for the next frame.
  void WakeWith(std::function<void()> wake) { service_.SetWakeUp(std::move(wake)); }

 private:
  relay::WebSocketClient client_;
  RelayClientService service_;
};

}  // namespace ttt::app
