/*
 * Carries the game's relay requests to a relay client and turns the client's events into the
 * game's callbacks. Requests only start something: their outcome arrives as an event that Poll
 * takes from the client and Handle gives to the listeners, or to one view for a remote call. Room
 * and player state stay in the client, and queries convert it on each call.
 */
#include "platform/RelayClientService.h"

#include <string>
#include <type_traits>
#include <variant>

namespace ttt {

namespace {
RelayPlayer ToGame(const relay::Player& player) { return RelayPlayer{player.number, player.nickname}; }

// The relay's codes are 16-bit; the game's callbacks carry them signed as they are.
std::int16_t Code(std::uint16_t code) { return static_cast<std::int16_t>(code); }
}  // namespace

void RelayClientService::JoinRandomRoom() {
  // A refusal here is only logged; no listener is called, so the game gets no failure callback
  // from it.
  if (!client_.JoinRandomRoom()) log().Info("Relay refused to look for a room now");
}

void RelayClientService::CreateRoom(const std::string& name, const RelayRoomOptions& options) {
  relay::RoomOptions room;
  room.maxPlayers = options.maxPlayers;
  room.visible = options.isVisible;
  room.playerTtlMs = options.playerTtlMs;
  if (!client_.CreateRoom(name, room)) log().Info("Relay refused to create a room now");
}

void RelayClientService::JoinRoom(const std::string& name) {
  if (!client_.JoinRoom(name)) log().Info("Relay refused to join a room now");
}

std::vector<RelayPlayer> RelayClientService::OtherPlayers() const {
  std::vector<RelayPlayer> out;
  for (const relay::Player& player : client_.OtherPlayers()) out.push_back(ToGame(player));
  return out;
}

std::optional<RelayPlayer> RelayClientService::LocalPlayer() const {
  const std::optional<relay::Player> local = client_.LocalPlayer();
  if (!local) return std::nullopt;
  return ToGame(*local);
}

bool RelayClientService::SendCall(int viewId, RelayTarget target, const std::string& method,
                                  const std::vector<RelayArg>& args) {
  // Any target but All becomes Others; the arguments pass through unconverted.
  const relay::Target to = target == RelayTarget::All ? relay::Target::All : relay::Target::Others;
  return client_.SendCall(to, viewId, method, args);
}

void RelayClientService::Poll() {
  // Events are handled in the order the client returns them, so calls and room changes reach the
  // game in sequence.
  for (const relay::ClientEvent& event : client_.Poll()) Handle(event);
}

void RelayClientService::Handle(const relay::ClientEvent& event) {
  namespace ev = relay::event;
  // Each event type compiles to its own branch, and a type without one does nothing, so a new
  // event needs a branch here to have any effect.
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Connected>) {
          ForEachListener([](RelayCallbacks& c) { c.OnConnectedToMaster(); });
        } else if constexpr (std::is_same_v<E, ev::Disconnected>) {
          ForEachListener([&e](RelayCallbacks& c) { c.OnDisconnected(e.reason); });
        } else if constexpr (std::is_same_v<E, ev::Reconnecting>) {
          log().Info("Relay: connection lost, resuming");
          ForEachListener([](RelayCallbacks& c) { c.OnConnectionInterrupted(); });
        } else if constexpr (std::is_same_v<E, ev::Resumed>) {
          log().Info("Relay: connection resumed");
          ForEachListener([](RelayCallbacks& c) { c.OnConnectionResumed(); });
        } else if constexpr (std::is_same_v<E, ev::Joined>) {
          // The creator hears OnCreatedRoom before OnJoinedRoom; a player joining an existing room
          // hears only the second.
          if (e.created) ForEachListener([](RelayCallbacks& c) { c.OnCreatedRoom(); });
          ForEachListener([](RelayCallbacks& c) { c.OnJoinedRoom(); });
        } else if constexpr (std::is_same_v<E, ev::JoinRandomFailed>) {
          // A code above 32767 turns negative: 40000 arrives as -25536.
          ForEachListener([&e](RelayCallbacks& c) { c.OnJoinRandomFailed(Code(e.code), e.message); });
        } else if constexpr (std::is_same_v<E, ev::CreateFailed>) {
          ForEachListener([&e](RelayCallbacks& c) { c.OnCreateRoomFailed(Code(e.code), e.message); });
        } else if constexpr (std::is_same_v<E, ev::JoinFailed>) {
          // Listeners are not told of this failure; it only reaches the log.
          log().Info("Cannot join the room" + e.message);
        } else if constexpr (std::is_same_v<E, ev::PlayerEntered>) {
          const RelayPlayer player = ToGame(e.player);
          log().Info("Relay: player " + std::to_string(player.number) + " entered the room");
          ForEachListener([&player](RelayCallbacks& c) { c.OnPlayerEnteredRoom(player); });
        } else if constexpr (std::is_same_v<E, ev::PlayerLeft>) {
          // Only the number is filled in and the nickname stays empty. Listeners must match by
          // number, since comparing whole players with == also compares nicknames.
          const RelayPlayer player{e.player, {}};
          log().Info("Relay: player " + std::to_string(player.number) + " left the room");
          ForEachListener([&player](RelayCallbacks& c) { c.OnPlayerLeftRoom(player); });
        } else if constexpr (std::is_same_v<E, ev::PlayerReturned>) {
          const RelayPlayer player{e.player, {}};
          ForEachListener([&player](RelayCallbacks& c) { c.OnPlayerReturned(player); });
        } else if constexpr (std::is_same_v<E, ev::CallReceived>) {
          // Goes to the view with this id, not to the listeners.
          DeliverCall(e.viewId, e.sender, e.method, e.args);
        } else if constexpr (std::is_same_v<E, ev::Left>) {
          ForEachListener([](RelayCallbacks& c) { c.OnLeftRoom(); });
        }
        // A seat going inactive changes nothing in the game: the match runs on and resumes when it is back.
      },
      event);
}

}  // namespace ttt
