// relay_load: opens many relay clients in pairs through random matchmaking, sends remote calls at a chosen rate and
// reports the clients held, the call latency from sending to receipt on the other client, the calls delivered per
// second, failures, and the server's CPU per call and resident memory per connection, idle and after the calls (read
// from /proc of the server process). With --tls the clients speak wss; with --floor they face relay_floor, which
// pairs connections itself and forwards each message unchanged.
//
// A client left alone in a room it created (another client created one at the same moment and everybody else found
// a partner) leaves it after a while and looks for an open room again, so every client ends up paired.
//
// Clients are spread over several processes (each has its own open-file limit) and threads, each thread one epoll loop
// over its share of the clients that writes each client's queued frames in one go per turn, so a few cores of load
// can offer more calls than one server thread can carry (the figures of all are merged). Send and receive times come
// from the system-wide monotonic clock, so a call may cross processes. Once one loopback source address runs out
// of ports the clients move on to the next (127.0.0.2, 127.0.0.3, ...).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "relay/protocol/Codec.h"

namespace {

#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

std::int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8765;
  int clients = 1000;
  double rate = 1.0;  // calls per paired client per second
  int duration = 20;  // seconds of measured calls
  int warmup = 3;     // seconds of calls before measuring
  int procs = 4;
  int threads = 2;         // per process
  int connectRate = 4000;  // new connections per second, over all processes
  int sources = 1;         // loopback source addresses used from the start
  int serverPid = 0;
  int settle = 60;  // seconds to wait for every client to be paired
  bool tls = false;
  bool floor = false;  // the server is relay_floor: no hello, no rooms, calls come back as sent
  int maxQueued = 64;  // calls a client lets wait for its socket before it skips sending (saturation runs)
  int batch = 1;       // calls a client sends together, in one write (saturation runs with many clients)
};

constexpr int kMaxProcs = 64;
constexpr int kBucketUs = 10;
constexpr int kBuckets = 50'000;  // up to 500 ms in 10 us steps; beyond goes to the last bucket

// Shared between the processes (an anonymous shared mapping, set up before fork).
struct Shared {
  std::atomic<int> phase{0};  // 0 connect, 1 calls, 3 calls over, 2 stop
  std::atomic<std::int64_t> recordFromUs{0};
  std::atomic<int> sourceIndex{1};  // the next 127.0.0.x to use once a source runs out
  struct Child {
    std::atomic<std::uint64_t> connected, paired, failedConnects, closed, sent, received, skipped, late;
    std::atomic<std::uint64_t> maxUs;
    std::atomic<int> ready;
    std::atomic<std::uint32_t> histogram[kBuckets];
  } child[kMaxProcs];
};

Shared* shared = nullptr;

void Record(Shared::Child& c, std::int64_t us) {
  if (us < 0) us = 0;
  std::size_t bucket = std::min<std::size_t>(static_cast<std::size_t>(us / kBucketUs), kBuckets - 1);
  c.histogram[bucket].fetch_add(1, std::memory_order_relaxed);
  std::uint64_t prev = c.maxUs.load(std::memory_order_relaxed);
  while (static_cast<std::uint64_t>(us) > prev &&
         !c.maxUs.compare_exchange_weak(prev, static_cast<std::uint64_t>(us), std::memory_order_relaxed)) {
  }
}

// One client: a non-blocking socket (with OpenSSL on top for --tls) driven by its worker's epoll loop. Frames the
// worker queues go out in one write per client per turn of the loop, so the load tool spends little per call.
struct LoadClient {
  enum class State : std::uint8_t { kConnecting, kTls, kHttp, kOpen, kClosed };
  explicit LoadClient(int i) : index(i) {}
  int index;
  int fd = -1;
  SSL* ssl = nullptr;
  State state = State::kConnecting;
  std::string in;   // a response or frame not yet whole
  std::string out;  // bytes the socket has not taken yet
  bool dirty = false;
  bool open = false;
  bool paired = false;
  bool inRoom = false;
  bool leaving = false;
  int roomsCreated = 0;
  int source = 0;
  int attempt = 0;
  std::int64_t aloneSinceUs = 0;  // in a room without a partner since then
  std::int64_t nextSendUs = 0;
};

