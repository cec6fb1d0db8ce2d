// SIGINT and SIGTERM taken off their default action and handed, one at a time, to a function on
// a thread of their own: how the headless host stops a waited job and its page server.
#pragma once

#include <functional>

namespace corvanthel::invoke {

// Blocks both signals in the calling thread, and so in every thread it starts afterwards. Call
// first in main, before any other thread exists. Helpers started later get a clean mask.
void block_stop_signals();

// Starts the thread that waits for the blocked signals and calls `on_signal` with each.
void start_stop_signal_thread(std::function<void(int signal_number)> on_signal);

}  // namespace corvanthel::invoke
