// Child processes on Linux through fork and exec.
#include "core/platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "core/platform/environment.hpp"
#include "core/platform/files.hpp"

extern char** environ;

namespace corvanthel::platform {
namespace {

constexpr std::chrono::milliseconds kStopPoll{5};
// After the child has ended, how long a pipe may stay silent before the drain gives up on
// writers that escaped the group.
constexpr std::chrono::milliseconds kOrphanPipeGrace{2000};

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exit_code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.term_signal = WTERMSIG(raw);
  }
  return status;
}

Error spawn_error(const std::filesystem::path& program, int error_number) {
  return make_error("Could not start " + program.string() + ": " +
                    system_error_text(error_number));
}

// What the child does between fork and exec. Everything it touches is made before the fork,
// and it calls only async-signal-safe functions: it is a fork of a threaded process.
struct ChildSetup {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* current_dir = nullptr;
  int stdout_fd = -1;
  int stderr_fd = -1;
  const int* inherited_fds = nullptr;
  size_t inherited_count = 0;
  int report_fd = -1;  // gets errno when a step fails; closed by exec on success
  pid_t parent = -1;
};

[[noreturn]] void fail_child(const ChildSetup& setup, int error) {
  while (::write(setup.report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// `fd` becomes `target` without close-on-exec.
bool place_fd(int fd, int target) {
  if (fd == target) {
    return ::fcntl(target, F_SETFD, 0) == 0;
  }
  return ::dup2(fd, target) == target;
}

[[noreturn]] void run_child(const ChildSetup& setup) {
  // Own process group, and death with the thread that started it (a parent that ended
  // before this line would send nothing, so that case is checked by hand).
  if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    fail_child(setup, errno);
  }
  if (::getppid() != setup.parent) {
    ::_exit(127);
  }
  // Every signal at its default and none blocked: ignored signals (SIGPIPE) and the parent's
  // mask would otherwise carry over into the helper.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) {
      ::sigaction(signal_number, &default_action, nullptr);
    }
  }
  sigset_t no_mask;
  sigemptyset(&no_mask);
  ::sigprocmask(SIG_SETMASK, &no_mask, nullptr);

  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || !place_fd(null_fd, STDIN_FILENO) ||
      !place_fd(setup.stdout_fd, STDOUT_FILENO) || !place_fd(setup.stderr_fd, STDERR_FILENO)) {
    fail_child(setup, errno);
  }
  for (size_t i = 0; i < setup.inherited_count; ++i) {
    if (::fcntl(setup.inherited_fds[i], F_SETFD, 0) != 0) {
      fail_child(setup, errno);
    }
  }
  if (setup.current_dir != nullptr && ::chdir(setup.current_dir) != 0) {
    fail_child(setup, errno);
  }
  ::execve(setup.program, setup.argv, setup.envp);
  fail_child(setup, errno);
}

// The state letter and process group of one /proc entry; false when it cannot be read.
bool read_proc_stat(const std::string& pid_text, char& state, long& group) {
  const FileRead stat_file = read_whole_file("/proc/" + pid_text + "/stat");
  if (!stat_file.contents) {
    return false;
  }
  const std::string& line = *stat_file.contents;
  const size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= line.size()) {
    return false;
  }
  state = line[close_paren + 2];
  // After the state: ppid, then pgrp.
  const char* cursor = line.c_str() + close_paren + 3;
  char* end = nullptr;
  std::strtol(cursor, &end, 10);
  group = std::strtol(end, nullptr, 10);
  return true;
}

// Whether any process of the group other than `leader` is still running (zombies excluded).
bool group_has_running_members(pid_t leader) {
  const FileRead probe = read_whole_file("/proc/self/stat");
  if (!probe.contents) {
    return false;  // no /proc to look at
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return false;
  }
  bool is_running = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
      continue;
    }
    const std::string pid_text = entry->d_name;
    if (pid_text == std::to_string(leader)) {
      continue;
    }
    char state = 0;
    long group = 0;
    if (read_proc_stat(pid_text, state, group) && group == leader && state != 'Z' &&
        state != 'X') {
      is_running = true;
      break;
    }
  }
  ::closedir(proc);
  return is_running;
}

// KILL is delivered at once but takes effect asynchronously: wait (briefly) until no member
// of the group still runs, so that a stop is complete when it returns.
void kill_group_and_wait(pid_t leader) {
  if (::kill(-leader, SIGKILL) != 0) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (group_has_running_members(leader) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

UniqueFd::~UniqueFd() { close(); }

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void UniqueFd::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Result<size_t> UniqueFd::read_some(std::span<char> buffer) const {
  while (true) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) {
      return static_cast<size_t>(count);
    }
    if (errno != EINTR) {
      return make_error(system_error_text(errno));
    }
  }
}

