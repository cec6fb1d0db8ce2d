// Child processes on Linux: fork and exec by absolute path, standard input on /dev/null, both
// outputs on close-on-exec pipes, the child leading its own process group and killed when the
// thread that started it ends. The owning handle stops (TERM to the group, KILL after a short
// grace) and reaps on every path; start and wait on the same thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/result.hpp"

namespace corvanthel::platform {

// An owned file descriptor, closed on destruction. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  void close();

  // Blocks until some bytes arrive; 0 means the end of the stream. EINTR is retried.
  Result<size_t> read_some(std::span<char> buffer) const;

 private:
  int fd_ = -1;
};

struct ProcessSpec {
  std::filesystem::path program;  // must be absolute
  std::vector<std::string> args;  // argv[1..], each passed as one argument
  std::optional<std::filesystem::path> current_dir;
  // Descriptors the child keeps, under their own numbers (all others close at exec).
  std::vector<int> inherited_fds;
  // "NAME=value" entries set in the child on top of this process's environment.
  std::vector<std::string> extra_environment;
};

// How a child ended: exactly one of the two is set.
struct ExitStatus {
  std::optional<int> exit_code;    // it exited by itself
  std::optional<int> term_signal;  // a signal ended it
};

constexpr std::chrono::milliseconds kDefaultStopGrace{300};

class Process {
 public:
  // Starts the child. The error text is the system's description with the program named.
  static Result<Process> spawn(const ProcessSpec& spec);

  Process() = default;
  ~Process();  // stop() unless already reaped
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // The read ends of the child's standard output and standard error; each can be taken once.
  UniqueFd take_stdout();
  UniqueFd take_stderr();

  // True once the child has ended; does not reap it (the pid stays reserved).
  Result<bool> has_exited();

  // Without blocking: the status when the child has ended (it is then reaped), else nothing.
  Result<std::optional<ExitStatus>> try_wait();

  // Blocks until the child ends, then reaps it as try_wait does.
  Result<ExitStatus> wait();

  // Ends the whole process group: TERM, up to `grace` for the child to end, then KILL to the
  // group, then reaps. Errors are ignored; safe to call twice.
  void stop(std::chrono::milliseconds grace = kDefaultStopGrace);

  // KILL to the members of the group while the child is ended but not yet reaped (for
  // stragglers that hold its pipes open); returns once none of them runs.
  void kill_group_stragglers();

 private:
  void reset();

  pid_t pid_ = -1;
  bool is_reaped_ = true;
  std::optional<ExitStatus> status_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Reads both descriptors to their ends at once (poll), so a child never blocks on a full pipe.
// `process` is watched meanwhile: once it has ended, the rest of its group is killed so that a
// straggler holding a pipe cannot keep the read open. With a deadline, answers false when it
// passed before both ends were reached (the process is left as it is).
Result<bool> read_both_to_end(
    Process& process, UniqueFd& out, UniqueFd& err, std::string& out_bytes,
    std::string& err_bytes,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The in-process "where": the first absolute entry of PATH holding `name` as an executable
// regular file (links followed). Names containing "/" are not searched.
std::optional<std::filesystem::path> find_executable_on_path(const std::string& name);

// A path is a regular file (links followed) / an executable regular file.
bool is_regular_file_following_links(const std::filesystem::path& path);
bool is_executable_file(const std::filesystem::path& path);

// The running program file (/proc/self/exe); none when it cannot be read.
std::optional<std::filesystem::path> running_program_path();

// Whether a process with this id exists and is not a zombie.
bool process_is_alive(pid_t pid);

}  // namespace corvanthel::platform
