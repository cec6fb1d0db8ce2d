// Detached launch on Linux: fork, setsid, fork again, streams on /dev/null, exec; exec
// failures come back over a close-on-exec pipe.
#include "core/platform/detached_launch.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

#include "core/platform/files.hpp"

namespace corvanthel::platform {
namespace {

// Write ends of exit-watch pipes; kept open until the process ends.
void keep_until_exit(int fd) {
  static std::mutex mutex;
  static std::vector<int> kept;
  const std::lock_guard lock(mutex);
  kept.push_back(fd);
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Only async-signal-safe calls from here on: we are a fork of a threaded process.
[[noreturn]] void report_and_exit(int status_fd, int error_number) {
  const ssize_t written = ::write(status_fd, &error_number, sizeof error_number);
  (void)written;
  ::_exit(127);
}

// A copy at or above 10, so that setting up descriptors 0 to 3 cannot overwrite it.
int move_high(int fd) { return fd < 0 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }

[[noreturn]] void become_program(char* const* argv, int status_fd, int null_fd, int watch_fd,
                                 int max_fd) {
  const bool has_watch = watch_fd >= 0;
  status_fd = move_high(status_fd);
  if (status_fd < 0) {
    ::_exit(127);
  }
  null_fd = move_high(null_fd);
  watch_fd = move_high(watch_fd);
  if (null_fd < 0 || (has_watch && watch_fd < 0)) {
    report_and_exit(status_fd, errno);
  }
  if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 ||
      ::dup2(null_fd, STDERR_FILENO) < 0) {
    report_and_exit(status_fd, errno);
  }
  if (has_watch && ::dup2(watch_fd, kExitWatchFd) < 0) {
    report_and_exit(status_fd, errno);
  }
  // Nothing else we hold may reach the program.
  const int first_closed = has_watch ? kExitWatchFd + 1 : STDERR_FILENO + 1;
  for (int fd = first_closed; fd < max_fd; ++fd) {
    if (fd != status_fd) {
      ::close(fd);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  if (::chdir("/") < 0) {
    report_and_exit(status_fd, errno);
  }
  ::execv(argv[0], argv);
  report_and_exit(status_fd, errno);
}

// The first child: a new session, then a second fork whose child becomes the program, so that
// nothing waits for it and it belongs to no terminal.
[[noreturn]] void become_detached_program(char* const* argv, int status_fd, int null_fd,
                                          int watch_fd, int max_fd) {
  if (::setsid() < 0) {
    report_and_exit(status_fd, errno);
  }
  const pid_t grandchild = ::fork();
  if (grandchild < 0) {
    report_and_exit(status_fd, errno);
  }
  if (grandchild > 0) {
    ::_exit(0);
  }
  become_program(argv, status_fd, null_fd, watch_fd, max_fd);
}

// One past the highest descriptor a child closes, at most 65536.
int descriptor_limit() {
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  return open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;
}

// True with the child's errno when it wrote one; end of stream without bytes means the exec
// succeeded (the pipe closed with it).
bool read_exec_error(int status_fd, int& child_error) {
  size_t total = 0;
  while (total < sizeof child_error) {
    const ssize_t got = ::read(status_fd, reinterpret_cast<char*>(&child_error) + total,
                               sizeof child_error - total);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    total += static_cast<size_t>(got);
  }
  return total == sizeof child_error;
}

}  // namespace

int current_process_id() { return static_cast<int>(::getpid()); }

Result<void> launch_detached(const DetachedLaunch& launch) {
  if (!launch.program.is_absolute()) {
    return make_error("The program path " + launch.program.string() + " is not absolute.");
  }
  std::vector<std::string> words;
  words.push_back(launch.program.string());
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const int max_fd = descriptor_limit();

  int status_pipe[2] = {-1, -1};
  int watch_pipe[2] = {-1, -1};
  if (::pipe2(status_pipe, O_CLOEXEC) < 0) {
    return make_error(system_error_text(errno));
  }
  if (launch.watches_this_process && ::pipe2(watch_pipe, O_CLOEXEC) < 0) {
    const int error = errno;
    close_fd(status_pipe[0]);
    close_fd(status_pipe[1]);
    return make_error(system_error_text(error));
  }
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    const int error = errno;
    close_fd(status_pipe[0]);
    close_fd(status_pipe[1]);
    close_fd(watch_pipe[0]);
    close_fd(watch_pipe[1]);
    return make_error(system_error_text(error));
  }

  const pid_t child = ::fork();
  if (child == 0) {
    become_detached_program(argv.data(), status_pipe[1], null_fd, watch_pipe[0], max_fd);
  }
  const int fork_error = errno;
  close_fd(status_pipe[1]);
  close_fd(null_fd);
  close_fd(watch_pipe[0]);
  if (child < 0) {
    close_fd(status_pipe[0]);
    close_fd(watch_pipe[1]);
    return make_error(system_error_text(fork_error));
  }
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  const bool is_exec_failed = read_exec_error(status_pipe[0], child_error);
  close_fd(status_pipe[0]);
  if (is_exec_failed) {
    close_fd(watch_pipe[1]);
    return make_error(system_error_text(child_error));
  }
  if (watch_pipe[1] >= 0) {
    keep_until_exit(watch_pipe[1]);
  }
  return ok_result();
}

}  // namespace corvanthel::platform
