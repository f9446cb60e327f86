#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ads/AdManager.h"
#include "platform/Scene.h"
#include "platform/SimulatedAdService.h"

namespace ttt::test {

// A scene holding only the advert manager, served by a simulated advertising service; not yet begun.
class AdvertScene : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  std::unique_ptr<SimulatedAdService> service;
  std::unique_ptr<Scene> scene;
  AdManager* ads = nullptr;

  void Make(SimulatedAdService::Config config) {
    service = std::make_unique<SimulatedAdService>(config);
    scene = std::make_unique<Scene>(Services{log, random, keys, app, ""});
    scene->services().ads = service.get();
    ads = &scene->CreateObject("AdManager").AddComponent<AdManager>();
    ads->_appId = "app";
    ads->_bannerAd = "banner";
    ads->_interstitialAd = "interstitial";
  }
  // The scene goes first: the advert manager drains the service's events as it goes.
  void TearDown() override { scene.reset(); }
};

}  // namespace ttt::test
