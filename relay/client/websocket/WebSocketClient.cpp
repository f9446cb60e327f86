/*
 * Runs a ClientSession over a WebSocket, with the network on a thread of its own. The caller's
 * thread posts work to Link, which holds one Stream at a time; the Stream resolves, connects,
 * secures if asked and upgrades, then reads and writes frames. What happens there returns through
 * Link's inbox, and Poll applies it to the session on the caller's thread, so the session needs no
 * lock. Each new connection gets a higher generation, and work or news carrying an older one is
 * ignored. After a loss, Poll starts reconnecting until a Welcome arrives or the resume window
 * closes.
 */
#include "relay/client/websocket/WebSocketClient.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "relay/protocol/Codec.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::optional<RelayUrl> ParseRelayUrl(const std::string& url, std::string* error) {
  auto refuse = [&](const char* why) -> std::optional<RelayUrl> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  RelayUrl parsed;
  std::string rest;
  if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    parsed.tls = true;
    rest = url.substr(6);
  } else {
    return refuse("not a ws:// or wss:// address");
  }
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) parsed.path = rest.substr(slash);
  std::optional<std::string> port;
  // An IPv6 address holds colons itself, so it is read by its brackets: in "[::1]:9000" the
  // closing one is at 4, the host is the 3 characters from 1, "::1", and the port is "9000".
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string::npos) return refuse("the address has no closing ']'");
    parsed.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refuse("the address has text after ']'");
      port = after.substr(1);
    }
  } else {
    std::size_t colon = authority.rfind(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (parsed.host.empty()) return refuse("the address names no host");
  if (parsed.host.find_first_of("@ ") != std::string::npos) return refuse("the host holds '@' or a space");
  // The port stays unset when no colon was given, which differs from a colon with nothing after
  // it.
  if (!port) {
    port = parsed.tls ? "443" : "80";
  } else if (port->empty()) {
    // "host:" with nothing after the colon is a typing slip, not a request for the default port.
    return refuse("the port after ':' is empty");
  } else if (port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos || std::stoi(*port) == 0 ||
             std::stoi(*port) > 65535) {
    // Length and digits are tested before std::stoi, so it neither throws nor overflows: "99999"
    // is converted and refused, "100000" is refused by its length.
    return refuse("the port is not a number from 1 to 65535");
  }
  parsed.port = *port;
  return parsed;
}

namespace {

using Frame = std::shared_ptr<const Bytes>;

// What the network thread hands to the caller's thread.
struct Incoming {
  enum class Kind { kOpened, kFrame, kLost } kind;
  // The connection this came from; Poll skips it when a newer one has been asked for since.
  std::uint64_t generation = 0;
  Bytes frame;
  CloseCode cause = CloseCode::ConnectionLost;
  std::string reason;
};

// Used twice: for the steps from Start up to the upgrade, and again for the WebSocket handshake.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
// A relay that answers nothing, not even the ping sent after half this silence, is taken as gone. It is well
// inside a seat's 20 s time to live, so a relay that stopped answering leaves time to resume elsewhere.
constexpr auto kSilenceTimeout = std::chrono::seconds(10);

}  // namespace

// The network thread and the one connection it holds at a time.
struct WebSocketClient::Link {
  // Hides from Link whether the stream below is plain TCP or TLS. Its methods run on the network
  // thread.
  class Connection {
   public:
    virtual ~Connection() = default;
    virtual void Start() = 0;
    virtual void Write(Frame frame) = 0;
    virtual void Close() = 0;  // says goodbye, then ends
    virtual void Abort() = 0;  // ends at once
    // Runs once the connection has ended (at once if it already has).
    virtual void WhenEnded(std::function<void()> ended) = 0;
  };

  template <class NextLayer>
  class Stream;

  Link() : thread([this] { ioc.run(); }) {}
  // Work still pending is dropped with the loop; no handler outlives the link, as handlers hold it by plain pointer.
  ~Link() {
    // The loop is stopped and the thread joined before any member is destroyed, so no handler can
    // touch a member that is gone.
    ioc.stop();
    thread.join();
  }

  // --- any thread ---
  void Push(Incoming incoming) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex);
      inbox.push_back(std::move(incoming));
      // Copied and counted under one lock, so SetWakeUp either replaces the function before it is
      // copied here or sees the count and waits.
      wake = wakeUp;
      if (wake) ++wakingUp;
    }
    if (!wake) return;
    // Called outside the lock, so that a wake-up may take its time; SetWakeUp() waits for it to end.
    wake();
    std::lock_guard lock(mutex);
    if (--wakingUp == 0) wakeUpsDone.notify_all();
  }
  // Once this returns, the old wake-up is neither running nor called again.
  void SetWakeUp(std::function<void()> wake) {
    std::unique_lock lock(mutex);
    wakeUp = std::move(wake);
    // A wake-up must not call this itself, as it would wait for its own end.
    wakeUpsDone.wait(lock, [this] { return wakingUp == 0; });
  }
  // Hands over everything at once, in order of arrival, so that Poll holds the lock just for the
  // swap.
  std::vector<Incoming> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(inbox, {});
  }

  // --- caller's thread: each posts its work to the network thread ---
  void Open(const RelayUrl& url, const std::string& caFile, std::uint64_t gen, std::chrono::milliseconds delay) {
    // The arguments are captured by value, since the work runs after this call has returned.
    asio::post(ioc, [self = this, url, caFile, gen, delay] {
      self->generation = gen;
      // The old connection is ended and destroyed before any delay, so a retry never overlaps with
      // the connection it replaces.
      if (self->connection) self->connection->Abort();
      self->connection.reset();
      if (delay.count() == 0) {
        self->StartConnection(url, caFile, gen);
        return;
      }
      self->retry.expires_after(delay);
      self->retry.async_wait([self, url, caFile, gen](boost::system::error_code ec) {
        // The generation is checked as well as the error: a wait that had already finished when
        // the timer was cancelled still arrives without an error.
        if (!ec && gen == self->generation) self->StartConnection(url, caFile, gen);
      });
    });
  }
  void Write(Bytes bytes, std::uint64_t gen) {
    // Shared ownership keeps the bytes alive until the asynchronous write has finished. A frame
    // for an older generation is dropped, and the session sends again what matters.
    asio::post(ioc, [self = this, frame = std::make_shared<const Bytes>(std::move(bytes)), gen] {
      if (gen == self->generation && self->connection) self->connection->Write(frame);
    });
  }
  void Close(std::uint64_t newGeneration) {
    asio::post(ioc, [self = this, newGeneration] {
      // The new generation turns away a retry or write still queued for the old connection.
      self->generation = newGeneration;
      self->retry.cancel();
      if (self->connection) self->connection->Close();
      // The closing handshake needs its stream alive, so the connection is parked here and not
      // destroyed.
      self->retiring = std::move(self->connection);
    });
  }
  // Says goodbye on the connection in use and waits until the relay has answered it, or `limit` has passed.
  void Goodbye(std::uint64_t newGeneration, std::chrono::milliseconds limit) {
    // Shared with the handler, which may still set the promise after the wait has given up and
    // this function has returned.
    auto ended = std::make_shared<std::promise<void>>();
    asio::post(ioc, [self = this, newGeneration, ended] {
      self->generation = newGeneration;
      self->retry.cancel();
      // Without a connection there is nobody to say goodbye to, so the waiting thread is released
      // at once.
      if (!self->connection) return ended->set_value();
      self->connection->Close();
      self->connection->WhenEnded([ended] { ended->set_value(); });
      self->retiring = std::move(self->connection);
    });
    ended->get_future().wait_for(limit);
  }
  void Abort(std::uint64_t gen) {
    asio::post(ioc, [self = this, gen] {
      // Ends the connection without queuing a loss; the caller has to deal with the session
      // itself.
      if (gen == self->generation && self->connection) self->connection->Abort();
    });
  }

  void StartConnection(const RelayUrl& url, const std::string& caFile, std::uint64_t gen);

  asio::io_context ioc{1};
  // Keeps run() from returning while the loop has nothing to do, for example between two
  // connections.
  asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
  asio::steady_timer retry{ioc};
  // Loading certificates is repeated only when tlsCaFile no longer matches the file asked for.
  std::unique_ptr<asio::ssl::context> tls;
  std::string tlsCaFile;
  std::unique_ptr<Connection> connection;  // network thread only
  std::unique_ptr<Connection> retiring;    // a connection saying goodbye
  std::uint64_t generation = 0;            // network thread only: events of older connections are dropped
  std::mutex mutex;
  std::vector<Incoming> inbox;
  std::function<void()> wakeUp;
  int wakingUp = 0;  // wake-ups running now, outside the lock
  std::condition_variable wakeUpsDone;
  std::thread thread;  // last: starts once everything above exists
};

