#include "RedisRoomDirectory.h"

#include <hiredis/hiredis.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <charconv>
#include <chrono>
#include <deque>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RoomScript.h"
#include "relay/protocol/Codec.h"
#include "relay/server/Log.h"

namespace relay {
namespace {

constexpr std::string_view kUnavailable = "room directory unavailable";
constexpr std::string_view kForgotten = "room directory lost";
// Calls in one script run at most, so that one run holds Redis for a bounded time.
constexpr std::size_t kMaxBatch = 256;
// Call batches on their way to Redis at once; calls taken meanwhile wait and go in the next batch.
constexpr int kMaxBatchesInFlight = 2;
// A call's arguments to the script: token, connection, room, seat, to all, the encoded call.
constexpr std::size_t kCallArgs = 6;

std::int64_t WallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Where a connection stands with the directory.
enum class Phase {
  AwaitingHello,
  Parked,    // said Hello while the directory was still being reached
  Greeting,  // the Hello is on its way through the directory
  Ready,     // has its session
};

// Calls sent to Redis in one script run, kept until its reply comes: a batch whose reply was lost goes again, under
// the same number, once Redis is back.
struct CallBatch {
  std::uint64_t number = 0;
  std::vector<std::string> args;  // kCallArgs per call
  std::vector<ConnectionId> from;
};

// What to do once a Hello on its way comes back, for a connection that went away meanwhile.
enum class Afterwards { Nothing, Drop, Refuse };

struct Conn {
  Phase phase = Phase::AwaitingHello;
  std::int64_t helloDeadlineMs = 0;
  msg::Hello hello;
  std::string peer;  // the client's address, as the server names it
  std::string token;
  // The room and seat number of the last seat this connection was told it took; the store checks them on each call.
  std::string room;
  std::string seat;
  std::deque<ClientMessage> early;  // messages after a Hello still on its way
  bool gone = false;                // closed or dropped while greeting
  Afterwards afterwards = Afterwards::Nothing;
};

// The encoded body of a call after the sender and the seq, as it will be delivered.
std::string CallTail(const msg::Call& call) {
  const Bytes frame = Encode(ServerMessage{msg::CallDelivered{0, 0, call.viewId, call.method, call.args}});
  constexpr std::size_t kSkip = kHeaderBytes + 8;
  return std::string(reinterpret_cast<const char*>(frame.data()) + kSkip, frame.size() - kSkip);
}

// Reads big-endian numbers and length-prefixed texts from an inbox entry, failing once anything runs short.
struct EntryReader {
  std::string_view rest;
  bool ok = true;

