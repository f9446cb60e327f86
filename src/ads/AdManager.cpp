#include "ads/AdManager.h"

namespace ttt {

void AdManager::Awake() {
  if (!Register(this)) scene().Destroy(&gameObject());
}

void AdManager::DisplayInterstitialAd() { ++interstitialRequests_; }

}  // namespace ttt