// One connection over plain TCP or TLS. Everything in it runs on the network thread, each step
// started by the handler of the step before.
template <class NextLayer>
class WebSocketClient::Link::Stream final : public Connection {
 public:
  // The trailing arguments build the layer below the WebSocket: the io_context alone for TCP, the
  // io_context and the TLS context for TLS.
  template <class... Args>
  Stream(Link& link, RelayUrl url, std::uint64_t gen, Args&&... layer)
      : link_(link), url_(std::move(url)), gen_(gen), resolver_(link.ioc), ws_(std::forward<Args>(layer)...) {}

  // Operations still pending complete later with an error; the flag, shared with their handlers,
  // keeps them from using this destroyed object.
  ~Stream() override { *alive_ = false; }

  void Start() override {
    // Set before the name is resolved, so time spent on that counts against the limit for
    // connecting.
    beast::get_lowest_layer(ws_).expires_after(kConnectTimeout);
    resolver_.async_resolve(url_.host, url_.port,
                            Guard([this](boost::system::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return Fail(CloseCode::ConnectFailed, "cannot resolve " + url_.host);
                              beast::get_lowest_layer(ws_).async_connect(
                                  results, Guard([this](boost::system::error_code error, const tcp::endpoint&) {
                                    if (error) return Fail(CloseCode::ConnectFailed, error.message());
                                    beast::error_code ignored;
                                    // Small frames go out at once and are not held back to be
                                    // joined with later ones. Failing to set this does no harm to
                                    // the connection, so the error is ignored.
                                    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
                                    SecureThenUpgrade();
                                  }));
                            }));
  }

