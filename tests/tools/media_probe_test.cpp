// ffprobe questions and the measuring pass: argument lists, the two readings of a duration,
// files that are not probed, and lengths measured on real files.
#include "core/tools/media/media_probe.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>


#include "core/text.hpp"
#include "kit/fake_helpers.hpp"
#include "kit/media_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MediaProbe, QueryArgumentsAndWhatIsNotProbed) {
  testing::FakeHelpers fakes;
  const fs::path args = fakes.dir() / "args.txt";
  const fs::path ffprobe =
      fakes.add("ffprobe", {.stdout_bytes = "codec_type=audio\n", .args_file = args});
  TempDir dir;
  testing::write_file(dir / "a b.mp3", "x");
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);

  EXPECT_EQ(query_clip_entries(ffprobe, dir / "a b.mp3", "stream=codec_type"),
            "codec_type=audio\n");
  EXPECT_EQ(testing::read_file(args), "-v\nerror\n-show_entries\nstream=codec_type\n-of\n"
                                      "default=noprint_wrappers=1\n" +
                                          (dir / "a b.mp3").string() + "\n");
  fs::remove(args);
  EXPECT_EQ(query_clip_entries(std::nullopt, dir / "a b.mp3", "format=duration"), std::nullopt);
  EXPECT_EQ(query_clip_entries(ffprobe, dir / "x.mp3", "format=duration"), std::nullopt);
  EXPECT_EQ(query_clip_entries(ffprobe, dir / "missing.mp3", "format=duration"), std::nullopt);
  EXPECT_FALSE(fs::exists(args));

  const fs::path failing = fakes.add("ffprobe-failing", {.stdout_bytes = "duration=1\n",
                                                          .exit_code = 1});
  EXPECT_EQ(query_clip_entries(failing, dir / "a b.mp3", "format=duration"), std::nullopt);
}

TEST(MediaProbe, DurationReadings) {
  struct Case {
    const char* name;
    const char* output;
    std::optional<double> expected;
    std::size_t expected_runs;
  };
  const Case cases[] = {
      {"key line", "duration=12.480000\n", 12.48, 1},
      {"not available", "duration=N/A\n", std::nullopt, 2},
      {"a bare number after another line", "[FORMAT]\n7.5\n", 7.5, 1},
      {"a padded bare number is read on the second run", "  7.5\n", 7.5, 2},
      {"empty", "", std::nullopt, 2},
  };
  TempDir dir;
  testing::write_file(dir / "a.mp3", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHelpers fakes;
    const fs::path runs = fakes.dir() / "runs.txt";
    const fs::path ffprobe = fakes.add_script(
        "ffprobe", "echo run >> " + testing::shell_quoted(runs) + "\nprintf '%s' '" +
                       std::string(c.output) + "'\n");
    EXPECT_EQ(probe_clip_duration(ffprobe, dir / "a.mp3"), c.expected);
    EXPECT_EQ(line_count(testing::read_file(runs)), c.expected_runs);
  }
}

TEST(MediaProbe, AFifoIsAnsweredAtOnceByTheRealFfprobe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "x.mp3").c_str(), 0600), 0);
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe);
  // No writer ever opens the FIFO: a probe that opened it would hang here until the test's limit.
  EXPECT_EQ(probe_clip_duration(ffprobe, dir / "x.mp3"), std::nullopt);
}

TEST(MediaLength, PassArgumentsAreLiteral) {
  EXPECT_EQ(media_length_pass_args("/m/in.mp3"),
            (std::vector<std::string>{"-v", "error", "-nostats", "-i", "/m/in.mp3", "-map", "0",
                                      "-c", "copy", "-f", "null", "-progress", "pipe:1", "-"}));
}

TEST(MediaLength, VbrMp3WithoutHeaderIsMeasuredWhereFfprobeGuesses) {
  TempDir dir;
  const fs::path mp3 = dir / "vbr.mp3";
  // Loud noise, then a quiet tone: ffprobe's guess from the first frames' rate falls short.
  testing::run_ffmpeg("-f lavfi -i anoisesrc=d=1:r=44100:a=0.8 -f lavfi -i sine=f=440:r=44100:d=5 "
                      "-filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -ac 1 -c:a libmp3lame "
                      "-q:a 4 -write_xing 0 " + testing::shell_quoted(mp3));
  testing::ScopedEnv tools("CORVANTHEL_TOOLS_DIR", std::nullopt);
  const auto ffprobe = resolve_ffprobe();
  const auto guessed = probe_clip_duration(ffprobe, mp3);
  ASSERT_TRUE(guessed);
  EXPECT_LT(*guessed, 5.0);
  const auto measured = measure_media_length(mp3, ffprobe, runtime::CancelFlag{});
  ASSERT_TRUE(measured);
  EXPECT_NEAR(*measured, 6.0, 0.1);

  runtime::CancelFlag stopped;
  stopped.cancel();
  EXPECT_EQ(measure_media_length(mp3, ffprobe, stopped), std::nullopt);
}

TEST(MediaLength, FfprobeAnswersWhenThePassFails) {
  TempDir dir;
  testing::write_file(dir / "a.mp3", "x");
  testing::FakeHelpers fakes;
  fakes.add("ffmpeg", {.stdout_bytes = "out_time_us=9000000\n", .exit_code = 1});
  const fs::path ffprobe = fakes.add("ffprobe", {.stdout_bytes = "duration=3.5\n"});
  EXPECT_EQ(measure_media_length(dir / "a.mp3", ffprobe, runtime::CancelFlag{}), 3.5);
  EXPECT_EQ(measure_media_length(dir / "a.mp3", std::nullopt, runtime::CancelFlag{}), std::nullopt);
}

}  // namespace
}  // namespace corvanthel::tools
