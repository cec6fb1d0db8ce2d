// The per-file media run and the ffmpeg run whose output appears whole or not at all.
#include "core/tools/media/media_batch.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/platform/file_status.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/text.hpp"
#include "core/tools/common/run_totals.hpp"
#include "core/tools/common/tool_batch.hpp"
#include "core/tools/common/tool_paths.hpp"
#include "core/tools/media/media_probe.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// The shared totals and the first folder that could not be made.
struct BatchTotals : RunTotals {
  // Kept for the headline of a run that writes no file at all; later folder failures appear just
  // as reasons of their own files.
  std::optional<std::string> first_folder_failure;
};

// One failure is told twice: the tool's sentence may head the whole run, and the reason goes into
// the list of skipped files.
struct FolderFailure {
  std::string tool_text;  // the tool's sentence
  std::string reason;     // the file's reason
};

// Makes the output's folder; what to say when it cannot be made.
std::optional<FolderFailure> make_output_folder(const fs::path& output,
                                                const MediaBatchTool& tool) {
  const fs::path folder = output.parent_path();
  // A bare file name has no folder part, so there is nothing to make.
  if (folder.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) {
    return std::nullopt;
  }
  return FolderFailure{.tool_text = tool.folder_failure_text(output, folder, error.message()),
                       .reason = output_directory_failure_text(output, folder, error.message())};
}

// runtime::gone_folder_text of the output's folder.
std::optional<std::string> gone_folder_reason(const fs::path& output) {
  return runtime::gone_folder_text(parent_or_dot(output));
}

// A file's run followed between the tool's reports, when the tool tells where they stand.
FfmpegProgress follow_file_progress(const MediaBatchTool& tool, const MediaFileStep& step,
                                    const MediaFileRun& run, const jobs::JobContext& context) {
  // The empty answer also turns off the watch for stalled and overlong runs, since that watch
  // needs the `seconds` set below.
  if (!tool.progress_span) {
    return {};
  }
  std::function<std::optional<double>()> seconds = run.length_to_follow;
  // A tool that learns the length late gives its own function; otherwise the expected length is
  // used, which may be unknown.
  if (!seconds) {
    seconds = [length = run.expected.seconds] { return length; };
  }
  // The sink holds the context by reference, so the answer must not outlive the file's run.
  return follow_progress_between(tool.progress_span(step), std::move(seconds),
                                 [&context](const jobs::JobProgress& update) {
                                   context.report(update);
                                 });
}

// Where a watched run's output stands: the time it reached, and when it last moved.
class RunWatch {
 public:
  using Clock = std::chrono::steady_clock;

  RunWatch(std::chrono::milliseconds least_stall, runtime::CancelFlag stop)
      : least_stall_(least_stall), stop_(std::move(stop)) {}

  // ffmpeg reached `seconds` of a file `length` long.
  void reached(double seconds, double length) {
    std::lock_guard lock(mutex_);
    length_ = length;
    // A report of the same or an earlier time does not count as movement, so ffmpeg repeating one
    // position still runs into the stall limit.
    if (seconds > reached_) {
      reached_ = seconds;
      moved_at_ = Clock::now();
    }
    // The margin is the file's own length but at least 30 seconds: a 10 second file is given up
    // past 40 seconds, a 100 second file past 200.
    if (reached_ > length + std::max(30.0, length)) {
      give_up(overlong_run_text(length));
    }
  }

  // Gives the run up once its output has stood still as long as it took to get there, and at
  // least least_stall.
  void check(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Nothing is judged before the output has moved past 0, so a slow start is not taken for a
    // stall.
    if (!moved_at_ || !(reached_ > 0) || reason_) {
      return;
    }
    const auto still = now - *moved_at_;
    // Both limits must be passed. An output that took five minutes to reach its last position may
    // stand still for five minutes more, while one that got there in two seconds is held to
    // least_stall_.
    if (still > least_stall_ && still > *moved_at_ - started_) {
      give_up(stalled_run_text(reached_, length_));
    }
  }

