/*
 * Checks how AdManager loads and shows adverts by driving a scene and a simulated service on a
 * clock the tests control, then how advert settings are read from a file. The usual path is Make,
 * Begin, then frames: the interstitial is loaded first, its event sets isAdIsLoaded, and a routine
 * that polls this flag asks for the banner. Events run on the service's own thread, so results are
 * read only after a Flush.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ads/AdManager.h"
#include "ads/AdSettings.h"
#include "platform/SimulatedAdService.h"
#include "support/AdvertScene.h"
#include "support/RecordingAdService.h"

namespace ttt {
namespace {

class AdManagerTest : public test::AdvertScene {
 protected:
  // One frame of the app's loop: the service's clock moves, its events arrive, then the scene runs.
  void Frame() {
    // Flush has to stand between the other two: it delivers the events that have come due, so the
    // routine sees a load in the same frame and the tests do not depend on thread timing.
    service->Advance(1.0 / 60.0);
    service->Flush();
    scene->Frame(1.0 / 60.0);
  }
};

TEST_F(AdManagerTest, TheBannerIsRequestedInTheFrameAfterTheInterstitialLoaded) {
  Make({0.5, false});
  scene->Begin();
  EXPECT_EQ(service->InitializedWith(), "app");
  // 29 frames make about 0.483 s, just short of the 0.5 s load delay; the next one reaches it.
  for (int i = 0; i < 29; ++i) Frame();
  EXPECT_FALSE(ads->isAdIsLoaded);
  EXPECT_FALSE(service->BannerShown());
  Frame();  // the interstitial loads at 0.5 s and the routine sees it in this frame
  EXPECT_TRUE(ads->isAdIsLoaded);
  EXPECT_TRUE(service->IsLoaded(ads->interstitial));
  for (int i = 0; i < 30; ++i) Frame();  // the banner then takes its own load delay
  EXPECT_TRUE(service->BannerShown());
  // The polling routine ends once it has asked for the banner.
  EXPECT_EQ(scene->routines().RunningCount(), 0u);
}

TEST_F(AdManagerTest, AFailedLoadIsLoggedAndNoBannerComesForTheRun) {
  Make({0.1, true});
  scene->Begin();
  // Five seconds against a load delay of 0.1 s: a repeated attempt would show up as a second log
  // line.
  for (int i = 0; i < 300; ++i) Frame();
  EXPECT_EQ(log.Count("Ad cannot be loaded"), 1);
  EXPECT_FALSE(ads->isAdIsLoaded);
  EXPECT_FALSE(service->BannerShown());
  ads->DisplayInterstitialAd();
  EXPECT_FALSE(service->InterstitialShowing());
  EXPECT_EQ(scene->routines().RunningCount(), 1u);  // still checking every frame
}

TEST_F(AdManagerTest, TheInterstitialShowsOnceAndItsEventsOnlyLog) {
  Make({0.0, false});
  scene->Begin();
  Frame();
  ads->DisplayInterstitialAd();
  EXPECT_TRUE(service->InterstitialShowing());
  service->LeaveThroughInterstitial();
  service->CloseInterstitial();
  // The log is read after this call because the handlers run on the event thread.
  service->Flush();
  EXPECT_EQ(log.Count("HandleOnAdOpened"), 1);
  EXPECT_EQ(log.Count("HandleOnAdLeavingApplication"), 1);
  EXPECT_EQ(log.Count("HandleOnAdClosed"), 1);
  EXPECT_FALSE(service->InterstitialShowing());
  ads->DisplayInterstitialAd();  // nothing loads another
  EXPECT_FALSE(service->InterstitialShowing());
  EXPECT_EQ(log.Count("HandleOnAdOpened"), 1);
}

TEST_F(AdManagerTest, EventsArriveOnTheServicesOwnThread) {
  Make({0.0, false});
  EXPECT_NE(service->EventThread(), std::this_thread::get_id());
  std::thread::id seen;
  const AdService::Advert probe = service->CreateInterstitial("probe");
  // The probe captures a local by reference, which works because the Flush below completes the
  // callback before the value is read and before the test returns.
  service->Subscribe(probe,
                     AdService::Events{[&](AdService::Advert) { seen = std::this_thread::get_id(); }, {}, {}, {}, {}});
  service->Load(probe, {});
  scene->Begin();
  service->Advance(0.0);
  service->Flush();
  EXPECT_EQ(seen, service->EventThread());
  EXPECT_TRUE(ads->isAdIsLoaded.load());
}

TEST_F(AdManagerTest, ASecondAdManagerDestroysItselfAndTheFirstStaysRegistered) {
  Make({1.0, false});
  GameObject& second = scene->CreateObject("AdManager2");
  second.AddComponent<AdManager>();
  scene->Begin();
  EXPECT_EQ(AdManager::Instance(), ads);
  EXPECT_EQ(scene->Find("AdManager2"), nullptr);
  // The registration is checked again after a frame, since removing the second manager must not
  // clear the entry of the first.
  scene->Frame(0.0);
  EXPECT_EQ(AdManager::Instance(), ads);
}

TEST_F(AdManagerTest, WithoutAServiceNothingIsRequested) {
  Make({1.0, false});
  // Taken away before Begin, while the fixture still holds the service, so its empty app id proves
  // that no call reached it.
  scene->services().ads = nullptr;
  scene->Begin();
  ads->DisplayInterstitialAd();
  EXPECT_EQ(scene->routines().RunningCount(), 0u);
  EXPECT_EQ(service->InitializedWith(), "");
}

TEST_F(AdManagerTest, RequestsFollowTheStartUpOrder) {
  test::RecordingAdService recorder;
  scene = std::make_unique<Scene>(Services{log, random, keys, app, ""});
  scene->services().ads = &recorder;
  ads = &scene->CreateObject("AdManager").AddComponent<AdManager>();
  ads->_appId = "a";
  ads->_bannerAd = "b";
  ads->_interstitialAd = "i";
  scene->Begin();
  // Advert 1 is the banner and 2 the interstitial. Both are created and subscribed at the start,
  // but only the interstitial is loaded.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Initialize a", "CreateBanner b", "Subscribe 1",
                                                      "CreateInterstitial i", "Subscribe 2", "Load 2"}));
  // Index 1 is the second subscription, the interstitial's. Calling its handler directly stands
  // for a finished load, and the banner's load follows in the next frame.
  recorder.subscribed[1].loaded(ads->interstitial);
  scene->Frame(1.0 / 60.0);
  EXPECT_EQ(recorder.calls.back(), "Load 1");
  // The scene belongs to the fixture and would outlive the local recorder it points to, so it is
  // destroyed first.
  scene.reset();
}

TEST(AdSettingsTest, AFileOverridesTheBuildDefaultsKeyByKey) {
  DebugLog log;
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/ads-settings-test.json";
  const AdSettings defaults = AdSettings::BuildDefaults();
  EXPECT_NE(defaults.appId.find("test"), std::string::npos);

  // A missing file is a normal case: defaults apply and nothing is logged.
  EXPECT_EQ(LoadAdSettings(dir + "/missing.json", log).appId, defaults.appId);
  EXPECT_TRUE(log.Entries().empty());

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load. The number 7 has the wrong type for an id and costs one log entry, while the absent
  // interstitial key falls back silently.
  std::ofstream(path) << R"({"appId":"live-app","bannerUnitId":7})";
  const AdSettings loaded = LoadAdSettings(path, log);
  EXPECT_EQ(loaded.appId, "live-app");
  EXPECT_EQ(loaded.bannerUnitId, defaults.bannerUnitId);
  EXPECT_EQ(loaded.interstitialUnitId, defaults.interstitialUnitId);
  EXPECT_EQ(log.Entries().size(), 1u);

  // Text that cannot be parsed gives the defaults and one more entry, two in total.
  std::ofstream(path) << "{not json";
  EXPECT_EQ(LoadAdSettings(path, log).appId, defaults.appId);
  EXPECT_EQ(log.Entries().size(), 2u);
}

}  // namespace
}  // namespace ttt
