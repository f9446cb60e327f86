#include "RedisConnection.h"

#include <hiredis/hiredis.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <chrono>
#include <deque>

namespace relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::optional<RedisEndpoint> ParseRedisUrl(std::string_view url) {
  constexpr std::string_view kScheme = "redis://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  url.remove_prefix(kScheme.size());
  RedisEndpoint endpoint;
  if (const auto at = url.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = url.substr(0, at);
    const auto colon = credentials.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    endpoint.user = std::string(credentials.substr(0, colon));
    endpoint.password = std::string(credentials.substr(colon + 1));
    url.remove_prefix(at + 1);
  }
  std::string_view hostPort = url;
  if (const auto slash = url.find('/'); slash != std::string_view::npos) {
    hostPort = url.substr(0, slash);
    const std::string_view db = url.substr(slash + 1);
    // A bare trailing slash keeps db 0; otherwise the whole rest must be a number, so "/2x" and
    // "/-1" are refused.
    if (!db.empty()) {
      auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), endpoint.db);
      if (ec != std::errc{} || end != db.data() + db.size() || endpoint.db < 0) return std::nullopt;
    }
  }
  // A host ending in ']' has no port, as its colons belong to the address: [::1] stays whole,
  // while [::1]:6380 splits at the last colon. An empty port, 0 and anything over 65535 are
  // refused.
  if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos && hostPort.back() != ']') {
    const std::string_view port = hostPort.substr(colon + 1);
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
    if (ec != std::errc{} || end != port.data() + port.size() || endpoint.port == 0) return std::nullopt;
    hostPort = hostPort.substr(0, colon);
  }
  if (hostPort.size() > 2 && hostPort.front() == '[' && hostPort.back() == ']')
    hostPort = hostPort.substr(1, hostPort.size() - 2);
  if (hostPort.empty()) return std::nullopt;
  endpoint.host = std::string(hostPort);
  return endpoint;
}

// Frees the reply with everything nested in it, so pointers from Get() and views from Text() last
// only as long as some copy of the RedisReply.
void RedisReply::Free::operator()(redisReply* reply) const { freeReplyObject(reply); }

RedisReply::RedisReply(redisReply* reply) : reply_(reply, Free{}) {}

// A nil reply counts as Ok, so a caller expecting data must still look at the type.
bool RedisReply::Ok() const { return reply_ && reply_->type != REDIS_REPLY_ERROR; }

std::string_view RedisReply::Text() const {
  if (!reply_ || !reply_->str) return {};
  return {reply_->str, reply_->len};
}

// Gives 0 for a lost reply or one of another type, which can't be told from a real 0.
long long RedisReply::Integer() const { return reply_ && reply_->type == REDIS_REPLY_INTEGER ? reply_->integer : 0; }

