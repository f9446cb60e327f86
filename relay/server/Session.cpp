#include "Session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cerrno>
#include <deque>
#include <limits>
#include <utility>

#include "AcceptKey.h"
#include "Clock.h"
#include "Log.h"
#include "SessionTimers.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Requests are small; a bigger one is refused.
constexpr std::size_t kMaxRequestBytes = 8 * 1024;

// Adds what was counted to a shared counter on leaving the scope, in one step.
struct AddOnExit {
  explicit AddOnExit(ShardedCounter& into) : counter(into) {}
  ShardedCounter& counter;
  std::uint64_t count = 0;
  AddOnExit(const AddOnExit&) = delete;
  AddOnExit& operator=(const AddOnExit&) = delete;
  ~AddOnExit() {
    if (count != 0) counter.fetch_add(count, std::memory_order_relaxed);
  }
};

// Every read of the loop's connections lands here first.
std::array<std::uint8_t, 64 * 1024>& ReadBuffer() {
  thread_local std::array<std::uint8_t, 64 * 1024> buffer;
  return buffer;
}

// The connection whose messages the loop's thread is handing on, and when they were read: what they deliver is its
// doing, and a receiver they fill holds it back.
struct Reading {
  SessionBase* session = nullptr;
  std::int64_t nowMs = 0;
};
Reading& CurrentReading() {
  thread_local Reading reading;
  return reading;
}
struct ReadingScope {
  ReadingScope(SessionBase* session, std::int64_t nowMs) : saved(CurrentReading()) {
    CurrentReading() = {session, nowMs};
  }
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;
  ~ReadingScope() { CurrentReading() = saved; }
  Reading saved;
};

// The connections of the loop's thread that read a whole budget in their turn and have more waiting, in the order they
// ran out. One handler reads on through them until the loop's turn has read kTurnReadBytes, then the loop looks at its
// sockets and timers again before the next ones. Posted one by one, thousands of busy senders would each read a budget
// before the loop saw a socket again: writes waiting for their sockets (and the timers) waited seconds, and a receiver
// that kept reading was cut off as too slow to read.
constexpr std::size_t kTurnReadBytes = 256 * 1024;
struct ReadTurns {
  std::deque<std::weak_ptr<SessionBase>> waiting;
  std::size_t readThisTurn = 0;
  bool posted = false;
};
ReadTurns& LoopReadTurns() {
  thread_local ReadTurns turns;
  return turns;
}

// The connections of the loop's thread, by their next deadline.
SessionTimers<SessionBase>& LoopTimers() {
  thread_local SessionTimers<SessionBase> timers;
  return timers;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const char* StatusText(unsigned status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 503:
      return "Service Unavailable";
    default:
      return "Not Found";
  }
}

long TlsSocketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE, and so ends the relay, when the peer has closed
// and reset the connection; OpenSSL reads and writes the session's socket through this one instead.
BIO_METHOD* TlsSocketMethod(int (*read)(BIO*, char*, int), int (*write)(BIO*, const char*, int)) {
  static BIO_METHOD* const method = [&] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "relay session socket");
    if (m) {
      BIO_meth_set_read(m, read);
      BIO_meth_set_write(m, write);
      BIO_meth_set_ctrl(m, TlsSocketControl);
    }
    return m;
  }();
  return method;
}

}  // namespace

