// A small growing thread pool.
#include "core/commands/blocking_pool.hpp"

namespace corvanthel::commands {

// Runs queued work on threads that are started on demand and kept until the pool is destroyed,
// when they finish the queue before they are joined.
BlockingPool::BlockingPool(size_t max_threads) : max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
  for (auto& thread : threads_) {
    thread.request_stop();
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void BlockingPool::submit(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // A woken thread still counts as idle until it gets the lock back, so idle threads are weighed
  // against the whole queue: one idle and two queued adds a thread.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this](std::stop_token stop) { worker_loop(stop); });
  }
  wake_.notify_one();
}

void BlockingPool::worker_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool has_work = wake_.wait(lock, stop, [this] { return !queue_.empty(); });
    --idle_;
    if (!has_work) {
      return;
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

BlockingPool& blocking_pool() {
  static BlockingPool pool(16);
  return pool;
}

}  // namespace corvanthel::commands
