#pragma once

#include "common/SingleInstance.h"
#include "platform/Scene.h"

namespace ttt {

// Places the banner and the interstitial advert.
class AdManager : public ComponentOf<AdManager>, public SingleInstance<AdManager> {
 public:
  // The registered instance, or none.
  static AdManager* Instance() { return Registered(); }

  ~AdManager() override { Unregister(this); }
  void Awake() override;
  // Shows the interstitial if one is loaded; otherwise does nothing.
  void DisplayInterstitialAd();

  int interstitialRequests() const { return interstitialRequests_; }

 private:
  int interstitialRequests_ = 0;
};

}  // namespace ttt
