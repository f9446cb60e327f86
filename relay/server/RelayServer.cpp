#include "RelayServer.h"

#include <sys/resource.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Log.h"
#include "LoopMail.h"
#include "Session.h"
#include "relay/directory/RedisRoomDirectory.h"
#include "relay/protocol/Codec.h"
#include "relay/rooms/RoomService.h"

namespace relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

// What a session on another loop tells the room service.
struct RoomsEvent {
  enum class Kind : std::uint8_t { kOpened, kMessage, kRefused, kEnded };
  Kind kind = Kind::kMessage;
  std::shared_ptr<SessionBase> session;  // kOpened
  ConnectionId id = 0;
  ClientMessage message;  // kMessage
  CloseCode code = CloseCode::Normal;
  std::string reason;  // kRefused
  bool left = false;   // kEnded: the client closed on purpose
};

// What the room service tells a session on another loop: a frame to deliver, or to close.
struct SessionEvent {
  std::shared_ptr<SessionBase> session;
  bool close = false;
  CloseCode code = CloseCode::Normal;
  std::string reason;
};

struct Worker {
  asio::io_context ioc{1};
  LoopMail<RoomsEvent> toRooms;      // from this loop's sessions to the room service
  LoopMail<SessionEvent> fromRooms;  // from the room service to this loop's sessions
  asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
  asio::steady_timer tick{ioc};
  std::vector<std::shared_ptr<SessionBase>> sessions;
  std::thread thread;
  bool stopping = false;
  std::atomic<bool> finished{false};  // read by the rooms loop, which is the last to finish
  // Held while the loop lets go of its work guard, so that whatever is posted before that still runs.
  std::mutex finishing;
};

// Posts `f` to the loop unless the loop has let go of its work; returns whether it did (and so whether `f` will run).
template <typename F>
bool PostWhileRunning(Worker& worker, F f) {
  std::lock_guard lock(worker.finishing);
  if (worker.finished) return false;
  asio::post(worker.ioc, std::move(f));
  return true;
}

// Calls `f` for every session of the loop; a session may end (and leave the list) inside `f`.
template <typename F>
void ForEachSession(Worker& worker, F f) {
  // Backwards, because a session that ends takes the last one's place.
  for (std::size_t i = worker.sessions.size(); i-- > 0;) {
    if (i >= worker.sessions.size()) continue;
    std::shared_ptr<SessionBase> keep = worker.sessions[i];
    f(*keep);
  }
}

std::vector<std::unique_ptr<Worker>> MakeWorkers(unsigned count) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < count; ++i) workers.push_back(std::make_unique<Worker>());
  return workers;
}

}  // namespace

// Connections past the cap that are still let through the handshake to hear that the relay is full; beyond them a
// connection is closed at once. The open-file reserve leaves room for them.
constexpr std::size_t kFullAnswers = 16;

struct RelayServer::Impl final : SessionHost, Outbox {
  Impl(ServerOptions o, const Clock& c)
      : options(std::move(o)),
        clock(c),
        workers(MakeWorkers(options.threads)),
        rooms(MakeRooms()),
        acceptor(Rooms().ioc) {}

  RoomServiceConfig RulesConfig() const {
    RoomServiceConfig config;
    config.appId = options.appId;
    config.appVersions = options.appVersions;
    config.helloTimeoutMs = options.helloTimeoutMs;
    config.maxRooms = options.maxRooms;
    config.maxSessionsPerPeer = options.maxSessionsPerAddress;
    config.maxRoomsPerPeer = options.maxRoomsPerAddress;
    return config;
  }

  // Rooms in memory, or shared with other relays through Redis.
  std::unique_ptr<RoomDirectory> MakeRooms() {
    if (options.redisUrl.empty()) return std::make_unique<RoomService>(*this, RulesConfig());
    RedisDirectoryConfig shared;
    shared.endpoint = ParseRedisUrl(options.redisUrl).value_or(RedisEndpoint{});
    shared.relayId = options.relayId.empty() ? MakeRelayId() : options.relayId;
    shared.relayTimeoutMs = options.relayTimeoutMs;
    LogLine("redis").Add("url_host", shared.endpoint.host).Add("relay", shared.relayId);
    return std::make_unique<RedisRoomDirectory>(Rooms().ioc, *this, RulesConfig(), shared, clock.NowMs());
  }

