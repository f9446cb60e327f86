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
#include "relay/rooms/IdMap.h"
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

// What one loop hands another: a connection's event for the loop its rooms work runs on, a frame or close for the
// loop its socket is on, or the connection itself moving between them.
struct Letter {
  enum class Kind : std::uint8_t { kOpened, kMessage, kRefused, kEnded, kDeliver, kClose, kDepart, kArrive };
  Kind kind = Kind::kMessage;
  ConnectionId id = 0;
  std::shared_ptr<SessionBase> session;  // kArrive
  ClientMessage message;                 // kMessage
  CloseCode code = CloseCode::Normal;    // kRefused, kClose
  std::string text;                      // kRefused, kClose: the reason; kOpened: the address key
  bool left = false;                     // kEnded: the client closed on purpose
};

struct Worker {
  explicit Worker(std::uint32_t i) : index(i) {}
  std::uint32_t index;
  asio::io_context ioc{1};
  LoopMail<Letter> inbox;  // from every loop, this one included
  asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
  asio::steady_timer tick{ioc};
  std::vector<std::shared_ptr<SessionBase>> sessions;
  // The open WebSockets whose socket is on this loop, touched on this loop only.
  IdMap<SessionBase> here;
  std::atomic<int> arriving{0};  // connections on their way to this loop
  std::thread thread;
  bool stopping = false;
  std::atomic<bool> finished{false};  // read by the rooms loop, which is the last to finish
  // Held while the loop lets go of its work guard, so that whatever is posted before that still runs.
  std::mutex finishing;
};

// The loop the calling thread runs.
thread_local Worker* tLoop = nullptr;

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
  for (unsigned i = 0; i < count; ++i) workers.push_back(std::make_unique<Worker>(i));
  return workers;
}