  void Write(Frame frame) override {
    if (done_) return;
    queue_.push_back(std::move(frame));
    // A WebSocket stream allows one write at a time. A size of 1 means that no write is running;
    // otherwise the running one's handler carries on with this frame.
    if (queue_.size() == 1 && open_) WriteNext();
  }

  void Close() override {
    if (done_) return;
    closing_ = true;
    // Before the upgrade there is no WebSocket to close, so the connection simply ends.
    if (!open_) return Abort();
    // With frames still queued, WriteNext sends the close after the last of them.
    if (queue_.empty()) SendClose();
  }

  void Abort() override {
    if (done_) return;
    // Set first, so that handlers failing because of the close below find done_ in Fail and report
    // nothing more.
    done_ = true;
    resolver_.cancel();
    beast::get_lowest_layer(ws_).close();
    // Moved out before the call, so it runs at most once.
    if (ended_) std::exchange(ended_, {})();
  }

  void WhenEnded(std::function<void()> ended) override {
    if (done_) return ended();
    ended_ = std::move(ended);
  }

 private:
  static constexpr bool kTls = !std::is_same_v<NextLayer, beast::tcp_stream>;

  // Handlers run only while this connection exists: the link may replace it at any time.
  template <class F>
  auto Guard(F f) {
    // The trailing return type makes the wrapper callable with just the arguments that f accepts,
    // so the libraries' checks of a handler's signature still work. The flag is held by a shared
    // copy because it must outlive the stream.
    return [alive = alive_,
            f = std::move(f)](auto&&... args) mutable -> decltype(f(std::forward<decltype(args)>(args)...), void()) {
      if (*alive) f(std::forward<decltype(args)>(args)...);
    };
  }