  // The loop the room service runs on.
  Worker& Rooms() { return *workers.front(); }

  // --- SessionHost, on the session's loop ---
  const ServerOptions& Options() const override { return options; }
  const Clock& GetClock() const override { return clock; }
  Metrics& GetMetrics() override { return metrics; }

  void WebSocketOpened(const std::shared_ptr<SessionBase>& session) override {
    if (session->loop != 0) {
      RoomsEvent event;
      event.kind = RoomsEvent::Kind::kOpened;
      event.session = session;
      return ToRooms(*session, std::move(event));
    }
    asio::dispatch(Rooms().ioc, [this, session] {
      Opened(session);
      UpdateGauges();
    });
  }

  void MessageArrived(SessionBase& session, std::span<const std::uint8_t> frame, std::int64_t nowMs) override {
    if (session.loop == 0 && IsCall(frame)) {
      // The room service's own loop: a call is read where it lies and passed on with no message built in between.
      CallView call;
      if (const auto error = DecodeCall(frame, call)) {
        return session.Refuse(Refusal::kBadMessage, error->code, error->reason);
      }
      rooms->ReceiveCall(session.Id(), call, nowMs);
      return UpdateGauges();
    }
    // Decoded here, on the session's loop, so that only sound messages reach the room service's loop.
    auto decoded = DecodeClientMessage(frame);
    if (!decoded) {
      session.Refuse(Refusal::kBadMessage, decoded.error.code, decoded.error.reason);
      return;
    }
    if (session.loop != 0) {
      RoomsEvent event;
      event.kind = RoomsEvent::Kind::kMessage;
      event.id = session.Id();
      event.message = std::move(*decoded.message);
      return ToRooms(session, std::move(event));
    }
    rooms->ReceiveDecoded(session.Id(), *decoded.message, nowMs);
    UpdateGauges();
  }

  void SessionRefused(SessionBase& session, CloseCode code, std::string_view reason) override {
    if (session.loop != 0) {
      RoomsEvent event;
      event.kind = RoomsEvent::Kind::kRefused;
      event.id = session.Id();
      event.code = code;
      event.reason = std::string(reason);
      return ToRooms(session, std::move(event));
    }
    asio::post(Rooms().ioc, [this, id = session.Id(), code, reason = std::string(reason)] {
      Refused(id, code, reason);
      UpdateGauges();
    });
  }

  void SessionEnded(SessionBase& session, bool wasOpen) override {
    Worker& worker = WorkerOf(session);
    std::shared_ptr<SessionBase> keep = worker.sessions[session.slot];
    RemoveFromWorker(worker, session);
    metrics.connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
    if (wasOpen && session.loop != 0) {
      RoomsEvent event;
      event.kind = RoomsEvent::Kind::kEnded;
      event.id = session.Id();
      event.left = session.LeftOnPurpose();
      ToRooms(session, std::move(event));
    } else if (wasOpen) {
      // Posted, never run inline: this may be reached from inside a room service call.
      asio::post(Rooms().ioc, [this, id = session.Id(), left = session.LeftOnPurpose()] {
        Ended(id, left);
        UpdateGauges();
      });
    }
    if (worker.stopping) FinishIfEmpty(worker);
  }

  // --- the room service's side of those events, on the rooms loop ---
  void Opened(const std::shared_ptr<SessionBase>& session) {
    connections.emplace(session->Id(), session);
    rooms->Open(session->Id(), clock.NowMs(), session->AddressKey());
  }
  void Refused(ConnectionId id, CloseCode code, std::string_view reason) {
    if (connections.erase(id) == 0) return;
    rooms->Refuse(id, code, reason, clock.NowMs());
  }
  void Ended(ConnectionId id, bool left) {
    if (connections.erase(id) == 0) return;  // the room service closed it itself
    if (left) {
      rooms->Left(id, clock.NowMs());
    } else {
      rooms->Dropped(id, clock.NowMs());
    }
  }

