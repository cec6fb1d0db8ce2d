// The serial command thread.
#include "page_host/command_thread.hpp"

#include <utility>

namespace corvanthel::page_host {

// Runs work items one at a time, in the order run() queued them, on a thread started here. The
// mutex guards the queue that both sides share.
SerialCommandThread::SerialCommandThread()
    : thread_([this](std::stop_token stop) { loop(stop); }) {}

SerialCommandThread::~SerialCommandThread() {
  thread_.request_stop();
  wake_.notify_all();
}

void SerialCommandThread::run(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialCommandThread::loop(std::stop_token stop) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) {
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called with the mutex released, so other threads can queue work meanwhile and an item may
    // itself call run().
    work();
  }
}

}  // namespace corvanthel::page_host
