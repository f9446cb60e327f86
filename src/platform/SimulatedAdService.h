#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AdService.h"

namespace ttt {

// Stands in for a real advertising network: an advert loads after a configured game-time delay, or fails, and
// every event is raised on the service's own thread, as real services do.
class SimulatedAdService final : public AdService {
 public:
  struct Config {
    double loadDelaySeconds = 1.0;
    bool failLoads = false;
  };

  explicit SimulatedAdService(Config config);
  ~SimulatedAdService() override;
  SimulatedAdService(const SimulatedAdService&) = delete;
  SimulatedAdService& operator=(const SimulatedAdService&) = delete;

  void Initialize(const std::string& appId) override;
  Advert CreateBanner(const std::string& adUnitId, BannerSize size, BannerPosition position) override;
  Advert CreateInterstitial(const std::string& adUnitId) override;
  void Subscribe(Advert advert, Events events) override;
  void Load(Advert advert, const Request& request) override;
  bool IsLoaded(Advert interstitial) const override;
  // An interstitial can be shown once; it then no longer counts as loaded.
  void Show(Advert interstitial) override;

  // Moves the service's clock on with the game's frame; loads that are due complete then.
  void Advance(double seconds);
  void Flush() override;

  // What the screen shows: the loaded banner, and the interstitial while it is open.
  bool BannerShown() const;
  bool InterstitialShowing() const;
  // The player closed the open interstitial.
  void CloseInterstitial();
  // The player followed the open interstitial out of the game.
  void LeaveThroughInterstitial();
  std::string InitializedWith() const;
  // True while an advert is still loading.
  bool LoadPending() const;
  std::thread::id EventThread() const { return worker_.get_id(); }

 private:
  struct Slot {
    Kind kind = Kind::Banner;
    std::string unit;
    Events events;
    bool loading = false;
    bool loaded = false;
    bool shownOnce = false;
    double dueAt = 0.0;
  };

  void Post(std::function<void()> event);
  void Run();
  Slot* Find(std::uint64_t id);
  const Slot* Find(std::uint64_t id) const;

  const Config config_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::map<std::uint64_t, Slot> adverts_;
  std::uint64_t nextId_ = 1;
  double now_ = 0.0;
  std::string appId_;
  std::uint64_t showingInterstitial_ = 0;
  std::thread worker_;
};

}  // namespace ttt
