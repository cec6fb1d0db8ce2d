// The pool that runs the slow commands' blocking work, several at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanthel::commands {

class BlockingPool {
 public:
  explicit BlockingPool(size_t max_threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the work; a thread is added while fewer than max_threads are busy.
  void submit(std::function<void()> work);

 private:
  void worker_loop(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> threads_;
  size_t idle_ = 0;
  size_t max_threads_;
};

// The process-wide pool of the asynchronous commands.
BlockingPool& blocking_pool();

}  // namespace corvanthel::commands