  std::optional<std::string> reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  // Both callers already hold mutex_, so it must not be locked again here. The first reason stays,
  // and the cancel ends the ffmpeg run.
  void give_up(std::string reason) {
    if (!reason_) {
      reason_ = std::move(reason);
      stop_.cancel();
    }
  }

  const std::chrono::milliseconds least_stall_;
  const runtime::CancelFlag stop_;
  // The time taken so far is counted from the making of the watch, so it must be made just before
  // ffmpeg starts.
  const Clock::time_point started_ = Clock::now();
  // Guards the fields below: reached() is called as ffmpeg's lines come in, while check() runs on
  // the watcher's thread.
  mutable std::mutex mutex_;
  double reached_ = 0;
  double length_ = 0;
  std::optional<Clock::time_point> moved_at_;
  std::optional<std::string> reason_;
};

}  // namespace

std::string stalled_run_text(double reached_seconds, double length_seconds) {
  return "ffmpeg stopped getting anywhere at " + seconds_text(reached_seconds) + " of the " +
         seconds_text(length_seconds) + " this file should last, so the run was given up.";
}

std::string overlong_run_text(double length_seconds) {
  return "ffmpeg went on writing well past the " + seconds_text(length_seconds) +
         " this file should last, so the run was given up.";
}

FfmpegProgress follow_progress_between(const MediaProgressSpan& span,
                                       std::function<std::optional<double>()> seconds,
                                       jobs::ProgressSink sink) {
  struct Followed {
    MediaProgressSpan span;
    jobs::ProgressSink sink;
    ProgressPacer pacer{kMediaProgressInterval};
    float last_progress = 0;
    double last_fraction = 0;
  };
  // The state is shared because a std::function may be copied; each copy must see the same pacer
  // and the same last update.
  auto followed = std::make_shared<Followed>();
  followed->span = span;
  followed->sink = std::move(sink);
  // Starting from the opening's progress keeps the first update from repeating what the opening
  // report already told.
  followed->last_progress = span.opened.progress;
  FfmpegProgress progress;
  progress.seconds = std::move(seconds);
  progress.report = [followed](double fraction) {
    const jobs::JobProgress update = media_progress_between(followed->span, fraction);
    // The progress shown never goes back. This test stands before the pacer so that a dropped
    // update does not use up its interval.
    if (update.progress <= followed->last_progress) {
      return;
    }
    const bool stepped = fraction - followed->last_fraction >= kMediaProgressStep;
    // Either enough time or a large enough step lets an update through. One let through for its
    // step alone leaves the pacer's clock as it was.
    if (!followed->pacer.admits(std::chrono::steady_clock::now()) && !stepped) {
      return;
    }
    followed->last_progress = update.progress;
    followed->last_fraction = fraction;
    followed->sink(update);
  };
  return progress;
}

runtime::HelperOutcome run_ffmpeg_creating(const fs::path& output, std::vector<std::string> args,
                                           const runtime::CancelFlag& cancel,
                                           const ExpectedMedia& expected,
                                           const FfmpegProgress& progress,
                                           const runtime::OutputPlacing& placing) {
  // The lambda may hold `expected` by reference because it is called just while the run below
  // lasts.
  return run_ffmpeg_creating_settled(
      output, std::move(args), cancel, [&expected]() -> Result<ExpectedMedia> { return expected; },
      progress, placing);
}

std::optional<double> ffmpeg_progress_seconds(std::string_view line) {
  constexpr std::string_view kKey = "out_time_us=";
  if (!line.starts_with(kKey)) {
    return std::nullopt;
  }
  const std::string_view digits = text::trim(line.substr(kKey.size()));
  std::int64_t microseconds = 0;
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), microseconds);
  // The whole text must be a number: "1500000" gives 1.5 seconds, while "N/A", which ffmpeg writes
  // while it knows no time, gives nothing.
  if (digits.empty() || read.ec != std::errc() || read.ptr != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return static_cast<double>(microseconds) / 1'000'000.0;
}

bool ProgressPacer::admits(std::chrono::steady_clock::time_point now) {
  // The first call is admitted, since there is no earlier time. A refused call leaves last_ alone;
  // otherwise frequent calls would keep pushing the next admission away.
  if (last_ && now - *last_ < interval_) {
    return false;
  }
  last_ = now;
  return true;
}

