/*
 * Runs the simulated advert display in a test scene and checks when the banner and the
 * interstitial show as scene time is moved on. Each test calls Make first: it sets up the base
 * fixture, builds the display on that scene and service, and only then begins the scene. Objects
 * are looked up by name, so renaming one in the display breaks these tests.
 */
#include <gtest/gtest.h>

#include "ads/AdManager.h"
#include "platform/Canvas.h"
#include "platform/SimulatedAdDisplay.h"
#include "support/AdvertScene.h"

namespace ttt {
namespace {

class SimulatedAdDisplayTest : public test::AdvertScene {
 protected:
  // Null until Make has run.
  SimulatedAdDisplay* display = nullptr;

  void Make(SimulatedAdService::Config config) {
    AdvertScene::Make(config);
    display = &BuildSimulatedAdDisplay(*scene, *service, {720.0f, 1280.0f, 1188.0f});
    display->waitForEvents = true;
    scene->Begin();
  }
  // The result is dereferenced, so the name has to exist. Inactive objects must be found as well,
  // since tests ask a hidden banner for activeSelf.
  GameObject& Find(const std::string& name) { return *scene->Find(name); }
};

TEST_F(SimulatedAdDisplayTest, TheBannerAppearsInItsBandOnGameTimeOnceLoaded) {
  Make({0.5, false});
  scene->Advance(0.5);
  EXPECT_FALSE(Find("AdBanner").activeSelf());  // the interstitial has loaded; the banner takes its own delay
  scene->Advance(0.6);
  EXPECT_TRUE(Find("AdBanner").activeSelf());
  const auto* rect = Find("AdBanner").GetComponent<LayoutBox>();
  // The band starts at the 1188 passed in Make and takes the rest of the 1280 height: 1280 - 1188
  // = 92.
  EXPECT_FLOAT_EQ(rect->y, 1188.0f);
  EXPECT_FLOAT_EQ(rect->h, 92.0f);
}

TEST_F(SimulatedAdDisplayTest, FramesKeepComingWhileAnAdvertLoadsAndStopWhenAllHaveLoaded) {
  Make({0.5, false});
  scene->Advance(0.7);  // the interstitial has loaded; the banner is loading now
  EXPECT_TRUE(scene->routines().HasWaiting());
  scene->Advance(0.5);
  EXPECT_TRUE(Find("AdBanner").activeSelf());
  scene->Frame(1.0 / 60.0);
  EXPECT_FALSE(scene->routines().HasWaiting());
}

TEST_F(SimulatedAdDisplayTest, AFailedServiceNeverShowsTheBanner) {
  Make({0.1, true});
  scene->Advance(3.0);
  EXPECT_FALSE(Find("AdBanner").activeSelf());
  EXPECT_EQ(log.Count("Ad cannot be loaded"), 1);
}

TEST_F(SimulatedAdDisplayTest, TheInterstitialCoversTheScreenUntilItsCloseControlIsPressed) {
  Make({0.1, false});
  scene->Advance(0.2);
  ads->DisplayInterstitialAd();
  scene->Frame(1.0 / 60.0);
  GameObject& overlay = Find("AdInterstitial");
  EXPECT_TRUE(overlay.activeSelf());
  EXPECT_TRUE(overlay.GetComponent<LayoutBox>()->blocksInput);
  scene->Press(Find("AdInterstitialClose"));
  scene->Frame(1.0 / 60.0);
  EXPECT_FALSE(overlay.activeSelf());
  EXPECT_EQ(log.Count("HandleOnAdOpened"), 1);
  EXPECT_EQ(log.Count("HandleOnAdClosed"), 1);
}

}  // namespace
}  // namespace ttt
