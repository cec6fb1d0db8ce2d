// Following yt-dlp's output: the line parsers, the progress of a line, and how a run ends
// (fake yt-dlp programs for exit codes, invalid bytes, hangs and stops).
#include "core/tools/links/ytdlp_follower.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/platform/process.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::FakeHelperSpec;
using testing::FakeHelpers;
using testing::TempDir;

// The parser changes a state instead of returning a value. Rows that start with "keep" check that
// a line without a usable name or item leaves the earlier status as it was.
TEST(YtdlpFollower, StatusLines) {
  struct Case {
    const char* name;
    const char* before;
    const char* line;
    const char* expected;
  };
  // A file name is what follows the last slash, without surrounding quotes or blanks. Item numbers
  // must be above zero and fit 32 bits: 4294967296 is 2 to the power of 32, one more than fits, so
  // that line changes nothing.
  const Case cases[] = {
      {"destination names the file", "", "[download] Destination: /out/dir/Song [abc].webm",
       "Song [abc].webm"},
      {"quoted destination", "", "[download] Destination: \"/out/dir/Song [abc].webm\"",
       "Song [abc].webm"},
      {"audio extraction", "Item 1 of 2", "[ExtractAudio] Destination: /o/a.mp3", "a.mp3"},
      {"lower-case word", "", "[x] destination:  b.m4a  ", "b.m4a"},
      {"a bare quote is a name", "", "Destination: \"", "\""},
      {"no file name", "keep", "[download] Destination: /out/", "keep"},
      {"nothing after it", "keep", "[download] Destination:   ", "keep"},
      {"item", "", "[download] Downloading item 2 of 3", "Item 2 of 3"},
      {"item with plus and blanks", "", "[download] Downloading item  +2  of 3 more", "Item 2 of 3"},
      {"digits up to the first other character", "", "[download] Downloading item 4 of 12x",
       "Item 4 of 12"},
      {"item 0", "keep", "[download] Downloading item 0 of 3", "keep"},
      {"of 0", "keep", "[download] Downloading item 1 of 0", "keep"},
      {"no count", "keep", "[download] Downloading item 1 of x", "keep"},
      {"blank after of", "keep", "[download] Downloading item 1 of  3", "keep"},
      {"beyond 32 bits", "keep", "[download] Downloading item 4294967296 of 5", "keep"},
      {"without [download]", "keep", "Downloading item 2 of 3", "keep"},
      {"a destination wins over an item", "", "[download] Downloading item 2 of 3 Destination: z",
       "z"},
      {"other lines", "keep", "[generic] clip: Extracting information", "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets a state of its own, so no status leaks from one row into the next.
    YtdlpLineState state{c.before};
    parse_ytdlp_status_line(state, c.line);
    EXPECT_EQ(state.status_text, c.expected);
  }
}

// The parser gives a fraction from 0 to 1, or nothing when the line holds no percentage it
// accepts.
TEST(YtdlpFollower, Percentages) {
  struct Case {
    const char* line;
    std::optional<float> expected;
  };
  // Values outside the range are clamped: 250% gives 1 and -5% gives 0. The first percent sign
  // decides, so "12.5 % and 50%" gives 0.125. A number must be readable as a whole: "1,5%" is
  // refused, not read as 5%.
  const Case cases[] = {
      {"[download]  42.7% of    1.00MiB at  1.00MiB/s ETA 00:00", 0.427F},
      {"[download] 100% of 1.00MiB in 00:00:01", 1.0F},
      {"[download] 250%", 1.0F},
      {"[download] -5%", 0.0F},
      {"[download] +5%", 0.05F},
      {"[download] 12.5 % and 50%", 0.125F},
      {"[download]\u00a012.5%", 0.125F},
      {"[download] Destination: 50%", 0.5F},
      {"[download] Destination: clip.mp4", std::nullopt},
      {"[download] abc%", std::nullopt},
      {"[download] 1,5%", std::nullopt},
      {"[download] nan%", std::nullopt},
      {"[download]%", std::nullopt},
      {"[ffmpeg] 42%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto fraction = parse_ytdlp_percent(c.line);
    // Checked with ASSERT because the value is read just below; a mismatch ends the test at this
    // row.
    ASSERT_EQ(fraction.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_FLOAT_EQ(*fraction, *c.expected);
    }
  }
}

// The index counts links from 0, while the message counts from 1.
TEST(YtdlpFollower, ProgressOfALine) {
  struct Case {
    const char* name;
    const char* status;
    std::uint32_t index;
    std::uint32_t count;
    float fraction;
    const char* message;
    float progress;
  };
  // The overall progress is (index + fraction) / count, held between 0.05 and 0.99. Link index 2
  // of 5 at half gives 2.5 / 5 = 0.5; 0.1 / 4 = 0.025 is raised to 0.05; (3 + 1) / 4 = 1 is
  // lowered to 0.99. A count of 0 is divided as 1.
  const Case cases[] = {
      {"before any destination", "", 2, 5, 0.5F, "Link 3 of 5", 0.5F},
      {"raised to 0.05", "", 0, 4, 0.1F, "Link 1 of 4", 0.05F},
      {"lowered to 0.99", "a.mp4", 3, 4, 1.0F, "a.mp4", 0.99F},
      {"no links counts as one", "Item 1 of 2", 0, 0, 0.5F, "Item 1 of 2", 0.5F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jobs::JobProgress update =
        ytdlp_line_progress(YtdlpLineState{c.status}, c.index, c.count, c.fraction);
    EXPECT_EQ(update.message, c.message);
    EXPECT_FLOAT_EQ(update.progress, c.progress);
    // An empty status is still passed on as an empty string, not as a missing value; only the
    // message falls back to "Link 1 of 4".
    EXPECT_EQ(update.current_file, std::optional<std::string>(c.status));
    EXPECT_EQ(update.completed_files, c.index);
    // The count is reported as it was given: 0 stays 0 here, although the division takes it as 1.
    EXPECT_EQ(update.total_files, c.count);
    // The link's own fraction is handed on without the limits set on the overall progress, so 1.0
    // stays 1.0.
    EXPECT_EQ(update.current_file_progress, c.fraction);
    EXPECT_FALSE(update.bytes_saved.has_value());
  }
}

// Progress updates of one run, collected on the job's thread.
struct RecordingRun {
  std::vector<jobs::JobProgress> updates;
  jobs::JobContext context;

  // The callback holds this object's address, so a run must stay where it was built: a copy would
  // go on recording into the first object.
  RecordingRun() {
    context.progress = [this](const jobs::JobProgress& update) { updates.push_back(update); };
  }
};

// Bytes that are not valid UTF-8 open both streams, and one line ends in CR LF; the lines after
// them must still be understood.
TEST(YtdlpFollower, BothStreamsAreFollowedPastInvalidBytes) {
  TempDir work;
  FakeHelpers fakes;
  const fs::path program = fakes.add(
      "yt-dlp", FakeHelperSpec{
                    .stdout_bytes = "\xff\xfe broken\n[download] Destination: " +
                                    (work / "clip [clip].mp4").string() +
                                    "\n[download]  25.0% of 1MiB\r\n[download] 100% of 1MiB\n",
                    .stderr_bytes = "\xc3(\n[download]  50.0% of 1MiB\n",
                });
  RecordingRun run;
  const LinkRunOutcome outcome = run_ytdlp_link(program, {}, work.path(), run.context, 1, 2);
  EXPECT_TRUE(outcome.is_finished());
  EXPECT_EQ(outcome.message, "");
  std::vector<float> fractions;
  for (const jobs::JobProgress& update : run.updates) {
    // The value can be read without a check because ytdlp_line_progress fills it in for every
    // update.
    fractions.push_back(*update.current_file_progress);
  }
  std::sort(fractions.begin(), fractions.end());  // the two streams interleave freely
  // Exactly three updates: the broken lines and the destination line cause none of their own.
  EXPECT_EQ(fractions, (std::vector<float>{0.25F, 0.5F, 1.0F}));
  ASSERT_FALSE(run.updates.empty());
  // Only standard output names the file, yet the name must be there even if the last update came
  // from standard error.
  EXPECT_EQ(run.updates.back().current_file, std::optional<std::string>("clip [clip].mp4"));
}

// The message of a failed link is the trimmed standard error, whatever the exit code. If that is
// blank, a fixed sentence takes its place; an error printed on standard output is not used.
TEST(YtdlpFollower, FailureTexts) {
  struct Case {
    const char* name;
    FakeHelperSpec spec;
    const char* expected;
  };
  const Case cases[] = {
      {"blank standard error", {.stdout_bytes = "ERROR: only on stdout\n", .stderr_bytes = " \n\t\n", .exit_code = 1},
       "yt-dlp failed."},
      {"standard error trimmed", {.stderr_bytes = "\nERROR: Unsupported URL: x\n", .exit_code = 1},
       "ERROR: Unsupported URL: x"},
      {"any other exit code", {.stderr_bytes = "no such option: --js-runtimes\n", .exit_code = 2},
       "no such option: --js-runtimes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    FakeHelpers fakes;
    RecordingRun run;
    const LinkRunOutcome outcome =
        run_ytdlp_link(fakes.add("yt-dlp", c.spec), {}, work.path(), run.context, 0, 1);
    EXPECT_TRUE(outcome.is_failed());
    EXPECT_EQ(outcome.message, c.expected);
  }
  TempDir work;
  RecordingRun run;
  const LinkRunOutcome missing =
      run_ytdlp_link(work / "no-such-yt-dlp", {}, work.path(), run.context, 0, 1);
  EXPECT_TRUE(missing.is_failed());
  EXPECT_NE(missing.message.find("No such file or directory"), std::string::npos)
      << missing.message;
}

// Shortens the limit for one test and puts the usual one back at the end of the scope, also when
// an assertion leaves the test early.
class ScopedLinkTimeLimit {
 public:
  explicit ScopedLinkTimeLimit(std::chrono::milliseconds limit) {
    set_link_time_limit_for_tests(limit);
  }
  ~ScopedLinkTimeLimit() { set_link_time_limit_for_tests(std::nullopt); }
};

TEST(YtdlpFollower, TimeLimitStopsTheWholeGroup) {
  TempDir work;
  FakeHelpers fakes;
  // The fake starts a child that sleeps for 120 seconds, far beyond the limit set below. The end
  // file shows whether either of them was left to run to its end.
  const fs::path program = fakes.add("yt-dlp", {.child_pid_file = work / "child",
                                                 .child_sleep_seconds = 120,
                                                 .pid_file = work / "pid",
                                                 .end_file = work / "ended"});
  ScopedLinkTimeLimit limit(std::chrono::seconds(5));
  RecordingRun run;
  const LinkRunOutcome outcome = run_ytdlp_link(program, {}, work.path(), run.context, 0, 1);
  EXPECT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.message, "Download timed out.");
  EXPECT_FALSE(fs::exists(work / "ended")) << "the fake or its child ran to its end";
  // On a loaded machine the limit can end the fake before it writes its pids; whatever it
  // started has ended either way, so the files are read once.
  if (const auto pid = testing::read_pid_file(work / "pid", {})) {
    // The fake's pid serves as the group's id here, so the run must have started it as the leader
    // of a group of its own.
    EXPECT_TRUE(testing::running_group_members(*pid).empty());
  }
  if (const auto child = testing::read_pid_file(work / "child", {})) {
    EXPECT_FALSE(platform::process_is_alive(*child));
  }
}

// The fake prints nothing, so the stop has to be noticed without a line of output to wake the
// reader.
TEST(YtdlpFollower, StopDuringSilenceEndsTheGroup) {
  TempDir work;
  FakeHelpers fakes;
  const fs::path program = fakes.add("yt-dlp", {.child_pid_file = work / "child",
                                                 .child_sleep_seconds = 120,
                                                 .pid_file = work / "pid",
                                                 .end_file = work / "ended"});
  RecordingRun run;
  std::optional<pid_t> child;
  std::thread stopper([&] {
    // Waiting for the child's pid before cancelling makes sure that the stop meets a group of two
    // running processes.
    child = testing::read_pid_file(work / "child");
    run.context.cancel.cancel();
  });
  const LinkRunOutcome outcome = run_ytdlp_link(program, {}, work.path(), run.context, 0, 1);
  // The join comes before "child" is read below, as the other thread writes it without a lock.
  stopper.join();
  EXPECT_TRUE(outcome.is_stopped());
  EXPECT_EQ(outcome.message, "You stopped this task before it finished.");
  EXPECT_FALSE(fs::exists(work / "ended")) << "the run waited for the fake or its child to end by itself";
  const auto pid = testing::read_pid_file(work / "pid");
  // Both pids must be known before they are read; a missing one would say nothing about whether
  // its process ended.
  ASSERT_TRUE(pid && child);
  EXPECT_FALSE(platform::process_is_alive(*pid));
  EXPECT_FALSE(platform::process_is_alive(*child));
  EXPECT_TRUE(run.updates.empty());
}

}  // namespace
}  // namespace corvanthel::tools
