/*
 * Runs the banner and the interstitial through the advertising service. Start creates both adverts
 * but loads just the interstitial; a routine then waits for the loaded flag before it loads the
 * banner. The service's events come back through the handlers, which set that flag or write a log
 * line. Each call to the service goes through Service(), which gives null on an unregistered
 * instance and so turns the method into a no-op.
 */
#include "ads/AdManager.h"

namespace ttt {

// The advert handles and registered_ are left at their defaults, so a copy owns no adverts and has
// to register for itself. The atomic can't be copied, hence the explicit load.
AdManager::AdManager(const AdManager& other)
    : ComponentOf<AdManager>(other),
      _appId(other._appId),
      _bannerAd(other._bannerAd),
      _interstitialAd(other._interstitialAd),
      isAdIsLoaded(other.isAdIsLoaded.load()) {}

AdManager::~AdManager() {
  if (registered_) {
    // Events already on their way must not reach an object that is gone.
    if (AdService* service = Service()) {
      // The handlers hold a bare `this`, so they are replaced with empty ones before the flush and
      // before the members go away.
      service->Subscribe(bannerView, {});
      service->Subscribe(interstitial, {});
      service->Flush();
    }
  }
  Unregister(this);
}

AdService* AdManager::Service() const { return registered_ ? services().ads : nullptr; }

void AdManager::OnCreate() {
  // A refused instance removes its own game object and leaves registered_ false, so its destructor
  // does not touch the adverts.
  if (!Register(this)) {
    scene().Destroy(&gameObject());
    return;
  }
  registered_ = true;
}

void AdManager::Start() {
  AdService* service = Service();
  if (service == nullptr) return;
  service->Initialize(_appId);
  RequestBanner();
  RequestInterstitial();
  StartRoutine(DisplayBannerAdRoutine());
}

AdService::Events AdManager::Handlers() {
  return AdService::Events{
      [this](AdService::Advert sender) { HandleOnAdLoaded(sender); },
      [this](AdService::Advert sender, const AdService::Failure& failure) {
        HandleOnAdFailedToLoaded(sender, failure);
      },
      [this](AdService::Advert sender) { HandleOnAdOpened(sender); },
      [this](AdService::Advert sender) { HandleOnAdClosed(sender); },
      [this](AdService::Advert sender) { HandleOnAdLeavingApplication(sender); },
  };
}

void AdManager::RequestBanner() {
  AdService* service = Service();
  if (service == nullptr) return;
  bannerView =
      service->CreateBanner(_bannerAd, AdService::BannerSize::IabFullBanner, AdService::BannerPosition::Bottom);
  service->Subscribe(bannerView, Handlers());
}

void AdManager::RequestInterstitial() {
  AdService* service = Service();
  if (service == nullptr) return;
  interstitial = service->CreateInterstitial(_interstitialAd);
  service->Subscribe(interstitial, Handlers());
  service->Load(interstitial, service->BuildRequest());
}

void AdManager::DisplayBannerAd() {
  if (AdService* service = Service()) service->Load(bannerView, service->BuildRequest());
}

void AdManager::DisplayInterstitialAd() {
  AdService* service = Service();
  if (service != nullptr && service->IsLoaded(interstitial)) service->Show(interstitial);
}

// Polls once a frame because the flag may be set on another thread, while the banner is loaded
// from the routine.
Routine AdManager::DisplayBannerAdRoutine() {
  while (!isAdIsLoaded.load()) co_await WaitForFrame{};
  DisplayBannerAd();
}

void AdManager::HandleOnAdLoaded(AdService::Advert) { isAdIsLoaded.store(true); }

void AdManager::HandleOnAdFailedToLoaded(AdService::Advert, const AdService::Failure&) {
  services().log.Info("Ad cannot be loaded");
}

void AdManager::HandleOnAdOpened(AdService::Advert) { services().log.Info("HandleOnAdOpened"); }

void AdManager::HandleOnAdClosed(AdService::Advert) { services().log.Info("HandleOnAdClosed"); }

void AdManager::HandleOnAdLeavingApplication(AdService::Advert) { services().log.Info("HandleOnAdLeavingApplication"); }

}  // namespace ttt
