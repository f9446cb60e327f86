// The game as a program: a window (or a scripted run on a fixed-step clock), the scene, sound and input.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ads/AdSettings.h"
#include "app/Art.h"
#include "app/GameScene.h"
#include "app/Sounds.h"
#include "board/Board.h"
#include "common/Random.h"
#include "platform/Pointer.h"
#include "platform/Script.h"
#include "platform/SimulatedAdService.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlDraw.h"
#include "platform/sdl/SdlHaptics.h"
#include "platform/sdl/SdlVideo.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string script;
  std::uint32_t seed = 1;
  std::string dataDir;
  std::string assets;
  bool stats = false;
  bool realtime = false;
  int windowW = 0;
  int windowH = 0;
  // The simulated advertising service: adverts that load ("ok"), that fail to load ("fail"), or none ("off").
  std::string ads = "ok";
};

constexpr const char* kUsage =
    "usage: noughts-and-crosses [--script FILE [--realtime]] [--seed N] [--data-dir DIR] [--assets DIR]\n"
    "                           [--size WxH] [--stats] [--ads ok|fail|off]\n"
    "  --script FILE  run the timed actions of FILE on a fixed 1/60 s clock, without a person (no display needed)\n"
    "  --realtime     run the script against the real clock in a real window\n"
    "  --seed N       seed of the random source (default 1)\n"
    "  --data-dir DIR where the saved files live (default: the system's folder for this game)\n"
    "  --assets DIR   where the font is (default: next to the program)\n"
    "  --size WxH     window size in points\n"
    "  --stats        print timing and memory figures on standard output at the end\n"
    "  --ads MODE     test adverts that load (ok, the default), fail to load (fail), or none at all (off)\n";

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--script") {
      if (!value(o.script)) return false;
    } else if (arg == "--seed") {
      if (!value(v)) return false;
      o.seed = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (arg == "--data-dir") {
      if (!value(o.dataDir)) return false;
    } else if (arg == "--assets") {
      if (!value(o.assets)) return false;
    } else if (arg == "--size") {
      if (!value(v) || std::sscanf(v.c_str(), "%dx%d", &o.windowW, &o.windowH) != 2) return false;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--ads") {
      if (!value(o.ads) || (o.ads != "ok" && o.ads != "fail" && o.ads != "off")) return false;
    } else if (arg == "--realtime") {
      o.realtime = true;
    } else {
      return false;
    }
  }
  return true;
}

// The folder holding fonts/, with a trailing separator; empty on Android, where SDL reads the package's own
// assets by relative path.
std::string FindAssets(const Options& o) {
  namespace fs = std::filesystem;
  if (!o.assets.empty()) return o.assets + "/";
#ifdef __ANDROID__
  return {};
#endif
  if (char* base = SDL_GetBasePath()) {
    const fs::path here = fs::path(base) / "assets";
    SDL_free(base);
    if (fs::exists(here / "fonts")) return here.string() + "/";
  }
  return std::string(TTT_SOURCE_ASSETS) + "/";
}

