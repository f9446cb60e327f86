#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "relay/rooms/RoomService.h"

namespace relay::test {

// Keeps what the room rules send to each connection, and how each was closed.
struct RecordingOutbox : Outbox {
  struct Closing {
    CloseCode code;
    std::string reason;
  };

  void Send(ConnectionId connection, const ServerMessage& message) override { sent[connection].push_back(message); }
  void Close(ConnectionId connection, CloseCode code, std::string_view reason) override {
    closed[connection] = Closing{code, std::string(reason)};
  }

  // Everything sent to the connection since the last Take.
  std::vector<ServerMessage> Take(ConnectionId connection) { return std::exchange(sent[connection], {}); }

  template <typename M>
  std::vector<M> TakeOf(ConnectionId connection) {
    std::vector<M> of;
    for (ServerMessage& m : Take(connection)) {
      if (auto* p = std::get_if<M>(&m)) of.push_back(std::move(*p));
    }
    return of;
  }

  // The messages of one kind, taken out; the others stay.
  template <typename M>
  std::vector<M> TakeOnly(ConnectionId connection) {
    std::vector<M> of;
    auto& all = sent[connection];
    for (auto it = all.begin(); it != all.end();) {
      if (auto* p = std::get_if<M>(&*it)) {
        of.push_back(std::move(*p));
        it = all.erase(it);
      } else {
        ++it;
      }
    }
    return of;
  }

  std::map<ConnectionId, std::vector<ServerMessage>> sent;
  std::map<ConnectionId, Closing> closed;
};

}  // namespace relay::test