  // Events of a session on another loop go to the rooms loop in batches, in order.
  void ToRooms(SessionBase& session, RoomsEvent event) {
    Worker& from = WorkerOf(session);
    from.toRooms.Put(std::move(event), [this, &from] {
      asio::post(Rooms().ioc, [this, &from] {
        // One reading of the clock for the batch, which takes microseconds.
        const std::int64_t now = clock.NowMs();
        from.toRooms.Drain([this, now](RoomsEvent& e, std::span<const std::uint8_t>) {
          switch (e.kind) {
            case RoomsEvent::Kind::kOpened:
              return Opened(e.session);
            case RoomsEvent::Kind::kMessage:
              return rooms->ReceiveDecoded(e.id, e.message, now);
            case RoomsEvent::Kind::kRefused:
              return Refused(e.id, e.code, e.reason);
            case RoomsEvent::Kind::kEnded:
              return Ended(e.id, e.left);
          }
        });
        UpdateGauges();
      });
    });
  }

  // What the room service sends to a session on another loop goes there in batches, in order.
  void ToSession(SessionEvent event, std::span<const std::uint8_t> frame) {
    Worker& to = *workers[event.session->loop];
    to.fromRooms.Put(std::move(event), frame, [&to] {
      asio::post(to.ioc, [&to] {
        to.fromRooms.Drain([](SessionEvent& e, std::span<const std::uint8_t> bytes) {
          if (e.close) {
            e.session->CloseByRooms(e.code, e.reason);
          } else {
            e.session->Deliver(bytes);
          }
        });
      });
    });
  }

  bool Stopping() const override { return stopping.load(); }
  // Read on the sessions' loops: the directory's own view is copied on the rooms loop at each tick.
  std::string Health() override {
    std::lock_guard lock(directoryTextMutex);
    return directoryHealth;
  }
  std::string MetricsText() override {
    std::lock_guard lock(directoryTextMutex);
    return metrics.PrometheusText() + directoryMetrics;
  }

  // --- Outbox, on the rooms loop ---
  void Send(ConnectionId id, const ServerMessage& message) override {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Deliver(it->second, Encode(message));
  }

  void SendFrame(ConnectionId id, std::span<const std::uint8_t> frame) override {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Deliver(it->second, frame);
  }

  // A session on the rooms' own loop takes the frame at once; one on another loop gets a copy sent there.
  void Deliver(const std::shared_ptr<SessionBase>& session, std::span<const std::uint8_t> frame) {
    if (session->loop == 0) {
      session->Deliver(frame);
      return;
    }
    SessionEvent event;
    event.session = session;
    ToSession(std::move(event), frame);
  }

  void Close(ConnectionId id, CloseCode code, std::string_view reason) override {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    std::shared_ptr<SessionBase> session = std::move(it->second);
    connections.erase(it);
    if (auto cause = RefusalOf(code)) metrics.Refused(*cause);
    if (session->loop != 0) {
      SessionEvent event;
      event.session = session;
      event.close = true;
      event.code = code;
      event.reason = std::string(reason);
      return ToSession(std::move(event), {});
    }
    asio::dispatch(session->Executor(),
                   [session, code, reason = std::string(reason)] { session->CloseByRooms(code, reason); });
  }

  // The room rules' own refusals, counted with the server's.
  static std::optional<Refusal> RefusalOf(CloseCode code) {
    switch (code) {
      case CloseCode::Malformed:
        return Refusal::kBadMessage;
      case CloseCode::UnexpectedMessage:
        return Refusal::kUnexpected;
      case CloseCode::HelloTimeout:
        return Refusal::kHelloTimeout;
      case CloseCode::WrongApplication:
        return Refusal::kWrongApp;
      case CloseCode::SessionTakenOver:
        return Refusal::kTakenOver;
      case CloseCode::SeatLost:
        return Refusal::kSeatLost;
      case CloseCode::PeerLimit:
        return Refusal::kPeerLimit;
      default:
        return std::nullopt;
    }
  }