  std::uint64_t Number(std::size_t bytes) {
    if (rest.size() < bytes) ok = false;
    if (!ok) return 0;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < bytes; ++i) n = (n << 8) | static_cast<std::uint8_t>(rest[i]);
    rest.remove_prefix(bytes);
    return n;
  }
  std::string_view Text(std::size_t lengthBytes) {
    const std::size_t length = Number(lengthBytes);
    if (rest.size() < length) ok = false;
    if (!ok) return {};
    const std::string_view text = rest.substr(0, length);
    rest.remove_prefix(length);
    return text;
  }
};

std::string_view Field(const redisReply* fields, std::string_view name) {
  for (std::size_t i = 0; i + 1 < fields->elements; i += 2) {
    const redisReply* key = fields->element[i];
    if (key->str && std::string_view(key->str, key->len) == name) {
      const redisReply* value = fields->element[i + 1];
      return value->str ? std::string_view(value->str, value->len) : std::string_view();
    }
  }
  return {};
}

template <typename T>
bool ParseInt(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::string MakeRelayId() {
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  std::string name = host.data();
  if (name.empty()) name = "relay";
  return name + "-" + std::to_string(getpid()) + "-" + RandomSessionToken().substr(0, 8);
}

struct RedisRoomDirectory::Impl {
  Impl(boost::asio::io_context& loop, Outbox& o, RoomServiceConfig r, RedisDirectoryConfig c, std::int64_t clockNowMs)
      : ioc(loop),
        outbox(o),
        rules(std::move(r)),
        config(std::move(c)),
        wallOffsetMs(WallNowMs() - clockNowMs),
        nowMs(clockNowMs),
        commands(loop, config.endpoint, [this](bool up) { CommandsChanged(up); }),
        inbox(loop, config.endpoint, [this](bool up) { InboxChanged(up); }) {
    if (!rules.makeToken) rules.makeToken = RandomSessionToken;
    header = {"FCALL",
              RoomFunction(),
              "0",
              config.prefix,
              "",
              "",
              config.relayId,
              std::to_string(rules.maxMissedCalls),
              std::to_string(rules.keptDeliveredCalls),
              std::to_string(rules.maxRooms),
              std::to_string(rules.maxSessionsPerPeer),
              std::to_string(rules.maxRoomsPerPeer)};
    commands.Start();
    inbox.Start();
  }

  enum class Store { Connecting, Up, Down, Stopped };

  boost::asio::io_context& ioc;
  Outbox& outbox;
  RoomServiceConfig rules;
  RedisDirectoryConfig config;
  std::int64_t wallOffsetMs;
  std::int64_t nowMs;
  RedisConnection commands;
  RedisConnection inbox;
  std::vector<std::string> header;  // FCALL function 0 prefix op now relay, then the bounds
  Store store = Store::Connecting;
  bool registered = false;  // this relay is known to the store
  std::int64_t lastHeartbeatMs = std::numeric_limits<std::int64_t>::min() / 2;
  std::string lastInboxId = "0-0";
  std::uint64_t readGeneration = 0;
  std::unordered_map<ConnectionId, Conn> conns;
  std::size_t goneCount = 0;   // connections in `conns` already gone, their hello still on its way
  std::size_t readyCount = 0;  // connections with their session
  std::set<std::pair<std::int64_t, ConnectionId>> helloDeadlines;
  // Sessions whose connections ended while the store could not hear of it (token, connection).
  std::vector<std::pair<std::string, std::string>> pendingDrops;
  // Calls taken and not yet sent to Redis (kCallArgs arguments each), and the connections they came from.
  std::vector<std::string> batchArgs;
  std::vector<ConnectionId> batchFrom;
  bool batchPosted = false;
  int batchesInFlight = 0;
  std::uint64_t nextBatch = 1;
  // Batches whose replies were lost while Redis was unreachable, oldest first; calls taken meanwhile wait in batchArgs.
  std::deque<CallBatch> heldBatches;
  std::int64_t downSinceMs = 0;
  // Since when the command connection has been up without a break: only a relay that has heard Redis for a whole
  // relay timeout takes the silent ones for dead, as after an outage every relay needs a moment to come back.
  std::int64_t connectedSinceMs = 0;
  // What the silence watch last saw: the replies read, when one last came, and the checks since then.
  std::uint64_t repliesSeen = 0;
  std::int64_t lastAnswerMs = 0;
  int silentChecks = 0;
  std::shared_ptr<int> alive = std::make_shared<int>(0);  // posted work finds it gone once this is destroyed
  std::uint64_t callsRelayed = 0;
  std::uint64_t inboxEntries = 0;
  std::uint64_t failures = 0;
  std::uint64_t forgotten = 0;
  std::int64_t relaysLive = 0;
  std::int64_t roomsAll = 0;

  // ---- the store ----

  void Run(std::string_view op, std::vector<std::string> args, RedisConnection::Callback done) {
    // Whatever a connection asks after its calls reaches Redis after them.
    if (!batchFrom.empty()) SendCalls();
    RunNow(op, std::move(args), std::move(done));
  }

  void RunNow(std::string_view op, std::vector<std::string> args, RedisConnection::Callback done) {
    std::vector<std::string> command = header;
    command[4] = std::string(op);
    command[5] = std::to_string(nowMs + wallOffsetMs);
    for (std::string& a : args) command.push_back(std::move(a));
    commands.Command(std::move(command), [this, done = std::move(done)](const RedisReply& reply) {
      if (reply.Lost()) ++failures;
      if (!reply.Lost() && !reply.Ok()) LogLine("redis_error").Add("error", reply.Text());
      done(reply);
    });
  }

  void CommandsChanged(bool up) {
    if (!up) {
      if (store == Store::Stopped || store == Store::Down) return;
      LogLine("redis_lost").Add("relay", config.relayId);
      store = Store::Down;
      downSinceMs = nowMs;
      RefuseParked();
      return;
    }
    connectedSinceMs = nowMs;
    commands.Command({"FUNCTION", "LOAD", "REPLACE", RoomLibrary()}, [this](const RedisReply& reply) {
      if (!reply.Ok()) {
        if (!reply.Lost()) LogLine("redis_error").Add("error", reply.Text());
        return;
      }
      if (!registered) return Register();
      // Back after a loss: the heartbeat tells whether the store still knows this relay.
      lastHeartbeatMs = std::numeric_limits<std::int64_t>::min() / 2;
      Heartbeat();
    });
  }

  void Register() {
    Run("register", {}, [this](const RedisReply& reply) {
      if (!reply.Ok()) return;
      LogLine("redis_registered").Add("relay", config.relayId);
      registered = true;
      lastInboxId = "0-0";
      ++readGeneration;
      inbox.Reconnect();
      BecomeUp();
    });
  }

  void BecomeUp() {
    store = Store::Up;
    // Calls first, in the order taken, then what happened to connections meanwhile.
    for (CallBatch& batch : std::exchange(heldBatches, {})) SendBatch(std::move(batch));
    SendCalls();
    for (auto& [token, conn] : std::exchange(pendingDrops, {})) Run("dropped", {token, conn}, [](const RedisReply&) {});
    std::vector<ConnectionId> parked;
    for (auto& [id, c] : conns) {
      if (c.phase == Phase::Parked) parked.push_back(id);
    }
    for (ConnectionId id : parked) SendHello(id);
  }

  void RefuseParked() {
    std::vector<ConnectionId> parked;
    for (auto& [id, c] : conns) {
      if (c.phase == Phase::Parked) parked.push_back(id);
    }
    for (ConnectionId id : parked) CloseLocal(id, CloseCode::GoingAway, kUnavailable);
  }

  // At most one heartbeat per 100 ms of the clock; they are pipelined, so a slow one does not hold the next back.
  void Heartbeat() {
    if (store == Store::Stopped || nowMs < lastHeartbeatMs + 100) return;
    lastHeartbeatMs = nowMs;
    const bool judges = nowMs - connectedSinceMs >= config.relayTimeoutMs;
    Run("tick", {std::to_string(config.relayTimeoutMs), lastInboxId, judges ? "1" : "0"},
        [this](const RedisReply& reply) {
          if (!reply.Ok() || store == Store::Connecting || store == Store::Stopped) return;
          const redisReply* r = reply.Get();
          if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
          if (std::string_view(r->element[0]->str, r->element[0]->len) == "unknown") return Forgotten();
          if (store == Store::Down) BecomeUp();
          relaysLive = r->element[1]->integer;
          roomsAll = r->element[2]->integer;
        });
  }

  // The store no longer knows this relay (flushed, restarted empty, or it took this relay for dead): the sessions
  // this relay held are gone or waiting to be resumed, so every connection is closed and told, and the relay starts
  // afresh.
  void Forgotten() {
    ++forgotten;
    LogLine("redis_forgot_relay").Add("relay", config.relayId).Add("connections", static_cast<long long>(conns.size()));
    registered = false;
    store = Store::Connecting;
    pendingDrops.clear();
    heldBatches.clear();
    batchArgs.clear();
    batchFrom.clear();
    std::vector<ConnectionId> held;  // connections that have (or may have) a session the store lost
    for (auto& [id, c] : conns) {
      if (c.phase == Phase::Ready || c.phase == Phase::Greeting) held.push_back(id);
    }
    for (ConnectionId id : held) CloseLocal(id, CloseCode::GoingAway, kForgotten);
    Register();
  }

  // ---- the inbox ----

  void InboxChanged(bool up) {
    if (up && registered) Read(readGeneration);
  }

  void Read(std::uint64_t generation) {
    inbox.Command(
        {"XREAD", "COUNT", "1000", "BLOCK", "1000", "STREAMS", config.prefix + "in:" + config.relayId, lastInboxId},
        [this, generation](const RedisReply& reply) {
          if (generation != readGeneration || reply.Lost()) return;  // a new read starts on reconnect
          if (reply.Ok()) Entries(reply.Get());
          if (generation == readGeneration && store != Store::Stopped) Read(generation);
        });
  }

  void Entries(const redisReply* reply) {
    if (reply->type != REDIS_REPLY_ARRAY) return;  // nil: nothing came in time
    for (std::size_t s = 0; s < reply->elements; ++s) {
      const redisReply* stream = reply->element[s];
      if (stream->type != REDIS_REPLY_ARRAY || stream->elements < 2) continue;
      const redisReply* entries = stream->element[1];
      for (std::size_t e = 0; e < entries->elements; ++e) {
        const redisReply* entry = entries->element[e];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements < 2) continue;
        lastInboxId.assign(entry->element[0]->str, entry->element[0]->len);
        ++inboxEntries;
        Deliver(entry->element[1]);
      }
    }
  }

  void Deliver(const redisReply* fields) {
    if (fields->type != REDIS_REPLY_ARRAY) return;
    EntryReader entry{Field(fields, "m")};
    while (entry.ok && !entry.rest.empty()) {
      ConnectionId id = 0;
      const bool known = ParseInt(entry.Text(2), id);
      const auto code = static_cast<std::uint16_t>(entry.Number(2));
      const std::string_view reason = entry.Text(2);
      const std::string_view frames = entry.Text(4);
      if (!entry.ok || !known) return;
      const auto it = conns.find(id);
      if (it == conns.end() || it->second.gone) continue;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames.data());
      std::size_t at = 0;
      while (frames.size() - at >= kHeaderBytes) {
        const std::size_t body = (std::size_t{bytes[at + 2]} << 24) | (std::size_t{bytes[at + 3]} << 16) |
                                 (std::size_t{bytes[at + 4]} << 8) | std::size_t{bytes[at + 5]};
        if (body > frames.size() - at - kHeaderBytes) break;
        const std::span<const std::uint8_t> frame(bytes + at, kHeaderBytes + body);
        NoteSeat(it->second, frame);
        outbox.SendFrame(id, frame);
        at += kHeaderBytes + body;
      }
      if (code != 0) {
        Forget(id);
        outbox.Close(id, static_cast<CloseCode>(code), reason);
      }
    }
  }

