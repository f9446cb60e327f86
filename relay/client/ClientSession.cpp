/*
 * Keeps the client's view of its session, seat and players across connections, and turns relay
 * messages into changes of that view, queued events and messages to send back. ConnectionOpened
 * gives the Hello that starts a connection; the Welcome answering it makes the session live
 * through ApplyWelcome. Operations hand back a message at once or, while no welcomed connection is
 * up, leave it stored for ApplyWelcome to send. ConnectionLost keeps the stored state for a
 * resume, while End clears all of it but the nickname and the queued events. Events wait in
 * events_ until TakeEvents.
 */
#include "relay/client/ClientSession.h"

#include <algorithm>
#include <utility>

#include "relay/protocol/Codec.h"

namespace relay {
namespace {

// How many of its own latest calls a client keeps to send again after a dropped connection.
constexpr std::size_t kKeptSentCalls = 32;

// True when the relay's decoder would take the message: a client never sends what would get it cut off.
bool Fits(const ClientMessage& message) { return static_cast<bool>(DecodeClientMessage(Encode(message))); }

Player ToPlayer(const PlayerInfo& info) { return Player{info.number, info.nickname, info.active}; }

}  // namespace

// live_ stays false until the Welcome is applied, so operations called in between are stored and
// not sent ahead of the relay's answer.
msg::Hello ClientSession::ConnectionOpened(const ConnectSettings& settings) {
  ended_ = false;
  live_ = false;
  return msg::Hello{settings.appId, settings.appVersion, token_, lastCallSeq_};
}

bool ClientSession::ConnectionLost(CloseCode cause, const std::string& reason) {
  const bool wasLive = live_;
  live_ = false;
  // After a Goodbye the session has already ended, so the loss of the connection that follows
  // queues no second Disconnected and asks for no resume.
  if (ended_) return false;
  if (welcomed_) {
    // Once per break: the attempts that fail while the relay is out of reach say nothing new.
    if (wasLive) events_.push_back(event::Reconnecting{});
    return true;
  }
  // A connection that fails before any Welcome has no session to resume, so the first failure is
  // final.
  End(cause, reason);
  return false;
}

// May be called more than once: ended_ lets one Disconnected through until ConnectionOpened clears
// it. nickname_ is kept on purpose of the next session, whose Welcome sends it again.
void ClientSession::End(CloseCode cause, const std::string& reason) {
  if (!ended_) events_.push_back(event::Disconnected{cause, reason});
  ended_ = true;
  live_ = false;
  welcomed_ = false;
  token_.clear();
  lastCallSeq_ = 0;
  callsSent_ = 0;
  sentCalls_.clear();
  pending_.reset();
  inRoom_ = false;
  room_.clear();
  localNumber_ = 0;
  players_.clear();
}

// Forgets the seat and the request waiting on it, but leaves the token and the call counters
// alone, because the session itself may go on.
void ClientSession::LoseRoom() {
  inRoom_ = false;
  room_.clear();
  localNumber_ = 0;
  players_.clear();
  pending_.reset();
}

std::vector<ClientMessage> ClientSession::Apply(const ServerMessage& message) {
  std::vector<ClientMessage> replies;
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::Welcome>) {
          ApplyWelcome(m, replies);
        } else if constexpr (std::is_same_v<M, msg::Joined>) {
          ApplyJoined(m);
        } else if constexpr (std::is_same_v<M, msg::JoinRandomFailed>) {
          pending_.reset();
          events_.push_back(event::JoinRandomFailed{static_cast<std::uint16_t>(m.code), m.message});
        } else if constexpr (std::is_same_v<M, msg::CreateFailed>) {
          pending_.reset();
          events_.push_back(event::CreateFailed{static_cast<std::uint16_t>(m.code), m.message});
        } else if constexpr (std::is_same_v<M, msg::JoinFailed>) {
          pending_.reset();
          events_.push_back(event::JoinFailed{static_cast<std::uint16_t>(m.code), m.message});
        } else if constexpr (std::is_same_v<M, msg::PlayerEntered>) {
          // A return here leaves just the visitor; Apply still returns the replies gathered so
          // far.
          if (!inRoom_) return;
          if (Player* known = FindPlayer(m.player.number)) {
            *known = ToPlayer(m.player);
          } else {
            // Inserts before the first higher number, which keeps players_ sorted: 3 entering a
            // room of 1, 2 and 5 goes in front of 5.
            const auto at = std::find_if(players_.begin(), players_.end(),
                                         [&](const Player& p) { return p.number > m.player.number; });
            players_.insert(at, ToPlayer(m.player));
          }
          events_.push_back(event::PlayerEntered{ToPlayer(m.player)});
        } else if constexpr (std::is_same_v<M, msg::PlayerInactive> || std::is_same_v<M, msg::PlayerReturned>) {
          // PlayerInactive and PlayerReturned differ in the flag they set and the event they make.
          // A number without a seat here changes nothing.
          Player* player = inRoom_ ? FindPlayer(m.player) : nullptr;
          if (!player) return;
          player->active = std::is_same_v<M, msg::PlayerReturned>;
          if constexpr (std::is_same_v<M, msg::PlayerInactive>) events_.push_back(event::PlayerInactive{m.player});
          if constexpr (std::is_same_v<M, msg::PlayerReturned>) events_.push_back(event::PlayerReturned{m.player});
        } else if constexpr (std::is_same_v<M, msg::PlayerLeft>) {
          if (!inRoom_ || !FindPlayer(m.player)) return;
          std::erase_if(players_, [&](const Player& p) { return p.number == m.player; });
          events_.push_back(event::PlayerLeft{m.player});
        } else if constexpr (std::is_same_v<M, msg::CallDelivered>) {
          // A call sent again after a resume that this client already had is dropped: each arrives once.
          if (!inRoom_ || m.seq <= lastCallSeq_) return;
          // The next Hello reports this number, so it must move on with each call that is passed
          // to the caller.
          lastCallSeq_ = m.seq;
          events_.push_back(event::CallReceived{m.sender, m.viewId, m.method, m.args});
        } else if constexpr (std::is_same_v<M, msg::Left>) {
          // A Left without a pending leave is handled the same way: the seat is gone and the
          // caller hears of it.
          LoseRoom();
          events_.push_back(event::Left{});
        } else if constexpr (std::is_same_v<M, msg::Goodbye>) {
          End(m.code, m.reason);
        }
      },
      message);
  return replies;
}

