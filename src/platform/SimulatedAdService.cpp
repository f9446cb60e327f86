/*
 * Imitates an advert service on a clock that its caller moves, and delivers events from its own
 * worker thread. Load only notes when an advert is due; Advance marks due adverts as loaded or
 * failed and queues the matching event, which Run takes off the queue and calls. One mutex guards
 * the adverts, the clock and the queue. It is released while an event runs, so handlers may call
 * methods such as Show.
 */
#include "platform/SimulatedAdService.h"

#include <utility>

namespace ttt {

// The thread may enter Run at once, so the mutex, queue and condition variables must be declared
// before worker_: members are initialised in declaration order.
SimulatedAdService::SimulatedAdService(Config config) : config_(config), worker_([this] { Run(); }) {}

SimulatedAdService::~SimulatedAdService() {
  {
    // Setting the flag under the lock keeps the worker from missing it between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Events still queued run before this returns, so whatever their handlers use must still exist.
  worker_.join();
}

void SimulatedAdService::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Testing the queue instead of stopping_ lets the worker deliver what is left before it ends.
    if (queue_.empty()) return;
    // Moved out first, because other threads may change the queue while the event runs unlocked.
    auto event = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    event();
    lock.lock();
    busy_ = false;
    if (queue_.empty()) drained_.notify_all();
  }
}

// The caller must hold mutex_. An empty function is dropped here, since calling one would throw on
// the worker thread.
void SimulatedAdService::Post(std::function<void()> event) {
  if (!event) return;
  queue_.push_back(std::move(event));
  wake_.notify_one();
}

// Must not be called from an event handler: busy_ stays true until the handler returns, so the
// wait would never end.
void SimulatedAdService::Flush() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// The caller must hold mutex_ for the lookup and for as long as it uses the pointer.
SimulatedAdService::Slot* SimulatedAdService::Find(std::uint64_t id) {
  auto it = adverts_.find(id);
  return it == adverts_.end() ? nullptr : &it->second;
}

const SimulatedAdService::Slot* SimulatedAdService::Find(std::uint64_t id) const {
  auto it = adverts_.find(id);
  return it == adverts_.end() ? nullptr : &it->second;
}

void SimulatedAdService::Initialize(const std::string& appId) {
  std::lock_guard lock(mutex_);
  appId_ = appId;
}

std::string SimulatedAdService::InitializedWith() const {
  std::lock_guard lock(mutex_);
  return appId_;
}

AdService::Advert SimulatedAdService::CreateBanner(const std::string& adUnitId, BannerSize, BannerPosition) {
  std::lock_guard lock(mutex_);
  const Advert advert{nextId_++, Kind::Banner};
  adverts_[advert.id] = Slot{Kind::Banner, adUnitId, {}, false, false, false, 0.0};
  return advert;
}

AdService::Advert SimulatedAdService::CreateInterstitial(const std::string& adUnitId) {
  std::lock_guard lock(mutex_);
  const Advert advert{nextId_++, Kind::Interstitial};
  adverts_[advert.id] = Slot{Kind::Interstitial, adUnitId, {}, false, false, false, 0.0};
  return advert;
}

void SimulatedAdService::Subscribe(Advert advert, Events events) {
  std::lock_guard lock(mutex_);
  if (Slot* slot = Find(advert.id)) slot->events = std::move(events);
}

void SimulatedAdService::Load(Advert advert, const Request&) {
  std::lock_guard lock(mutex_);
  Slot* slot = Find(advert.id);
  // A failed load leaves both flags false and can be tried again. An interstitial stays loaded
  // after its showing, so another showing needs a new advert.
  if (slot == nullptr || slot->loading || slot->loaded) return;
  slot->loading = true;
  slot->dueAt = now_ + config_.loadDelaySeconds;
}

void SimulatedAdService::Advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
  for (auto& [id, slot] : adverts_) {
    // The small tolerance covers rounding: many added frame steps can end a hair below the due
    // time, which would cost one more frame.
    if (!slot.loading || now_ + 1e-9 < slot.dueAt) continue;
    slot.loading = false;
    const Advert sender{id, slot.kind};
    if (config_.failLoads) {
      // The event carries its own copy of the handler, as it runs later without the lock; a new
      // Subscribe does not change events already queued.
      auto failed = slot.events.failedToLoad;
      if (failed) Post([failed, sender] { failed(sender, Failure{"no fill"}); });
    } else {
      slot.loaded = true;
      Post(slot.events.loaded ? std::function<void()>([loaded = slot.events.loaded, sender] { loaded(sender); })
                              : std::function<void()>());
    }
  }
}

bool SimulatedAdService::IsLoaded(Advert interstitial) const {
  std::lock_guard lock(mutex_);
  const Slot* slot = Find(interstitial.id);
  return slot != nullptr && slot->kind == Kind::Interstitial && slot->loaded && !slot->shownOnce;
}

void SimulatedAdService::Show(Advert interstitial) {
  std::lock_guard lock(mutex_);
  Slot* slot = Find(interstitial.id);
  if (slot == nullptr || slot->kind != Kind::Interstitial || !slot->loaded || slot->shownOnce) return;
  slot->shownOnce = true;
  showingInterstitial_ = interstitial.id;
  if (auto opening = slot->events.opening) Post([opening, interstitial] { opening(interstitial); });
}

bool SimulatedAdService::LoadPending() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, slot] : adverts_) {
    if (slot.loading) return true;
  }
  return false;
}

bool SimulatedAdService::BannerShown() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, slot] : adverts_) {
    // A banner counts as shown from the moment it has loaded, without a Show call.
    if (slot.kind == Kind::Banner && slot.loaded) return true;
  }
  return false;
}

bool SimulatedAdService::InterstitialShowing() const {
  std::lock_guard lock(mutex_);
  return showingInterstitial_ != 0;
}

void SimulatedAdService::CloseInterstitial() {
  std::lock_guard lock(mutex_);
  const Slot* slot = Find(showingInterstitial_);
  if (slot == nullptr) return;
  // Taken before the id is cleared, because the event must still name the advert.
  const Advert sender{showingInterstitial_, Kind::Interstitial};
  showingInterstitial_ = 0;
  if (auto closed = slot->events.closed) Post([closed, sender] { closed(sender); });
}

void SimulatedAdService::LeaveThroughInterstitial() {
  std::lock_guard lock(mutex_);
  const Slot* slot = Find(showingInterstitial_);
  if (slot == nullptr) return;
  const Advert sender{showingInterstitial_, Kind::Interstitial};
  // The interstitial stays on show; only CloseInterstitial ends it.
  if (auto leaving = slot->events.leavingApplication) Post([leaving, sender] { leaving(sender); });
}

}  // namespace ttt