  // The seat a connection takes, as the frames it is sent tell, so that its calls name their room.
  static void NoteSeat(Conn& c, std::span<const std::uint8_t> frame) {
    constexpr std::uint8_t kJoined = 0x82;
    constexpr std::uint8_t kLeft = 0x8B;
    if (frame[1] == kLeft) {
      c.room.clear();
      c.seat.clear();
    }
    if (frame[1] != kJoined) return;
    const auto decoded = DecodeServerMessage(frame);
    if (!decoded) return;
    if (const auto* joined = std::get_if<msg::Joined>(&*decoded.message)) {
      c.room = joined->room;
      c.seat = std::to_string(joined->localPlayer);
    }
  }

  // ---- calls ----

  // Calls wait for the end of the loop's current round of work (or for a batch on its way to come back), so that
  // every call taken meanwhile goes to Redis in one script run.
  void TakeCall(ConnectionId id, const Conn& c, const msg::Call& call) {
    batchArgs.insert(batchArgs.end(), {c.token, std::to_string(id), c.room, c.seat,
                                       call.target == Target::All ? "1" : "0", CallTail(call)});
    batchFrom.push_back(id);
    if (batchPosted || batchesInFlight >= kMaxBatchesInFlight) return;
    batchPosted = true;
    boost::asio::post(ioc, [this, life = std::weak_ptr<int>(alive)] {
      if (life.expired()) return;
      batchPosted = false;
      if (batchesInFlight < kMaxBatchesInFlight) SendCalls();
    });
  }

