// The per-file media run and the ffmpeg run that takes back what it made, with fake ffmpeg
// programs for what a real one cannot be made to do on cue: fail, hang half-way, write and fail,
// stand still or run on past its length.
#include "core/tools/media/media_batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A fake ffmpeg that acts on the name of its last argument (the output). Asked to follow its
// progress just before the output, it tells of half a second written, then of more.
constexpr const char* kByOutputName = R"sh(for last; do :; done
case "$*" in
  *"-progress pipe:1 $last") printf 'out_time_us=N/A\nout_time_us=500000\nprogress=continue\n'
    printf 'out_time_us=1000000\nout_time_us=3000000\nprogress=end\n';;
esac
case "$last" in
  *fails*) printf partial > "$last"; echo 'broken input' >&2; exit 1;;
  *hangs*) printf half > "$last"; touch "$(dirname "$last")/started"; sleep 30; exit 0;;
  *vanishes*) printf done > "$last"; rm -rf "$(dirname "$last")"; exit 0;;
  *breaks*) rm -rf "$(dirname "$last")"; echo "$last: No such file or directory" >&2; exit 1;;
  *full*) printf half > "$last"; echo 'Error writing trailer of x: No space left on device' >&2
    exit 0;;
  *stalls*) printf half > "$last"; sleep 30; exit 0;;
  *runs-on*) printf half > "$last"; printf 'out_time_us=90000000\nprogress=continue\n'; sleep 30
    exit 0;;
  *) printf done > "$last"; exit 0;;
esac
)sh";

// A batch whose file i writes outputs[i]; the fake's behaviour follows the output's name.
struct Batch {
  TempDir dir;
  testing::FakeHelpers fakes;
  // Parallel lists: add() appends to both, and file_run looks up both with the same index.
  std::vector<fs::path> inputs;
  std::vector<fs::path> outputs;
  // Collects the opening and done reports and, in a followed run, the progress in between, in the
  // order of arrival.
  std::vector<jobs::JobProgress> updates;
  // Each file's run is followed: one second long, between the opening and the done report.
  bool is_followed = false;

  // Puts the fake in place before anything can run. Some tests create a Batch for this and its
  // folder only, and call run_ffmpeg_creating themselves.
  Batch() { fakes.add_script("ffmpeg", kByOutputName); }

  // Static, like closing(), so that the span callback can call both without capturing the batch.
  static jobs::JobProgress opening(const MediaFileStep& step) {
    return media_file_progress("open " + step.name, step.index, step.total, step.name,
                               double(step.index) / double(step.total));
  }
  // Counts the file as finished, so its share equals that of the next file's opening: file 0 of 2
  // closes at 1/2, where file 1 opens.
  static jobs::JobProgress closing(const MediaFileStep& step) {
    return media_file_progress("done " + step.name, step.index + 1, step.total, step.name,
                               double(step.index + 1) / double(step.total));
  }

  // The input holds the 5 bytes of "input", which the byte counts in the tests rely on. The output
  // is only noted; neither it nor its folder is created here.
  void add(const std::string& input_name, const fs::path& output) {
    testing::write_file(dir / input_name, "input");
    inputs.push_back(dir / input_name);
    outputs.push_back(output);
  }

  // The context is taken by value, so the progress callback set below stays with this run, while
  // the copied cancel flag still answers to the caller's.
  jobs::RunResult run(jobs::JobContext context = {}) {
    MediaBatchTool tool;
    tool.report_open = [&](const MediaFileStep& step) { updates.push_back(opening(step)); };
    tool.report_done = [&](const MediaFileStep& step) { updates.push_back(closing(step)); };
    if (is_followed) {
      // Without this callback the file is not followed, even though file_run states a length for
      // each file.
      tool.progress_span = [](const MediaFileStep& step) {
        return MediaProgressSpan{.opened = opening(step), .next = closing(step)};
      };
      context.progress = [&](const jobs::JobProgress& update) { updates.push_back(update); };
    }
    // An input with noargs in its name fails before ffmpeg is started. For the others the output
    // goes last, because the fake decides what to do by its last argument.
    tool.file_run = [&](std::size_t index) -> Result<MediaFileRun> {
      if (text_of(inputs[index]).find("noargs") != std::string::npos) {
        return make_error("no arguments");
      }
      // Against a length of one second, the fake's first 500000 microseconds are half the file,
      // and its later 3000000 lie past the end.
      return MediaFileRun{.args = {"-y", outputs[index].string()},
                          .length_to_follow = [] { return std::optional<double>(1.0); }};
    };
    tool.folder_failure_text = output_directory_failure_text;
    tool.none_done_text = "Nothing was done.";
    // The words "first" and "root" are plain stand-out values, so a test can see whether a result
    // kept the plan's text or replaced it with a real path.
    const MediaBatchPlan plan{.inputs = inputs,
                              .outputs = outputs,
                              .output_path = "first",
                              .output_root = "root"};
    return run_media_batch(plan, tool, context);
  }

