// The relay-server program itself: started on a free loopback port, stopped by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "RawClient.h"

// POSIX leaves it to the program to declare this; it is passed on so that the child runs with the
// test's own environment.
extern char** environ;

namespace relay {
namespace {

// Owns the child process and the reading end of a pipe fed by its standard error. A test calls
// AwaitPort, then Signal, then Wait; Log holds just the lines that AwaitPort and Wait have read so
// far.
class ServerProcess {
 public:
  // Port 0 lets the system pick a free port, which AwaitPort then learns from the log. The
  // caller's options follow the fixed ones.
  explicit ServerProcess(const std::vector<std::string>& options = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the program starts: its standard error becomes the
    // pipe's writing end, and its copy of the reading end is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = RELAY_SERVER_PROGRAM;
    std::vector<std::string> args = {program, "--address", "127.0.0.1", "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn. The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or reading would never come to an end of file and
    // Wait would hang.
    close(fds[1]);
    log_ = fdopen(fds[0], "r");
  }
  ~ServerProcess() {
    // Wait sets pid_ to 0, so this only ends a child that a test left running, for instance after
    // a failed ASSERT. The waitpid keeps it from staying behind as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (log_) fclose(log_);
  }

  // The next line the server logs, or empty at the end of its output.
  std::string NextLine() {
    char line[4096];
    // Blocks until a line arrives. fgets keeps the newline, so a blank line comes back as "\n" and
    // an empty string can only mean the end.
    if (!fgets(line, sizeof line, log_)) return {};
    return line;
  }

  // Reads the log up to the listening line and returns its port.
  std::uint16_t AwaitPort() {
    std::smatch match;
    for (std::string line = NextLine(); !line.empty(); line = NextLine()) {
      lines_ += line;
      if (std::regex_search(line, match, std::regex("event=listening .*port=([0-9]+)"))) {
        return static_cast<std::uint16_t>(std::stoi(match[1]));
      }
    }
    // The output ended without a listening line. The tests check for 0, which is no port a client
    // could connect to.
    return 0;
  }

  // Only for use before Wait: afterwards pid_ is 0, which kill takes to mean the caller's whole
  // process group.
  void Signal(int signal) { kill(pid_, signal); }

  // Returns the exit status (-1 if it did not exit normally), collecting the rest of the log.
  int Wait() {
    // Reads to the end before waiting: a child blocked on a full pipe would never exit.
    for (std::string line = NextLine(); !line.empty(); line = NextLine()) lines_ += line;
    int status = 0;
    waitpid(pid_, &status, 0);
    // The system may give the number to another process once it is collected, so the destructor
    // must not signal it.
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Log() const { return lines_; }

 private:
  pid_t pid_ = 0;
  FILE* log_ = nullptr;
  std::string lines_;
};

// One key=value line per event; a connection's events carry its number and its peer's address.
void ExpectEveryLineWellFormed(const std::string& log) {
  // A value is either quoted, and may then hold spaces, or a bare run without spaces or quotes.
  const std::regex shape("^ts=[0-9T:.Z-]+ event=[a-z_]+( [a-z_]+=(\"[^\"]*\"|[^ \"]+))*$");
  const std::regex connectionEvent(" event=(connect|open|close|refused) ");
  const std::regex namesTheConnection(" event=[a-z_]+ conn=[0-9]+ peer=127\\.0\\.0\\.1:[0-9]+( |$)");
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    // A last line without a newline is still checked.
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    if (std::regex_search(line, connectionEvent)) {
      EXPECT_TRUE(std::regex_search(line, namesTheConnection)) << line;
    }
    start = end + 1;
  }
}

class ServerProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(ServerProcessTest, SignalClosesEveryClientWithGoingAwayAndExitsCleanly) {
  ServerProcess server;
  std::uint16_t port = server.AwaitPort();
  ASSERT_NE(port, 0) << server.Log();
  // The clients connect in this order, which makes them conn=1 and conn=2 in the log checks below.
  test::RawClient a(port), b(port);
  msg::Welcome welcome = a.Hello();
  b.Hello();
  a.Send(msg::CreateRoom{"secret-room", {2, true, 20000}});
  a.Expect<msg::Joined>();

  server.Signal(GetParam());
  for (test::RawClient* client : {&a, &b}) {
    test::RawClient::Closed end = client->ExpectClosed();
    // 1001 is the WebSocket close code for an endpoint that is going away.
    EXPECT_EQ(end.code, std::optional<std::uint16_t>(1001));
  }
  EXPECT_EQ(server.Wait(), 0) << server.Log();

