// Shared test kit: a temporary folder per test, environment guards, a recording AppHandle.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/app_handle.hpp"
#include "core/json.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/process.hpp"

namespace corvanthel::testing {

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets) a variable for the guard's lifetime, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A temporary data folder (CORVANTHEL_ACTIVITY_DIR), LOCALAPPDATA and HOME for one test.
class SandboxedApp {
 public:
  SandboxedApp();
  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }
  std::filesystem::path home() const { return temp_.path() / "home"; }

 private:
  TempDir temp_;
  ScopedEnv data_;
  ScopedEnv local_;
  ScopedEnv home_;
  ScopedEnv xdg_config_;
};

// Installs a file fault hook for the guard's lifetime.
class ScopedFileFault {
 public:
  explicit ScopedFileFault(platform::FileFaultHook hook) { platform::set_file_fault(std::move(hook)); }
  ~ScopedFileFault() { platform::set_file_fault(nullptr); }
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingAppHandle final : public commands::AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override;
  void exit_application(int exit_code) override;
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> event_names() const;
  std::optional<int> exit_code() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::optional<int> exit_code_;
};

// Whole file as bytes; empty when missing.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

// The path in single quotes for /bin/sh, with any quote inside escaped.
std::string shell_quoted(const std::filesystem::path& path);

// Runs a command line through /bin/sh and returns its exit status and captured stdout.
struct ShellRun {
  int exit_code = -1;
  std::string output;
};
ShellRun run_shell(const std::string& command_line);

// The file names directly in `folder`, sorted.
std::vector<std::string> file_names_in(const std::filesystem::path& folder);

enum class InvokeStderr { dropped, with_output };

// `corvanthel-invoke --wait-job start_job` with {"request": request}.
ShellRun run_start_job_and_wait(const Json& request,
                                InvokeStderr stderr_use = InvokeStderr::dropped);

// The same with stderr dropped, expecting exit code 0: the final job snapshot, a discarded
// JSON value when the output is not JSON.
Json start_job_and_wait(const Json& request);

// Another instance of the program (tests/programs/writer_peer) started with `args`, and the
// first line it printed (empty when it ended first).
struct WriterPeer {
  platform::Process process;
  std::string first_line;
};
WriterPeer start_writer_peer(const std::vector<std::string>& args);

std::filesystem::path bin_dir();     // the build's bin folder (programs next to the app)
std::filesystem::path source_dir();  // the repository

}  // namespace corvanthel::testing
