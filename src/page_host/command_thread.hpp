// The one thread that runs the page's synchronous commands, one after another.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvanthel::page_host {

class SerialCommandThread {
 public:
  SerialCommandThread();
  // Finishes the command in progress; queued ones are dropped.
  ~SerialCommandThread();
  SerialCommandThread(const SerialCommandThread&) = delete;
  SerialCommandThread& operator=(const SerialCommandThread&) = delete;

  void run(std::function<void()> work);

 private:
  void loop(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::jthread thread_;  // last: started after the queue exists
};

}  // namespace corvanthel::page_host