  void SecureThenUpgrade() {
    if constexpr (kTls) {
      // Tells the server which host is wanted before it picks a certificate; servers with several
      // names on one address need this.
      if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), url_.host.c_str())) {
        return Fail(CloseCode::ConnectFailed, "cannot set the TLS server name");
      }
      // Checks that the certificate belongs to this host. A valid chain alone, which verify_peer
      // in StartConnection asks for, would accept any other host's certificate.
      ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(url_.host));
      ws_.next_layer().async_handshake(asio::ssl::stream_base::client, Guard([this](boost::system::error_code ec) {
                                         if (ec) return Fail(CloseCode::ConnectFailed, "TLS: " + ec.message());
                                         Upgrade();
                                       }));
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    // From here the WebSocket layer keeps its own timeouts; the TCP layer's timer left running
    // would cut a healthy connection.
    beast::get_lowest_layer(ws_).expires_never();
    // In order: the limit for the handshake, the longest silence, and whether to send a ping when
    // half of that silence has passed.
    websocket::stream_base::timeout timeouts{kConnectTimeout, kSilenceTimeout, true};
    ws_.set_option(timeouts);
    ws_.binary(true);
    ws_.read_message_max(kMaxFrameBytes);
    // Brackets that ParseRelayUrl took off an IPv6 address are put back: "::1" with port 9000
    // becomes "[::1]:9000", or the port could not be told from the address.
    std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
    ws_.async_handshake(host + ":" + url_.port, url_.path, Guard([this](boost::system::error_code ec) {
                          if (ec) return Fail(CloseCode::ConnectFailed, "WebSocket: " + ec.message());
                          open_ = true;
                          // Queued before the first read starts, so Poll sends the Hello before it
                          // sees any frame of this connection.
                          link_.Push({Incoming::Kind::kOpened, gen_, {}, {}, {}});
                          Read();
                          if (closing_ && queue_.empty()) return SendClose();
                          if (!queue_.empty()) WriteNext();
                        }));
  }

  void Read() {
    ws_.async_read(buffer_, Guard([this](boost::system::error_code ec, std::size_t) {
                     if (ec) {
                       // The relay closed in order: its close code and reason are passed on as the
                       // cause, where any other error counts as a lost connection.
                       if (ec == websocket::error::closed) {
                         auto reason = ws_.reason();
                         return Fail(static_cast<CloseCode>(reason.code), std::string(reason.reason.c_str()));
                       }
                       return Fail(CloseCode::ConnectionLost, ec.message());
                     }
                     auto data = buffer_.cdata();
                     const auto* bytes = static_cast<const std::uint8_t*>(data.data());
                     // The bytes are copied out because the buffer is used again for the next
                     // message; without the consume below, that message would be added after this
                     // one.
                     link_.Push({Incoming::Kind::kFrame, gen_, Bytes(bytes, bytes + data.size()), {}, {}});
                     buffer_.consume(buffer_.size());
                     Read();
                   }));
  }

  void WriteNext() {
    // The frame stays at the front until it is written: it owns the bytes being sent, and a queue
    // that is not empty tells Write that a write is running.
    ws_.async_write(asio::buffer(*queue_.front()), Guard([this](boost::system::error_code ec, std::size_t) {
                      if (ec) return Fail(CloseCode::ConnectionLost, ec.message());
                      queue_.pop_front();
                      if (!queue_.empty()) return WriteNext();
                      if (closing_) SendClose();
                    }));
  }

  void SendClose() {
    // Close and the end of a write can both lead here, and a stream may be closed once.
    if (closeSent_) return;
    closeSent_ = true;
    // Whatever the result, the connection is over, and Abort runs the function given to WhenEnded.
    ws_.async_close(websocket::close_code::normal, Guard([this](boost::system::error_code) { Abort(); }));
  }

  // Reading and writing can both fail on one broken connection; done_ lets the first report
  // through. A connection being closed on purpose reports no loss.
  void Fail(CloseCode cause, std::string reason) {
    if (done_) return;
    Abort();
    if (!closing_) link_.Push({Incoming::Kind::kLost, gen_, {}, cause, std::move(reason)});
  }

  Link& link_;
  RelayUrl url_;
  std::uint64_t gen_;
  tcp::resolver resolver_;
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
  std::deque<Frame> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool open_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool done_ = false;
  std::function<void()> ended_;
};

