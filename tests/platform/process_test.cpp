// The Linux spawn layer: descriptors, process groups, stopping and reaping, the PATH search.
#include "core/platform/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/platform/private_files.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::platform {
namespace {

namespace fs = std::filesystem;

// Starts real children through Process and checks what they inherit, how they end and what is left
// of them, then checks the PATH search in a scratch folder. Tests that need just the output and
// the exit status go through run_sh, which spawns a shell, takes both pipe ends, drains them and
// then waits. The others hold the Process themselves to look at pids, descriptors or stopping.
// Environment, working folder and signal dispositions belong to the whole test process, so a test
// that changes one puts it back or clears it.
struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};

// A failed spawn is recorded and an empty Captured returned. The fatal ASSERT macros cannot be
// used here, since they expand to a plain return and this function returns a value.
Captured run_sh(const std::string& script, std::optional<fs::path> current_dir = std::nullopt,
                std::vector<std::string> extra_environment = {}) {
  Result<Process> process = Process::spawn({.program = "/bin/sh",
                                            .args = {"-c", script},
                                            .current_dir = current_dir,
                                            .extra_environment = std::move(extra_environment)});
  EXPECT_TRUE(process.ok()) << (process.ok() ? "" : process.error());
  Captured captured;
  if (!process) {
    return captured;
  }
  UniqueFd out = process->take_stdout();
  UniqueFd err = process->take_stderr();
  // Both pipes are drained before the wait: a child blocked on a full pipe does not exit, so
  // waiting first could hang.
  EXPECT_TRUE(read_both_to_end(*process, out, err, captured.out, captured.err).ok());
  Result<ExitStatus> status = process->wait();
  EXPECT_TRUE(status.ok());
  captured.status = *status;
  return captured;
}

// Text without a newline comes back whole, because find then gives npos and substr takes
// everything up to the end.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The failure has to come back from spawn itself, not as a child that starts and exits. "/tmp" is
// absolute and exists but is a folder, so just its path is looked for in the message.
TEST(ProcessTest, RefusesWhatCannotStart) {
  struct Case {
    const char* name;
    fs::path program;
    const char* expected_part;
  };
  const Case cases[] = {
      {.name = "relative program", .program = "sh", .expected_part = "not absolute"},
      {.name = "missing program",
       .program = "/nonexistent/corvanthel-helper",
       .expected_part = "No such file or directory"},
      {.name = "a folder", .program = "/tmp", .expected_part = "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Process> process = Process::spawn({.program = c.program});
    ASSERT_FALSE(process.ok());
    EXPECT_NE(process.error().find(c.expected_part), std::string::npos) << process.error();
  }
}

TEST(ProcessTest, ChildSeesDevNullInputOwnGroupAndWorkingFolder) {
  testing::TempDir dir;
  // Field 5 of /proc/PID/stat is the process group. Cutting at spaces works because the command
  // name in field 2, "(sh)", has none. The readlink runs as a child of the shell and shows the
  // standard input it inherited from it.
  const Captured captured = run_sh(
      "readlink /proc/self/fd/0; echo $$; cut -d' ' -f5 /proc/$$/stat; pwd; echo oops >&2; exit 3",
      dir.path());
  std::vector<std::string> lines;
  for (size_t start = 0; start < captured.out.size();) {
    const size_t end = captured.out.find('\n', start);
    lines.push_back(captured.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4U) << captured.out;
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(lines[1], lines[2]) << "the child leads its own process group";
  EXPECT_EQ(lines[3], dir.path().string());
  EXPECT_EQ(captured.err, "oops\n");
  EXPECT_EQ(captured.status.exit_code, 3);
  // A normal exit fills exit_code and leaves term_signal empty; SignalEndIsReportedAsSignal checks
  // the opposite case.
  EXPECT_FALSE(captured.status.term_signal);
}

// The name CORVANTHEL_TEST_SET is also the start of CORVANTHEL_TEST_SET_TOO, so an override that
// matched by prefix instead of the whole name up to "=" would lose the longer variable.
TEST(ProcessTest, ExtraEnvironmentIsSetOverTheInheritedOne) {
  ::setenv("CORVANTHEL_TEST_KEPT", "kept", 1);
  ::setenv("CORVANTHEL_TEST_SET", "old", 1);
  ::setenv("CORVANTHEL_TEST_SET_TOO", "longer name", 1);
  const Captured plain = run_sh("env | grep ^CORVANTHEL_TEST_ | sort");
  // "CORVANTHEL_TEST_ADDED=a=b" splits at its first "=", so the value the child prints is "a=b".
  // The sort makes the result independent of the order in which the environment was built.
  const Captured extra = run_sh("env | grep ^CORVANTHEL_TEST_ | sort", std::nullopt,
                                {"CORVANTHEL_TEST_SET=new", "CORVANTHEL_TEST_ADDED=a=b"});
  ::unsetenv("CORVANTHEL_TEST_KEPT");
  ::unsetenv("CORVANTHEL_TEST_SET");
  ::unsetenv("CORVANTHEL_TEST_SET_TOO");
  EXPECT_EQ(plain.out,
            "CORVANTHEL_TEST_KEPT=kept\nCORVANTHEL_TEST_SET=old\nCORVANTHEL_TEST_SET_TOO=longer name\n");
  EXPECT_EQ(extra.out,
            "CORVANTHEL_TEST_ADDED=a=b\nCORVANTHEL_TEST_KEPT=kept\nCORVANTHEL_TEST_SET=new\n"
            "CORVANTHEL_TEST_SET_TOO=longer name\n");
}

// A signal set to SIG_IGN stays ignored across exec, while a handler is reset, so the child gets
// the default action back only if the spawn restores it.
TEST(ProcessTest, IgnoredSignalsOfTheParentDoNotReachTheChild) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ::sigaction(SIGPIPE, &ignore, &saved);
  // With SIGPIPE ignored, "yes" would loop on EPIPE errors instead of dying.
  const Captured captured = run_sh("yes | head -c 1 >/dev/null; echo done");
  ::sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(captured.out, "done\n");
}

TEST(ProcessTest, PipeEndsDoNotLeakIntoLaterChildren) {
  Result<Process> first = Process::spawn({.program = "/bin/sleep", .args = {"30"}});
  ASSERT_TRUE(first.ok());
  UniqueFd first_out = first->take_stdout();
  struct stat info {};
  ASSERT_EQ(::fstat(first_out.get(), &info), 0);
  // Both ends of a pipe share one inode, and /proc shows either as "pipe:[inode]", so this name
  // finds a leaked read end as well as a leaked write end.
  const std::string pipe_name = "pipe:[" + std::to_string(info.st_ino) + "]";

  Result<Process> second = Process::spawn({.program = "/bin/sleep", .args = {"30"}});
  ASSERT_TRUE(second.ok());
  const fs::path fds = "/proc/" + std::to_string(second->pid()) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code error;
    // A link that cannot be read gives an empty path through the error_code overload instead of
    // throwing, and an empty path never equals the pipe name. The second child's own pipes have
    // other inodes.
    EXPECT_NE(fs::read_symlink(entry.path(), error).string(), pipe_name) << entry.path();
  }
}

