// Fake helper programs written as shell scripts.
#include "kit/fake_helpers.hpp"

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace corvanthel::testing {

namespace fs = std::filesystem;

// Turns a spec into a /bin/sh script in a temporary folder that an environment variable names, and
// watches the processes such scripts start. add() composes the script text in the order its steps
// must run, and add_script() writes it and makes it executable. The scripts report pids through
// files that read_pid_file() polls, and stop_once_started() relies on that to cancel a run only
// once its fake is up. The folder member is declared before the environment member because the
// latter is built from its path.
FakeHelpers::FakeHelpers() : tools_dir_("CORVANTHEL_TOOLS_DIR", temp_.path().string()) {}

fs::path FakeHelpers::add_script(std::string_view name, std::string_view body) {
  const fs::path path = temp_.path() / std::string(name);
  fs::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
  return path;
}

fs::path FakeHelpers::add(std::string_view name, const FakeHelperSpec& spec) {
  const fs::path data = temp_.path() / ".fake-data";
  fs::create_directories(data);
  // Output goes into numbered files that the script cats, so arbitrary bytes need no shell
  // quoting. The number keeps a second fake from overwriting data the first one still has to read
  // when it runs.
  const std::string id = std::to_string(++data_files_);
  std::string body;
  if (spec.pid_file) {
    // The pid is written under a temporary name and then renamed, so a poller never sees a
    // half-written file under the final name.
    body += "echo $$ > " + shell_quoted(spec.pid_file->string() + ".tmp") + " && mv " +
            shell_quoted(spec.pid_file->string() + ".tmp") + " " + shell_quoted(*spec.pid_file) + "\n";
  }
  if (spec.args_file) {
    body += ": > " + shell_quoted(*spec.args_file) + "\n";
    body += "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> " + shell_quoted(*spec.args_file) +
            "; done\n";
  }
  if (spec.ignores_term) {
    // A signal the shell ignores stays ignored in the programs it starts, so the cat and sleep
    // steps below ignore TERM too.
    body += "trap '' TERM\n";
  }
  if (!spec.stdout_bytes.empty()) {
    const fs::path file = data / (id + ".out");
    write_file(file, spec.stdout_bytes);
    body += "cat " + shell_quoted(file) + "\n";
  }
  if (!spec.stderr_bytes.empty()) {
    const fs::path file = data / (id + ".err");
    write_file(file, spec.stderr_bytes);
    body += "cat " + shell_quoted(file) + " >&2\n";
  }
  const std::string end = spec.end_file ? ": > " + shell_quoted(*spec.end_file) + "\n" : "";
  if (spec.child_pid_file) {
    const std::string tmp = spec.child_pid_file->string() + ".tmp";
    const std::string sleep = "sleep " + std::to_string(spec.child_sleep_seconds);
    // With an end file, $! is the pid of the subshell that runs the sleep and then creates the
    // file; without one it is the sleep itself.
    body += end.empty() ? sleep + " &\n" : "{ " + sleep + "; " + end + "} &\n";
    body += "echo $! > " + shell_quoted(tmp) + " && mv " + shell_quoted(tmp) + " " +
            shell_quoted(*spec.child_pid_file) + "\n";
    body += "wait\n";
  }
  if (spec.sleep_seconds > 0) {
    body += "sleep " + std::to_string(spec.sleep_seconds) + "\n";
  }
  body += end;
  body += "exit " + std::to_string(spec.exit_code) + "\n";
  return add_script(name, body);
}

std::optional<pid_t> read_pid_file(const fs::path& file, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string contents = read_file(file);
    // The trailing newline marks the number as complete: "1234\n" gives 1234, while "12" alone is
    // read again.
    if (!contents.empty() && contents.back() == '\n') {
      return static_cast<pid_t>(std::stol(contents));
    }
    // Checked after the read, so even a zero limit looks at the file once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<pid_t> stop_once_started(const fs::path& pid_file, const runtime::CancelFlag& cancel,
                                       const std::function<void()>& run) {
  std::thread worker(run);
  const std::optional<pid_t> pid = read_pid_file(pid_file);
  // Cancelled even when no pid came, since join() would otherwise wait for the run to end by
  // itself.
  cancel.cancel();
  worker.join();
  return pid;
}

std::vector<pid_t> running_group_members(pid_t group, std::string_view name) {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // "PID (COMM) STATE PPID PGRP ...": COMM may hold blanks and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    const size_t open = stat.find('(');
    // The last parenthesis ends the name: in "7 (a) b) S 1 7" the name is "a) b", and close + 2
    // starts at the state "S".
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
      continue;
    }
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long parent = 0;
    long process_group = 0;
    rest >> state >> parent >> process_group;
    if (process_group == group && state != 'Z' && state != 'X' &&
        (name.empty() || comm == name)) {
      members.push_back(static_cast<pid_t>(std::stol(pid_text)));
    }
  }
  return members;
}

}  // namespace corvanthel::testing
