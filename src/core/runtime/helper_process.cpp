// Helper runs: to completion, streamed with a cancel flag, and the tools' run_helper.
#include "core/runtime/helper_process.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/platform/files.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"

namespace corvanthel::runtime {
namespace {

// Runs a helper program and turns its output and exit into a result a tool can report. A command
// is resolved to a program and started; then either both pipes are read to their ends in one call,
// or two detached threads send lines through a shared queue to the calling thread, which feeds the
// sinks and watches for a cancel or the deadline. A streamed run drains both streams before it
// waits for the exit. run_helper builds on this: it checks that the helper is ready, streams it,
// and has outcome_of condense exit code and error output.
constexpr size_t kReadBufferBytes = 8192;
// The longest wait for a line before the stop conditions are checked again, and the cap on the
// naps of the exit phase. With a cancel flag a silent helper is stopped about 100 ms after the
// cancel at the latest; without one the checks can be rarer.
constexpr std::chrono::milliseconds kPollWithCancel{100};
constexpr std::chrono::milliseconds kPollWithoutCancel{500};
// After the helper has ended, how long its pipes may stay open (held by a process that left
// its group) before the run stops waiting for their ends.
constexpr std::chrono::milliseconds kOrphanPipeGrace{2000};

struct OutputLine {
  std::optional<std::string> text;  // absent: the stream has ended
  int stream = 0;                   // 0 standard output, 1 standard error
};

// The channel from the two readers to the runner. Shared, so a reader may outlive the run.
struct LineQueue {
  // Guards lines, senders and is_closed. The senders notify after letting go of it, so the woken
  // runner does not run straight into a held lock.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<OutputLine> lines;
  // One for each reader thread; a reader gives up its place once, after its last send.
  int senders = 2;
  bool is_closed = false;

