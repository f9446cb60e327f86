// relay-server: the rooms, random matchmaking and remote calls of online play, over WebSocket.
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Clock.h"
#include "RelayServer.h"
#include "ServerOptions.h"

int main(int argc, char** argv) {
  // Send queues grow and drain by hundreds of kilobytes under load. Keeping freed memory for reuse, rather than giving
  // it back to the system and faulting it in again a moment later, saves the kernel's page work on every burst.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = relay::ParseServerOptions(args);
  if (std::holds_alternative<relay::OptionsHelp>(parsed)) {
    std::fputs(relay::ServerUsage().c_str(), stdout);
    return 0;
  }
  if (auto* error = std::get_if<relay::OptionsError>(&parsed)) {
    std::fprintf(stderr, "relay-server: %s\n%s", error->message.c_str(), relay::ServerUsage().c_str());
    return 2;
  }
  relay::SteadyClock clock;
  try {
    relay::RelayServer server(std::get<relay::ServerOptions>(parsed), clock);
    server.HandleSignals();
    server.Start();
    server.Wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