TEST(ProcessTest, InheritedDescriptorsKeepTheirNumbersAndNoOthersLeak) {
  Result<UniqueFd> secret = make_memory_file("process-test", "kept secret");
  ASSERT_TRUE(secret.ok()) << secret.error();
  Result<UniqueFd> other = make_memory_file("process-test-other", "not passed");
  ASSERT_TRUE(other.ok());
  const std::string kept = std::to_string(secret->get());
  const std::string not_passed = std::to_string(other->get());
  // The script text fixes the descriptor numbers before the spawn, so the first cat works only if
  // the child has the file under the parent's number. The second cat must fail, which makes the
  // shell print "closed".
  Result<Process> process = Process::spawn(
      {.program = "/bin/sh",
       .args = {"-c", "cat /dev/fd/" + kept + "; echo; cat /dev/fd/" + not_passed +
                          " 2>/dev/null || echo closed"},
       .inherited_fds = {secret->get()}});
  ASSERT_TRUE(process.ok()) << process.error();
  UniqueFd out = process->take_stdout();
  UniqueFd err = process->take_stderr();
  std::string out_bytes;
  std::string err_bytes;
  ASSERT_TRUE(read_both_to_end(*process, out, err, out_bytes, err_bytes).ok());
  EXPECT_EQ(out_bytes, "kept secret\nclosed\n");
  // The memory file is sealed: nobody changes the bytes a helper reads.
  EXPECT_LT(::write(secret->get(), "x", 1), 0);
}

// The child's life is tied to the spawning thread, not to the process: code that spawns from a
// short-lived thread loses the helper when that thread ends.
TEST(ProcessTest, TheChildDiesWithTheThreadThatStartedIt) {
  std::optional<Process> kept;
  std::thread([&kept] {
    Result<Process> started = Process::spawn({.program = "/bin/sleep", .args = {"30"}});
    ASSERT_TRUE(started.ok());
    // Moving the handle out keeps its destructor from ending the child inside the thread, so the
    // SIGKILL seen below has another cause.
    kept = std::move(*started);
  }).join();
  // An ASSERT inside the lambda returns from the lambda alone, so the outer test has to check for
  // itself that a process arrived.
  ASSERT_TRUE(kept.has_value());
  Result<ExitStatus> status = kept->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->term_signal, SIGKILL);
}

