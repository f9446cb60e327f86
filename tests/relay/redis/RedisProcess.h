#pragma once

// A redis-server of the test's own on a free loopback port, with nothing saved: started, stopped, started again
// (empty) and flushed at will. The test talks to it through hiredis's blocking client.

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace relay::test {

inline std::uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class RedisProcess {
 public:
  // The port is free when picked but given back before redis-server binds it, so on a busy machine another socket
  // may take it meanwhile: then redis-server exits, and another port is tried.
  RedisProcess() {
    for (int attempt = 1; !TryStart(); ++attempt) {
      if (attempt == 3) throw std::runtime_error("redis-server did not start");
      port_ = FreeLoopbackPort();
    }
  }
  ~RedisProcess() { Stop(); }
  RedisProcess(const RedisProcess&) = delete;
  RedisProcess& operator=(const RedisProcess&) = delete;

  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

  // Starts redis-server again on the same port (the relays know it by its address).
  void Start() {
    if (!TryStart()) throw std::runtime_error("redis-server did not start");
  }

  void Stop() {
    Disconnect();
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Runs one command and returns the reply as text (an integer as its digits, an array as its size), or "" when
  // there is no answer.
  std::string Command(const std::vector<std::string>& args) {
    if (!context_) {
      timeval timeout{1, 0};
      context_ = redisConnectWithTimeout("127.0.0.1", port_, timeout);
      if (!context_ || context_->err) {
        if (context_) redisFree(context_);
        context_ = nullptr;
        return "";
      }
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& a : args) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    auto* reply = static_cast<redisReply*>(
        redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    if (!reply) {
      redisFree(context_);
      context_ = nullptr;
      return "";
    }
    std::string text;
    if (reply->type == REDIS_REPLY_INTEGER) text = std::to_string(reply->integer);
    if (reply->type == REDIS_REPLY_ARRAY) text = std::to_string(reply->elements);
    if (reply->str) text.assign(reply->str, reply->len);
    freeReplyObject(reply);
    return text;
  }

 private:
  // Starts redis-server on port_ and waits until it answers; false when it exits first (the port was taken) or does
  // not answer in time. The answer must come from this child: another test's redis-server may hold the port.
  bool TryStart() {
    if (pid_ > 0) return true;
    const std::string port = std::to_string(port_);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // A test process that ends without its destructors (a crash, a timeout's kill) takes its redis-server along.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      // The relays of the test run in this process: a socket of theirs left open in redis-server would outlive the
      // relay's close of it, and the client would wait for the end of its connection for ever.
      close_range(3, ~0U, 0);
      execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--daemonize", "no", "--loglevel", "warning", "--dir", "/tmp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string ours = "process_id:" + std::to_string(pid_) + "\r\n";
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        Disconnect();
        return false;
      }
      if (Command({"INFO", "server"}).find(ours) != std::string::npos) return true;
      Disconnect();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return false;
  }

  void Disconnect() {
    if (context_) redisFree(context_);
    context_ = nullptr;
  }

  std::uint16_t port_ = FreeLoopbackPort();
  pid_t pid_ = 0;
  redisContext* context_ = nullptr;
};

}  // namespace relay::test