namespace {

struct SpawnPipe {
  UniqueFd read;
  UniqueFd write;
};

Result<SpawnPipe> open_spawn_pipe(const std::filesystem::path& program) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return spawn_error(program, errno);
  }
  return SpawnPipe{.read = UniqueFd(ends[0]), .write = UniqueFd(ends[1])};
}

// Pointers into `storage`, which must outlive them, closed by a null.
std::vector<char*> null_ended_pointers(std::vector<std::string>& storage) {
  std::vector<char*> pointers;
  pointers.reserve(storage.size() + 1);
  for (std::string& item : storage) {
    pointers.push_back(item.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The child's environment when `extra` gives any: the inherited entries, less those given
// anew, then `extra`; empty (inherit as is) otherwise.
std::vector<char*> child_environment(std::vector<std::string>& extra) {
  std::vector<char*> envp;
  if (extra.empty()) {
    return envp;
  }
  const auto overridden = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(extra.begin(), extra.end(), [&](const std::string& given) {
      return std::string_view(given).substr(0, given.find('=') + 1) == name;
    });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) {
      envp.push_back(*entry);
    }
  }
  for (std::string& given : extra) {
    envp.push_back(given.data());
  }
  envp.push_back(nullptr);
  return envp;
}

// Forks with every signal blocked, so that no handler of ours runs in the child before its
// signals are reset; the child execs. Answers the pid, or -1 with the errno.
pid_t fork_child(const ChildSetup& setup, int& fork_error) {
  sigset_t all_signals;
  sigset_t saved_mask;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &saved_mask);
  const pid_t pid = ::fork();
  if (pid == 0) {
    run_child(setup);
  }
  fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  return pid;
}

// The report pipe reaches its end at exec; an errno before that is a failed start, and the
// child is reaped.
Result<void> wait_for_exec(const UniqueFd& report_read, pid_t pid,
                           const std::filesystem::path& program) {
  int child_error = 0;
  ssize_t got = 0;
  while ((got = ::read(report_read.get(), &child_error, sizeof child_error)) < 0 &&
         errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return spawn_error(program, child_error);
  }
  return {};
}

}  // namespace

Result<Process> Process::spawn(const ProcessSpec& spec) {
  if (!spec.program.is_absolute()) {
    return make_error("Could not start " + spec.program.string() +
                      ": the program path is not absolute.");
  }
  Result<SpawnPipe> out = open_spawn_pipe(spec.program);
  if (!out) {
    return std::move(out).take_error();
  }
  Result<SpawnPipe> err = open_spawn_pipe(spec.program);
  if (!err) {
    return std::move(err).take_error();
  }
  Result<SpawnPipe> report = open_spawn_pipe(spec.program);
  if (!report) {
    return std::move(report).take_error();
  }

  std::vector<std::string> arg_storage;
  arg_storage.reserve(spec.args.size() + 1);
  arg_storage.push_back(spec.program.string());
  arg_storage.insert(arg_storage.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = null_ended_pointers(arg_storage);
  std::vector<std::string> env_storage = spec.extra_environment;
  std::vector<char*> envp = child_environment(env_storage);
  const std::string program = spec.program.string();
  const std::string current_dir = spec.current_dir ? spec.current_dir->string() : std::string();
  const ChildSetup setup{
      .program = program.c_str(),
      .argv = argv.data(),
      .envp = envp.empty() ? environ : envp.data(),
      .current_dir = spec.current_dir ? current_dir.c_str() : nullptr,
      .stdout_fd = out->write.get(),
      .stderr_fd = err->write.get(),
      .inherited_fds = spec.inherited_fds.data(),
      .inherited_count = spec.inherited_fds.size(),
      .report_fd = report->write.get(),
      .parent = ::getpid(),
  };
  int fork_error = 0;
  const pid_t pid = fork_child(setup, fork_error);
  if (pid < 0) {
    return spawn_error(spec.program, fork_error);
  }
  report->write.close();
  out->write.close();
  err->write.close();
  if (Result<void> started = wait_for_exec(report->read, pid, spec.program); !started) {
    return std::move(started).take_error();
  }
  Process process;
  process.pid_ = pid;
  process.is_reaped_ = false;
  process.stdout_ = std::move(out->read);
  process.stderr_ = std::move(err->read);
  return process;
}

Process::~Process() { stop(); }

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      is_reaped_(other.is_reaped_),
      status_(std::move(other.status_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  other.reset();
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    is_reaped_ = other.is_reaped_;
    status_ = std::move(other.status_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    other.reset();
  }
  return *this;
}

void Process::reset() {
  pid_ = -1;
  is_reaped_ = true;
  status_.reset();
}

UniqueFd Process::take_stdout() { return std::move(stdout_); }
UniqueFd Process::take_stderr() { return std::move(stderr_); }

Result<bool> Process::has_exited() {
  if (is_reaped_) {
    return true;
  }
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its pid (and group id) cannot be reused yet.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) {
      return make_error(system_error_text(errno));
    }
  }
  return info.si_pid == pid_;
}

