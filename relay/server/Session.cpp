#include "Session.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

#include "Clock.h"
#include "Log.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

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

SessionBase::SessionBase(SessionHost& host, std::uint64_t id, std::int64_t nowMs)
    : host_(host),
      id_(id),
      acceptedMs_(nowMs),
      lastReceiveMs_(nowMs),
      lastMessageMs_(nowMs),
      bucket_(host.Options().ratePerSecond, host.Options().rateBurst, nowMs),
      queue_(host.Options().maxSendQueueBytes) {}

void SessionBase::LogEvent(std::string_view event, std::string_view cause) {
  if (!host_.Options().logConnections) return;
  LogLine line(event);
  line.Add("conn", static_cast<long long>(id_));
  line.Add("peer", PeerText());
  if (!cause.empty()) line.Add("cause", cause);
}

void SessionBase::HandshakeDone() {
  state_ = State::kOpen;
  opened_ = true;
  LogEvent("open");
  host_.WebSocketOpened(shared_from_this());
}

void SessionBase::ReadDone(beast::error_code ec, std::string_view frame, bool binary, std::uint16_t peerCloseCode) {
  if (ec) {
    if (state_ < State::kClosing) {
      if (ec == websocket::error::message_too_big) {
        // The WebSocket layer has already sent its close frame (1009).
        host_.GetMetrics().Refused(Refusal::kFrameTooBig);
        LogEvent("refused", RefusalName(Refusal::kFrameTooBig));
        host_.SessionRefused(*this, CloseCode::FrameTooLarge, "frame too large");
      } else if (ec == websocket::condition::protocol_violation) {
        // A broken frame (unmasked, reserved bits, unknown opcode, bad control frame): a malformed message like any
        // other. The WebSocket layer has already sent its close frame (1002).
        host_.GetMetrics().Refused(Refusal::kBadMessage);
        LogEvent("refused", RefusalName(Refusal::kBadMessage));
        host_.SessionRefused(*this, CloseCode::Malformed, "websocket protocol error");
      } else if (ec == websocket::error::closed) {
        leftOnPurpose_ = peerCloseCode == static_cast<std::uint16_t>(CloseCode::Normal);
        LogEvent("close", "client_closed");
      } else {
        LogEvent("close", "dropped");
      }
    }
    state_ = State::kClosed;
    SocketFinished();
    return;
  }
  if (state_ >= State::kClosing) return;  // the caller reads again only to see the close through
  std::int64_t now = host_.GetClock().NowMs();
  lastReceiveMs_ = now;
  lastMessageMs_ = now;
  pingSentMs_ = 0;
  if (!binary) {
    Refuse(Refusal::kBadMessage, CloseCode::Malformed, "binary frames only");
    return;
  }
  if (!bucket_.TryTake(now)) {
    Refuse(Refusal::kRateLimited, CloseCode::RateLimited, "too many messages");
    return;
  }
  host_.GetMetrics().messagesReceived.fetch_add(1, std::memory_order_relaxed);
  host_.MessageArrived(*this, frame);
}

void SessionBase::ControlFrameArrived() {
  lastReceiveMs_ = host_.GetClock().NowMs();
  pingSentMs_ = 0;
}

void SessionBase::Deliver(const SendQueue::Frame& frame) {
  if (state_ >= State::kClosing || state_ < State::kOpen) return;
  if (!queue_.Push(frame)) {
    Metrics& m = host_.GetMetrics();
    m.sendQueueDrops.fetch_add(1 + queue_.Size() - (writing_ == Writing::kFrame ? 1 : 0), std::memory_order_relaxed);
    Refuse(Refusal::kSlowReader, CloseCode::SlowReader, "too slow to read");
    return;
  }
  host_.GetMetrics().messagesSent.fetch_add(1, std::memory_order_relaxed);
  Pump();
}

void SessionBase::CloseByRooms(CloseCode code, std::string_view reason) {
  if (state_ >= State::kClosing) return;
  LogEvent("close", CloseCodeName(code));
  BeginClose(code, reason, false);
}

void SessionBase::GoAway() {
  if (state_ >= State::kClosing || state_ < State::kOpen) return;
  LogEvent("close", "server_stopping");
  BeginClose(CloseCode::GoingAway, "server shutting down", false);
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
  BeginClose(code, reason, true);
}

void SessionBase::BeginClose(CloseCode code, std::string_view reason, bool dropQueue) {
  state_ = State::kClosing;
  closeWanted_ = true;
  closeCode_ = code;
  closeReason_ = std::string(reason);
  closeDeadlineMs_ = host_.GetClock().NowMs() + host_.Options().closeTimeoutMs;
  if (dropQueue) {
    // A frame being written stays in the queue until its write completes.
    if (writing_ == Writing::kFrame) {
      SendQueue::Frame current = queue_.Front();
      queue_.Clear();
      queue_.Push(current);
    } else {
      queue_.Clear();
    }
  }
  Pump();
}