  void SendCalls() {
    // While Redis is unreachable calls wait, so that they reach it in the order taken once it is back.
    if (store == Store::Down || store == Store::Connecting) return;
    while (!batchFrom.empty()) {
      const std::size_t n = std::min(batchFrom.size(), kMaxBatch);
      std::vector<ConnectionId> from(batchFrom.begin(), batchFrom.begin() + static_cast<std::ptrdiff_t>(n));
      const auto argCount = static_cast<std::ptrdiff_t>(kCallArgs * n);
      std::vector<std::string> args(std::make_move_iterator(batchArgs.begin()),
                                    std::make_move_iterator(batchArgs.begin() + argCount));
      batchFrom.erase(batchFrom.begin(), batchFrom.begin() + static_cast<std::ptrdiff_t>(n));
      batchArgs.erase(batchArgs.begin(), batchArgs.begin() + argCount);
      SendBatch(CallBatch{nextBatch++, std::move(args), std::move(from)});
    }
  }

  void SendBatch(CallBatch batch) {
    ++batchesInFlight;
    std::vector<std::string> args;
    args.reserve(1 + batch.args.size());
    args.push_back(std::to_string(batch.number));
    args.insert(args.end(), batch.args.begin(), batch.args.end());
    auto kept = std::make_shared<CallBatch>(std::move(batch));
    RunNow("calls", std::move(args), [this, kept](const RedisReply& reply) {
      --batchesInFlight;
      if (reply.Lost() && store != Store::Stopped) {
        // It may have run or not: it goes again once Redis is back, and runs once.
        heldBatches.push_back(std::move(*kept));
        return;
      }
      CallsDone(kept->from, reply);
      if (!batchFrom.empty() && batchesInFlight < kMaxBatchesInFlight) SendCalls();
    });
  }

