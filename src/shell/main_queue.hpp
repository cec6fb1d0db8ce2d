// Work handed to the window's main thread from any thread, run there in the order posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace corvanthel::shell {

class MainQueue {
 public:
  // `wake` asks the main loop to call drain() soon; it is called once per batch.
  explicit MainQueue(std::function<void()> wake);
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> task);
  // Main thread: runs everything posted so far, in order; tasks posted meanwhile run too.
  void drain();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool is_wake_pending_ = false;
};

}  // namespace corvanthel::shell