void SessionBase::Pump() {
  if (writing_ != Writing::kNothing || state_ == State::kClosed) return;
  if (!queue_.Empty()) {
    writing_ = Writing::kFrame;
    StartWrite(queue_.Front());
    return;
  }
  if (closeWanted_ && !closeSent_) {
    closeSent_ = true;
    writing_ = Writing::kClose;
    StartClose(closeCode_, closeReason_);
    return;
  }
  if (pingWanted_ && state_ < State::kClosing) {
    pingWanted_ = false;
    writing_ = Writing::kPing;
    StartPing();
  }
}

void SessionBase::WriteDone(beast::error_code ec) {
  writing_ = Writing::kNothing;
  if (!queue_.Empty()) queue_.Pop();
  if (ec) {
    Abort();
    return;
  }
  Pump();
}

void SessionBase::PingDone(beast::error_code ec) {
  writing_ = Writing::kNothing;
  if (ec) {
    Abort();
    return;
  }
  Pump();
}

void SessionBase::CloseDone() {
  writing_ = Writing::kNothing;
  // The read that is still pending sees the peer's close frame, or the socket's end.
}

void SessionBase::SocketFinished() {
  if (ended_) return;
  ended_ = true;
  queue_.Clear();
  host_.SessionEnded(*this, opened_);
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
      if (nowMs - lastMessageMs_ >= o.idleTimeoutMs) {
        Refuse(Refusal::kIdleTimeout, CloseCode::IdleTimeout, "idle for too long");
      } else if (pingSentMs_ != 0 && nowMs - pingSentMs_ >= o.pingTimeoutMs) {
        host_.GetMetrics().Refused(Refusal::kPingTimeout);
        LogEvent("refused", RefusalName(Refusal::kPingTimeout));
        Abort();  // a peer that answers no ping will not answer a close either
      } else if (pingSentMs_ == 0 && nowMs - lastReceiveMs_ >= o.pingIntervalMs) {
        pingSentMs_ = nowMs;
        pingWanted_ = true;
        Pump();
      }
      return;
    case State::kClosing:
      if (nowMs >= closeDeadlineMs_) Abort();
      return;
    case State::kClosed:
      return;
  }
}

namespace {

template <class NextLayer>
class Session final : public SessionBase {
 public:
  using WebSocket = websocket::stream<NextLayer>;

  template <class... Args>
  Session(SessionHost& host, std::uint64_t id, std::int64_t nowMs, Args&&... layer)
      : SessionBase(host, id, nowMs), ws_(std::forward<Args>(layer)...) {}

  asio::any_io_executor Executor() override { return ws_.get_executor(); }
  std::string AddressKey() override { return relay::AddressKey(peer_.address()); }

