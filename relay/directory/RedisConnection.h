#pragma once

// A small client for Redis on an Asio event loop: commands are written in order and pipelined, and each reply comes
// back to its callback in the same order, on the loop. hiredis only formats commands and parses replies; the socket
// is ours.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct redisReply;

namespace relay {

// Where Redis is: redis://[[user]:password@]host[:port][/db].
struct RedisEndpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 6379;
  std::string user;
  std::string password;
  int db = 0;
};

// The endpoint of a redis:// URL, or nothing when the URL is not one.
std::optional<RedisEndpoint> ParseRedisUrl(std::string_view url);

// One reply, or none when the command never got one (the connection was down or went down).
class RedisReply {
 public:
  RedisReply() = default;
  explicit RedisReply(redisReply* reply);

  // A reply that is not an error.
  bool Ok() const;
  // No reply at all: the connection is down.
  bool Lost() const { return !reply_; }
  const redisReply* Get() const { return reply_.get(); }
  // The text of a string, status or error reply (empty otherwise).
  std::string_view Text() const;
  long long Integer() const;

 private:
  struct Free {
    void operator()(redisReply* reply) const;
  };
  std::shared_ptr<redisReply> reply_;
};

class RedisConnection {
 public:
  using Callback = std::function<void(const RedisReply&)>;

  // `stateChanged(true)` once a connection is made (commands may be sent from inside it), `(false)` once it is lost
  // and after every attempt that failed.
  RedisConnection(boost::asio::io_context& ioc, RedisEndpoint endpoint, std::function<void(bool)> stateChanged);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Connects; after a loss it connects again by itself, waiting 50 ms and then longer, up to a second.
  void Start();
  // Closes the connection for good. Callbacks still waiting get a lost reply at once; stateChanged is not called.
  void Stop();
  // Drops the connection now and connects again at once.
  void Reconnect();
  // Where packets to Redis are dropped rather than refused, an attempt to connect waits on the system's own retries
  // for minutes, and the first one after the network is back starts late. An attempt on its way for `limitMs` of the
  // caller's clock (`nowMs`, given at every check) is given up and made again; true when it was.
  bool GiveUpSlowAttempt(std::int64_t nowMs, std::int64_t limitMs);

  // Sends one command. While the connection is down, `done` gets a lost reply (later, never from inside this call).
  void Command(std::vector<std::string> args, Callback done);

  bool Up() const;
  std::uint64_t Connects() const;  // connections made since Start
  std::uint64_t Attempts() const;  // attempts to connect since Start
  bool Connecting() const;         // an attempt is on its way
  std::size_t Waiting() const;     // commands written and not yet answered
  std::uint64_t Replies() const;   // replies read since Start

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace relay