// Each asynchronous handler holds a shared pointer to this, so it outlives its RedisConnection
// until the last handler has run.
struct RedisConnection::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& c, RedisEndpoint e, std::function<void(bool)> s)
      : ioc(c), endpoint(std::move(e)), stateChanged(std::move(s)), socket(c), resolver(c), retry(c) {}
  ~Impl() {
    if (reader) redisReaderFree(reader);
  }

  asio::io_context& ioc;
  RedisEndpoint endpoint;
  std::function<void(bool)> stateChanged;
  tcp::socket socket;
  tcp::resolver resolver;
  asio::steady_timer retry;
  redisReader* reader = nullptr;
  std::deque<Callback> waiting;  // one per command written, in order
  std::string outgoing;          // formatted commands not yet handed to the socket
  std::string writing;           // the bytes of the write in flight
  std::array<char, 64 * 1024> input{};
  std::uint64_t generation = 0;  // a handler of an older connection finds this moved on
  std::uint64_t connects = 0;
  std::uint64_t attempts = 0;
  std::uint64_t replies = 0;
  // The attempt the last slow-attempt check saw, and when (on the checker's clock).
  std::uint64_t attemptChecked = 0;
  std::int64_t attemptCheckedMs = 0;
  // The wait before the next retry: doubled by each loss up to 1000 ms, back to 50 once connected.
  std::chrono::milliseconds pause{50};
  bool up = false;
  bool connecting = false;
  bool stopped = true;

  void Connect() {
    const std::uint64_t gen = ++generation;
    ++attempts;
    connecting = true;
    resolver.async_resolve(
        endpoint.host, std::to_string(endpoint.port),
        [self = shared_from_this(), gen](boost::system::error_code ec, tcp::resolver::results_type r) {
          if (gen != self->generation) return;
          if (ec) return self->Lost();
          asio::async_connect(self->socket, r, [self, gen](boost::system::error_code e, const tcp::endpoint&) {
            if (gen != self->generation) return;
            if (e) return self->Lost();
            self->Connected();
          });
        });
  }

  void Connected() {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (reader) redisReaderFree(reader);
    reader = redisReaderCreate();
    up = true;
    connecting = false;
    ++connects;
    pause = std::chrono::milliseconds(50);
    // Login and database choice are queued before stateChanged(true), so they precede whatever
    // commands it sends. Their empty callbacks still matter: without one each in the queue, later
    // replies would go to the wrong command.
    Read(generation);
    if (!endpoint.password.empty()) {
      std::vector<std::string> auth{"AUTH"};
      if (!endpoint.user.empty()) auth.push_back(endpoint.user);
      auth.push_back(endpoint.password);
      Send(std::move(auth), [](const RedisReply&) {});
    }
    if (endpoint.db != 0) Send({"SELECT", std::to_string(endpoint.db)}, [](const RedisReply&) {});
    if (stateChanged) stateChanged(true);
  }

  // The connection is gone (or could not be made): every waiting command hears so, and a new one is tried later.
  void Lost() {
    // Drop comes first, so stateChanged(false) already sees the connection down. Callbacks run by
    // Drop may call Stop, hence the checks of `stopped` after it.
    Drop();
    if (!stopped && stateChanged) stateChanged(false);
    if (stopped) return;
    retry.expires_after(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    retry.async_wait([self = shared_from_this(), gen = generation](boost::system::error_code ec) {
      if (ec || gen != self->generation || self->stopped) return;
      self->Connect();
    });
  }

  void Drop() {
    // Raised before the close, so that handlers the close aborts find themselves outdated and
    // don't report a second loss.
    ++generation;
    up = false;
    connecting = false;
    boost::system::error_code ignored;
    socket.close(ignored);
    resolver.cancel();
    outgoing.clear();
    writing.clear();
    // The queue is emptied before callbacks run, and `up` is already false: a command sent from
    // inside one is answered by a posted lost reply instead of joining the dead connection's
    // queue.
    std::deque<Callback> failed = std::move(waiting);
    waiting.clear();
    for (Callback& done : failed) done(RedisReply());
  }

  void Read(std::uint64_t gen) {
    socket.async_read_some(asio::buffer(input),
                           [self = shared_from_this(), gen](boost::system::error_code ec, std::size_t n) {
                             if (gen != self->generation) return;
                             if (ec) return self->Lost();
                             self->Parse(n);
                             // Callbacks run by Parse may have dropped this connection; reading on
                             // would then put a second read on the shared input buffer.
                             if (gen == self->generation) self->Read(gen);
                           });
  }

  void Parse(std::size_t n) {
    const std::uint64_t gen = generation;
    // The reader keeps incomplete replies between calls: a chunk with two and a half replies runs
    // two callbacks, and the half waits for more bytes.
    if (redisReaderFeed(reader, input.data(), n) != REDIS_OK) return Lost();
    for (;;) {
      void* reply = nullptr;
      if (redisReaderGetReply(reader, &reply) != REDIS_OK) return Lost();
      if (!reply) return;
      RedisReply wrapped(static_cast<redisReply*>(reply));
      if (waiting.empty()) return Lost();  // a reply nobody asked for: the stream is out of step
      ++replies;
      // Taken off the queue before it runs, so a callback that drops the connection is not called
      // again with a lost reply.
      Callback done = std::move(waiting.front());
      waiting.pop_front();
      done(wrapped);
      if (gen != generation) return;  // the callback stopped or dropped the connection
    }
  }

  void Send(std::vector<std::string> args, Callback done) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& a : args) {
      // Lengths go along with the pointers, so arguments may contain zero bytes.
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    char* formatted = nullptr;
    const int length = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lengths.data());
    if (length < 0) {
      asio::post(ioc, [done = std::move(done)] { done(RedisReply()); });
      return;
    }
    outgoing.append(formatted, static_cast<std::size_t>(length));
    redisFreeCommand(formatted);
    waiting.push_back(std::move(done));
    // With a write in flight the command stays in `outgoing`; all that gathers there goes out
    // together in the next write.
    if (writing.empty()) Write();
  }

  void Write() {
    writing.swap(outgoing);
    // The socket reads straight from `writing`, which must stay unchanged until the handler runs;
    // that is why new commands are appended elsewhere.
    asio::async_write(socket, asio::buffer(writing),
                      [self = shared_from_this(), gen = generation](boost::system::error_code ec, std::size_t) {
                        if (gen != self->generation) return;
                        if (ec) return self->Lost();
                        self->writing.clear();
                        if (!self->outgoing.empty()) self->Write();
                      });
  }
};

