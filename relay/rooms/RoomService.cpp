#include "relay/rooms/RoomService.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>

#include "relay/protocol/Codec.h"
#include "relay/rooms/IdMap.h"
#include "relay/rooms/KeptCalls.h"

namespace relay {
namespace {

// A connection the relay closes is forgotten at once: that is its closing state, in which whatever it still sends is
// ignored.
enum class State { AwaitingHello, InLobby, InRoom };

using SessionId = std::uint64_t;
struct Room;

struct Session {
  SessionId id = 0;
  std::string token;
  std::string peer;  // where the session was made; it counts against that address until it ends
  std::optional<ConnectionId> connection;
  std::string nickname;
  std::uint32_t callsReceived = 0;
  // The seat, when the session holds one. inRoom: the client sits in it (false after leaving as inactive).
  Room* room = nullptr;
  std::int32_t number = 0;
  bool inRoom = false;
  bool active = false;
  std::int64_t expiresAtMs = 0;  // while inactive
  // Calls addressed to the seat: the latest delivered ones, in case the connection lost them, and every one missed
  // while away. seq runs on without gaps.
  std::uint32_t nextSeq = 1;
  std::uint32_t deliveredUpTo = 0;  // the last seq handed to a live connection
  KeptCalls kept;
};

struct Room {
  std::string name;
  std::string creatorPeer;
  RoomOptions options;
  std::uint64_t order = 0;  // creation order: random matchmaking takes the oldest
  std::uint32_t loop = 0;   // the event loop the room belongs to: whatever touches it runs there
  std::int32_t nextNumber = 1;
  // Seated players in the order of their numbers, which only grow: a call walks them in one contiguous run.
  std::vector<std::pair<std::int32_t, Session*>> seats;
  int activeSeats = 0;
};

struct Connection {
  State state = State::AwaitingHello;
  std::int64_t helloDeadlineMs = 0;
  Session* session = nullptr;
  std::string peer;
  std::int64_t seatedOn = -1;  // InRoom: the loop whose seated callers list it
};

// What one peer holds, against its bounds.
struct PeerUsage {
  std::size_t sessions = 0;
  std::size_t rooms = 0;
};

}  // namespace

std::string RandomSessionToken() {
  static std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = device();
    for (int k = 0; k < 8; ++k, bits >>= 4) token.push_back(kHex[bits & 0xF]);
  }
  return token;
}

struct RoomService::Impl {
  Impl(Outbox& o, RoomServiceConfig c) : outbox(o), config(std::move(c)) {
    if (!config.makeToken) config.makeToken = RandomSessionToken;
  }

  Outbox& outbox;
  RoomServiceConfig config;
  std::unordered_map<ConnectionId, Connection> connections;
  std::unordered_map<SessionId, Session> sessions;
  std::unordered_map<std::string, SessionId> tokens;
  std::unordered_map<std::string, Room> rooms;
  std::unordered_map<std::string, PeerUsage> peers;     // only peers holding something
  std::set<std::pair<std::uint64_t, Room*>> openRooms;  // visible, a free seat, someone there
  bool stopping = false;                                // every connection is being closed because the relay stops
  std::set<std::pair<std::int64_t, ConnectionId>> helloDeadlines;
  SessionId nextSessionId = 1;
  std::uint64_t nextRoomOrder = 1;

  // What each event loop keeps of its own rooms, touched only on that loop: calls are passed on with nothing shared.
  struct alignas(64) LoopPart {
    IdMap<Session> seated;  // connections sitting in this loop's rooms
    std::set<std::pair<std::int64_t, SessionId>> seatExpiries;
    std::vector<Session*> lost;  // seats a call found over their missed-call bound, freed under the caller's lock
    Bytes callFrame;             // the call being passed on; its memory serves every call
    std::atomic<std::uint64_t> callsRelayed{0};
    std::atomic<std::uint64_t> callsDelivered{0};
  };
  std::vector<LoopPart> parts = std::vector<LoopPart>(std::max<std::uint32_t>(config.loops, 1));
  std::uint32_t here = 0;                  // the loop the current call runs on
  std::optional<std::uint32_t> elsewhere;  // the loop that must take up what stopped short here