  // Redis stayed away too long: the other relays may have taken this one for dead. The held calls' connections close
  // as any whose request could not reach Redis; their clients resend what the relay never took once they resume.
  void GiveUpHeldCalls() {
    std::vector<ConnectionId> from;
    for (const CallBatch& batch : heldBatches) from.insert(from.end(), batch.from.begin(), batch.from.end());
    from.insert(from.end(), batchFrom.begin(), batchFrom.end());
    heldBatches.clear();
    batchArgs.clear();
    batchFrom.clear();
    for (ConnectionId id : from) CloseLocal(id, CloseCode::GoingAway, kUnavailable);
  }

  // The reply counts the calls taken, then names each call nobody received (its place in the batch from 1) and why.
  void CallsDone(const std::vector<ConnectionId>& from, const RedisReply& reply) {
    if (reply.Lost()) {
      for (ConnectionId id : from) CloseLocal(id, CloseCode::GoingAway, kUnavailable);
      return;
    }
    const redisReply* r = reply.Get();
    if (r->type != REDIS_REPLY_ARRAY || r->elements == 0 || r->element[0]->type != REDIS_REPLY_INTEGER) return;
    callsRelayed += static_cast<std::uint64_t>(r->element[0]->integer);
    for (std::size_t i = 1; i + 1 < r->elements; i += 2) {
      const long long at = r->element[i]->integer;
      if (at < 1 || static_cast<std::size_t>(at) > from.size()) continue;
      const redisReply* why = r->element[i + 1];
      const std::string_view text = why->str ? std::string_view(why->str, why->len) : std::string_view();
      const ConnectionId id = from[static_cast<std::size_t>(at - 1)];
      // The store no longer has this connection's session: another connection took it, or the store lost it.
      if (text == "taken") Abandon(id, CloseCode::SessionTakenOver, "session resumed elsewhere");
      if (text == "gone") Abandon(id, CloseCode::GoingAway, kForgotten);
    }
  }

  // ---- connections ----

  void Forget(ConnectionId id) {
    const auto it = conns.find(id);
    if (it == conns.end()) return;
    if (it->second.phase == Phase::AwaitingHello) helloDeadlines.erase({it->second.helloDeadlineMs, id});
    if (it->second.gone) --goneCount;
    if (it->second.phase == Phase::Ready && !it->second.gone) --readyCount;
    conns.erase(it);
  }

  // Closes a connection whose session the store keeps as it is (it cannot be told, or it already knows).
  void CloseLocal(ConnectionId id, CloseCode code, std::string_view reason) {
    const auto it = conns.find(id);
    if (it == conns.end()) return;
    if (it->second.phase == Phase::Ready && store != Store::Connecting)
      pendingDrops.emplace_back(it->second.token, std::to_string(id));
    Forget(id);
    outbox.Close(id, code, reason);
  }

  // Closes a connection the store has already let go of.
  void Abandon(ConnectionId id, CloseCode code, std::string_view reason) {
    if (!conns.count(id)) return;
    Forget(id);
    outbox.Close(id, code, reason);
  }

  // Ends the connection and its session: the seat is freed.
  void EndConnection(ConnectionId id, CloseCode code, std::string_view reason) {
    if (EndSession(id)) outbox.Close(id, code, reason);
  }

  // Ends the session of a connection that is gone or closing; false when the connection is unknown.
  bool EndSession(ConnectionId id) {
    const auto it = conns.find(id);
    if (it == conns.end() || it->second.gone) return false;
    Conn& c = it->second;
    if (c.phase == Phase::Greeting) {
      c.gone = true;
      ++goneCount;
      c.afterwards = Afterwards::Refuse;
      return true;
    }
    if (c.phase == Phase::Ready) {
      Run("refuse", {c.token, std::to_string(id)}, [this, token = c.token, id](const RedisReply& reply) {
        if (reply.Lost()) pendingDrops.emplace_back(token, std::to_string(id));
      });
    }
    Forget(id);
    return true;
  }