jobs::JobProgress media_progress_between(const MediaProgressSpan& span, double fraction) {
  // Output running somewhat past the expected length counts as complete, and a negative time as
  // the start.
  const double share = std::clamp(fraction, 0.0, 1.0);
  const auto towards = [share](float from, float to) {
    // Halfway from 0.05 to 0.5 gives 0.275. The clamp keeps float rounding from stepping past
    // either end, and a target below the start leaves the value at the start.
    const auto moved = static_cast<float>(from + (static_cast<double>(to) - from) * share);
    return from <= to ? std::clamp(moved, from, to) : from;
  };
  jobs::JobProgress update = span.opened;
  update.progress = towards(span.opened.progress, span.next.progress);
  // When both ends tell a file progress, it moves between the two, such as 0.25 to 0.5 giving
  // 0.375 halfway. With a file name but not both values, the share of this file itself is shown.
  if (span.opened.current_file_progress && span.next.current_file_progress) {
    update.current_file_progress =
        towards(*span.opened.current_file_progress, *span.next.current_file_progress);
  } else if (span.opened.current_file) {
    update.current_file_progress = static_cast<float>(share);
  }
  return update;
}

runtime::HelperOutcome run_ffmpeg_creating_settled(
    const fs::path& output, std::vector<std::string> args, const runtime::CancelFlag& cancel,
    const std::function<Result<ExpectedMedia>()>& expected, const FfmpegProgress& progress,
    const runtime::OutputPlacing& placing) {
  runtime::StreamSinks sinks;
  // The run's own flag: the job's stop, or its watch giving it up.
  const runtime::CancelFlag stop = runtime::CancelFlag::linked_to(cancel);
  RunWatch watch(progress.least_stall, stop);
  // Declared after the watch it uses, so that it is stopped and joined before the watch is
  // destroyed, even when an exception leaves this function.
  std::jthread watcher;
  // Asked once, at ffmpeg's first report.
  std::optional<std::optional<double>> length;
  if (progress.seconds && !args.empty()) {
    // A report at every step, so that even a short run tells where it is more than once.
    const std::string_view follow[] = {"-stats_period", "0.000001", "-progress", "pipe:1"};
    // The options go before the last argument, which must be the output. An empty list has no such
    // place, hence the test above.
    args.insert(args.end() - 1, std::begin(follow), std::end(follow));
    sinks.on_stdout_line = [&](std::string_view line) {
      const std::optional<double> reached = ffmpeg_progress_seconds(line);
      if (!reached) {
        // ffmpeg's progress reports hold many other keys, and their lines are passed over.
        return;
      }
      // The outer optional tells that the question was asked, the inner one holds the answer, so
      // an unknown length is not asked for again at each report.
      if (!length) {
        length = progress.seconds();
      }
      // An unknown or zero length gives no share to report and no limit to watch, so such a run
      // goes on without either.
      if (*length && **length > 0) {
        watch.reached(*reached, **length);
        if (progress.report) {
          progress.report(*reached / **length);
        }
      }
    };
    // The thread is needed because a stalled ffmpeg may send no more lines, and then nothing else
    // would look at the clock. It wakes every 100 ms, so the join below can take about that long.
    watcher = std::jthread([&watch](std::stop_token done) {
      while (!done.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watch.check(RunWatch::Clock::now());
      }
    });
  }
  args.insert(args.begin(), std::begin(kFfmpegQuietArgs), std::end(kFfmpegQuietArgs));
  // Set once the check is called. An ok outcome with this still false means that no file came up
  // for judging.
  bool wrote = false;
  const runtime::OutputCheck check = [&](const fs::path& partial) -> Result<void> {
    wrote = true;
    // Asked here and not before the run, because some tools know what to expect just once ffmpeg
    // has finished.
    auto wanted = expected();
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    // ffprobe is looked for when sound or a picture is wanted; otherwise the check does without
    // it.
    return media_output_check(
        wanted->audio || wanted->video ? resolve_ffprobe() : std::nullopt, *wanted)(partial);
  };
  runtime::HelperOutcome outcome =
      runtime::run_helper_writing("ffmpeg", output, std::move(args), stop, sinks, check, placing);
  if (watcher.joinable()) {
    // With the watcher ended, the reason read below can no longer change.
    watcher.request_stop();
    watcher.join();
  }
  // The run's flag was set but the job's was not, so the watch gave the run up. That is a failure
  // of this file, and reporting it as cancelled would end the whole batch.
  if (outcome.is_cancelled() && !cancel.is_cancelled()) {
    if (auto reason = watch.reason()) {
      return runtime::HelperOutcome::failed(std::move(*reason));
    }
  }
  // A cancelled run keeps its outcome, and a full disk its own message. For the rest, the output's
  // folder is looked at before any other reason is given.
  const bool lost = (outcome.is_ok() && !wrote) || (outcome.is_failed() && !outcome.is_disk_full);
  // Whatever ffmpeg or the check made of it, a folder taken away is the reason.
  if (auto gone = lost ? gone_folder_reason(output) : std::nullopt) {
    return runtime::HelperOutcome::failed(std::move(*gone));
  }
  // ffmpeg exited well but left nothing to judge, which must not count as success. The expectation
  // is asked for here to word the reason, and its own error takes that place when it fails.
  if (outcome.is_ok() && !wrote) {
    auto wanted = expected();
    return runtime::HelperOutcome::failed(wanted ? nothing_written_reason(*wanted)
                                                 : wanted.error());
  }
  return outcome;
}