  void send(OutputLine line) {
    {
      const std::lock_guard lock(mutex);
      // Nobody receives after close. Dropping the line here keeps a reader that outlives the run
      // from piling up memory while it goes on draining its pipe.
      if (is_closed) {
        return;
      }
      lines.push_back(std::move(line));
    }
    wake.notify_one();
  }
  void release_sender() {
    {
      const std::lock_guard lock(mutex);
      --senders;
    }
    wake.notify_one();
  }
  void close() {
    const std::lock_guard lock(mutex);
    is_closed = true;
    lines.clear();
  }
};

enum class Received { line, timed_out, all_senders_gone };

// Lines still queued come before the news that the senders are gone, so nothing sent is lost at
// the end. The condition is tested under the lock, which covers spurious wakes and a line sent
// just before the wait. `out` is written only when the result is Received::line.
Received receive(LineQueue& queue, std::chrono::milliseconds timeout, OutputLine& out) {
  std::unique_lock lock(queue.mutex);
  const bool has_item = queue.wake.wait_for(
      lock, timeout, [&] { return !queue.lines.empty() || queue.senders == 0; });
  if (!queue.lines.empty()) {
    out = std::move(queue.lines.front());
    queue.lines.pop_front();
    return Received::line;
  }
  return has_item ? Received::all_senders_gone : Received::timed_out;
}

// Reads one pipe line by line; an invalid line is decoded with U+FFFD and reading goes on, so
// the pipe stays drained and the helper never meets a closed pipe.
void read_pipe_lines(platform::UniqueFd pipe, int stream, std::shared_ptr<LineQueue> queue) {
  std::string pending;
  std::vector<char> buffer(kReadBufferBytes);
  while (true) {
    // A failed read ends the stream just as its normal end does; the text read before it is still
    // delivered.
    Result<size_t> got = pipe.read_some(buffer);
    if (!got || *got == 0) {
      break;
    }
    pending.append(buffer.data(), *got);
    // Only whole lines leave `pending`: from "ab\ncd" the line "ab" is sent and "cd" waits for the
    // next read. The rest is kept as raw bytes, so a UTF-8 character split between two reads is
    // whole again before it is decoded.
    size_t start = 0;
    for (size_t end = pending.find('\n', start); end != std::string::npos;
         end = pending.find('\n', start)) {
      queue->send({clean_pipe_line(std::string_view(pending).substr(start, end - start + 1)),
                   stream});
      start = end + 1;
    }
    pending.erase(0, start);
  }
  // A last line that the helper did not end with a newline.
  if (!pending.empty()) {
    queue->send({clean_pipe_line(pending), stream});
  }
  pipe.close();
  // The end mark follows the last text of its stream and comes before the release, so the runner
  // has every line of the stream when it sees the mark.
  queue->send({std::nullopt, stream});
  queue->release_sender();
}

enum class StopReason { cancelled, timed_out };

// Stops the process first, then hands back what was read up to that point, so a stopped run keeps
// its partial output. Exactly one of cancelled and timed_out is set.
HelperOutput stopped_output(platform::Process& process, std::string out, std::string err,
                            StopReason reason) {
  process.stop();
  HelperOutput output;
  output.stdout_text = std::move(out);
  output.stderr_text = std::move(err);
  output.cancelled = reason == StopReason::cancelled;
  output.timed_out = reason == StopReason::timed_out;
  return output;
}

bool is_set(const std::optional<CancelFlag>& cancel) {
  return cancel && cancel->is_cancelled();
}

}  // namespace

// Keeps a file name from being read as an option: "-out.pdf" becomes "./-out.pdf", which names the
// same file.
std::string helper_path_arg(const std::filesystem::path& path) {
  std::string arg = path.string();
  if (path.is_relative() && text::starts_with(arg, "-")) {
    return "./" + arg;
  }
  return arg;
}

// When the absolute form cannot be worked out, the relative path is used with the same guard
// against a leading dash.
std::string helper_absolute_path_arg(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? helper_path_arg(path) : absolute.string();
}

Result<platform::ProcessSpec> to_process_command(const HelperCommand& command) {
  platform::ProcessSpec spec;
  const std::string program = command.program.string();
  if (program.empty()) {
    return make_error("Could not start the helper: no program was given.");
  }
  if (command.program.is_absolute()) {
    // A bare name such as "gs" is looked up on the PATH; a relative path that holds a slash is
    // not.
    spec.program = command.program;
  } else if (program.find('/') == std::string::npos) {
    auto found = platform::find_executable_on_path(program);
    if (!found) {
      return make_error("Could not start " + program + ": " + platform::system_error_text(ENOENT));
    }
    spec.program = *found;
  } else {
    // Made absolute against this process's working directory, before the helper's own current_dir
    // comes into play; otherwise "tools/gs" could be looked for in the wrong folder.
    std::error_code error;
    spec.program = std::filesystem::absolute(command.program, error);
    if (error) {
      return make_error("Could not start " + program + ": " + error.message());
    }
  }
  spec.args = command.args;
  spec.current_dir = command.current_dir;
  spec.inherited_fds = command.inherited_fds;
  spec.extra_environment = command.extra_environment;
  return spec;
}

// Takes off one newline, then every carriage return at the end: "50%\r\r\n" becomes "50%". A
// carriage return inside the line stays.
std::string clean_pipe_line(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') {
    raw.remove_suffix(1);
  }
  while (!raw.empty() && raw.back() == '\r') {
    raw.remove_suffix(1);
  }
  return text::to_valid_utf8_lossy(raw);
}

namespace {

// Both ways of running start here, so they resolve programs and report a failed start alike.
Result<platform::Process> start_helper(const HelperCommand& command) {
  Result<platform::ProcessSpec> spec = to_process_command(command);
  if (!spec) {
    return std::move(spec).take_error();
  }
  return platform::Process::spawn(*spec);
}

}  // namespace

Result<HelperCapture> run_helper_to_end(const HelperCommand& command,
                                        std::optional<std::chrono::milliseconds> time_limit) {
  Result<platform::Process> started = start_helper(command);
  if (!started) {
    return std::move(started).take_error();
  }
  platform::Process& process = *started;
  platform::UniqueFd out = process.take_stdout();
  platform::UniqueFd err = process.take_stderr();
  std::string out_bytes;
  std::string err_bytes;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The limit counts from after the start here, whereas run_helper_streaming counts the start too.
  if (time_limit) {
    deadline = std::chrono::steady_clock::now() + *time_limit;
  }
  Result<bool> drained =
      platform::read_both_to_end(process, out, err, out_bytes, err_bytes, deadline);
  if (!drained) {
    return std::move(drained).take_error();
  }
  // The bytes are decoded as a whole and not line by line, so unlike a streamed run this adds no
  // newline to a last line without one.
  HelperCapture capture;
  capture.stdout_text = text::to_valid_utf8_lossy(out_bytes);
  capture.stderr_text = text::to_valid_utf8_lossy(err_bytes);
  // False means the deadline passed first. The helper is stopped, and the capture keeps the output
  // so far without an exit code being read.
  if (!*drained) {
    process.stop();
    capture.timed_out = true;
    return capture;
  }
  Result<platform::ExitStatus> status = process.wait();
  if (!status) {
    return std::move(status).take_error();
  }
  capture.exit_code = status->exit_code;
  capture.term_signal = status->term_signal;
  return capture;
}