TEST(ProcessTest, StopEndsTheWholeGroupAndReaps) {
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds grace;
    int expected_signal;
  };
  // In the first case SIGTERM ends shell and sleep well within the ten seconds. In the second, the
  // sleep inherits the ignored TERM and the endless loop keeps the shell alive, so after 100 ms
  // only SIGKILL is left.
  const Case cases[] = {
      {.name = "plain helper with a child",
       .script = "sleep 1000 & echo $!; wait",
       .grace = std::chrono::seconds(10),
       .expected_signal = SIGTERM},
      {.name = "helper and child ignoring TERM",
       .script = "trap '' TERM; sleep 1000 & echo $!; wait; while :; do sleep 1; done",
       .grace = std::chrono::milliseconds(100),
       .expected_signal = SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Process> process = Process::spawn({.program = "/bin/sh", .args = {"-c", c.script}});
    ASSERT_TRUE(process.ok());
    UniqueFd out = process->take_stdout();
    std::string pid_text;
    char buffer[64];
    // The pid may arrive in pieces, so reading goes on until the newline; a read of zero bytes is
    // end of file and fails the test instead of spinning. The line also proves that the trap is
    // set, as the script does that before the echo.
    while (pid_text.find('\n') == std::string::npos) {
      Result<size_t> got = out.read_some(buffer);
      ASSERT_TRUE(got.ok() && *got > 0);
      pid_text.append(buffer, *got);
    }
    const pid_t child = static_cast<pid_t>(std::stol(pid_text));
    const pid_t leader = process->pid();
    ASSERT_TRUE(process_is_alive(child));
    process->stop(c.grace);
    // Reaped: the pid is no child of ours any more.
    EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The kernel has no status left to give after the reaping, so try_wait must answer from what
    // the handle kept during stop.
    Result<std::optional<ExitStatus>> status = process->try_wait();
    ASSERT_TRUE(status.ok() && status->has_value());
    EXPECT_EQ((*status)->term_signal, c.expected_signal);
    EXPECT_FALSE((*status)->exit_code);
    EXPECT_FALSE(process_is_alive(leader));
    // The sleep was started by the shell, so waitpid here could tell nothing about it. Signalling
    // the leader alone would leave it running.
    EXPECT_FALSE(process_is_alive(child));
    process->stop();  // a second stop does nothing
  }
}

TEST(ProcessTest, DestroyingTheHandleStopsAndReaps) {
  pid_t pid = -1;
  {
    Result<Process> process = Process::spawn({.program = "/bin/sleep", .args = {"1000"}});
    ASSERT_TRUE(process.ok());
    pid = process->pid();
    // Two handles are destroyed at the closing brace, but the child belongs to the new one. The
    // check that it is still alive shows that the move itself stopped nothing.
    Process moved = std::move(*process);
    EXPECT_EQ(moved.pid(), pid);
    ASSERT_TRUE(process_is_alive(pid));
  }
  EXPECT_FALSE(process_is_alive(pid));
}

TEST(ProcessTest, DrainEndsWhenAStragglerHoldsThePipe) {
  // The helper exits at once; its background child keeps standard output open.
  const Captured captured = run_sh("sleep 1000 & echo $!");
  EXPECT_EQ(captured.status.exit_code, 0);
  ASSERT_FALSE(captured.out.empty());
  // By now run_sh has also destroyed its Process, and the straggler must be gone along with the
  // group.
  EXPECT_FALSE(process_is_alive(static_cast<pid_t>(std::stol(first_line(captured.out)))));
}

TEST(ProcessTest, SignalEndIsReportedAsSignal) {
  // $$ is the shell itself, and the default action of SIGUSR1 ends it. The result is the signal,
  // not a shell-style exit code of 128 plus its number.
  const Captured captured = run_sh("kill -USR1 $$");
  EXPECT_FALSE(captured.status.exit_code);
  EXPECT_EQ(captured.status.term_signal, SIGUSR1);
}

TEST(FindExecutableTest, SearchesOnlyAbsoluteEntriesForExecutableFiles) {
  testing::TempDir dir;
  const fs::path first = dir / "first";
  const fs::path second = dir / "second";
  for (const fs::path& folder : {first, second, dir / "rel"}) {
    fs::create_directories(folder);
  }
  testing::write_file(first / "plain", "data");  // not executable
  fs::create_directories(first / "folder-named");
  for (const fs::path& file :
       {second / "plain", second / "folder-named", dir / "rel" / "only-relative"}) {
    testing::write_file(file, "#!/bin/sh\n");
    ::chmod(file.c_str(), 0755);
  }
  fs::create_symlink(second / "plain", first / "linked");
  fs::create_symlink(dir / "missing", first / "dangling");

  const fs::path saved_cwd = fs::current_path();
  // The relative entry "rel" and the empty one between the colons now lead to real files:
  // "rel/only-relative" exists below this folder, so a search that honoured either entry would
  // find something.
  fs::current_path(dir.path());
  testing::ScopedEnv path("PATH", "rel::" + first.string() + ":" + second.string());
  struct Case {
    const char* name;
    std::optional<fs::path> expected;
  };
  // "plain" is passed over in the first folder for want of an execute bit, and "folder-named"
  // because it is a folder there. "linked" comes back as the link's own path, not its target.
  const Case cases[] = {
      {.name = "plain", .expected = second / "plain"},
      {.name = "folder-named", .expected = second / "folder-named"},
      {.name = "linked", .expected = first / "linked"},
      {.name = "dangling", .expected = std::nullopt},
      {.name = "only-relative", .expected = std::nullopt},
      {.name = "rel/only-relative", .expected = std::nullopt},
      {.name = "", .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_executable_on_path(c.name), c.expected);
  }
  fs::current_path(saved_cwd);
}

}  // namespace
}  // namespace corvanthel::platform
