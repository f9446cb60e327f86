/*
 * Fills the advertising identifiers in two steps: the build-time values first, then
 * ReadStringSettings is given pointers to the same fields, so whatever it leaves untouched keeps
 * its built-in value.
 */
#include "ads/AdSettings.h"

#include "platform/SettingsFile.h"

namespace ttt {

AdSettings AdSettings::BuildDefaults() { return {TTT_AD_APP_ID, TTT_AD_BANNER_UNIT, TTT_AD_INTERSTITIAL_UNIT}; }

AdSettings LoadAdSettings(const std::string& path, DebugLog& log) {
  AdSettings settings = AdSettings::BuildDefaults();
  ReadStringSettings(path, "Advert",
                     {{"appId", &settings.appId},
                      {"bannerUnitId", &settings.bannerUnitId},
                      {"interstitialUnitId", &settings.interstitialUnitId}},
                     log, "the built-in test identifiers");
  return settings;
}

}  // namespace ttt