// How long a client alone in its room waits for a partner before it tries another room: long enough for a client
// that found the room to arrive, short enough to settle quickly.
constexpr std::int64_t kAloneMinUs = 400'000;
constexpr std::int64_t kAloneSpreadUs = 800'000;
// A client that fell behind its rate sends at most this many calls at once to catch up.
constexpr int kMaxCatchUp = 8;
// Queued bytes per call allowed by --max-queued (a call's frame is about 40 bytes).
constexpr std::size_t kCallBytes = 64;

struct Worker {
  Worker(const Options& o, Shared::Child& c, std::vector<int> indices, SSL_CTX* tls)
      : options(o), counters(c), toOpen(std::move(indices)), tlsContext(tls) {
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    upgradeRequest = "GET / HTTP/1.1\r\nHost: " + o.host + ":" + std::to_string(o.port) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n";
    clients.reserve(toOpen.size());
  }
  ~Worker() { close(epollFd); }

  const Options& options;
  Shared::Child& counters;
  std::vector<int> toOpen;
  SSL_CTX* tlsContext;
  int epollFd = -1;
  std::string upgradeRequest;
  std::size_t opened = 0;
  std::vector<std::unique_ptr<LoadClient>> clients;
  std::vector<LoadClient*> dirtyList;
  std::vector<char> readBuffer = std::vector<char>(256 * 1024);
  std::int64_t startUs = NowUs();
  std::int64_t lastAloneScanUs = 0;
  std::mt19937 random{std::random_device{}()};
  bool sending = false;

