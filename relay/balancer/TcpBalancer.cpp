/*
 * Accepts TCP clients, ties each to a backend and relays bytes between them, while repeating
 * rounds of HTTP requests record which backends answer. An accepted socket becomes a Pipe; Impl
 * picks a starting backend, tries the others if it refuses, then leaves the Pipe to run on its
 * own. The health rounds meet that path only in the `healthy` flags, so a failed check steers new
 * connections and leaves running ones alone. Pending handlers hold shared pointers to their
 * objects, which keeps those alive between steps.
 */
#include "TcpBalancer.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <string>
#include <string_view>

namespace relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string EndpointText(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// One client's connection and the backend connection it was given, with one buffer per direction.
struct Pipe : std::enable_shared_from_this<Pipe> {
  explicit Pipe(tcp::socket clientSocket) : client(std::move(clientSocket)), backend(client.get_executor()) {}

  void Run() {
    Pump(client, backend, up);
    Pump(backend, client, down);
  }

  // Copies `from` to `to` until `from` ends; an end of stream is passed on as one, an error closes both sides.
  void Pump(tcp::socket& from, tcp::socket& to, std::array<char, 16 * 1024>& buffer) {
    // `self` keeps the sockets and buffer, captured by reference, alive. The next read starts only
    // after the write has finished, so the buffer is not overwritten while in use and a slow
    // receiver holds back its sender.
    from.async_read_some(asio::buffer(buffer), [self = shared_from_this(), &from, &to, &buffer](error_code ec,
                                                                                                std::size_t n) {
      if (ec) {
        if (ec == asio::error::eof) {
          error_code ignored;
          to.shutdown(tcp::socket::shutdown_send, ignored);
          // The first end leaves the opposite direction running, so a client that has finished
          // sending can still receive its answer; the second closes both sockets.
          if (++self->ended < 2) return;
        }
        return self->Close();
      }
      asio::async_write(to, asio::buffer(buffer.data(), n), [self, &from, &to, &buffer](error_code wec, std::size_t) {
        if (wec) return self->Close();
        self->Pump(from, to, buffer);
      });
    });
  }

  void Close() {
    error_code ignored;
    client.close(ignored);
    backend.close(ignored);
  }

  tcp::socket client;
  tcp::socket backend;
  std::array<char, 16 * 1024> up{};
  std::array<char, 16 * 1024> down{};
  int ended = 0;
};

// One GET /healthz: healthy when the answer's status is 200 within the timeout.
struct HealthCheck : std::enable_shared_from_this<HealthCheck> {
  HealthCheck(asio::io_context& loop, std::function<void(bool)> onDone)
      : socket(loop), timer(loop), done(std::move(onDone)) {}

  void Run(const tcp::endpoint& endpoint, std::chrono::milliseconds timeout) {
    timer.expires_after(timeout);
    timer.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->Finish(false);
    });
    socket.async_connect(endpoint, [self = shared_from_this()](error_code ec) {
      if (ec) return self->Finish(false);
      // Static because asio::buffer does not copy: the text must outlive this handler until the
      // write is done.
      static constexpr std::string_view kRequest = "GET /healthz HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n\r\n";
      asio::async_write(self->socket, asio::buffer(kRequest), [self](error_code wec, std::size_t) {
        if (wec) return self->Finish(false);
        // The 12 bytes of `answer` are exactly the length of "HTTP/1.1 200". The read's error can
        // be ignored, since a shorter answer fails the comparison.
        asio::async_read(self->socket, asio::buffer(self->answer), [self](error_code, std::size_t n) {
          self->Finish(std::string_view(self->answer.data(), n).starts_with("HTTP/1.1 200"));
        });
      });
    });
  }

  void Finish(bool healthy) {
    // Timeout and answer race, and the first one empties `done`. Closing the socket aborts what is
    // still pending, and that handler then comes back here and returns.
    if (!done) return;
    auto report = std::move(done);
    done = nullptr;
    error_code ignored;
    timer.cancel();
    socket.close(ignored);
    report(healthy);
  }

  tcp::socket socket;
  asio::steady_timer timer;
  std::array<char, 12> answer{};
  std::function<void(bool)> done;
};

}  // namespace

