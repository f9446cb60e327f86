#include <gtest/gtest.h>

#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <list>
#include <string>
#include <thread>
#include <utility>

#include "TcpBalancer.h"

namespace relay {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A stand-in relay: answers GET /healthz with its status and closes; any other connection gets the backend's tag
// followed by what it sent, echoed for as long as it stays open.
class FakeRelay {
 public:
  // Port 0 lets the system choose a free port, which Endpoint() then reports. The accept is queued
  // here but completes only once the loop runs.
  FakeRelay(asio::io_context& ioc, char tag, int healthStatus)
      : acceptor_(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), tag_(tag), status_(healthStatus) {
    Accept();
  }
  tcp::endpoint Endpoint() const { return acceptor_.local_endpoint(); }
  // As when the relay process dies: its listening port and every connection close.
  void Die() {
    // Closing the acceptor fails the pending accept, which ends the accept chain; closing the
    // sockets ends the pending reads in the same way.
    error_code ignored;
    acceptor_.close(ignored);
    for (auto& c : connections_) c->socket.close(ignored);
  }

 private:
  // The list and the pending handlers share ownership, so the socket and buffer outlive any
  // operation still using them.
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::array<char, 256> buffer{};
    bool first = true;
  };

  // Accepts one connection at a time and queues the next accept from the handler, until an error
  // such as a closed acceptor stops it.
  void Accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec) return;
      connections_.push_back(std::make_shared<Connection>(std::move(socket)));
      Read(connections_.back());
      Accept();
    });
  }

  // Reads a piece, writes it back and reads again only after the write has finished, so the echoes
  // keep their order.
  void Read(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->buffer), [this, c](error_code ec, std::size_t n) {
      if (ec) return;
      std::string reply(c->buffer.data(), n);
      if (c->first && reply.starts_with("GET /healthz")) {
        // async_write does not copy its data, so the handler holds the string until the write is
        // done. A status of 503 gives "HTTP/1.1 503 X" and an empty line.
        auto answer = std::make_shared<std::string>("HTTP/1.1 " + std::to_string(status_) + " X\r\n\r\n");
        asio::async_write(c->socket, asio::buffer(*answer), [c, answer](error_code, std::size_t) {
          error_code ignored;
          c->socket.close(ignored);
        });
        return;
      }
      // Only the first reply carries the tag: relay A answers "hi" with "Ahi", and later bytes
      // come back unchanged.
      if (c->first) reply.insert(reply.begin(), tag_);
      c->first = false;
      auto out = std::make_shared<std::string>(std::move(reply));
      asio::async_write(c->socket, asio::buffer(*out), [this, c, out](error_code wec, std::size_t) {
        if (!wec) Read(c);
      });
    });
  }

  tcp::acceptor acceptor_;
  char tag_;
  int status_;
  std::list<std::shared_ptr<Connection>> connections_;
};

class TcpBalancerTest : public ::testing::Test {
 protected:
  ~TcpBalancerTest() override {
    // Teardown is posted so that sockets close on the thread that uses them. stop() then lets
    // run() return, and the join keeps the members alive until the thread is gone. If the loop was
    // never started, there is nothing to join.
    asio::post(ioc_, [this] {
      if (balancer_) balancer_->Stop();
      for (auto& r : relays_) r.Die();
      ioc_.stop();
    });
    if (io_.joinable()) io_.join();
  }

  // A std::list keeps its elements in place as it grows, which both the returned reference and the
  // `this` captured in the relay's handlers need.
  FakeRelay& AddRelay(char tag, int healthStatus = 200) { return relays_.emplace_back(ioc_, tag, healthStatus); }

  // Starts the balancer over `backends` and runs the loop; returns once the first round of health checks is in.
  void StartBalancer(std::vector<tcp::endpoint> backends, std::chrono::milliseconds healthEvery) {
    BalancerOptions options;
    options.listen = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    options.backends = std::move(backends);
    options.healthEvery = healthEvery;
    balancer_ = std::make_unique<TcpBalancer>(ioc_, options);
    // Shared with the callback, which outlives this call and runs again at every later round.
    auto checked = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<bool>(false);
    balancer_->OnHealthChecked([checked, once] {
      // A promise can be set once; a second set_value would throw on the loop thread, so later
      // rounds return here.
      if (std::exchange(*once, true)) return;
      checked->set_value();
    });
    std::future<void> firstRound = checked->get_future();
    balancer_->Start();
    // A zero interval waits for no health round, so the promise is fulfilled here. This relies on
    // the callback not firing at that setting.
    if (healthEvery.count() == 0) checked->set_value();
    // The thread starts last, so everything above ran without a second thread touching the
    // context.
    io_ = std::thread([this] { ioc_.run(); });
    firstRound.wait();
  }