  static std::string text_of(const fs::path& path) { return path.filename().string(); }
};

// Cancels the flag once the fake has written its half output.
std::jthread stop_when_started(const fs::path& marker, runtime::CancelFlag cancel) {
  // Captures copies, as the thread outlives this call. The flag's copies share one state, so
  // cancelling this one stops the run that holds another.
  return std::jthread([marker, cancel] {
    // Guards a hang only: a fake started under load can take long to get there.
    for (int i = 0; i < 12000 && !fs::exists(marker); ++i) {
      // 12000 polls of 10 ms allow up to 120 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Also reached when the marker never appears, so the test then fails on its checks instead of
    // waiting forever.
    cancel.cancel();
  });
}

TEST(MediaBatch, AStopDuringTheThirdFileKeepsTheWorkAndNoHalfOutput) {
  Batch batch;
  batch.add("1.wav", batch.dir / "1-ok.mp3");
  batch.add("2.wav", batch.dir / "2-fails.mp3");
  batch.add("3.wav", batch.dir / "3-hangs.mp3");
  batch.add("4.wav", batch.dir / "4-ok.mp3");
  jobs::JobContext context;
  // Declared after the batch and the context, so it is destroyed, and thereby joined, before the
  // folder it polls is removed.
  const std::jthread stopper = stop_when_started(batch.dir / "started", context.cancel);
  const jobs::RunResult result = batch.run(context);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "You stopped this task before it finished.");
  EXPECT_EQ(result.output_count, 1);
  EXPECT_EQ(result.files_discovered, 4);
  EXPECT_EQ(result.file_names, std::vector<std::string>{"1-ok.mp3"});
  // Four bytes are the "done" that the fake writes on success.
  EXPECT_EQ(result.file_bytes_after, std::vector<std::int64_t>{4});
  // The interrupted file counts as pending together with the one never started; the second, which
  // had already failed, does not.
  EXPECT_EQ(result.pending_input_names, (std::vector<std::string>{"3.wav", "4.wav"}));
  EXPECT_EQ(result.pending_input_bytes, (std::vector<std::int64_t>{5, 5}));
  // Although the second file failed before the stop, a stopped result lists no skipped files.
  EXPECT_TRUE(result.skipped_file_names.empty());
  // The first output made, not the first planned.
  EXPECT_EQ(result.output_path, (batch.dir / "1-ok.mp3").string());
  EXPECT_EQ(result.output_root, "root");
  EXPECT_FALSE(fs::exists(batch.dir / "3-hangs.mp3"));
  EXPECT_FALSE(fs::exists(batch.dir / "2-fails.mp3"));
  EXPECT_TRUE(fs::exists(batch.dir / "1-ok.mp3"));
}

TEST(MediaBatch, AFailedRunTakesBackOnlyWhatItMade) {
  Batch batch;
  // This output exists before the run. The fake writes over it and fails, but the run did not
  // create it and so may not delete it.
  const fs::path earlier = batch.dir / "b-fails.mp3";
  testing::write_file(earlier, "earlier");
  batch.add("a.wav", batch.dir / "a-fails.mp3");
  batch.add("b.wav", earlier);
  const jobs::RunResult result = batch.run();
  EXPECT_FALSE(result.ok);
  // The headline is the tool's own; the reasons are in the skipped lists.
  EXPECT_EQ(result.message, "Nothing was done.");
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"a.wav", "b.wav"}));
  // The reason is what the fake wrote to its error output.
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"broken input", "broken input"}));
  EXPECT_FALSE(fs::exists(batch.dir / "a-fails.mp3"));
  EXPECT_TRUE(fs::exists(earlier));
}

