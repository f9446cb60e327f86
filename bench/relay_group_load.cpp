// relay_group_load: pairs of clients over several relays of one group (or one relay alone), each pair in a room of
// its own, either both players on one relay or on two different ones. Every client sends calls at a chosen rate; the
// tool prints the clients held per relay, the calls per second delivered, and the latency from sending a call to its
// receipt, apart for pairs on one relay and pairs across relays. With --window W the clients send as fast as the
// relays carry the calls instead (saturation): each keeps W calls sent and not yet received by its partner. With
// --redis-port it also reads Redis's memory before and after the rooms exist, and with --redis-pid and --relay-pids
// the CPU of Redis and of each relay while the calls run.
#include <hiredis/hiredis.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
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

// Monotonic time, so clock adjustments do not bend a latency. Sender and receiver are in the same
// process and read the same clock, which is what makes receipt time minus sent time meaningful.
std::int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

struct Options {
  std::vector<std::uint16_t> ports;
  int pairs = 1000;
  double rate = 1.0;  // calls per client per second
  int duration = 10;
  // Parse has no flag for it, so every run warms up for two seconds before main takes its starting
  // readings.
  int warmup = 2;
  int threads = 4;
  int window = 0;  // calls each client keeps on their way (0: send at --rate instead)
  int redisPort = 0;
  int redisPid = 0;
  std::vector<int> relayPids;
};

constexpr int kBucketUs = 10;
// Together with the bucket width this covers 0 to 500 ms. The last bucket also takes everything
// slower, so a reported percentile never exceeds 500 ms.
constexpr int kBuckets = 50'000;

struct Histogram {
  std::vector<std::uint64_t> buckets = std::vector<std::uint64_t>(kBuckets, 0);
  std::uint64_t count = 0;
  void Add(std::int64_t us) {
    // A latency of 1234 us lands in bucket 123. Negative values are clamped to bucket 0 and values
    // past the range to the last bucket, so the index stays inside the vector.
    buckets[std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(us, 0) / kBucketUs), kBuckets - 1)]++;
    ++count;
  }
  void Merge(const Histogram& other) {
    for (std::size_t i = 0; i < buckets.size(); ++i) buckets[i] += other.buckets[i];
    count += other.count;
  }
  // Walks the buckets until they hold the call of the wanted rank and returns that bucket's upper
  // edge in milliseconds, so the result is rounded up by at most 10 us within the range. With 101
  // calls and q = 0.5 the rank is 51, the middle one; if that call took 1234 us the result is
  // 1.24. Without calls it is 0.
  double Percentile(double q) const {
    if (count == 0) return 0;
    const auto rank = static_cast<std::uint64_t>(q * double(count - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
      seen += buckets[b];
      if (seen >= rank) return double((b + 1) * kBucketUs) / 1000.0;
    }
    return double(kBuckets * kBucketUs) / 1000.0;
  }
};

// Written by main alone. The workers poll it in Tick, so a change reaches them at their next tick,
// about 2 ms later.
std::atomic<int> phase{0};  // 0 pairing, 1 calls, 2 stop
// Calls stamped before this moment are counted as received but kept out of the histograms, which
// leaves the warm-up out of the latencies.
std::atomic<std::int64_t> recordFromUs{0};
// Counts pairs, not clients: Handle adds one when the second player is seated, which can happen
// only after the first one was.
std::atomic<int> pairedCount{0};
std::atomic<int> failures{0};
std::atomic<std::uint64_t> sentCount{0};
std::atomic<std::uint64_t> receivedCount{0};

struct Client;

// Both clients of a pair run on the io_context of one worker. Handle relies on it when it changes
// the partner's state without a lock.
struct Pair {
  std::unique_ptr<Client> first, second;
  bool across = false;
  std::string room;
};