  // True (and `elsewhere` set) when `room` belongs to another loop than this one.
  bool Elsewhere(const Room* room) {
    if (!room || room->loop == here) return false;
    elsewhere = room->loop;
    return true;
  }

  static void Bump(std::atomic<std::uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // The connection sits in its session's room: its calls go straight through on the room's loop.
  void SetInRoom(ConnectionId id, Connection& connection) {
    connection.state = State::InRoom;
    connection.seatedOn = connection.session->room->loop;
    parts[connection.session->room->loop].seated.Set(id, connection.session);
  }
  void LeaveSeated(ConnectionId id, Connection& connection) {
    if (connection.seatedOn >= 0) parts[static_cast<std::size_t>(connection.seatedOn)].seated.Erase(id);
    connection.seatedOn = -1;
  }
  void EraseConnection(std::unordered_map<ConnectionId, Connection>::iterator it) {
    LeaveSeated(it->first, it->second);
    connections.erase(it);
  }
  void EraseConnection(ConnectionId id) {
    if (auto it = connections.find(id); it != connections.end()) EraseConnection(it);
  }

  // ---- connections ----

  // Forgets the connection and ends its session: the seat is freed and the token no longer resumes it. False when
  // the connection was already forgotten.
  // True (and `elsewhere` set) when the connection's session holds a seat in a room of another loop.
  bool ElsewhereForConnection(ConnectionId id) {
    const auto it = connections.find(id);
    return it != connections.end() && it->second.session && Elsewhere(it->second.session->room);
  }

  bool EndWithSession(ConnectionId id) {
    auto it = connections.find(id);
    if (it == connections.end()) return false;
    Session* session = it->second.session;
    if (it->second.state == State::AwaitingHello) helloDeadlines.erase({it->second.helloDeadlineMs, id});
    EraseConnection(it);
    if (session) {
      session->connection.reset();
      EndSession(*session);
    }
    return true;
  }

  // Closes the connection at the relay's will: the session ends with it.
  void Close(ConnectionId id, CloseCode code, std::string_view reason) {
    if (EndWithSession(id)) outbox.Close(id, code, reason);
  }

  void Refuse(ConnectionId id, std::string_view reason) { Close(id, CloseCode::UnexpectedMessage, reason); }

  void Send(Session& session, const ServerMessage& message) {
    if (session.connection) outbox.Send(*session.connection, message);
  }
  void SendFrame(Session& session, std::span<const std::uint8_t> frame) {
    if (session.connection) outbox.SendFrame(*session.connection, frame);
  }

  // ---- sessions and seats ----

  // Counts a session or room (`field`) against `peer` (+1 or -1); a peer that holds nothing is forgotten.
  void CountForPeer(const std::string& peer, std::size_t PeerUsage::*field, int change) {
    if (peer.empty()) return;
    PeerUsage& usage = peers[peer];
    usage.*field += static_cast<std::size_t>(change);
    if (usage.sessions == 0 && usage.rooms == 0) peers.erase(peer);
  }

  bool PeerHolds(const std::string& peer, std::size_t PeerUsage::*field, std::size_t bound) const {
    if (peer.empty()) return false;
    const auto it = peers.find(peer);
    return it != peers.end() && it->second.*field >= bound;
  }

  Session& NewSession(ConnectionId connection, const std::string& peer) {
    std::string token = config.makeToken();
    while (token.empty() || token.size() > kMaxTokenBytes || tokens.count(token)) token = RandomSessionToken();
    const SessionId id = nextSessionId++;
    Session& session = sessions[id];
    session.id = id;
    session.token = token;
    session.connection = connection;
    session.peer = peer;
    CountForPeer(peer, &PeerUsage::sessions, +1);
    tokens.emplace(std::move(token), id);
    return session;
  }

  void EraseSession(Session& session) {
    CountForPeer(session.peer, &PeerUsage::sessions, -1);
    tokens.erase(session.token);
    sessions.erase(session.id);
  }

  // The session ends for good: its seat is freed and its token no longer resumes it.
  void EndSession(Session& session) {
    if (session.room) FreeSeat(session);
    if (session.connection) EraseConnection(*session.connection);
    EraseSession(session);
  }

  void SessionLostConnection(Session& session, std::int64_t nowMs) {
    if (session.inRoom) SetAway(session, nowMs);
    // A session without a seat has nothing to come back to (with no time to live, SetAway freed the seat at once).
    // One that left as inactive keeps counting down its seat's time to live.
    if (!session.room) EraseSession(session);
  }

  void Broadcast(Room& room, const Session* except, const ServerMessage& message) {
    if (stopping) return;
    for (auto& [number, seat] : room.seats) {
      if (seat != except && seat->active) Send(*seat, message);
    }
  }

  // Numbers are never given twice, so a room that has used them all takes nobody more.
  static bool HasFreeSeat(const Room& room) {
    return room.seats.size() < static_cast<std::size_t>(room.options.maxPlayers) &&
           room.nextNumber < std::numeric_limits<std::int32_t>::max();
  }

  void UpdateOpen(Room& room) {
    const bool open = room.options.visible && room.activeSeats > 0 && HasFreeSeat(room);
    if (open) {
      openRooms.insert({room.order, &room});
    } else {
      openRooms.erase({room.order, &room});
    }
  }

  void SetAway(Session& session, std::int64_t nowMs) {
    Room& room = *session.room;
    session.active = false;
    --room.activeSeats;
    if (room.options.playerTtlMs <= 0) {
      FreeSeat(session);
      return;
    }
    session.expiresAtMs = nowMs + room.options.playerTtlMs;
    parts[room.loop].seatExpiries.insert({session.expiresAtMs, session.id});
    UpdateOpen(room);
    Broadcast(room, &session, msg::PlayerInactive{session.number});
  }

  void FreeSeat(Session& session) {
    Room& room = *session.room;
    const std::int32_t number = session.number;
    if (session.active) {
      --room.activeSeats;
    } else {
      parts[room.loop].seatExpiries.erase({session.expiresAtMs, session.id});
    }
    std::erase_if(room.seats, [number](const auto& seat) { return seat.first == number; });
    session.room = nullptr;
    session.number = 0;
    session.inRoom = false;
    session.active = false;
    session.kept.Clear();
    session.nextSeq = 1;
    session.deliveredUpTo = 0;
    if (room.seats.empty()) {
      openRooms.erase({room.order, &room});
      CountForPeer(room.creatorPeer, &PeerUsage::rooms, -1);
      rooms.erase(rooms.find(room.name));
      return;
    }
    UpdateOpen(room);
    Broadcast(room, nullptr, msg::PlayerLeft{number});
  }

  msg::Joined Snapshot(const Session& session, bool created) const {
    const Room& room = *session.room;
    msg::Joined joined{room.name, created, session.number, room.options, {}};
    for (const auto& [number, seat] : room.seats) joined.players.push_back({number, seat->nickname, seat->active});
    return joined;
  }

  void Seat(Session& session, Room& room, bool created) {
    session.room = &room;
    session.number = room.nextNumber++;
    session.inRoom = true;
    session.active = true;
    room.seats.emplace_back(session.number, &session);
    ++room.activeSeats;
    UpdateOpen(room);
    SetInRoom(*session.connection, connections.at(*session.connection));
    Send(session, Snapshot(session, created));
    Broadcast(room, &session, msg::PlayerEntered{PlayerInfo{session.number, session.nickname, true}});
  }

  // Takes an away seat back: the others hear of it, the client gets the room as it is and then, in order, the calls
  // after afterSeq that it has not had.
  void TakeSeatBack(Session& session, std::uint32_t afterSeq) {
    Room& room = *session.room;
    if (!session.active) {
      parts[room.loop].seatExpiries.erase({session.expiresAtMs, session.id});
      session.active = true;
      ++room.activeSeats;
      UpdateOpen(room);
      Broadcast(room, &session, msg::PlayerReturned{session.number});
    }
    session.inRoom = true;
    SetInRoom(*session.connection, connections.at(*session.connection));
    Send(session, Snapshot(session, false));
    session.kept.ForEach([&](std::span<const std::uint8_t> call) {
      if (CallSeq(call) > afterSeq) SendFrame(session, call);
    });
    session.deliveredUpTo = session.nextSeq - 1;
    TrimKept(session);
  }

  // True when every call after afterSeq is still kept.
  static bool KeepsEverythingAfter(const Session& session, std::uint32_t afterSeq) {
    const std::uint32_t firstKept = session.kept.Empty() ? session.nextSeq : session.kept.FirstSeq();
    return afterSeq + 1 >= firstKept;
  }

  void TrimKept(Session& session) {
    while (session.kept.Size() > config.keptDeliveredCalls) session.kept.PopFront();
  }

  // ---- messages ----

  void OnHello(ConnectionId id, Connection& connection, const msg::Hello& hello) {
    if (connection.state != State::AwaitingHello) return Refuse(id, "hello sent twice");
    if (hello.appId != config.appId) return Close(id, CloseCode::WrongApplication, "unknown application");
    if (!config.appVersions.empty() &&
        std::find(config.appVersions.begin(), config.appVersions.end(), hello.appVersion) == config.appVersions.end()) {
      return Close(id, CloseCode::WrongApplication, "unsupported application version");
    }
    const auto known = hello.resumeToken.empty() ? tokens.end() : tokens.find(hello.resumeToken);
    // A seat is taken back on its room's loop.
    if (known != tokens.end() && Elsewhere(sessions.at(known->second).room)) return;
    helloDeadlines.erase({connection.helloDeadlineMs, id});
    connection.state = State::InLobby;

    if (known == tokens.end()) {
      if (PeerHolds(connection.peer, &PeerUsage::sessions, config.maxSessionsPerPeer)) {
        return Close(id, CloseCode::PeerLimit, "too many sessions from this address");
      }
      Session& session = NewSession(id, connection.peer);
      connection.session = &session;
      outbox.Send(id, msg::Welcome{session.token, false, false, 0});
      return;
    }
    Session& session = sessions.at(known->second);
    if (session.connection) {
      // The old connection has not noticed that it is dead; this one takes over.
      const ConnectionId old = *session.connection;
      EraseConnection(old);
      session.connection.reset();
      outbox.Close(old, CloseCode::SessionTakenOver, "session resumed elsewhere");
    }
    session.connection = id;
    connection.session = &session;
    if (session.inRoom && !KeepsEverythingAfter(session, hello.lastCallSeq)) FreeSeat(session);
    outbox.Send(id, msg::Welcome{session.token, true, session.inRoom, session.callsReceived});
    if (session.inRoom) TakeSeatBack(session, hello.lastCallSeq);
  }

  // The seat held after leaving as inactive is given up once the client goes elsewhere.
  void GiveUpHeldSeat(Session& session) {
    if (session.room && !session.inRoom) FreeSeat(session);
  }

  void OnJoinRandom(Session& session) {
    GiveUpHeldSeat(session);
    if (openRooms.empty()) {
      Send(session, msg::JoinRandomFailed{FailCode::NoOpenRoom, "no open room"});
      return;
    }
    if (Elsewhere(openRooms.begin()->second)) return;
    Seat(session, *openRooms.begin()->second, false);
  }

  void OnCreateRoom(Session& session, const msg::CreateRoom& create) {
    const auto fail = [&](FailCode code, std::string message) {
      Send(session, msg::CreateFailed{code, std::move(message)});
    };
    if (create.name.empty()) return fail(FailCode::BadName, "bad room name");
    const RoomOptions& o = create.options;
    if (o.maxPlayers < 1 || o.maxPlayers > kMaxPlayersPerRoom || o.playerTtlMs < 0 || o.playerTtlMs > kMaxPlayerTtlMs)
      return fail(FailCode::BadOptions, "bad room options");
    if (rooms.count(create.name)) return fail(FailCode::NameTaken, "room name taken");
    GiveUpHeldSeat(session);
    if (rooms.size() >= config.maxRooms) return fail(FailCode::TooManyRooms, "relay has too many rooms");
    if (PeerHolds(session.peer, &PeerUsage::rooms, config.maxRoomsPerPeer)) {
      return fail(FailCode::TooManyRooms, "too many rooms from this address");
    }
    Room& room = rooms[create.name];
    room.name = create.name;
    room.creatorPeer = session.peer;
    CountForPeer(room.creatorPeer, &PeerUsage::rooms, +1);
    room.options = o;
    room.order = nextRoomOrder++;
    room.loop = here;
    Seat(session, room, true);
  }

  void OnJoinRoom(Session& session, const msg::JoinRoom& join) {
    const auto fail = [&](FailCode code, std::string message) {
      Send(session, msg::JoinFailed{code, std::move(message)});
    };
    if (join.name.empty()) return fail(FailCode::BadName, "bad room name");
    if (session.room && session.room->name == join.name) return TakeSeatBack(session, session.deliveredUpTo);
    GiveUpHeldSeat(session);
    const auto it = rooms.find(join.name);
    if (it == rooms.end()) return fail(FailCode::RoomNotFound, "room not found");
    if (Elsewhere(&it->second)) return;
    if (!HasFreeSeat(it->second)) return fail(FailCode::RoomFull, "room full");
    Seat(session, it->second, false);
  }

  void OnLeaveRoom(ConnectionId id, Session& session, const msg::LeaveRoom& leave, std::int64_t nowMs) {
    Connection& connection = connections.at(id);
    LeaveSeated(id, connection);
    connection.state = State::InLobby;
    if (leave.becomeInactive) {
      session.inRoom = false;
      SetAway(session, nowMs);
    } else {
      FreeSeat(session);
    }
    Send(session, msg::Left{});
  }

  // The session of a connection that may send a call now; a connection that may not is refused.
  Session* Caller(ConnectionId id) {
    const auto it = connections.find(id);
    if (it == connections.end()) return nullptr;
    if (it->second.state == State::AwaitingHello) {
      Refuse(id, "expected hello");
      return nullptr;
    }
    if (it->second.state != State::InRoom) {
      Refuse(id, "not in a room");
      return nullptr;
    }
    if (Elsewhere(it->second.session->room)) return nullptr;
    return it->second.session;
  }

  // Passes on the call whose CallDelivered frame (with seq 0) is in this loop's callFrame: encoded once, each
  // receiver's copy differs only in its seq. Seats that missed too many calls are freed at once when `freeLost`, else
  // left in the loop's lost list.
  void OnCall(Session& sender, Target target, LoopPart& part, bool freeLost = true) {
    Bump(part.callsRelayed);
    ++sender.callsReceived;
    Room& room = *sender.room;
    std::vector<Session*>& lost = part.lost;
    Bytes& frame = part.callFrame;
    for (auto& [number, seat] : room.seats) {
      if (seat == &sender && target == Target::Others) continue;
      const std::uint32_t seq = seat->nextSeq++;
      SetCallSeq(frame, seq);
      Bump(part.callsDelivered);
      if (seat->active) {
        SendFrame(*seat, frame);
        seat->deliveredUpTo = seq;
        seat->kept.Push(frame);
        TrimKept(*seat);
      } else {
        seat->kept.Push(frame);
        if (seat->nextSeq - 1 - seat->deliveredUpTo > config.maxMissedCalls) lost.push_back(seat);
      }
    }
    if (freeLost) FreeLost();
  }

  // Seats that missed more calls than they may keep are given up, so the calls never arrive with a gap.
  void FreeLost() {
    std::vector<Session*>& lost = parts[here].lost;
    for (Session* seat : lost) {
      if (!seat->room) continue;  // listed twice
      FreeSeat(*seat);
      if (!seat->connection) EraseSession(*seat);
    }
    lost.clear();
  }

  void Receive(ConnectionId id, const ClientMessage& message, std::int64_t nowMs) {
    if (const auto* call = std::get_if<msg::Call>(&message)) {
      if (Session* sender = Caller(id)) {
        parts[here].callFrame = EncodeCallDelivered(sender->number, 0, *call);
        OnCall(*sender, call->target, parts[here]);
      }
      return;
    }
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& connection = it->second;
    if (const auto* hello = std::get_if<msg::Hello>(&message)) return OnHello(id, connection, *hello);
    if (connection.state == State::AwaitingHello) return Refuse(id, "expected hello");
    Session& session = *connection.session;
    // Whatever a session holding a seat says is heard on its room's loop, in the order said.
    if (Elsewhere(session.room)) return;
    const bool inRoom = connection.state == State::InRoom;
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, msg::SetNickname>) {
            session.nickname = m.nickname;
          } else if constexpr (std::is_same_v<M, msg::Ping>) {
            outbox.Send(id, msg::Pong{m.nonce});
          } else if constexpr (std::is_same_v<M, msg::JoinRandom> || std::is_same_v<M, msg::CreateRoom> ||
                               std::is_same_v<M, msg::JoinRoom>) {
            if (inRoom) return Refuse(id, "already in a room");
            if constexpr (std::is_same_v<M, msg::JoinRandom>) OnJoinRandom(session);
            if constexpr (std::is_same_v<M, msg::CreateRoom>) OnCreateRoom(session, m);
            if constexpr (std::is_same_v<M, msg::JoinRoom>) OnJoinRoom(session, m);
          } else if constexpr (std::is_same_v<M, msg::LeaveRoom>) {
            if (!inRoom) return Refuse(id, "not in a room");
            OnLeaveRoom(id, session, m, nowMs);
          }
        },
        message);
  }

  void Tick(std::int64_t nowMs) {
    while (here == 0 && !helloDeadlines.empty() && helloDeadlines.begin()->first <= nowMs) {
      const ConnectionId id = helloDeadlines.begin()->second;
      Close(id, CloseCode::HelloTimeout, "no hello in time");
    }
    auto& seatExpiries = parts[here].seatExpiries;
    while (!seatExpiries.empty() && seatExpiries.begin()->first <= nowMs) {
      Session& session = sessions.at(seatExpiries.begin()->second);
      FreeSeat(session);
      if (!session.connection) EraseSession(session);
    }
  }
};