TEST(MediaBatch, ReportsNeverFallAndSkipsAreNamed) {
  Batch batch;
  batch.add("a.wav", batch.dir / "a.mp3");
  batch.add("b.wav", batch.dir / "b-fails.mp3");
  batch.add("c-noargs.wav", batch.dir / "c.mp3");
  batch.add("d.wav", batch.dir / "d.mp3");
  const jobs::RunResult result = batch.run();
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"b.wav", "c-noargs.wav"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{"broken input", "no arguments"}));
  EXPECT_EQ(result.file_names, (std::vector<std::string>{"a.mp3", "d.mp3"}));
  // Only finished files count: two inputs of 5 bytes here, and two outputs of 4 bytes below.
  EXPECT_EQ(result.bytes_before, 10);
  EXPECT_EQ(result.bytes_after, 8);
  EXPECT_TRUE(result.message.empty());
  std::vector<std::string> messages;
  std::vector<float> progress;
  for (const jobs::JobProgress& update : batch.updates) {
    messages.push_back(update.message);
    progress.push_back(update.progress);
  }
  // A skipped file has an opening but no done report, whether ffmpeg failed or its arguments could
  // not be built.
  EXPECT_EQ(messages, (std::vector<std::string>{"open a.wav", "done a.wav", "open b.wav",
                                                "open c-noargs.wav", "open d.wav",
                                                "done d.wav"}));
  // A share s of the batch is shown as 0.05 + 0.9 * s, so 1/4 gives 0.275 and the full batch 0.95.
  // The opening of b repeats the value at which a was done, which is allowed; falling below it is
  // not.
  EXPECT_EQ(progress, (std::vector<float>{0.05F, 0.275F, 0.275F, 0.5F, 0.725F, 0.95F}));
}

TEST(MediaBatch, AFolderThatCannotBeMadeFailsItsFileOnly) {
  Batch batch;
  // A regular file where the second output's folder should be.
  testing::write_file(batch.dir / "Out/b", "blocking");
  batch.add("a.wav", batch.dir / "Out/a/a.mp3");
  batch.add("b.wav", batch.dir / "Out/b/b.mp3");
  batch.add("c.wav", batch.dir / "Out/c/c.mp3");
  jobs::RunResult result = batch.run();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.output_count, 2);
  EXPECT_EQ(result.skipped_file_names, std::vector<std::string>{"b.wav"});
  ASSERT_EQ(result.skipped_file_reasons.size(), 1U);
  // Only the start is compared, because the rest is the system's own error text.
  EXPECT_TRUE(text::starts_with(result.skipped_file_reasons[0],
                                "Could not create output directory '" +
                                    (batch.dir / "Out/b").string() + "': "))
      << result.skipped_file_reasons[0];
  // The third folder is made after the failure of the second, so the batch went on.
  EXPECT_TRUE(fs::exists(batch.dir / "Out/c/c.mp3"));

  // With no output made at all, the folder's failure becomes the headline in place of the tool's
  // "Nothing was done.", even though the other file failed for a different reason.
  Batch only;
  testing::write_file(only.dir / "Out/b", "blocking");
  only.add("b.wav", only.dir / "Out/b/b.mp3");
  only.add("c.wav", only.dir / "Out/c/c-fails.mp3");
  result = only.run();
  EXPECT_FALSE(result.ok);
  const std::string lead =
      "Could not create output directory '" + (only.dir / "Out/b").string() + "': ";
  EXPECT_EQ(result.message.substr(0, lead.size()), lead) << result.message;
  // Some text has to follow the lead, namely the cause of the failure.
  EXPECT_GT(result.message.size(), lead.size());
}

TEST(MediaBatch, RunCreatingRemovesALeftoverOfAStop) {
  Batch batch;
  const fs::path output = batch.dir / "x-hangs.mp3";
  runtime::CancelFlag cancel;
  const std::jthread stopper = stop_when_started(batch.dir / "started", cancel);
  // A stop has to come back as cancelled and not as failed, although the program was ended
  // half-way in both senses.
  EXPECT_TRUE(run_ffmpeg_creating(output, {output.string()}, cancel).is_cancelled());
  EXPECT_FALSE(fs::exists(output));
}