  void SendHello(ConnectionId id) {
    Conn& c = conns.at(id);
    c.phase = Phase::Greeting;
    const std::string connection = std::to_string(id);
    std::string fresh = rules.makeToken();
    // The store packs tokens as zero-terminated texts.
    while (fresh.empty() || fresh.size() > kMaxTokenBytes || fresh.find('\0') != std::string::npos)
      fresh = RandomSessionToken();
    Run("hello", {c.hello.resumeToken, std::to_string(c.hello.lastCallSeq), connection, fresh, c.peer},
        [this, id, connection, resume = c.hello.resumeToken, fresh](const RedisReply& reply) {
          const auto it = conns.find(id);
          if (reply.Lost()) {
            // Whichever session the script took, it must hear that this connection is gone.
            pendingDrops.emplace_back(fresh, connection);
            if (!resume.empty()) pendingDrops.emplace_back(resume, connection);
          }
          if (it == conns.end()) return;
          Conn& greeted = it->second;
          if (!reply.Ok()) {
            if (greeted.gone) return Forget(id);
            return CloseLocal(id, CloseCode::GoingAway, kUnavailable);
          }
          if (reply.Text() == "-") {
            if (greeted.gone) return Forget(id);
            Forget(id);
            return outbox.Close(id, CloseCode::PeerLimit, "too many sessions from this address");
          }
          if (reply.Text().empty()) {
            // The store does not know this relay (it was flushed or restarted): the hello waits for the relay to
            // register again.
            if (greeted.gone) return Forget(id);
            greeted.phase = Phase::Parked;
            if (store == Store::Up) Forgotten();
            return;
          }
          greeted.token = std::string(reply.Text());
          greeted.phase = Phase::Ready;
          if (!greeted.gone) ++readyCount;
          if (greeted.gone) {
            const char* op = greeted.afterwards == Afterwards::Refuse ? "refuse" : "dropped";
            Run(op, {greeted.token, connection}, [](const RedisReply&) {});
            return Forget(id);
          }
          for (ClientMessage& m : std::exchange(greeted.early, {})) {
            if (!conns.count(id)) return;
            Dispatch(id, m);
          }
        });
  }

  void OnHello(ConnectionId id, Conn& c, const msg::Hello& hello) {
    if (c.phase != Phase::AwaitingHello) return EndConnection(id, CloseCode::UnexpectedMessage, "hello sent twice");
    if (hello.appId != rules.appId) return EndConnection(id, CloseCode::WrongApplication, "unknown application");
    if (!rules.appVersions.empty() &&
        std::find(rules.appVersions.begin(), rules.appVersions.end(), hello.appVersion) == rules.appVersions.end()) {
      return EndConnection(id, CloseCode::WrongApplication, "unsupported application version");
    }
    helloDeadlines.erase({c.helloDeadlineMs, id});
    c.hello = hello;
    switch (store) {
      case Store::Up:
        return SendHello(id);
      case Store::Connecting:
        c.phase = Phase::Parked;
        return;
      case Store::Down:
      case Store::Stopped:
        return CloseLocal(id, CloseCode::GoingAway, kUnavailable);
    }
  }