  void UpdateGauges() {
    metrics.websockets.store(static_cast<std::int64_t>(rooms->ConnectionCount()), std::memory_order_relaxed);
    metrics.rooms.store(static_cast<std::int64_t>(rooms->RoomCount()), std::memory_order_relaxed);
    metrics.sessions.store(static_cast<std::int64_t>(rooms->SessionCount()), std::memory_order_relaxed);
    metrics.callsRelayed.store(rooms->CallsRelayed(), std::memory_order_relaxed);
  }

  void CopyDirectoryText() {
    std::string health = rooms->Health();
    std::string text = rooms->MetricsText();
    std::lock_guard lock(directoryTextMutex);
    directoryHealth = std::move(health);
    directoryMetrics = std::move(text);
  }

  // --- the loops ---
  Worker& WorkerOf(SessionBase& session) { return *workers[session.loop]; }

  static void RemoveFromWorker(Worker& worker, SessionBase& session) {
    std::size_t slot = session.slot;
    if (slot != worker.sessions.size() - 1) {
      worker.sessions[slot] = std::move(worker.sessions.back());
      worker.sessions[slot]->slot = slot;
    }
    worker.sessions.pop_back();
  }

  // Runs on the rooms loop, as the acceptor does.
  void Accept() {
    if (!acceptor.is_open()) return;  // the relay has finished
    // While stopping, connections (health checks, refused upgrades) go to the rooms loop, the last one to finish.
    std::uint32_t loop = stopping.load() ? 0 : nextWorker;
    Worker& target = *workers[loop];
    nextWorker = (nextWorker + 1) % static_cast<std::uint32_t>(workers.size());
    // One accept at a time: an accept that completed as the relay began to stop serves its connection and no more.
    const std::uint64_t round = ++acceptRound;
    acceptor.async_accept(target.ioc, [this, &target, loop, round](boost::system::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      // The hello deadline counts from the accept, read before the connection is counted open.
      const std::int64_t acceptedMs = clock.NowMs();
      lastBusyMs = acceptedMs;
      if (ec) {
        // Out of file descriptors or the like: wait a little instead of spinning on the error.
        LogLine("accept_failed").Add("error", ec.message());
        acceptRetry.expires_after(std::chrono::milliseconds(50));
        acceptRetry.async_wait([this, round](boost::system::error_code wait) {
          if (!wait && round == acceptRound) Accept();
        });
        return;
      }
      const auto open = static_cast<std::size_t>(metrics.connectionsOpen.load(std::memory_order_relaxed));
      // Over the cap, a health check is still answered; a WebSocket upgrade hears that the relay is full, and is
      // counted then.
      const bool full = open >= connectionLimit;
      const std::uint64_t id = nextId.fetch_add(1);
      if (open >= connectionLimit + kFullAnswers) {
        metrics.Refused(Refusal::kConnectionCap);
        boost::system::error_code ignored;
        if (options.logConnections) {
          LogLine("refused")
              .Add("conn", static_cast<long long>(id))
              .Add("peer", EndpointText(socket.remote_endpoint(ignored)))
              .Add("cause", RefusalName(Refusal::kConnectionCap));
        }
        socket.close(ignored);
      } else {
        metrics.connectionsOpen.fetch_add(1, std::memory_order_relaxed);
        metrics.connectionsAccepted.fetch_add(1, std::memory_order_relaxed);
        // A loop that has already ended drops the connection with the task.
        const bool posted =
            PostWhileRunning(target, [this, &target, loop, id, full, acceptedMs, socket = std::move(socket)]() mutable {
              auto session = tls ? MakeTlsSession(*this, id, acceptedMs, std::move(socket), *tls)
                                 : MakePlainSession(*this, id, acceptedMs, std::move(socket));
              session->slot = target.sessions.size();
              session->loop = loop;
              session->refuseAsFull = full;
              target.sessions.push_back(session);
              if (target.stopping && clock.NowMs() >= stopDeadlineMs) {
                session->Abort();
                return;
              }
              session->Start();
            });
        if (!posted) metrics.connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
      }
      if (round == acceptRound) Accept();
    });
  }

  void CheckTimers(Worker& worker) {
    std::int64_t now = clock.NowMs();
    SessionBase::CheckDueTimers(now);
    if (&worker == workers.front().get()) {
      rooms->Tick(now);
      UpdateGauges();
      CopyDirectoryText();
      StopIfIdle(now);
    }
    if (worker.stopping) {
      if (now >= stopDeadlineMs) ForEachSession(worker, [](SessionBase& session) { session.Abort(); });
      FinishIfEmpty(worker);
    }
  }

