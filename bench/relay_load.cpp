// relay_load: opens many relay clients in pairs through random matchmaking, sends remote calls at a chosen rate and
// reports the clients held, the call latency from sending to receipt on the other client, the calls delivered per
// second, failures, and the server's CPU per call and resident memory per connection, idle and after the calls (read
// from /proc of the server process). With --tls the clients speak wss; with --floor they face relay_floor, which
// pairs connections itself and forwards each message unchanged.
//
// A client left alone in a room it created (another client created one at the same moment and everybody else found
// a partner) leaves it after a while and looks for an open room again, so every client ends up paired.
//
// Clients are spread over several processes (each has its own open-file limit) and threads; send and receive times
// come from the system-wide monotonic clock, so a call may cross processes. Once one loopback source address runs out
// of ports the clients move on to the next (127.0.0.2, 127.0.0.3, ...).
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "relay/protocol/Codec.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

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

struct Worker;

using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<beast::ssl_stream<tcp::socket>>;

struct LoadClient {
  LoadClient(Worker& w, int i) : worker(w), index(i) {}
  Worker& worker;
  int index;
  std::unique_ptr<PlainWs> plain;
  std::unique_ptr<TlsWs> tls;
  beast::flat_buffer buffer;
  std::deque<std::shared_ptr<relay::Bytes>> queue;
  bool writing = false;
  bool open = false;
  bool paired = false;
  bool inRoom = false;
  bool leaving = false;
  int roomsCreated = 0;
  std::int64_t aloneSinceUs = 0;  // in a room without a partner since then
  std::int64_t nextSendUs = 0;

  template <typename F>
  void With(F&& f) {
    if (tls) {
      f(*tls);
    } else {
      f(*plain);
    }
  }
  tcp::socket& Socket() { return tls ? beast::get_lowest_layer(*tls) : plain->next_layer(); }
};

// How long a client alone in its room waits for a partner before it tries another room: long enough for a client
// that found the room to arrive, short enough to settle quickly.
constexpr std::int64_t kAloneMinUs = 400'000;
constexpr std::int64_t kAloneSpreadUs = 800'000;

struct Worker {
  Worker(const Options& o, Shared::Child& c, int procIndex, int threadIndex, std::vector<int> indices,
         asio::ssl::context& tls)
      : options(o), counters(c), proc(procIndex), thread(threadIndex), toOpen(std::move(indices)), tlsContext(tls) {}

  const Options& options;
  Shared::Child& counters;
  int proc, thread;
  asio::io_context ioc{1};
  asio::steady_timer tick{ioc};
  std::vector<int> toOpen;
  asio::ssl::context& tlsContext;
  std::size_t opened = 0;
  std::vector<std::unique_ptr<LoadClient>> clients;
  std::int64_t startUs = NowUs();
  std::mt19937 random{std::random_device{}()};
  bool sending = false;

  void Run() {
    Tick();
    ioc.run();
  }

  void Tick() {
    std::int64_t now = NowUs();
    double perWorker = double(options.connectRate) / (options.procs * options.threads);
    auto due = static_cast<std::size_t>(double(now - startUs) / 1e6 * perWorker) + 1;
    while (opened < toOpen.size() && opened < due) Open(toOpen[opened++]);

    int phase = shared->phase.load();
    if (phase == 2) {
      for (auto& c : clients) {
        beast::error_code ignored;
        c->Socket().close(ignored);
      }
      return;
    }
    if (!options.floor) {
      for (auto& c : clients) {
        if (c->open && c->inRoom && !c->paired && !c->leaving && now - c->aloneSinceUs > AloneWaitUs()) {
          c->leaving = true;
          Send(*c, relay::msg::LeaveRoom{false});
        }
      }
    }
    if (phase == 1) {
      std::int64_t period = static_cast<std::int64_t>(1e6 / options.rate);
      if (!sending) {
        sending = true;
        std::uniform_int_distribution<std::int64_t> phaseSpread(0, period);
        for (auto& c : clients) c->nextSendUs = now + phaseSpread(random);
      }
      for (auto& c : clients) {
        if (c->paired && c->open && now >= c->nextSendUs) {
          c->nextSendUs += period;
          if (c->nextSendUs < now) c->nextSendUs = now + period;  // never send a burst to catch up
          SendCall(*c);
        }
      }
    }
    tick.expires_after(std::chrono::milliseconds(2));
    tick.async_wait([this](beast::error_code ec) {
      if (!ec) Tick();
    });
  }

  std::int64_t AloneWaitUs() {
    return kAloneMinUs + std::uniform_int_distribution<std::int64_t>(0, kAloneSpreadUs)(random);
  }

  void Open(int index) {
    auto owned = std::make_unique<LoadClient>(*this, index);
    LoadClient& c = *owned;
    clients.push_back(std::move(owned));
    Connect(c, 0);
  }

