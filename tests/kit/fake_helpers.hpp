// Fake helper programs for tests: small shell scripts written on the fly into a temporary folder
// that CORVANTHEL_TOOLS_DIR names for the object's lifetime, so helper resolution finds them
// first. For faults a real helper cannot be made to show: exit codes, stderr texts, hangs,
// invalid UTF-8, a child that outlives a careless kill.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "core/runtime/cancel_flag.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::testing {

struct FakeHelperSpec {
  std::string stdout_bytes;  // written as they are (any bytes)
  std::string stderr_bytes;
  int exit_code = 0;
  // Sleeps this long after writing, before exiting (0: no sleep).
  int sleep_seconds = 0;
  // Starts a child "sleep" that writes its pid into this file, then waits for it: a careless
  // stop of the helper alone would leave the child running.
  std::optional<std::filesystem::path> child_pid_file;
  int child_sleep_seconds = 1000;
  // Writes its own pid into this file first.
  std::optional<std::filesystem::path> pid_file;
  // Writes its arguments, one a line, into this file first.
  std::optional<std::filesystem::path> args_file;
  bool ignores_term = false;
  // Created by the helper as its last step and by its child when the child's sleep ends: a run
  // that a stop cut short never leaves it behind.
  std::optional<std::filesystem::path> end_file;
};

class FakeHelpers {
 public:
  FakeHelpers();
  FakeHelpers(const FakeHelpers&) = delete;
  FakeHelpers& operator=(const FakeHelpers&) = delete;

  // The tools folder (also CORVANTHEL_TOOLS_DIR while this object lives).
  const std::filesystem::path& dir() const { return temp_.path(); }

  // Writes the fake `name` (a file name, or a relative path such as "qpdf/bin/qpdf") and
  // answers its absolute path.
  std::filesystem::path add(std::string_view name, const FakeHelperSpec& spec);

  // An executable /bin/sh script with this body.
  std::filesystem::path add_script(std::string_view name, std::string_view body);

 private:
  TempDir temp_;
  ScopedEnv tools_dir_;
  int data_files_ = 0;
};

// The pid a fake wrote into its file; waits up to `limit` for the file to appear. The default
// only guards against a fake that never starts: a helper started under load (yt-dlp is a Python
// program) can take well over ten seconds to get there.
std::optional<pid_t> read_pid_file(const std::filesystem::path& file,
                                   std::chrono::milliseconds limit = std::chrono::seconds(120));

// Runs `run` on a thread of its own until a fake has written `pid_file`, then stops it through
// `cancel` and waits for it to end: the fake's pid, or none when it never got there.
std::optional<pid_t> stop_once_started(const std::filesystem::path& pid_file,
                                       const runtime::CancelFlag& cancel,
                                       const std::function<void()>& run);

// The running (not zombie) processes of process group `group` whose command name is `name`
// (or every member when `name` is empty), read from /proc.
std::vector<pid_t> running_group_members(pid_t group, std::string_view name = {});

}  // namespace corvanthel::testing