struct Client {
  Client(asio::io_context& ioc, std::uint16_t p) : ws(ioc), port(p) {}
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
  // Encoded frames not yet handed to the socket. WriteNext takes them from the front, so calls
  // leave in the order they were made.
  std::vector<std::shared_ptr<relay::Bytes>> queue;
  std::uint16_t port;
  // True while an async_write is pending. A websocket stream allows one at a time, so Send merely
  // queues while this is set.
  bool writing = false;
  bool open = false;
  bool seated = false;
  // When the next call is due, on the clock of NowUs. Used at a fixed rate; window mode goes by
  // onTheirWay instead.
  std::int64_t nextSendUs = 0;
  int onTheirWay = 0;  // calls sent that the partner has not received yet (window mode)
  Pair* pair = nullptr;
  bool creator = false;
};

// One thread's share of the pairs, with its own loop, timer and histograms. Everything in it
// except the global atomics is touched by that thread alone while it runs, so nothing here is
// locked. It keeps a reference to the options and pointers to the pairs, and both must outlive it.
struct Worker {
  Worker(const Options& o, std::vector<Pair*> p) : options(o), pairs(std::move(p)) {}
  const Options& options;
  std::vector<Pair*> pairs;
  asio::io_context ioc{1};
  asio::steady_timer tick{ioc};
  Histogram same, across;
  bool sending = false;
  std::mt19937 random{std::random_device{}()};

  // Expects main to have created both clients of each pair. Only the creators connect here; the
  // second player follows from Handle once the room exists. The timer that Tick keeps setting
  // holds the loop open, so run() returns only after the stop phase.
  void Run() {
    for (Pair* p : pairs) {
      p->first->pair = p->second->pair = p;
      p->first->creator = true;
      Connect(*p->first);
    }
    Tick();
    ioc.run();
  }

  void Tick() {
    const std::int64_t now = NowUs();
    // Closing the sockets makes the pending reads and writes complete with an error, and the timer
    // is not set again. The loop then runs out of work, run() returns and main can join the
    // thread.
    if (phase.load() == 2) {
      for (Pair* p : pairs) {
        for (Client* c : {p->first.get(), p->second.get()}) {
          beast::error_code ignored;
          c->ws.next_layer().close(ignored);
        }
      }
      return;
    }
    // This gets the first window moving. After that Handle refills a window as calls arrive, and
    // the tick tops up clients that were seated late.
    if (phase.load() == 1 && options.window > 0) {
      for (Pair* p : pairs) {
        for (Client* c : {p->first.get(), p->second.get()}) TopUp(*c);
      }
    } else if (phase.load() == 1) {
      // Microseconds between two calls of one client: a rate of 2.5 gives 400000.
      const auto period = static_cast<std::int64_t>(1e6 / options.rate);
      if (!sending) {
        sending = true;
        // First calls are spread at random over one period; otherwise all clients of the worker
        // would send in the same tick and the latencies would measure that burst.
        std::uniform_int_distribution<std::int64_t> spread(0, period);
        for (Pair* p : pairs) {
          p->first->nextSendUs = now + spread(random);
          p->second->nextSendUs = now + spread(random);
        }
      }
      for (Pair* p : pairs) {
        for (Client* c : {p->first.get(), p->second.get()}) {
          if (c->seated && c->open && now >= c->nextSendUs) {
            c->nextSendUs += period;
            // Adding the period to the due time, not to now, keeps the average rate despite late
            // ticks. A client more than a period behind drops the missed calls instead of sending
            // them in a burst: due at 5000 with a period of 1000 and now at 7000, it is next due
            // at 8000. One tick sends at most one call per client.
            if (c->nextSendUs < now) c->nextSendUs = now + period;
            SendCall(*c);
          }
        }
      }
    }
    tick.expires_after(std::chrono::milliseconds(2));
    tick.async_wait([this](beast::error_code ec) {
      if (!ec) Tick();
    });
  }

  void Connect(Client& c) {
    c.ws.next_layer().async_connect({asio::ip::make_address("127.0.0.1"), c.port}, [this, &c](beast::error_code ec) {
      if (ec) return Fail(ec.message());
      beast::error_code ignored;
      // Without this Nagle's algorithm could hold back small frames and add its delay to the
      // measured latency.
      c.ws.next_layer().set_option(tcp::no_delay(true), ignored);
      c.ws.binary(true);
      c.ws.async_handshake("127.0.0.1:" + std::to_string(c.port), "/", [this, &c](beast::error_code handshake) {
        if (handshake) return Fail(handshake.message());
        // Must come before Send, because WriteNext does nothing for a client that is not open.
        c.open = true;
        Send(c, relay::msg::Hello{"noughts-and-crosses", "1", "", 0});
        Read(c);
      });
    });
  }

