// The serial command thread.
#include "page_host/command_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace corvanthel::page_host {
namespace {

TEST(SerialCommandThread, RunsOneCommandAtATimeInOrderOffTheCallersThread) {
  SerialCommandThread thread;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  // A plain vector is enough here: the jobs alone write to it, one after another, and the test
  // reads it after waiting on done.
  std::vector<int> order;
  std::promise<std::thread::id> worker;
  std::promise<void> done;
  thread.run([&] { worker.set_value(std::this_thread::get_id()); });
  for (int i = 0; i < 20; ++i) {
    thread.run([&, i] {
      // Two overlapping jobs would make this count reach 2, which the check for 1 at the end would
      // catch.
      const int now = ++running;
      most_at_once = std::max(most_at_once.load(), now);
      order.push_back(i);
      --running;
      // The last job queued releases the test, so with order kept the 19 before it have finished
      // too.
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
}  // namespace corvanthel::page_host