void WebSocketClient::Link::StartConnection(const RelayUrl& url, const std::string& caFile, std::uint64_t gen) {
  // A new connection cuts short a goodbye that is still under way.
  retiring.reset();
  if (!url.tls) {
    connection = std::make_unique<Stream<beast::tcp_stream>>(*this, url, gen, ioc);
    connection->Start();
    return;
  }
  // The context is built aside and stored once its certificates are loaded, so a failed load is
  // tried afresh the next time.
  if (!tls || tlsCaFile != caFile) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    if (caFile.empty()) {
      context->set_default_verify_paths(ec);
    } else {
      context->load_verify_file(caFile, ec);
    }
    if (ec) {
      // Reported like any failed connection, so Poll decides whether to try again. No Stream
      // exists at this point.
      Push({Incoming::Kind::kLost, gen, {}, CloseCode::ConnectFailed, "cannot load trusted certificates"});
      return;
    }
    context->set_verify_mode(asio::ssl::verify_peer);
    tls = std::move(context);
    tlsCaFile = caFile;
  }
  connection = std::make_unique<Stream<asio::ssl::stream<beast::tcp_stream>>>(*this, url, gen, ioc, *tls);
  connection->Start();
}

// ---- the caller's side ----

namespace {
// The first retry goes at once, later ones wait longer, up to two seconds.
std::chrono::milliseconds RetryDelay(int attempt) {
  // Attempts 1 to 7 wait 0, 100, 200, 400, 800, 1600 and 2000 ms. The shift is capped at 5, so a
  // high attempt number cannot overflow it.
  if (attempt <= 1) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::min(2000, 100 << std::min(attempt - 2, 5)));
}
}  // namespace

