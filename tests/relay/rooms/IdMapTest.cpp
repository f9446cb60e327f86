#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "relay/rooms/IdMap.h"

namespace relay {
namespace {

// Random sets, finds and erases checked against the standard map. Few distinct ids over many operations make long
// probe runs that wrap round the table's end, and the table grows and shrinks several times.
TEST(IdMapTest, AgreesWithTheStandardMapThroughGrowingShrinkingAndWrappedRuns) {
  struct Case {
    std::uint64_t idCount;
    std::uint64_t firstId;
  };
  for (const Case c : {Case{8, 0}, Case{40, 1}, Case{3000, 1}, Case{3000, ~std::uint64_t{0} - 5000}}) {
    std::mt19937_64 random(c.idCount);
    std::vector<int> values(c.idCount);
    IdMap<int> map;
    std::unordered_map<std::uint64_t, int*> model;
    for (int step = 0; step < 40000; ++step) {
      const std::uint64_t index = random() % c.idCount;
      const std::uint64_t id = c.firstId + index;
      // Fill up for a while, then empty out, so the table both grows and shrinks.
      const bool filling = (step / 5000) % 2 == 0;
      if (random() % 4 < (filling ? 3u : 1u)) {
        map.Set(id, &values[index]);
        model[id] = &values[index];
      } else {
        ASSERT_EQ(map.Erase(id), model.erase(id) == 1) << "id " << id;
      }
      ASSERT_EQ(map.Size(), model.size());
      const std::uint64_t probe = c.firstId + random() % c.idCount;
      const auto it = model.find(probe);
      ASSERT_EQ(map.Find(probe), it == model.end() ? nullptr : it->second) << "id " << probe;
    }
    for (const auto& [id, value] : model) EXPECT_EQ(map.Find(id), value);
  }
}

TEST(IdMapTest, SettingAgainReplacesAndAnEmptyMapFindsNothing) {
  IdMap<int> map;
  int a = 1, b = 2;
  EXPECT_EQ(map.Find(7), nullptr);
  EXPECT_FALSE(map.Erase(7));
  map.Set(7, &a);
  map.Set(7, &b);
  EXPECT_EQ(map.Size(), 1u);
  EXPECT_EQ(map.Find(7), &b);
  EXPECT_TRUE(map.Erase(7));
  EXPECT_TRUE(map.Empty());
  EXPECT_EQ(map.Find(7), nullptr);
}

}  // namespace
}  // namespace relay
