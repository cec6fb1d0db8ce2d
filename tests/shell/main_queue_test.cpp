// Handing work to the main thread, and the serial command thread.
#include "shell/main_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "shell/command_thread.hpp"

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

TEST(SerialCommandThread, RunsOneCommandAtATimeInOrderOffTheCallersThread) {
  SerialCommandThread thread;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::vector<int> order;
  std::promise<std::thread::id> worker;
  std::promise<void> done;
  thread.run([&] { worker.set_value(std::this_thread::get_id()); });
  for (int i = 0; i < 20; ++i) {
    thread.run([&, i] {
      const int now = ++running;
      most_at_once = std::max(most_at_once.load(), now);
      order.push_back(i);
      --running;
      if (i == 19) {
        done.set_value();
      }
    });
  }
  EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
  done.get_future().wait();
  EXPECT_EQ(most_at_once.load(), 1);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) {
    expected[i] = i;
  }
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace corvanthel::shell