WebSocketClient::WebSocketClient(std::function<std::int64_t()> nowMs)
    : link_(std::make_unique<Link>()), nowMs_(std::move(nowMs)) {
  // The steady clock does not jump when the system time is set, which would stretch or shorten the
  // resume window. A caller may pass its own clock instead.
  if (!nowMs_) {
    nowMs_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

// A program that quits says goodbye, so the relay tells the other player at once; a relay that does not answer
// within the limit is left to notice by itself.
WebSocketClient::~WebSocketClient() {
  if (!active_) return;
  active_ = false;
  // Waits for the relay's answer, unlike Disconnect, because destroying the link right after would
  // stop the goodbye halfway.
  link_->Goodbye(++generation_, kGoodbyeWait);
}

void WebSocketClient::Connect(const ConnectSettings& settings) {
  if (active_) return;
  settings_ = settings;
  std::string refused;
  url_ = ParseRelayUrl(settings.url, &refused);
  // Raised even if the address is refused, so nothing left in the inbox from an earlier connection
  // is taken for this one.
  ++generation_;
  if (!url_) {
    session_.End(CloseCode::ConnectFailed, "the relay address " + settings.url + " is refused: " + refused);
    return;
  }
  active_ = true;
  reconnectAttempts_ = 0;
  lostAtMs_.reset();
  link_->Open(*url_, settings_.caFile, generation_, std::chrono::milliseconds(0));
}

void WebSocketClient::Disconnect() {
  if (!active_) return;
  active_ = false;
  // The session ends here at once, and its event can be polled while the link still says goodbye
  // in the background.
  session_.End(CloseCode::Normal, "disconnected");
  link_->Close(++generation_);
}

void WebSocketClient::Lost(CloseCode cause, const std::string& reason) {
  // False means the session is over, either ended by a Goodbye or never welcomed, and then no
  // retry is made.
  if (!session_.ConnectionLost(cause, reason)) {
    active_ = false;
    return;
  }
  // Set at the first loss and kept through failed attempts, so the resume window counts from when
  // the seat was left.
  if (!lostAtMs_) lostAtMs_ = nowMs_();
  Reconnect();
}

void WebSocketClient::Reconnect() {
  ++reconnectAttempts_;
  // Each attempt has its own generation, so a late report from the attempt before cannot count as
  // the failure of this one.
  link_->Open(*url_, settings_.caFile, ++generation_, RetryDelay(reconnectAttempts_));
}

bool WebSocketClient::Send(const Outgoing& outgoing) {
  if (outgoing.send) Send(*outgoing.send);
  return outgoing.accepted;
}

void WebSocketClient::Send(const ClientMessage& message) {
  if (active_) link_->Write(Encode(message), generation_);
}

std::vector<ClientEvent> WebSocketClient::Poll() {
  for (Incoming& in : link_->Take()) {
    // Tested for each entry, since handling one may reconnect or end the session, which makes the
    // rest of the batch stale.
    if (in.generation != generation_ || !active_) continue;
    switch (in.kind) {
      case Incoming::Kind::kOpened:
        Send(ClientMessage(session_.ConnectionOpened(settings_)));
        break;
      case Incoming::Kind::kFrame: {
        auto decoded = DecodeServerMessage(in.frame);
        if (!decoded) {
          // Must come before Lost, which raises generation_ when it reconnects. Abort queues no
          // loss, so Lost is called directly.
          link_->Abort(generation_);
          Lost(decoded.error.code, std::string(decoded.error.reason));
          break;
        }
        // An open socket is not enough to reset the retries: a relay that accepts connections but
        // never welcomes would then be tried again without a pause or an end.
        if (std::holds_alternative<msg::Welcome>(*decoded.message)) {
          reconnectAttempts_ = 0;
          lostAtMs_.reset();
        }
        if (auto* joined = std::get_if<msg::Joined>(&*decoded.message)) roomTtlMs_ = joined->options.playerTtlMs;
        for (const ClientMessage& answer : session_.Apply(*decoded.message)) Send(answer);
        break;
      }
      case Incoming::Kind::kLost:
        Lost(in.cause, in.reason);
        break;
    }
  }
  if (active_ && lostAtMs_) {
    // In a room the window is the longer of the default and the room's own time to live. It is
    // checked during Poll, so giving up waits for the next call: a loss at 5000 with a window of
    // 20000 ends at the first poll from 25000 on.
    std::int64_t window = std::max(kResumeWindowMs, session_.InRoom() ? roomTtlMs_ : std::int64_t{0});
    if (nowMs_() - *lostAtMs_ >= window) {
      // The seat is gone by now: stop trying and say so.
      active_ = false;
      // The new generation and the cancelled timer stop a retry that is still waiting.
      link_->Close(++generation_);
      session_.End(CloseCode::ConnectionLost, "could not reach the relay again");
    }
  }
  return session_.TakeEvents();
}

bool WebSocketClient::IsConnected() const { return session_.IsConnected(); }

void WebSocketClient::SetNickname(std::string nickname) { Send(session_.SetNickname(std::move(nickname))); }
bool WebSocketClient::JoinRandomRoom() { return Send(session_.JoinRandomRoom()); }
bool WebSocketClient::CreateRoom(std::string name, RoomOptions options) {
  return Send(session_.CreateRoom(std::move(name), options));
}
bool WebSocketClient::JoinRoom(std::string name) { return Send(session_.JoinRoom(std::move(name))); }
bool WebSocketClient::LeaveRoom(bool becomeInactive) { return Send(session_.LeaveRoom(becomeInactive)); }
bool WebSocketClient::InRoom() const { return session_.InRoom(); }
std::optional<Player> WebSocketClient::LocalPlayer() const { return session_.LocalPlayer(); }
std::vector<Player> WebSocketClient::OtherPlayers() const { return session_.OtherPlayers(); }

bool WebSocketClient::SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args) {
  return Send(session_.SendCall(target, viewId, std::move(method), std::move(args)));
}

// May block until a wake-up that is running has ended; the function is called on the network
// thread, so what it uses must be ready for that.
void WebSocketClient::SetWakeUp(std::function<void()> wakeUp) { link_->SetWakeUp(std::move(wakeUp)); }

}  // namespace relay
