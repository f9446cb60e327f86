#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Routine.h"

namespace ttt {
namespace {

class RoutineTest : public ::testing::Test {
 protected:
  RoutineScheduler scheduler;
  std::vector<std::string> steps;
  const int hostA = 0;
  const int hostB = 0;

  Routine Timed(std::string name, float seconds) {
    steps.push_back(name + ":start");
    co_await WaitForSeconds{seconds};
    steps.push_back(name + ":end");
  }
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
  Run(30);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "waiter:start", "a:end", "waiter:end"}));
}

TEST_F(RoutineTest, StoppingARoutineEndsTheRoutineWaitingForIt) {
  const RoutineHandle a = scheduler.Start(&hostA, Timed("a", 0.5f));
  const RoutineHandle w = scheduler.Start(&hostB, Waiter(a));
  scheduler.Stop(a);
  EXPECT_FALSE(scheduler.IsRunning(w));
  Run(60);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "waiter:start"}));
}

TEST_F(RoutineTest, ARoutineCanStopItselfAndItsHostMidStep) {
  RoutineHandle self;
  auto selfStopping = [&]() -> Routine {
    co_await WaitForFrame{};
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

Routine StartAndAwait(RoutineScheduler& scheduler, const int& host, RoutineHandle& inner, bool& after) {
  inner = scheduler.Start(&host, HalfASecond());
  co_await inner;
  after = true;
}

// A frame loop that sleeps while nothing waits must still run the frame in which a waiter goes on.
TEST(RoutineWaiting, AWaiterWhoseRoutineHasEndedStillNeedsAFrame) {
  RoutineScheduler scheduler;
  const int host = 0;
  RoutineHandle inner;
  bool after = false;
  // The waiter comes first in the scheduler's order, so the routine it waits for ends after it was looked at.
  const RoutineHandle outer = scheduler.Start(&host, StartAndAwait(scheduler, host, inner, after));
  for (int i = 0; i < 30; ++i) scheduler.Tick(1.0 / 60.0);
  EXPECT_FALSE(scheduler.IsRunning(inner));
  EXPECT_TRUE(scheduler.IsRunning(outer));
  EXPECT_FALSE(after);
  EXPECT_TRUE(scheduler.HasWaiting());
  scheduler.Tick(1.0 / 60.0);
  EXPECT_TRUE(after);
  EXPECT_FALSE(scheduler.HasWaiting());
}

}  // namespace
}  // namespace ttt
