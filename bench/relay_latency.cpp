// One-way time of a move over loopback: a remote call from one WebSocket client through the relay server to another,
// from the moment the sender hands it over to the moment the receiver's Poll() returns it after being woken (what the
// game's frame loop does). Prints the median and the 99th percentile over 200 moves, one every 60 ms.
// Usage: relay_latency   (runs its own relay server on a free loopback port)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "Clock.h"
#include "RelayServer.h"
#include "relay/client/websocket/WebSocketClient.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Woken {
  std::mutex mutex;
  std::condition_variable cv;
  bool flag = false;
  void Wake() {
    {
      std::lock_guard lock(mutex);
      flag = true;
    }
    cv.notify_all();
  }
  void WaitFor(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, most, [&] { return flag; });
    flag = false;
  }
};

template <class E>
bool PollUntil(relay::Client& client, Woken& woken, std::vector<relay::ClientEvent>* out = nullptr) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    for (auto& e : client.Poll()) {
      if (std::holds_alternative<E>(e)) {
        if (out != nullptr) out->push_back(e);
        return true;
      }
    }
    woken.WaitFor(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main() {
  relay::ServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.logConnections = false;
  relay::SteadyClock clock;
  relay::RelayServer server(options, clock);
  server.Start();
  relay::ConnectSettings settings;
  settings.url = "ws://127.0.0.1:" + std::to_string(server.Port()) + "/";

  relay::WebSocketClient ann;
  relay::WebSocketClient bob;
  Woken annWoken;
  Woken bobWoken;
  ann.SetWakeUp([&] { annWoken.Wake(); });
  bob.SetWakeUp([&] { bobWoken.Wake(); });
  ann.Connect(settings);
  bob.Connect(settings);
  if (!PollUntil<relay::event::Connected>(ann, annWoken) || !PollUntil<relay::event::Connected>(bob, bobWoken)) {
    std::fprintf(stderr, "relay_latency: no connection\n");
    return 1;
  }
  ann.CreateRoom("latency", relay::RoomOptions{2, true, 20000});
  PollUntil<relay::event::Joined>(ann, annWoken);
  bob.JoinRandomRoom();
  PollUntil<relay::event::Joined>(bob, bobWoken);

  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    // Well inside the relay's limit of messages per connection and second.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto sent = Clock::now();
    ann.SendCall(relay::Target::Others, 1, "RPCMultiPlayerPlayMove", {i % 3, i / 3 % 3, 2.4f, 0.0f, 0});
    if (!PollUntil<relay::event::CallReceived>(bob, bobWoken)) {
      std::fprintf(stderr, "relay_latency: move %d never arrived\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("move over loopback, sender to receiver's poll (200 moves): median %.3f ms, p99 %.3f ms\n",
              ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
  server.Stop();
  server.Wait();
  return 0;
}