void Process::kill_group_stragglers() {
  if (!is_reaped_ && pid_ > 0) {
    kill_group_and_wait(pid_);
  }
}

Result<std::optional<ExitStatus>> Process::try_wait() {
  if (is_reaped_) {
    return status_;
  }
  Result<bool> ended = has_exited();
  if (!ended) {
    return std::move(ended).take_error();
  }
  if (!*ended) {
    return std::optional<ExitStatus>{};
  }
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) {
      return make_error(system_error_text(errno));
    }
  }
  is_reaped_ = true;
  status_ = status_from_wait(raw);
  return status_;
}

Result<ExitStatus> Process::wait() {
  if (is_reaped_) {
    return status_.value_or(ExitStatus{});
  }
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      return make_error(system_error_text(errno));
    }
  }
  Result<std::optional<ExitStatus>> status = try_wait();
  if (!status) {
    return std::move(status).take_error();
  }
  return status->value_or(ExitStatus{});
}

void Process::stop(std::chrono::milliseconds grace) {
  if (is_reaped_ || pid_ <= 0) {
    return;
  }
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    Result<bool> ended = has_exited();
    if (!ended || *ended) {
      break;
    }
    std::this_thread::sleep_for(kStopPoll);
  }
  // The child is still unreaped here, so the group id is still ours to signal.
  kill_group_and_wait(pid_);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  is_reaped_ = true;
  status_ = status_from_wait(raw);
}

Result<bool> read_both_to_end(Process& process, UniqueFd& out, UniqueFd& err,
                              std::string& out_bytes, std::string& err_bytes,
                              std::optional<std::chrono::steady_clock::time_point> deadline) {
  char buffer[65536];
  bool child_ended = false;
  auto silent_since = std::chrono::steady_clock::now();
  while (out.is_open() || err.is_open()) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return false;
    }
    pollfd fds[2];
    UniqueFd* owners[2];
    std::string* sinks[2];
    nfds_t count = 0;
    if (out.is_open()) {
      fds[count] = {out.get(), POLLIN, 0};
      owners[count] = &out;
      sinks[count] = &out_bytes;
      ++count;
    }
    if (err.is_open()) {
      fds[count] = {err.get(), POLLIN, 0};
      owners[count] = &err;
      sinks[count] = &err_bytes;
      ++count;
    }
    const int ready = ::poll(fds, count, 50);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return make_error(system_error_text(errno));
    }
    if (ready == 0) {
      if (!child_ended) {
        Result<bool> ended = process.has_exited();
        if (ended && *ended) {
          child_ended = true;
          silent_since = std::chrono::steady_clock::now();
          process.kill_group_stragglers();
        }
      } else if (std::chrono::steady_clock::now() - silent_since > kOrphanPipeGrace) {
        out.close();
        err.close();
      }
      continue;
    }
    silent_since = std::chrono::steady_clock::now();
    for (nfds_t i = 0; i < count; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      Result<size_t> got = owners[i]->read_some(buffer);
      if (!got || *got == 0) {
        owners[i]->close();
      } else {
        sinks[i]->append(buffer, *got);
      }
    }
  }
  return true;
}

std::optional<std::filesystem::path> find_executable_on_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  const std::optional<std::string> search = get_env("PATH");
  if (!search) {
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= search->size()) {
    size_t end = search->find(':', start);
    if (end == std::string::npos) {
      end = search->size();
    }
    const std::string entry = search->substr(start, end - start);
    start = end + 1;
    // Empty and relative entries would search the current folder.
    if (entry.empty() || entry.front() != '/') {
      continue;
    }
    std::filesystem::path candidate = std::filesystem::path(entry) / name;
    if (is_executable_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool is_regular_file_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_executable_file(const std::filesystem::path& path) {
  return is_regular_file_following_links(path) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> running_program_path() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
    return std::nullopt;
  }
  buffer.resize(static_cast<size_t>(length));
  return std::filesystem::path(buffer);
}

bool process_is_alive(pid_t pid) {
  if (pid <= 0) {
    return false;
  }
  if (::kill(pid, 0) != 0 && errno == ESRCH) {
    return false;
  }
  // A zombie has ended; only its parent has not collected it yet.
  const FileRead stat_file = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat_file.contents) {
    return !stat_file.is_not_found;
  }
  const size_t close_paren = stat_file.contents->rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= stat_file.contents->size()) {
    return true;
  }
  const char state = (*stat_file.contents)[close_paren + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace corvanthel::platform