RedisConnection::RedisConnection(asio::io_context& ioc, RedisEndpoint endpoint, std::function<void(bool)> changed)
    : impl_(std::make_shared<Impl>(ioc, std::move(endpoint), std::move(changed))) {}

RedisConnection::~RedisConnection() { Stop(); }

void RedisConnection::Start() {
  if (!impl_->stopped) return;
  impl_->stopped = false;
  impl_->Connect();
}

// Uses Drop rather than Lost, so no retry is armed. Stopping twice does no more than stopping
// once, as the destructor relies on.
void RedisConnection::Stop() {
  impl_->stopped = true;
  impl_->stateChanged = nullptr;
  impl_->retry.cancel();
  impl_->Drop();
}

void RedisConnection::Reconnect() {
  if (impl_->stopped) return;
  impl_->Lost();
  // Lost has just armed the retry timer. Should its handler be queued already, the new generation
  // taken by Connect makes it return.
  impl_->retry.cancel();
  impl_->Connect();
}

// Time runs from the first check that sees an attempt, not from its start. With a limit of 5000,
// checks at 1000, 4000 and 6000 give up at the third (6000 - 1000 = 5000). The new attempt has a
// new number, so the next check starts the count afresh.
bool RedisConnection::GiveUpSlowAttempt(std::int64_t nowMs, std::int64_t limitMs) {
  Impl& c = *impl_;
  if (c.stopped || !c.connecting) return false;
  if (c.attemptChecked != c.attempts) {
    c.attemptChecked = c.attempts;
    c.attemptCheckedMs = nowMs;
    return false;
  }
  if (nowMs - c.attemptCheckedMs < limitMs) return false;
  Reconnect();
  return true;
}

void RedisConnection::Command(std::vector<std::string> args, Callback done) {
  if (!impl_->up) {
    asio::post(impl_->ioc, [done = std::move(done)] { done(RedisReply()); });
    return;
  }
  impl_->Send(std::move(args), std::move(done));
}

bool RedisConnection::Up() const { return impl_->up; }
std::uint64_t RedisConnection::Connects() const { return impl_->connects; }
std::uint64_t RedisConnection::Attempts() const { return impl_->attempts; }
bool RedisConnection::Connecting() const { return impl_->connecting; }
// Includes commands still in the outgoing buffer, and the login and database commands sent on
// connecting.
std::size_t RedisConnection::Waiting() const { return impl_->waiting.size(); }
std::uint64_t RedisConnection::Replies() const { return impl_->replies; }

}  // namespace relay
