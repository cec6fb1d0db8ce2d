// Handing work to the main thread.
#include "shell/main_queue.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvanthel::shell {
namespace {

TEST(MainQueue, RunsTasksInPostOrderAndWakesOncePerBatch) {
  int wakes = 0;
  MainQueue queue([&] { ++wakes; });
  std::vector<int> ran;
  queue.post([&] { ran.push_back(1); });
  queue.post([&] {
    ran.push_back(2);
    queue.post([&] { ran.push_back(4); });  // posted while draining: runs in the same drain
  });
  queue.post([&] { ran.push_back(3); });
  EXPECT_EQ(wakes, 1);
  queue.drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  queue.post([&] { ran.push_back(5); });
  EXPECT_EQ(wakes, 2);
  queue.drain();
  EXPECT_EQ(ran.back(), 5);
}

}  // namespace
}  // namespace corvanthel::shell