std::string EndpointText(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::string AddressKey(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

SessionBase::SessionBase(SessionHost& host, std::uint64_t id, std::int64_t nowMs, tcp::socket socket, ssl_ctx_st* tls)
    : host_(host),
      id_(id),
      acceptedMs_(nowMs),
      lastReceiveMs_(nowMs),
      lastMessageMs_(nowMs),
      bucket_(host.Options().ratePerSecond, host.Options().rateBurst, nowMs),
      queue_(host.Options().maxSendQueueBytes),
      reader_(host.Options().maxFrameBytes),
      socket_(std::move(socket)) {
  if (tls) ssl_ = SSL_new(tls);
}

SessionBase::~SessionBase() {
  if (ssl_) SSL_free(ssl_);
}

// A connection's connect line is written with its first other event, so that a health check or a metrics scrape,
// asked every second by a load balancer or a monitor, leaves no line at all.
void SessionBase::LogEvent(std::string_view event, std::string_view cause) {
  if (!host_.Options().logConnections || probe_) return;
  if (!connectLogged_) {
    connectLogged_ = true;
    LogLine("connect").Add("conn", static_cast<long long>(id_)).Add("peer", PeerText());
  }
  LogLine line(event);
  line.Add("conn", static_cast<long long>(id_));
  line.Add("peer", PeerText());
  if (!cause.empty()) line.Add("cause", cause);
}

std::string SessionBase::PeerText() const { return EndpointText(peer_); }

std::string SessionBase::AddressKey() const { return relay::AddressKey(peer_.address()); }

void SessionBase::Start() {
  boost::system::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  if (int bytes = host_.Options().socketSendBufferBytes; bytes > 0) {
    socket_.set_option(asio::socket_base::send_buffer_size(bytes), ignored);
  }
  if (int bytes = host_.Options().socketReceiveBufferBytes; bytes > 0) {
    socket_.set_option(asio::socket_base::receive_buffer_size(bytes), ignored);
  }
  socket_.non_blocking(true, ignored);
  peer_ = socket_.remote_endpoint(ignored);
  FileTimers();
  if (ssl_) {
    BIO_METHOD* method = TlsSocketMethod(&SessionBase::TlsSocketRead, &SessionBase::TlsSocketWrite);
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) {
      Refuse(Refusal::kTlsHandshake, CloseCode::Malformed, "");
      return;
    }
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_accept_state(ssl_);
    state_ = State::kTlsHandshake;
    Handshake();
  } else {
    state_ = State::kHttp;
    ReadAll();
  }
}

// ---- the socket ----

// What a TLS read or write that moved nothing (`n`) waits for; the callers treat an end and an error alike.
SessionBase::IoResult SessionBase::SslStalled(ssl_st* ssl, int n) {
  switch (SSL_get_error(ssl, n)) {
    case SSL_ERROR_WANT_READ:
      return {Io::kWantRead, 0};
    case SSL_ERROR_WANT_WRITE:
      return {Io::kWantWrite, 0};
    case SSL_ERROR_ZERO_RETURN:
      return {Io::kEnd, 0};
    default:
      return {Io::kError, 0};
  }
}

int SessionBase::TlsSocketRead(BIO* bio, char* into, int size) {
  auto& session = *static_cast<SessionBase*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(session.socket_.native_handle(), into, static_cast<std::size_t>(size), 0);
  session.tlsSocketDrained_ = n < size;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

int SessionBase::TlsSocketWrite(BIO* bio, const char* bytes, int size) {
  auto& session = *static_cast<SessionBase*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(session.socket_.native_handle(), bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// A read that returns less than it asked for leaves the socket empty, so no further read is spent on finding that out:
// the reactor reports the socket again when more bytes come. Over TLS that holds once OpenSSL, which reads ahead of
// the records it returns, has nothing of its own left either.
SessionBase::IoResult SessionBase::ReadSome(std::uint8_t* into, std::size_t size) {
  if (ssl_) {
    ERR_clear_error();
    const int n = SSL_read(ssl_, into, static_cast<int>(size));
    if (n > 0) return {Io::kDone, static_cast<std::size_t>(n), tlsSocketDrained_ && SSL_has_pending(ssl_) == 0};
    return SslStalled(ssl_, n);
  }
  const ssize_t n = ::recv(socket_.native_handle(), into, size, 0);
  if (n > 0) return {Io::kDone, static_cast<std::size_t>(n), static_cast<std::size_t>(n) < size};
  if (n == 0) return {Io::kEnd, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Io::kWantRead, 0};
  return {Io::kError, 0};
}

SessionBase::IoResult SessionBase::WriteSome(std::span<const std::uint8_t> bytes) {
  if (ssl_) {
    ERR_clear_error();
    const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)));
    if (n > 0) return {Io::kDone, static_cast<std::size_t>(n)};
    return SslStalled(ssl_, n);
  }
  const ssize_t n = ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n >= 0) return {Io::kDone, static_cast<std::size_t>(n)};
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Io::kWantWrite, 0};
  return {Io::kError, 0};
}

// The loop's reactor reports a socket only when it becomes ready, so every wait follows a read or write that found
// nothing more to do.
void SessionBase::WaitRead() {
  if (readWaiting_ || state_ == State::kClosed) return;
  readWaiting_ = true;
  socket_.async_wait(tcp::socket::wait_read,
                     [self = shared_from_this()](boost::system::error_code ec) { self->Readable(ec); });
}

void SessionBase::WaitWrite() {
  if (writeWaiting_ || state_ == State::kClosed) return;
  writeWaiting_ = true;
  socket_.async_wait(tcp::socket::wait_write,
                     [self = shared_from_this()](boost::system::error_code ec) { self->Writable(ec); });
}

