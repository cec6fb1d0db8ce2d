// Stop signals waited for with sigwait on one thread.
#include "invoke/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace corvanthel::invoke {
namespace {

// Both functions below build the same SIGINT and SIGTERM set here, because sigwait can only
// collect these signals reliably once block_stop_signals has blocked them in every thread.
sigset_t stop_signal_set() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

}  // namespace

void block_stop_signals() {
  const sigset_t stops = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void start_stop_signal_thread(std::function<void(int signal_number)> on_signal) {
  // The thread is detached and its loop has no exit, so whatever on_signal refers to must live as
  // long as the process.
  std::thread([on_signal = std::move(on_signal)] {
    const sigset_t stops = stop_signal_set();
    while (true) {
      int signal_number = 0;
      if (sigwait(&stops, &signal_number) == 0) {
        on_signal(signal_number);
      }
    }
  }).detach();
}

}  // namespace corvanthel::invoke