  void Run() {
    std::vector<epoll_event> events(1024);
    std::int64_t lastTickUs = 0;
    while (true) {
      int n = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 1);
      for (int i = 0; i < n; ++i) Progress(*static_cast<LoadClient*>(events[static_cast<std::size_t>(i)].data.ptr));
      std::int64_t now = NowUs();
      if (now - lastTickUs >= 1000) {
        lastTickUs = now;
        if (!Tick(now)) break;
      }
      FlushDirty();
    }
    for (auto& c : clients) Drop(*c);
  }

  // Returns false once the run is over.
  bool Tick(std::int64_t now) {
    double perWorker = double(options.connectRate) / (options.procs * options.threads);
    auto due = static_cast<std::size_t>(double(now - startUs) / 1e6 * perWorker) + 1;
    while (opened < toOpen.size() && opened < due) Open(toOpen[opened++]);

    int phase = shared->phase.load();
    if (phase == 2) return false;
    if (!options.floor && now - lastAloneScanUs > 50'000) {
      lastAloneScanUs = now;
      for (auto& c : clients) {
        if (c->open && c->inRoom && !c->paired && !c->leaving && now - c->aloneSinceUs > AloneWaitUs()) {
          c->leaving = true;
          Send(*c, relay::msg::LeaveRoom{false});
        }
      }
    }
    if (phase == 1) {
      auto period = static_cast<std::int64_t>(1e6 / options.rate);
      if (!sending) {
        sending = true;
        std::uniform_int_distribution<std::int64_t> phaseSpread(0, period);
        for (auto& c : clients) c->nextSendUs = now + phaseSpread(random) * options.batch;
      }
      // With --batch B a client sends B calls at once every B periods.
      const std::int64_t every = period * options.batch;
      for (auto& c : clients) {
        if (!c->paired || !c->open) continue;
        for (int k = 0; k < kMaxCatchUp && now >= c->nextSendUs; ++k) {
          c->nextSendUs += every;
          for (int b = 0; b < options.batch; ++b) SendCall(*c);
        }
        if (c->nextSendUs < now) c->nextSendUs = now + every;  // never a longer burst to catch up
      }
    }
    return true;
  }

  std::int64_t AloneWaitUs() {
    return kAloneMinUs + std::uniform_int_distribution<std::int64_t>(0, kAloneSpreadUs)(random);
  }

  void Open(int index) {
    clients.push_back(std::make_unique<LoadClient>(index));
    LoadClient& c = *clients.back();
    c.source = options.sources > 1 ? 1 + c.index % options.sources : 0;
    Connect(c);
  }

  void Connect(LoadClient& c) {
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c.source = std::max(c.source, shared->sourceIndex.load());
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, ("127.0.0." + std::to_string(std::clamp(c.source, 1, 254))).c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    inet_pton(AF_INET, options.host.c_str(), &to.sin_addr);
    if (bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      return ConnectFailed(c, errno);
    }
    c.state = LoadClient::State::kConnecting;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = &c;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &ev);
  }

  void ConnectFailed(LoadClient& c, int error) {
    Drop(c);
    if (error == EADDRNOTAVAIL && c.attempt++ < 250) {
      // This source address has no free port left towards the server: move every client on to the next one.
      int expected = c.source;
      shared->sourceIndex.compare_exchange_strong(expected, c.source + 1);
      c.source += 1;
      return Connect(c);
    }
    Failed(std::strerror(error));
  }

  void Failed(const char* what) {
    if (counters.failedConnects.fetch_add(1) < 3) std::fprintf(stderr, "connect failed: %s\n", what);
  }

  // Whatever the socket's event, take the connection as far as it goes: connected, TLS, upgrade, frames, writes.
  void Progress(LoadClient& c) {
    using State = LoadClient::State;
    if (c.state == State::kConnecting) {
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) return ConnectFailed(c, error);
      sockaddr_in peer{};
      socklen_t peerSize = sizeof peer;
      if (getpeername(c.fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return;  // not connected yet
      if (tlsContext) {
        c.ssl = SSL_new(tlsContext);
        SSL_set_fd(c.ssl, c.fd);
        SSL_set_connect_state(c.ssl);
        c.state = State::kTls;
      } else {
        StartUpgrade(c);
      }
    }
    if (c.state == State::kTls) {
      ERR_clear_error();
      int r = SSL_do_handshake(c.ssl);
      if (r <= 0) {
        int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
        Drop(c);
        return Failed("TLS handshake failed");
      }
      StartUpgrade(c);
    }
    Read(c);
    if (!c.out.empty()) Flush(c);
  }

  void StartUpgrade(LoadClient& c) {
    c.state = LoadClient::State::kHttp;
    Queue(c, upgradeRequest);
  }

  void Read(LoadClient& c) {
    while (c.state == LoadClient::State::kHttp || c.state == LoadClient::State::kOpen) {
      long n;
      if (c.ssl) {
        ERR_clear_error();
        n = SSL_read(c.ssl, readBuffer.data(), static_cast<int>(readBuffer.size()));
        if (n <= 0) {
          int e = SSL_get_error(c.ssl, static_cast<int>(n));
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
          return Lost(c);
        }
      } else {
        n = recv(c.fd, readBuffer.data(), readBuffer.size(), 0);
        if (n <= 0) {
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
          return Lost(c);
        }
      }
      Take(c, readBuffer.data(), static_cast<std::size_t>(n));
    }
  }

  void Take(LoadClient& c, char* bytes, std::size_t size) {
    if (c.in.empty()) {
      std::size_t used = Consume(c, bytes, size);
      if (c.state != LoadClient::State::kClosed && used < size) c.in.assign(bytes + used, size - used);
      return;
    }
    c.in.append(bytes, size);
    std::size_t used = Consume(c, c.in.data(), c.in.size());
    if (c.state == LoadClient::State::kClosed) return;
    c.in.erase(0, used);
  }

  // Takes the upgrade response, then whole frames, from data; returns how many bytes it used.
  std::size_t Consume(LoadClient& c, char* data, std::size_t size) {
    std::size_t used = 0;
    if (c.state == LoadClient::State::kHttp) {
      std::string_view text(data, size);
      std::size_t end = text.find("\r\n\r\n");
      if (end == std::string_view::npos) return 0;
      if (text.rfind("HTTP/1.1 101", 0) != 0) {
        Drop(c);
        Failed("upgrade refused");
        return 0;
      }
      used = end + 4;
      c.state = LoadClient::State::kOpen;
      c.open = true;
      counters.connected.fetch_add(1);
      if (!options.floor) Send(c, relay::msg::Hello{"noughts-and-crosses", "1", "", 0});
    }
    while (c.state == LoadClient::State::kOpen && size - used >= 2) {
      auto* rest = reinterpret_cast<std::uint8_t*>(data + used);
      std::size_t left = size - used;
      std::size_t header = 2;
      std::uint64_t length = rest[1] & 0x7F;
      if (length == 126) {
        if (left < 4) break;
        length = (std::uint64_t{rest[2]} << 8) | rest[3];
        header = 4;
      } else if (length == 127) {
        if (left < 10) break;
        length = 0;
        for (int k = 0; k < 8; ++k) length = (length << 8) | rest[2 + k];
        header = 10;
      }
      const bool masked = (rest[1] & 0x80) != 0;
      if (masked) header += 4;
      if (left < header + length) break;
      std::uint8_t* payload = rest + header;
      if (masked) {
        for (std::uint64_t i = 0; i < length; ++i) payload[i] ^= rest[header - 4 + (i & 3)];
      }
      used += header + length;
      std::span<const std::uint8_t> body(payload, length);
      switch (rest[0] & 0x0F) {
        case 2:
          Message(c, body);
          break;
        case 8:
          Lost(c);
          break;
        case 9:
          QueueFrame(c, 10, body);
          break;
        default:
          break;
      }
    }
    return used;
  }

  void Message(LoadClient& c, std::span<const std::uint8_t> frame) {
    if (options.floor) {
      // The floor hands each call on as its sender wrote it; its pairing notice is a relay message.
      if (auto call = relay::DecodeClientMessage(frame);
          call && std::holds_alternative<relay::msg::Call>(*call.message)) {
        return CallArrived(std::get<relay::msg::Call>(*call.message).args);
      }
    }
    if (auto decoded = relay::DecodeServerMessage(frame)) Handle(c, *decoded.message);
  }

  // The server closed the connection or it broke.
  void Lost(LoadClient& c) {
    if (c.open) {
      c.open = false;
      if (c.paired) counters.paired.fetch_sub(1);
      c.paired = false;
      if (shared->phase.load() < 2) counters.closed.fetch_add(1);
    }
    Drop(c);
  }

  void Drop(LoadClient& c) {
    if (c.ssl) SSL_free(c.ssl);
    c.ssl = nullptr;
    if (c.fd >= 0) close(c.fd);  // also takes it out of the epoll set
    c.fd = -1;
    c.state = LoadClient::State::kClosed;
    std::string().swap(c.in);
    std::string().swap(c.out);
  }

  void Queue(LoadClient& c, std::string_view bytes) {
    if (c.state == LoadClient::State::kClosed) return;
    c.out.append(bytes);
    if (!c.dirty) {
      c.dirty = true;
      dirtyList.push_back(&c);
    }
  }

  // A client frame, masked as a client's must be; with a zero key, so the payload goes out as it is.
  void QueueFrame(LoadClient& c, std::uint8_t opcode, std::span<const std::uint8_t> payload) {
    char header[8];
    std::size_t n = 2;
    header[0] = static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
      header[1] = static_cast<char>(0x80 | payload.size());
    } else {
      header[1] = static_cast<char>(0x80 | 126);
      header[2] = static_cast<char>(payload.size() >> 8);
      header[3] = static_cast<char>(payload.size());
      n = 4;
    }
    std::memset(header + n, 0, 4);
    Queue(c, std::string_view(header, n + 4));
    Queue(c, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  }

  void Send(LoadClient& c, const relay::ClientMessage& message) {
    if (!c.open) return;
    relay::Bytes bytes = relay::Encode(message);
    QueueFrame(c, 2, bytes);
  }

  void SendCall(LoadClient& c) {
    if (c.out.size() >= static_cast<std::size_t>(options.maxQueued) * kCallBytes) {
      counters.skipped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::int64_t us = NowUs();
    Send(c, relay::msg::Call{relay::Target::Others,
                             1,
                             "Move",
                             {static_cast<std::int32_t>(us >> 32), static_cast<std::int32_t>(us & 0xffffffff)}});
    counters.sent.fetch_add(1, std::memory_order_relaxed);
  }

  void FlushDirty() {
    for (std::size_t k = 0; k < dirtyList.size(); ++k) {
      LoadClient& c = *dirtyList[k];
      c.dirty = false;
      Flush(c);
    }
    dirtyList.clear();
  }

  void Flush(LoadClient& c) {
    using State = LoadClient::State;
    // Until the socket is connected (and TLS is through) the bytes wait; the loop flushes them once it is.
    if (c.state != State::kHttp && c.state != State::kOpen) return;
    std::size_t sent = 0;
    while (sent < c.out.size()) {
      long n;
      if (c.ssl) {
        ERR_clear_error();
        n = SSL_write(c.ssl, c.out.data() + sent, static_cast<int>(c.out.size() - sent));
        if (n <= 0) {
          int e = SSL_get_error(c.ssl, static_cast<int>(n));
          if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) break;
          return Lost(c);
        }
      } else {
        n = send(c.fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) break;
          return Lost(c);
        }
      }
      sent += static_cast<std::size_t>(n);
    }
    c.out.erase(0, sent);
  }

  void CallArrived(const std::vector<relay::Arg>& args) {
    if (args.size() != 2) return;
    std::int64_t sentUs = (std::int64_t{std::get<std::int32_t>(args[0])} << 32) |
                          static_cast<std::uint32_t>(std::get<std::int32_t>(args[1]));
    counters.received.fetch_add(1, std::memory_order_relaxed);
    if (sentUs >= shared->recordFromUs.load(std::memory_order_relaxed)) Record(counters, NowUs() - sentUs);
  }

  void Handle(LoadClient& c, const relay::ServerMessage& message) {
    using namespace relay::msg;
    if (std::holds_alternative<Welcome>(message)) {
      Send(c, JoinRandom{});
    } else if (std::holds_alternative<JoinRandomFailed>(message)) {
      Send(c, CreateRoom{"load-" + std::to_string(c.index) + "-" + std::to_string(c.roomsCreated++), {2, true, 0}});
    } else if (auto* joined = std::get_if<Joined>(&message)) {
      c.inRoom = true;
      if (joined->players.size() >= 2) {
        Paired(c);
      } else {
        c.aloneSinceUs = NowUs();
      }
    } else if (std::holds_alternative<PlayerEntered>(message)) {
      if (!c.leaving) Paired(c);
    } else if (std::holds_alternative<PlayerLeft>(message)) {
      if (c.paired) counters.paired.fetch_sub(1);
      c.paired = false;
      c.aloneSinceUs = NowUs();
    } else if (std::holds_alternative<Left>(message)) {
      c.leaving = false;
      c.inRoom = false;
      if (c.paired) counters.paired.fetch_sub(1);
      c.paired = false;
      Send(c, JoinRandom{});
    } else if (auto* call = std::get_if<CallDelivered>(&message)) {
      CallArrived(call->args);
    }
  }

  void Paired(LoadClient& c) {
    if (c.paired) return;
    c.paired = true;
    counters.paired.fetch_add(1);
  }
};