void RoomDirectory::ReceiveCall(ConnectionId connection, const CallView& call, std::int64_t nowMs) {
  if (auto decoded = DecodeClientMessage(call.frame)) ReceiveDecoded(connection, *decoded.message, nowMs);
}

void Outbox::SendFrame(ConnectionId connection, std::span<const std::uint8_t> frame) {
  if (auto decoded = DecodeServerMessage(frame)) Send(connection, *decoded.message);
}

RoomService::RoomService(Outbox& outbox, RoomServiceConfig config)
    : impl_(std::make_unique<Impl>(outbox, std::move(config))) {}
RoomService::~RoomService() = default;

void RoomService::Open(ConnectionId connection, std::int64_t nowMs, std::string_view peer) {
  if (impl_->connections.count(connection)) return;
  Connection& c = impl_->connections[connection];
  c.peer = std::string(peer);
  c.helloDeadlineMs = nowMs + impl_->config.helloTimeoutMs;
  impl_->helloDeadlines.insert({c.helloDeadlineMs, connection});
}

void RoomService::Receive(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) {
  // The rules take only what the decoder would: bounded, clean names and calls within their limits.
  const auto checked = DecodeClientMessage(Encode(message));
  if (!checked) return impl_->Close(connection, checked.error.code, checked.error.reason);
  impl_->Receive(connection, message, nowMs);
}

