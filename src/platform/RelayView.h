#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/RelayService.h"

namespace ttt {

// One object's shared view on the relay: remote calls sent through it reach the view with the same id on the
// other devices, where each named handler runs with its typed arguments. A name may have handlers for several
// argument lists (a newer sender adds trailing arguments); the first that fits runs. A call whose name has no
// handler, or whose arguments fit none of its handlers, is dropped with one log line.
class RelayView {
 public:
  // The view ids of the objects that talk to each other.
  static constexpr int kBoard = 1;
  static constexpr int kGamePlayManager = 2;
  static constexpr int kNetworkManager = 3;

  RelayView(RelayService& relay, int viewId) : relay_(relay), id_(viewId) { relay_.AddView(this); }
  RelayView(const RelayView&) = delete;
  RelayView& operator=(const RelayView&) = delete;
  ~RelayView() { relay_.RemoveView(this); }

  int id() const { return id_; }

  // Registers `handler` for calls named `method`; Args are std::int32_t, float or std::string.
  template <class... Args>
  void On(const std::string& method, std::function<void(Args...)> handler) {
    handlers_[method].push_back([handler = std::move(handler)](const std::vector<RelayArg>& args) {
      return Invoke(handler, args, std::index_sequence_for<Args...>{});
    });
  }

  // Sends the call; false when it could not go out.
  bool Call(RelayTarget target, const std::string& method, const std::vector<RelayArg>& args = {}) {
    return relay_.SendCall(id_, target, method, args);
  }

  // A call that arrived for this view from the player numbered `sender` (the relay's stamp).
  void Receive(int sender, const std::string& method, const std::vector<RelayArg>& args);
  // While a handler runs: the relay's number of the player who sent the call.
  int sender() const { return sender_; }

 private:
  template <class... Args, std::size_t... I>
  static bool Invoke(const std::function<void(Args...)>& handler, const std::vector<RelayArg>& args,
                     std::index_sequence<I...>) {
    if (args.size() != sizeof...(Args)) return false;
    if (!(std::holds_alternative<Args>(args[I]) && ...)) return false;
    handler(std::get<Args>(args[I])...);
    return true;
  }

  RelayService& relay_;
  int id_;
  std::map<std::string, std::vector<std::function<bool(const std::vector<RelayArg>&)>>> handlers_;
  int sender_ = 0;
};

}  // namespace ttt