  // On the rooms loop, where connections are accepted.
  void StopIfIdle(std::int64_t now) {
    if (options.exitWhenIdleMs <= 0 || stopping.load()) return;
    if (metrics.connectionsOpen.load(std::memory_order_relaxed) > 0) {
      lastBusyMs = now;
      return;
    }
    if (now - lastBusyMs < options.exitWhenIdleMs) return;
    LogLine("idle").Add("seconds", static_cast<long long>((now - lastBusyMs) / 1000));
    Stop();
  }

  void Stop() {
    if (stopping.exchange(true)) return;
    asio::post(Rooms().ioc, [this] {
      LogLine("stopping").Add("connections", static_cast<long long>(metrics.connectionsOpen.load()));
      // The listener stays open until the relay exits, so health checks hear that it stops; the accept under way is
      // started again for the rooms loop.
      boost::system::error_code ignored;
      acceptRetry.cancel();
      stopDeadlineMs = clock.NowMs() + options.closeTimeoutMs;
      acceptor.cancel(ignored);
      Accept();
      rooms->CloseAll(CloseCode::GoingAway, "server shutting down", clock.NowMs());
      for (auto& worker : workers) {
        asio::post(worker->ioc, [this, &w = *worker] { BeginStop(w); });
      }
    });
  }

  void ScheduleTick(Worker& worker) {
    worker.tick.expires_after(std::chrono::milliseconds(options.tickMs));
    worker.tick.async_wait([this, &worker](boost::system::error_code ec) {
      if (ec || worker.finished) return;
      CheckTimers(worker);
      if (!worker.finished) ScheduleTick(worker);
    });
  }

  // A stopping loop ends once its connections are gone; the rooms loop, which keeps the listener open for health
  // checks, ends last.
  void FinishIfEmpty(Worker& worker) {
    if (!worker.stopping || worker.finished || !worker.sessions.empty()) return;
    const bool roomsLoop = &worker == &Rooms();
    if (roomsLoop) {
      for (auto& other : workers) {
        if (other.get() != &worker && !other->finished) return;
      }
    }
    {
      std::lock_guard lock(worker.finishing);
      worker.finished = true;
      worker.guard.reset();
    }
    worker.tick.cancel();
    if (roomsLoop) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      acceptRetry.cancel();
      if (signals) signals->cancel();
    } else {
      asio::post(Rooms().ioc, [this] { FinishIfEmpty(Rooms()); });
    }
  }

  // Runs `f` on every loop that is still running and returns once it ran there (at once before Start()).
  template <typename F>
  void RunOnEveryLoop(F f) {
    if (!started) return;
    std::vector<std::future<void>> done;
    for (auto& worker : workers) {
      auto ran = std::make_shared<std::promise<void>>();
      std::future<void> future = ran->get_future();
      if (PostWhileRunning(*worker, [&w = *worker, ran, f] {
            f(w);
            ran->set_value();
          })) {
        done.push_back(std::move(future));
      }
    }
    for (auto& future : done) future.wait();
  }

  // On the rooms loop, or before the loops run.
  void ListenForSignals() {
    signals.emplace(Rooms().ioc, SIGTERM, SIGINT);
    signals->async_wait([this](boost::system::error_code ec, int signal) {
      if (ec) return;
      LogLine("signal").Add("signal", signal == SIGTERM ? "SIGTERM" : "SIGINT");
      Stop();
    });
  }

  void BeginStop(Worker& worker) {
    worker.stopping = true;
    ForEachSession(worker, [](SessionBase& session) { session.GoAway(); });
    FinishIfEmpty(worker);
  }

  ServerOptions options;
  const Clock& clock;
  Metrics metrics;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<RoomDirectory> rooms;
  std::mutex directoryTextMutex;
  std::string directoryHealth = "ok";
  std::string directoryMetrics;
  std::unordered_map<ConnectionId, std::shared_ptr<SessionBase>> connections;  // rooms loop only
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry{Rooms().ioc};
  std::optional<asio::ssl::context> tls;
  std::optional<asio::signal_set> signals;
  std::uint32_t nextWorker = 0;
  std::uint64_t acceptRound = 0;  // rooms loop: the accept under way is the latest one
  std::atomic<std::uint64_t> nextId{1};
  std::size_t connectionLimit = 0;
  std::atomic<bool> stopping{false};
  std::int64_t stopDeadlineMs = 0;
  std::int64_t lastBusyMs = 0;  // rooms loop: when a connection was last open
  std::uint16_t port = 0;
  bool started = false;
};