// Where a WebSocket connection is, as every loop sees it (under the routes lock). Its events are handled on its home
// loop, the loop of the room it holds a seat in; its socket follows it there, and while the socket moves what is sent
// to it waits here, in order.
struct Route {
  std::shared_ptr<SessionBase> session;
  std::uint32_t socketLoop = 0;
  std::uint32_t home = 0;
  bool moving = false;
  bool forgotten = false;  // the rooms closed it; the entry stays only until a move ends
  // What was sent to it while it moves (kept apart, as most connections never hold any).
  struct Waiting {
    ItemBatch<bool> frames;
    std::optional<std::pair<CloseCode, std::string>> close;
  };
  std::unique_ptr<Waiting> waiting;
  Waiting& Wait() {
    if (!waiting) waiting = std::make_unique<Waiting>();
    return *waiting;
  }
};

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
        acceptor(Rooms().ioc) {
    split = dynamic_cast<RoomService*>(rooms.get());
  }

  RoomServiceConfig RulesConfig() const {
    RoomServiceConfig config;
    config.appId = options.appId;
    config.appVersions = options.appVersions;
    config.helloTimeoutMs = options.helloTimeoutMs;
    config.maxRooms = options.maxRooms;
    config.maxSessionsPerPeer = options.maxSessionsPerAddress;
    config.maxRoomsPerPeer = options.maxRoomsPerAddress;
    config.loops = options.threads;
    return config;
  }

  // Rooms in memory, split between the loops, or shared with other relays through Redis on the first loop.
  std::unique_ptr<RoomDirectory> MakeRooms() {
    if (options.redisUrl.empty()) return std::make_unique<RoomService>(*this, RulesConfig());
    RedisDirectoryConfig shared;
    shared.endpoint = ParseRedisUrl(options.redisUrl).value_or(RedisEndpoint{});
    shared.relayId = options.relayId.empty() ? MakeRelayId() : options.relayId;
    shared.relayTimeoutMs = options.relayTimeoutMs;
    LogLine("redis").Add("url_host", shared.endpoint.host).Add("relay", shared.relayId);
    RoomServiceConfig config = RulesConfig();
    config.loops = 1;
    return std::make_unique<RedisRoomDirectory>(Rooms().ioc, *this, config, shared, clock.NowMs());
  }

  // The first loop: the listener, the hello deadlines and, with Redis, all the rooms work.
  Worker& Rooms() { return *workers.front(); }
  Worker& Current() { return tLoop ? *tLoop : Rooms(); }

  // --- SessionHost, on the session's loop ---
  const ServerOptions& Options() const override { return options; }
  const Clock& GetClock() const override { return clock; }
  Metrics& GetMetrics() override { return metrics; }

  void WebSocketOpened(const std::shared_ptr<SessionBase>& session) override {
    Worker& w = WorkerOf(*session);
    w.here.Set(session->Id(), session.get());
    {
      std::lock_guard lock(routesMutex);
      Route& route = routes[session->Id()];
      route.session = session;
      route.socketLoop = w.index;
      route.home = w.index;
    }
    // Shared rooms all live on the first loop, and so do their connections.
    if (!split) ReHome(session->Id(), 0);
    Letter opened;
    opened.kind = Letter::Kind::kOpened;
    opened.id = session->Id();
    opened.text = session->AddressKey();
    Handle(w, opened);
  }

  void MessageArrived(SessionBase& session, std::span<const std::uint8_t> frame, std::int64_t nowMs) override {
    Worker& w = WorkerOf(session);
    if (split && IsCall(frame)) {
      // A call from a player seated in one of this loop's rooms is read where it lies and passed on, with no message
      // built in between and nothing shared with the other loops.
      CallView call;
      if (const auto error = DecodeCall(frame, call)) {
        return session.Refuse(Refusal::kBadMessage, error->code, error->reason);
      }
      if (split->ReceiveSeatedCall(w.index, session.Id(), call)) {
        if (split->HasLostSeats(w.index)) {
          std::lock_guard lock(roomsMutex);
          split->SetLoop(w.index);
          split->FreeLostSeats();
          UpdateGauges();
        }
        return;
      }
    } else if (!split && w.index == 0 && IsCall(frame)) {
      // Shared rooms: every connection on the first loop has its home there, and its calls are read in place too.
      CallView call;
      if (const auto error = DecodeCall(frame, call)) {
        return session.Refuse(Refusal::kBadMessage, error->code, error->reason);
      }
      std::lock_guard lock(roomsMutex);
      rooms->ReceiveCall(session.Id(), call, nowMs);
      return UpdateGauges();
    }
    // Decoded here, on the socket's loop, so that only sound messages are handed on.
    auto decoded = DecodeClientMessage(frame);
    if (!decoded) {
      session.Refuse(Refusal::kBadMessage, decoded.error.code, decoded.error.reason);
      return;
    }
    Letter message;
    message.kind = Letter::Kind::kMessage;
    message.id = session.Id();
    message.message = std::move(*decoded.message);
    Handle(w, message);
  }

  // Handled in a later turn: this may be reached from inside the rooms' own work.
  void SessionRefused(SessionBase& session, CloseCode code, std::string_view reason) override {
    Letter refused;
    refused.kind = Letter::Kind::kRefused;
    refused.id = session.Id();
    refused.code = code;
    refused.text = std::string(reason);
    Mail(WorkerOf(session), std::move(refused));
  }

  void SessionEnded(SessionBase& session, bool wasOpen) override {
    Worker& worker = WorkerOf(session);
    std::shared_ptr<SessionBase> keep = worker.sessions[session.slot];
    RemoveFromWorker(worker, session);
    if (worker.here.Find(session.Id()) == &session) worker.here.Erase(session.Id());
    metrics.connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
    if (wasOpen) {
      Letter ended;
      ended.kind = Letter::Kind::kEnded;
      ended.id = session.Id();
      ended.left = session.LeftOnPurpose();
      Mail(worker, std::move(ended));
    }
    if (worker.stopping) FinishIfEmpty(worker);
  }

  // --- letters between the loops ---

  void Mail(Worker& to, Letter letter, std::span<const std::uint8_t> bytes = {}) {
    if (&to != tLoop) metrics.loopHandoffs.fetch_add(1, std::memory_order_relaxed);
    to.inbox.Put(std::move(letter), bytes, [this, &to] {
      PostWhileRunning(to, [this, &to] {
        to.inbox.Drain([this, &to](Letter& l, std::span<const std::uint8_t> b) { Open(to, l, b); });
      });
    });
  }

  void Open(Worker& w, Letter& letter, std::span<const std::uint8_t> bytes) {
    switch (letter.kind) {
      case Letter::Kind::kOpened:
      case Letter::Kind::kMessage:
      case Letter::Kind::kRefused:
      case Letter::Kind::kEnded:
        return Handle(w, letter);
      case Letter::Kind::kDeliver:
        if (SessionBase* local = w.here.Find(letter.id)) return local->Deliver(bytes);
        return SendFrame(letter.id, bytes);  // it moved on since
      case Letter::Kind::kClose:
        if (SessionBase* local = w.here.Find(letter.id)) local->CloseByRooms(letter.code, letter.text);
        return;
      case Letter::Kind::kDepart:
        return Depart(w, letter.id);
      case Letter::Kind::kArrive:
        return Arrive(w, std::move(letter.session));
    }
  }

  // A connection's event, on its home loop: the rooms hear of it there, or it goes on to the loop the rooms name.
  void Handle(Worker& w, Letter& e) {
    {
      std::lock_guard lock(routesMutex);
      auto it = routes.find(e.id);
      if (it == routes.end() || it->second.forgotten) return;  // the rooms closed it already
      if (it->second.home != w.index) return Mail(*workers[it->second.home], std::move(e));
    }
    std::optional<std::uint32_t> elsewhere;
    {
      std::lock_guard lock(roomsMutex);
      if (split) split->SetLoop(w.index);
      const std::int64_t now = clock.NowMs();
      switch (e.kind) {
        case Letter::Kind::kOpened:
          rooms->Open(e.id, now, e.text);
          break;
        case Letter::Kind::kMessage:
          rooms->ReceiveDecoded(e.id, e.message, now);
          break;
        case Letter::Kind::kRefused:
          // The session is closing itself and counted its refusal: the rooms' close of it is not counted again.
          quiet = e.id;
          rooms->Refuse(e.id, e.code, e.text, now);
          quiet = 0;
          break;
        case Letter::Kind::kEnded:
          if (e.left) {
            rooms->Left(e.id, now);
          } else {
            rooms->Dropped(e.id, now);
          }
          break;
        default:
          break;
      }
      if (split) elsewhere = split->TakeForward();
      UpdateGauges();
    }
    if (elsewhere) {
      ReHome(e.id, *elsewhere);
      return Mail(*workers[*elsewhere], std::move(e));
    }
    if (e.kind == Letter::Kind::kEnded) {
      // A move asked for before the session ended finds it gone and drops the entry then.
      std::lock_guard lock(routesMutex);
      auto it = routes.find(e.id);
      if (it == routes.end()) return;
      it->second.forgotten = true;
      if (!it->second.moving) routes.erase(it);
    }
  }

  // The connection's events are handled on `home` from now on, and its socket goes there.
  void ReHome(ConnectionId id, std::uint32_t home) {
    std::lock_guard lock(routesMutex);
    auto it = routes.find(id);
    if (it == routes.end()) return;
    Route& route = it->second;
    route.home = home;
    if (route.socketLoop == home || route.moving) return;
    route.moving = true;
    Letter depart;
    depart.kind = Letter::Kind::kDepart;
    depart.id = id;
    Mail(*workers[route.socketLoop], std::move(depart));
  }

  // On the socket's loop, outside the session's own handlers: the socket goes to the connection's home.
  void Depart(Worker& w, ConnectionId id) {
    std::shared_ptr<SessionBase> session;
    std::uint32_t home = 0;
    {
      std::lock_guard lock(routesMutex);
      auto it = routes.find(id);
      if (it == routes.end() || !it->second.moving || it->second.socketLoop != w.index) return;
      Route& route = it->second;
      session = route.session;
      home = route.home;
      if (session->GetState() != SessionBase::State::kOpen || stopping.load()) {
        // Closing, or the relay stops: it ends where it is.
        route.moving = false;
        route.waiting.reset();
        if (route.forgotten) routes.erase(it);
        return;
      }
    }
    Worker& to = *workers[home];
    {
      // Counted before the loop could finish, so that it waits for the connection.
      std::lock_guard lock(to.finishing);
      if (to.finished) return;
      to.arriving.fetch_add(1);
    }
    std::shared_ptr<SessionBase> moved = session->MoveTo(to.ioc);
    if (!moved) {
      to.arriving.fetch_sub(1);
      return;
    }
    RemoveFromWorker(w, *session);
    w.here.Erase(id);
    if (w.stopping) FinishIfEmpty(w);
    metrics.connectionsMoved.fetch_add(1, std::memory_order_relaxed);
    Letter arrive;
    arrive.kind = Letter::Kind::kArrive;
    arrive.id = id;
    arrive.session = std::move(moved);
    Mail(to, std::move(arrive));
  }

  // On the connection's new loop: what waited for it is delivered, then it reads and writes here.
  void Arrive(Worker& w, std::shared_ptr<SessionBase> session) {
    const ConnectionId id = session->Id();
    session->loop = w.index;
    session->slot = w.sessions.size();
    w.sessions.push_back(session);
    w.here.Set(id, session.get());
    w.arriving.fetch_sub(1);
    std::unique_ptr<Route::Waiting> waiting;
    std::optional<std::pair<CloseCode, std::string>> close;
    bool again = false;
    {
      std::lock_guard lock(routesMutex);
      auto it = routes.find(id);
      if (it != routes.end()) {
        Route& route = it->second;
        route.session = session;
        route.socketLoop = w.index;
        route.moving = false;
        waiting = std::move(route.waiting);
        if (route.forgotten) {
          routes.erase(it);
        } else if (route.home != w.index) {
          route.moving = again = true;
        }
      } else {
        close = {CloseCode::GoingAway, "server shutting down"};
      }
    }
    if (waiting) {
      waiting->frames.ForEach([&](bool, std::span<const std::uint8_t> frame) { session->Deliver(frame); });
      close = std::move(waiting->close);
    }
    if (close) session->CloseByRooms(close->first, close->second);
    if (w.stopping) session->GoAway();
    session->Resume();
    if (again) {
      Letter depart;
      depart.kind = Letter::Kind::kDepart;
      depart.id = id;
      Mail(w, std::move(depart));
    }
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

  // --- Outbox: on the loop the rooms work runs on, or (Redis) in its replies on the first loop ---
  void Send(ConnectionId id, const ServerMessage& message) override { SendFrame(id, Encode(message)); }

  // A connection whose socket is on this loop takes the frame at once; one elsewhere gets a copy sent there, and one
  // that is moving finds it waiting when it arrives.
  void SendFrame(ConnectionId id, std::span<const std::uint8_t> frame) override {
    Worker& w = Current();
    if (SessionBase* local = w.here.Find(id)) return local->Deliver(frame);
    std::lock_guard lock(routesMutex);
    auto it = routes.find(id);
    if (it == routes.end() || it->second.forgotten) return;
    Route& route = it->second;
    if (route.moving) {
      route.Wait().frames.Add(true, frame);
    } else if (route.socketLoop == w.index) {
      route.session->Deliver(frame);
    } else {
      Letter deliver;
      deliver.kind = Letter::Kind::kDeliver;
      deliver.id = id;
      Mail(*workers[route.socketLoop], std::move(deliver), frame);
    }
  }

  void Close(ConnectionId id, CloseCode code, std::string_view reason) override {
    Worker& w = Current();
    std::lock_guard lock(routesMutex);
    auto it = routes.find(id);
    if (it == routes.end() || it->second.forgotten) return;
    Route& route = it->second;
    route.forgotten = true;
    if (id == quiet) {
      if (!route.moving) routes.erase(it);
      return;
    }
    if (auto cause = RefusalOf(code)) metrics.Refused(*cause);
    if (route.moving) {
      route.Wait().close.emplace(code, std::string(reason));
      return;
    }
    if (route.socketLoop == w.index) {
      route.session->CloseByRooms(code, reason);
    } else {
      Letter close;
      close.kind = Letter::Kind::kClose;
      close.id = id;
      close.code = code;
      close.text = std::string(reason);
      Mail(*workers[route.socketLoop], std::move(close));
    }
    routes.erase(it);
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
    // Each loop expires the seats of its own rooms; the first one the hello deadlines too.
    if (split || &worker == &Rooms()) {
      std::lock_guard lock(roomsMutex);
      if (split) split->SetLoop(worker.index);
      rooms->Tick(now);
      UpdateGauges();
      if (&worker == &Rooms()) CopyDirectoryText();
    }
    if (&worker == &Rooms()) StopIfIdle(now);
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
      if (worker.arriving.load() != 0) return;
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
    // Each loop closes the connections seated in its rooms (with Redis, the first loop holds them all).
    if (split || &worker == &Rooms()) {
      std::lock_guard lock(roomsMutex);
      if (split) split->SetLoop(worker.index);
      rooms->CloseAll(CloseCode::GoingAway, "server shutting down", clock.NowMs());
      UpdateGauges();
    }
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
  RoomService* split = nullptr;
  ConnectionId quiet = 0;  // under the rooms lock: a connection refused by the server itself  // the rooms, when in
                           // memory and split between the loops
  // Held around everything the rooms do but the calls of seated players; never taken inside the routes lock.
  std::mutex roomsMutex;
  std::mutex routesMutex;
  std::unordered_map<ConnectionId, Route> routes;  // open WebSockets, under the routes lock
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
    worker->thread = std::thread([w = worker.get()] {
      tLoop = w;
      w->ioc.run();
    });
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
