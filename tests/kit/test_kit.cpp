// Shared test kit.
#include "kit/test_kit.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace corvanthel::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing X characters in place, so the pattern has to be a mutable string
  // that outlives the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvanthel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  // Resolving symlinks here means a test can compare its paths with ones that were canonicalised
  // elsewhere, even when the system temp folder is itself reached through a link.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload reports a failed removal instead of throwing, since an exception
  // leaving a destructor would end the test program.
  std::filesystem::remove_all(path_, error);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the variable changes, because the pointer from getenv may not
  // survive a setenv. An unset variable leaves saved_ empty and is unset again later, while one
  // set to empty text is saved and restored as empty text.
  if (const char* old = std::getenv(name_.c_str())) {
    saved_ = old;
  }
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// temp_ is declared before the guards, so its folder exists when their values are built, and it is
// destroyed after they have put the environment back. Just the home folder is created; data and
// local are merely named. With XDG_CONFIG_HOME unset, code that follows the XDG convention falls
// back to .config under HOME.
SandboxedApp::SandboxedApp()
    : data_("CORVANTHEL_ACTIVITY_DIR", (temp_.path() / "data").string()),
      local_("LOCALAPPDATA", (temp_.path() / "local").string()),
      home_("HOME", (temp_.path() / "home").string()),
      xdg_config_("XDG_CONFIG_HOME", std::nullopt) {
  std::filesystem::create_directories(temp_.path() / "home");
}

void RecordingAppHandle::emit(std::string_view event, const Json& payload) {
  // One mutex guards both the events and the exit code, so application threads can report while
  // the test thread reads.
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void RecordingAppHandle::exit_application(int exit_code) {
  std::lock_guard lock(mutex_);
  exit_code_ = exit_code;
}

// Returns a copy made under the lock, so the caller can walk it while further events arrive.
std::vector<RecordedEvent> RecordingAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingAppHandle::event_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& event : events_) {
    names.push_back(event.name);
  }
  return names;
}

std::optional<int> RecordingAppHandle::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  // A file that did not open inserts nothing, so a missing file and an empty one both give an
  // empty string.
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  // A bare file name has an empty parent path, which names no folder to create.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string shell_quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new quote opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

ShellRun run_shell(const std::string& command_line) {
  ShellRun run;
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> buffer{};
  size_t count = 0;
  // The pipe is drained to its end before pclose, so a child with much output is not left blocked
  // on a full pipe. Appending by count keeps zero bytes.
  while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    run.output.append(buffer.data(), count);
  }
  const int status = ::pclose(pipe);
  // A shell ended by a signal gives -1, the same value as a popen that failed.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::filesystem::path bin_dir() { return CORVANTHEL_BIN_DIR; }
std::filesystem::path source_dir() { return CORVANTHEL_SOURCE_DIR; }

std::vector<std::string> file_names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ShellRun run_start_job_and_wait(const Json& request, InvokeStderr stderr_use) {
  const Json args = {{"request", request}};
  // The JSON goes through the shell as one word, so a single quote inside a request value gets the
  // same escaping as in shell_quoted.
  const std::string quoted_args = "'" + text::replace_all(args.dump(), "'", "'\\''") + "'";
  return run_shell((bin_dir() / "corvanthel-invoke").string() + " --wait-job start_job " +
                   quoted_args +
                   (stderr_use == InvokeStderr::dropped ? " 2>/dev/null" : " 2>&1"));
}

Json start_job_and_wait(const Json& request) {
  const ShellRun run = run_start_job_and_wait(request);
  // EXPECT does not stop the function, so the output is still parsed after a failed run and the
  // caller gets a value either way.
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return Json::parse(run.output, nullptr, false);
}


WriterPeer start_writer_peer(const std::vector<std::string>& args) {
  Result<platform::Process> started =
      platform::Process::spawn({.program = bin_dir() / "writer_peer", .args = args});
  if (!started) {
    throw std::runtime_error(started.error());
  }
  WriterPeer peer{.process = std::move(started.value())};
  const platform::UniqueFd out = peer.process.take_stdout();
  char byte = 0;
  // Reads a byte at a time so that nothing past the newline is consumed. End of output or a read
  // error also stops the loop and keeps what came so far; the newline itself is not stored.
  while (true) {
    Result<size_t> count = out.read_some(std::span<char>(&byte, 1));
    if (!count || *count == 0 || byte == '\n') {
      break;
    }
    peer.first_line += byte;
  }
  return peer;
}

}  // namespace corvanthel::testing
