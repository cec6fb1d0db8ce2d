// Running helper programs: to completion with both outputs captured, streamed line by line with
// a cancel flag, and the tools' usual entry run_helper, which also resolves and checks readiness.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform_profile.hpp"
#include "core/platform/process.hpp"
#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"

namespace corvanthel::runtime {

struct HelperCommand {
  // A full path, or a bare name searched on PATH's absolute entries. A relative path with a
  // folder part is taken relative to the current folder.
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> current_dir;
  // Open descriptors the helper inherits under their own numbers (a "/dev/fd/N" it reads).
  std::vector<int> inherited_fds;
  // "NAME=value" entries set for the helper on top of this process's environment.
  std::vector<std::string> extra_environment;

  HelperCommand() = default;
  explicit HelperCommand(std::filesystem::path program_path) : program(std::move(program_path)) {}
};

// A path as one argument: a relative path beginning with "-" gets "./" so that no helper reads
// it as an option.
std::string helper_path_arg(const std::filesystem::path& path);

// A path as one argument of a media helper: its own bytes, made absolute, so that neither
// "-x.mp3" (an option) nor "concat:a|b.mp3" (a protocol) is read as anything but a file.
std::string helper_absolute_path_arg(const std::filesystem::path& path);

// How long a probe run (version probes, ffprobe questions) may take before it is stopped.
inline constexpr std::chrono::milliseconds kHelperProbeTimeLimit{30000};

// The spawn description: the program made absolute (bare names searched on PATH).
Result<platform::ProcessSpec> to_process_command(const HelperCommand& command);

// A run to completion. Texts are decoded leniently (U+FFFD for invalid bytes, line ends kept).
struct HelperCapture {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::int32_t> exit_code;    // absent when a signal ended the helper
  std::optional<std::int32_t> term_signal;  // the signal, when one did
  bool timed_out = false;                   // stopped at the time limit
};

// A streamed run: every line received followed by "\n".
struct HelperOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::int32_t> exit_code;  // absent when stopped or ended by a signal
  bool cancelled = false;
  bool timed_out = false;  // stopped at the time limit
  std::optional<std::int32_t> term_signal;
};

enum class HelperOutcomeKind { ok = 1, cancelled, failed };

struct HelperOutcome {
  HelperOutcomeKind kind = HelperOutcomeKind::failed;
  std::string message;  // failed only
  // Failed only: the helper's standard error told of a write that ran out of room.
  bool is_disk_full = false;
  // Ok only, from runtime::run_helper_writing: the name the written output took.
  std::filesystem::path placed;

  static HelperOutcome ok() { return {HelperOutcomeKind::ok, {}}; }
  static HelperOutcome cancelled() { return {HelperOutcomeKind::cancelled, {}}; }
  static HelperOutcome failed(std::string text) {
    return {HelperOutcomeKind::failed, std::move(text)};
  }
  bool is_ok() const { return kind == HelperOutcomeKind::ok; }
  bool is_cancelled() const { return kind == HelperOutcomeKind::cancelled; }
  bool is_failed() const { return kind == HelperOutcomeKind::failed; }
};

// Runs to the end on this thread, both pipes drained at once; no cancel. With a time limit, a
// helper still running then is stopped with its whole group and the capture is `timed_out`.
// Fails only when the helper cannot be started.
Result<HelperCapture> run_helper_to_end(
    const HelperCommand& command,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// Called with each line (without its line end) as it arrives, on the runner's thread.
using LineSink = std::function<void(std::string_view line)>;

struct StreamSinks {
  LineSink on_stdout_line;
  LineSink on_stderr_line;
};

// Runs while following both outputs line by line on two reader threads. With a cancel flag the
// flag is polled every 100 ms (500 ms without); once set, the helper's whole process group is
// stopped and the run answers cancelled with the lines received so far. With a time limit, a
// helper still running then is stopped the same way and the output is `timed_out`.
Result<HelperOutput> run_helper_streaming(
    const HelperCommand& command, const std::optional<CancelFlag>& cancel,
    const StreamSinks& sinks = {},
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// Resolves `name` under default_bundle_root, refuses when it is not ready, runs it streamed and
// reduces the result to a verdict. A signal-ended helper is a failure. `extra_environment` as in
// HelperCommand.
HelperOutcome run_helper(std::string_view name, std::vector<std::string> args,
                         const CancelFlag& cancel, const StreamSinks& sinks = {},
                         std::vector<std::string> extra_environment = {});

// "Helper '{name}' is not ready. Run setup from Settings first."
std::string helper_not_ready_text(std::string_view name);

// "{name} was not found. {provider}, then choose Try again." with what the profile says
// provides it; helper_not_ready_text when the profile names nothing.
std::string helper_missing_text(std::string_view name,
                                const platform::PlatformProfile& profile = platform::current_profile());

// The longest helper text shown to the user or stored, in bytes.
inline constexpr std::size_t kHelperErrorTextLimit = 500;

// What of a helper's standard error is shown to the user: its first error lines, without a
// version banner, warnings or progress lines and without the "[name @ 0xHEX] " marks that lead
// ffmpeg's lines, at most kHelperErrorTextLimit bytes (cut at a character, with "...").
// Empty when nothing is left.
std::string helper_error_text(std::string_view stderr_text);

// A helper's standard error says a write ran out of room ("No space left on device", ENOSPC),
// whatever its exit code said.
bool reports_disk_full(std::string_view stderr_text);

// The verdict for a finished streamed run of `name`: ok on exit 0 unless its standard error
// tells of a full disk (reports_disk_full), which fails the run whatever the exit code; a
// failure's text is helper_error_text of its standard error, else "{name} failed.".
HelperOutcome outcome_of(std::string_view name, const HelperOutput& output);

// Splits one raw line as read from a pipe: the final "\n" and every "\r" before it removed,
// invalid UTF-8 replaced by U+FFFD.
std::string clean_pipe_line(std::string_view raw);

}  // namespace corvanthel::runtime
