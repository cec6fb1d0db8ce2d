// The saturating sum and the size conversion at and around the limits of their types.
#include "core/saturating.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvanthel {
namespace {

// Pins saturating_add and saturating_signed to the ends of their ranges, where a plain signed sum
// would overflow, which is undefined behaviour.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kUnsignedMax = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, SignedSums) {
  struct Case {
    const char* name;
    std::int64_t total;
    std::int64_t amount;
    std::int64_t expected;
  };
  // 2^62 + 2^62 is 2^63, one more than kMax, so it clamps. Reaching the limit is not final: kMax
  // plus -1 is kMax - 1 again.
  const Case cases[] = {
      {"plain", 40, 2, 42},
      {"reaching the largest exactly", kMax - 1, 1, kMax},
      {"one past the largest", kMax, 1, kMax},
      {"two halves past it", std::int64_t{1} << 62, std::int64_t{1} << 62, kMax},
      {"the largest twice", kMax, kMax, kMax},
      {"below the smallest", kMin, -1, kMin},
      {"a negative amount within range", kMax, -1, kMax - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saturating_add(c.total, c.amount), c.expected);
  }
}

TEST(Saturating, UnsignedSumsAndSizes) {
  EXPECT_EQ(saturating_add<std::uint64_t>(kUnsignedMax - 2, 2), kUnsignedMax);
  // A plain unsigned sum would wrap to 0 here.
  EXPECT_EQ(saturating_add<std::uint64_t>(kUnsignedMax, 1), kUnsignedMax);
  // The limit follows the type argument: 2147483647 + 1 stays 2147483647.
  EXPECT_EQ(saturating_add<std::int32_t>(std::numeric_limits<std::int32_t>::max(), 1),
            std::numeric_limits<std::int32_t>::max());
  struct Case {
    std::uint64_t size;
    std::int64_t expected;
  };
  // kMax + 1 is the first size that no longer fits the signed type; a plain cast would turn it
  // negative.
  const Case cases[] = {
      {0, 0},
      {static_cast<std::uint64_t>(kMax), kMax},
      {static_cast<std::uint64_t>(kMax) + 1, kMax},
      {kUnsignedMax, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(saturating_signed(c.size), c.expected);
  }
}

}  // namespace
}  // namespace corvanthel