void SessionBase::Readable(boost::system::error_code ec) {
  readWaiting_ = false;
  if (ec || state_ == State::kClosed) return;
  if (state_ == State::kTlsHandshake) return Handshake();
  if (writeWantsRead_) {
    writeWantsRead_ = false;
    Flush();
  }
  ReadAll();
}

void SessionBase::Writable(boost::system::error_code ec) {
  writeWaiting_ = false;
  if (ec || state_ == State::kClosed) return;
  if (state_ == State::kTlsHandshake) return Handshake();
  if (readWantsWrite_) {
    readWantsWrite_ = false;
    ReadAll();
  }
  Flush();
}

void SessionBase::Handshake() {
  ERR_clear_error();
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    state_ = State::kHttp;
    ReadAll();
    return;
  }
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
      WaitRead();
      return;
    case SSL_ERROR_WANT_WRITE:
      WaitWrite();
      return;
    default:
      Refuse(Refusal::kTlsHandshake, CloseCode::Malformed, "");
  }
}

// Reads until the socket has nothing more, handing each piece on as it comes, or until it has read a buffer's worth in
// this turn: then the rest waits for a later turn of the loop, after the writes that what was read queued for others.
// Read in one go, a sender's backlog would pile up in its partner's queue before a byte of it was written, and cut
// the partner off as a slow reader.
void SessionBase::ReadAll() {
  if (Paused()) return;
  if (inputHeld_) {
    ConsumeKept();
    if (state_ == State::kClosed || peerClosed_ || Paused()) return;
  }
  auto& buffer = ReadBuffer();
  std::size_t budget = buffer.size();
  while (state_ != State::kClosed && !peerClosed_) {
    const IoResult r = ReadSome(buffer.data(), buffer.size());
    switch (r.status) {
      case Io::kDone:
        LoopReadTurns().readThisTurn += r.bytes;
        Take(buffer.data(), r.bytes);
        // Paused: no read waits, and none is made until the receivers drain.
        if (state_ == State::kClosed || peerClosed_ || Paused()) return;
        if (r.drained) {
          WaitRead();
          return;
        }
        budget -= std::min(budget, r.bytes);
        if (budget == 0) {
          ReadLater();
          return;
        }
        continue;
      case Io::kWantRead:
        WaitRead();
        return;
      case Io::kWantWrite:
        readWantsWrite_ = true;
        WaitWrite();
        return;
      case Io::kEnd:
      case Io::kError:
        if (state_ < State::kClosing && opened_) LogEvent("close", "dropped");
        Abort();
        return;
    }
  }
}

void SessionBase::ReadLater() {
  if (readPosted_) return;
  readPosted_ = true;
  ReadTurns& turns = LoopReadTurns();
  turns.waiting.push_back(weak_from_this());
  if (turns.posted) return;
  turns.posted = true;
  asio::post(socket_.get_executor(), [executor = socket_.get_executor()] { ReadInTurns(executor); });
}

void SessionBase::ReadInTurns(const asio::any_io_executor& executor) {
  ReadTurns& turns = LoopReadTurns();
  turns.posted = false;
  turns.readThisTurn = 0;
  // Those that run out again wait behind the others.
  for (std::size_t n = turns.waiting.size(); n > 0 && turns.readThisTurn < kTurnReadBytes; --n) {
    std::shared_ptr<SessionBase> session = turns.waiting.front().lock();
    turns.waiting.pop_front();
    if (!session) continue;
    session->readPosted_ = false;
    if (session->state_ != State::kClosed) session->ReadAll();
  }
  if (turns.waiting.empty() || turns.posted) return;
  turns.posted = true;
  asio::post(executor, [executor] { ReadInTurns(executor); });
}

void SessionBase::Take(std::uint8_t* bytes, std::size_t size) {
  if (discardInput_) return;
  if (in_.empty()) {
    const std::size_t used = Consume({bytes, size});
    if (state_ != State::kClosed && !peerClosed_ && !discardInput_ && used < size) {
      in_.assign(bytes + used, bytes + size);
      inputHeld_ = Paused();
    }
    return;
  }
  in_.insert(in_.end(), bytes, bytes + size);
  ConsumeKept();
}

// Goes on with the bytes kept for the connection: a frame cut short, or what a pause left unread.
void SessionBase::ConsumeKept() {
  inputHeld_ = false;
  const std::size_t used = Consume(in_);
  if (state_ == State::kClosed || peerClosed_ || discardInput_ || used == in_.size()) {
    std::vector<std::uint8_t>().swap(in_);
  } else {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
    inputHeld_ = Paused();
  }
}