namespace {

// What the two phases of one streaming run share.
struct StreamingRun {
  // A reference, like `cancel` below: both must outlive the run.
  platform::Process& process;
  const std::optional<CancelFlag>& cancel;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::chrono::milliseconds poll;
  std::string out;
  std::string err;

  // A stop asked for by the cancel flag or the time limit, the cancel first.
  std::optional<StopReason> stop_reason() const {
    if (is_set(cancel)) {
      return StopReason::cancelled;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return StopReason::timed_out;
    }
    return std::nullopt;
  }

  // Moves the collected text out, so it may be called once and the run is finished after it.
  HelperOutput stopped(StopReason reason) {
    return stopped_output(process, std::move(out), std::move(err), reason);
  }
};

// A line kept and handed to its sink, or the end of its stream noted.
void take_streamed_line(StreamingRun& run, const OutputLine& line, const StreamSinks& sinks,
                        bool (&has_ended)[2]) {
  // A line without text is the end mark of its stream; an empty line of output has a text of
  // length 0 and is kept.
  if (!line.text) {
    has_ended[line.stream == 0 ? 0 : 1] = true;
    return;
  }
  std::string& target = line.stream == 0 ? run.out : run.err;
  target += *line.text;
  // Puts back the newline that clean_pipe_line took off. The last line gets one too, even if the
  // helper wrote none.
  target += '\n';
  const LineSink& sink = line.stream == 0 ? sinks.on_stdout_line : sinks.on_stderr_line;
  if (sink) {
    sink(*line.text);
  }
}

// Reading phase: until both streams have ended, or a stop.
std::optional<StopReason> read_streams_to_end(StreamingRun& run, LineQueue& queue,
                                              const StreamSinks& sinks) {
  bool has_ended[2] = {false, false};
  std::optional<std::chrono::steady_clock::time_point> helper_ended_at;
  while (!(has_ended[0] && has_ended[1])) {
    // Checked before each line, not just after a quiet wait, so a helper that writes without pause
    // can still be stopped.
    if (const std::optional<StopReason> stop = run.stop_reason()) {
      return stop;
    }
    OutputLine line;
    const Received received = receive(queue, run.poll, line);
    // Queued end marks are received before this state, so it is only a second way out should a
    // mark not have set has_ended.
    if (received == Received::all_senders_gone) {
      break;
    }
    if (received == Received::line) {
      take_streamed_line(run, line, sinks, has_ended);
      continue;
    }
    // Timed out: a helper that ended while something of its group still holds a pipe.
    if (!helper_ended_at) {
      Result<bool> ended = run.process.has_exited();
      if (ended && *ended) {
        helper_ended_at = std::chrono::steady_clock::now();
        run.process.kill_group_stragglers();
      }
    } else if (std::chrono::steady_clock::now() - *helper_ended_at > kOrphanPipeGrace) {
      // The grace is checked only on timeouts, so lines that still arrive are taken. Leaving here
      // returns no stop reason: the helper did end, and its real exit status is read next.
      break;
    }
  }
  return std::nullopt;
}

// Exit phase: the helper usually has ended already; short first waits keep a quick run quick.
Result<HelperOutput> wait_for_helper_exit(StreamingRun& run) {
  // Doubles up to the poll interval: 1, 2, 4 and so on to 64, then 100 ms with a cancel flag.
  std::chrono::milliseconds nap{1};
  while (true) {
    // Comes before the exit check, so a run cancelled just as its helper ends is reported as
    // cancelled.
    if (const std::optional<StopReason> stop = run.stop_reason()) {
      return run.stopped(*stop);
    }
    Result<std::optional<platform::ExitStatus>> status = run.process.try_wait();
    if (!status) {
      return std::move(status).take_error();
    }
    if (*status) {
      HelperOutput output;
      output.stdout_text = std::move(run.out);
      output.stderr_text = std::move(run.err);
      output.exit_code = (*status)->exit_code;
      output.term_signal = (*status)->term_signal;
      return output;
    }
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, run.poll);
  }
}

}  // namespace

