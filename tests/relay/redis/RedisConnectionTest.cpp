/*
 * Tests the URL parser, then the connection against a real redis-server and against a listener
 * that lets an attempt hang. The connection makes progress only while its io_context runs, so a
 * test starts it, queues commands and runs the loop in short slices until a condition holds.
 * Replies and up or down changes arrive through callbacks that note them for the checks. Stopping
 * and starting the server process brings about the loss and the return.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "RedisProcess.h"
#include "relay/directory/RedisConnection.h"

namespace relay {
namespace {

using test::RedisProcess;

struct UrlCase {
  const char* url;
  bool valid;
  const char* host;
  std::uint16_t port;
  const char* password;
  int db;
};

class RedisUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RedisUrl, GivesTheEndpointOrRefuses) {
  const UrlCase c = GetParam();
  const auto endpoint = ParseRedisUrl(c.url);
  ASSERT_EQ(endpoint.has_value(), c.valid) << c.url;
  // A refused URL has no endpoint to read, so the remaining fields of its row are mere fillers.
  if (!c.valid) return;
  EXPECT_EQ(endpoint->host, c.host);
  EXPECT_EQ(endpoint->port, c.port);
  EXPECT_EQ(endpoint->password, c.password);
  EXPECT_EQ(endpoint->db, c.db);
}

// The rows also fix the defaults, port 6379, no password and database 0, and show that an IPv6
// host loses its brackets. Port 0 is refused although it is a number, and so is a user part
// without a colon.
INSTANTIATE_TEST_SUITE_P(Urls, RedisUrl,
                         ::testing::Values(UrlCase{"redis://10.0.0.5", true, "10.0.0.5", 6379, "", 0},
                                           UrlCase{"redis://localhost:7000", true, "localhost", 7000, "", 0},
                                           UrlCase{"redis://:secret@host:7000/3", true, "host", 7000, "secret", 3},
                                           UrlCase{"redis://[::1]:7000", true, "::1", 7000, "", 0},
                                           UrlCase{"http://host", false, "", 0, "", 0},
                                           UrlCase{"redis://", false, "", 0, "", 0},
                                           UrlCase{"redis://host:0", false, "", 0, "", 0},
                                           UrlCase{"redis://host:port", false, "", 0, "", 0},
                                           UrlCase{"redis://host/x", false, "", 0, "", 0},
                                           UrlCase{"redis://nopassword@host", false, "", 0, "", 0}));

class RedisConnectionTest : public ::testing::Test {
 protected:
  RedisConnectionTest() : connection(ioc, Endpoint(), [this](bool up) { changes.push_back(up); }) {}

  RedisEndpoint Endpoint() const {
    RedisEndpoint endpoint;
    endpoint.port = redis.Port();
    return endpoint;
  }

  // Runs the loop until `done` holds (or a few seconds pass).
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // Once the loop has run out of work it counts as stopped, and run_for would return at once
      // without this call.
      ioc.restart();
      ioc.run_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The order matters: the connection comes last, so it is built after the server, loop and list
  // it uses, and destroyed before them.
  RedisProcess redis;
  boost::asio::io_context ioc;
  std::vector<bool> changes;
  RedisConnection connection;
};

TEST_F(RedisConnectionTest, PipelinedCommandsAnswerInOrderWithBinaryValues) {
  connection.Start();
  ASSERT_TRUE(RunUntil([&] { return connection.Up(); }));
  // The length is given because the text holds a NUL, at which a plain literal would end. CR and
  // LF are the separators of Redis's own protocol, so the value must travel by its length.
  const std::string binary("a\0b\r\nc", 6);
  std::vector<std::string> answers;
  for (int i = 0; i < 200; ++i) {
    connection.Command({"RPUSH", "list", binary + std::to_string(i)},
                       [&](const RedisReply& reply) { answers.push_back(std::to_string(reply.Integer())); });
  }
  connection.Command({"LINDEX", "list", "7"}, [&](const RedisReply& reply) { answers.emplace_back(reply.Text()); });
  connection.Command({"NOSUCHCOMMAND"},
                     [&](const RedisReply& reply) { answers.push_back(reply.Ok() ? "ok" : "error"); });
  ASSERT_TRUE(RunUntil([&] { return answers.size() == 202; }));
  // RPUSH answers with the new length of the list, so command i must get i + 1; any reply out of
  // order would break the sequence. LINDEX counts from 0, so index 7 holds the value that ends in
  // 7.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)], std::to_string(i + 1));
  EXPECT_EQ(answers[200], binary + "7");
  EXPECT_EQ(answers[201], "error");
}

TEST_F(RedisConnectionTest, WhileRedisIsGoneCommandsGetNoReplyAndTheConnectionComesBackByItself) {
  connection.Start();
  ASSERT_TRUE(RunUntil([&] { return connection.Up(); }));
  redis.Stop();
  ASSERT_TRUE(RunUntil([&] { return !connection.Up(); }));
  bool lost = false;
  connection.Command({"PING"}, [&](const RedisReply& reply) { lost = reply.Lost(); });
  EXPECT_FALSE(lost) << "answered from inside the call";
  ASSERT_TRUE(RunUntil([&] { return lost; }));

  redis.Start();
  ASSERT_TRUE(RunUntil([&] { return connection.Up(); }));
  // Up, then down (once for the loss and once for every attempt that failed), then up again.
  ASSERT_GE(changes.size(), 3u);
  EXPECT_TRUE(changes.front());
  EXPECT_TRUE(changes.back());
  EXPECT_EQ(std::count(changes.begin(), changes.end(), true), 2);
  // Attempts that failed while the server was away are not counted, only the two that came up.
  EXPECT_EQ(connection.Connects(), 2u);
  std::string pong;
  connection.Command({"PING"}, [&](const RedisReply& reply) { pong = std::string(reply.Text()); });
  ASSERT_TRUE(RunUntil([&] { return !pong.empty(); }));
  EXPECT_EQ(pong, "PONG");
}

TEST_F(RedisConnectionTest, CommandsWaitingWhenTheConnectionDropsAllHearSo) {
  connection.Start();
  ASSERT_TRUE(RunUntil([&] { return connection.Up(); }));
  int lost = 0;
  // The first blocks in Redis, so the others wait behind it when the server goes.
  connection.Command({"BLPOP", "nothing", "0"}, [&](const RedisReply& reply) { lost += reply.Lost(); });
  for (int i = 0; i < 3; ++i) connection.Command({"PING"}, [&](const RedisReply& reply) { lost += reply.Lost(); });
  ioc.restart();
  ioc.run_for(std::chrono::milliseconds(50));  // let them be written
  redis.Stop();
  // Each callback that hears of the loss adds 1: the blocked BLPOP and three PINGs make 4. A PING
  // answered before the stop, or a callback never called, would leave the count short.
  ASSERT_TRUE(RunUntil([&] { return lost == 4; }));
}

// A listener whose accept queue is full: the system drops further connection requests without a word, as a network
// that loses packets to Redis would, so an attempt to connect to it hangs.
class BlackHole {
 public:
  BlackHole() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose, and getsockname reads the choice back into the address that
    // the filler then connects to. On Linux a backlog of 0 still leaves room for one waiting
    // connection, which the filler takes up.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listener";
    port_ = ntohs(address.sin_port);
    if (connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0) ADD_FAILURE() << "no filler";
  }
  ~BlackHole() {
    for (int fd : accepted_) close(fd);
    close(filler_);
    close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  // Takes what waits in the queue, so that the next request is answered.
  void Open() { accepted_.push_back(accept(listener_, nullptr, nullptr)); }

 private:
  int listener_ = socket(AF_INET, SOCK_STREAM, 0);
  int filler_ = socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;
};

TEST(RedisConnectionAttempt, OneThatHangsIsGivenUpAfterTheLimitOnTheCallersClockAndMadeAgain) {
  BlackHole hole;
  boost::asio::io_context ioc;
  RedisEndpoint endpoint;
  endpoint.port = hole.Port();
  std::vector<bool> changes;
  RedisConnection connection(ioc, endpoint, [&](bool up) { changes.push_back(up); });
  connection.Start();
  ioc.run_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(connection.Connecting());
  // Time here is only what the caller passes in. The first check merely notes 1000 as the start;
  // at 3499 the attempt is 2499 old, still under the limit of 2500, and at 3500 it reaches it.
  EXPECT_FALSE(connection.GiveUpSlowAttempt(1000, 2500));  // first seen
  EXPECT_FALSE(connection.GiveUpSlowAttempt(3499, 2500));
  EXPECT_EQ(connection.Attempts(), 1u);
  EXPECT_TRUE(changes.empty());

  // Room must be made before the attempt is given up, so that the one that follows at once can get
  // through.
  hole.Open();
  EXPECT_TRUE(connection.GiveUpSlowAttempt(3500, 2500));
  EXPECT_EQ(connection.Attempts(), 2u);
  // Giving up reports a single down, though the connection was never up. At 3600 the old start of
  // 1000 would be past the limit, so the refusal below shows that the timing began afresh.
  EXPECT_EQ(changes, std::vector<bool>{false});
  // The new attempt is timed from when a check first sees it.
  EXPECT_FALSE(connection.GiveUpSlowAttempt(3600, 2500));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!connection.Up() && std::chrono::steady_clock::now() < deadline) {
    ioc.restart();
    ioc.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(connection.Up());
  EXPECT_FALSE(connection.Connecting());
  // With the connection up there is no attempt to give up, so even a much later time changes
  // nothing and the count stays at 2.
  EXPECT_FALSE(connection.GiveUpSlowAttempt(100000, 2500));
  EXPECT_EQ(connection.Attempts(), 2u);
}

}  // namespace
}  // namespace relay