std::size_t SessionBase::Consume(std::span<std::uint8_t> data) {
  std::size_t used = 0;
  if (state_ == State::kHttp) used = ConsumeRequest(data);
  if (state_ == State::kOpen || state_ == State::kClosing) used += ConsumeFrames(data.subspan(used));
  return used;
}

// ---- HTTP: the upgrade, /healthz and /metrics ----

std::size_t SessionBase::ConsumeRequest(std::span<std::uint8_t> data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (data.size() > kMaxRequestBytes) Refuse(Refusal::kBadHttp, CloseCode::Malformed, "");
    return 0;
  }
  const std::size_t used = end + 4;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kMaxRequestBytes);
  parser.body_limit(0);
  parser.eager(true);
  beast::error_code ec;
  parser.put(asio::buffer(data.data(), used), ec);
  if (ec || !parser.is_done()) {
    Refuse(Refusal::kBadHttp, CloseCode::Malformed, "");
    return used;
  }
  const auto& req = parser.get();
  state_ = State::kUpgrading;
  const bool stopping = host_.Stopping();
  if (beast::websocket::is_upgrade(req) && stopping) {
    Respond(503, "server shutting down\n", "text/plain; charset=utf-8");
    return used;
  }
  if (beast::websocket::is_upgrade(req)) {
    const auto key = req[http::field::sec_websocket_key];
    const auto version = req[http::field::sec_websocket_version];
    if (key.empty() || key.size() > 64 || version != "13") {
      host_.GetMetrics().Refused(Refusal::kBadHttp);
      LogEvent("refused", RefusalName(Refusal::kBadHttp));
      Respond(400, "bad websocket upgrade\n", "text/plain; charset=utf-8");
      return used;
    }
    Accept(std::string_view(key.data(), key.size()));
    return used;
  }
  std::string_view target(req.target().data(), req.target().size());
  if (req.method() == http::verb::get && (target == "/healthz" || target == "/metrics")) probe_ = true;
  if (req.method() == http::verb::get && target == "/healthz") {
    // A load balancer drains a relay whose health check fails.
    const std::string health = stopping ? "stopping" : host_.Health();
    Respond(health == "ok" ? 200 : 503, health + "\n", "text/plain; charset=utf-8");
    return used;
  }
  if (req.method() == http::verb::get && target == "/metrics") {
    Respond(200, host_.MetricsText(), "text/plain; version=0.0.4; charset=utf-8");
    return used;
  }
  host_.GetMetrics().Refused(Refusal::kBadHttp);
  LogEvent("refused", RefusalName(Refusal::kBadHttp));
  Respond(404, "not found\n", "text/plain; charset=utf-8");
  return used;
}

void SessionBase::Respond(unsigned status, std::string_view body, std::string_view contentType) {
  std::string response =
      "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
      "\r\nContent-Type: " + std::string(contentType) +
      "\r\nCache-Control: no-store\r\nServer: relay-server\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  response += body;
  queue_.PushRaw(Bytes(response));
  peerClosed_ = true;  // nothing more is read from an HTTP client
  finishAfterFlush_ = true;
  ScheduleFlush();
}

void SessionBase::Accept(std::string_view key) {
  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
      ws::AcceptKey(key) + "\r\nServer: relay-server\r\n\r\n";
  queue_.PushRaw(Bytes(response));
  ScheduleFlush();
  state_ = State::kOpen;
  if (refuseAsFull) {
    host_.GetMetrics().Refused(Refusal::kConnectionCap);
    LogEvent("refused", RefusalName(Refusal::kConnectionCap));
    BeginClose(static_cast<std::uint16_t>(CloseCode::ServerFull), "relay is full", false);
    return;
  }
  opened_ = true;
  LogEvent("open");
  host_.WebSocketOpened(shared_from_this());
}

// ---- WebSocket frames ----