  // Connects through the balancer, sends "hi" and returns the first reply: the tag of the relay reached, then "hi".
  std::string Greet(tcp::socket& socket) {
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), balancer_->Port()));
    asio::write(socket, asio::buffer(std::string("hi")));
    // Three bytes are the tag and "hi"; asio::read waits for all of them even if they arrive in
    // pieces.
    std::array<char, 3> reply{};
    asio::read(socket, asio::buffer(reply));
    return std::string(reply.data(), reply.size());
  }

  // Opens a fresh connection and closes it on return, so each call makes the balancer choose
  // again.
  std::string GreetOnce() {
    asio::io_context client;
    tcp::socket socket(client);
    return Greet(socket);
  }

  // Declared first and so destroyed last, after the relays and the balancer whose sockets belong
  // to it.
  asio::io_context ioc_;
  std::list<FakeRelay> relays_;
  std::unique_ptr<TcpBalancer> balancer_;
  std::thread io_;
};

TEST_F(TcpBalancerTest, ConnectionsTakeTheRelaysInTurn) {
  auto& a = AddRelay('A');
  auto& b = AddRelay('B');
  StartBalancer({a.Endpoint(), b.Endpoint()}, std::chrono::milliseconds(0));
  EXPECT_EQ(GreetOnce(), "Ahi");
  EXPECT_EQ(GreetOnce(), "Bhi");
  EXPECT_EQ(GreetOnce(), "Ahi");
}

TEST_F(TcpBalancerTest, ARelayThatRefusesConnectionsIsSkipped) {
  tcp::endpoint closed;
  {
    // Borrows a free port and closes it again at the end of the block, which leaves an endpoint
    // where nothing listens. Listed first, it gets the first turn.
    asio::io_context scratch;
    tcp::acceptor gone(scratch, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closed = gone.local_endpoint();
  }
  auto& b = AddRelay('B');
  StartBalancer({closed, b.Endpoint()}, std::chrono::milliseconds(0));
  EXPECT_EQ(GreetOnce(), "Bhi");
  EXPECT_EQ(GreetOnce(), "Bhi");
}

TEST_F(TcpBalancerTest, ARelayWhoseHealthCheckFailsGetsNoConnections) {
  auto& stopping = AddRelay('A', 503);
  auto& b = AddRelay('B');
  // At a minute's interval the first round alone decides what this test sees.
  StartBalancer({stopping.Endpoint(), b.Endpoint()}, std::chrono::milliseconds(60'000));
  EXPECT_FALSE(balancer_->Healthy(0));
  EXPECT_TRUE(balancer_->Healthy(1));
  EXPECT_EQ(GreetOnce(), "Bhi");
  EXPECT_EQ(GreetOnce(), "Bhi");
}

TEST_F(TcpBalancerTest, ARelayDyingDropsItsClientsAndTheNextConnectionGoesElsewhere) {
  auto& a = AddRelay('A');
  auto& b = AddRelay('B');
  StartBalancer({a.Endpoint(), b.Endpoint()}, std::chrono::milliseconds(0));
  asio::io_context client;
  tcp::socket socket(client);
  ASSERT_EQ(Greet(socket), "Ahi");
  // Posted because the loop thread is using A's sockets.
  asio::post(ioc_, [&a] { a.Die(); });
  std::array<char, 1> more{};
  error_code ec;
  // Blocks until the balancer drops the client, so A is known to be dead before the next
  // greetings.
  asio::read(socket, asio::buffer(more), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(GreetOnce(), "Bhi");  // B's turn
  EXPECT_EQ(GreetOnce(), "Bhi");  // A's turn, but A refuses
}

}  // namespace
}  // namespace relay
