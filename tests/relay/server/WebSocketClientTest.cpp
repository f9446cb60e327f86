#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "LoopbackRelayTest.h"
#include "TestCertificate.h"
#include "relay/client/websocket/WebSocketClient.h"

namespace relay {
namespace {

constexpr RoomOptions kTwoSeats{2, true, 20000};

// Wake-ups of every device in a test: a waiting test sleeps until one of them has something.
struct WakeUps {
  std::mutex mutex;
  std::condition_variable signal;
  int count = 0;
};

// A client with the game's habits: it polls once per pass of the loop, and waits for a wake-up rather than for time.
class Device {
 public:
  explicit Device(std::function<std::int64_t()> nowMs = {}) : client(std::move(nowMs)) {
    client.SetWakeUp([this] {
      std::lock_guard lock(wakeUps_.mutex);
      ++wakeUps_.count;
      wakeUps_.signal.notify_all();
    });
  }

  void Poll() {
    for (ClientEvent& e : client.Poll()) seen.push_back(std::move(e));
  }

  // Polls this device and `others` until this one has the next event of type E after the one returned last (every
  // event stays in `seen`). Fails the test after 5 s.
  template <typename E>
  E WaitFor(std::initializer_list<Device*> others = {}) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      for (; next_ < seen.size(); ++next_) {
        if (auto* e = std::get_if<E>(&seen[next_])) {
          ++next_;
          return *e;
        }
      }
      int before = 0;
      {
        std::lock_guard lock(wakeUps_.mutex);
        before = wakeUps_.count;
      }
      Poll();
      for (Device* other : others) other->Poll();
      if (next_ < seen.size()) continue;
      std::unique_lock lock(wakeUps_.mutex);
      if (!wakeUps_.signal.wait_until(lock, giveUp, [&] { return wakeUps_.count > before; })) {
        ADD_FAILURE() << "no such event within 5 s";
        return E{};
      }
    }
  }

  // Polls on every wake-up until `done` holds. Fails the test after 5 s without a wake-up.
  void PollUntil(const std::function<bool()>& done) {
    for (;;) {
      int before = 0;
      {
        std::lock_guard lock(wakeUps_.mutex);
        before = wakeUps_.count;
      }
      Poll();
      if (done()) return;
      std::unique_lock lock(wakeUps_.mutex);
      if (!wakeUps_.signal.wait_for(lock, std::chrono::seconds(5), [&] { return wakeUps_.count > before; })) {
        ADD_FAILURE() << "no wake-up within 5 s";
        return;
      }
    }
  }

  template <typename E>
  int Count() const {
    int n = 0;
    for (const ClientEvent& e : seen) n += std::holds_alternative<E>(e) ? 1 : 0;
    return n;
  }

  WebSocketClient client;
  std::vector<ClientEvent> seen;

 private:
  static inline WakeUps wakeUps_;
  std::size_t next_ = 0;
};

class WebSocketClientTest : public test::LoopbackRelayTest {
 protected:
  ConnectSettings Settings(const std::string& scheme = "ws") const {
    ConnectSettings s;
    s.url = scheme + "://127.0.0.1:" + std::to_string(server_->Port()) + "/";
    return s;
  }

  // a creates the room, b finds it by random matchmaking.
  void Meet(Device& a, Device& b) {
    a.client.Connect(Settings());
    a.WaitFor<event::Connected>();
    a.client.SetNickname("3Mia");
    ASSERT_TRUE(a.client.CreateRoom("room", kTwoSeats));
    EXPECT_TRUE(a.WaitFor<event::Joined>().created);
    b.client.Connect(Settings());
    b.WaitFor<event::Connected>();
    b.client.SetNickname("5Bob");
    ASSERT_TRUE(b.client.JoinRandomRoom());
    EXPECT_FALSE(b.WaitFor<event::Joined>().created);
    a.WaitFor<event::PlayerEntered>();
  }
};