  void Dispatch(ConnectionId id, const ClientMessage& message) {
    Conn& c = conns.at(id);
    if (std::holds_alternative<msg::Hello>(message)) return OnHello(id, c, std::get<msg::Hello>(message));
    if (c.phase == Phase::AwaitingHello) return EndConnection(id, CloseCode::UnexpectedMessage, "expected hello");
    if (c.phase != Phase::Ready) {
      c.early.push_back(message);
      return;
    }
    if (const auto* ping = std::get_if<msg::Ping>(&message)) return outbox.Send(id, msg::Pong{ping->nonce});
    if (const auto* call = std::get_if<msg::Call>(&message)) return TakeCall(id, c, *call);
    std::vector<std::string> args{c.token, std::to_string(id)};
    std::string_view op;
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, msg::SetNickname>) {
            op = "nick";
            args.push_back(m.nickname);
          } else if constexpr (std::is_same_v<M, msg::JoinRandom>) {
            op = "random";
          } else if constexpr (std::is_same_v<M, msg::CreateRoom>) {
            op = "create";
            args.insert(args.end(), {m.name, std::to_string(m.options.maxPlayers), m.options.visible ? "1" : "0",
                                     std::to_string(m.options.playerTtlMs)});
          } else if constexpr (std::is_same_v<M, msg::JoinRoom>) {
            op = "join";
            args.push_back(m.name);
          } else if constexpr (std::is_same_v<M, msg::LeaveRoom>) {
            op = "leave";
            args.push_back(m.becomeInactive ? "1" : "0");
          }
        },
        message);
    Run(op, std::move(args), [this, id](const RedisReply& reply) {
      if (reply.Lost()) return CloseLocal(id, CloseCode::GoingAway, kUnavailable);
      // The store no longer has this connection's session: another connection took it, or the store lost it.
      if (reply.Text() == "taken") return Abandon(id, CloseCode::SessionTakenOver, "session resumed elsewhere");
      if (reply.Text() == "gone") return Abandon(id, CloseCode::GoingAway, kForgotten);
    });
  }

  void Tick() {
    while (!helloDeadlines.empty() && helloDeadlines.begin()->first <= nowMs) {
      EndConnection(helloDeadlines.begin()->second, CloseCode::HelloTimeout, "no hello in time");
    }
    WatchForSilence();
    if (store != Store::Stopped) {
      commands.GiveUpSlowAttempt(nowMs, config.relayTimeoutMs / 2);
      inbox.GiveUpSlowAttempt(nowMs, config.relayTimeoutMs / 2);
    }
    if (store == Store::Up || store == Store::Down) Heartbeat();
    if (store == Store::Down && (!heldBatches.empty() || !batchFrom.empty()) &&
        nowMs >= downSinceMs + config.relayTimeoutMs)
      GiveUpHeldCalls();
  }

  // A Redis that stops answering (paused, its machine frozen, its packets lost) keeps the connection open. Silent
  // for half the relay timeout while commands wait, over two checks, it is taken for unreachable and connected to
  // again, before the other relays could take this one for dead.
  void WatchForSilence() {
    if (store == Store::Stopped) return;
    const std::uint64_t replies = commands.Replies();
    if (replies != repliesSeen || commands.Waiting() == 0) {
      repliesSeen = replies;
      lastAnswerMs = nowMs;
      silentChecks = 0;
      return;
    }
    if (++silentChecks < 2 || nowMs - lastAnswerMs < config.relayTimeoutMs / 2) return;
    // Said once per outage; the attempts that follow while it lasts are as quiet as any reconnection.
    if (store == Store::Up) {
      LogLine("redis_silent")
          .Add("relay", config.relayId)
          .Add("waiting", static_cast<long long>(commands.Waiting()))
          .Add("ms", static_cast<long long>(nowMs - lastAnswerMs));
    }
    lastAnswerMs = nowMs;
    silentChecks = 0;
    commands.Reconnect();
    inbox.Reconnect();
  }

  void CloseAll(CloseCode code, std::string_view reason) {
    const bool reachable = store == Store::Up;
    store = Store::Stopped;
    std::vector<ConnectionId> all;
    for (auto& [id, c] : conns) all.push_back(id);
    for (ConnectionId id : all) {
      Forget(id);
      outbox.Close(id, code, reason);
    }
    // The players' seats wait for them; once the store has heard so, this relay lets go of it.
    if (!reachable) return Shut();
    Run("handover", {}, [this](const RedisReply&) { Shut(); });
  }

  void Shut() {
    ++readGeneration;
    commands.Stop();
    inbox.Stop();
  }
};

RedisRoomDirectory::RedisRoomDirectory(boost::asio::io_context& ioc, Outbox& outbox, RoomServiceConfig rules,
                                       RedisDirectoryConfig config, std::int64_t clockNowMs)
    : impl_(std::make_unique<Impl>(ioc, outbox, std::move(rules), std::move(config), clockNowMs)) {}

RedisRoomDirectory::~RedisRoomDirectory() { impl_->Shut(); }