std::size_t SessionBase::ConsumeFrames(std::span<std::uint8_t> data) {
  // Read and counted once for all the frames that came in together.
  const std::int64_t now = host_.GetClock().NowMs();
  AddOnExit received{host_.GetMetrics().messagesReceived};
  const ReadingScope reading(this, now);
  std::size_t used = 0;
  while (state_ != State::kClosed && !peerClosed_ && !discardInput_) {
    std::size_t taken = 0;
    const ws::Event e = reader_.Next(data.subspan(used), taken);
    used += taken;
    switch (e.kind) {
      case ws::Event::Kind::kNeedMore:
        if (taken == 0) return used;
        continue;
      case ws::Event::Kind::kMessage:
        received.count += MessageRead(e.payload, e.binary, now) ? 1 : 0;
        if (Paused()) return used;
        continue;
      case ws::Event::Kind::kPing:
        lastReceiveMs_ = now;
        pingSentMs_ = 0;
        if (state_ == State::kOpen) {
          queue_.PushFrame(ws::Opcode::kPong, e.payload);
          ScheduleFlush();
        }
        continue;
      case ws::Event::Kind::kPong:
        lastReceiveMs_ = now;
        pingSentMs_ = 0;
        continue;
      case ws::Event::Kind::kClose:
        PeerClosed(e.code);
        return used;
      case ws::Event::Kind::kError:
        if (state_ < State::kClosing) {
          if (e.code == ws::kMessageTooBig) {
            host_.GetMetrics().Refused(Refusal::kFrameTooBig);
            LogEvent("refused", RefusalName(Refusal::kFrameTooBig));
            host_.SessionRefused(*this, CloseCode::FrameTooLarge, "frame too large");
          } else {
            // A broken frame (unmasked, reserved bits, unknown opcode, bad control frame): a malformed message like
            // any other.
            host_.GetMetrics().Refused(Refusal::kBadMessage);
            LogEvent("refused", RefusalName(Refusal::kBadMessage));
            host_.SessionRefused(*this, CloseCode::Malformed, "websocket protocol error");
          }
          BeginClose(e.code, e.reason, true);
        }
        // The stream cannot be followed any further. What the client still sends is read and dropped until it closes
        // too (or the close deadline passes): closing on unread bytes would reset the connection before the client
        // could read the close frame.
        discardInput_ = true;
        ScheduleFlush();
        return data.size();
    }
  }
  return used;
}

bool SessionBase::MessageRead(std::span<const std::uint8_t> payload, bool binary, std::int64_t now) {
  if (state_ != State::kOpen) return false;  // closing: read only to see the close through
  lastReceiveMs_ = now;
  lastMessageMs_ = now;
  pingSentMs_ = 0;
  if (!binary) {
    Refuse(Refusal::kBadMessage, CloseCode::Malformed, "binary frames only");
    return false;
  }
  if (!bucket_.TryTake(now)) {
    // What the client sent while the relay held it back comes in at once when the pause ends.
    if (pauseCredit_ == 0) {
      Refuse(Refusal::kRateLimited, CloseCode::RateLimited, "too many messages");
      return false;
    }
    --pauseCredit_;
  }
  host_.MessageArrived(*this, payload, now);
  return true;
}