  void Connect(LoadClient& c, int attempt) {
    if (options.tls) {
      c.tls = std::make_unique<TlsWs>(ioc, tlsContext);
    } else {
      c.plain = std::make_unique<PlainWs>(ioc);
    }
    auto& socket = c.Socket();
    beast::error_code ec;
    socket.open(tcp::v4(), ec);
    int one = 1;
    setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    int source = options.sources > 1 ? 1 + c.index % options.sources : 0;
    source = std::max(source, shared->sourceIndex.load());
    auto address = asio::ip::make_address_v4("127.0.0." + std::to_string(std::min(source, 254)));
    socket.bind({address, 0}, ec);
    if (ec) return ConnectFailed(c, attempt, ec, source);
    tcp::endpoint server(asio::ip::make_address(options.host), options.port);
    socket.async_connect(server, [this, &c, attempt, source](beast::error_code error) {
      if (error) return ConnectFailed(c, attempt, error, source);
      beast::error_code ignored;
      c.Socket().set_option(tcp::no_delay(true), ignored);
      if (c.tls) {
        c.tls->next_layer().async_handshake(asio::ssl::stream_base::client, [this, &c](beast::error_code handshake) {
          if (handshake) {
            counters.failedConnects.fetch_add(1);
            if (counters.failedConnects.load() <= 3)
              std::fprintf(stderr, "TLS handshake failed: %s\n", handshake.message().c_str());
            return;
          }
          Upgrade(c);
        });
      } else {
        Upgrade(c);
      }
    });
  }

  void Upgrade(LoadClient& c) {
    c.With([&](auto& ws) {
      ws.binary(true);
      ws.async_handshake(options.host + ":" + std::to_string(options.port), "/", [this, &c](beast::error_code ec) {
        if (ec) {
          counters.failedConnects.fetch_add(1);
          return;
        }
        c.open = true;
        counters.connected.fetch_add(1);
        if (!options.floor) Send(c, relay::msg::Hello{"noughts-and-crosses", "1", "", 0});
        Read(c);
      });
    });
  }

  void ConnectFailed(LoadClient& c, int attempt, beast::error_code ec, int source) {
    if (ec == boost::system::errc::address_not_available && attempt < 250) {
      // This source address has no free port left towards the server: move every client on to the next one.
      int expected = source;
      shared->sourceIndex.compare_exchange_strong(expected, source + 1);
      return Connect(c, attempt + 1);
    }
    counters.failedConnects.fetch_add(1);
    if (counters.failedConnects.load() <= 3) std::fprintf(stderr, "connect failed: %s\n", ec.message().c_str());
  }

  void Send(LoadClient& c, const relay::ClientMessage& message) {
    c.queue.push_back(std::make_shared<relay::Bytes>(relay::Encode(message)));
    if (!c.writing) WriteNext(c);
  }

  void SendCall(LoadClient& c) {
    if (c.queue.size() >= static_cast<std::size_t>(options.maxQueued)) {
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

  void WriteNext(LoadClient& c) {
    if (c.queue.empty() || !c.open) return;
    c.writing = true;
    auto frame = c.queue.front();
    c.queue.pop_front();
    c.With([&](auto& ws) {
      ws.async_write(asio::buffer(*frame), [this, &c, frame](beast::error_code ec, std::size_t) {
        c.writing = false;
        if (ec) return;
        WriteNext(c);
      });
    });
  }

  void Read(LoadClient& c) {
    c.With([&](auto& ws) {
      ws.async_read(c.buffer, [this, &c](beast::error_code ec, std::size_t) { MessageRead(c, ec); });
    });
  }

  void MessageRead(LoadClient& c, beast::error_code ec) {
    {
      if (ec) {
        if (c.open) {
          c.open = false;
          if (c.paired) counters.paired.fetch_sub(1);
          c.paired = false;
          if (shared->phase.load() < 2) counters.closed.fetch_add(1);
        }
        return;
      }
      auto data = c.buffer.cdata();
      std::span<const std::uint8_t> frame(static_cast<const std::uint8_t*>(data.data()), data.size());
      if (options.floor) {
        // The floor hands each call on as its sender wrote it; its pairing notice is a relay message.
        if (auto call = relay::DecodeClientMessage(frame);
            call && std::holds_alternative<relay::msg::Call>(*call.message)) {
          CallArrived(std::get<relay::msg::Call>(*call.message).args);
        } else if (auto decoded = relay::DecodeServerMessage(frame)) {
          Handle(c, *decoded.message);
        }
      } else if (auto decoded = relay::DecodeServerMessage(frame)) {
        Handle(c, *decoded.message);
      }
      c.buffer.consume(c.buffer.size());
      Read(c);
    }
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
  Shared::Child& counters = shared->child[proc];
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_none);
  std::vector<std::vector<int>> perThread(static_cast<std::size_t>(o.threads));
  int k = 0;
  for (int i = proc; i < o.clients; i += o.procs) perThread[static_cast<std::size_t>(k++ % o.threads)].push_back(i);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < o.threads; ++t) {
    workers.push_back(std::make_unique<Worker>(o, counters, proc, t, perThread[static_cast<std::size_t>(t)], tls));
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
                 "[--server-pid PID] [--settle S] [--max-queued N] [--tls] [--floor]\n");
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
