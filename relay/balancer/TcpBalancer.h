#pragma once

// A small TCP load balancer for trying a relay group on one machine: each connection goes to the next relay in turn
// that answers its health check, and its bytes pass through untouched both ways. A relay that refuses the connection
// is skipped for the next one. When either side closes, the other side is closed too, so a client whose relay dies
// sees its connection drop and comes back through the balancer to another relay.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace relay {

struct BalancerOptions {
  boost::asio::ip::tcp::endpoint listen;
  std::vector<boost::asio::ip::tcp::endpoint> backends;
  // How often each backend's GET /healthz is asked; zero asks never and takes every backend for healthy.
  std::chrono::milliseconds healthEvery{1000};
  std::chrono::milliseconds healthTimeout{1000};
};

class TcpBalancer {
 public:
  TcpBalancer(boost::asio::io_context& ioc, BalancerOptions options);
  ~TcpBalancer();
  TcpBalancer(const TcpBalancer&) = delete;
  TcpBalancer& operator=(const TcpBalancer&) = delete;

  // Listens and starts the health checks; throws when the address cannot be bound.
  void Start();
  // Stops listening and checking; connections already passed on run until either side closes them.
  void Stop();
  unsigned short Port() const;
  bool Healthy(std::size_t backend) const;
  // Called on the io_context after every round of health checks has its answers (for tests and logs).
  void OnHealthChecked(std::function<void()> callback);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace relay
