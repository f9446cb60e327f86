#pragma once

#include <SDL.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/FrameStats.h"
#include "app/GameScene.h"
#include "app/LiveLoop.h"
#include "app/Options.h"
#include "platform/FramePacer.h"
#include "platform/Pointer.h"
#include "platform/Script.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlDraw.h"
#include "platform/sdl/SdlVideo.h"

namespace ttt {
class SimulatedAdService;
struct AdSettings;
}  // namespace ttt

namespace ttt::app {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,
  kExitNoDisplay = 1,  // no window could be opened, or SDL or the font failed
  kExitUsage = 2,      // a bad option, or a script that cannot be read or is malformed
  kExitScriptTarget = 3,
  kExitShotFailed = 4,
};

// Everything one run holds, from the window to the scene, and what both frame loops do with it: feed it input and
// scripted actions, step it and draw it.
class Game final : public LiveGame {
 public:
  Game(const Options& options, sdl::SdlVideo& video, Services services, Clock::time_point started);

  // Loads the font and the sounds and begins the scene; false with `error` set.
  bool Load(std::string& error);
  // Shows the simulated service's adverts; before Load().
  void ShowAdverts(SimulatedAdService& service, const AdSettings& ids, bool waitForEvents);

  // Applies one scripted action; false with a message on standard error when it names what is not there.
  // A screenshot is only noted: TakeShots() writes it.
  bool Apply(const ScriptStep& step) override;
  // Feeds one SDL event to the game; false for an event that changes nothing on screen.
  bool Handle(const SDL_Event& event) override;
  // Moves the scene on by `dt` seconds.
  void PassTime(double dt) override;
  void Step(double dt) override;
  // Draws the frame and presents it, writing the noted screenshots of it first; says what the screen needs next.
  FrameNeed DrawFrame() override;
  // Writes the noted screenshots of what the window shows now, without drawing.
  void TakeShots() override;
  // Rasterises ahead of need for about `budgetSeconds` (negative: all of it); true once everything is ready.
  bool Prewarm(double budgetSeconds = -1.0) override;

  // True once the log holds the entry a scripted wait waits for.
  bool Waited(const ScriptStep& step) const override { return log_.Count(step.argument) >= step.occurrence; }

  // Game time until the first waiting routine is due; none when no routine waits for time or a frame.
  std::optional<double> RoutineDueIn() override { return scene_.scene().routines().NextDueIn(); }

  bool QuitRequested() const override;
  // Asks the frame loop to end at its next pass; from any thread.
  void QuitSoon() { quitSoon_ = true; }
  bool ShotFailed() const override { return shotFailed_; }
  bool InBackground() const override { return background_; }
  bool HasShots() const { return !shots_.empty(); }
  void PrintStats() const;

  // The turn indicators breathe for this long after the last input, then hold still until the next.
  static constexpr double kBreathingSeconds = 6.0;

 private:
  // The program leaves the player's sight: the scene keeps what it holds, sound stops and nothing is drawn; the
  // scene itself runs on (on a phone the system holds the loop, which catches up on return).
  void EnterBackground();
  void EnterForeground();
  void SyncTextInput();
  void NoteInput();
  void WriteShots();

  const Options& options_;
  sdl::SdlVideo& video_;
  GameScene scene_;
  PointerInput pointer_;
  sdl::SceneRenderer renderer_;
  sdl::SdlAudio audio_;
  DebugLog& log_;
  KeyState& keys_;
  Application& app_;
  FrameStats stats_;
  double now_ = 0.0;
  double lastInput_ = 0.0;
  bool releaseBack_ = false;
  bool background_ = false;
  bool quit_ = false;
  std::atomic<bool> quitSoon_{false};
  std::vector<std::string> shots_;
  bool shotFailed_ = false;
};

}  // namespace ttt::app
