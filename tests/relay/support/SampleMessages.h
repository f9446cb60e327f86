/*
 * Builds two fixed lists of protocol messages, one for each direction, for tests that need to go
 * through the message kinds. Each call returns a fresh list, so a caller may change its copy.
 */
#pragma once

#include <string>
#include <vector>

#include "relay/protocol/Protocol.h"

namespace relay::test {

// One sample of every message, with fields away from their defaults so a field left out or swapped shows.
inline std::vector<ClientMessage> EveryClientMessage() {
  // Some kinds appear twice to cover both values of a flag, negative options or an empty argument
  // list. The nickname with an emoji has more bytes than characters, and 0xDEADBEEF does not fit a
  // signed 32-bit integer.
  return {
      msg::Hello{"noughts-and-crosses", "1.2", "0123456789abcdef", 77},
      msg::Hello{"app", "1", "", 0},
      msg::SetNickname{"12Mia"},
      msg::SetNickname{"3Zoë 🐱"},
      msg::JoinRandom{},
      msg::CreateRoom{"room-7", RoomOptions{2, true, 20000}},
      msg::CreateRoom{"hidden", RoomOptions{-5, false, -1}},
      msg::JoinRoom{"room-7"},
      msg::LeaveRoom{true},
      msg::LeaveRoom{false},
      msg::Call{Target::All, 1001, "RPCStartPlaying", {}},
      msg::Call{Target::Others,
                -3,
                "RPCMultiPlayerPlayMove",
                {std::int32_t{2}, std::int32_t{-1}, 4.8f, -2.4f, std::string("x\ny"), std::string()}},
      msg::Ping{0xDEADBEEF},
  };
}

inline std::vector<ServerMessage> EveryServerMessage() {
  // The second Joined has number 4 in a list of two players, so a number cannot be mistaken for a
  // list position.
  return {
      msg::Welcome{"tok", true, true, 9},
      msg::Welcome{"tok2", false, false, 0},
      msg::Joined{"room-7", true, 1, RoomOptions{2, true, 20000}, {PlayerInfo{1, "3Mia", true}}},
      msg::Joined{"r", false, 4, RoomOptions{3, false, 0}, {PlayerInfo{1, "a", false}, PlayerInfo{4, "b", true}}},
      msg::JoinRandomFailed{FailCode::NoOpenRoom, "no open room"},
      msg::CreateFailed{FailCode::NameTaken, "room name taken"},
      msg::JoinFailed{FailCode::RoomFull, "room full"},
      msg::PlayerEntered{PlayerInfo{2, "12Mia", true}},
      msg::PlayerInactive{2},
      msg::PlayerReturned{3},
      msg::PlayerLeft{-7},
      msg::CallDelivered{2, 41, 1001, "RPCMultiPlayerPlayMove", {std::int32_t{0}, 1.5f, std::string("ö")}},
      msg::Left{},
      msg::Pong{5},
      msg::Goodbye{CloseCode::GoingAway, "relay shutting down"},
  };
}

}  // namespace relay::test