void RoomService::ReceiveDecoded(ConnectionId connection, const ClientMessage& message, std::int64_t nowMs) {
  impl_->Receive(connection, message, nowMs);
}

void RoomService::ReceiveCall(ConnectionId connection, const CallView& call, std::int64_t) {
  Session* sender = impl_->Caller(connection);
  if (!sender) return;
  EncodeCallDelivered(sender->number, 0, call, impl_->parts[impl_->here].callFrame);
  impl_->OnCall(*sender, call.target, impl_->parts[impl_->here]);
}

bool RoomService::ReceiveSeatedCall(std::uint32_t loop, ConnectionId connection, const CallView& call) {
  Impl::LoopPart& part = impl_->parts[loop];
  Session* seated = part.seated.Find(connection);
  if (!seated) return false;
  Session& sender = *seated;
  EncodeCallDelivered(sender.number, 0, call, part.callFrame);
  impl_->OnCall(sender, call.target, part, false);
  return true;
}

bool RoomService::HasLostSeats(std::uint32_t loop) const { return !impl_->parts[loop].lost.empty(); }

void RoomService::FreeLostSeats() { impl_->FreeLost(); }

void RoomService::SetLoop(std::uint32_t loop) {
  impl_->here = loop;
  impl_->elsewhere.reset();
}