  void Start() override {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_);
    socket.set_option(tcp::no_delay(true), ignored);
    if (int bytes = host_.Options().socketSendBufferBytes; bytes > 0) {
      socket.set_option(asio::socket_base::send_buffer_size(bytes), ignored);
    }
    peer_ = socket.remote_endpoint(ignored);
    LogEvent("connect");
    if constexpr (kTls) {
      state_ = State::kTlsHandshake;
      ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                       [self = Self()](beast::error_code ec) { self->TlsDone(ec); });
    } else {
      ReadRequest();
    }
  }

  void Abort() override {
    if (state_ == State::kClosed) return;
    bool wasReading = reading_;
    state_ = State::kClosed;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
    // With a read pending, its completion (aborted) ends the session; otherwise end it now.
    if (!wasReading) SocketFinished();
  }

 protected:
  static constexpr bool kTls = !std::is_same_v<NextLayer, tcp::socket>;

  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  std::string PeerText() override { return EndpointText(peer_); }

  void TlsDone(beast::error_code ec) {
    if (state_ == State::kClosed) return;
    if (ec) {
      Refuse(Refusal::kTlsHandshake, CloseCode::Malformed, "");
      return;
    }
    ReadRequest();
  }

  void ReadRequest() {
    state_ = State::kHttp;
    request_.emplace();
    request_->header_limit(8 * 1024);
    request_->body_limit(0);
    httpBuffer_.emplace();
    reading_ = true;
    http::async_read(ws_.next_layer(), *httpBuffer_, *request_,
                     [self = Self()](beast::error_code ec, std::size_t) { self->RequestRead(ec); });
  }

  void RequestRead(beast::error_code ec) {
    reading_ = false;
    if (state_ == State::kClosed) {
      SocketFinished();
      return;
    }
    if (ec) {
      if (ec != http::error::end_of_stream) {
        Refuse(Refusal::kBadHttp, CloseCode::Malformed, "");
      } else {
        Abort();
      }
      return;
    }
    const auto& req = request_->get();
    const bool stopping = host_.Stopping();
    if (websocket::is_upgrade(req)) {
      if (stopping) {
        Respond(http::status::service_unavailable, "server shutting down\n", "text/plain; charset=utf-8");
      } else {
        Upgrade();
      }
      return;
    }
    std::string_view target(req.target().data(), req.target().size());
    if (req.method() == http::verb::get && target == "/healthz") {
      // A load balancer drains a relay whose health check fails.
      Respond(stopping ? http::status::service_unavailable : http::status::ok, stopping ? "stopping\n" : "ok\n",
              "text/plain; charset=utf-8");
      return;
    }
    if (req.method() == http::verb::get && target == "/metrics") {
      Respond(http::status::ok, host_.MetricsText(), "text/plain; version=0.0.4; charset=utf-8");
      return;
    }
    host_.GetMetrics().Refused(Refusal::kBadHttp);
    LogEvent("refused", RefusalName(Refusal::kBadHttp));
    Respond(http::status::not_found, "not found\n", "text/plain; charset=utf-8");
  }

  void Respond(http::status status, std::string body, const char* contentType) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request_->get().version());
    response->set(http::field::content_type, contentType);
    response->set(http::field::cache_control, "no-store");
    response->set(http::field::server, "relay-server");
    response->keep_alive(false);
    response->body() = std::move(body);
    response->prepare_payload();
    http::async_write(ws_.next_layer(), *response, [self = Self(), response](beast::error_code, std::size_t) {
      self->LogEvent("close", "http_answered");
      self->Abort();
    });
  }

  void Upgrade() {
    state_ = State::kUpgrading;
    websocket::stream_base::timeout none{websocket::stream_base::none(), websocket::stream_base::none(), false};
    ws_.set_option(none);
    ws_.read_message_max(host_.Options().maxFrameBytes);
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "relay-server"); }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) ControlFrameArrived();
    });
    auto request = std::move(request_->release());
    request_.reset();
    httpBuffer_.reset();
    ws_.async_accept(request, [self = Self()](beast::error_code ec) { self->Accepted(ec); });
  }

  void Accepted(beast::error_code ec) {
    if (state_ == State::kClosed) {
      SocketFinished();
      return;
    }
    if (ec) {
      host_.GetMetrics().Refused(Refusal::kBadHttp);
      LogEvent("refused", RefusalName(Refusal::kBadHttp));
      Abort();
      return;
    }
    if (host_.Stopping()) {
      // The upgrade began before the server started to stop.
      LogEvent("close", "server_stopping");
      state_ = State::kOpen;
      BeginClose(CloseCode::GoingAway, "server shutting down", true);
    } else if (refuseAsFull) {
      host_.GetMetrics().Refused(Refusal::kConnectionCap);
      LogEvent("refused", RefusalName(Refusal::kConnectionCap));
      state_ = State::kOpen;
      BeginClose(CloseCode::ServerFull, "relay is full", true);
    } else {
      HandshakeDone();
    }
    Read();
  }

  void Read() {
    if (state_ == State::kClosed) {
      SocketFinished();
      return;
    }
    reading_ = true;
    ws_.async_read(buffer_, [self = Self()](beast::error_code ec, std::size_t) { self->MessageRead(ec); });
  }

  void MessageRead(beast::error_code ec) {
    reading_ = false;
    if (!ec && state_ == State::kClosed) ec = asio::error::operation_aborted;
    auto data = buffer_.cdata();
    const std::uint16_t peerCloseCode = ec == websocket::error::closed ? ws_.reason().code : 0;
    ReadDone(ec, std::string_view(static_cast<const char*>(data.data()), data.size()), ws_.got_binary(), peerCloseCode);
    buffer_.consume(buffer_.size());
    // An idle connection keeps no more than a small buffer.
    if (buffer_.capacity() > 1024) buffer_.shrink_to_fit();
    if (!ec) Read();
  }

  void StartWrite(const SendQueue::Frame& frame) override {
    ws_.async_write(asio::buffer(*frame), [self = Self()](beast::error_code ec, std::size_t) { self->WriteDone(ec); });
  }

  void StartPing() override {
    ws_.async_ping({}, [self = Self()](beast::error_code ec) { self->PingDone(ec); });
  }

  void StartClose(CloseCode code, std::string_view text) override {
    websocket::close_reason reason(static_cast<std::uint16_t>(code));
    reason.reason = text.substr(0, kMaxTextBytes);
    ws_.async_close(reason, [self = Self()](beast::error_code) { self->CloseDone(); });
  }

  WebSocket ws_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> request_;
  std::optional<beast::flat_buffer> httpBuffer_;
  tcp::endpoint peer_;
  bool reading_ = false;
};

}  // namespace

std::shared_ptr<SessionBase> MakePlainSession(SessionHost& host, std::uint64_t id, std::int64_t nowMs,
                                              tcp::socket socket) {
  return std::make_shared<Session<tcp::socket>>(host, id, nowMs, std::move(socket));
}

std::shared_ptr<SessionBase> MakeTlsSession(SessionHost& host, std::uint64_t id, std::int64_t nowMs, tcp::socket socket,
                                            asio::ssl::context& tls) {
  return std::make_shared<Session<asio::ssl::stream<tcp::socket>>>(host, id, nowMs, std::move(socket), tls);
}

}  // namespace relay