Result<HelperOutput> run_helper_streaming(const HelperCommand& command,
                                          const std::optional<CancelFlag>& cancel,
                                          const StreamSinks& sinks,
                                          std::optional<std::chrono::milliseconds> time_limit) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Set before the start, so the time it takes to launch the helper counts against the limit.
  if (time_limit) {
    deadline = std::chrono::steady_clock::now() + *time_limit;
  }
  Result<platform::Process> started = start_helper(command);
  if (!started) {
    return std::move(started).take_error();
  }
  platform::Process& process = *started;

  // Each reader holds its own share, so the queue lives until the last of runner and readers lets
  // go of it.
  auto queue = std::make_shared<LineQueue>();
  // Closing the queue on every way out drops what the readers still send.
  struct CloseOnExit {
    LineQueue& queue;
    ~CloseOnExit() { queue.close(); }
  } close_on_exit{*queue};
  try {
    // Detached because a reader may sit in a read for as long as some other process holds the
    // pipe; joining it would hold up the return. Each thread owns its pipe end, and the stream
    // number tells the runner whose line it got.
    std::thread(read_pipe_lines, process.take_stdout(), 0, queue).detach();
    std::thread(read_pipe_lines, process.take_stderr(), 1, queue).detach();
  } catch (const std::system_error& error) {
    // Without both readers a pipe could fill and block the helper: stop it (the handle's
    // destructor) and report.
    return make_error("Could not follow the helper's output: " + std::string(error.what()));
  }

  StreamingRun run{.process = process,
                   .cancel = cancel,
                   .deadline = deadline,
                   .poll = cancel ? kPollWithCancel : kPollWithoutCancel};
  // The sinks are called in here, on the caller's thread, so a slow sink also delays the next look
  // at the cancel flag and the deadline.
  if (const std::optional<StopReason> stop = read_streams_to_end(run, *queue, sinks)) {
    return run.stopped(*stop);
  }
  return wait_for_helper_exit(run);
}

std::string helper_not_ready_text(std::string_view name) {
  return "Helper '" + std::string(name) + "' is not ready. Run setup from Settings first.";
}

// The provider text stands in mid-message, between "was not found. " and ", then choose Try
// again.", so it must be an instruction without a full stop. A helper with no provider in the
// profile gets the setup text instead.
std::string helper_missing_text(std::string_view name, const platform::PlatformProfile& profile) {
  const auto provider = profile.helper_providers.find(std::string(name));
  if (provider == profile.helper_providers.end()) {
    return helper_not_ready_text(name);
  }
  return std::string(name) + " was not found. " + provider->second + ", then choose Try again.";
}

namespace {

// Counts kept lines only; skipped banners and noise do not use it up.
constexpr std::size_t kHelperErrorLines = 3;

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (line.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

// Tries each start where the needle still fits: 7 letters in a line of 9 are compared at 0, 1 and
// 2. The size check first spares the loop needles longer than the line.
bool contains_ascii_ci(std::string_view line, std::string_view needle) {
  if (needle.size() > line.size()) {
    return false;
  }
  for (std::size_t i = 0; i + needle.size() <= line.size(); ++i) {
    if (text::ascii_iequals(line.substr(i, needle.size()), needle)) {
      return true;
    }
  }
  return false;
}

// Lines that say nothing about why a run failed: warnings, stream listings and progress.
bool is_noise_line(std::string_view line) {
  // The prefixes match by case and only at the start of the line; "warning" counts anywhere and in
  // any case.
  return starts_with_any(line, {"Input #", "Output #", "Stream mapping:", "Stream #",
                                "Press [q]", "frame=", "size=", "video:", "audio:",
                                "qpdf: operation succeeded with warnings",
                                "GPL Ghostscript", "Copyright (C)", "This software is supplied",
                                "see the file COPYING", "Processing pages", "Page "}) ||
         contains_ascii_ci(line, "warning");
}

// Cuts `text` to at most `limit` bytes at a character boundary, marking the cut with "...".
std::string bounded_text(std::string text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  // Leaves room for the three dots, so the result stays within `limit`, which must be at least 3
  // as the subtraction is unsigned. text[end] is the first byte dropped; while it is a UTF-8
  // continuation byte the cut moves back. With limit 10 and a two-byte character at 6 and 7, end
  // goes from 7 to 6 and the character is dropped whole.
  std::size_t end = limit - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
    --end;
  }
  text.resize(end);
  return std::string(text::trim_end(text)) + "...";
}

// The line without ffmpeg's "[name @ 0xHEX] " marks before it, which name an object in memory.
std::string_view without_object_marks(std::string_view line) {
  // Takes off one mark per round, so several in a row all go. "[mov @ 0x5f] Bad" has its bracket
  // at 11 and loses 13 characters, leaving "Bad". Text in brackets without a name and a hex
  // address stays, as it may be part of the message.
  while (line.starts_with('[')) {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != ' ') {
      return line;
    }
    const std::string_view inside = line.substr(1, close - 1);
    const std::size_t at = inside.rfind(" @ 0x");
    if (at == std::string_view::npos || at == 0 || inside.find('[') != std::string_view::npos) {
      return line;
    }
    const std::string_view digits = inside.substr(at + 5);
    const bool is_hex = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!is_hex) {
      return line;
    }
    line.remove_prefix(close + 2);
  }
  return line;
}

}  // namespace