void SessionBase::PeerClosed(std::uint16_t code) {
  peerClosed_ = true;
  if (!closeSent_) {
    // The client closes: its close frame is answered with the same code, then the socket is closed.
    leftOnPurpose_ = state_ == State::kOpen && code == static_cast<std::uint16_t>(CloseCode::Normal);
    LogEvent("close", "client_closed");
    state_ = State::kClosing;
    closeDeadlineMs_ = host_.GetClock().NowMs() + host_.Options().closeTimeoutMs;
    FileTimers();
    std::uint8_t echo[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    queue_.PushFrame(ws::Opcode::kClose, std::span<const std::uint8_t>(echo, code == 0 ? 0 : 2));
    closeSent_ = true;
  }
  finishAfterFlush_ = true;
  ScheduleFlush();
}

// ---- writing ----

void SessionBase::Deliver(std::span<const std::uint8_t> frame) {
  if (state_ != State::kOpen) return;
  if (!queue_.PushMessage(frame)) {
    host_.GetMetrics().sendQueueDrops.fetch_add(1 + queue_.Frames(), std::memory_order_relaxed);
    Refuse(Refusal::kSlowReader, CloseCode::SlowReader, "too slow to read");
    return;
  }
  ++sentUncounted_;
  if (queue_.OverHighMark()) HoldBackSender();
  ScheduleFlush();
}

// This connection's queue is over its high mark: the sender whose message is being handed on reads no more until the
// queue drains.
void SessionBase::HoldBackSender() {
  const Reading& reading = CurrentReading();
  SessionBase* sender = reading.session;
  if (!sender || sender->state_ != State::kOpen) return;
  for (const auto& held : heldBack_) {
    if (held.lock().get() == sender) return;
  }
  heldBack_.push_back(sender->weak_from_this());
  if (heldBack_.size() == 1) {
    holdingSinceMs_ = reading.nowMs;
    FileTimers();
  }
  if (sender->pausedBy_++ == 0) {
    sender->pausedSinceMs_ = reading.nowMs;
    host_.GetMetrics().sendersPaused.fetch_add(1, std::memory_order_relaxed);
  }
}

// The queue is down to its low mark, or takes nothing more: the senders it held back read again.
void SessionBase::LetSendersGo() {
  if (heldBack_.empty()) return;
  std::vector<std::weak_ptr<SessionBase>> senders;
  senders.swap(heldBack_);
  for (const auto& held : senders) {
    if (std::shared_ptr<SessionBase> sender = held.lock()) sender->Unpause();
  }
}

// One receiver let go; once none holds the connection back it reads again, in a later turn of the loop. The time it was
// paused is added to its deadlines, and what it may have sent meanwhile to its rate limit (up to what the longest
// pause allows).
void SessionBase::Unpause() {
  if (pausedBy_ == 0 || --pausedBy_ > 0 || state_ != State::kOpen) return;
  const ServerOptions& o = host_.Options();
  const std::int64_t pausedMs = std::max<std::int64_t>(0, host_.GetClock().NowMs() - pausedSinceMs_);
  lastReceiveMs_ += pausedMs;
  lastMessageMs_ += pausedMs;
  if (pingSentMs_ != 0) pingSentMs_ += pausedMs;
  const auto owed = [&o](std::int64_t ms) { return (ms * o.ratePerSecond + 999) / 1000; };
  const std::int64_t most =
      std::min<std::int64_t>(owed(o.slowReaderTimeoutMs) + o.rateBurst, std::numeric_limits<std::uint32_t>::max());
  pauseCredit_ = static_cast<std::uint32_t>(std::min(most, pauseCredit_ + owed(pausedMs)));
  FileTimers();
  ReadLater();
}

// Whatever this wake-up queues goes out in one write once the loop has done the rest of its work.
void SessionBase::ScheduleFlush() {
  if (flushPosted_ || writeWaiting_ || state_ == State::kClosed) return;
  flushPosted_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->flushPosted_ = false;
    self->Flush();
  });
}

void SessionBase::Flush() {
  CountSent();
  while (state_ != State::kClosed && !queue_.Empty()) {
    const IoResult r = WriteSome(queue_.Pending());
    tlsRetryBytes_ = ssl_ && (r.status == Io::kWantWrite || r.status == Io::kWantRead) ? queue_.Unsent() : 0;
    switch (r.status) {
      case Io::kDone:
        queue_.Sent(r.bytes);
        if (!heldBack_.empty() && queue_.DownToLowMark()) LetSendersGo();
        continue;
      case Io::kWantWrite:
        WaitWrite();
        return;
      case Io::kWantRead:
        writeWantsRead_ = true;
        WaitRead();
        return;
      case Io::kEnd:
      case Io::kError:
        Abort();
        return;
    }
  }
  if (state_ == State::kClosed) return;
  if (finishAfterFlush_) {
    Finish();
  } else if (discardInput_ && closeSent_ && !shutdownSent_) {
    shutdownSent_ = true;
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
  }
}

// Everything is said: the socket closes.
void SessionBase::Finish() {
  if (state_ == State::kUpgrading) LogEvent("close", "http_answered");
  Abort();
}

void SessionBase::CloseByRooms(CloseCode code, std::string_view reason) {
  if (state_ >= State::kClosing) return;
  LogEvent("close", CloseCodeName(code));
  BeginClose(static_cast<std::uint16_t>(code), reason, false);
}

void SessionBase::GoAway() {
  if (state_ >= State::kClosing || state_ < State::kOpen) return;
  LogEvent("close", "server_stopping");
  BeginClose(static_cast<std::uint16_t>(CloseCode::GoingAway), "server shutting down", false);
}

void SessionBase::Refuse(Refusal cause, CloseCode code, std::string_view reason) {
  if (state_ >= State::kClosing) return;
  host_.GetMetrics().Refused(cause);
  LogEvent("refused", RefusalName(cause));
  if (state_ < State::kOpen) {
    Abort();
    return;
  }
  // An idle client is treated as a lost one and keeps its seat for the time to live; the others broke a limit.
  if (cause != Refusal::kIdleTimeout) host_.SessionRefused(*this, code, reason);
  BeginClose(static_cast<std::uint16_t>(code), reason, true);
}

