// The game as a program: the options, the window (or a scripted run on a fixed-step clock), and the frame loop.
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ads/AdSettings.h"
#include "app/Game.h"
#include "app/LiveLoop.h"
#include "app/Options.h"
#include "app/ProgramRelay.h"
#include "app/ScriptedLoop.h"
#include "board/Board.h"
#include "common/Random.h"
#include "platform/Script.h"
#include "platform/SimulatedAdService.h"
#include "platform/sdl/SdlHaptics.h"
#include "platform/sdl/SdlVideo.h"

namespace {

using namespace ttt::app;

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

// A scripted run has no one to ask: an interrupt or a termination request ends it at once, with the shell's
// status for that signal. The game is asked to quit, so it says goodbye to the relay on its way out; before the game
// exists there is nothing to close and the program exits there and then.
struct ScriptedRunStop {
  std::mutex mutex;
  Game* game = nullptr;
  ttt::FrameWaker* waker = nullptr;
  std::atomic<int> signal{0};
};
ScriptedRunStop scriptedRunStop;

// While the game runs, a signal stops it through this.
class StopOnSignal {
 public:
  StopOnSignal(Game& game, ttt::FrameWaker* waker) {
    std::lock_guard lock(scriptedRunStop.mutex);
    scriptedRunStop.game = &game;
    scriptedRunStop.waker = waker;
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  ~StopOnSignal() {
    std::lock_guard lock(scriptedRunStop.mutex);
    scriptedRunStop.game = nullptr;
    scriptedRunStop.waker = nullptr;
  }
};

// Both signals are taken by a thread of their own rather than a handler, so that stopping may wake the loop and
// the relay's goodbye may run. Before any other thread starts, which then inherits the blocked signals.
void StopScriptedRunsOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    std::cerr << (signal == SIGINT ? "error: the scripted run was interrupted (SIGINT)\n"
                                   : "error: the scripted run was terminated (SIGTERM)\n")
              << std::flush;
    std::lock_guard lock(scriptedRunStop.mutex);
    scriptedRunStop.signal = signal;
    if (scriptedRunStop.game == nullptr) _exit(128 + signal);
    scriptedRunStop.game->QuitSoon();
    if (scriptedRunStop.waker != nullptr) scriptedRunStop.waker->Wake();
  }).detach();
  // SDL then leaves both signals to us.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

void DefaultTo(const char* name, const char* value) { setenv(name, getenv(name) != nullptr ? getenv(name) : value, 1); }

int NoDisplay(const std::string& why) {
  std::cerr << "error: no display to open a window on (" << why
            << "); to run without one, use --script FILE (see README.md)\n";
  return kExitNoDisplay;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  const OptionsParse parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "error: " << parsed.error << "\n" << kUsage;
    return kExitUsage;
  }
  const Options& options = parsed.options;
  std::vector<ttt::ScriptStep> steps;
  if (!options.script.empty()) {
    ttt::ScriptParse script = ttt::LoadScript(options.script);
    if (!script.error.empty()) {
      std::cerr << "error: " << script.error << "\n";
      return kExitUsage;
    }
    steps = std::move(script.steps);
    StopScriptedRunsOnSignals();
    if (!options.realtime) {
      // A scripted run needs no display: draw off screen with the same pixels on every machine.
      DefaultTo("SDL_VIDEODRIVER", "offscreen");
      DefaultTo("SDL_RENDER_DRIVER", "software");
      DefaultTo("SDL_AUDIODRIVER", "dummy");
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
    return kExitNoDisplay;
  }
  const bool scripted = !options.script.empty() && !options.realtime;
  int windowW = options.windowW;
  int windowH = options.windowH;
  if (windowW <= 0 || windowH <= 0) {
    // A scripted run draws the logical screen pixel for pixel; a window fits the display (0: the video layer picks).
    windowW = scripted ? static_cast<int>(kScreenW) : 0;
    windowH = scripted ? static_cast<int>(kScreenH) : 0;
  }
#if defined(__linux__) && !defined(__ANDROID__)
  // Without a desktop session SDL would quietly fall back to drawing off screen, or probe the console.
  if (!scripted && getenv("SDL_VIDEODRIVER") == nullptr && getenv("DISPLAY") == nullptr &&
      getenv("WAYLAND_DISPLAY") == nullptr) {
    SDL_Quit();
    return NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
  }
#endif
  std::string error;
  auto video = ttt::sdl::SdlVideo::Open("Noughts and Crosses", kScreenW, kScreenH, windowW, windowH, error);
  if (!video) {
    SDL_Quit();
    return NoDisplay(error);
  }
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if (!scripted && getenv("SDL_VIDEODRIVER") == nullptr && (driver == "offscreen" || driver == "dummy")) {
    video.reset();
    SDL_Quit();
    return NoDisplay("only SDL's " + driver + " driver is available");
  }
  int status = kExitOk;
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
    // Online play: the relay outlives the scene, which unsubscribes from it.
    ProgramRelay relay(ProgramRelaySettings(options.relay, log), log);
    services.relay = &relay.service();
    ttt::Board::ResetGates();
    Game game(options, *video, services, started);
    if (adverts) game.ShowAdverts(*adverts, AdvertSettings(log), scripted);
    if (!game.Load(error)) {
      std::cerr << "error: " << error << "\n";
      status = kExitNoDisplay;
    } else if (scripted) {
      const StopOnSignal stop(game, nullptr);
      status = RunScripted(game, steps, options.stats);
      game.PrintStats();
    } else {
      LiveLoop loop(game);
      const StopOnSignal stop(game, &loop.waker());
      // What the relay brings wakes the loop from its sleep.
      relay.WakeWith([&waker = loop.waker()] { waker.Wake(); });
      status = loop.Run(steps);
      relay.WakeWith({});
      game.PrintStats();
      if (options.stats) std::cout << "stats passes=" << loop.passes() << " frames_run=" << loop.frames() << "\n";
    }
  }
  video.reset();
  SDL_Quit();
  if (const int signal = scriptedRunStop.signal.load(); signal != 0) return 128 + signal;
  return status;
}
