/*
 * Builds the interface objects for simulated adverts and keeps their visibility in step with the
 * service. Each Update passes the elapsed scene time to the service, so that loads come due, and
 * then reads back which adverts to show. The service holds the state and the objects mirror it.
 * The builder creates both adverts hidden, then ties them to the display component and the close
 * button to Close.
 */
#include "platform/SimulatedAdDisplay.h"

#include "platform/Canvas.h"
#include "platform/Widgets.h"

namespace ttt {

namespace {
GameObject& Box(Scene& scene, const std::string& name, GameObject* parent, float x, float y, float w, float h,
                Color fill) {
  GameObject& object = CreateUiObject(scene, name, parent, x, y, w, h);
  auto* rect = object.GetComponent<LayoutBox>();
  rect->fill = fill;
  rect->radius = 0.0f;
  return object;
}

void Caption(GameObject& object, const std::string& text, float size, Color color) {
  auto& label = object.AddComponent<Text>();
  label.text = text;
  label.color = color;
  object.GetComponent<LayoutBox>()->fontSize = size;
}
}  // namespace

void SimulatedAdDisplay::Update() {
  if (service == nullptr) return;
  const double now = scene().routines().Now();
  // lastTime_ starts at 0, so the first update hands over all the scene time passed so far.
  service->Advance(now - lastTime_);
  lastTime_ = now;
  // This has to follow Advance, which queues the load events, and precede the reads below, so that
  // an interstitial shown by a handler appears in the same frame.
  if (waitForEvents) service->Flush();
  // The running check keeps it to one routine at a time; the routine ends by itself when no load
  // is pending, and a later load starts a new one.
  if (service->LoadPending() && !scene().routines().IsRunning(keepingTime_))
    keepingTime_ = StartRoutine(KeepTimeMoving());
  if (banner != nullptr && banner->activeSelf() != service->BannerShown()) banner->SetShown(service->BannerShown());
  const bool showing = service->InterstitialShowing();
  if (interstitial != nullptr && interstitial->activeSelf() != showing) interstitial->SetShown(showing);
}

Routine SimulatedAdDisplay::KeepTimeMoving() {
  while (service->LoadPending()) co_await WaitForFrame{};
}

void SimulatedAdDisplay::Close() {
  if (service != nullptr) service->CloseInterstitial();
  // Hides the overlay at once instead of at the next Update.
  if (interstitial != nullptr) interstitial->SetShown(false);
}

SimulatedAdDisplay& BuildSimulatedAdDisplay(Scene& scene, SimulatedAdService& service, AdScreenArea area) {
  const Color light{0.93f, 0.94f, 0.97f, 1.0f};
  const Color ink{0.15f, 0.17f, 0.25f, 1.0f};

  GameObject& banner =
      Box(scene, "AdBanner", nullptr, 0.0f, area.bannerTop, area.screenW, area.screenH - area.bannerTop, light);
  Caption(banner, "Advertisement (test banner)", 26.0f, ink);
  banner.SetShown(false);

  GameObject& overlay = Box(scene, "AdInterstitial", nullptr, 0.0f, 0.0f, area.screenW, area.screenH, light);
  auto* overlayRect = overlay.GetComponent<LayoutBox>();
  overlayRect->blocksInput = true;
  overlayRect->modal = true;
  GameObject& message =
      Box(scene, "AdInterstitialText", &overlay, 60.0f, area.screenH * 0.4f, area.screenW - 120.0f, 120.0f, {});
  Caption(message, "Advertisement (test interstitial)", 40.0f, ink);
  GameObject& close =
      Box(scene, "AdInterstitialClose", &overlay, area.screenW - 136.0f, 36.0f, kFingerSize, kFingerSize, ink);
  close.GetComponent<LayoutBox>()->radius = kFingerSize * 0.5f;
  Caption(close, "X", 44.0f, light);
  overlay.SetShown(false);

  auto& display = scene.CreateObject("AdDisplay").AddComponent<SimulatedAdDisplay>();
  display.service = &service;
  display.banner = &banner;
  display.interstitial = &overlay;
  // The button holds a reference to the display, so the display object must live as long as the
  // button can be pressed.
  close.AddComponent<Button>().onPress = [&display] { display.Close(); };
  return display;
}

}  // namespace ttt
