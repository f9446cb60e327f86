/*
 * Drives a coroutine scheduler by hand, one Tick per frame, and checks in which order and on which
 * frame its routines go on. The first fixture's routines append to a shared list of steps, so one
 * comparison shows both what ran and in what order. The later tests use uneven or very long frames
 * and compare two clocks: the time of the current frame and the time a step was due. Together they
 * fix that waits add up without drift, that a finished routine releases its waiter in the same
 * frame, and that a stopped one ends its waiter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Routine.h"

namespace ttt {
namespace {

class RoutineTest : public ::testing::Test {
 protected:
  RoutineScheduler scheduler;
  std::vector<std::string> steps;
  // Hosts are told apart by address, so the equal values do not matter; they just have to be
  // separate objects.
  const int hostA = 0;
  const int hostB = 0;

  // The name is taken by value because a coroutine copies its parameters into its own frame. A
  // reference to the temporary string would dangle after the first wait.
  Routine Timed(std::string name, float seconds) {
    steps.push_back(name + ":start");
    co_await WaitForSeconds{seconds};
    steps.push_back(name + ":end");
  }
  // The first entry is written by Start itself, so a count of 3 needs three ticks to finish: two
  // for frame1 and frame2, and one to leave the loop.
  Routine Frames(int count) {
    for (int i = 0; i < count; ++i) {
      steps.push_back("frame" + std::to_string(i));
      co_await WaitForFrame{};
    }
  }
  Routine Waiter(RoutineHandle other) {
    steps.push_back("waiter:start");
    co_await other;
    steps.push_back("waiter:end");
  }
  void Run(int frames, double step = 1.0 / 60.0) {
    for (int i = 0; i < frames; ++i) scheduler.Tick(step);
  }
};

TEST_F(RoutineTest, StartingRunsToTheFirstWaitBeforeTheCallerGoesOn) {
  scheduler.Start(&hostA, Timed("a", 1.0f));
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start"}));
}

TEST_F(RoutineTest, SecondsElapseOnTheFrameClockExactly) {
  scheduler.Start(&hostA, Timed("a", 1.0f));
  scheduler.Start(&hostA, Timed("b", 0.3f));
  // After 17 frames (about 0.283 s) the list holds just the two start entries. The next frame must
  // end b even though 0.3f is slightly more than 0.3 as a double, so the comparison needs a small
  // tolerance.
  Run(17);
  EXPECT_EQ(steps.size(), 2u);
  Run(1);  // 18 frames of 1/60 s = 0.3 s
  EXPECT_EQ(steps.back(), "b:end");
  Run(41);
  EXPECT_EQ(steps.size(), 3u);
  Run(1);  // 60 frames = 1.0 s
  EXPECT_EQ(steps.back(), "a:end");
  EXPECT_EQ(scheduler.RunningCount(), 0u);
}

TEST_F(RoutineTest, ZeroSecondsStillWaitsForTheNextFrame) {
  // A wait of zero still suspends: the end entry is missing until the first tick.
  scheduler.Start(&hostA, Timed("a", 0.0f));
  EXPECT_EQ(steps.size(), 1u);
  Run(1);
  EXPECT_EQ(steps.back(), "a:end");
}

TEST_F(RoutineTest, OneFrameWaitsResumeOncePerFrame) {
  scheduler.Start(&hostA, Frames(3));
  Run(1);
  EXPECT_EQ(steps, (std::vector<std::string>{"frame0", "frame1"}));
  Run(2);
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(scheduler.RunningCount(), 0u);
}

TEST_F(RoutineTest, StoppingOneLeavesTheOthers) {
  const RoutineHandle a = scheduler.Start(&hostA, Timed("a", 0.5f));
  scheduler.Start(&hostA, Timed("b", 0.5f));
  scheduler.Stop(a);
  EXPECT_FALSE(scheduler.IsRunning(a));
  // Thirty frames make 0.5 s, enough for both to end, so the missing "a:end" is due to the stop.
  Run(30);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "b:start", "b:end"}));
}

TEST_F(RoutineTest, StopAllEndsOnlyThatHostsRoutines) {
  scheduler.Start(&hostA, Timed("a", 0.5f));
  scheduler.Start(&hostB, Timed("b", 0.5f));
  scheduler.StopAll(&hostA);
  Run(30);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "b:start", "b:end"}));
}

TEST_F(RoutineTest, WaitingForARoutineResumesWhenItFinishes) {
  const RoutineHandle a = scheduler.Start(&hostA, Timed("a", 0.5f));
  scheduler.Start(&hostB, Waiter(a));
  // The waiter must go on in the very frame that ends a, the thirtieth; no further tick is run for
  // it.
  Run(30);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "waiter:start", "a:end", "waiter:end"}));
}

TEST_F(RoutineTest, StoppingARoutineEndsTheRoutineWaitingForIt) {
  const RoutineHandle a = scheduler.Start(&hostA, Timed("a", 0.5f));
  const RoutineHandle w = scheduler.Start(&hostB, Waiter(a));
  // Stopping differs from finishing: the waiter is not resumed but ended too, and at once, before
  // any tick.
  scheduler.Stop(a);
  EXPECT_FALSE(scheduler.IsRunning(w));
  Run(60);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "waiter:start"}));
}

TEST_F(RoutineTest, ARoutineCanStopItselfAndItsHostMidStep) {
  RoutineHandle self;
  // The captures live in the closure and not in the coroutine's frame, so the lambda is a named
  // local that outlives the routine.
  auto selfStopping = [&]() -> Routine {
    co_await WaitForFrame{};
    // The stop covers the running routine as well, but it cannot cut the current step short. The
    // code runs on to its next co_await and is not resumed from there.
    scheduler.StopAll(&hostA);
    steps.push_back("after stop");
    co_await WaitForFrame{};
    steps.push_back("never");
  };
  self = scheduler.Start(&hostA, selfStopping());
  scheduler.Start(&hostA, Timed("other", 1.0f));
  Run(3);
  EXPECT_FALSE(scheduler.IsRunning(self));
  EXPECT_EQ(steps, (std::vector<std::string>{"other:start", "after stop"}));
}

TEST_F(RoutineTest, ARoutineStartedInsideAnotherRunsAtOnce) {
  auto outer = [&]() -> Routine {
    steps.push_back("outer");
    // The nested Start runs the inner routine to its first wait before it returns, which puts
    // "inner:start" between the two outer entries.
    scheduler.Start(&hostA, Timed("inner", 0.1f));
    steps.push_back("outer goes on");
    co_await WaitForSeconds{1.0f};
  };
  scheduler.Start(&hostA, outer());
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner:start", "outer goes on"}));
  Run(6);
  EXPECT_EQ(steps.back(), "inner:end");
}

}  // namespace
}  // namespace ttt

namespace ttt {
namespace {

Routine HalfASecond() { co_await WaitForSeconds{0.5f}; }

// The references are kept across the wait, so the caller's variables must outlive the routine. The
// inner handle is stored before waiting so that the test can query it meanwhile.
Routine StartAndAwait(RoutineScheduler& scheduler, const int& host, RoutineHandle& inner, bool& after) {
  inner = scheduler.Start(&host, HalfASecond());
  co_await inner;
  after = true;
}

// The waiter comes first in the scheduler's order, so the routine it waits for ends after it was looked at; it
// still goes on in that frame.
TEST(RoutineWaiting, AWaiterGoesOnInTheFrameItsRoutineEnds) {
  RoutineScheduler scheduler;
  const int host = 0;
  RoutineHandle inner;
  bool after = false;
  const RoutineHandle outer = scheduler.Start(&host, StartAndAwait(scheduler, host, inner, after));
  // 29 frames come to about 0.483 s, one frame short of the inner routine's half second.
  for (int i = 0; i < 29; ++i) scheduler.Tick(1.0 / 60.0);
  EXPECT_TRUE(scheduler.IsRunning(inner));
  EXPECT_FALSE(after);
  scheduler.Tick(1.0 / 60.0);
  EXPECT_FALSE(scheduler.IsRunning(inner));
  EXPECT_FALSE(scheduler.IsRunning(outer));
  EXPECT_TRUE(after);
  // No waiting entry may be left behind once both routines have ended.
  EXPECT_FALSE(scheduler.HasWaiting());
}

// An online turn: ten countdown steps of ten waits of 0.1 s each. Records the game time of every step.
Routine Turn(std::vector<double>& steps, const RoutineScheduler& scheduler) {
  for (int second = 0; second < 10; ++second) {
    steps.push_back(scheduler.Now());
    // Each wait has to count from when the last one was due. If it counted from the frame that
    // served it, frames of 0.25 s would stretch each 0.1 s wait to a whole frame and the turn to
    // 25 s instead of 10 s.
    for (int i = 0; i < 10; ++i) co_await WaitForSeconds{0.1f};
  }
  steps.push_back(scheduler.Now());
}

// The same turn as it tells the time itself: each step at its own second, however late it runs.
Routine TurnByItsOwnTime(std::vector<double>& steps, const RoutineScheduler& scheduler) {
  for (int second = 0; second < 10; ++second) {
    // StepTime gives the moment the step was due, whereas Now gives the frame that ran it. With
    // frames of 1.7 s, the step for second 1 runs at 1.7 but reports about 1.0.
    steps.push_back(scheduler.StepTime());
    for (int i = 0; i < 10; ++i) co_await WaitForSeconds{0.1f};
  }
  steps.push_back(scheduler.StepTime());
}

struct FrameCase {
  const char* name;
  std::vector<double> frames;  // the frame lengths, repeated
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class LateFrames : public ::testing::TestWithParam<FrameCase> {};

// However long the frames, each step comes on the first frame at or after its second, and the turn ends on the
// first frame at or after 10 s.
TEST_P(LateFrames, WaitsAddUpToTheirSum) {
  RoutineScheduler scheduler;
  const int host = 0;
  std::vector<double> steps;
  // Starts with 0.0 because step 0 is recorded inside Start, before the first tick.
  std::vector<double> frameTimes{0.0};
  const RoutineHandle turn = scheduler.Start(&host, Turn(steps, scheduler));
  // The upper bound keeps a routine that does not end from hanging the test; the size check after
  // the loop then fails.
  for (std::size_t i = 0; scheduler.IsRunning(turn) && i < 100000; ++i) {
    const auto& lengths = GetParam().frames;
    scheduler.Tick(lengths[i % lengths.size()]);
    frameTimes.push_back(scheduler.Now());
  }
  ASSERT_EQ(steps.size(), 11u);
  for (std::size_t second = 0; second < steps.size(); ++second) {
    // The small allowance in the search absorbs rounding: a hundred waits of 0.1f add up to
    // slightly more than 10 s.
    const double due = static_cast<double>(second);
    // The first frame at or after `due` on the frame clock.
    const double expected =
        *std::find_if(frameTimes.begin(), frameTimes.end(), [&](double t) { return t + 1e-6 >= due; });
    EXPECT_DOUBLE_EQ(steps[second], expected) << "step " << second;
  }
}

TEST_P(LateFrames, AStepKnowsTheTimeItStandsFor) {
  RoutineScheduler scheduler;
  const int host = 0;
  std::vector<double> steps;
  const RoutineHandle turn = scheduler.Start(&host, TurnByItsOwnTime(steps, scheduler));
  for (std::size_t i = 0; scheduler.IsRunning(turn) && i < 100000; ++i) {
    const auto& lengths = GetParam().frames;
    scheduler.Tick(lengths[i % lengths.size()]);
  }
  ASSERT_EQ(steps.size(), 11u);
  for (std::size_t second = 0; second < steps.size(); ++second) {
    EXPECT_NEAR(steps[second], static_cast<double>(second), 1e-5) << "step " << second;
  }
  // Outside a routine there is no step to stand for, so both clocks agree.
  EXPECT_EQ(scheduler.StepTime(), scheduler.Now());
}

// Long frames make several steps share one: at 1.7 s, seconds 2 and 3 both fall on the frame at
// 3.4. In the last case the second frame ends at 30.5 s, and steps 1 to 10 all run there.
INSTANTIATE_TEST_SUITE_P(Frames, LateFrames,
                         ::testing::Values(FrameCase{"SixtyAFrame", {1.0 / 60.0}},
                                           FrameCase{"Uneven", {1.0 / 60.0, 0.035, 0.007, 0.021}},
                                           FrameCase{"LongerThanAWait", {0.25}}, FrameCase{"LongerThanASecond", {1.7}},
                                           FrameCase{"AwayForHalfAMinute", {0.5, 30.0, 1.0 / 60.0}}),
                         [](const auto& param) { return std::string(param.param.name); });

Routine ThenWait(RoutineScheduler& scheduler, const int& host, double& endedAt) {
  co_await scheduler.Start(&host, HalfASecond());
  co_await WaitForSeconds{0.5f};
  endedAt = scheduler.Now();
}

Routine StartsOneThatWaits(RoutineScheduler& scheduler, const int& host, double& endedAt) {
  co_await WaitForSeconds{0.5f};
  // The lambda takes what it needs as parameters instead of capturing it. The closure is a
  // temporary that is gone after this statement, while the parameters are kept in the coroutine's
  // frame.
  scheduler.Start(&host, [](RoutineScheduler& s, double& at) -> Routine {
    co_await WaitForSeconds{0.5f};
    at = s.Now();
  }(scheduler, endedAt));
}

// A routine that goes on after another, or is started by one, counts from where the other stood, not from the late
// frame that ran it: on frames of 0.3 s both end at 1.2 s, the first frame after 1.0 s.
TEST(RoutineWaiting, ARoutineCountsOnFromTheRoutineItFollows) {
  RoutineScheduler scheduler;
  const int host = 0;
  double afterWaiting = 0.0;
  double startedInside = 0.0;
  scheduler.Start(&host, ThenWait(scheduler, host, afterWaiting));
  scheduler.Start(&host, StartsOneThatWaits(scheduler, host, startedInside));
  // The frames end at 0.3, 0.6, 0.9 and 1.2 s. The first half second is due at 0.5 and served at
  // 0.6; the second is due at 1.0 and served at 1.2.
  for (int i = 0; i < 4; ++i) scheduler.Tick(0.3);
  EXPECT_DOUBLE_EQ(afterWaiting, 1.2);
  EXPECT_DOUBLE_EQ(startedInside, 1.2);
}

}  // namespace
}  // namespace ttt
