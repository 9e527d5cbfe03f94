/*
 * Checks how the longest line allowed is worked out from the memory limits that are known, first
 * with made-up limits and then with those of the machine running the test.
 */
#include "textfile/memory_limit.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvane {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(MemoryLimitTest, TheSmallestLimitDecides) {
  const struct {
    const char* name;
    MemoryLimits limits;
    // A quarter of the smallest limit present: 800000 times 1024 is 819200000 bytes, less than 8
    // GiB, and gives 204800000. With no limit known, the length is unbounded.
    std::uint64_t longest;
  } cases[] = {
      {"physical-memory-only", {24 * kGiB, {}, {}, {}}, 6 * kGiB},
      {"control-group", {24 * kGiB, 2 * kGiB, {}, {}}, kGiB / 2},
      {"ulimit-v", {24 * kGiB, 8 * kGiB, 800000 * std::uint64_t{1024}, {}}, 204800000},
      {"ulimit-d", {24 * kGiB, {}, 4 * kGiB, kGiB}, kGiB / 4},
      {"none-known", {}, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LongestLineUnder(c.limits), c.longest);
  }
}

TEST(MemoryLimitTest, ThisMachineHasOne) {
  const MemoryLimits limits = ReadMemoryLimits();
  ASSERT_TRUE(limits.physical.has_value());
  EXPECT_LE(DefaultLongestLine(), *limits.physical / kMemoryPerLineByte);
  EXPECT_GT(DefaultLongestLine(), 0u);
}

}  // namespace
}  // namespace kelvane