void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

[[noreturn]] void RunChild(const Options& o, int proc) {
  RaiseFileLimit();
  std::signal(SIGPIPE, SIG_IGN);
  Shared::Child& counters = shared->child[proc];
  SSL_CTX* tls = nullptr;
  if (o.tls) {
    tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(tls, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  }
  std::vector<std::vector<int>> perThread(static_cast<std::size_t>(o.threads));
  int k = 0;
  for (int i = proc; i < o.clients; i += o.procs) perThread[static_cast<std::size_t>(k++ % o.threads)].push_back(i);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < o.threads; ++t) {
    workers.push_back(std::make_unique<Worker>(o, counters, perThread[static_cast<std::size_t>(t)], tls));
  }
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });
  counters.ready.store(1);
  for (auto& t : threads) t.join();
  std::_Exit(0);
}

struct ProcSample {
  double cpuSeconds = 0;
  long rssKb = 0;
};

ProcSample SampleServer(int pid) {
  ProcSample s;
  if (pid <= 0) return s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    std::vector<std::string> all;
    while (fields >> f) all.push_back(f);
    // utime and stime are fields 14 and 15 of the line; the first two (pid, name) are cut off above.
    if (all.size() > 13) s.cpuSeconds = (std::stod(all[11]) + std::stod(all[12])) / double(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::stol(line.substr(6));
  }
  return s;
}