std::string media_none_done_text(std::string_view lead, const std::vector<std::string>& names,
                                 const std::vector<std::string>& reasons) {
  constexpr std::size_t kListed = 10;
  std::string text(lead);
  // The shorter list sets the count, so lists of unequal length are not read past their end.
  const std::size_t count = std::min(names.size(), reasons.size());
  // A reason shared by all files is told once, without names. A single file takes the loop below,
  // so that its name is still shown.
  if (count > 1 && std::all_of(reasons.begin(), reasons.begin() + count,
                               [&](const std::string& reason) { return reason == reasons[0]; })) {
    return text + "\n" + reasons[0];
  }
  for (std::size_t i = 0; i < std::min(count, kListed); ++i) {
    text += "\n" + names[i] + ": " + reasons[i];
  }
  // With 12 files, ten are listed and the last line says "...and 2 more.".
  if (count > kListed) {
    text += "\n...and " + std::to_string(count - kListed) + " more.";
  }
  return text;
}

// The files share the range from 0.05 to 0.95: half of the work gives 0.5, and both ends are left
// for what comes before and after.
float media_progress_at(double fraction) { return static_cast<float>(0.05 + 0.9 * fraction); }

jobs::JobProgress media_file_progress(std::string message, std::size_t completed,
                                      std::size_t total, const std::string& name,
                                      double fraction) {
  jobs::JobProgress update;
  update.message = std::move(message);
  update.current_file = name;
  update.completed_files = clamp_u32(completed);
  update.total_files = clamp_u32(total);
  // This is the share of files completed, not the progress within the current one: 1 of 4 gives
  // 0.25. An empty total gives 0 instead of dividing by zero.
  update.current_file_progress =
      total == 0 ? 0.0F
                 : static_cast<float>(static_cast<double>(completed) / static_cast<double>(total));
  update.progress = media_progress_at(fraction);
  return update;
}

