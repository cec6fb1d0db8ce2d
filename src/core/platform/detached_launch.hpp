// Starting a program that outlives this process: its own session, streams on /dev/null, not
// a child of ours, never waited for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace corvanthel::platform {

// The descriptor a watching program reads: it reaches its end once this process has ended.
inline constexpr int kExitWatchFd = 3;

struct DetachedLaunch {
  std::filesystem::path program;  // must be absolute
  std::vector<std::string> args;  // argv[1..], each passed as one argument
  // Gives the program descriptor kExitWatchFd, the read end of a pipe whose write end this
  // process keeps open (close-on-exec) until it ends.
  bool watches_this_process = false;
};

// Starts the program through a double fork, so it is reparented away from us at once. The
// error is the system's description (an exec failure included).
Result<void> launch_detached(const DetachedLaunch& launch);

int current_process_id();

}  // namespace corvanthel::platform