TEST_F(WebSocketClientTest, TwoDevicesMeetAndExchangeTypedCallsStampedWithTheSender) {
  Start();
  Device a, b;
  Meet(a, b);
  ASSERT_EQ(a.client.OtherPlayers().size(), 1u);
  EXPECT_EQ(a.client.OtherPlayers()[0].nickname, "5Bob");
  ASSERT_EQ(b.client.OtherPlayers().size(), 1u);
  EXPECT_EQ(b.client.OtherPlayers()[0].nickname, "3Mia");
  ASSERT_TRUE(a.client.LocalPlayer().has_value());
  EXPECT_LT(a.client.LocalPlayer()->number, b.client.LocalPlayer()->number);

  std::vector<Arg> args{std::int32_t{1}, std::int32_t{2}, 0.5f, std::string("Cross"), std::int32_t{-7}};
  ASSERT_TRUE(a.client.SendCall(Target::Others, 4, "RPCMultiPlayerPlayMove", args));
  event::CallReceived call = b.WaitFor<event::CallReceived>();
  EXPECT_EQ(call.sender, a.client.LocalPlayer()->number);
  EXPECT_EQ(call.viewId, 4);
  EXPECT_EQ(call.method, "RPCMultiPlayerPlayMove");
  EXPECT_EQ(call.args, args);

  ASSERT_TRUE(b.client.SendCall(Target::All, 2, "RPCPlayAgainIsPressed", {}));
  EXPECT_EQ(a.WaitFor<event::CallReceived>().method, "RPCPlayAgainIsPressed");
  EXPECT_EQ(b.WaitFor<event::CallReceived>().method, "RPCPlayAgainIsPressed");

  const std::int32_t bNumber = b.client.LocalPlayer()->number;
  ASSERT_TRUE(b.client.LeaveRoom(true));
  b.WaitFor<event::Left>();
  EXPECT_FALSE(b.client.InRoom());
  EXPECT_EQ(a.WaitFor<event::PlayerInactive>().player, bNumber);
  b.client.Disconnect();
  EXPECT_EQ(b.WaitFor<event::Disconnected>().cause, CloseCode::Normal);
  EXPECT_FALSE(b.client.IsConnected());
}

// A program that quits destroys its client: the relay hears a goodbye and gives the seat up, so the other player
// is told at once instead of after the seat's time to live.
TEST_F(WebSocketClientTest, AClientGoingAwaySaysGoodbyeAndTheOtherPlayerIsToldAtOnce) {
  Start();
  Device a;
  auto b = std::make_unique<Device>();
  Meet(a, *b);
  const std::int32_t bNumber = b->client.LocalPlayer()->number;
  b.reset();
  EXPECT_EQ(a.WaitFor<event::PlayerLeft>().player, bNumber);
  EXPECT_EQ(a.Count<event::PlayerInactive>(), 0);
}

TEST_F(WebSocketClientTest, DroppedConnectionsResumeWithoutLosingOrDoublingACall) {
  Start();
  Device a, b;
  Meet(a, b);
  a.client.SendCall(Target::Others, 1, "Before", {});
  b.WaitFor<event::CallReceived>();

  server_->AbortAllConnections();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.client.SendCall(Target::Others, 1, "During" + std::to_string(i), {}));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(b.WaitFor<event::CallReceived>({&a}).method, "During" + std::to_string(i));
  }
  a.client.SendCall(Target::Others, 1, "After", {});
  EXPECT_EQ(b.WaitFor<event::CallReceived>({&a}).method, "After");
  EXPECT_EQ(b.Count<event::CallReceived>(), 7);
  EXPECT_EQ(a.Count<event::Disconnected>() + b.Count<event::Disconnected>(), 0);
  EXPECT_TRUE(a.client.IsConnected());
  EXPECT_TRUE(a.client.InRoom());
}

TEST_F(WebSocketClientTest, GivesUpResumingOnceTheSeatsTimeToLiveHasPassed) {
  Start();
  // The device's clock stands still until the test moves it; the client first reads it when it notices the loss.
  std::atomic<std::int64_t> deviceNow{0};
  std::atomic<int> clockReads{0};
  Device a([&] {
    ++clockReads;
    return deviceNow.load();
  });
  Device b;
  Meet(a, b);
  ASSERT_EQ(clockReads.load(), 0);
  StopServer();
  // The relay is gone: the device keeps trying while its seat could still be held, then says it is disconnected.
  a.PollUntil([&] { return clockReads.load() > 0; });
  ASSERT_GT(clockReads.load(), 0) << "the loss was never noticed";
  deviceNow = kTwoSeats.playerTtlMs - 1;
  a.Poll();
  EXPECT_TRUE(a.client.IsConnected()) << "gave up before the time to live";
  EXPECT_EQ(a.Count<event::Disconnected>(), 0);
  deviceNow = kTwoSeats.playerTtlMs;
  a.Poll();
  ASSERT_EQ(a.Count<event::Disconnected>(), 1);
  EXPECT_EQ(a.WaitFor<event::Disconnected>().cause, CloseCode::ConnectionLost);
  EXPECT_FALSE(a.client.IsConnected());
  EXPECT_FALSE(a.client.InRoom());
}

// A loopback port that nothing listens on: one this test has just bound and closed again.
std::string ClosedPort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::address_v4::loopback(), 0});
  const auto port = acceptor.local_endpoint().port();
  acceptor.close();
  return std::to_string(port);
}

