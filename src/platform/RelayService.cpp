/*
 * Keeps the registered listeners and views and delivers what arrives: room callbacks to the
 * listeners, remote calls to the view with their id and then to its handlers by name. Both
 * registries hold plain pointers, so owners must unregister before they go.
 */
#include "platform/RelayService.h"

#include <algorithm>
#include <string>

#include "platform/RelayView.h"

namespace ttt {

void RelayService::AddCallbacks(RelayCallbacks* callbacks) {
  // A second registration is ignored, so no listener is called twice for one event.
  if (std::find(callbacks_.begin(), callbacks_.end(), callbacks) == callbacks_.end()) callbacks_.push_back(callbacks);
}

void RelayService::RemoveCallbacks(RelayCallbacks* callbacks) { std::erase(callbacks_, callbacks); }

void RelayService::AddView(RelayView* view) { views_[view->id()] = view; }

void RelayService::RemoveView(const RelayView* view) {
  auto it = views_.find(view->id());
  // A newer view may have taken the id; the old one's removal must not unregister it.
  if (it != views_.end() && it->second == view) views_.erase(it);
}

void RelayService::ForEachListener(const std::function<void(RelayCallbacks&)>& deliver) {
  // Callbacks may add or remove listeners: the copy keeps the loop valid, and the check skips one
  // removed meanwhile.
  const std::vector<RelayCallbacks*> now = callbacks_;
  for (RelayCallbacks* listener : now) {
    if (std::find(callbacks_.begin(), callbacks_.end(), listener) != callbacks_.end()) deliver(*listener);
  }
}

void RelayService::DeliverCall(int viewId, int sender, const std::string& method, const std::vector<RelayArg>& args) {
  auto it = views_.find(viewId);
  if (it == views_.end()) {
    log_.Info("Relay call " + method + " dropped: no view " + std::to_string(viewId));
    return;
  }
  it->second->Receive(sender, method, args);
}

void RelayView::Receive(int sender, const std::string& method, const std::vector<RelayArg>& args) {
  auto it = handlers_.find(method);
  if (it == handlers_.end()) {
    relay_.log().Info("Relay call " + method + " dropped: view " + std::to_string(id_) + " has no such handler");
    return;
  }
  sender_ = sender;
  // Handlers run inside the test, in order of registration; the first that fits returns true and
  // stops the search.
  const bool handled = std::any_of(it->second.begin(), it->second.end(), [&](const auto& h) { return h(args); });
  if (!handled) {
    relay_.log().Info("Relay call " + method + " dropped: wrong arguments for view " + std::to_string(id_));
  }
}

}  // namespace ttt
