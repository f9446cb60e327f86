/*
 * Keeps rooms and their seats in a map in the hub, and clients act on that map directly through a
 * reference, so a hub has to outlive its clients. Whatever happens in a room goes into the event
 * queues of the clients seated there, and a client hears of it when it next polls. Time stands
 * still until Advance moves it, which is also when held seats expire and empty rooms disappear.
 */
#pragma once

// A stand-in for the in-process relay while that one is being written: rooms, numbers, time to live and calls, no
// encoding. Same surface as relay::InProcessRelay for what the scenario tests use.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "relay/client/Client.h"

namespace ttt::test {

// FakeClient needs only a reference to the hub here; the bodies that reach into rooms follow
// below, once FakeRelay is complete.
class FakeRelay;

class FakeClient final : public relay::Client {
 public:
  explicit FakeClient(FakeRelay& hub) : hub_(hub) {}
  ~FakeClient() override;
  void Connect(const relay::ConnectSettings&) override;
  void Disconnect() override;
  bool IsConnected() const override { return connected_; }
  void SetNickname(std::string nickname) override { nickname_ = std::move(nickname); }
  bool JoinRandomRoom() override;
  bool CreateRoom(std::string name, relay::RoomOptions options) override;
  // Entry by name is refused, so a client that left as inactive cannot take its held seat back
  // this way.
  bool JoinRoom(std::string) override { return false; }
  bool LeaveRoom(bool becomeInactive) override;
  bool InRoom() const override { return !room_.empty(); }
  std::optional<relay::Player> LocalPlayer() const override;
  std::vector<relay::Player> OtherPlayers() const override;
  bool SendCall(relay::Target target, std::int32_t viewId, std::string method, std::vector<relay::Arg> args) override;
  // Connecting completes here: until the first poll after Connect, IsConnected is false and
  // joining or creating a room is refused. The exchange hands over the queue and leaves it empty,
  // so each event is delivered once.
  std::vector<relay::ClientEvent> Poll() override {
    if (pendingConnect_) {
      pendingConnect_ = false;
      connected_ = true;
      events_.push_back(relay::event::Connected{});
    }
    return std::exchange(events_, {});
  }
  // The callback is dropped, so events are seen only by polling.
  void SetWakeUp(std::function<void()>) override {}

 private:
  friend class FakeRelay;
  FakeRelay& hub_;
  bool connected_ = false;
  bool pendingConnect_ = false;
  std::string nickname_;
  // Empty means not in a room, so a room needs a non-empty name.
  std::string room_;
  std::int32_t number_ = 0;
  std::vector<relay::ClientEvent> events_;
};

class FakeRelay {
 public:
  struct Seat {
    // Null once the client was cut off, left as inactive or was destroyed; Tell and SendCall skip
    // such seats.
    FakeClient* client = nullptr;
    std::int32_t number = 0;
    std::string nickname;
    bool active = true;
    std::int64_t inactiveSince = 0;
  };
  struct Room {
    std::vector<Seat> seats;
    // Only counts up, so numbers are not reused within a room: if player 1 leaves players 1 and 2,
    // the next to enter is 3.
    std::int32_t next = 1;
    relay::RoomOptions options;
  };

  std::unique_ptr<FakeClient> MakeClient() { return std::make_unique<FakeClient>(*this); }
  void Advance(std::int64_t ms) {
    now_ += ms;
    for (auto& [name, room] : rooms_) {
      // The index moves on only when nothing was erased, since an erase shifts the next seat into
      // the same position.
      for (std::size_t i = 0; i < room.seats.size();) {
        Seat& seat = room.seats[i];
        // With a playerTtlMs of 10000, a seat inactive since 5000 goes once the clock reaches
        // 15000.
        if (!seat.active && now_ - seat.inactiveSince >= room.options.playerTtlMs) {
          // Copied first, because the erase invalidates the seat reference.
          const std::int32_t gone = seat.number;
          room.seats.erase(room.seats.begin() + static_cast<long>(i));
          Tell(room, nullptr, relay::event::PlayerLeft{gone});
        } else {
          ++i;
        }
      }
    }
    // A room whose last player left stays until this runs; until then its name is taken and a
    // random join can still enter it.
    std::erase_if(rooms_, [](const auto& r) { return r.second.seats.empty(); });
  }
  // Simulates a lost connection: unread events vanish and no Disconnected event is queued, while
  // the others see the player turn inactive. The client keeps its room name and number.
  void CutConnection(FakeClient& client) {
    client.connected_ = false;
    client.events_.clear();
    if (Room* room = RoomOf(client)) {
      for (Seat& s : room->seats) {
        if (s.client == &client) {
          s.active = false;
          s.client = nullptr;
          s.inactiveSince = now_;
          Tell(*room, nullptr, relay::event::PlayerInactive{s.number});
        }
      }
    }
  }