std::optional<std::uint32_t> RoomService::TakeForward() { return std::exchange(impl_->elsewhere, std::nullopt); }

void RoomService::ReceiveFrame(ConnectionId connection, std::span<const std::uint8_t> frame, std::int64_t nowMs) {
  if (!impl_->connections.count(connection)) return;
  if (IsCall(frame)) {
    CallView call;
    if (const auto error = DecodeCall(frame, call)) return impl_->Close(connection, error->code, error->reason);
    return ReceiveCall(connection, call, nowMs);
  }
  auto decoded = DecodeClientMessage(frame);
  if (!decoded) return impl_->Close(connection, decoded.error.code, decoded.error.reason);
  impl_->Receive(connection, *decoded.message, nowMs);
}

void RoomService::Dropped(ConnectionId connection, std::int64_t nowMs) {
  auto it = impl_->connections.find(connection);
  if (it == impl_->connections.end()) return;
  Session* session = it->second.session;
  if (session && impl_->Elsewhere(session->room)) return;
  if (it->second.state == State::AwaitingHello) impl_->helloDeadlines.erase({it->second.helloDeadlineMs, connection});
  impl_->EraseConnection(it);
  if (session) {
    session->connection.reset();
    impl_->SessionLostConnection(*session, nowMs);
  }
}

