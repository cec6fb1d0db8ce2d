// One flag shared by every copy, set once.
#include "core/runtime/cancel_flag.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvanthel::runtime {
namespace {

TEST(CancelFlagTest, CopiesShareOneFlagThatStaysSet) {
  const CancelFlag flag;
  const CancelFlag copy = flag;
  const CancelFlag other;
  EXPECT_FALSE(copy.is_cancelled());
  std::thread([flag] { flag.cancel(); }).join();
  EXPECT_TRUE(copy.is_cancelled());
  copy.cancel();
  EXPECT_TRUE(flag.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());
}

}  // namespace
}  // namespace corvanthel::runtime
