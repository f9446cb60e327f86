#pragma once

#include <atomic>
#include <string>

#include "common/Routine.h"
#include "common/SingleInstance.h"
#include "platform/AdService.h"
#include "platform/Scene.h"

namespace ttt {

// Places the banner at the bottom of the screen and the interstitial that may follow a local game.
class AdManager : public ComponentOf<AdManager>, public SingleInstance<AdManager> {
 public:
  // The operator's identifiers from the advertising network; the scene sets them from the settings.
  std::string _appId;
  std::string _bannerAd;
  std::string _interstitialAd;
  AdService::Advert bannerView;
  AdService::Advert interstitial;
  // Set by the loaded event of either advert, which may arrive on the service's thread; never cleared.
  std::atomic<bool> isAdIsLoaded{false};

  AdManager() = default;
  AdManager(const AdManager& other);
  ~AdManager() override;

  // The registered instance, or none.
  static AdManager* Instance() { return Registered(); }

  void OnCreate() override;
  void Start() override;

  void RequestBanner();
  void RequestInterstitial();
  // Loads the banner with an empty request; the service shows it at the bottom once loaded.
  void DisplayBannerAd();
  // Shows the interstitial if the service reports it loaded; otherwise does nothing.
  void DisplayInterstitialAd();

  void HandleOnAdLoaded(AdService::Advert sender);
  void HandleOnAdFailedToLoaded(AdService::Advert sender, const AdService::Failure& failure);
  void HandleOnAdOpened(AdService::Advert sender);
  void HandleOnAdClosed(AdService::Advert sender);
  void HandleOnAdLeavingApplication(AdService::Advert sender);

 private:
  Routine DisplayBannerAdRoutine();
  AdService::Events Handlers();
  AdService* Service() const;

  bool registered_ = false;
};

}  // namespace ttt