// Keeps the first few lines that may explain a failure, joined by newlines, or returns an empty
// text when there are none. From "ffmpeg version 8", an indented line and "a.mp4: Invalid data"
// only the last is kept.
std::string helper_error_text(std::string_view stderr_text) {
  std::string kept;
  std::size_t lines = 0;
  bool in_block = false;
  std::size_t start = 0;
  // `start` ends at size + 1 after the last line, which stops the loop; an empty input makes one
  // round and keeps nothing.
  while (start <= stderr_text.size() && lines < kHelperErrorLines) {
    std::size_t end = stderr_text.find('\n', start);
    if (end == std::string_view::npos) {
      end = stderr_text.size();
    }
    const std::string_view raw = stderr_text.substr(start, end - start);
    start = end + 1;
    // A banner or a stream listing is its first line and the indented lines after it.
    if (in_block && starts_with_any(raw, {" ", "\t"})) {
      continue;
    }
    const std::string_view line = text::trim(raw);
    // Worked out anew for each line that is not an indented part of a block, so the first
    // unindented line, even an empty one, ends the block unless it opens another.
    in_block = starts_with_any(line, {"ffmpeg version ", "ffprobe version ", "Input #",
                                      "Output #", "Stream mapping:"});
    if (line.empty() || in_block || is_noise_line(line)) {
      continue;
    }
    const std::string_view shown = text::trim(without_object_marks(line));
    if (!kept.empty()) {
      kept += '\n';
    }
    kept += shown;
    ++lines;
    // More lines could not survive the cut below, so reading stops here.
    if (kept.size() > kHelperErrorTextLimit) {
      break;
    }
  }
  return bounded_text(std::move(kept), kHelperErrorTextLimit);
}

// Looks for the system's usual English message for a full disk, in exactly this spelling.
bool reports_disk_full(std::string_view stderr_text) {
  return stderr_text.find("No space left on device") != std::string_view::npos;
}

// A cancel outranks everything else, so the error lines of a helper that was stopped are not shown
// as a failure.
HelperOutcome outcome_of(std::string_view name, const HelperOutput& output) {
  if (output.cancelled) {
    return HelperOutcome::cancelled();
  }
  // ffmpeg exits 0 when it cannot write a file's end for want of room.
  const bool is_disk_full = reports_disk_full(output.stderr_text);
  // Success takes both an exit code of 0 and no sign of a full disk; a run without an exit code
  // counts as failed.
  if (output.exit_code && *output.exit_code == 0 && !is_disk_full) {
    return HelperOutcome::ok();
  }
  std::string message = helper_error_text(output.stderr_text);
  HelperOutcome outcome =
      HelperOutcome::failed(message.empty() ? std::string(name) + " failed." : std::move(message));
  outcome.is_disk_full = is_disk_full;
  return outcome;
}

HelperOutcome run_helper(std::string_view name, std::vector<std::string> args,
                         const CancelFlag& cancel, const StreamSinks& sinks,
                         std::vector<std::string> extra_environment) {
  // Looked at before anything is resolved or started, so a job that is already stopped launches no
  // further helper.
  if (cancel.is_cancelled()) {
    return HelperOutcome::cancelled();
  }
  const std::filesystem::path program = resolve_helper_path(name, default_bundle_root());
  if (!is_helper_ready(name, default_bundle_root())) {
    return HelperOutcome::failed(helper_not_ready_text(name));
  }
  HelperCommand command(program);
  command.args = std::move(args);
  command.extra_environment = std::move(extra_environment);
  // The flag is copied into the optional, but copies share one state, so a cancel raised during
  // the run is seen. An error here means the run could not be started or followed, and its text
  // goes to the user unchanged.
  Result<HelperOutput> output = run_helper_streaming(command, cancel, sinks);
  if (!output) {
    return HelperOutcome::failed(output.error());
  }
  return outcome_of(name, *output);
}

}  // namespace corvanthel::runtime