 private:
  friend class FakeClient;
  Room* RoomOf(const FakeClient& c) {
    auto it = rooms_.find(c.room_);
    return it == rooms_.end() ? nullptr : &it->second;
  }
  void Tell(Room& room, const FakeClient* except, const relay::ClientEvent& e) {
    for (Seat& s : room.seats) {
      if (s.client != nullptr && s.client != except) s.client->events_.push_back(e);
    }
  }
  void Seat_(Room& room, FakeClient& c, const std::string& name) {
    c.room_ = name;
    c.number_ = room.next++;
    room.seats.push_back(Seat{&c, c.number_, c.nickname_, true, 0});
  }
  std::map<std::string, Room> rooms_;
  std::int64_t now_ = 0;
};

inline FakeClient::~FakeClient() {
  if (FakeRelay::Room* room = hub_.RoomOf(*this)) {
    for (auto& s : room->seats) {
      // Keeps later events from being pushed into a destroyed client; the seat stays and the
      // others are told nothing.
      if (s.client == this) s.client = nullptr;
    }
  }
}
inline void FakeClient::Connect(const relay::ConnectSettings&) { pendingConnect_ = true; }
inline void FakeClient::Disconnect() {
  if (InRoom()) {
    FakeRelay::Room* room = hub_.RoomOf(*this);
    std::erase_if(room->seats, [this](const auto& s) { return s.client == this; });
    hub_.Tell(*room, this, relay::event::PlayerLeft{number_});
    room_.clear();
  }
  connected_ = false;
  events_.push_back(relay::event::Disconnected{});
}
// False means the request was refused outright; true means the outcome arrives as an event, even
// when no room was found.
inline bool FakeClient::JoinRandomRoom() {
  if (!connected_ || InRoom()) return false;
  for (auto& [name, room] : hub_.rooms_) {
    // Held inactive seats count too, so a room for two with one player away is full.
    if (room.options.visible && static_cast<int>(room.seats.size()) < room.options.maxPlayers) {
      // Seating comes first because it assigns the number that PlayerEntered announces.
      hub_.Seat_(room, *this, name);
      hub_.Tell(room, this, relay::event::PlayerEntered{relay::Player{number_, nickname_, true}});
      events_.push_back(relay::event::Joined{false});
      return true;
    }
  }
  events_.push_back(relay::event::JoinRandomFailed{32760, "no open room"});
  return true;
}
inline bool FakeClient::CreateRoom(std::string name, relay::RoomOptions options) {
  if (!connected_ || InRoom()) return false;
  if (hub_.rooms_.count(name) != 0) {
    events_.push_back(relay::event::CreateFailed{32766, "name taken"});
    return true;
  }
  FakeRelay::Room& room = hub_.rooms_[name];
  room.options = options;
  hub_.Seat_(room, *this, name);
  events_.push_back(relay::event::Joined{true});
  return true;
}
inline bool FakeClient::LeaveRoom(bool becomeInactive) {
  FakeRelay::Room* room = hub_.RoomOf(*this);
  if (room == nullptr) return false;
  // A full leave frees the seat at once; otherwise it is held with its number until Advance finds
  // playerTtlMs used up.
  if (!becomeInactive) {
    std::erase_if(room->seats, [this](const auto& s) { return s.client == this; });
    hub_.Tell(*room, this, relay::event::PlayerLeft{number_});
    room_.clear();
    events_.push_back(relay::event::Left{});
    return true;
  }
  for (auto& s : room->seats) {
    if (s.client == this) {
      s.client = nullptr;
      s.active = false;
      s.inactiveSince = hub_.now_;
    }
  }
  hub_.Tell(*room, this, relay::event::PlayerInactive{number_});
  room_.clear();
  events_.push_back(relay::event::Left{});
  return true;
}
inline std::optional<relay::Player> FakeClient::LocalPlayer() const {
  if (!InRoom()) return std::nullopt;
  return relay::Player{number_, nickname_, true};
}
inline std::vector<relay::Player> FakeClient::OtherPlayers() const {
  std::vector<relay::Player> out;
  auto it = hub_.rooms_.find(room_);
  if (it == hub_.rooms_.end()) return out;
  for (const auto& s : it->second.seats) {
    // Inactive players are listed as well, marked by their active flag.
    if (s.number != number_) out.push_back(relay::Player{s.number, s.nickname, s.active});
  }
  return out;
}
inline bool FakeClient::SendCall(relay::Target target, std::int32_t viewId, std::string method,
                                 std::vector<relay::Arg> args) {
  FakeRelay::Room* room = hub_.RoomOf(*this);
  if (room == nullptr) return false;
  const relay::ClientEvent e = relay::event::CallReceived{number_, viewId, method, args};
  for (auto& s : room->seats) {
    // With Target::All the sender gets its own call back through its queue at its next poll, not
    // during the send.
    if (s.client != nullptr && (s.client != this || target == relay::Target::All)) s.client->events_.push_back(e);
  }
  return true;
}

}  // namespace ttt::test