void RoomService::Left(ConnectionId connection, std::int64_t) {
  if (!impl_->ElsewhereForConnection(connection)) impl_->EndWithSession(connection);
}

void RoomService::Refuse(ConnectionId connection, CloseCode code, std::string_view reason, std::int64_t) {
  if (!impl_->ElsewhereForConnection(connection)) impl_->Close(connection, code, reason);
}

void RoomService::CloseAll(CloseCode code, std::string_view reason, std::int64_t) {
  // Everybody goes at once because the relay stops, not because a player left: nobody is told of the others. Each loop
  // closes the connections holding seats in its rooms; the first loop closes those holding none.
  impl_->stopping = true;
  std::vector<ConnectionId> all;
  for (const auto& [id, c] : impl_->connections) {
    const Room* room = c.session ? c.session->room : nullptr;
    if (room ? room->loop == impl_->here : impl_->here == 0) all.push_back(id);
  }
  for (ConnectionId id : all) impl_->Close(id, code, reason);
}

void RoomService::Tick(std::int64_t nowMs) { impl_->Tick(nowMs); }

std::int64_t RoomService::NextDeadlineMs() const {
  std::int64_t next = -1;
  if (!impl_->helloDeadlines.empty()) next = impl_->helloDeadlines.begin()->first;
  for (const auto& part : impl_->parts) {
    if (!part.seatExpiries.empty() && (next < 0 || part.seatExpiries.begin()->first < next))
      next = part.seatExpiries.begin()->first;
  }
  return next;
}

std::size_t RoomService::ConnectionCount() const { return impl_->connections.size(); }
std::size_t RoomService::SessionCount() const { return impl_->sessions.size(); }
std::size_t RoomService::RoomCount() const { return impl_->rooms.size(); }
std::uint64_t RoomService::CallsRelayed() const {
  std::uint64_t sum = 0;
  for (const auto& part : impl_->parts) sum += part.callsRelayed.load(std::memory_order_relaxed);
  return sum;
}
std::uint64_t RoomService::CallsDelivered() const {
  std::uint64_t sum = 0;
  for (const auto& part : impl_->parts) sum += part.callsDelivered.load(std::memory_order_relaxed);
  return sum;
}

}  // namespace relay
