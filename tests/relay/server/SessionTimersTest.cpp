/*
 * Checks a collection of due times for connections that it does not keep alive. File adds an
 * entry, and RunDue hands the callback each due connection that still exists, earliest first, with
 * its due time. The tests pass the time in, so nothing waits on a clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SessionTimers.h"

namespace relay {
namespace {

struct Connection {
  int name = 0;
};

// Returns the names in the order they came up, so a test can compare order and content at once.
std::vector<int> RunDue(SessionTimers<Connection>& timers, std::int64_t nowMs) {
  std::vector<int> seen;
  timers.RunDue(nowMs, [&](Connection& c, std::int64_t) { seen.push_back(c.name); });
  return seen;
}

TEST(SessionTimersTest, ComeUpInTheOrderOfTheirTimeAndSkipConnectionsThatHaveGone) {
  SessionTimers<Connection> timers;
  auto late = std::make_shared<Connection>(Connection{3});
  auto early = std::make_shared<Connection>(Connection{1});
  auto gone = std::make_shared<Connection>(Connection{2});
  timers.File(300, late);
  timers.File(100, early);
  timers.File(200, gone);
  gone.reset();
  EXPECT_TRUE(RunDue(timers, 99).empty());
  // The entries for 100 and 200 are both due, but the second one's connection is gone.
  EXPECT_EQ(RunDue(timers, 250), (std::vector<int>{1}));
  EXPECT_EQ(RunDue(timers, 300), (std::vector<int>{3}));
  EXPECT_EQ(timers.Size(), 0u);
}

TEST(SessionTimersTest, AnEntryFiledWhileRunningWaitsForTheNextRun) {
  SessionTimers<Connection> timers;
  auto c = std::make_shared<Connection>(Connection{7});
  timers.File(10, c);
  int runs = 0;
  timers.RunDue(50, [&](Connection&, std::int64_t dueMs) {
    EXPECT_EQ(dueMs, 10);
    ++runs;
    timers.File(20, c);  // already due, yet not looked at again in this run
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(RunDue(timers, 50), (std::vector<int>{7}));
}

TEST(SessionTimersTest, EntriesOfGoneConnectionsDoNotPileUp) {
  SessionTimers<Connection> timers;
  auto live = std::make_shared<Connection>(Connection{1});
  timers.File(1'000'000, live);
  // Connections that came and went, each leaving an entry for far ahead.
  for (int i = 0; i < 10'000; ++i) timers.File(1'000'000 + i, std::make_shared<Connection>(Connection{i}));
  // Of 10,001 entries filed just one is live, so dead ones must be dropped during filing, long
  // before they are due.
  EXPECT_LT(timers.Size(), 2'100u);
  EXPECT_EQ(RunDue(timers, 2'000'000), (std::vector<int>{1}));
}

}  // namespace
}  // namespace relay