// Sorts a Welcome into two cases. A resumed session keeps its state and sends again what the relay
// lacks; any other Welcome starts a new session, and the caller is told of a loss if a room or a
// request was held.
void ClientSession::ApplyWelcome(const msg::Welcome& welcome, std::vector<ClientMessage>& replies) {
  live_ = true;
  // All three must hold: a session stood here, the relay says it resumed one, and the token is the
  // same.
  const bool resumed = welcomed_ && welcome.resumed && welcome.sessionToken == token_;
  // This and the two seat flags below are read before LoseRoom, which clears pending_ and inRoom_.
  const bool leaving = pending_ && std::holds_alternative<msg::LeaveRoom>(*pending_);
  if (resumed) {
    const bool seatKept = inRoom_ && welcome.inRoom;
    const bool seatLost = inRoom_ && !welcome.inRoom && !leaving;
    if (inRoom_ && !welcome.inRoom) {
      // A seat that vanished while a leave was waiting means the leave was done and its answer got
      // lost, so the caller gets Left and not a Disconnected.
      if (leaving) {
        LoseRoom();
        events_.push_back(event::Left{});
      } else {
        LoseRoom();
        events_.push_back(event::Disconnected{CloseCode::SeatLost, "seat lost while away"});
        events_.push_back(event::Connected{});
      }
    }
    if (!seatLost) events_.push_back(event::Resumed{});
    if (!nickname_.empty()) replies.push_back(msg::SetNickname{nickname_});
    if (seatKept) {
      // Calls are numbered from 1, and the newest kept one has number callsSent_. With 40 sent and
      // 32 kept, the first kept is 40 - 32 + 1 = 9; if the relay received 38, the entries at 30
      // and 31, calls 39 and 40, are sent again.
      const std::uint32_t firstKept = callsSent_ - static_cast<std::uint32_t>(sentCalls_.size()) + 1;
      for (std::size_t i = 0; i < sentCalls_.size(); ++i) {
        if (firstKept + i > welcome.callsReceived) replies.push_back(sentCalls_[i]);
      }
    }
    // A room request the relay did not act on is sent again; a leave it did act on is done.
    if (pending_ && (leaving ? welcome.inRoom : !welcome.inRoom)) replies.push_back(*pending_);
    return;
  }
  // The old session held something that the new one does not, so the caller sees a Disconnected
  // followed by a Connected and knows to join again.
  if (welcomed_ && (inRoom_ || pending_)) {
    LoseRoom();
    events_.push_back(event::Disconnected{CloseCode::ConnectionLost, "session expired"});
    events_.push_back(event::Connected{});
  } else if (!welcomed_) {
    events_.push_back(event::Connected{});
  } else {
    // A session that held nothing: a new one takes its place and nothing was lost.
    events_.push_back(event::Resumed{});
  }
  welcomed_ = true;
  token_ = welcome.sessionToken;
  // Both sides count calls from the start in a new session; old numbers would make Apply drop new
  // calls and upset the count of what to send again.
  lastCallSeq_ = 0;
  callsSent_ = 0;
  sentCalls_.clear();
  if (!nickname_.empty()) replies.push_back(msg::SetNickname{nickname_});
  if (pending_) replies.push_back(*pending_);
}

