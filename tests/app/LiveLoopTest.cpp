// The live frame loop on a fake clock whose frames take time to draw, with a game that runs an online turn's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "app/Game.h"
#include "app/LiveLoop.h"
#include "common/Routine.h"

namespace ttt::app {
namespace {

// Time moves only when the loop waits for an event or a frame is drawn.
class FakeClock final : public LoopClock {
 public:
  double now = 0.0;
  // Events to come, in order of their time.
  std::deque<std::pair<double, SDL_Event>> events;
  // Like a phone's system: once the program is in the background a wait is held until the next event.
  bool heldInBackground = false;
  bool inBackground = false;
  bool sleptForever = false;

  double Seconds() override { return now; }
  bool NextEvent(SDL_Event& event, std::optional<int> ms) override {
    const bool held = heldInBackground && inBackground && ms != 0;
    if (!events.empty() && (held || !ms || events.front().first <= now + *ms / 1000.0)) {
      now = std::max(now, events.front().first);
      event = events.front().second;
      events.pop_front();
      return true;
    }
    if (!ms) {
      sleptForever = true;
      return false;
    }
    now += *ms / 1000.0;
    return false;
  }
};

// A game whose scene runs online turns one after another: ten countdown steps of ten waits of 0.1 s each. Each
// draw takes `drawSeconds` of the fake clock.
class TurnGame final : public LiveGame {
 public:
  // `onPress`: the turns begin when the player presses, not at once.
  TurnGame(FakeClock& clock, double drawSeconds, FrameNeed need, int turns, bool onPress = false)
      : clock_(clock), drawSeconds_(drawSeconds), need_(need), turns_(turns) {
    if (!onPress) routines_.Start(this, Turns(turns));
  }

  std::vector<double> steps;  // the real time of every countdown step and of every turn's end
  int drawsInBackground = 0;

  bool Handle(const SDL_Event& event) override {
    if (event.type == SDL_APP_WILLENTERBACKGROUND) clock_.inBackground = true;
    if (event.type == SDL_APP_DIDENTERFOREGROUND) clock_.inBackground = false;
    if (event.type == SDL_MOUSEBUTTONDOWN) routines_.Start(this, Turns(turns_));
    return true;
  }
  bool Apply(const ScriptStep&) override { return true; }
  bool Waited(const ScriptStep&) const override { return true; }
  void PassTime(double dt) override { routines_.Pass(dt); }
  void Step(double dt) override { routines_.Tick(dt); }
  FrameNeed DrawFrame() override {
    if (clock_.inBackground) ++drawsInBackground;
    clock_.now += drawSeconds_;
    return routines_.RunningCount() > 0 ? need_ : FrameNeed::Nothing;
  }
  void TakeShots() override {}
  bool Prewarm(double) override { return true; }
  std::optional<double> RoutineDueIn() override { return routines_.NextDueIn(); }
  bool InBackground() const override { return clock_.inBackground; }
  bool QuitRequested() const override { return done_ || clock_.sleptForever; }
  bool ShotFailed() const override { return false; }

 private:
  Routine Turns(int turns) {
    for (int turn = 0; turn < turns; ++turn) {
      for (int second = 0; second < 10; ++second) {
        steps.push_back(clock_.now);
        for (int i = 0; i < 10; ++i) co_await WaitForSeconds{0.1f};
      }
    }
    steps.push_back(clock_.now);
    done_ = true;
  }