  static void Fail(const std::string& what) {
    // Every failure is counted, as main's wait for the pairs depends on it, but only the first
    // three are printed.
    if (failures.fetch_add(1) < 3) std::fprintf(stderr, "failure: %s\n", what.c_str());
  }

  void Send(Client& c, const relay::ClientMessage& message) {
    c.queue.push_back(std::make_shared<relay::Bytes>(relay::Encode(message)));
    if (!c.writing) WriteNext(c);
  }

  void SendCall(Client& c) {
    // Stamped before queueing, so time spent waiting in the client's own queue is part of the
    // latency.
    const std::int64_t us = NowUs();
    // The stamp travels as two 32-bit halves: 5000000000 us becomes 1 and 705032704. A low half of
    // 2^31 or more turns negative on the way, and Handle undoes that.
    Send(c, relay::msg::Call{relay::Target::Others,
                             1,
                             "Move",
                             {static_cast<std::int32_t>(us >> 32), static_cast<std::int32_t>(us & 0xffffffff)}});
    sentCount.fetch_add(1, std::memory_order_relaxed);
  }

  // Window mode: the client sends until it has its window of calls on their way.
  void TopUp(Client& c) {
    if (!c.seated || !c.open || phase.load() != 1) return;
    // The count goes up before each send and down in Handle when the partner receives a call, so
    // no more than the window is ever outstanding.
    while (c.onTheirWay < options.window) {
      ++c.onTheirWay;
      SendCall(c);
    }
  }

  void WriteNext(Client& c) {
    if (c.queue.empty() || !c.open) return;
    c.writing = true;
    auto frame = c.queue.front();
    c.queue.erase(c.queue.begin());
    // The frame has already left the queue, so the handler's copy of the shared pointer is what
    // keeps its bytes alive until the write ends. The handler then starts the next queued frame.
    c.ws.async_write(asio::buffer(*frame), [this, &c, frame](beast::error_code ec, std::size_t) {
      c.writing = false;
      if (!ec) WriteNext(c);
    });
  }

  void Read(Client& c) {
    c.ws.async_read(c.buffer, [this, &c](beast::error_code ec, std::size_t) {
      if (ec) {
        // A connection lost before the stop phase counts as a failure; the errors caused by Tick
        // closing the sockets do not. Either way no further read is started.
        if (c.open && phase.load() < 2) Fail("closed: " + ec.message());
        c.open = false;
        return;
      }
      auto data = c.buffer.cdata();
      auto decoded = relay::DecodeServerMessage(
          std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data.data()), data.size()));
      // async_read appends to the buffer, so it has to be emptied before the next read or the next
      // message would be decoded together with this one.
      c.buffer.consume(c.buffer.size());
      if (decoded) Handle(c, *decoded.message);
      Read(c);
    });
  }

  void Handle(Client& c, const relay::ServerMessage& message) {
    using namespace relay::msg;
    Pair& p = *c.pair;
    if (std::holds_alternative<Welcome>(message)) {
      // A hidden room of the pair's own: nobody else lands in it.
      if (c.creator) Send(c, CreateRoom{p.room, {2, false, 0}});
      if (!c.creator) Send(c, JoinRoom{p.room});
    } else if (std::holds_alternative<Joined>(message)) {
      c.seated = true;
      // The second player connects only now, when the room is known to exist, so its JoinRoom
      // cannot overtake the creation, even on another relay.
      if (c.creator) Connect(*p.second);
      if (!c.creator) pairedCount.fetch_add(1);
    } else if (std::holds_alternative<CreateFailed>(message) || std::holds_alternative<JoinFailed>(message)) {
      Fail("no room for the pair");
    } else if (auto* call = std::get_if<CallDelivered>(&message)) {
      if (call->args.size() != 2) return;
      // The low half passes through uint32_t to avoid sign extension: for 3000000000 us it arrives
      // as -1294967296 and becomes 3000000000 again. Added as a signed value it would spoil the
      // high half.
      const std::int64_t sentUs = (std::int64_t{std::get<std::int32_t>(call->args[0])} << 32) |
                                  static_cast<std::uint32_t>(std::get<std::int32_t>(call->args[1]));
      receivedCount.fetch_add(1, std::memory_order_relaxed);
      // The sending time decides, so a call sent during the warm-up and received after it is left
      // out.
      if (sentUs >= recordFromUs.load(std::memory_order_relaxed)) (p.across ? across : same).Add(NowUs() - sentUs);
      if (options.window > 0) {
        // A call received here was sent by the other player, so it is the other player's window
        // that gains a place.
        Client& from = &c == p.first.get() ? *p.second : *p.first;
        if (from.onTheirWay > 0) --from.onTheirWay;
        TopUp(from);
      }
    }
  }
};