void ClientSession::ApplyJoined(const msg::Joined& joined) {
  std::vector<Player> now;
  for (const PlayerInfo& info : joined.players) now.push_back(ToPlayer(info));
  // Sorted by number, as PlayerEntered in Apply relies on that order to find its place.
  std::sort(now.begin(), now.end(), [](const Player& a, const Player& b) { return a.number < b.number; });

  // The same room and the same own number mean the seat was kept. lastCallSeq_ is left as it is
  // here, so that calls delivered again are still recognised.
  if (inRoom_ && room_ == joined.room && localNumber_ == joined.localPlayer) {
    // The seat was taken back after a dropped connection: what changed meanwhile becomes events.
    for (const Player& before : players_) {
      const bool stayed =
          std::any_of(now.begin(), now.end(), [&](const Player& p) { return p.number == before.number; });
      if (!stayed) events_.push_back(event::PlayerLeft{before.number});
    }
    // With 1, 2 and 3 known before and 1, 3 (inactive) and 4 now, player 1 being local, the events
    // are PlayerLeft 2, PlayerInactive 3 and PlayerEntered 4.
    for (const Player& p : now) {
      if (p.number == localNumber_) continue;
      const Player* before = FindPlayer(p.number);
      if (!before) {
        events_.push_back(event::PlayerEntered{p});
      } else if (before->active && !p.active) {
        events_.push_back(event::PlayerInactive{p.number});
      } else if (!before->active && p.active) {
        events_.push_back(event::PlayerReturned{p.number});
      }
    }
    // Replaced after the comparison, because FindPlayer above looks in the old list.
    players_ = std::move(now);
    return;
  }
  inRoom_ = true;
  room_ = joined.room;
  roomOptions_ = joined.options;
  localNumber_ = joined.localPlayer;
  players_ = std::move(now);
  // A new room starts with no call seen; a number left from an earlier room would make Apply drop
  // the first calls of this one.
  lastCallSeq_ = 0;
  pending_.reset();
  events_.push_back(event::Joined{joined.created});
}

// Stores a copy before the request is moved out. pending_ bars other room requests and calls until
// an answer, or the loss of the room, clears it.
Outgoing ClientSession::Request(ClientMessage request) {
  pending_ = request;
  if (!live_) return {true, std::nullopt};
  return {true, std::move(request)};
}

// Works without a connection too: the name is stored and goes out with the next Welcome. A name
// that does not fit leaves the earlier one in place.
Outgoing ClientSession::SetNickname(std::string nickname) {
  msg::SetNickname message{std::move(nickname)};
  if (!Fits(message)) return {};
  nickname_ = message.nickname;
  if (!live_) return {true, std::nullopt};
  return {true, std::move(message)};
}

Outgoing ClientSession::JoinRandomRoom() {
  if (!IsConnected() || inRoom_ || pending_) return {};
  return Request(msg::JoinRandom{});
}

Outgoing ClientSession::CreateRoom(std::string name, RoomOptions options) {
  if (!IsConnected() || inRoom_ || pending_) return {};
  msg::CreateRoom message{std::move(name), options};
  // Refused before Request, so pending_ stays clear and another name can be tried at once.
  if (!Fits(message)) {
    events_.push_back(event::CreateFailed{static_cast<std::uint16_t>(FailCode::BadName), "bad room name"});
    return {};
  }
  return Request(std::move(message));
}

Outgoing ClientSession::JoinRoom(std::string name) {
  if (!IsConnected() || inRoom_ || pending_) return {};
  msg::JoinRoom message{std::move(name)};
  if (!Fits(message)) {
    events_.push_back(event::JoinFailed{static_cast<std::uint16_t>(FailCode::BadName), "bad room name"});
    return {};
  }
  return Request(std::move(message));
}

Outgoing ClientSession::LeaveRoom(bool becomeInactive) {
  // inRoom_ stays true until the relay answers, so the players can still be read, while pending_
  // already stops further calls.
  if (!IsConnected() || !inRoom_ || pending_) return {};
  return Request(msg::LeaveRoom{becomeInactive});
}

Outgoing ClientSession::SendCall(Target target, std::int32_t viewId, std::string method, std::vector<Arg> args) {
  if (!IsConnected() || !inRoom_ || pending_) return {};
  msg::Call call{target, viewId, std::move(method), std::move(args)};
  if (!Fits(call)) return {};
  // The count and the list move together, also while the connection is down, since ApplyWelcome
  // works out the number of each kept call from both.
  ++callsSent_;
  sentCalls_.push_back(call);
  if (sentCalls_.size() > kKeptSentCalls) sentCalls_.pop_front();
  if (!live_) return {true, std::nullopt};
  return {true, std::move(call)};
}

std::optional<Player> ClientSession::LocalPlayer() const {
  if (!inRoom_) return std::nullopt;
  for (const Player& p : players_) {
    if (p.number == localNumber_) return p;
  }
  return std::nullopt;
}

std::vector<Player> ClientSession::OtherPlayers() const {
  std::vector<Player> others;
  if (!inRoom_) return others;
  for (const Player& p : players_) {
    if (p.number != localNumber_) others.push_back(p);
  }
  return others;
}

std::vector<ClientEvent> ClientSession::TakeEvents() { return std::exchange(events_, {}); }

// The pointer goes stale once players_ gains, loses or replaces its entries, so use it before any
// such change.
Player* ClientSession::FindPlayer(std::int32_t number) {
  for (Player& p : players_) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

}  // namespace relay