void RedisRoomDirectory::Open(ConnectionId connection, std::int64_t nowMs, std::string_view peer) {
  impl_->nowMs = nowMs;
  if (impl_->conns.count(connection)) return;
  Conn& c = impl_->conns[connection];
  c.peer = std::string(peer);
  c.helloDeadlineMs = nowMs + impl_->rules.helloTimeoutMs;
  impl_->helloDeadlines.insert({c.helloDeadlineMs, connection});
}

void RedisRoomDirectory::Receive(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  const auto it = impl_->conns.find(connection);
  if (it == impl_->conns.end() || it->second.gone) return;
  // The rules take only what the decoder would: bounded, clean names and calls within their limits.
  const auto checked = DecodeClientMessage(Encode(message));
  if (!checked) return impl_->EndConnection(connection, checked.error.code, checked.error.reason);
  impl_->Dispatch(connection, message);
}

void RedisRoomDirectory::ReceiveDecoded(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  const auto it = impl_->conns.find(connection);
  if (it == impl_->conns.end() || it->second.gone) return;
  impl_->Dispatch(connection, message);
}

void RedisRoomDirectory::Dropped(ConnectionId connection, std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  const auto it = impl_->conns.find(connection);
  if (it == impl_->conns.end() || it->second.gone) return;
  Conn& c = it->second;
  if (c.phase == Phase::Greeting) {
    c.gone = true;
    ++impl_->goneCount;
    c.afterwards = Afterwards::Drop;
    return;
  }
  if (c.phase == Phase::Ready) {
    impl_->Run("dropped", {c.token, std::to_string(connection)},
               [this, token = c.token, connection](const RedisReply& reply) {
                 if (reply.Lost()) impl_->pendingDrops.emplace_back(token, std::to_string(connection));
               });
  }
  impl_->Forget(connection);
}

void RedisRoomDirectory::Left(ConnectionId connection, std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  impl_->EndSession(connection);
}

void RedisRoomDirectory::Refuse(ConnectionId connection, CloseCode code, std::string_view reason, std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  impl_->EndConnection(connection, code, reason);
}

void RedisRoomDirectory::CloseAll(CloseCode code, std::string_view reason, std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  impl_->CloseAll(code, reason);
}

void RedisRoomDirectory::Tick(std::int64_t nowMs) {
  impl_->nowMs = nowMs;
  impl_->Tick();
}

std::int64_t RedisRoomDirectory::NextDeadlineMs() const {
  return impl_->helloDeadlines.empty() ? -1 : impl_->helloDeadlines.begin()->first;
}

std::size_t RedisRoomDirectory::ConnectionCount() const { return impl_->conns.size() - impl_->goneCount; }
std::size_t RedisRoomDirectory::SessionCount() const { return impl_->readyCount; }
std::size_t RedisRoomDirectory::RoomCount() const { return static_cast<std::size_t>(impl_->roomsAll); }
std::uint64_t RedisRoomDirectory::CallsRelayed() const { return impl_->callsRelayed; }
bool RedisRoomDirectory::Ready() const { return impl_->store == Impl::Store::Up; }

std::string RedisRoomDirectory::Health() const {
  switch (impl_->store) {
    case Impl::Store::Up:
      return "ok";
    case Impl::Store::Connecting:
      return "connecting to redis";
    case Impl::Store::Down:
      return "redis unreachable";
    case Impl::Store::Stopped:
      break;
  }
  return "stopping";
}

std::string RedisRoomDirectory::MetricsText() const {
  std::ostringstream out;
  auto metric = [&out](const char* name, const char* type, const char* help, auto value) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
        << name << ' ' << value << '\n';
  };
  const Impl& s = *impl_;
  metric("relay_redis_up", "gauge", "1 while the relay reaches Redis and is registered there, else 0.",
         s.store == Impl::Store::Up ? 1 : 0);
  metric("relay_redis_connects_total", "counter", "Connections made to Redis (commands and inbox).",
         s.commands.Connects() + s.inbox.Connects());
  metric("relay_redis_failures_total", "counter", "Commands that got no reply because Redis was unreachable.",
         s.failures);
  metric("relay_redis_forgotten_total", "counter",
         "Times Redis no longer knew this relay (flushed, restarted empty, or took it for dead).", s.forgotten);
  metric("relay_redis_inbox_entries_total", "counter", "Entries read from this relay's inbox stream.", s.inboxEntries);
  metric("relay_redis_relays", "gauge", "Relays alive in the group, as of the last heartbeat.", s.relaysLive);
  return out.str();
}

}  // namespace relay