// CPU seconds this process (the load tool) has used.
double OwnCpuSeconds() {
  rusage usage{};
  // Covers all threads of the process, so the result can exceed the elapsed time.
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessCpuSeconds(int pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
  // hence the search from the end.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> all;
  for (std::string f; fields >> f;) all.push_back(f);
  // The list starts at the state, the third field of the stat line, so indexes 11 and 12 are user
  // and system time. They are in clock ticks: 250 and 50 at 100 ticks a second give 3 seconds.
  return all.size() > 13 ? (std::stod(all[11]) + std::stod(all[12])) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// A number from Redis's INFO: `field` (as "used_memory:" or "usec=") after the line that starts with `line`.
long long RedisInfoNumber(int port, const char* section, const std::string& line, const std::string& field) {
  if (port <= 0) return 0;
  redisContext* context = redisConnect("127.0.0.1", port);
  if (!context || context->err) {
    if (context) redisFree(context);
    return 0;
  }
  auto* reply = static_cast<redisReply*>(redisCommand(context, "INFO %s", section));
  long long value = 0;
  if (reply && reply->str) {
    const std::string text(reply->str, reply->len);
    const auto at = text.find(line);
    const auto end = at == std::string::npos ? at : text.find('\n', at);
    // Searches within the one line, since other commands' lines have the same field names. From
    // "cmdstat_fcall:calls=20,usec=900" the field "usec=" gives 900; stoll stops at the first
    // character that is not a digit. A missing line or field leaves 0.
    const auto in = at == std::string::npos ? at : text.substr(at, end - at).find(field);
    if (in != std::string::npos) value = std::stoll(text.substr(at + in + field.size()));
  }
  if (reply) freeReplyObject(reply);
  redisFree(context);
  return value;
}

long long RedisUsedMemory(int port) { return RedisInfoNumber(port, "memory", "used_memory:", "used_memory:"); }

// Microseconds Redis has spent running the relays' Lua (a function library, or a script in older builds), and the
// runs, as its command statistics count them.
long long RedisScriptUs(int port) {
  // A command Redis has not run yet has no line and adds 0, so the sum works whichever of the two
  // the relays use.
  return RedisInfoNumber(port, "commandstats", "cmdstat_fcall:", "usec=") +
         RedisInfoNumber(port, "commandstats", "cmdstat_evalsha:", "usec=");
}
long long RedisScriptRuns(int port) {
  return RedisInfoNumber(port, "commandstats", "cmdstat_fcall:", "calls=") +
         RedisInfoNumber(port, "commandstats", "cmdstat_evalsha:", "calls=");
}

bool Parse(int argc, char** argv, Options& o) {
  // Arguments are read as name and value pairs; an unknown name makes main print the usage.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--ports") {
      std::stringstream in(value);
      for (std::string port; std::getline(in, port, ',');)
        o.ports.push_back(static_cast<std::uint16_t>(std::stoi(port)));
    } else if (name == "--pairs") {
      o.pairs = std::stoi(value);
    } else if (name == "--rate") {
      o.rate = std::stod(value);
    } else if (name == "--duration") {
      o.duration = std::stoi(value);
    } else if (name == "--threads") {
      o.threads = std::max(1, std::stoi(value));
    } else if (name == "--window") {
      o.window = std::max(0, std::stoi(value));
    } else if (name == "--relay-pids") {
      std::stringstream in(value);
      for (std::string pid; std::getline(in, pid, ',');) o.relayPids.push_back(std::stoi(pid));
    } else if (name == "--redis-port") {
      o.redisPort = std::stoi(value);
    } else if (name == "--redis-pid") {
      o.redisPid = std::stoi(value);
    } else {
      return false;
    }
  }
  return !o.ports.empty() && o.pairs > 0 && o.rate > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: relay_group_load --ports P1[,P2,...] [--pairs N] [--rate CALLS_PER_CLIENT_PER_S] "
                 "[--duration S] [--window W] [--threads T] [--redis-port N] [--redis-pid PID] "
                 "[--relay-pids PID1,PID2,...]\n");
    return 2;
  }
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Each client holds a socket, so 1000 pairs need 2000 descriptors, more than the common soft
  // limit of 1024.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const long long memoryBefore = RedisUsedMemory(o.redisPort);
  // Pairs alternate between one relay and two (with a single relay every pair is on it).
  std::vector<Pair> pairs(static_cast<std::size_t>(o.pairs));
  std::vector<int> perRelay(o.ports.size(), 0);
  int acrossPairs = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // With three ports, pair 1 sits on relays 1 and 2, pair 2 wholly on relay 2, and pair 3 on
    // relays 0 and 1. The loop that creates the clients repeats this arithmetic and must stay in
    // step with it.
    const std::size_t a = i % o.ports.size();
    const bool across = o.ports.size() > 1 && i % 2 == 1;
    const std::size_t b = across ? (a + 1) % o.ports.size() : a;
    pairs[i].across = across;
    acrossPairs += across;
    // The process id keeps the rooms of two runs on the same machine apart.
    pairs[i].room = "bench-" + std::to_string(getpid()) + "-" + std::to_string(i);
    perRelay[a]++;
    perRelay[b]++;
  }
  // Held by pointer because the clients' sockets refer to the worker's io_context, which must not
  // move.
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < o.threads; ++t) {
    std::vector<Pair*> mine;
    // Worker 1 of 4 gets pairs 1, 5, 9 and so on, matching the modulo below that picks the
    // io_context for a pair's clients. The pointers also mean that `pairs` must not grow from here
    // on.
    for (std::size_t i = static_cast<std::size_t>(t); i < pairs.size(); i += static_cast<std::size_t>(o.threads))
      mine.push_back(&pairs[i]);
    workers.push_back(std::make_unique<Worker>(o, mine));
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Worker& w = *workers[i % static_cast<std::size_t>(o.threads)];
    const std::size_t a = i % o.ports.size();
    const std::size_t b = pairs[i].across ? (a + 1) % o.ports.size() : a;
    pairs[i].first = std::make_unique<Client>(w.ioc, o.ports[a]);
    pairs[i].second = std::make_unique<Client>(w.ioc, o.ports[b]);
  }
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });

  const auto start = std::chrono::steady_clock::now();
  // Failures count towards the total so that pairs which cannot be seated do not hold the run up
  // for the full two minutes.
  while (pairedCount.load() + failures.load() < o.pairs &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double pairSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long long memoryWithRooms = RedisUsedMemory(o.redisPort);

  // Stored before the phase changes; the other way round, the first warm-up calls would compare
  // with 0 and be recorded.
  recordFromUs.store(NowUs() + std::int64_t{o.warmup} * 1'000'000);
  phase.store(1);
  std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
  const double redisCpuStart = ProcessCpuSeconds(o.redisPid);
  const double loadCpuStart = OwnCpuSeconds();
  const long long scriptUsStart = RedisScriptUs(o.redisPort);
  const long long scriptRunsStart = RedisScriptRuns(o.redisPort);
  std::vector<double> relayCpuStart;
  for (int pid : o.relayPids) relayCpuStart.push_back(ProcessCpuSeconds(pid));
  // Read right beside the clock, after the slower Redis queries, so their duration does not
  // distort the delivery rate. The end of the interval is taken the same way.
  const std::uint64_t receivedStart = receivedCount.load();
  const auto loadStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.duration));
  const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
  const std::uint64_t receivedEnd = receivedCount.load();
  const double redisCpuEnd = ProcessCpuSeconds(o.redisPid);
  const double loadCpu = OwnCpuSeconds() - loadCpuStart;
  const long long scriptUsEnd = RedisScriptUs(o.redisPort);
  const long long scriptRunsEnd = RedisScriptRuns(o.redisPort);
  std::vector<double> relayCpu;
  for (std::size_t i = 0; i < o.relayPids.size(); ++i)
    relayCpu.push_back(ProcessCpuSeconds(o.relayPids[i]) - relayCpuStart[i]);
  // Gives calls still on their way time to arrive. The clients go on sending meanwhile, so these
  // calls enter the histograms too, though not the delivery rate.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  phase.store(2);
  for (auto& t : threads) t.join();

  // Merged after the join, when no worker can still be adding to its own histograms.
  Histogram same, across;
  for (auto& w : workers) {
    same.Merge(w->same);
    across.Merge(w->across);
  }
  // `workers` is declared after `pairs` and would be destroyed first, leaving the sockets with a
  // dead io_context, so the clients have to go now.
  pairs.clear();  // the clients' sockets belong to the workers' loops
  if (o.window > 0) {
    std::printf(
        "relays                   %zu; %d pairs (%d on one relay, %d across two), %d calls on their way per client\n",
        o.ports.size(), o.pairs, o.pairs - acrossPairs, acrossPairs, o.window);
  } else {
    std::printf(
        "relays                   %zu; %d pairs (%d on one relay, %d across two), %.1f calls per client per s\n",
        o.ports.size(), o.pairs, o.pairs - acrossPairs, acrossPairs, o.rate);
  }
  std::printf("clients held per relay  ");
  for (int n : perRelay) std::printf(" %d", n);
  std::printf("  (%d of %d pairs seated in %.1f s, %d failures)\n", pairedCount.load(), o.pairs, pairSeconds,
              failures.load());
  std::printf("calls delivered          %.0f per second\n", double(receivedEnd - receivedStart) / loadSeconds);
  std::printf("latency on one relay     p50 %.2f ms, p99 %.2f ms (%llu calls)\n", same.Percentile(0.5),
              same.Percentile(0.99), static_cast<unsigned long long>(same.count));
  if (across.count > 0) {
    std::printf("latency across relays    p50 %.2f ms, p99 %.2f ms (%llu calls)\n", across.Percentile(0.5),
                across.Percentile(0.99), static_cast<unsigned long long>(across.count));
  }
  if (o.redisPort > 0) {
    std::printf("redis memory             %.0f bytes per room (%lld before, %lld with the rooms)\n",
                double(memoryWithRooms - memoryBefore) / o.pairs, memoryBefore, memoryWithRooms);
  }
  if (o.redisPid > 0) {
    std::printf("redis cpu under load     %.0f%% of one core\n", 100.0 * (redisCpuEnd - redisCpuStart) / loadSeconds);
    if (receivedEnd > receivedStart) {
      const double calls = double(receivedEnd - receivedStart);
      // With 100000 calls, 2 seconds of Redis CPU and 500 script runs this prints 20 us per call
      // and 200 calls per run. The lower bound of 1 avoids dividing by zero when no script ran or
      // no Redis port was given.
      std::printf("redis per call           %.2f us of cpu, %.2f us of it in scripts (%.0f calls per script run)\n",
                  1e6 * (redisCpuEnd - redisCpuStart) / calls, double(scriptUsEnd - scriptUsStart) / calls,
                  calls / double(std::max(1LL, scriptRunsEnd - scriptRunsStart)));
    }
  }
  if (!relayCpu.empty()) {
    std::printf("relay cpu under load    ");
    for (double seconds : relayCpu) std::printf(" %.0f%%", 100.0 * seconds / loadSeconds);
    std::printf(" of one core each\n");
  }
  std::printf("load tool cpu            %.0f%% of one core (%d threads)\n", 100.0 * loadCpu / loadSeconds, o.threads);
  return 0;
}
