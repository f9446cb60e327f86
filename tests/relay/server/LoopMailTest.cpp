#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LoopMail.h"
#include "ShardedCounter.h"

namespace relay {
namespace {

std::vector<std::uint8_t> Frame(std::string_view text) { return {text.begin(), text.end()}; }

// Each item comes out with its own bytes, in the order queued, and a batch posts one drain however many items it has.
TEST(LoopMailTest, ABatchPostsOneDrainAndKeepsItemsWithTheirBytesInOrder) {
  LoopMail<int> mail;
  int drainsPosted = 0;
  const auto post = [&] { ++drainsPosted; };
  mail.Put(1, Frame("one"), post);
  mail.Put(2, post);  // no bytes
  mail.Put(3, Frame("three"), post);
  EXPECT_EQ(drainsPosted, 1);

  std::vector<std::pair<int, std::string>> got;
  const auto take = [&](int& item, std::span<const std::uint8_t> bytes) {
    got.emplace_back(item, std::string(bytes.begin(), bytes.end()));
  };
  mail.Drain(take);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{1, "one"}, {2, ""}, {3, "three"}}));

  // The next item starts a new batch; a drain finds only what came after the last one.
  got.clear();
  mail.Put(4, Frame("four"), post);
  EXPECT_EQ(drainsPosted, 2);
  mail.Drain(take);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{4, "four"}}));
  got.clear();
  mail.Drain(take);
  EXPECT_TRUE(got.empty());
}

// Items from several loops at once all arrive, each loop's in the order it queued them, and the bytes of a batch
// bigger than the buffers kept between batches stay whole.
TEST(LoopMailTest, ItemsFromSeveralThreadsArriveWholeAndInEachThreadsOrder) {
  LoopMail<std::pair<int, int>> mail;
  constexpr int kThreads = 3;
  constexpr int kItems = 20'000;
  const std::vector<std::uint8_t> payload(64, 0xab);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) mail.Put({t, i}, payload, [] {});
    });
  }
  std::vector<int> next(kThreads, 0);
  int total = 0;
  const auto take = [&](std::pair<int, int>& item, std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(item.second, next[item.first]++);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), payload.begin(), payload.end()));
    ++total;
  };
  while (total < kThreads * kItems) mail.Drain(take);
  for (auto& thread : threads) thread.join();
  mail.Drain(take);
  EXPECT_EQ(total, kThreads * kItems);
}

TEST(ShardedCounterTest, SumsWhatEveryThreadAdded) {
  ShardedCounter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 20; ++t) {  // more threads than slots: some share one
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.fetch_add(1, std::memory_order_relaxed);
    });
  }
  for (auto& thread : threads) thread.join();
  counter.fetch_add(5);
  EXPECT_EQ(counter.load(), 20'005u);
}

}  // namespace
}  // namespace relay