void report_files_with(MediaBatchTool& tool, const jobs::ProgressSink& sink,
                       MediaFileReport report) {
  const auto fraction = [](std::size_t done, std::size_t total) {
    // A step exists for a file of the batch, so the total is at least 1.
    return static_cast<double>(done) / static_cast<double>(total);
  };
  // The sink and the report are held by value, since the tool goes on using them after this
  // function has returned.
  tool.report_open = [sink, report, fraction](const MediaFileStep& step) {
    report(sink, step.index, step.total, step.name, fraction(step.index, step.total));
  };
  tool.report_done = [sink, report, fraction](const MediaFileStep& step) {
    report(sink, step.index + 1, step.total, step.name, fraction(step.index + 1, step.total));
  };
  // The tool's own report is run against two sinks that record the update instead of sending it.
  // The span's ends therefore match what report_open and report_done send, with no second formula
  // to keep in step.
  tool.progress_span = [report, fraction](const MediaFileStep& step) {
    MediaProgressSpan span;
    const jobs::ProgressSink opened = [&span](const jobs::JobProgress& update) {
      span.opened = update;
    };
    const jobs::ProgressSink next = [&span](const jobs::JobProgress& update) {
      span.next = update;
    };
    // For the second of four files the recorded fractions are 0.25 and 0.5. The report must call
    // its sink before it returns, as the sinks write into a local variable.
    report(opened, step.index, step.total, step.name, fraction(step.index, step.total));
    report(next, step.index + 1, step.total, step.name, fraction(step.index + 1, step.total));
    return span;
  };
}

void report_openings_with(MediaBatchTool& tool, const jobs::JobContext& context,
                          std::function<jobs::JobProgress(const MediaFileStep& step)> opening) {
  // The context is held by reference and must outlive the tool's use, while the opening function
  // is copied.
  tool.report_open = [&context, opening](const MediaFileStep& step) {
    context.report(opening(step));
  };
  tool.progress_span = [opening](const MediaFileStep& step) {
    MediaFileStep next = step;
    // The end of this file is taken from the opening of the next, so `opening` must also accept an
    // index equal to the total. The name stays that of the current file.
    next.index = step.index + 1;
    MediaProgressSpan span{.opened = opening(step), .next = opening(next)};
    // The next opening tells the next file's own start, so its value cannot serve as the end of
    // this file; 1 is set instead.
    if (span.opened.current_file_progress) {
      span.next.current_file_progress = 1.0F;
    }
    return span;
  };
}

void report_media_task_ready(const jobs::JobContext& context, std::string message,
                             std::size_t total) {
  jobs::JobProgress update;
  update.message = std::move(message);
  // The same value as media_progress_at(0), so the first file's opening does not move the bar
  // back.
  update.progress = 0.05F;
  update.completed_files = 0;
  update.total_files = clamp_u32(total);
  context.report(update);
}

std::string output_directory_failure_text(const fs::path& /*output*/, const fs::path& folder,
                                          const std::string& error) {
  return kOutputDirectoryFailureStart + text::path_to_text(folder) + "': " + error;
}