// A run whose output stands still once begun, or goes far past the length it should reach, is
// given up with its reason and leaves nothing; the job's own flag stays unset.
TEST(MediaBatch, ARunThatStandsStillOrRunsOnIsGivenUp) {
  struct Case {
    const char* output;
    std::chrono::milliseconds least_stall;
    std::string reason;
  };
  // The first fake reports up to 3 s of 10 and then sleeps; a least stall of zero lets the test
  // see it given up quickly. The second reports 90 s of 10 and sleeps as well, so its 60 s floor
  // keeps the stall rule from answering before the overlong rule.
  const Case cases[] = {
      {"x-stalls.mp3", std::chrono::milliseconds(0), stalled_run_text(3, 10)},
      {"x-runs-on.mp3", std::chrono::seconds(60), overlong_run_text(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Batch batch;
    const fs::path output = batch.dir / c.output;
    runtime::CancelFlag cancel;
    // Supplies the expected length but no report callback: the progress is used here only to judge
    // the run.
    const FfmpegProgress watched{.seconds = [] { return std::optional<double>(10.0); },
                                 .report = {},
                                 .least_stall = c.least_stall};
    const runtime::HelperOutcome outcome =
        run_ffmpeg_creating(output, {output.string()}, cancel, {}, watched);
    ASSERT_TRUE(outcome.is_failed());
    EXPECT_EQ(outcome.message, c.reason);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(cancel.is_cancelled());
  }
  EXPECT_EQ(stalled_run_text(3, 10),
            "ffmpeg stopped getting anywhere at 3 s of the 10 s this file should last, so the "
            "run was given up.");
}

// Between its opening and its done report a file moves with ffmpeg's own progress, never past
// the done report; without a span from the tool nothing is followed.
TEST(MediaBatch, ARunMovesBetweenItsReportsWithFfmpegsProgress) {
  for (const bool is_followed : {true, false}) {
    SCOPED_TRACE(is_followed);
    Batch batch;
    batch.is_followed = is_followed;
    batch.add("a.wav", batch.dir / "a.mp3");
    batch.add("b.wav", batch.dir / "b.mp3");
    const jobs::RunResult result = batch.run();
    ASSERT_TRUE(result.ok) << result.message;
    std::vector<std::string> messages;
    for (const jobs::JobProgress& update : batch.updates) {
      messages.push_back(update.message);
    }
    if (!is_followed) {
      EXPECT_EQ(messages, (std::vector<std::string>{"open a.wav", "done a.wav", "open b.wav",
                                                    "done b.wav"}));
      continue;
    }
    // The first follows at once: half the second written, half the way to the done report.
    ASSERT_GE(batch.updates.size(), 6U);
    // Entry 0 is the opening at 0.05 and the done report stands at 0.5, so half-way is 0.275. The
    // file progress runs from 0 to 0.5 and is at 0.25.
    EXPECT_EQ(batch.updates[1].message, "open a.wav");
    EXPECT_FLOAT_EQ(batch.updates[1].progress, 0.275F);
    EXPECT_FLOAT_EQ(*batch.updates[1].current_file_progress, 0.25F);
    // The opening itself and at least one followed update, which carries the same message. The
    // exact number is left open, since updates may be held back by the pacing.
    EXPECT_GE(std::count(messages.begin(), messages.end(), "open b.wav"), 2);
    float last = 0;
    for (const jobs::JobProgress& update : batch.updates) {
      SCOPED_TRACE(update.message);
      // The bound depends on the file: a may reach its done report at 0.5, b the end at 0.95. The
      // fake's 3 s of a one second file would overshoot both if the share were not capped.
      const bool is_a = update.message.ends_with("a.wav");
      EXPECT_LE(update.progress, is_a ? 0.5F : 0.95F);
      EXPECT_LE(*update.current_file_progress, is_a ? 0.5F : 1.0F);
      EXPECT_GE(update.progress, last);
      last = update.progress;
    }
    EXPECT_EQ(messages.back(), "done b.wav");
  }
}

TEST(MediaBatch, ProgressBetweenTwoReports) {
  const jobs::JobProgress audio_open = media_file_progress("Converting a", 1, 4, "a", 0.25);
  const jobs::JobProgress audio_done = media_file_progress("Converting a", 2, 4, "a", 0.5);
  // Built without a current file progress, unlike the audio reports, to cover spans whose ends do
  // not state one.
  jobs::JobProgress video_open = jobs::progress_at("[2/4] Converting: a", 0.275F);
  video_open.current_file = "a";
  video_open.bytes_saved = 7;
  const jobs::JobProgress video_next = jobs::progress_at("[3/4] Converting: a", 0.5F);
  struct Case {
    const char* name;
    MediaProgressSpan span;
    double fraction;
    float progress;
    float file_progress;
  };
  // Values lie on the line between the two reports: audio half-way is 0.275 + 0.5 * 0.225 =
  // 0.3875, with file progress 0.25 + 0.5 * 0.25 = 0.375. Where the ends state no file progress,
  // the fraction itself is used. Fractions outside 0 to 1 are held at the nearer end, so 1.7 gives
  // the done report's values.
  const Case cases[] = {
      {"audio at the start", {audio_open, audio_done}, 0.0, 0.275F, 0.25F},
      {"audio half way", {audio_open, audio_done}, 0.5, 0.3875F, 0.375F},
      {"audio past its length", {audio_open, audio_done}, 1.7, 0.5F, 0.5F},
      {"video without file progress", {video_open, video_next}, 0.25, 0.33125F, 0.25F},
      {"video before its start", {video_open, video_next}, -0.5, 0.275F, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::JobProgress update = media_progress_between(c.span, c.fraction);
    EXPECT_FLOAT_EQ(update.progress, c.progress);
    ASSERT_TRUE(update.current_file_progress);
    EXPECT_FLOAT_EQ(*update.current_file_progress, c.file_progress);
    EXPECT_LE(update.progress, c.span.next.progress);
    EXPECT_EQ(update.message, c.span.opened.message);
    EXPECT_EQ(update.current_file, c.span.opened.current_file);
    EXPECT_EQ(update.completed_files, c.span.opened.completed_files);
    // The texts and counts come from the opening report, so the 7 saved bytes stay although the
    // next report does not set them.
    EXPECT_EQ(update.bytes_saved, c.span.opened.bytes_saved);
  }

  struct Line {
    const char* line;
    std::optional<double> seconds;
  };
  // Only the out_time_us key counts, in microseconds, and its value has to be a number to the last
  // character. N/A, which ffmpeg can print before it has a time, gives no value rather than zero.
  const Line lines[] = {
      {"out_time_us=1500000", 1.5}, {"out_time_us=0", 0.0},   {"out_time_us=N/A", std::nullopt},
      {"out_time_ms=1500000", std::nullopt}, {"out_time=00:00:01.50", std::nullopt},
      {"progress=end", std::nullopt},   {"out_time_us=12x", std::nullopt},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.line);
    EXPECT_EQ(ffmpeg_progress_seconds(line.line), line.seconds);
  }

  ProgressPacer pacer(std::chrono::milliseconds(250));
  // The pacer is handed its time points, so the test needs no sleeping and cannot depend on the
  // machine's speed.
  const std::chrono::steady_clock::time_point start{};
  using std::chrono::milliseconds;
  EXPECT_TRUE(pacer.admits(start));
  EXPECT_FALSE(pacer.admits(start + milliseconds(100)));
  EXPECT_FALSE(pacer.admits(start + milliseconds(249)));
  EXPECT_TRUE(pacer.admits(start + milliseconds(250)));
  // The interval counts from the last admitted update: 400 is only 150 ms after 250 and is
  // refused, while 900 is 650 ms after it.
  EXPECT_FALSE(pacer.admits(start + milliseconds(400)));
  EXPECT_TRUE(pacer.admits(start + milliseconds(900)));
}

// A folder taken away while its file ran is the reason, whatever ffmpeg said; a full disk is
// one whatever its exit code, and nothing of either run is left.
TEST(MediaBatch, AVanishedFolderAndAFullDiskGiveTheirReasons) {
  Batch batch;
  // Each of the first two files has a folder of its own, because the fake deletes the output's
  // whole folder: here after a success with exit code 0, for the next file before failing with a
  // message of its own.
  batch.add("a.wav", batch.dir / "gone/a-vanishes.mp3");
  batch.add("b.wav", batch.dir / "lost/b-breaks.mp3");
  // This fake exits with 0, so only its error output shows that the disk was full.
  batch.add("c.wav", batch.dir / "out/c-full.mp3");
  batch.add("d.wav", batch.dir / "out/d.mp3");
  const jobs::RunResult result = batch.run();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.file_names, std::vector<std::string>{"d.mp3"});
  EXPECT_EQ(result.skipped_file_names, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_EQ(result.skipped_file_reasons,
            (std::vector<std::string>{
                "The folder '" + (batch.dir / "gone").string() + "' is no longer there.",
                "The folder '" + (batch.dir / "lost").string() + "' is no longer there.",
                "Could not write '" + (batch.dir / "out/c-full.mp3").string() +
                    "': No space left on device."}));
  // One entry is left, d.mp3, so the half-written c-full.mp3 was removed from the folder they
  // share.
  EXPECT_EQ(std::distance(fs::directory_iterator(batch.dir / "out"), fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace corvanthel::tools