std::uint64_t Sum(std::atomic<std::uint64_t> Shared::Child::*field, int procs) {
  std::uint64_t total = 0;
  for (int p = 0; p < procs; ++p) total += (shared->child[p].*field).load();
  return total;
}

double Percentile(const std::vector<std::uint64_t>& histogram, std::uint64_t count, double q) {
  if (count == 0) return 0;
  auto rank = static_cast<std::uint64_t>(q * double(count - 1)) + 1;
  std::uint64_t seen = 0;
  for (std::size_t b = 0; b < histogram.size(); ++b) {
    seen += histogram[b];
    if (seen >= rank) return double((b + 1) * kBucketUs) / 1000.0;
  }
  return double(histogram.size() * kBucketUs) / 1000.0;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--tls") {
      o.tls = true;
      continue;
    }
    if (name == "--floor") {
      o.floor = true;
      continue;
    }
    if (name == "--help" || i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (name == "--host")
      o.host = value;
    else if (name == "--port")
      o.port = static_cast<std::uint16_t>(std::stoi(value));
    else if (name == "--clients")
      o.clients = std::stoi(value);
    else if (name == "--rate")
      o.rate = std::stod(value);
    else if (name == "--duration")
      o.duration = std::stoi(value);
    else if (name == "--warmup")
      o.warmup = std::stoi(value);
    else if (name == "--procs")
      o.procs = std::clamp(std::stoi(value), 1, kMaxProcs);
    else if (name == "--threads")
      o.threads = std::max(1, std::stoi(value));
    else if (name == "--connect-rate")
      o.connectRate = std::max(1, std::stoi(value));
    else if (name == "--sources")
      o.sources = std::clamp(std::stoi(value), 1, 254);
    else if (name == "--server-pid")
      o.serverPid = std::stoi(value);
    else if (name == "--settle")
      o.settle = std::stoi(value);
    else if (name == "--max-queued")
      o.maxQueued = std::max(1, std::stoi(value));
    else if (name == "--batch")
      o.batch = std::clamp(std::stoi(value), 1, 64);
    else
      return false;
  }
  return o.clients > 0 && o.rate > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: relay_load [--host 127.0.0.1] [--port 8765] [--clients N] [--rate CALLS_PER_S] "
                 "[--duration S] [--warmup S] [--procs P] [--threads T] [--connect-rate N] [--sources K] "
                 "[--server-pid PID] [--settle S] [--max-queued N] [--batch B] [--tls] [--floor]\n");
    return 2;
  }
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 1;
  shared = new (memory) Shared();

  ProcSample base = SampleServer(o.serverPid);
  std::vector<pid_t> children;
  for (int p = 0; p < o.procs; ++p) {
    pid_t pid = fork();
    if (pid == 0) RunChild(o, p);
    children.push_back(pid);
  }

  auto elapsed = [start = std::chrono::steady_clock::now()] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Connect and pair; wait until every client is paired, or until neither connections nor pairs have moved on for a
  // while (TLS handshakes may hold the pairing back for seconds).
  std::uint64_t lastProgress = 0;
  double lastChange = 0;
  while (elapsed() < o.settle) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::uint64_t paired = Sum(&Shared::Child::paired, o.procs);
    std::uint64_t failed = Sum(&Shared::Child::failedConnects, o.procs);
    std::uint64_t progress = paired + Sum(&Shared::Child::connected, o.procs) + failed;
    if (progress != lastProgress) {
      lastProgress = progress;
      lastChange = elapsed();
    }
    if (paired + failed >= static_cast<std::uint64_t>(o.clients) - 1) break;
    const bool allConnected = Sum(&Shared::Child::connected, o.procs) + failed >= static_cast<std::uint64_t>(o.clients);
    if (paired > 0 && allConnected && elapsed() - lastChange > 5) break;
  }
  double connectSeconds = elapsed();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ProcSample idle = SampleServer(o.serverPid);
  std::uint64_t connected = Sum(&Shared::Child::connected, o.procs);
  std::uint64_t pairedIdle = Sum(&Shared::Child::paired, o.procs);

  shared->recordFromUs.store(NowUs() + std::int64_t{o.warmup} * 1'000'000);
  shared->phase.store(1);
  std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
  ProcSample loadStart = SampleServer(o.serverPid);
  auto loadStartAt = std::chrono::steady_clock::now();
  std::uint64_t sentStart = Sum(&Shared::Child::sent, o.procs);
  std::uint64_t receivedStart = Sum(&Shared::Child::received, o.procs);
  std::this_thread::sleep_for(std::chrono::seconds(o.duration));
  ProcSample loadEnd = SampleServer(o.serverPid);
  double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStartAt).count();
  std::uint64_t sentEnd = Sum(&Shared::Child::sent, o.procs);
  std::uint64_t receivedEnd = Sum(&Shared::Child::received, o.procs);
  std::uint64_t pairedEnd = Sum(&Shared::Child::paired, o.procs);
  // The calls stop; the connections stay open while the last calls arrive and the server settles.
  shared->phase.store(3);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ProcSample after = SampleServer(o.serverPid);
  std::uint64_t connectedAfter = Sum(&Shared::Child::connected, o.procs) - Sum(&Shared::Child::closed, o.procs);
  shared->phase.store(2);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);

  std::vector<std::uint64_t> histogram(kBuckets, 0);
  std::uint64_t count = 0, maxUs = 0;
  for (int p = 0; p < o.procs; ++p) {
    for (int b = 0; b < kBuckets; ++b) histogram[static_cast<std::size_t>(b)] += shared->child[p].histogram[b].load();
    maxUs = std::max<std::uint64_t>(maxUs, shared->child[p].maxUs.load());
  }
  for (auto n : histogram) count += n;

  std::printf("clients requested        %d (%d processes x %d threads, %d source address(es) used)\n", o.clients,
              o.procs, o.threads, std::max(o.sources, shared->sourceIndex.load()));
  std::printf("connected                %llu in %.1f s\n", static_cast<unsigned long long>(connected), connectSeconds);
  std::printf("held in pairs            %llu at the start of the calls, %llu at the end\n",
              static_cast<unsigned long long>(pairedIdle), static_cast<unsigned long long>(pairedEnd));
  std::printf("failures                 %llu connects failed, %llu connections closed by the server\n",
              static_cast<unsigned long long>(Sum(&Shared::Child::failedConnects, o.procs)),
              static_cast<unsigned long long>(Sum(&Shared::Child::closed, o.procs)));
  const double delivered = double(receivedEnd - receivedStart) / loadSeconds;
  std::printf(
      "calls                    %.0f sent and %.0f delivered per second over %.1f s (%llu skipped behind a "
      "full queue); %llu latencies measured\n",
      double(sentEnd - sentStart) / loadSeconds, delivered, loadSeconds,
      static_cast<unsigned long long>(Sum(&Shared::Child::skipped, o.procs)), static_cast<unsigned long long>(count));
  std::printf("latency send->receipt    p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(histogram, count, 0.50),
              Percentile(histogram, count, 0.99), double(maxUs) / 1000.0);
  if (o.serverPid > 0) {
    double perConnection = connected ? double(idle.rssKb - base.rssKb) * 1024.0 / double(connected) : 0;
    std::printf("server memory            %ld KB before, %ld KB with the clients idle: %.1f KB per connection\n",
                base.rssKb, idle.rssKb, perConnection / 1024.0);
    std::printf("server under load        %.0f%% of one core, %ld KB resident\n",
                100.0 * (loadEnd.cpuSeconds - loadStart.cpuSeconds) / loadSeconds, loadEnd.rssKb);
    double afterPerConnection = connectedAfter ? double(after.rssKb - base.rssKb) * 1024.0 / double(connectedAfter) : 0;
    double cpuPerCall = receivedEnd > receivedStart
                            ? (loadEnd.cpuSeconds - loadStart.cpuSeconds) * 1e6 / double(receivedEnd - receivedStart)
                            : 0;
    std::printf("server after the calls   %ld KB resident: %.1f KB per connection; %.1f us of CPU per call\n",
                after.rssKb, afterPerConnection / 1024.0, cpuPerCall);
    // One line for scripts.
    std::printf(
        "figures clients=%llu paired=%llu idle_kb=%.3f after_kb=%.3f p50_ms=%.3f p99_ms=%.3f "
        "cpu_us_per_call=%.2f delivered_per_s=%.0f\n",
        static_cast<unsigned long long>(connected), static_cast<unsigned long long>(pairedIdle), perConnection / 1024.0,
        afterPerConnection / 1024.0, Percentile(histogram, count, 0.50), Percentile(histogram, count, 0.99), cpuPerCall,
        delivered);
  }
  return 0;
}
