// The main-thread queue.
#include "shell/main_queue.hpp"

#include <utility>

namespace corvanthel::shell {

// Runs posted tasks one at a time on the draining thread, waking the main loop only when no
// earlier wake is pending.
MainQueue::MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void MainQueue::post(std::function<void()> task) {
  bool needs_wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    needs_wake = !is_wake_pending_;
    is_wake_pending_ = true;
  }
  if (needs_wake) {
    wake_();
  }
}

void MainQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        // Cleared under the lock that saw the queue empty, so a later post wakes again.
        is_wake_pending_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace corvanthel::shell
