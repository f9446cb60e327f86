// relay-balancer: passes each TCP connection to the next healthy relay of a group, for trying a group on one machine.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "TcpBalancer.h"

namespace {

const char* const kUsage =
    "Usage: relay-balancer [--address ADDRESS] [--port PORT] [--health-every-ms N] --backend HOST:PORT...\n"
    "  --address ADDRESS     where to listen (default 127.0.0.1)\n"
    "  --port PORT           where to listen (default 8765)\n"
    "  --backend HOST:PORT   a relay to pass connections to (numeric address; repeat for each relay)\n"
    "  --health-every-ms N   how often each relay's /healthz is asked (default 1000; 0: never)\n";

// Splits at the last colon, so that the colons inside an IPv6 address stay with the host:
// "[::1]:8765" gives "[::1]" and 8765, and the brackets are then removed because make_address does
// not take them. A host name instead of a numeric address makes it throw.
boost::asio::ip::tcp::endpoint ParseEndpoint(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("backend " + text + " has no :PORT");
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const unsigned long port = std::stoul(text.substr(colon + 1));
  if (port == 0 || port > 65535) throw std::invalid_argument("backend " + text + " has no valid port");
  return {boost::asio::ip::make_address(host), static_cast<unsigned short>(port)};
}

}  // namespace

// Returns 0 after help or a signal, 1 when the balancer fails to start or run, and 2 for bad
// arguments.
int main(int argc, char** argv) {
  relay::BalancerOptions options;
  std::string address = "127.0.0.1";
  unsigned long port = 8765;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      }
      // Every option but help takes a value, so this comes before the name is looked at; an
      // unknown option in last place is therefore reported as lacking a value.
      if (i + 1 == args.size()) throw std::invalid_argument(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--address") {
        address = value;
      } else if (arg == "--port") {
        port = std::stoul(value);
        // Zero is allowed here, unlike for a backend: the system then picks a free port, and the
        // "listening on" line shows the one it chose.
        if (port > 65535) throw std::invalid_argument("--port " + value + " is out of range");
      } else if (arg == "--backend") {
        options.backends.push_back(ParseEndpoint(value));
      } else if (arg == "--health-every-ms") {
        options.healthEvery = std::chrono::milliseconds(std::stoul(value));
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    }
    // Caught here, an empty list prints the usage and returns 2; Start's own check would end in 1.
    if (options.backends.empty()) throw std::invalid_argument("give at least one --backend");
    options.listen = {boost::asio::ip::make_address(address), static_cast<unsigned short>(port)};
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay-balancer: %s\n%s", e.what(), kUsage);
    return 2;
  }
  try {
    // Declared first so that it is destroyed last: the balancer's destructor still closes its
    // acceptor and cancels its timer on it.
    boost::asio::io_context ioc;
    relay::TcpBalancer balancer(ioc, options);
    balancer.Start();
    std::fprintf(stderr, "relay-balancer: listening on %s:%u\n", address.c_str(), balancer.Port());
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    // Stopping the loop makes run() return without waiting for open connections, which are dropped
    // when the io_context is destroyed.
    signals.async_wait([&](boost::system::error_code, int) { ioc.stop(); });
    ioc.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay-balancer: %s\n", e.what());
    return 1;
  }
  return 0;
}