struct FailedConnectCase {
  const char* name;
  std::function<std::string()> url;
  const char* reason;  // the start of the reason given, or "" for any
  friend void PrintTo(const FailedConnectCase& c, std::ostream* out) { *out << c.name; }
};

class FailedConnectTest : public ::testing::TestWithParam<FailedConnectCase> {};

TEST_P(FailedConnectTest, EndsWithConnectFailed) {
  Device device;
  ConnectSettings settings;
  settings.url = GetParam().url();
  device.client.Connect(settings);
  const event::Disconnected ended = device.WaitFor<event::Disconnected>();
  EXPECT_EQ(ended.cause, CloseCode::ConnectFailed);
  EXPECT_EQ(ended.reason.rfind(GetParam().reason, 0), 0u) << ended.reason;
  EXPECT_EQ(device.Count<event::Connected>(), 0);
  EXPECT_FALSE(device.client.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedConnectTest,
    ::testing::Values(
        FailedConnectCase{"NotAWebSocketAddress", [] { return std::string("http://127.0.0.1:1/"); },
                          "the relay address http://127.0.0.1:1/ is refused: not a ws:// or wss:// address"},
        FailedConnectCase{"EmptyPort", [] { return std::string("ws://127.0.0.1:/"); },
                          "the relay address ws://127.0.0.1:/ is refused: the port after ':' is empty"},
        FailedConnectCase{"NobodyListening", [] { return "ws://127.0.0.1:" + ClosedPort() + "/"; }, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// The program clears the wake-up and then destroys the loop it wakes: a wake-up under way on the network thread must
// have ended by then. This one is still inside (and would touch what is gone) when the clearing begins.
TEST(WebSocketWakeUpTest, ClearingTheWakeUpWaitsForOneUnderWay) {
  WebSocketClient client;
  auto waker = std::make_unique<std::atomic<int>>(0);
  std::promise<void> entered;
  std::atomic<bool> once{false};
  std::atomic<bool> inside{false};
  client.SetWakeUp([&, target = waker.get()] {
    if (once.exchange(true)) return;
    inside = true;
    entered.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++*target;
    inside = false;
  });
  ConnectSettings settings;
  settings.url = "ws://127.0.0.1:" + ClosedPort() + "/";
  client.Connect(settings);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  client.SetWakeUp({});
  EXPECT_FALSE(inside.load());
  EXPECT_EQ(waker->load(), 1);
  waker.reset();
}

TEST(RelayUrlTest, SplitsTheAddress) {
  auto url = ParseRelayUrl("wss://relay.example.org/play");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->tls);
  EXPECT_EQ(url->host, "relay.example.org");
  EXPECT_EQ(url->port, "443");
  EXPECT_EQ(url->path, "/play");
  url = ParseRelayUrl("ws://[::1]:8765");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "::1");
  EXPECT_EQ(url->port, "8765");
  EXPECT_EQ(url->path, "/");
  for (const char* bad :
       {"ws://", "ws://host:99999/", "ws://user@host/", "ws://[::1/", "tcp://host:1", "ws://host:/", "wss://[::1]:"}) {
    EXPECT_FALSE(ParseRelayUrl(bad).has_value()) << bad;
  }
  std::string why;
  EXPECT_FALSE(ParseRelayUrl("ws://relay.example.org:/", &why).has_value());
  EXPECT_EQ(why, "the port after ':' is empty");
}

// wss: a certificate made for the test, trusted only when the client is given it.
class SecureRelayTest : public WebSocketClientTest {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.certFile = certificate_.CertFile();
    options.keyFile = certificate_.KeyFile();
    Start(options);
  }
  void TearDown() override { StopServer(); }
  test::TestCertificate certificate_;
};

TEST_F(SecureRelayTest, ConnectsWhenTheCertificateIsTrusted) {
  Device device;
  ConnectSettings settings = Settings("wss");
  settings.caFile = certificate_.CertFile();
  device.client.Connect(settings);
  device.WaitFor<event::Connected>();
  ASSERT_TRUE(device.client.CreateRoom("secure", kTwoSeats));
  EXPECT_TRUE(device.WaitFor<event::Joined>().created);
}

TEST_F(SecureRelayTest, RefusesAServerTheSystemDoesNotTrust) {
  Device device;
  device.client.Connect(Settings("wss"));
  EXPECT_EQ(device.WaitFor<event::Disconnected>().cause, CloseCode::ConnectFailed);
  EXPECT_EQ(device.Count<event::Connected>(), 0);
}

}  // namespace
}  // namespace relay
