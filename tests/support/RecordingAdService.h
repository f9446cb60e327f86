/*
 * Stands in for a real advertising service: requests are logged as text in call order, queries and
 * shows are only counted, and no event is raised from here.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/AdService.h"

namespace ttt::test {

// An advertising service that answers at once on the calling thread and records what the game asked of it.
class RecordingAdService final : public AdService {
 public:
  // What IsLoaded answers; a test clears it to play an advert that is not ready.
  bool interstitialLoaded = true;
  mutable int loadedQueries = 0;
  int shows = 0;
  std::vector<std::string> calls;
  // Kept in order of subscription, so a test can reach the events the game registered.
  std::vector<Events> subscribed;

  void Initialize(const std::string& appId) override { calls.push_back("Initialize " + appId); }
  Advert CreateBanner(const std::string& unit, BannerSize, BannerPosition) override {
    calls.push_back("CreateBanner " + unit);
    // Ids are fixed, 1 for a banner and 2 for an interstitial, so "Load 2" in calls means the
    // interstitial.
    return Advert{1, Kind::Banner};
  }
  Advert CreateInterstitial(const std::string& unit) override {
    calls.push_back("CreateInterstitial " + unit);
    return Advert{2, Kind::Interstitial};
  }
  void Subscribe(Advert advert, Events events) override {
    calls.push_back("Subscribe " + std::to_string(advert.id));
    subscribed.push_back(std::move(events));
  }
  void Load(Advert advert, const Request&) override { calls.push_back("Load " + std::to_string(advert.id)); }
  bool IsLoaded(Advert) const override {
    ++loadedQueries;
    return interstitialLoaded;
  }
  void Show(Advert) override { ++shows; }
  void Flush() override {}
};

}  // namespace ttt::test