RelayServer::RelayServer(ServerOptions options, const Clock& clock)
    : impl_(std::make_unique<Impl>(std::move(options), clock)) {}

RelayServer::~RelayServer() {
  if (impl_->started) {
    Stop();
    Wait();
  }
}

void RelayServer::Start() {
  Impl& s = *impl_;
  const ServerOptions& o = s.options;
  if (!o.certFile.empty()) {
    s.tls.emplace(asio::ssl::context::tls_server);
    s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                       asio::ssl::context::single_dh_use);
    boost::system::error_code ec;
    s.tls->use_certificate_chain_file(o.certFile, ec);
    if (ec) throw std::runtime_error("cannot load certificate " + o.certFile + ": " + ec.message());
    s.tls->use_private_key_file(o.keyFile, asio::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot load private key " + o.keyFile + ": " + ec.message());
    // An idle connection gives OpenSSL's record buffers back; writes may be partial and resumed from a moved queue.
    SSL_CTX_set_mode(s.tls->native_handle(),
                     SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // One read from the socket takes every record waiting there, not a record's header and then its body.
    SSL_CTX_set_read_ahead(s.tls->native_handle(), 1);
  }

  std::size_t files = RaiseOpenFileLimit();
  // Each connection takes one descriptor; keep a few for the listener, logs and the process itself.
  std::size_t fileCap = files > 64 ? files - 32 : files / 2;
  s.connectionLimit = std::min(o.maxConnections, fileCap);

  boost::system::error_code ec;
  auto address = asio::ip::make_address(o.address, ec);
  if (ec) throw std::runtime_error("bad listening address " + o.address);
  tcp::endpoint endpoint(address, o.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw std::runtime_error("cannot listen on " + o.address + ":" + std::to_string(o.port) + ": " + ec.message());
  }
  s.port = s.acceptor.local_endpoint().port();
  s.lastBusyMs = s.clock.NowMs();

  LogLine("listening")
      .Add("address", o.address)
      .Add("port", static_cast<long long>(s.port))
      .Add("threads", static_cast<long long>(o.threads))
      .Add("tls", s.tls ? "on" : "off")
      .Add("max_connections", static_cast<long long>(s.connectionLimit));

  s.Accept();
  for (auto& worker : s.workers) {
    s.ScheduleTick(*worker);
    worker->thread = std::thread([&ioc = worker->ioc] { ioc.run(); });
  }
  s.started = true;
}

std::uint16_t RelayServer::Port() const { return impl_->port; }
std::size_t RelayServer::ConnectionLimit() const { return impl_->connectionLimit; }
const Metrics& RelayServer::GetMetrics() const { return impl_->metrics; }

void RelayServer::HandleSignals() {
  Impl& s = *impl_;
  if (!s.started) {
    s.ListenForSignals();
    return;
  }
  s.RunOnEveryLoop([&s](Worker& w) {
    if (&w == &s.Rooms()) s.ListenForSignals();
  });
}

void RelayServer::Stop() { impl_->Stop(); }
bool RelayServer::Stopping() const { return impl_->stopping.load(); }

void RelayServer::Wait() {
  for (auto& worker : impl_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  impl_->started = false;
}

void RelayServer::CheckTimersNow() {
  Impl& s = *impl_;
  s.RunOnEveryLoop([&s](Worker& w) {
    if (!w.finished) s.CheckTimers(w);
  });
}

void RelayServer::AbortAllConnections() {
  impl_->RunOnEveryLoop([](Worker& w) { ForEachSession(w, [](SessionBase& session) { session.Abort(); }); });
}

}  // namespace relay
