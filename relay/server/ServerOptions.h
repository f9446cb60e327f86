#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace relay {

// Everything an operator can set on the relay; the defaults serve a small public game server.
struct ServerOptions {
  std::string address = "0.0.0.0";
  std::uint16_t port = 8765;  // 0 picks a free port (tests)
  unsigned threads = 1;       // one event loop per thread
  std::string certFile;       // both set: wss (TLS); both empty: plain ws
  std::string keyFile;
  std::string appId = "noughts-and-crosses";
  std::vector<std::string> appVersions;  // empty: every version of appId is accepted

  std::size_t maxFrameBytes = 4096;
  std::uint32_t ratePerSecond = 20;  // messages a connection may send per second, on average
  std::uint32_t rateBurst = 40;      // ... and at once
  std::size_t maxSendQueueBytes = 256 * 1024;
  // How long a receiver's send queue over half its bound may hold back the senders that filled it before the
  // receiver is cut off as too slow to read.
  std::int64_t slowReaderTimeoutMs = 5000;
  std::int64_t helloTimeoutMs = 5000;
  std::int64_t pingIntervalMs = 15000;
  std::int64_t pingTimeoutMs = 10000;
  std::int64_t idleTimeoutMs = 600000;
  std::int64_t closeTimeoutMs = 2000;  // how long a closing handshake may take before the socket is dropped
  std::size_t maxConnections = 50000;
  std::size_t maxRooms = 100000;
  // What one client address (an IPv6 one by its /64 prefix) may hold: sessions, connected or keeping a seat, and
  // rooms it created that still exist.
  std::size_t maxSessionsPerAddress = 100;
  std::size_t maxRoomsPerAddress = 50;

  // Stop by itself once no connection (a health check counts) has been open for this long; 0 never stops.
  std::int64_t exitWhenIdleMs = 0;

  bool logConnections = true;

  // Several relays sharing rooms through one Redis: its redis:// URL (empty: rooms in memory, this relay alone), this
  // relay's id in the group (empty: made unique per process) and how long a silent relay counts as alive.
  std::string redisUrl;
  std::string relayId;
  std::int64_t relayTimeoutMs = 5000;

  // The kernel's receive buffer for each accepted socket (0 = the system's, which grows with the traffic). The bound
  // keeps what flooding clients have sent and the relay has not yet read from filling the machine's TCP memory: past
  // its pressure mark the kernel spends more on every packet and the relay carries less, for everybody.
  int socketReceiveBufferBytes = 128 * 1024;

  // Not on the command line: a kernel send buffer size for accepted sockets (0 = the system's), so a test can fill a
  // slow reader's path quickly; and the period of the timer that checks deadlines.
  int socketSendBufferBytes = 0;
  std::int64_t tickMs = 100;
};

struct OptionsHelp {};
struct OptionsError {
  std::string message;
};

// Parses `relay-server` arguments (`--name value` or `--name=value`). Returns the options, a request for the usage
// text, or an error naming the bad argument.
std::variant<ServerOptions, OptionsHelp, OptionsError> ParseServerOptions(const std::vector<std::string>& args);

std::string ServerUsage();

}  // namespace relay
