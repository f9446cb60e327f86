#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Clock.h"
#include "Metrics.h"
#include "ServerOptions.h"

namespace relay {

// The relay: a listener, one event loop per thread, and the room service on the first loop. Sessions live on the loop
// that accepted them; everything they tell the room service is posted to the first loop, and everything the room
// service sends is posted back to the session's loop, so the room service only ever runs on one thread.
class RelayServer {
 public:
  // `clock` must outlive the server; tests pass a ManualClock and call CheckTimersNow() after stepping it.
  RelayServer(ServerOptions options, const Clock& clock);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Loads the certificate (if any), binds, listens and starts the threads. Throws std::runtime_error saying what
  // failed (bad certificate, address in use).
  void Start();

  // The port actually listened on (useful with port 0).
  std::uint16_t Port() const;
  // The connection cap in force: the option, lowered to what the open-file limit allows.
  std::size_t ConnectionLimit() const;

  // SIGTERM and SIGINT call Stop() from then on, whether called before or after Start() (not at the same time as it).
  void HandleSignals();

  // Closes every connection with a going-away reason and lets the loops end; until then the port answers health
  // checks with "stopping" and refuses WebSocket upgrades. Safe from any thread.
  void Stop();
  // Stop() was called, or the relay stopped itself after being idle.
  bool Stopping() const;
  // Returns once every loop has ended (after Stop()).
  void Wait();

  // Runs the deadline checks of every loop still running (also while stopping) and returns once they ran.
  void CheckTimersNow();
  // Drops every WebSocket connection without a closing handshake, as a lost network would (tests).
  void AbortAllConnections();

  const Metrics& GetMetrics() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the soft open-file limit to the hard one; returns the soft limit now in force.
std::size_t RaiseOpenFileLimit();

}  // namespace relay
