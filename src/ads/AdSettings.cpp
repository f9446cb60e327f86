#include "ads/AdSettings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace ttt {

AdSettings AdSettings::BuildDefaults() { return {TTT_AD_APP_ID, TTT_AD_BANNER_UNIT, TTT_AD_INTERSTITIAL_UNIT}; }

AdSettings LoadAdSettings(const std::string& path, DebugLog& log) {
  AdSettings settings = AdSettings::BuildDefaults();
  std::ifstream in(path, std::ios::binary);
  if (!in) return settings;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) {
    log.Error("Advert settings in " + path + " are not a JSON object; using the built-in test identifiers");
    return settings;
  }
  for (auto [key, field] : {std::pair{"appId", &settings.appId}, std::pair{"bannerUnitId", &settings.bannerUnitId},
                            std::pair{"interstitialUnitId", &settings.interstitialUnitId}}) {
    auto it = json.find(key);
    if (it == json.end()) continue;
    if (it->is_string()) {
      *field = it->get<std::string>();
    } else {
      log.Error(std::string("Advert setting ") + key + " in " + path + " is not a string; using the default");
    }
  }
  return settings;
}

}  // namespace ttt