struct TcpBalancer::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& loop, BalancerOptions given)
      : ioc(loop), options(std::move(given)), acceptor(loop), timer(loop), healthy(options.backends.size(), 1) {}

  void Accept() {
    acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
      // After Stop has closed the acceptor, not accepting again ends the chain and releases its
      // hold on Impl.
      if (!self->acceptor.is_open()) return;
      if (!ec) {
        auto pipe = std::make_shared<Pipe>(std::move(socket));
        self->Connect(pipe, self->NextBackend(), 0);
      }
      self->Accept();
    });
  }

  // The next backend in turn that passed its last health check; when none did, the next in turn.
  std::size_t NextBackend() {
    const std::size_t count = options.backends.size();
    for (std::size_t i = 0; i < count; ++i) {
      // With three backends, `next` 1 and backend 1 unhealthy, this skips to 2 and leaves `next`
      // at 3, which the modulo turns into 0 for the following connection.
      const std::size_t candidate = (next + i) % count;
      if (healthy[candidate]) {
        next = candidate + 1;
        return candidate;
      }
    }
    return next++ % count;
  }

  // Tries `backend`, then each following one, until one takes the connection or all have refused it.
  void Connect(const std::shared_ptr<Pipe>& pipe, std::size_t backend, std::size_t tried) {
    if (tried == options.backends.size()) {
      std::fprintf(stderr, "relay-balancer: no relay took a connection\n");
      return pipe->Close();
    }
    pipe->backend.async_connect(options.backends[backend],
                                [self = shared_from_this(), pipe, backend, tried](error_code ec) {
                                  if (!ec) return pipe->Run();
                                  error_code ignored;
                                  pipe->backend.close(ignored);
                                  // Wraps around without looking at the health flags: of three
                                  // backends starting at 2, the order is 2, 0, 1, and `tried` 3
                                  // then gives up. No client bytes are read before Run, so a retry
                                  // loses none.
                                  self->Connect(pipe, (backend + 1) % self->options.backends.size(), tried + 1);
                                });
  }

  void CheckAll() {
    if (stopped) return;
    // Shared by the round's checks; each reports once, so the last to answer brings it to zero and
    // ends the round. The next round is timed from there, so rounds do not overlap.
    auto pending = std::make_shared<std::size_t>(options.backends.size());
    for (std::size_t i = 0; i < options.backends.size(); ++i) {
      auto check = std::make_shared<HealthCheck>(ioc, [self = shared_from_this(), i, pending](bool ok) {
        self->Mark(i, ok);
        if (--*pending == 0) self->RoundDone();
      });
      check->Run(options.backends[i], options.healthTimeout);
    }
  }

  void Mark(std::size_t backend, bool ok) {
    // The first round logs every backend, later ones only changes.
    if (healthy[backend] == static_cast<char>(ok) && checkedOnce) return;
    healthy[backend] = ok;
    std::fprintf(stderr, "relay-balancer: %s %s\n", EndpointText(options.backends[backend]).c_str(),
                 ok ? "healthy" : "not healthy");
  }

  void RoundDone() {
    checkedOnce = true;
    if (onChecked) onChecked();
    // Read after the callback, so a callback that calls Stop also prevents the next round.
    if (stopped) return;
    timer.expires_after(options.healthEvery);
    timer.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->CheckAll();
    });
  }

  asio::io_context& ioc;
  BalancerOptions options;
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  std::vector<char> healthy;  // per backend, as of its last check
  std::size_t next = 0;
  bool checkedOnce = false;
  bool stopped = false;
  std::function<void()> onChecked;
};

TcpBalancer::TcpBalancer(asio::io_context& ioc, BalancerOptions options)
    : impl_(std::make_shared<Impl>(ioc, std::move(options))) {}

TcpBalancer::~TcpBalancer() { Stop(); }

void TcpBalancer::Start() {
  if (impl_->options.backends.empty()) throw std::invalid_argument("relay-balancer needs at least one backend");
  auto& acceptor = impl_->acceptor;
  acceptor.open(impl_->options.listen.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(impl_->options.listen);
  acceptor.listen();
  impl_->Accept();
  if (impl_->options.healthEvery.count() > 0) impl_->CheckAll();
}

void TcpBalancer::Stop() {
  // Cancelling the timer is not enough: a round still waiting for answers has no timer pending,
  // and would start one in RoundDone without this flag.
  impl_->stopped = true;
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->timer.cancel();
}

unsigned short TcpBalancer::Port() const { return impl_->acceptor.local_endpoint().port(); }

bool TcpBalancer::Healthy(std::size_t backend) const { return impl_->healthy.at(backend) != 0; }

void TcpBalancer::OnHealthChecked(std::function<void()> callback) { impl_->onChecked = std::move(callback); }

}  // namespace relay
