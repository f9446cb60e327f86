#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/Routine.h"
#include "platform/FramePacer.h"

namespace ttt {
namespace {

constexpr double kMs = 0.001;

TEST(FramePacerTest, SleepsUntilTheNextFrameOrActionRoundedUpAndForeverWhenStill) {
  struct Case {
    const char* name;
    FrameNeed need;  // left by a frame at t = 0
    double now;      // when the loop asks
    std::optional<double> nextAction;
    std::optional<int> sleepMs;
  };
  const Case cases[] = {
      {"moving: until the next 1/60 s frame", FrameNeed::Moving, 0.0, std::nullopt, 17},
      {"breathing: until the next 1/30 s frame", FrameNeed::Breathing, 0.0, std::nullopt, 34},
      {"still: until an event", FrameNeed::Nothing, 0.0, std::nullopt, std::nullopt},
      {"still, with a scripted action to come", FrameNeed::Nothing, 0.0, 2.5, 2500},
      {"the action comes before the frame", FrameNeed::Moving, 0.0, 0.0101, 11},
      // A part of a millisecond left over the 1 ms margin rounds up to a whole one, so the loop never spins.
      {"1.6 ms left sleeps 2 ms", FrameNeed::Moving, 1.0 / 60.0 - 1.6 * kMs, std::nullopt, 2},
      {"1.01 ms left, just over the margin, sleeps 2 ms", FrameNeed::Moving, 1.0 / 60.0 - 1.01 * kMs, std::nullopt, 2},
      {"0.5 ms left, within the margin, the frame is due", FrameNeed::Moving, 1.0 / 60.0 - 0.5 * kMs, std::nullopt, 0},
      {"late frames are due at once", FrameNeed::Moving, 1.0, std::nullopt, 0},
      {"a late action is due at once", FrameNeed::Nothing, 3.0, 2.0, 0},
  };
  for (const Case& c : cases) {
    FramePacer pacer;
    pacer.FrameRan(0.0, c.need);
    EXPECT_EQ(pacer.SleepMs(c.now, c.nextAction), c.sleepMs) << c.name;
    // A sleep of 0 always means that something is due, so the next pass does work.
    if (c.sleepMs == 0 && !c.nextAction) {
      EXPECT_TRUE(pacer.FrameDue(c.now, false)) << c.name;
    }
  }
}

TEST(FramePacerTest, AFrameRunsAtOnceForInputAndOnTimeOnlyWhileTheScreenNeedsIt) {
  FramePacer pacer;
  pacer.FrameRan(0.0, FrameNeed::Nothing);
  EXPECT_FALSE(pacer.FrameDue(100.0, false));
  EXPECT_TRUE(pacer.FrameDue(0.0001, true));
  pacer.FrameRan(0.0, FrameNeed::Breathing);
  EXPECT_FALSE(pacer.FrameDue(0.02, false));
  EXPECT_TRUE(pacer.FrameDue(0.034, false));
  pacer.FrameRan(0.0, FrameNeed::Moving);
  EXPECT_FALSE(pacer.FrameDue(0.010, false));
  EXPECT_TRUE(pacer.FrameDue(0.017, false));
}

// The live loop's decisions on a hand clock, with a timed routine like the end of a game: 1.3 s after the last
// input the result panel opens, and nothing else happens. The waits end up to `early` seconds before they are due,
// as SDL's millisecond waits may.
struct LoopRun {
  std::vector<double> frames;          // when each frame ran
  std::optional<double> panelDrawnAt;  // the first frame that drew the open panel
  int passes = 0;
  bool asleep = false;  // the loop ended up waiting for an event with no deadline
};

Routine OpenPanelLater(bool& open) {
  co_await WaitForSeconds{1.3f};
  open = true;
}

LoopRun Simulate(double early) {
  RoutineScheduler routines;
  const int host = 0;
  bool panelOpen = false;
  LoopRun run;
  FramePacer pacer;
  double now = 0.0;
  double lastFrame = 0.0;
  // The last input started the routine and drew its frame.
  routines.Start(&host, OpenPanelLater(panelOpen));
  pacer.FrameRan(now, FrameNeed::Moving);
  while (run.passes < 10000 && now < 10.0) {
    ++run.passes;
    const std::optional<int> sleep = pacer.SleepMs(now);
    if (!sleep) {
      run.asleep = true;
      break;
    }
    now += std::max(0.0, *sleep * kMs - early);
    if (!pacer.FrameDue(now, false)) continue;
    routines.Tick(now - lastFrame);
    lastFrame = now;
    run.frames.push_back(now);
    if (panelOpen && !run.panelDrawnAt) run.panelDrawnAt = now;
    pacer.FrameRan(now, routines.HasWaiting() ? FrameNeed::Moving : FrameNeed::Nothing);
  }
  return run;
}

TEST(FramePacerTest, ARoutinesChangeIsDrawnWithinAFrameOfItsTimeWithoutInputAndThenTheLoopSleeps) {
  for (double early : {0.0, 0.4 * kMs, 0.9 * kMs}) {
    const LoopRun run = Simulate(early);
    ASSERT_TRUE(run.panelDrawnAt) << early;
    EXPECT_GE(*run.panelDrawnAt, 1.3 - 1e-6) << early;
    EXPECT_LE(*run.panelDrawnAt, 1.3 + FramePacer::kMovingPeriod + 2 * kMs) << early;
    EXPECT_TRUE(run.asleep) << early;
    EXPECT_DOUBLE_EQ(run.frames.back(), *run.panelDrawnAt) << early;
    // About 60 frames a second while the routine counts down, and no pass that neither sleeps nor draws a frame
    // more than once per frame.
    EXPECT_GE(run.frames.size(), 75u) << early;
    EXPECT_LE(run.frames.size(), 84u) << early;
    EXPECT_LE(run.passes, 2 * static_cast<int>(run.frames.size()) + 1) << early;
  }
}

}  // namespace
}  // namespace ttt
