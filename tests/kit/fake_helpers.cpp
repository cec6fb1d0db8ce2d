// Fake helper programs written as shell scripts.
#include "kit/fake_helpers.hpp"

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace corvanthel::testing {

namespace fs = std::filesystem;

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
  const std::string id = std::to_string(++data_files_);
  std::string body;
  if (spec.pid_file) {
    body += "echo $$ > " + shell_quoted(spec.pid_file->string() + ".tmp") + " && mv " +
            shell_quoted(spec.pid_file->string() + ".tmp") + " " + shell_quoted(*spec.pid_file) + "\n";
  }
  if (spec.args_file) {
    body += ": > " + shell_quoted(*spec.args_file) + "\n";
    body += "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> " + shell_quoted(*spec.args_file) +
            "; done\n";
  }
  if (spec.ignores_term) {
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
  if (spec.child_pid_file) {
    const std::string tmp = spec.child_pid_file->string() + ".tmp";
    body += "sleep 1000 &\n";
    body += "echo $! > " + shell_quoted(tmp) + " && mv " + shell_quoted(tmp) + " " +
            shell_quoted(*spec.child_pid_file) + "\n";
    body += "wait\n";
  }
  if (spec.sleep_seconds > 0) {
    body += "sleep " + std::to_string(spec.sleep_seconds) + "\n";
  }
  body += "exit " + std::to_string(spec.exit_code) + "\n";
  return add_script(name, body);
}

std::optional<pid_t> read_pid_file(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string contents = read_file(file);
    if (!contents.empty() && contents.back() == '\n') {
      return static_cast<pid_t>(std::stol(contents));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace corvanthel::testing