void SessionBase::BeginClose(std::uint16_t code, std::string_view reason, bool dropQueue) {
  state_ = State::kClosing;
  closeDeadlineMs_ = host_.GetClock().NowMs() + host_.Options().closeTimeoutMs;
  FileTimers();
  // Nothing more is queued here; a paused connection reads again to see its close through.
  LetSendersGo();
  if (pausedBy_ > 0) ReadLater();
  if (dropQueue) queue_.DropUnstarted(tlsRetryBytes_);
  std::uint8_t payload[2 + kMaxTextBytes];
  payload[0] = static_cast<std::uint8_t>(code >> 8);
  payload[1] = static_cast<std::uint8_t>(code);
  const std::size_t n = std::min(reason.size(), kMaxTextBytes);
  std::copy_n(reason.data(), n, payload + 2);
  queue_.PushFrame(ws::Opcode::kClose, std::span<const std::uint8_t>(payload, 2 + n));
  closeSent_ = true;
  if (peerClosed_) finishAfterFlush_ = true;
  ScheduleFlush();
}

void SessionBase::Abort() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  boost::system::error_code ignored;
  socket_.close(ignored);  // pending waits end with operation_aborted and find the session closed
  SocketFinished();
}

std::shared_ptr<SessionBase> SessionBase::MoveTo(asio::io_context& target) {
  // Backpressure holds only between connections of one loop: the senders this one holds back read again, and a pause
  // of its own ends here as if its receivers had let go.
  LetSendersGo();
  if (pausedBy_ > 0) {
    pausedBy_ = 1;
    Unpause();
  }
  boost::system::error_code ec;
  const tcp::endpoint local = socket_.local_endpoint(ec);
  // Releasing the socket ends its waits here (their handlers find this session closed).
  const int fd = ec ? -1 : socket_.release(ec);
  tcp::socket socket(target);
  if (fd >= 0 && !ec) socket.assign(local.protocol(), fd, ec);
  if (fd < 0 || ec) {
    if (fd >= 0) ::close(fd);
    state_ = State::kClosed;
    SocketFinished();
    return nullptr;
  }
  auto next = std::make_shared<SessionBase>(host_, id_, acceptedMs_, std::move(socket), nullptr);
  SessionBase& n = *next;
  n.lastReceiveMs_ = lastReceiveMs_;
  n.lastMessageMs_ = lastMessageMs_;
  n.pingSentMs_ = pingSentMs_;
  n.closeDeadlineMs_ = closeDeadlineMs_;
  n.bucket_ = bucket_;
  n.queue_ = std::move(queue_);
  n.reader_ = std::move(reader_);
  n.ssl_ = std::exchange(ssl_, nullptr);
  if (n.ssl_) BIO_set_data(SSL_get_rbio(n.ssl_), &n);
  n.in_ = std::move(in_);
  n.inputHeld_ = inputHeld_;
  n.pauseCredit_ = pauseCredit_;
  n.sentUncounted_ = std::exchange(sentUncounted_, 0);
  n.tlsRetryBytes_ = tlsRetryBytes_;
  n.peer_ = peer_;
  n.state_ = state_;
  n.readWantsWrite_ = readWantsWrite_;
  n.writeWantsRead_ = writeWantsRead_;
  n.tlsSocketDrained_ = tlsSocketDrained_;
  n.closeSent_ = closeSent_;
  n.peerClosed_ = peerClosed_;
  n.finishAfterFlush_ = finishAfterFlush_;
  n.discardInput_ = discardInput_;
  n.shutdownSent_ = shutdownSent_;
  n.opened_ = opened_;
  n.leftOnPurpose_ = leftOnPurpose_;
  n.connectLogged_ = connectLogged_;
  n.probe_ = probe_;
  n.slot = slot;
  n.loop = loop;
  n.refuseAsFull = refuseAsFull;
  state_ = State::kClosed;
  ended_ = true;
  return next;
}

void SessionBase::Resume() {
  FileTimers();
  // Whatever came while the connection moved is read now: the new loop's reactor may not report it again.
  ReadAll();
  Flush();
}

// Messages are counted as queued once per write rather than one by one.
void SessionBase::CountSent() {
  if (sentUncounted_ == 0) return;
  host_.GetMetrics().messagesSent.fetch_add(sentUncounted_, std::memory_order_relaxed);
  sentUncounted_ = 0;
}

