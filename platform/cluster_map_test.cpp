#include "platform/cluster_map.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fresh {
namespace {

TEST(ClusterMapTest, KeepsTheFirstValueOfEachKey) {
  ClusterMap map;
  EXPECT_EQ(map.Find(2), nullptr);
  // 0 and the highest keys are keys like any other.
  for (const uint32_t key : {0u, 2u, 0x0FFFFFF6u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(map.TryEmplace(key, uint64_t{key} + 7)) << key;
    EXPECT_FALSE(map.TryEmplace(key, 1)) << key;
  }
  EXPECT_EQ(map.size(), 4u);
  for (const uint32_t key : {0u, 2u, 0x0FFFFFF6u, 0xFFFFFFFFu}) {
    ASSERT_NE(map.Find(key), nullptr) << key;
    EXPECT_EQ(*map.Find(key), uint64_t{key} + 7) << key;
  }
  EXPECT_EQ(map.Find(3), nullptr);
  EXPECT_EQ(map.Find(1), nullptr);
}

// Keys as a volume gives them: runs of neighbouring clusters and clusters far apart, enough to
// make the table grow many times; every one is found after the growth, and no other.
TEST(ClusterMapTest, FindsEveryKeyAcrossGrowth) {
  ClusterMap map;
  constexpr uint32_t kKeys = 100000;
  for (uint32_t i = 0; i < kKeys; ++i) {
    const uint32_t key = i % 2 == 0 ? i + 2 : i * 4096 + 3;
    ASSERT_TRUE(map.TryEmplace(key, ~uint64_t{key})) << key;
  }
  EXPECT_EQ(map.size(), kKeys);
  for (uint32_t i = 0; i < kKeys; ++i) {
    const uint32_t key = i % 2 == 0 ? i + 2 : i * 4096 + 3;
    const uint64_t* value = map.Find(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(*value, ~uint64_t{key});
    EXPECT_EQ(map.Find(0xF0000000u + i), nullptr);
  }
}

// A cleared map holds nothing and takes keys again, whether it was small (storage kept) or
// large (storage released).
TEST(ClusterMapTest, ClearForgetsEveryKey) {
  for (const uint32_t keys : {3u, 5000u}) {
    ClusterMap map;
    for (uint32_t key = 0; key < keys; ++key) map.TryEmplace(key, key);
    map.Clear();
    EXPECT_EQ(map.size(), 0u);
    for (uint32_t key = 0; key < keys; ++key) ASSERT_EQ(map.Find(key), nullptr) << key;
    EXPECT_TRUE(map.TryEmplace(1, 10));
    ASSERT_NE(map.Find(1), nullptr);
    EXPECT_EQ(*map.Find(1), 10u);
    EXPECT_EQ(map.Find(0), nullptr);
  }
}

}  // namespace
}  // namespace fresh