  // One key=value line per connection event, none carrying a token or what a client said.
  const std::string& log = server.Log();
  EXPECT_NE(log.find("event=open conn=1 "), std::string::npos) << log;
  EXPECT_NE(log.find("event=close conn=2 peer=127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find(welcome.sessionToken), std::string::npos) << log;
  EXPECT_EQ(log.find("secret-room"), std::string::npos) << log;
  ExpectEveryLineWellFormed(log);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& param) { return param.param == SIGTERM ? "Term" : "Interrupt"; });

TEST(ServerProcessLogTest, AFullRelayNamesTheConnectionItRefuses) {
  ServerProcess server({"--max-connections", "1"});
  std::uint16_t port = server.AwaitPort();
  ASSERT_NE(port, 0) << server.Log();
  test::RawClient a(port);
  // The hello is answered before the second client connects, so the only place is surely taken by
  // then.
  a.Hello();
  test::RawClient b(port);
  EXPECT_EQ(b.ExpectClosed().code, std::optional<std::uint16_t>(static_cast<std::uint16_t>(CloseCode::ServerFull)));
  server.Signal(SIGTERM);
  EXPECT_EQ(a.ExpectClosed().code, std::optional<std::uint16_t>(1001));
  EXPECT_EQ(server.Wait(), 0) << server.Log();
  const std::string& log = server.Log();
  EXPECT_NE(log.find(" event=refused conn=2 peer=127.0.0.1:"), std::string::npos) << log;
  ExpectEveryLineWellFormed(log);
}

// Load balancers and monitors ask every second: their health checks and scrapes leave nothing in the log, while a
// player's connection still logs its connect line before the rest.
TEST(ServerProcessLogTest, HealthChecksAndScrapesAreNotLogged) {
  ServerProcess server;
  std::uint16_t port = server.AwaitPort();
  ASSERT_NE(port, 0) << server.Log();
  // Requests use up connection numbers even when they are not logged: the two quiet ones are 1 and
  // 2, the unknown path is 3 and is logged as refused, and the player is 4.
  EXPECT_EQ(test::HttpGet(port, "/healthz").first, 200);
  EXPECT_EQ(test::HttpGet(port, "/metrics").first, 200);
  EXPECT_EQ(test::HttpGet(port, "/nowhere").first, 404);
  test::RawClient player(port);
  player.Hello();
  server.Signal(SIGTERM);
  EXPECT_EQ(player.ExpectClosed().code, std::optional<std::uint16_t>(1001));
  EXPECT_EQ(server.Wait(), 0) << server.Log();
  const std::string& log = server.Log();
  EXPECT_EQ(log.find(" conn=1 "), std::string::npos) << log;
  EXPECT_EQ(log.find(" conn=2 "), std::string::npos) << log;
  EXPECT_NE(log.find("event=refused conn=3 peer=127.0.0.1:"), std::string::npos) << log;
  const std::size_t connect = log.find("event=connect conn=4 ");
  const std::size_t open = log.find("event=open conn=4 ");
  ASSERT_NE(connect, std::string::npos) << log;
  EXPECT_LT(connect, open) << log;
  ExpectEveryLineWellFormed(log);
}

// With several loops a player's connection moves to its room's loop: its log goes on as one connection.
TEST(ServerProcessLogTest, AConnectionMovedToItsRoomsLoopLogsItsConnectOnce) {
  ServerProcess server({"--threads", "3"});
  std::uint16_t port = server.AwaitPort();
  ASSERT_NE(port, 0) << server.Log();
  test::RawClient creator(port);
  test::RawClient joiner(port);
  creator.Hello();
  joiner.Hello();
  creator.Send(msg::CreateRoom{"moves", RoomOptions{2, true, 20000}});
  // Waiting for the answer makes sure the room exists before the other client asks to join it.
  creator.Expect<msg::Joined>();
  joiner.Send(msg::JoinRoom{"moves"});
  joiner.Expect<msg::Joined>();
  server.Signal(SIGTERM);
  EXPECT_EQ(creator.ExpectClosed().code, std::optional<std::uint16_t>(1001));
  EXPECT_EQ(joiner.ExpectClosed().code, std::optional<std::uint16_t>(1001));
  EXPECT_EQ(server.Wait(), 0) << server.Log();
  const std::string& log = server.Log();
  for (const char* conn : {" conn=1 ", " conn=2 "}) {
    const std::string connect = std::string("event=connect") + conn;
    const std::size_t first = log.find(connect);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching again from just past the first match finds any second connect line of the same
    // connection.
    EXPECT_EQ(log.find(connect, first + 1), std::string::npos) << log;
  }
  ExpectEveryLineWellFormed(log);
}

}  // namespace
}  // namespace relay