void SessionBase::SocketFinished() {
  if (ended_) return;
  ended_ = true;
  LetSendersGo();
  CountSent();
  queue_.Clear();
  std::vector<std::uint8_t>().swap(in_);
  host_.SessionEnded(*this, opened_);
}

void SessionBase::CheckDueTimers(std::int64_t nowMs) {
  LoopTimers().RunDue(nowMs, [nowMs](SessionBase& session, std::int64_t dueMs) {
    if (dueMs != session.filedDueMs_) return;  // filed again for an earlier time since
    session.filedDueMs_ = -1;
    session.CheckTimers(nowMs);
    session.FileTimers();
  });
}

// The earliest time at which CheckTimers may have something to do, as things stand.
std::int64_t SessionBase::NextDueMs() const {
  const ServerOptions& o = host_.Options();
  switch (state_) {
    case State::kTlsHandshake:
    case State::kHttp:
    case State::kUpgrading:
      return acceptedMs_ + o.helloTimeoutMs;
    case State::kOpen: {
      constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
      // A paused connection's own deadlines wait for its pause to end.
      std::int64_t due =
          Paused() ? kNever
                   : std::min(lastMessageMs_ + o.idleTimeoutMs,
                              pingSentMs_ != 0 ? pingSentMs_ + o.pingTimeoutMs : lastReceiveMs_ + o.pingIntervalMs);
      if (!heldBack_.empty()) due = std::min(due, holdingSinceMs_ + o.slowReaderTimeoutMs);
      return due == kNever ? -1 : due;
    }
    case State::kClosing:
      return closeDeadlineMs_;
    case State::kClosed:
      break;
  }
  return -1;
}

// Traffic only moves deadlines later, so an entry already filed for an earlier time stands: it comes up early and
// files the connection again. A deadline that came earlier (a close begun) gets an entry of its own.
void SessionBase::FileTimers() {
  const std::int64_t due = NextDueMs();
  if (due < 0 || (filedDueMs_ >= 0 && filedDueMs_ <= due)) return;
  filedDueMs_ = due;
  LoopTimers().File(due, weak_from_this());
}

void SessionBase::CheckTimers(std::int64_t nowMs) {
  const ServerOptions& o = host_.Options();
  switch (state_) {
    case State::kTlsHandshake:
    case State::kHttp:
    case State::kUpgrading:
      // Once the WebSocket is open, the room service keeps the hello deadline.
      if (nowMs - acceptedMs_ >= o.helloTimeoutMs) Refuse(Refusal::kHelloTimeout, CloseCode::HelloTimeout, "");
      return;
    case State::kOpen:
      if (!heldBack_.empty() && nowMs - holdingSinceMs_ >= o.slowReaderTimeoutMs) {
        host_.GetMetrics().sendQueueDrops.fetch_add(queue_.Frames(), std::memory_order_relaxed);
        Refuse(Refusal::kSlowReader, CloseCode::SlowReader, "too slow to read");
      } else if (Paused()) {
        // The relay itself stopped reading the connection: none of its deadlines runs meanwhile.
      } else if (nowMs - lastMessageMs_ >= o.idleTimeoutMs) {
        Refuse(Refusal::kIdleTimeout, CloseCode::IdleTimeout, "idle for too long");
      } else if (pingSentMs_ != 0 && nowMs - pingSentMs_ >= o.pingTimeoutMs) {
        host_.GetMetrics().Refused(Refusal::kPingTimeout);
        LogEvent("refused", RefusalName(Refusal::kPingTimeout));
        Abort();  // a peer that answers no ping will not answer a close either
      } else if (pingSentMs_ == 0 && nowMs - lastReceiveMs_ >= o.pingIntervalMs) {
        pingSentMs_ = nowMs;
        queue_.PushFrame(ws::Opcode::kPing, {});
        ScheduleFlush();
      }
      return;
    case State::kClosing:
      if (nowMs >= closeDeadlineMs_) Abort();
      return;
    case State::kClosed:
      return;
  }
}

std::shared_ptr<SessionBase> MakePlainSession(SessionHost& host, std::uint64_t id, std::int64_t nowMs,
                                              tcp::socket socket) {
  return std::make_shared<SessionBase>(host, id, nowMs, std::move(socket), nullptr);
}

std::shared_ptr<SessionBase> MakeTlsSession(SessionHost& host, std::uint64_t id, std::int64_t nowMs, tcp::socket socket,
                                            asio::ssl::context& tls) {
  return std::make_shared<SessionBase>(host, id, nowMs, std::move(socket), tls.native_handle());
}

}  // namespace relay
