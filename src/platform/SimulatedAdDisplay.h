#pragma once

#include "common/Routine.h"
#include "platform/Scene.h"
#include "platform/SimulatedAdService.h"

namespace ttt {

// Puts the simulated service's adverts on the screen as interface objects: the banner in the band at the bottom
// and the interstitial as a full-screen overlay with a close control. It also moves the service's clock with the
// scene's, so adverts load on game time.
class SimulatedAdDisplay : public ComponentOf<SimulatedAdDisplay> {
 public:
  SimulatedAdService* service = nullptr;
  GameObject* banner = nullptr;
  GameObject* interstitial = nullptr;
  // Scripted runs wait for the service's events every frame, so a run plays out the same each time.
  bool waitForEvents = false;

  void Update() override;
  // The player closed the interstitial.
  void Close();

 private:
  // Keeps frames coming while an advert loads, so its game-time delay passes even when nothing else moves.
  Routine KeepTimeMoving();

  double lastTime_ = 0.0;
  RoutineHandle keepingTime_;
};

struct AdScreenArea {
  float screenW = 0.0f;
  float screenH = 0.0f;
  // Where the band kept free for the banner begins.
  float bannerTop = 0.0f;
};

// Creates the banner, the interstitial overlay ("AdInterstitial", its close button "AdInterstitialClose") and the
// object that keeps them in step with `service`. Call after every other interface object, so they lie on top.
SimulatedAdDisplay& BuildSimulatedAdDisplay(Scene& scene, SimulatedAdService& service, AdScreenArea area);

}  // namespace ttt