std::string DataFolder(const Options& o) {
  namespace fs = std::filesystem;
  std::string dir = o.dataDir;
  if (dir.empty()) {
    if (char* pref = SDL_GetPrefPath("ttt", "noughts-and-crosses")) {
      dir = pref;
      SDL_free(pref);
    }
  }
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// The operator's advertising identifiers: "ads.json" next to the program, else the build's test identifiers.
ttt::AdSettings AdvertSettings(ttt::DebugLog& log) {
  std::string path = "ads.json";
  if (char* base = SDL_GetBasePath()) {
    path = std::string(base) + path;
    SDL_free(base);
  }
  return ttt::LoadAdSettings(path, log);
}

long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Everything one run holds, from the window to the scene.
class Game {
 public:
  Game(const Options& options, ttt::sdl::SdlVideo& video, ttt::Services services)
      : options_(options),
        video_(video),
        scene_(services),
        pointer_(scene_.scene(), scene_.view()),
        renderer_(video, ttt::app::SpriteSvg, services.log),
        audio_(services.log),
        keys_(services.keys),
        app_(services.app) {}

  bool Load(std::string& error) {
    if (!renderer_.LoadFont(FindAssets(options_) + "fonts/DejaVuSans-Bold.ttf", error)) return false;
    audio_.AddClip("win", ttt::app::WinSound(), ttt::app::kSoundRate);
    audio_.AddClip("lose", ttt::app::LoseSound(), ttt::app::kSoundRate);
    scene_.Begin();
    renderer_.TrackAppearing(scene_.scene(), now_);
    pointer_.Focus(scene_.InitialFocus());
    return true;
  }

  // Shows the simulated service's adverts; before Load().
  void ShowAdverts(ttt::SimulatedAdService& service, const ttt::AdSettings& ids, bool waitForEvents) {
    scene_.ShowAdverts(service, ids, waitForEvents);
  }

  int RunScripted(const std::vector<ttt::ScriptStep>& steps);
  int RunLive(const std::vector<ttt::ScriptStep>& steps);
  void PrintStats() const;

  Clock::time_point started;

 private:
  // Applies one scripted action; false with a message when the script names what is not there.
  bool Apply(const ttt::ScriptStep& step, bool& quit, std::vector<std::string>& shots);
  // Feeds one event to the game; false for an event that changes nothing on screen.
  bool Handle(const SDL_Event& e, bool& quit);
  void Step(double dt);
  // Draws a frame, writes the requested screenshots and presents it. `onlyTime`: nothing but time changed since the
  // last frame.
  bool DrawFrame(const std::vector<std::string>& shots, bool onlyTime = false);
  void SyncTextInput();

  const Options& options_;
  ttt::sdl::SdlVideo& video_;
  ttt::app::GameScene scene_;
  ttt::PointerInput pointer_;
  ttt::sdl::SceneRenderer renderer_;
  ttt::sdl::SdlAudio audio_;
  ttt::KeyState& keys_;
  ttt::Application& app_;
  double now_ = 0.0;
  bool releaseBack_ = false;
  bool firstFrameDone_ = false;
  double firstFrameMs_ = 0.0;
  double firstFrameUnixMs_ = 0.0;
  std::vector<double> frameMs_;
  std::vector<double> appearingFrameMs_;
  bool shotFailed_ = false;
};

void Game::SyncTextInput() {
  const bool want = pointer_.focused() != nullptr;
  if (want && SDL_IsTextInputActive() == SDL_FALSE) SDL_StartTextInput();
  if (!want && SDL_IsTextInputActive() == SDL_TRUE) SDL_StopTextInput();
}

void Game::Step(double dt) {
  SyncTextInput();
  scene_.scene().Frame(dt);
  now_ += dt;
  renderer_.TrackAppearing(scene_.scene(), now_);
  audio_.Sync(scene_.scene());
  // Before the player has a name the board is held back and cannot see the back key; quit from here then.
  if (keys_.IsHeld(ttt::Key::Back) && !scene_.board()->gameObject().activeInHierarchy()) app_.Quit();
  if (releaseBack_) {
    keys_.SetHeld(ttt::Key::Back, false);
    releaseBack_ = false;
  }
}

bool Game::DrawFrame(const std::vector<std::string>& shots, bool onlyTime) {
  const auto t0 = Clock::now();
  const bool moving = renderer_.Draw(scene_.scene(), scene_.view(), pointer_, now_, onlyTime);
  for (const std::string& path : shots) {
    std::string error;
    if (!video_.SavePng(path, error)) {
      std::cerr << "error: cannot write the screenshot " << path << ": " << error << "\n";
      shotFailed_ = true;
    }
  }
  SDL_RenderPresent(video_.renderer());
  const auto t1 = Clock::now();
  if (!firstFrameDone_) {
    firstFrameDone_ = true;
    firstFrameMs_ = std::chrono::duration<double, std::milli>(t1 - started).count();
    firstFrameUnixMs_ =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  } else if (options_.stats) {
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    frameMs_.push_back(ms);
    if (renderer_.appearing()) appearingFrameMs_.push_back(ms);
  }
  return moving;
}

bool Game::Apply(const ttt::ScriptStep& step, bool& quit, std::vector<std::string>& shots) {
  using A = ttt::ScriptStep::Action;
  switch (step.action) {
    case A::TapName: {
      ttt::GameObject* object = scene_.scene().Find(step.argument);
      if (object == nullptr) {
        std::cerr << "error: script line " << step.line << ": nothing is named '" << step.argument << "'\n";
        return false;
      }
      if (!pointer_.TapObject(*object)) {
        std::cerr << "error: script line " << step.line << ": '" << step.argument << "' is not shown\n";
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
        keys_.SetHeld(ttt::Key::Back, true);
        releaseBack_ = true;
      } else if (step.argument == "backspace") {
        pointer_.Backspace();
      } else {
        pointer_.Submit();
      }
      break;
    case A::Shot:
      shots.push_back(step.argument);
      break;
    case A::Quit:
      quit = true;
      break;
  }
  return true;
}

int Game::RunScripted(const std::vector<ttt::ScriptStep>& steps) {
  constexpr double kStep = 1.0 / 60.0;
  std::size_t next = 0;
  bool quit = false;
  DrawFrame({});
  renderer_.Prewarm(scene_.scene(), scene_.view(), scene_.WorldTemplates(), pointer_);
  for (long frame = 0; !quit && !app_.QuitRequested(); ++frame) {
    const double t = static_cast<double>(frame) * kStep;
    std::vector<std::string> shots;
    while (next < steps.size() && steps[next].time <= t + 1e-9) {
      if (!Apply(steps[next], quit, shots)) return 3;
      ++next;
    }
    Step(kStep);
    if (!shots.empty() || options_.stats) DrawFrame(shots);
    if (next >= steps.size()) quit = true;
  }
  return shotFailed_ ? 4 : 0;
}

bool Game::Handle(const SDL_Event& e, bool& quit) {
  switch (e.type) {
    case SDL_QUIT:
      quit = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        video_.UpdateGeometry();
        renderer_.Flush();
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
        pointer_.Down(video_.WindowToLogical(e.button.x, e.button.y));
      }
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID || (e.motion.state & SDL_BUTTON_LMASK) == 0) return false;
      pointer_.Move(video_.WindowToLogical(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
        pointer_.Up(video_.WindowToLogical(e.button.x, e.button.y));
      }
      break;
    case SDL_FINGERDOWN:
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
        keys_.SetHeld(ttt::Key::Back, true);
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
  return true;
}

int Game::RunLive(const std::vector<ttt::ScriptStep>& steps) {
  using std::chrono::milliseconds;
  std::size_t next = 0;
  bool quit = false;
  bool moving = DrawFrame({});
  renderer_.Prewarm(scene_.scene(), scene_.view(), scene_.WorldTemplates(), pointer_);
  auto last = Clock::now();
  const auto scriptStart = last;
  auto nextFrame = last;
  while (!quit && !app_.QuitRequested()) {
    bool dirty = false;
    SDL_Event e;
    const bool timed = scene_.scene().routines().HasWaiting() || keys_.IsHeld(ttt::Key::Back);
    const bool busy = moving || timed;
    // Wait for input until the next frame is due while something moves or counts down, otherwise until the next
    // scripted action or for ever: an idle game sleeps in the event queue.
    double waitMs = -1.0;
    if (busy) waitMs = std::max(0.0, std::chrono::duration<double, std::milli>(nextFrame - Clock::now()).count());
    if (next < steps.size()) {
      const double due = std::max(
          0.0, (steps[next].time - std::chrono::duration<double>(Clock::now() - scriptStart).count()) * 1000.0);
      waitMs = waitMs < 0.0 ? due : std::min(waitMs, due);
    }
    const int got = waitMs < 0.0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, static_cast<int>(waitMs));
    if (got != 0) dirty = Handle(e, quit) || dirty;
    while (SDL_PollEvent(&e) != 0) dirty = Handle(e, quit) || dirty;
    std::vector<std::string> shots;
    const double elapsed = std::chrono::duration<double>(Clock::now() - scriptStart).count();
    while (next < steps.size() && steps[next].time <= elapsed) {
      if (!Apply(steps[next], quit, shots)) return 3;
      // A screenshot changes nothing on the screen.
      dirty = dirty || steps[next].action != ttt::ScriptStep::Action::Shot;
      ++next;
    }
    const auto now = Clock::now();
    const double dt = std::min(0.1, std::chrono::duration<double>(now - last).count());
    last = now;
    Step(dt);
    if (dirty || !shots.empty() || (busy && Clock::now() >= nextFrame)) {
      moving = DrawFrame(shots, !dirty && !timed);
      // About 60 frames a second while the game counts down; a breathing turn indicator alone needs only 30.
      nextFrame = Clock::now() + milliseconds(timed ? 16 : 33);
    }
    if (!steps.empty() && next >= steps.size()) quit = true;
  }
  return shotFailed_ ? 4 : 0;
}

void Game::PrintStats() const {
  if (!options_.stats) return;
  std::cout << "stats first_frame_ms=" << firstFrameMs_ << " first_frame_unix_ms=" << std::fixed << firstFrameUnixMs_
            << std::defaultfloat << "\n";
  std::cout << "stats frames=" << frameMs_.size() << " frame_p50_ms=" << Percentile(frameMs_, 0.5)
            << " frame_p99_ms=" << Percentile(frameMs_, 0.99) << "\n";
  std::cout << "stats appearing_frames=" << appearingFrameMs_.size()
            << " appearing_p50_ms=" << Percentile(appearingFrameMs_, 0.5)
            << " appearing_p99_ms=" << Percentile(appearingFrameMs_, 0.99) << "\n";
  std::cout << "stats peak_rss_kb=" << PeakRssKb() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  std::vector<ttt::ScriptStep> steps;
  if (!options.script.empty()) {
    std::ifstream file(options.script);
    if (!file) {
      std::cerr << "error: cannot read the script " << options.script << "\n";
      return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    ttt::ScriptParse parsed = ttt::ParseScript(text.str());
    if (!parsed.error.empty()) {
      std::cerr << "error: " << options.script << ": " << parsed.error << "\n";
      return 2;
    }
    steps = std::move(parsed.steps);
    if (!options.realtime) {
      // A scripted run needs no display: draw off screen with the same pixels on every machine.
      setenv("SDL_VIDEODRIVER", getenv("SDL_VIDEODRIVER") != nullptr ? getenv("SDL_VIDEODRIVER") : "offscreen", 1);
      setenv("SDL_RENDER_DRIVER", getenv("SDL_RENDER_DRIVER") != nullptr ? getenv("SDL_RENDER_DRIVER") : "software", 1);
      setenv("SDL_AUDIODRIVER", getenv("SDL_AUDIODRIVER") != nullptr ? getenv("SDL_AUDIODRIVER") : "dummy", 1);
    }
  }
#ifndef __ANDROID__
  // The game draws little and mostly sleeps: SDL's own software renderer, drawing straight into the window's
  // surface, starts faster and needs a fraction of the memory of a GPU driver. The environment can still choose.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#endif
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_Init(0) != 0) {
    std::cerr << "error: SDL: " << SDL_GetError() << "\n";
    return 1;
  }
  const bool scripted = !options.script.empty() && !options.realtime;
  int windowW = options.windowW;
  int windowH = options.windowH;
  if (windowW <= 0 || windowH <= 0) {
    // A scripted run draws the logical screen pixel for pixel; a window fits the display (0: the video layer picks).
    windowW = scripted ? static_cast<int>(ttt::app::kScreenW) : 0;
    windowH = scripted ? static_cast<int>(ttt::app::kScreenH) : 0;
  }
  std::string error;
  auto noDisplay = [](const std::string& why) {
    std::cerr << "error: no display to open a window on (" << why
              << "); to run without one, use --script FILE (see README.md)\n";
    return 1;
  };
#if defined(__linux__) && !defined(__ANDROID__)
  // Without a desktop session SDL would quietly fall back to drawing off screen, or probe the console.
  if (!scripted && getenv("SDL_VIDEODRIVER") == nullptr && getenv("DISPLAY") == nullptr &&
      getenv("WAYLAND_DISPLAY") == nullptr) {
    SDL_Quit();
    return noDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
  }
#endif
  auto video =
      ttt::sdl::SdlVideo::Open("Noughts and Crosses", ttt::app::kScreenW, ttt::app::kScreenH, windowW, windowH, error);
  if (!video) {
    SDL_Quit();
    return noDisplay(error);
  }
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if (!scripted && getenv("SDL_VIDEODRIVER") == nullptr && (driver == "offscreen" || driver == "dummy")) {
    video.reset();
    SDL_Quit();
    return noDisplay("only SDL's " + driver + " driver is available");
  }
  int status = 0;
  {
    ttt::DebugLog log(&std::cerr);
    ttt::SeededRandom random(options.seed);
    ttt::KeyState keys;
    ttt::Application app;
    ttt::sdl::SdlHaptics haptics;
    // Adverts load after a second of game time; the service outlives the scene, which unsubscribes from it.
    std::unique_ptr<ttt::SimulatedAdService> adverts;
    if (options.ads != "off") {
      adverts = std::make_unique<ttt::SimulatedAdService>(ttt::SimulatedAdService::Config{1.0, options.ads == "fail"});
    }
    ttt::Services services{log, random, keys, app, DataFolder(options), &haptics, adverts.get()};
    ttt::Board::ResetGates();
    Game game(options, *video, services);
    game.started = started;
    if (adverts) game.ShowAdverts(*adverts, AdvertSettings(log), scripted);
    if (!game.Load(error)) {
      std::cerr << "error: " << error << "\n";
      status = 1;
    } else {
      status = scripted ? game.RunScripted(steps) : game.RunLive(steps);
      game.PrintStats();
    }
  }
  video.reset();
  SDL_Quit();
  return status;
}
