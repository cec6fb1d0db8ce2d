// The per-file run every media tool with one output per input shares (stop checks, output
// folders, one ffmpeg run per file, totals, the stopped result), and the one ffmpeg run whose
// output appears whole or not at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/result.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/tools/media/media_output_check.hpp"

namespace corvanthel::tools {

// Follows one ffmpeg run by its own progress reports ("-progress"): `seconds` answers the length
// the output reaches when done, asked once ffmpeg first reports (none: nothing is followed),
// and `report` takes the share written so far, 0 to 1. Both unset: the run is not followed.
// A run whose length is known is also watched: one whose output goes well past that length, or
// stops moving for a long while once it has begun, is stopped and fails with a reason saying so.
struct FfmpegProgress {
  std::function<std::optional<double>()> seconds;
  std::function<void(double fraction)> report;
  // How long the output may stand still at least before the run is given up; longer when the
  // run took longer to get where it stands.
  std::chrono::milliseconds least_stall = std::chrono::seconds(60);
};

// The sentences of a run given up by its watch.
std::string stalled_run_text(double reached_seconds, double length_seconds);
std::string overlong_run_text(double length_seconds);

// Runs ffmpeg with `args` (whose last is `output`), without its banner and with errors only on
// its standard error, through a partial file beside the output (runtime::run_helper_writing):
// `output` changes only when the run succeeded and the written file holds what `expected`
// says; a failed, refused or stopped run leaves it as it was. A run that wrote nothing fails
// with nothing_written_reason, and one whose output folder went away meanwhile with
// runtime::gone_folder_text.
// The written file takes its name as `placing` says; a success's `placed` is that name.
runtime::HelperOutcome run_ffmpeg_creating(const std::filesystem::path& output,
                                           std::vector<std::string> args,
                                           const runtime::CancelFlag& cancel,
                                           const ExpectedMedia& expected = {},
                                           const FfmpegProgress& progress = {},
                                           const runtime::OutputPlacing& placing = {});

// The same run with what the written file must hold known only once it is written: `expected`
// answers then, or refuses the file with the input's own reason.
runtime::HelperOutcome run_ffmpeg_creating_settled(
    const std::filesystem::path& output, std::vector<std::string> args,
    const runtime::CancelFlag& cancel, const std::function<Result<ExpectedMedia>()>& expected,
    const FfmpegProgress& progress = {}, const runtime::OutputPlacing& placing = {});

// The time ffmpeg's output has reached, from one of its "-progress" lines ("out_time_us=N");
// none for every other line and for "N/A".
std::optional<double> ffmpeg_progress_seconds(std::string_view line);

// Lets updates through at most once per `interval`, the first at once.
class ProgressPacer {
 public:
  explicit ProgressPacer(std::chrono::milliseconds interval) : interval_(interval) {}
  bool admits(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// How often a running file's progress is told at most, unless it moved by kMediaProgressStep of
// the file's way since it was last told.
inline constexpr std::chrono::milliseconds kMediaProgressInterval{250};
inline constexpr double kMediaProgressStep = 0.01;

// The report a file opened with and the one that follows it (the file's done report, else the
// next file's opening report).
struct MediaProgressSpan {
  jobs::JobProgress opened;
  jobs::JobProgress next;
};

// The update `fraction` (0 to 1) of the way through a file: the opening report with its
// progress moved that share towards the next report's, and its file progress likewise, or,
// where the reports carry none but name the file, the file's own share; neither past the next
// report's value.
jobs::JobProgress media_progress_between(const MediaProgressSpan& span, double fraction);

// A run followed between the two reports of `span`, its length in seconds asked of `seconds`
// once ffmpeg first reports: updates through `sink`, never back, paced by
// kMediaProgressInterval and kMediaProgressStep.
FfmpegProgress follow_progress_between(const MediaProgressSpan& span,
                                       std::function<std::optional<double>()> seconds,
                                       jobs::ProgressSink sink);

// The arguments ffmpeg gets before a tool's own.
inline constexpr std::string_view kFfmpegQuietArgs[] = {"-hide_banner", "-nostdin", "-loglevel",
                                                        "error"};

// One file's run: ffmpeg's arguments and what the written file must hold.
struct MediaFileRun {
  std::vector<std::string> args;
  ExpectedMedia expected;
  // Optional: asked only once the run failed, the input's own reason to be skipped (such as
  // check_media_input's), which then stands for the run's. A tool whose run needs nothing of
  // the input's probe leaves the probe off the way of every run that succeeds.
  std::function<Result<void>()> check_input_after_failure;
  // Optional, in place of `expected`: asked once ffmpeg wrote the file, what it must hold, or
  // the input's own reason to be skipped. A tool whose arguments need nothing of the input's
  // probe lets the probe run beside ffmpeg.
  std::function<Result<ExpectedMedia>()> expected_once_written;
  // Optional: asked once the run failed and the input passed its check, the arguments of one
  // more run that what the probe found calls for; none, and the failure stands. A sound the
  // encoder refuses as it is costs the files that have one a second start, no other file a wait.
  std::function<std::optional<std::vector<std::string>>()> args_after_failure;
  // Optional: the length in seconds the written file reaches, which ffmpeg's progress is
  // measured against, asked once ffmpeg first reports; expected.seconds when not given.
  std::function<std::optional<double>()> length_to_follow;
  // Optional: asked once the file is written, a line telling what the run could not keep as it
  // was (subtitles left out, a picture turned); empty for none. It joins the result's notes.
  std::function<std::string()> note;
};

// Where one file of the batch stands when it opens or is done.
struct MediaFileStep {
  std::size_t index = 0;  // position of the file, from 0
  std::size_t total = 0;
  std::string name;           // file_display_name of the input
  std::int64_t bytes_saved = 0;  // over the files done before, never below 0
};

// What a tool brings to the batch: its reports, each file's argument list and its sentences.
struct MediaBatchTool {
  std::function<void(const MediaFileStep& step)> report_open;
  // Optional: a file done.
  std::function<void(const MediaFileStep& step)> report_done;
  // Optional: the reports around file `step`, between which the file's run is followed by
  // ffmpeg's own progress while its length is known (media_progress_between).
  std::function<MediaProgressSpan(const MediaFileStep& step)> progress_span;
  // The run of file `index`, or the reason that file is skipped.
  std::function<Result<MediaFileRun>(std::size_t index)> file_run;
  // The sentence for an output folder that cannot be made.
  std::function<std::string(const std::filesystem::path& output,
                            const std::filesystem::path& folder, const std::string& error)>
      folder_failure_text;
  // The sentence when no file succeeded and no folder failed.
  std::string none_done_text;
};

struct MediaBatchPlan {
  const std::vector<std::filesystem::path>& inputs;
  const std::vector<std::filesystem::path>& outputs;
  std::string output_path;  // the first planned output as text
  std::string output_root;
  // How each written file takes its planned name: replacing it when the user chose to
  // overwrite, else never replacing what took it meanwhile.
  runtime::OutputPlacing placing;
};

// The files one at a time. A file whose folder cannot be made, whose run cannot be set up or
// whose run fails is skipped by name with its reason. The answer is the stopped result (work so
// far, the unfinished inputs pending), a failed result when nothing succeeded (the first folder
// sentence, else none_done_text, with the skipped files and their reasons in its lists),
// or a finished result whose message and summary the tool fills.
jobs::RunResult run_media_batch(const MediaBatchPlan& plan, const MediaBatchTool& tool,
                                const jobs::JobContext& context);

// For a failure that has no skipped lists to carry the reasons: `lead`, then a line
// "{name}: {reason}" per skipped file, the first ten of them, and
// "...and N more." for the rest; the reason alone when every file has the same one.
std::string media_none_done_text(std::string_view lead, const std::vector<std::string>& names,
                                 const std::vector<std::string>& reasons);

// A progress value 0.05 + 0.9 x, x in 64-bit floating point.
float media_progress_at(double fraction);

// One file's update: `message`, current file `name`, completed c of t, file progress c / t
// (0 when t is 0), progress 0.05 + 0.9 x, no bytes saved.
jobs::JobProgress media_file_progress(std::string message, std::size_t completed,
                                      std::size_t total, const std::string& name,
                                      double fraction);

// A tool's report of one file: completed c of t, the file's name, fraction x.
using MediaFileReport = void (*)(const jobs::ProgressSink& sink, std::size_t completed,
                                 std::size_t total, const std::string& name, double fraction);

// Sets the batch's reports to `report` as each file opens (c = i, x = i / n) and is done
// (c = i + 1, x = (i + 1) / n), and the span between the two.
void report_files_with(MediaBatchTool& tool, const jobs::ProgressSink& sink,
                       MediaFileReport report);

// Sets the batch's report as each file opens to `opening`'s update, made through `context`,
// and each file's span to its opening and the next file's (the last file's too), the file's
// own progress, where the opening carries one, to 1: for a tool that reports nothing when a
// file is done.
void report_openings_with(MediaBatchTool& tool, const jobs::JobContext& context,
                          std::function<jobs::JobProgress(const MediaFileStep& step)> opening);

// The start report: `message` at 0.05, completed 0 of `total`.
void report_media_task_ready(const jobs::JobContext& context, std::string message,
                             std::size_t total);

// The opening of every "could not create the output folder" failure; the folder and why follow.
inline constexpr const char* kOutputDirectoryFailureStart = "Could not create output directory '";

// The start report of the video tools.
inline constexpr const char* kVideoTaskReadyText = "Getting your video task ready.";

// A video tool's refusal of an input that is not there.
inline constexpr std::string_view kMissingVideoInputText = "Video input '{}' does not exist.";

// "Could not create output directory '{folder}': {error}".
std::string output_directory_failure_text(const std::filesystem::path& output,
                                          const std::filesystem::path& folder,
                                          const std::string& error);

}  // namespace corvanthel::tools
