/*
 * Ties the scene, the pointer, the renderer and the audio together for the frame loops. SDL events
 * and script steps end in the same pointer and key state; Step advances the scene and brings the
 * sound into line with it; DrawFrame draws, presents and reports how soon another frame is needed.
 * The game clock now_ grows by the dt passed in and times the appearing and breathing effects.
 * Load brings the font and begins the scene, so it comes before the first step or frame.
 */
#include "app/Game.h"

#include <filesystem>
#include <iostream>

#include "ads/AdSettings.h"
#include "app/Art.h"
#include "app/Sounds.h"
#include "board/Board.h"
#include "platform/SimulatedAdService.h"
#include "platform/sdl/SdlLifecycle.h"

namespace ttt::app {

namespace {

// The folder holding fonts/, with a trailing separator; empty on Android, where SDL reads the package's own
// assets by relative path.
std::string FindAssets(const Options& o) {
  namespace fs = std::filesystem;
  // A folder given as an option wins; then comes an assets folder beside the program, if it holds
  // fonts/, and last the source tree's path fixed at build time.
  if (!o.assets.empty()) return o.assets + "/";
#ifdef __ANDROID__
  return {};
#endif
  if (char* base = SDL_GetBasePath()) {
    const fs::path here = fs::path(base) / "assets";
    // SDL hands over ownership of this string; the path above has already copied it.
    SDL_free(base);
    if (fs::exists(here / "fonts")) return here.string() + "/";
  }
  return std::string(TTT_SOURCE_ASSETS) + "/";
}

}  // namespace

// The options, the video and the log, keys and application of the services are held by reference,
// so they must outlive the game.
Game::Game(const Options& options, sdl::SdlVideo& video, Services services, Clock::time_point started)
    : options_(options),
      video_(video),
      scene_(services),
      pointer_(scene_.scene(), scene_.view()),
      renderer_(video, SpriteSvg, services.log),
      audio_(services.log),
      log_(services.log),
      keys_(services.keys),
      app_(services.app),
      stats_(started) {}

bool Game::Load(std::string& error) {
  if (!renderer_.LoadFont(FindAssets(options_) + "fonts/DejaVuSans-Bold.ttf", error)) return false;
  audio_.AddClip("win", WinSound(), kSoundRate);
  audio_.AddClip("lose", LoseSound(), kSoundRate);
  audio_.AddClip("place", PlaceSound(), kSoundRate);
  audio_.AddClip("click", ClickSound(), kSoundRate);
  // Set after the font is loaded, because the check asks the renderer which characters it can
  // show.
  scene_.CheckNamesWith([this](char32_t c) { return renderer_.CanShow(c); });
  pointer_.Watch(&scene_.tapFeedback());
  scene_.Begin();
  renderer_.TrackAppearing(scene_.scene(), now_);
  // Asked after the scene has begun, as the answer depends on whether the name panel is showing.
  pointer_.Focus(scene_.InitialFocus());
  return true;
}

void Game::ShowAdverts(SimulatedAdService& service, const AdSettings& ids, bool waitForEvents) {
  scene_.ShowAdverts(service, ids, waitForEvents);
}

bool Game::QuitRequested() const { return quit_ || quitSoon_ || app_.QuitRequested(); }

void Game::NoteInput() {
  lastInput_ = now_;
  if (options_.stats) stats_.InputTaken();
}

// Follows the pointer's focus, comparing with SDL's own state so that start and stop are called
// only on a change. Without it SDL sends no SDL_TEXTINPUT events, and on a phone the on-screen
// keyboard goes with it.
void Game::SyncTextInput() {
  const bool want = pointer_.focused() != nullptr;
  if (want && SDL_IsTextInputActive() == SDL_FALSE) SDL_StartTextInput();
  if (!want && SDL_IsTextInputActive() == SDL_TRUE) SDL_StopTextInput();
}

// Moves the scene's time and the game clock together but runs no frame; the sound, the appearing
// effects and a pending key release wait for Step.
void Game::PassTime(double dt) {
  scene_.scene().PassTime(dt);
  now_ += dt;
}

void Game::Step(double dt) {
  SyncTextInput();
  scene_.scene().Frame(dt);
  now_ += dt;
  renderer_.TrackAppearing(scene_.scene(), now_);
  audio_.Sync(scene_.scene(), !scene_.SoundOn());
  // Before the player has a name the board is held back and cannot see the back key; quit from here then.
  if (keys_.IsHeld(Key::Back) && !scene_.board()->gameObject().activeInHierarchy()) app_.Quit();
  if (releaseBack_) {
    keys_.SetHeld(Key::Back, false);
    releaseBack_ = false;
  }
}

FrameNeed Game::DrawFrame() {
  const auto t0 = Clock::now();
  // With the last input at 10 s, the indicators hold still from 16 s on.
  renderer_.HoldBreathing(now_ - lastInput_ >= kBreathingSeconds);
  const bool moving = renderer_.Draw(scene_.scene(), scene_.view(), pointer_, now_);
  WriteShots();
  renderer_.Present();
  if (options_.stats) stats_.FramePresented(t0, Clock::now(), renderer_.appearing());
  // Asked from the most urgent need to the least: real movement, a held back key, a routine due
  // soon, and only then breathing alone, which gets its own answer.
  if (moving && !renderer_.onlyBreathing()) return FrameNeed::Moving;
  if (keys_.IsHeld(Key::Back)) return FrameNeed::Moving;
  // A routine due within two frames keeps the frames coming; the live loop wakes for one due later (RoutineDueIn).
  const std::optional<double> due = RoutineDueIn();
  if (due && *due < 2.0 * FramePacer::kMovingPeriod) return FrameNeed::Moving;
  return moving ? FrameNeed::Breathing : FrameNeed::Nothing;
}

void Game::TakeShots() { WriteShots(); }

// One failed shot does not stop the others. The list is emptied either way, so nothing is tried
// twice, and shotFailed_ stays set for the rest of the run.
void Game::WriteShots() {
  for (const std::string& path : shots_) {
    std::string error;
    if (!video_.SavePng(path, error)) {
      std::cerr << "error: cannot write the screenshot " << path << ": " << error << "\n";
      shotFailed_ = true;
    }
  }
  shots_.clear();
}

bool Game::Prewarm(double budgetSeconds) {
  return renderer_.Prewarm(scene_.scene(), scene_.view(), scene_.WorldTemplates(), pointer_, budgetSeconds);
}

// Taps, typing and keys reach NoteInput at the end, like a player's input. A shot, a quit or a
// wait returns early, so it neither prolongs the breathing nor counts as the first input.
bool Game::Apply(const ScriptStep& step) {
  using A = ScriptStep::Action;
  switch (step.action) {
    case A::TapName: {
      GameObject* object = scene_.scene().Find(step.argument);
      if (object == nullptr) {
        std::cerr << "error: script line " << step.line << ": nothing is named " << QuotePrefix(step.argument) << "\n";
        return false;
      }
      if (!pointer_.TapObject(*object)) {
        std::cerr << "error: script line " << step.line << ": " << QuotePrefix(step.argument) << " is not shown\n";
        return false;
      }
      break;
    }
    case A::TapPoint:
      pointer_.Tap(step.point);
      break;
    case A::Type:
      pointer_.Type(step.argument);
      break;
    case A::Key:
      if (step.argument == "escape") {
        keys_.SetHeld(Key::Back, true);
        // A scripted press has no key-up event, so the release is asked for at once and done by
        // the next Step.
        releaseBack_ = true;
      } else if (step.argument == "backspace") {
        pointer_.Backspace();
      } else {
        pointer_.Submit();
      }
      break;
    case A::Shot:
      shots_.push_back(step.argument);
      return true;
    case A::Quit:
      quit_ = true;
      return true;
    case A::Wait:
      // The frame loops hold the script's clock at a wait; there is nothing to do here.
      return true;
  }
  NoteInput();
  return true;
}

// The flag makes a repeated event harmless. Returning goes in the opposite order: the sound first,
// the scene last.
void Game::EnterBackground() {
  if (background_) return;
  background_ = true;
  log_.Info("The game went to the background");
  scene_.scene().EnterBackground();
  audio_.SetSilent(true);
}

void Game::EnterForeground() {
  if (!background_) return;
  background_ = false;
  log_.Info("The game came back to the foreground");
  audio_.SetSilent(false);
  // What the window showed before may be lost, so nothing of the earlier frame is relied on.
  renderer_.RedrawAll();
  scene_.scene().EnterForeground();
}

bool Game::Handle(const SDL_Event& e) {
  switch (sdl::ToLifeEvent(e)) {
    case sdl::LifeEvent::Background:
      EnterBackground();
      return true;
    case sdl::LifeEvent::Foreground:
      EnterForeground();
      return true;
    case sdl::LifeEvent::None:
      break;
  }
  switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        video_.UpdateGeometry();
        renderer_.Flush();
      }
      // Uncovered or shown again: what the window showed may be lost.
      renderer_.RedrawAll();
      return true;
    case SDL_MOUSEBUTTONDOWN:
      // SDL may also report a touch as a mouse event, marked SDL_TOUCH_MOUSEID. It is dropped
      // here, or one tap would act twice, as the finger events already carry it.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      pointer_.Down(video_.WindowToLogical(e.button.x, e.button.y));
      break;
    case SDL_MOUSEMOTION:
      // Only dragging with the left button held counts; plain hovering is not input.
      if (e.motion.which == SDL_TOUCH_MOUSEID || (e.motion.state & SDL_BUTTON_LMASK) == 0) return false;
      pointer_.Move(video_.WindowToLogical(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      pointer_.Up(video_.WindowToLogical(e.button.x, e.button.y));
      break;
    case SDL_FINGERDOWN:
      // SDL gives finger positions as fractions of the window, from 0 to 1, not in its coordinates
      // as for the mouse, hence the other conversion.
      pointer_.Down(video_.TouchToLogical(e.tfinger.x, e.tfinger.y));
      break;
    case SDL_FINGERMOTION:
      pointer_.Move(video_.TouchToLogical(e.tfinger.x, e.tfinger.y));
      break;
    case SDL_FINGERUP:
      pointer_.Up(video_.TouchToLogical(e.tfinger.x, e.tfinger.y));
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) {
        keys_.SetHeld(Key::Back, true);
      } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
        pointer_.Backspace();
      } else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
        pointer_.Submit();
      }
      break;
    case SDL_KEYUP:
      // Released after the next frame, so that even a quick press is seen held once.
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) releaseBack_ = true;
      break;
    case SDL_TEXTINPUT:
      pointer_.Type(e.text.text);
      break;
    default:
      return false;
  }
  NoteInput();
  return true;
}

void Game::PrintStats() const {
  if (options_.stats) stats_.Print();
}

}  // namespace ttt::app