  FakeClock& clock_;
  double drawSeconds_;
  FrameNeed need_;
  int turns_;
  bool done_ = false;
  RoutineScheduler routines_;
};

struct DrawCase {
  const char* name;
  double drawSeconds;
  FrameNeed need;
};
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class SlowFrames : public ::testing::TestWithParam<DrawCase> {};

// Each countdown step comes within one frame of its second on the real clock and the turn ends within one frame of
// 10 s, whether the screen is still between the steps or moving, and however long a frame takes to draw.
TEST_P(SlowFrames, ATurnLastsTenSecondsOnTheRealClock) {
  const DrawCase& c = GetParam();
  FakeClock clock;
  TurnGame game(clock, c.drawSeconds, c.need, 2);
  LiveLoop loop(game, &clock);
  ASSERT_EQ(loop.Run({}), kExitOk);
  ASSERT_FALSE(clock.sleptForever);
  const double frame = std::max(FramePacer::kMovingPeriod, c.drawSeconds) + 0.001;
  ASSERT_EQ(game.steps.size(), 21u);
  for (std::size_t second = 1; second < game.steps.size(); ++second) {
    EXPECT_GE(game.steps[second], static_cast<double>(second) - 1e-6) << "step " << second;
    EXPECT_LE(game.steps[second], static_cast<double>(second) + frame) << "step " << second;
  }
}

INSTANTIATE_TEST_SUITE_P(Draws, SlowFrames,
                         ::testing::Values(DrawCase{"QuickAndStill", 0.002, FrameNeed::Nothing},
                                           DrawCase{"QuickAndMoving", 0.002, FrameNeed::Moving},
                                           DrawCase{"SlowAndStill", 0.03, FrameNeed::Nothing},
                                           DrawCase{"SlowAndMoving", 0.03, FrameNeed::Moving},
                                           DrawCase{"LongerThanAWait", 0.15, FrameNeed::Moving},
                                           DrawCase{"LongerThanASecondsStep", 1.2, FrameNeed::Breathing}),
                         [](const auto& param) { return std::string(param.param.name); });

SDL_Event AppEvent(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

// A phone holds the loop while the program is in the background; on return the turns have run on as if it had
// never stopped, and nothing was drawn meanwhile.
TEST(LiveLoopTest, BackFromTheBackgroundTheTurnsHaveRunOnWithTheRealClock) {
  FakeClock clock;
  clock.heldInBackground = true;
  clock.events = {{2.5, AppEvent(SDL_APP_WILLENTERBACKGROUND)},
                  {2.5, AppEvent(SDL_APP_DIDENTERBACKGROUND)},
                  {33.05, AppEvent(SDL_APP_WILLENTERFOREGROUND)},
                  {33.05, AppEvent(SDL_APP_DIDENTERFOREGROUND)}};
  TurnGame game(clock, 0.005, FrameNeed::Nothing, 5);
  LiveLoop loop(game, &clock);
  ASSERT_EQ(loop.Run({}), kExitOk);
  EXPECT_EQ(game.drawsInBackground, 0);
  ASSERT_EQ(game.steps.size(), 51u);
  // The steps due while the loop was held all ran on its return; the later ones each within a frame of their time.
  EXPECT_LE(game.steps[2], 2.5);
  for (std::size_t second = 3; second <= 33; ++second) EXPECT_DOUBLE_EQ(game.steps[second], 33.05) << second;
  for (std::size_t second = 34; second < game.steps.size(); ++second) {
    EXPECT_GE(game.steps[second], static_cast<double>(second) - 1e-6) << "step " << second;
    EXPECT_LE(game.steps[second], static_cast<double>(second) + FramePacer::kMovingPeriod + 0.001) << second;
  }
}

// After a still screen the scene's clock lies back at the last frame; a turn that a press starts still counts from
// the press.
TEST(LiveLoopTest, ATurnStartedByAPressAfterAStillScreenCountsFromThePress) {
  FakeClock clock;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  clock.events = {{5.0, press}};
  TurnGame game(clock, 0.005, FrameNeed::Nothing, 1, true);
  LiveLoop loop(game, &clock);
  ASSERT_EQ(loop.Run({}), kExitOk);
  ASSERT_EQ(game.steps.size(), 11u);
  EXPECT_DOUBLE_EQ(game.steps[0], 5.0);
  EXPECT_GE(game.steps[10], 15.0 - 1e-6);
  EXPECT_LE(game.steps[10], 15.0 + FramePacer::kMovingPeriod + 0.001);
}

}  // namespace
}  // namespace ttt::app