namespace {

// What became of one file's ffmpeg run: written, passed over for a reason, or stopped.
struct BatchFileOutcome {
  // At most one of the first two fields is set; with neither, the file was written.
  bool is_stopped = false;
  std::optional<std::string> skip_reason;
  std::filesystem::path placed;  // written: the name the file took
};

// What a file's run wants written: known once it is written, or before.
Result<ExpectedMedia> wanted_media(const MediaFileRun& run) {
  return run.expected_once_written ? run.expected_once_written()
                                   : Result<ExpectedMedia>(run.expected);
}

// After a run in which ffmpeg failed or wrote a file with nothing in it, the reason an input
// gives whose wanted sound or picture does not decode at all: ffmpeg's decoder lines, or an
// empty file, say less. `checked` tells that ffmpeg exited 0 and its file was judged.
std::optional<std::string> undecodable_input_reason(const MediaFileRun& run,
                                                    const fs::path& input,
                                                    const runtime::HelperOutcome& outcome,
                                                    bool checked) {
  // A full disk or an ffmpeg that is not ready explains the failure by itself, so the input is not
  // tested.
  if (outcome.is_disk_full ||
      !runtime::ready_helper_path("ffmpeg", runtime::default_bundle_root())) {
    return std::nullopt;
  }
  const Result<ExpectedMedia> wanted = wanted_media(run);
  // Once ffmpeg's file was judged, just the finding that it is empty leads to a look at the input.
  // Another finding already says what is wrong and stands.
  if (!wanted || (checked && !is_empty_output_reason(outcome.message, *wanted))) {
    return std::nullopt;
  }
  const std::optional<fs::path> ffprobe = resolve_ffprobe();
  // The picture is tested before the sound, so when neither decodes, the picture's reason is
  // given. A kind without a named source is not tested.
  if (wanted->video && !wanted->video_source.empty()) {
    if (auto decodes = check_video_decodes(ffprobe, input); !decodes) {
      return decodes.error();
    }
  }
  if (wanted->audio && !wanted->audio_source.empty()) {
    if (auto decodes = check_sound_decodes(ffprobe, input); !decodes) {
      return decodes.error();
    }
  }
  return std::nullopt;
}

// The run's ffmpeg, and once more with the arguments the tool gives after a failure that
// neither a full disk, a folder gone nor the input explains.
BatchFileOutcome run_batch_file(MediaFileRun& run, const fs::path& input, const fs::path& output,
                                const runtime::OutputPlacing& placing, const MediaBatchTool& tool,
                                const MediaFileStep& step, const jobs::JobContext& context) {
  const FfmpegProgress progress = follow_file_progress(tool, step, run, context);
  // Asked only once ffmpeg exited 0, for the judging of its file.
  bool checked = false;
  const auto run_ffmpeg = [&](std::vector<std::string> args) {
    // Reset for each run, so that after a second one the flag tells of that run and not of the
    // first.
    checked = false;
    return run_ffmpeg_creating_settled(
        output, std::move(args), context.cancel,
        [&]() {
          checked = true;
          return wanted_media(run);
        },
        progress, placing);
  };
  // The arguments are moved away here, so a second run needs a new list from args_after_failure.
  runtime::HelperOutcome outcome = run_ffmpeg(std::move(run.args));
  if (outcome.is_failed() && !outcome.is_disk_full) {
    // An input that went with its folder says nothing of the input.
    if (auto gone = gone_folder_reason(output)) {
      return {.is_stopped = false, .skip_reason = std::move(*gone)};
    }
    Result<void> input_check =
        run.check_input_after_failure ? run.check_input_after_failure() : ok_result();
    // A fault found in the input replaces ffmpeg's message and saves a second run that would meet
    // the same input.
    if (!input_check) {
      return {.is_stopped = false, .skip_reason = input_check.error()};
    }
    if (auto again = run.args_after_failure ? run.args_after_failure() : std::nullopt) {
      // The second outcome replaces the first, whatever it is. The tests for a stop and a failure
      // stand below so that they cover both runs.
      outcome = run_ffmpeg(std::move(*again));
    }
  }
  if (outcome.is_cancelled()) {
    return {.is_stopped = true, .skip_reason = std::nullopt};
  }
  if (outcome.is_failed()) {
    if (auto undecodable = undecodable_input_reason(run, input, outcome, checked)) {
      return {.is_stopped = false, .skip_reason = std::move(*undecodable)};
    }
    // A full disk ends here as well, with its own message.
    return {.is_stopped = false, .skip_reason = outcome.message};
  }
  return {.is_stopped = false, .skip_reason = std::nullopt, .placed = std::move(outcome.placed)};
}

// A written file joins the totals; the first one is the run's output path.
void count_written_file(BatchTotals& totals, const fs::path& output, std::int64_t bytes_before,
                        std::string& output_path, std::string note) {
  // Notes, names and both byte lists grow by one entry per written file, so the same index means
  // the same file in each.
  totals.file_notes.push_back(std::move(note));
  const std::int64_t bytes_after = file_bytes_or_zero(output);
  // Tested before the count goes up, so just the first written file sets the path.
  if (totals.successes == 0) {
    output_path = text::path_to_text(output);
  }
  totals.successes += 1;
  totals.file_names.push_back(file_display_name(output));
  totals.file_bytes_before.push_back(bytes_before);
  totals.file_bytes_after.push_back(bytes_after);
  totals.bytes_before += bytes_before;
  totals.bytes_after += bytes_after;
}

jobs::RunResult finished_batch_result(const MediaBatchPlan& plan, const MediaBatchTool& tool,
                                      BatchTotals totals, const std::string& output_path) {
  if (totals.successes == 0) {
    // The headline stays the tool's own; each file's reason is in the skipped lists.
    jobs::RunResult failed = jobs::failed_run_result(
        totals.first_folder_failure.value_or(std::string(tool.none_done_text)));
    failed.skipped_file_names = std::move(totals.skipped_file_names);
    failed.skipped_file_reasons = std::move(totals.skipped_file_reasons);
    return failed;
  }
  jobs::RunResult result = with_run_totals(jobs::RunResult{}, output_path, plan.output_root,
                                           plan.inputs.size(), totals);
  // One written file is enough for success; the files passed over are still listed with their
  // reasons.
  result.ok = true;
  result.skipped_file_names = std::move(totals.skipped_file_names);
  result.skipped_file_reasons = std::move(totals.skipped_file_reasons);
  return result;
}

// File `index` of the batch: its folder, its run, its totals.
BatchFileStep run_media_file(const MediaBatchPlan& plan, const MediaBatchTool& tool,
                             const jobs::JobContext& context, std::size_t index,
                             BatchTotals& totals, std::string& output_path) {
  const fs::path& input = plan.inputs[index];
  const fs::path& output = plan.outputs[index];
  const MediaFileStep step{.index = index,
                           .total = plan.inputs.size(),
                           .name = file_display_name(input),
                           .bytes_saved = totals.bytes_saved()};
  // Reported before any work, so that a file which is then skipped has been named too.
  tool.report_open(step);
  // Each skip adds a name and a reason together, which keeps the two lists in step, and the batch
  // goes on with the next file.
  const auto skip = [&](std::string reason) {
    totals.skipped_file_names.push_back(step.name);
    totals.skipped_file_reasons.push_back(std::move(reason));
    return BatchFileStep::next_file();
  };
  if (auto folder_failure = make_output_folder(output, tool)) {
    if (!totals.first_folder_failure) {
      totals.first_folder_failure = folder_failure->tool_text;
    }
    return skip(std::move(folder_failure->reason));
  }
  auto run = tool.file_run(index);
  // Tested before the error: a stop during the preparation can also make it fail, and the file
  // would then be listed as skipped instead of the run ending as stopped.
  if (context.is_cancelled()) {
    return BatchFileStep::stopped();
  }
  if (!run) {
    return skip(run.error());
  }
  const std::int64_t bytes_before = file_bytes_or_zero(input);
  BatchFileOutcome outcome =
      run_batch_file(*run, input, output, plan.placing, tool, step, context);
  if (outcome.is_stopped) {
    return BatchFileStep::stopped();
  }
  if (outcome.skip_reason) {
    return skip(std::move(*outcome.skip_reason));
  }
  // The placed name can differ from the planned one, so sizes and names are taken from it; the
  // planned name serves when none was given.
  count_written_file(totals, outcome.placed.empty() ? output : outcome.placed, bytes_before,
                     output_path, run->note ? run->note() : std::string());
  // Optional, since a tool set up by report_openings_with alone has none. Skipped files do not get
  // here.
  if (tool.report_done) {
    tool.report_done(step);
  }
  return BatchFileStep::next_file();
}

}  // namespace

jobs::RunResult run_media_batch(const MediaBatchPlan& plan, const MediaBatchTool& tool,
                                const jobs::JobContext& context) {
  BatchTotals totals;
  // The first output made, once there is one: a planned name may never be written.
  std::string output_path = plan.output_path;
  // Both functions work on the totals and the path above by reference, so what one file adds is
  // there for the next file and for the result of a stop.
  const FileBatch batch{
      .file_count = plan.inputs.size(),
      .run_file =
          [&](std::size_t index) {
            return run_media_file(plan, tool, context, index, totals, output_path);
          },
      .stopped_at =
          [&](std::size_t index) {
            return stopped_run_result(plan.inputs, index, output_path, plan.output_root, totals);
          },
  };
  // A result here means that the batch ended early and is already complete. Without one every file
  // has had its turn, and the totals can be moved into the final result.
  if (auto ended = run_file_batch(batch, context)) {
    return std::move(*ended);
  }
  return finished_batch_result(plan, tool, std::move(totals), output_path);
}

}  // namespace corvanthel::tools
